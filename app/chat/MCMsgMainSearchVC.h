#pragma once

#include "chat/MCMsgSearchModel.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

class QFontMetrics;
class QListView;

// Draws the search results: section headers with the expand switch on the first one, message
// hits (name over the text, keyword in red) and contact hits (name in black with the keyword
// in red, then the department or member count in grey). Plain text throughout.
class MCMsgSearchDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where the expand switch of a header row lies.
    static QRect expandRect(const QRect& row);

    // One line of a hit's text as a row shows it, and where in it the keyword is coloured.
    struct ShownLine {
        QString text;
        qsizetype keywordAt = -1; // -1: not shown
        qsizetype keywordLength = 0;
    };
    // The text on one line, cut at the right with an ellipsis to `width`. When the keyword's
    // first occurrence would fall in or past the cut, the line starts a little before it, after
    // an ellipsis, so the keyword is seen (as much of it as fits).
    static ShownLine shownLine(const QString& text, const QString& keyword, const QFontMetrics& metrics, int width);
    void setHighlightRow(int row) { m_highlightRow = row; }

signals:
    void expandClicked();

private:
    int m_highlightRow = -1;
};

// The results view of the messages tab's search field: chat messages, people and groups, and
// application messages for the keyword, with keyboard navigation that skips headers and
// wraps, and opening a hit in the conversation list. The search runs off the GUI thread; a
// newer keyword wins over an older search still running. GUI thread only.
class MCMsgMainSearchVC : public QWidget {
    Q_OBJECT
public:
    explicit MCMsgMainSearchVC(QWidget* parent = nullptr);
    ~MCMsgMainSearchVC() override;

    MCMsgSearchModel* model() const { return m_model; }
    QListView* tableView() const { return m_list; }
    QString keyword() const { return m_keyword; }
    // The row chosen by keyboard; -1 for none.
    int searchSelectRow() const { return m_selectRow; }

    // Searches for the keyword unless it is the one shown ("" clears the results).
    void searchWithKey(const QString& keyword);
    // Up and Down move the keyboard row, Return and Enter open it. Answers whether it was used.
    bool handleKey(int qtKey);
    void moveSelectRow(int step);
    // Opens a hit: its conversation is selected in the conversation list.
    void clickAtTableViewRow(int row);
    void clickAtDisplayAll();
    // Shows a result: its first entry becomes the keyboard row.
    void showResult(const MCSearchResult& result);

signals:
    // A search's results are shown.
    void searchFinished();

private:
    void doClickAtRow(int row);
    // Runs the search for the keyword (not empty); a newer one overtakes it.
    void startSearch();
    // The directory changed: the keyword is searched again when its answer found nobody in it
    // or is still on its way.
    void directoryChanged();

    MCMsgSearchModel* m_model;
    MCMsgSearchDelegate* m_delegate;
    QListView* m_list;
    QString m_keyword;
    int m_selectRow = -1;
    std::shared_ptr<int> m_generation;
};
