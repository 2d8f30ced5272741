#pragma once

// Sets corvanel::Clock to a chosen local time for the length of a test.

#include <platform/Clock.h>

#include <QDateTime>

namespace corvanel::test {

inline void setNow(const QDateTime& when)
{
    Clock::reset();
    Clock::advance(when.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch());
}

struct ManualClock {
    explicit ManualClock(const QDateTime& when) { setNow(when); }
    ~ManualClock() { Clock::reset(); }
};

} // namespace corvanel::test
