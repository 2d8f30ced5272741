#pragma once

#include "corvanel_platform_export.h"

#include <QDateTime>

namespace corvanel {

// The one source of "now" and of rule durations (the 50 s send time-out, the 30 s call
// heartbeat, the 60 s link heartbeat...). Tests shrink durations with setTimeScale() and move
// the wall clock with advance(); production code never calls either.
class CORVANEL_PLATFORM_EXPORT Clock {
public:
    static QDateTime now();
    static qint64 nowMsecsSinceEpoch();
    // Seconds since 1970 with the fraction kept, as local times are kept.
    static double nowSeconds();

    // A rule duration in milliseconds turned into the real wait (at least 1 ms when > 0).
    static int scaled(int ms);

    static void setTimeScale(double factor);
    static double timeScale();
    static void advance(qint64 ms);
    static void reset();
};

} // namespace corvanel
