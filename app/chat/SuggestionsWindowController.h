#pragma once

#include <CLNContact/EmployEntity.h>

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QWidget>

class QListView;
class QTextEdit;

// The rows of the mention popup: one member each (name, and the department below it).
class SuggestionsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void setSuggestions(const QList<EmployEntityPtr>& suggestions);
    EmployEntityPtr suggestionAt(int row) const;

private:
    QList<EmployEntityPtr> m_rows;
};

// The mention popup: a small borderless window under the caret of the message text that lists
// the members matching what was typed after "@". The arrows move the highlight (no wrap),
// Return or a click picks, and a click elsewhere in the text's window, the text's window
// losing the focus, or the driver closes it. It never takes the keyboard from the text.
// GUI thread only.
class SuggestionsWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 150;
    static constexpr int kRowHeight = 30;
    static constexpr int kMaxHeight = 140;

    explicit SuggestionsWindowController(QWidget* parent = nullptr);
    ~SuggestionsWindowController() override;

    // Keeps the list; lays it out at once only while the popup shows.
    void setSuggestions(const QList<EmployEntityPtr>& suggestions);
    QList<EmployEntityPtr> suggestions() const { return m_suggestions; }
    // Opens the popup for the text view with the caret at that point (view coordinates).
    void beginForTextView(QTextEdit* textView, const QPoint& caretPoint);
    // Places the open popup again and lays it out.
    void updateFrame(QTextEdit* textView, const QPoint& caretPoint);
    // Closes the popup; harmless when it is closed.
    void cancelSuggestions();
    void moveUp();
    void moveDown();
    // Picks the highlighted row (`picked`), then closes; nothing without a highlight.
    void fireAction();
    EmployEntityPtr selectedSuggestion() const;
    int selectedRow() const;
    bool isOpen() const { return isVisible(); }
    QListView* listView() const { return m_list; }

signals:
    void picked(const EmployEntityPtr& suggestion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window system may size the popup later than asked: the highlight stays in view.
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSuggestions();
    void place(QTextEdit* textView, const QPoint& caretPoint);
    void selectRow(int row);

    QList<EmployEntityPtr> m_suggestions;
    SuggestionsModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QPointer<QTextEdit> m_parentTextField;
    bool m_filtering = false;
};
