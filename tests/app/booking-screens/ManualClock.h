#pragma once

// Sets corvanel::Clock to a chosen local time for the length of a test.

#include "booking/AIMBiz.h"

#include <platform/Clock.h>

#include <QByteArray>
#include <QDateTime>

#include <ctime>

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

// Runs the process under another time zone for one test (the machine's setting is untouched).
struct ScopedTimeZone {
    explicit ScopedTimeZone(const char* zone)
        : m_old(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had) {
            qputenv("TZ", m_old);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray m_old;
    bool m_had;
};

// The enterprise's zone for one test; empty: the machine's (the user's) zone.
struct ScopedEnterpriseZone {
    explicit ScopedEnterpriseZone(const QByteArray& zone) { AIMBiz::setEnterpriseTimeZone(zone); }
    ~ScopedEnterpriseZone() { AIMBiz::setEnterpriseTimeZone({}); }
    ScopedEnterpriseZone(const ScopedEnterpriseZone&) = delete;
    ScopedEnterpriseZone& operator=(const ScopedEnterpriseZone&) = delete;
};

} // namespace corvanel::test
