#include "platform/Clock.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>

namespace corvanel {

namespace {
std::atomic<qint64> g_offsetMs{0};
std::atomic<double> g_timeScale{1.0};

// With TZ unset the C library looks at /etc/localtime again on every local-time conversion
// (Qt calls tzset() before each one); naming the same file once turns that into a comparison
// of the unchanged variable. Done while the library loads, before any thread runs. A zone
// changed while the program runs is seen at its next start.
[[maybe_unused]] const bool g_localZonePinned = [] {
    if (qEnvironmentVariableIsSet("TZ")) {
        return false;
    }
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
    return true;
}();
} // namespace

QDateTime Clock::now()
{
    return QDateTime::fromMSecsSinceEpoch(nowMsecsSinceEpoch());
}

qint64 Clock::nowMsecsSinceEpoch()
{
    return QDateTime::currentMSecsSinceEpoch() + g_offsetMs.load(std::memory_order_relaxed);
}

double Clock::nowSeconds()
{
    return static_cast<double>(nowMsecsSinceEpoch()) / 1000.0;
}

int Clock::scaled(int ms)
{
    if (ms <= 0) {
        return 0;
    }
    const double real = std::ceil(static_cast<double>(ms) * g_timeScale.load(std::memory_order_relaxed));
    if (real >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return std::max(1, static_cast<int>(real));
}

void Clock::setTimeScale(double factor)
{
    // A zero or negative scale would turn every wait into a busy loop or nonsense.
    g_timeScale.store(factor > 0 ? factor : 1.0, std::memory_order_relaxed);
}

double Clock::timeScale()
{
    return g_timeScale.load(std::memory_order_relaxed);
}

void Clock::advance(qint64 ms)
{
    g_offsetMs.fetch_add(ms, std::memory_order_relaxed);
}

void Clock::reset()
{
    g_offsetMs.store(0, std::memory_order_relaxed);
    g_timeScale.store(1.0, std::memory_order_relaxed);
}

} // namespace corvanel
