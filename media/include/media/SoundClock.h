#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>
#include <functional>

namespace media {

// Keeps a sound source on the pipeline's clock. A source that hands over seconds of sound at
// once (a microphone fed through a pipe that sat unread, a device that stalled and then let go
// of its backlog) stamps that sound ahead of the clock; webrtcbin sends each buffer at its
// time, so the whole send path would wait for the clock while the source overran and stamped
// further ahead. What runs ahead is stale and is dropped:
// - sound handed over at once: as much of it as went ahead of the clock. Each dropped buffer
//   moves the stamps that follow back by its length, so the sound goes on from where the
//   dropped part began, and the far end, which still has what went ahead to play, hears no gap;
// - sound handed over faster than the clock for a while: all of it, until the source keeps
//   pace (every other scrap of it would reach the far end as noise);
// - a jump of the source's own stamps past the clock carries no sound: it is taken back at
//   once, nothing dropped.
// A source that stalled and then hands over what became due meanwhile does not run ahead: its
// stamps fall behind the clock and the burst brings them back to where they were, no further. Its
// sound is only late, and is kept; of what is later than kLateCap only the excess is dropped
// (the far end would play it that much late), in one stretch, until the source has caught up. A
// source that stays late without catching up for kSettled has moved its own stamps (it started
// again on the clock): they are put back onto it. One that grew late a little at a time, with no
// stall, lost some of its sound (a busy machine): its stamps move on by what it lost, within the
// cap, nothing dropped.
// Said once when it has run far ahead and once when the source has kept time again for a
// while, and once when a catch-up dropped more than kSaidFrom; never per buffer. Times are
// running times in nanoseconds.
class SoundClock {
public:
    // A source this far ahead of the clock runs ahead (a busy machine delivers a little early now
    // and then; that is left alone).
    static constexpr qint64 kAheadTolerance = 100'000'000;
    // Said to keep time again once this long has passed with nothing dropped or taken back.
    static constexpr qint64 kSettled = 500'000'000;
    // Only a source that ran further ahead than this is said to (a busy machine's sound server
    // lets go of a few hundred milliseconds at once now and then, which is put right unsaid).
    static constexpr qint64 kSaidFrom = 300'000'000;
    // Sound this late is kept; what is later is dropped while the source catches up.
    static constexpr qint64 kLateCap = 500'000'000;
    // A source hands over faster than the clock while, over this long, it hands over more than
    // this long and a little (two buffers, and no less than kFastSlack: a busy machine delivers
    // in clumps).
    static constexpr qint64 kFastWindow = 100'000'000;
    static constexpr qint64 kFastSlack = 40'000'000;
    // Sound that a stall held back comes at once too, but its stamps lead the clock by no more
    // than they did before the stall: a source hands over faster than the clock only while its
    // stamps get further ahead than they were within this long before (a busy machine stalls
    // for less; after a longer stall, what comes at once is judged by its pace alone).
    static constexpr qint64 kLeadHorizon = 1'000'000'000;

    struct Step {
        bool keep = true;
        // Where a kept buffer goes.
        qint64 stamp = 0;
        // Its sound does not follow on from the previous kept buffer's.
        bool discont = false;
    };

    explicit SoundClock(std::function<void(const QString&)> say = {});

    // A buffer of the source stamped `stamp` and lasting `duration`, arriving when the clock is at `now`.
    Step take(qint64 stamp, qint64 duration, qint64 now);

    // Sound dropped so far, and of it what a stall had made later than kLateCap.
    qint64 droppedTotal() const { return m_droppedTotal; }
    qint64 droppedLate() const { return m_droppedLate; }

private:
    bool tooLate(qint64 late, qint64 duration, qint64 now);
    void runsAhead(qint64 ahead, qint64 now);
    void ranAhead(qint64 ahead);
    bool handsOverFast(qint64 duration, qint64 lead, qint64 now);
    qint64 mostLead() const;

    std::function<void(const QString&)> m_say;
    // Taken from every stamp of the source.
    qint64 m_shift = 0;
    // The end of the last kept buffer.
    bool m_kept = false;
    qint64 m_keptEnd = 0;
    // The last buffer was dropped.
    bool m_dropping = false;
    // From the first buffer that ran ahead until the source has kept time for kSettled, and
    // whether it was said.
    bool m_episode = false;
    bool m_said = false;
    qint64 m_lastAction = 0;
    qint64 m_mostAhead = 0;
    qint64 m_dropped = 0;
    qint64 m_droppedTotal = 0;
    qint64 m_droppedLate = 0;
    // From the first buffer later than kLateCap until one is kept: the least it was late and
    // when it last got less late (the source catching up), what was dropped and the most it was late.
    bool m_late = false;
    bool m_arrived = false;
    qint64 m_lastArrival = 0;
    qint64 m_lateLeast = 0;
    qint64 m_lateProgress = 0;
    qint64 m_lateDropped = 0;
    qint64 m_lateMost = 0;
    // What arrived within the last kLeadHorizon: when, how long, and how far the end of its
    // own stamps was ahead of the clock then.
    struct Arrival {
        qint64 at;
        qint64 duration;
        qint64 lead;
    };
    std::deque<Arrival> m_recent;
};

} // namespace media
