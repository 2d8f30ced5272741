/*
 * Lets the user draw pen lines, rectangles and arrows on a picture and returns the result as a new
 * image. The canvas records marks in its own widget points and redraws them from the list; the
 * same drawMark serves the screen and rendered(), which scales the marks to the picture's pixels.
 * The editor is the button strip for that canvas. Both are children of the same parent, so the
 * strip has to show, hide and delete the canvas itself. OK emits finished and Cancel emits
 * cancelled; closing the strip is left to the receiver.
 */
#include "chat/SSMarkupEditor.h"

#include "chat/SSSelectionView.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>
#include <numbers>

// ---- canvas ---------------------------------------------------------------------------------

SSMarkupCanvas::SSMarkupCanvas(const QImage& picture, QWidget* parent)
    : QWidget(parent)
    , m_picture(picture)
{
    // rendered() scales by pixel counts; a ratio of 2 would make the painter scale once more and
    // put marks in the wrong place.
    m_picture.setDevicePixelRatio(1.0);
    setCursor(Qt::CrossCursor);
}

QColor SSMarkupCanvas::markColor()
{
    return UICommon::colorWithHex(QStringLiteral("FF3B30"), 1.0);
}

// Uses the pen and brush the caller has set, so both callers must set the same ones for the saved
// picture to match the screen.
void SSMarkupCanvas::drawMark(QPainter& painter, const Mark& mark)
{
    if (mark.points.isEmpty()) {
        return;
    }
    const QPointF a = mark.points.first();
    const QPointF b = mark.points.last();
    switch (mark.tool) {
    case SSMarkupTool::Pen:
        // A polyline of one point draws nothing, so a click without a move is drawn as a dot.
        if (mark.points.size() == 1) {
            painter.drawPoint(a);
        } else {
            painter.drawPolyline(mark.points.constData(), int(mark.points.size()));
        }
        break;
    case SSMarkupTool::Rectangle:
        painter.drawRect(QRectF(a, b).normalized());
        break;
    case SSMarkupTool::Arrow: {
        painter.drawLine(a, b);
        const QPointF d = b - a;
        const double length = std::hypot(d.x(), d.y());
        if (length < 1.0) {
            break;
        }
        // A head of two strokes at ±30° from the shaft, at most a third of its length.
        const double head = std::min(14.0, length / 3.0);
        const double angle = std::atan2(d.y(), d.x());
        for (const double side : { -std::numbers::pi / 6, std::numbers::pi / 6 }) {
            // Half a turn from the shaft's angle points back from the tip. An arrow 30 long to the
            // right has a head of 10, whose strokes end 8.66 behind the tip and 5 to either side;
            // from a length of 42 on the head stays at 14.
            const double t = angle + std::numbers::pi + side;
            painter.drawLine(b, b + QPointF(std::cos(t) * head, std::sin(t) * head));
        }
        break;
    }
    }
}

QImage SSMarkupCanvas::rendered() const
{
    // Marks go onto a converted copy, so m_picture stays unmarked and OK can be pressed again. A
    // null picture comes back null, which SSCropView reports as an error.
    QImage image = m_picture.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || width() <= 0 || height() <= 0) {
        return image;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A canvas 200 wide over a picture 400 wide gives 2: a mark at x 50 lands on pixel 100, and
    // the stroke is twice as wide in pixels.
    painter.scale(double(image.width()) / width(), double(image.height()) / height());
    painter.setPen(QPen(markColor(), kMarkWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    for (const Mark& mark : m_marks) {
        drawMark(painter, mark);
    }
    return image;
}

void SSMarkupCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), m_picture, QRectF(m_picture.rect()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(markColor(), kMarkWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    for (const Mark& mark : m_marks) {
        drawMark(painter, mark);
    }
    // The selection's frame stays on screen while marking up; it is not part of the picture.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(SSSelectionView::frameColor(), SSSelectionView::kFrameWidth));
    painter.drawRect(QRectF(rect()));
}

void SSMarkupCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_marks.append(Mark { m_tool, { event->position() } });
    m_drawing = true;
    update();
}

void SSMarkupCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drawing) {
        return;
    }
    // Marks stay on the picture even when the mouse leaves it.
    const QPointF p(std::clamp(event->position().x(), 0.0, double(width())),
        std::clamp(event->position().y(), 0.0, double(height())));
    Mark& mark = m_marks.last();
    // A pen mark grows by a point per move; the other tools keep two points, the start and the
    // current end, which is replaced.
    if (mark.tool == SSMarkupTool::Pen || mark.points.size() < 2) {
        mark.points.append(p);
    } else {
        mark.points.last() = p;
    }
    update();
}

void SSMarkupCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_drawing = false;
    }
}

// ---- editor ---------------------------------------------------------------------------------

SSMarkupEditor::SSMarkupEditor(const QImage& picture, const QRect& selection, QWidget* parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_canvas(new SSMarkupCanvas(picture, parent))
{
    setObjectName(QStringLiteral("snapMarkupStrip"));
    setCursor(Qt::ArrowCursor);
    m_canvas->setObjectName(QStringLiteral("snapMarkupCanvas"));
    m_canvas->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(4);
    m_tools = new QButtonGroup(this);
    m_tools->setExclusive(true);
    m_pen = toolButton(QStringLiteral("snap_tool_pen"), tr("画笔"), SSMarkupTool::Pen);
    m_rectangle = toolButton(QStringLiteral("snap_tool_rect"), tr("矩形"), SSMarkupTool::Rectangle);
    m_arrow = toolButton(QStringLiteral("snap_tool_arrow"), tr("箭头"), SSMarkupTool::Arrow);
    m_pen->setObjectName(QStringLiteral("snapToolPen"));
    m_rectangle->setObjectName(QStringLiteral("snapToolRect"));
    m_arrow->setObjectName(QStringLiteral("snapToolArrow"));
    // Checked after toolButton has connected the handler, so this also sets the canvas's first
    // tool.
    m_rectangle->setChecked(true);
    layout->addWidget(m_pen);
    layout->addWidget(m_rectangle);
    layout->addWidget(m_arrow);
    layout->addSpacing(10);

    m_cancel = new QToolButton(this);
    m_cancel->setObjectName(QStringLiteral("snapCancel"));
    m_cancel->setText(tr("取消"));
    m_ok = new QToolButton(this);
    m_ok->setObjectName(QStringLiteral("snapOk"));
    m_ok->setText(tr("确定"));
    for (QToolButton* button : { m_cancel, m_ok }) {
        // Keyboard focus stays with the crop view, whose keyPressEvent handles Esc.
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(28);
        button->setFont(UICommon::getThinFont(13));
        layout->addWidget(button);
    }
    m_ok->setStyleSheet(QStringLiteral("QToolButton { color: #00B1FB; font-weight: bold; padding: 0 6px; }"));
    m_cancel->setStyleSheet(QStringLiteral("QToolButton { color: #333333; padding: 0 6px; }"));

    connect(m_ok, &QToolButton::clicked, this, [this] { emit finished(m_canvas ? m_canvas->rendered() : QImage()); });
    connect(m_cancel, &QToolButton::clicked, this, &SSMarkupEditor::cancelled);
    adjustSize();
}

SSMarkupEditor::~SSMarkupEditor()
{
    delete m_canvas.data();
}

QToolButton* SSMarkupEditor::toolButton(const QString& image, const QString& tip, SSMarkupTool tool)
{
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(QIcon(QPixmap::fromImage(ImageUtil::loadWithName(image))));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(30, 28);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    m_tools->addButton(button);
    connect(button, &QToolButton::toggled, this, [this, tool](bool on) {
        if (on && m_canvas) {
            m_canvas->setTool(tool);
        }
    });
    return button;
}

// Lines the strip's right edge up with the selection's and puts it below if it fits, otherwise
// above, otherwise inside the selection at its bottom. A selection 50 wide at x 0 with a strip 200
// wide gives x -150, which the clamp moves to 0 when the bounds start there.
QRect SSMarkupEditor::stripFrame(const QRect& selection, const QSize& barSize, const QRect& bounds)
{
    QRect frame(QPoint(selection.x() + selection.width() - barSize.width(), 0), barSize);
    const int below = selection.y() + selection.height() + kStripGap;
    const int above = selection.y() - kStripGap - barSize.height();
    if (below + barSize.height() <= bounds.y() + bounds.height()) {
        frame.moveTop(below);
    } else if (above >= bounds.y()) {
        frame.moveTop(above);
    } else {
        frame.moveTop(std::max(bounds.y(), selection.y() + selection.height() - kStripGap - barSize.height()));
    }
    // The inner max keeps the upper limit from falling under the lower one when the strip is wider
    // than the bounds, a case std::clamp does not allow.
    frame.moveLeft(std::clamp(frame.x(), bounds.x(), std::max(bounds.x(), bounds.x() + bounds.width() - barSize.width())));
    return frame;
}

void SSMarkupEditor::showAtSelection()
{
    if (m_canvas) {
        m_canvas->setGeometry(m_selection);
        m_canvas->show();
        m_canvas->raise();
    }
    const QRect bounds = parentWidget() ? parentWidget()->rect() : QRect(QPoint(0, 0), m_selection.size());
    setGeometry(stripFrame(m_selection, sizeHint(), bounds));
    show();
    // Raised after the canvas, so that a strip placed inside the selection lies on top of it and
    // can be clicked.
    raise();
}

void SSMarkupEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(UICommon::colorWithHex(QStringLiteral("D5D2D5")), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

void SSMarkupEditor::hideEvent(QHideEvent* event)
{
    if (m_canvas) {
        m_canvas->hide();
    }
    QWidget::hideEvent(event);
}

// QWidget's own handler ignores a press, which would then reach the crop view and close this
// editor.
void SSMarkupEditor::mousePressEvent(QMouseEvent* event)
{
    // The strip's own background: not the start of a new selection underneath.
    event->accept();
}
