/*
 * Keeps the latest picture for a widget to paint, and supplies the repeating timers that calls
 * use. Setters on the surface only store state and request a repaint, so frames arriving faster
 * than painting replace each other and the last one is drawn. Timers come from a replaceable
 * factory, or run on a QTimer when none is set.
 */
#include "calls/CallTimer.h"
#include "calls/MediaEngine.h"

#include <QPainter>
#include <QTimer>

MediaEngine::~MediaEngine() = default;

VideoSurface::VideoSurface(QWidget* parent)
    : QWidget(parent)
{
    // Qt skips erasing the background, so paintEvent() must keep filling the whole rectangle or
    // stale pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VideoSurface::setFrame(const QImage& frame)
{
    m_frame = frame;
    // Counts every call, including frames never painted; clearFrame() leaves the count alone.
    ++m_frames;
    update();
}

void VideoSurface::clearFrame()
{
    m_frame = QImage();
    update();
}

void VideoSurface::setPlaceholderText(const QString& text)
{
    if (m_placeholder != text) {
        m_placeholder = text;
        update();
    }
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull()) {
        if (!m_placeholder.isEmpty()) {
            painter.setPen(Qt::white);
            painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
        }
        return;
    }
    // A 640x480 frame in a 300x300 surface becomes 300x225, placed 37 pixels from the top.
    const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

// ---- CallTimer -----------------------------------------------------------------------------------

namespace {

class QtCallTimer final : public CallTimer {
public:
    QtCallTimer(int intervalMs, Tick tick)
        : m_timer(new QTimer)
    {
        m_timer->setInterval(intervalMs);
        m_timer->setTimerType(Qt::PreciseTimer);
        // The connection owns the tick, so the callable lives until the QTimer is deleted, not
        // just until this wrapper is.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [tick = std::move(tick)] { tick(); });
        m_timer->start();
    }
    // A tick may release its own timer: the QTimer goes once that tick has returned.
    ~QtCallTimer() override
    {
        m_timer->stop();
        m_timer->deleteLater();
    }
    void invalidate() override { m_timer->stop(); }
    bool isValid() const override { return m_timer->isActive(); }

private:
    QTimer* m_timer;
};

CallTimer::Factory& factory()
{
    static CallTimer::Factory f;
    return f;
}

} // namespace

CallTimer::~CallTimer() = default;

std::unique_ptr<CallTimer> CallTimer::create(int intervalMs, Tick tick)
{
    // An empty factory selects the QTimer version; setting one affects only timers created
    // afterwards.
    if (factory()) {
        return factory()(intervalMs, std::move(tick));
    }
    return std::make_unique<QtCallTimer>(intervalMs, std::move(tick));
}

void CallTimer::setFactory(Factory f)
{
    factory() = std::move(f);
}
