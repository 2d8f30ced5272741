#pragma once

#include "corvanel_app_export.h"

#include <QtGlobal>

// The memory every picture decode of the process may hold at once. A decode asks for what it
// will truly hold (its pixels, and a progressive JPEG's whole-picture coefficient arrays,
// which no scale makes smaller) before it allocates; one that would need more than the whole
// budget is refused, and large ones take their turn instead of running side by side, however
// many picture workers there are. Turns are given in the order asked, so a large decode is
// not starved by a stream of small ones. From the program's end on no turn is given: what
// waits gives up, so that a quit never waits for pictures nobody will see.
// Thread-safe.
class CORVANEL_APP_EXPORT PictureBudget {
public:
    PictureBudget() = delete;

    // Enough for a progressive 48-megapixel photo (8064x6048, 4:2:0: 140 MiB of coefficients)
    // decoded at the size it is sent at.
    static constexpr qint64 kBytes = qint64(192) * 1024 * 1024;

    // Holds `bytes` of the budget from when it is constructed (waiting for its turn) until it
    // is destroyed, unless the program's end came first: then it holds nothing and granted()
    // is false, and the caller must not decode. `bytes` is at most kBytes: callers refuse
    // larger decodes first.
    class CORVANEL_APP_EXPORT Turn {
    public:
        explicit Turn(qint64 bytes);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        bool granted() const { return m_granted; }

    private:
        qint64 m_bytes;
        bool m_granted = false;
    };

    // What the decodes under way hold now, how many wait for their turn, and the most they held
    // at once since the last reset (tests and benchmarks).
    static qint64 held();
    static int waiting();
    static qint64 peakHeld();
    static void resetPeak();
};
