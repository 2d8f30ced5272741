#pragma once

#include "corvanel_app_export.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>

class QListView;
class QWidget;

// The white cards of the meeting tab's templates, approvals and messages lists: a plain-text
// body, a date, an optional badge and a row of buttons at the bottom right. Rows are snapshots;
// the pages keep the records they stand for. An empty list is one no-data row.

struct AIMCardButton {
    int id = 0;
    QString title;
    bool filled = false; // filled in the accent colour, else white with an accent border
    bool enabled = true;
};

struct AIMCardRow {
    QString text; // shown as plain text: server texts are never markup
    QString timeText;
    QString badge; // a small pill at the top right, or none
    QString optionText; // a line above the date, or none
    QList<AIMCardButton> buttons;
    int kind = 0; // the page's own row kind
};

class CORVANEL_APP_EXPORT AIMCardListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NoDataRole = Qt::UserRole + 1, TimeRole, KindRole, BadgeRole, OptionRole };

    AIMCardListModel(const QString& emptyText, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // "正在加载数据" until the first reply, then the empty text.
    void setLoading(bool loading);
    bool loading() const { return m_loading; }
    void setRows(const QList<AIMCardRow>& rows);
    // One card drawn anew (its height may change).
    void replaceRow(int row, const AIMCardRow& card);
    // One button of a row, enabled or not.
    void setButtonEnabled(int row, int buttonId, bool enabled);

    bool isEmpty() const { return m_rows.isEmpty(); }
    AIMCardRow rowAt(int row) const { return m_rows.value(row); }
    int cardCount() const { return static_cast<int>(m_rows.size()); }
    // The no-data row's text.
    QString noDataText() const;

private:
    QList<AIMCardRow> m_rows;
    QString m_emptyText;
    bool m_loading = true;
};

// How a card measures: its body is laid out in the list's width − 20 − textMargin; the row is
// the body's height plus one of the two extras (with or without buttons), at least minHeight.
struct AIMCardMetrics {
    int textMargin = 30;
    int extraWithButtons = 110;
    int extraWithoutButtons = 110;
    int minHeight = 120;
};

class CORVANEL_APP_EXPORT AIMCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    AIMCardDelegate(QListView* view, const AIMCardMetrics& metrics);

    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 30;
    static constexpr double kLineHeight = 1.5;

    // The body's font: the thin font of 15.
    static QFont bodyFont();
    // The height of `text` laid out as a card body in `width` (line-height multiple 1.5).
    static int textHeight(const QString& text, int width);
    // The row's height for a list of width `listWidth`.
    int rowHeight(const AIMCardRow& row, int listWidth) const;
    // The card within a row and its parts.
    static QRect panelRect(const QRect& rowRect);
    QRect textRect(const QRect& rowRect, const QString& text) const;
    // The buttons' places, from the left; each at least kButtonWidth wide and wide enough for
    // its title.
    static QList<QRect> buttonRects(const QRect& rowRect, const QList<AIMCardButton>& buttons);
    static QFont buttonFont();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

signals:
    // A click on an enabled button of a card, or anywhere else on a card.
    void buttonClicked(int row, int buttonId);
    void rowClicked(int row);

private:
    int listWidth() const;

    QPointer<QListView> m_view;
    AIMCardMetrics m_metrics;
};

// A list view for cards: no selection, no frame, per-pixel scrolling, rows laid out again when
// the width changes.
CORVANEL_APP_EXPORT QListView* aimCreateCardList(QWidget* parent, AIMCardListModel* model, AIMCardDelegate** delegate,
    const AIMCardMetrics& metrics);

// Texts the cards share.
namespace aimcards {

// The attendee text of a summary: up to three names joined by "、"; with three or more names
// the shortened form "<names>等 共<total>人" (the total of every attendee).
CORVANEL_APP_EXPORT QString attendeeText(const QStringList& names, int total);
// "<n>人".
CORVANEL_APP_EXPORT QString personCount(int count);
// The separator of name lists, "、".
CORVANEL_APP_EXPORT QString nameSeparator();
// The year-month-day text of a date (empty for none).
CORVANEL_APP_EXPORT QString dayText(const QDateTime& date);
// A colour of the tab written as hex digits ("3EA4E7").
CORVANEL_APP_EXPORT QColor hex(const char* text);
// A page's background colour.
CORVANEL_APP_EXPORT void setBackground(QWidget* widget, const char* hex);
// A button of the tab: filled in the accent colour, or white with an accent border.
CORVANEL_APP_EXPORT void styleButton(QWidget* button, bool filled, int fontSize);
// Left-button releases on the view's rows go to `clicked` (with the point in the viewport)
// instead of the view; a release off the rows does nothing.
CORVANEL_APP_EXPORT void onRowClick(QAbstractItemView* view, std::function<void(const QModelIndex&, const QPoint&)> clicked);

} // namespace aimcards
