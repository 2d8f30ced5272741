#include "media/SoundClock.h"

#include <algorithm>

namespace media {

namespace {

constexpr qint64 kMillisecond = 1'000'000;
// Stamps of one buffer after another differ by rounding at most.
constexpr qint64 kJumpSlack = kMillisecond;

} // namespace

SoundClock::SoundClock(std::function<void(const QString&)> say)
    : m_say(std::move(say))
{
}

void SoundClock::runsAhead(qint64 ahead, qint64 now)
{
    m_lastAction = now;
    if (!m_episode) {
        m_episode = true;
        m_said = false;
        m_mostAhead = 0;
        m_dropped = 0;
    }
    ranAhead(ahead);
}

void SoundClock::ranAhead(qint64 ahead)
{
    m_mostAhead = std::max(m_mostAhead, ahead);
    if (!m_said && m_mostAhead > kSaidFrom) {
        m_said = true;
        if (m_say) {
            m_say(QStringLiteral("the sound source runs %1 ms ahead of the clock (sound handed over at once); "
                                 "what runs ahead is dropped until it keeps time")
                      .arg(m_mostAhead / kMillisecond));
        }
    }
}

bool SoundClock::handsOverFast(qint64 duration, qint64 lead, qint64 now)
{
    m_recent.push_back({ now, duration, lead });
    while (m_recent.front().at <= now - kLeadHorizon) {
        m_recent.pop_front();
    }
    const qint64 slack = std::max(2 * duration, kFastSlack);
    qint64 length = 0;
    bool earlier = false;
    qint64 earlierLead = 0;
    for (const Arrival& arrival : m_recent) {
        if (arrival.at > now - kFastWindow) {
            length += arrival.duration;
        } else {
            earlierLead = earlier ? std::max(earlierLead, arrival.lead) : arrival.lead;
            earlier = true;
        }
    }
    // What a stall held back catches up with the lead the source had before it; it does not
    // run ahead of that.
    return length > kFastWindow + slack && (!earlier || lead > earlierLead + slack);
}

qint64 SoundClock::mostLead() const
{
    qint64 most = m_recent.back().lead;
    for (const Arrival& arrival : m_recent) {
        most = std::max(most, arrival.lead);
    }
    return most;
}

bool SoundClock::tooLate(qint64 late, qint64 duration, qint64 now)
{
    const qint64 slack = std::max(2 * duration, kFastSlack);
    if (!m_late) {
        m_late = true;
        m_lateLeast = late;
        m_lateProgress = now;
        m_lateDropped = 0;
        m_lateMost = late;
    } else if (late < m_lateLeast - slack) {
        m_lateLeast = late;
        m_lateProgress = now;
    }
    m_lateMost = std::max(m_lateMost, late);
    if (now - m_lateProgress < kSettled) {
        m_droppedTotal += duration;
        m_droppedLate += duration;
        m_lateDropped += duration;
        return true;
    }
    // Late for kSettled without catching up: the source's stamps moved back on their own (it
    // started again on the clock).
    m_late = false;
    return false;
}

SoundClock::Step SoundClock::take(qint64 stamp, qint64 duration, qint64 now)
{
    Step step;
    const bool fast = handsOverFast(duration, stamp + duration - now, now);
    // How long the source handed over nothing before this buffer.
    const qint64 sinceLast = m_arrived ? now - m_lastArrival : 0;
    m_arrived = true;
    m_lastArrival = now;
    qint64 moved = stamp - m_shift;
    // The source's own stamps jumped past the clock: the sound goes on from the last kept buffer,
    // or from now if that was longer ago.
    if (m_kept && moved > m_keptEnd + kJumpSlack && moved > now + kAheadTolerance) {
        runsAhead(moved - now, now);
        const qint64 to = std::max(m_keptEnd, now);
        m_shift = stamp - to;
        moved = to;
        step.discont = true;
    }
    const qint64 ahead = moved - now;
    if (!m_episode && ahead > kAheadTolerance) {
        runsAhead(ahead, now);
    }
    // Once it has run ahead, the source is put right back onto the clock, not just within the
    // tolerance (the send path would otherwise hold all its sound back by that much), and
    // nothing of it is kept while it still hands over faster than the clock: that is all stale,
    // and every other scrap of it would reach the far end as noise.
    if (m_episode && (ahead > 0 || (m_dropping && fast))) {
        // Dropped, and what follows takes its place: after sound handed over at once, the
        // stamps fall back onto the clock as the sound that went on ahead is played, and the
        // far end hears no gap. How far the source itself ran ahead counts what was dropped.
        ranAhead(ahead + m_dropped);
        m_shift += duration;
        m_dropped += duration;
        m_droppedTotal += duration;
        m_lastAction = now;
        m_dropping = true;
        step.keep = false;
        return step;
    }
    if (m_dropping) {
        // Back on the clock: where the last kept sound ended, or where this buffer began if
        // the dropping took longer than what had gone ahead. A buffer that a stall held back
        // began that much earlier: its stamps lead the clock by less than the source's did
        // lately, and the rest of what the stall held back follows it without running ahead.
        m_dropping = false;
        m_lastAction = now;
        const qint64 to = std::max(m_keptEnd, stamp - mostLead());
        m_shift = stamp - to;
        moved = to;
        step.discont = true;
    }
    // Later than the cap: a stall held the source back. While it catches up (each burst bringing
    // it nearer the clock) what is still too late is dropped; the stamps stay where the source
    // put them, so the rest of its sound lands where it belongs.
    if (const qint64 late = now - (moved + duration); late > kLateCap) {
        const bool stalled = m_late || sinceLast > kLateCap;
        if (stalled && tooLate(late, duration, now)) {
            step.keep = false;
            return step;
        }
        if (stalled) {
            // Late without catching up: the source started again on the clock. Its stamps are
            // moved no further than needed: onto the clock, or not at all when that is within
            // the cap.
            const qint64 lead = stamp + duration - now;
            m_shift = lead < -kLateCap ? lead : std::max<qint64>(0, lead);
        } else {
            // Late a little more at each turn with no stall to catch up from (a busy machine
            // that loses some of the sound): what it lost becomes a gap, nothing dropped, and
            // the rest of a clump stays behind the clock.
            m_shift -= late - kLateCap;
        }
        moved = stamp - m_shift;
        step.discont = true;
    } else if (m_late) {
        m_late = false;
        step.discont = true;
        if (m_lateDropped >= kSaidFrom && m_say) {
            m_say(QStringLiteral("the sound source caught up after a stall: %1 ms of its delayed sound dropped (it was up to %2 ms late)")
                      .arg(m_lateDropped / kMillisecond)
                      .arg(m_lateMost / kMillisecond));
        }
    }
    if (m_episode && now - m_lastAction >= kSettled) {
        m_episode = false;
        if (m_said && m_say) {
            m_say(QStringLiteral("the sound source keeps time again: %1 ms of its sound dropped (it ran up to %2 ms ahead)")
                      .arg(m_dropped / kMillisecond)
                      .arg(m_mostAhead / kMillisecond));
        }
    }
    step.stamp = moved;
    m_kept = true;
    m_keptEnd = moved + duration;
    return step;
}

} // namespace media
