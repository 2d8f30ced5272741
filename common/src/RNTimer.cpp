#include <CLNCommon/RNTimer.h>

#include <platform/Clock.h>
#include <platform/Dispatch.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

struct RNTimer::State {
    std::atomic<bool> valid{true};
    RNTimer::Block block;
    std::mutex mutex; // guards timer
    QPointer<QTimer> timer;
};

namespace {

// Builds and starts the QTimer on the main thread; the timer holds the state, not the
// handle, so dropping the handle can stop it.
void startOnMain(const std::shared_ptr<RNTimer::State>& state, int intervalMs)
{
    if (!state->valid) {
        return;
    }
    // Parented to the application so a timer still running at exit goes with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(std::max(1, intervalMs));
    QObject::connect(timer, &QTimer::timeout, timer, [state] {
        if (state->valid && state->block) {
            state->block();
        }
    });
    {
        std::lock_guard lock(state->mutex);
        state->timer = timer;
    }
    timer->start();
}

void stopOnMain(QTimer* timer)
{
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace

RNTimer::RNTimer()
    : d(std::make_shared<State>())
{
}

RNTimer::~RNTimer()
{
    invalidate();
}

std::shared_ptr<RNTimer> RNTimer::createTimer(double seconds, Block block)
{
    std::shared_ptr<RNTimer> timer(new RNTimer());
    timer->d->block = std::move(block);
    const int ms = corvanel::Clock::scaled(int(std::llround(std::max(0.0, seconds) * 1000.0)));
    const auto state = timer->d;
    if (corvanel::Dispatch::isMainThread()) {
        startOnMain(state, ms);
    } else {
        corvanel::Dispatch::main([state, ms] { startOnMain(state, ms); });
    }
    return timer;
}

void RNTimer::invalidate()
{
    if (!d->valid.exchange(false)) {
        return;
    }
    QPointer<QTimer> timer;
    {
        std::lock_guard lock(d->mutex);
        timer = d->timer;
        d->timer = nullptr;
    }
    if (corvanel::Dispatch::isMainThread()) {
        stopOnMain(timer);
    } else if (timer) {
        QMetaObject::invokeMethod(timer, [timer] { stopOnMain(timer); }, Qt::QueuedConnection);
    }
}

bool RNTimer::isValid() const
{
    return d->valid;
}
