#pragma once

#include "clncommondevezorur_export.h"

#include <functional>
#include <memory>

// A repeating timer on the main thread: the block runs every interval until invalidate() or
// until the last handle goes away. The interval is a rule duration (Clock::scaled).
class CLNCOMMONDEVEZORUR_EXPORT RNTimer {
public:
    using Block = std::function<void()>;

    // May be called from any thread; the block always runs on the main thread.
    static std::shared_ptr<RNTimer> createTimer(double seconds, Block block);

    ~RNTimer();
    RNTimer(const RNTimer&) = delete;
    RNTimer& operator=(const RNTimer&) = delete;

    // No block runs after this returns on the main thread (from another thread, at most one
    // already under way finishes).
    void invalidate();
    bool isValid() const;

    struct State;

private:
    RNTimer();
    std::shared_ptr<State> d;
};
using RNTimerPtr = std::shared_ptr<RNTimer>;
