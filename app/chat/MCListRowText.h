#pragma once

#include "chat/MCChatRow.h"

#include <QColor>
#include <QListView>
#include <QPointF>

#include <memory>

class QPainter;
class QResizeEvent;
class QStyleOptionViewItem;
class QTextDocument;

// The words of a text row in a list of messages (the history panel, My Favorites) as the row
// draws them: the message's text, names isolated, laid out without margin `width` wide. A
// delegate sizes the row and paints it from the same object, so the row is as tall as what it
// draws. GUI thread.
class MCListRowText {
public:
    MCListRowText(const MCChatRow& row, double width);
    ~MCListRowText();
    MCListRowText(const MCListRowText&) = delete;
    MCListRowText& operator=(const MCListRowText&) = delete;

    // A row of another kind, or an empty text, draws nothing.
    bool isEmpty() const { return !m_document; }
    // The height the text takes, at least one line's; 0 when empty.
    double height() const;
    // Draws the text with its top left at `topLeft`, links in `color` as well; nothing below
    // `clipHeight` when it is given.
    void draw(QPainter* painter, const QPointF& topLeft, const QColor& color, double clipHeight = -1) const;

    // The width a list draws its rows at (its viewport's, less the spacing on both sides), to
    // measure a row for; outside a list, the option's width, else `fallback`.
    static int rowWidth(const QStyleOptionViewItem& option, int fallback);

private:
    std::unique_ptr<QTextDocument> m_document;
};

// A list whose rows are as tall as their text at its width. A plain list lays its rows out
// again when its height changes, not its width; this one also does when its width changes
// (a scroll bar coming or going included), so rows measured for the old width do not overlap
// or leave gaps.
class MCTextRowsListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
