/*
 * Lays out a text row's words once, so that the height a delegate measures and the picture it
 * paints come from one document. The constructor builds that document or leaves it null, and the
 * other methods take null as an empty row. The list view at the end asks for a new layout when its
 * width changes, since wrapped heights depend on it.
 */
#include "chat/MCListRowText.h"

#include "chat/MCChatSendRules.h"

#include <CLNMessage/MCTextMessageBody.h>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionViewItem>
#include <QTextDocument>

#include <algorithm>

namespace {

constexpr double kMinLineHeight = 23;

} // namespace

MCListRowText::MCListRowText(const MCChatRow& row, double width)
{
    const auto text = std::dynamic_pointer_cast<MCTextMessageBody>(row.body);
    const auto source = text ? text->attrText() : nullptr;
    if (source && !source->isEmpty()) {
        m_document = MCChatMention::shownText(*source, row.mentionNames, width);
    }
}

MCListRowText::~MCListRowText() = default;

double MCListRowText::height() const
{
    // A document 17 high is reported as 23, while one 40 high stays 40.
    return m_document ? std::max(m_document->size().height(), kMinLineHeight) : 0;
}

void MCListRowText::draw(QPainter* painter, const QPointF& topLeft, const QColor& color, double clipHeight) const
{
    if (!m_document) {
        return;
    }
    painter->save();
    painter->translate(topLeft);
    if (clipHeight >= 0) {
        // Intersecting keeps whatever clip the painter already had, so text can't spill outside
        // it.
        painter->setClipRect(QRectF(0, 0, m_document->textWidth(), clipHeight), Qt::IntersectClip);
    }
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    m_document->documentLayout()->draw(painter, context);
    painter->restore();
}

int MCListRowText::rowWidth(const QStyleOptionViewItem& option, int fallback)
{
    // The list draws a row as wide as its viewport whatever the option's rectangle says while
    // it measures (the whole widget's, or the width before a scroll bar came).
    if (const auto* list = qobject_cast<const QListView*>(option.widget)) {
        // A viewport 300 wide with spacing 4 gives 292.
        return std::max(1, list->viewport()->width() - 2 * list->spacing());
    }
    return option.rect.width() > 0 ? option.rect.width() : fallback;
}

void MCTextRowsListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        scheduleDelayedItemsLayout();
    }
}
