#pragma once

#include "corvanel_app_export.h"

#include <functional>
#include <memory>

// A repeating main-thread timer that runs its tick after each interval until invalidated or
// destroyed. The call windows and panels count and time out with it; tests install a factory
// that hands out timers driven by a manual clock.
class CORVANEL_APP_EXPORT CallTimer {
public:
    using Tick = std::function<void()>;
    using Factory = std::function<std::unique_ptr<CallTimer>(int intervalMs, Tick tick)>;

    virtual ~CallTimer();
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;

    static std::unique_ptr<CallTimer> create(int intervalMs, Tick tick);
    // An empty factory restores the real timers.
    static void setFactory(Factory factory);
};
