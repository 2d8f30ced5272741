#pragma once

// Qt here is not built with the thread sanitizer, so the locks it takes to hand a posted event
// or a queued call to another thread, and to join a finished QThread, are invisible to it: what
// one thread wrote before the hand-off shows as racing with what the other reads after it.
// Where our code hands over through Qt, these mark that same order; in other builds, nothing.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANEL_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define CORVANEL_TSAN 1
#endif

#if defined(CORVANEL_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace corvanel::tsan {

// Everything this thread did so far happens before what follows an acquire() of `token`.
inline void release([[maybe_unused]] void* token)
{
#if defined(CORVANEL_TSAN)
    __tsan_release(token);
#endif
}

inline void acquire([[maybe_unused]] void* token)
{
#if defined(CORVANEL_TSAN)
    __tsan_acquire(token);
#endif
}

} // namespace corvanel::tsan
