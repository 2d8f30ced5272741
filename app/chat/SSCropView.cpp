/*
 * Turns a mouse drag over a captured screen into a cut-out picture and handles what the markup
 * editor returns. Press, move and release run in that order under m_dragStart: the press places
 * the selection view, moves resize it, and dragEnd reads its geometry back as the selection.
 * Geometry is kept in view points until cutRect converts it to pixels for the copy. The selection
 * view is made once and reused, while each finished selection gets a new editor that the next
 * press removes.
 */
#include "chat/SSCropView.h"

#include "chat/SSMarkupEditor.h"
#include "chat/SSSelectionView.h"
#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/UICommon.h"

#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

SSCropView::SSCropView(QWidget* parent)
    : QWidget(parent)
{
    // Needed for the Esc key to arrive in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

SSCropView::~SSCropView() = default;

void SSCropView::setFullImage(const QPixmap& image)
{
    // Worked in pixels throughout: the view maps them onto its points itself.
    m_fullImage = image;
    m_fullImage.setDevicePixelRatio(1.0);
    if (m_selectionView) {
        m_selectionView->setFullImage(m_fullImage);
    }
    update();
}

// Defined here because the header only forward-declares SSMarkupEditor, and QPointer needs the
// full class to cast its pointer back.
SSMarkupEditor* SSCropView::markupEditor() const
{
    return m_editor;
}

QColor SSCropView::tintColor()
{
    return UICommon::colorWithHex(QStringLiteral("000000"), 0.3);
}

// Taking the smaller coordinate and the absolute difference makes the direction irrelevant: from
// (30.4, 50) to (10, 20.6) gives x 10, y 21, 20 wide and 29 high.
QRect SSCropView::selectionFrame(const QPointF& a, const QPointF& p)
{
    return QRect(int(std::lround(std::min(a.x(), p.x()))), int(std::lround(std::min(a.y(), p.y()))),
        int(std::lround(std::abs(a.x() - p.x()))), int(std::lround(std::abs(a.y() - p.y()))));
}

// Each axis has its own ratio. With a view of 1000 by 500 over 2000 by 1000 pixels, x 990 and
// width 30 become 1980 and 60, and the clip to the picture leaves a width of 20.
QRect SSCropView::cutRect(const QRect& frame, const QSize& viewSize, const QSize& pixelSize)
{
    if (frame.isEmpty() || viewSize.isEmpty() || pixelSize.isEmpty()) {
        return {};
    }
    const double sx = double(pixelSize.width()) / viewSize.width();
    const double sy = double(pixelSize.height()) / viewSize.height();
    const QRect pixels(int(std::lround(frame.x() * sx)), int(std::lround(frame.y() * sy)),
        int(std::lround(frame.width() * sx)), int(std::lround(frame.height() * sy)));
    return pixels.intersected(QRect(QPoint(0, 0), pixelSize));
}

void SSCropView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_fullImage.isNull()) {
        painter.drawPixmap(QRectF(rect()), m_fullImage, QRectF(m_fullImage.rect()));
    }
    painter.fillRect(rect(), tintColor());
}

void SSCropView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_dragStart) {
        return;
    }
    closeEditor();
    m_startPoint = event->position();
    if (!m_selectionView) {
        m_selectionView = new SSSelectionView(this);
        m_selectionView->setFullImage(m_fullImage);
    }
    m_selectionView->setGeometry(QRect(QPoint(int(std::lround(m_startPoint.x())), int(std::lround(m_startPoint.y()))), QSize(1, 1)));
    m_selectionView->show();
    m_selectionView->update();
    m_dragStart = true;
    setFocus(Qt::MouseFocusReason);
}

void SSCropView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragStart || !m_selectionView) {
        return;
    }
    m_selectionView->setGeometry(selectionFrame(m_startPoint, event->position()));
    m_selectionView->update();
}

void SSCropView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragStart) {
        return;
    }
    dragEnd();
}

void SSCropView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SSCropView::dragEnd()
{
    m_dragStart = false;
    const QRect frame = m_selectionView->geometry();
    const QRect cut = cutRect(frame, size(), m_fullImage.size());
    if (cut.isEmpty()) {
        return; // nothing selected: the capture stays open for another try
    }
    // The editor needs both units: the pixels to draw into and the frame in view points to place
    // itself.
    auto* editor = new SSMarkupEditor(m_fullImage.copy(cut).toImage(), frame, this);
    connect(editor, &SSMarkupEditor::finished, this, &SSCropView::markupFinished);
    connect(editor, &SSMarkupEditor::cancelled, this, &SSCropView::markupFailed);
    m_editor = editor;
    editor->showAtSelection();
}

void SSCropView::closeEditor()
{
    if (m_editor) {
        // Hiding also hides the editor's canvas at once; the deletion waits for the event loop, so
        // a handler of the editor still running can finish.
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
}

void SSCropView::markupFinished(const QImage& image)
{
    if (image.isNull()) {
        // Nothing usable came back: say so and leave the capture open (Esc ends it).
        FNHUD::showError(tr("缺少相关组件，无法截图（代码:1）"), this);
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setImage(image);
    }
    corvanel::logInfo(QStringLiteral("screenshot: %1 x %2 pixels on the clipboard").arg(image.width()).arg(image.height()));
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.postOnMain(kNotifyScreenSnapFinishedAndWrite2Pasteboard);
    center.postOnMain(kNotifyScreenSnapDone);
}

void SSCropView::markupFailed()
{
    corvanel::NotificationCenter::defaultCenter().postOnMain(kNotifyScreenSnapDone);
}
