/*
 * Paints the selected part of the capture by drawing the matching pixels of the full picture
 * across the whole widget, then strokes the blue frame on top.
 */
#include "chat/SSSelectionView.h"

#include "chat/SSCropView.h"
#include "shell/UICommon.h"

#include <QPainter>

SSSelectionView::SSSelectionView(QWidget* parent)
    : QWidget(parent)
{
    // Presses and drags over the selection reach the widget beneath as if this one were absent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor SSSelectionView::frameColor()
{
    return UICommon::colorWithHex(QStringLiteral("00B1FB"), 1.0);
}

void SSSelectionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QWidget* crop = parentWidget();
    if (crop && !m_fullImage.isNull()) {
        const QRect cut = SSCropView::cutRect(geometry(), crop->size(), m_fullImage.size());
        if (!cut.isEmpty()) {
            painter.drawPixmap(QRectF(rect()), m_fullImage, QRectF(cut));
        }
    }
    // The pen is centred on the bounds, so half of it shows inside the selection.
    painter.setPen(QPen(frameColor(), kFrameWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()));
}
