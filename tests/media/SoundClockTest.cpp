// A sound source's stamps against the clock, buffer by buffer: what is dropped, where the kept
// sound goes and what is said.

#include <media/SoundClock.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr qint64 kMs = 1'000'000;

// A microphone handing over 10 ms buffers stamped one after another (as a sound source stamps
// by the samples it counted). While it keeps pace each arrives 20 ms after it ends; sound it
// hands over at once puts the rest of its stamps that much further ahead of their arrival.
class Microphone {
public:
    static constexpr qint64 kBuffer = 10 * kMs;
    static constexpr qint64 kLatency = 20 * kMs;

    Microphone()
        : clock([this](const QString& line) { said << line; })
    {
    }

    // Keeps pace until the clock is at `until`.
    void paced(qint64 until)
    {
        while (arrival() <= until) {
            hand(arrival());
        }
        now = until;
    }
    // Hands over `length` of sound at once, now.
    void atOnce(qint64 length)
    {
        for (qint64 handed = 0; handed < length; handed += kBuffer) {
            hand(now);
            m_ahead += kBuffer;
        }
    }
    // Hands over one buffer more than the clock plays every `every` buffers, until `until`.
    void faster(qint64 until, int every)
    {
        for (int i = 0; arrival() <= until; ++i) {
            hand(arrival());
            if (i % every == 0) {
                hand(now);
                m_ahead += kBuffer;
            }
        }
        now = until;
    }
    // Hands over nothing for `length` (a busy machine), then what became due meanwhile.
    void late(qint64 length)
    {
        now += length;
        while (arrival() <= now) {
            hand(now);
        }
    }
    // Its own stamps jump by `by` with no sound in between.
    void stampsJump(qint64 by)
    {
        m_stamp += by;
        m_ahead += by;
    }
    // Hands over nothing for `length`, then what became due meanwhile at `pace` times the clock
    // (0: at once), and then keeps pace again. Returns when the burst began.
    qint64 stallsThenCatchesUp(qint64 length, int pace)
    {
        now += length;
        const qint64 began = now;
        qint64 at = now;
        while (arrival() <= at) {
            hand(at);
            if (pace > 0) {
                at += kBuffer / pace;
            }
        }
        return began;
    }
    // For `length`, hands over in clumps every 300 ms a tenth less than the clock played
    // meanwhile (a busy machine that loses the rest), stamped one after another.
    void losesTime(qint64 length)
    {
        const qint64 until = now + length;
        while (now + 300 * kMs <= until) {
            now += 300 * kMs;
            for (qint64 handed = 0; handed < 270 * kMs; handed += kBuffer) {
                hand(now);
            }
            m_ahead -= 30 * kMs;
        }
    }
    // Hands over nothing for `length`; its stamps then start again from the clock.
    void stalls(qint64 length)
    {
        now += length;
        m_stamp = now - kLatency;
        m_ahead = 0;
    }

    qsizetype saidWith(const char* words) const
    {
        return std::count_if(said.cbegin(), said.cend(), [&](const QString& line) { return line.contains(QLatin1String(words)); });
    }
    qint64 nextStamp() const { return m_stamp; }

    // What the far end gets, and when it was handed over.
    struct Kept {
        qint64 stamp;
        qint64 at;
    };
    std::vector<Kept> kept;
    // Stretches of dropped buffers.
    int droppedRuns = 0;
    QStringList said;
    media::SoundClock clock;
    qint64 now = 0;

private:
    qint64 arrival() const { return m_stamp + kBuffer + kLatency - m_ahead; }
    void hand(qint64 at)
    {
        now = std::max(now, at);
        const media::SoundClock::Step step = clock.take(m_stamp, kBuffer, now);
        if (step.keep) {
            kept.push_back({ step.stamp, now });
        } else if (m_lastKept) {
            ++droppedRuns;
        }
        m_lastKept = step.keep;
        m_stamp += kBuffer;
    }

    qint64 m_stamp = 0;
    qint64 m_ahead = 0;
    bool m_lastKept = true;
};

struct Case {
    const char* name;
    std::function<void(Microphone&)> run;
    // What is dropped: as much as the source handed over ahead of the clock (less up to two
    // buffers and the source's own latency, more by up to the time it takes to see that the
    // source keeps pace again).
    qint64 droppedMs;
    // How often the source is said to run ahead (and so to keep time again).
    int said;
    // In how many stretches it is dropped at most: in one each time, not in scraps between
    // kept sound.
    int stretches;
};

class SoundClockTest : public ::testing::TestWithParam<Case> {};

TEST_P(SoundClockTest, DropsWhatRunsAheadOnlyAndSaysSoOnce)
{
    const Case& c = GetParam();
    Microphone mic;
    mic.paced(1000 * kMs);
    c.run(mic);
    mic.paced(mic.now + 3000 * kMs);

    const qint64 dropped = mic.clock.droppedTotal();
    EXPECT_GE(dropped, c.droppedMs * kMs - 2 * Microphone::kBuffer - Microphone::kLatency) << "dropped " << dropped / kMs << " ms";
    EXPECT_LE(dropped, c.droppedMs * kMs + media::SoundClock::kFastWindow) << "dropped " << dropped / kMs << " ms";
    EXPECT_EQ(mic.saidWith("ahead of the clock"), c.said) << qPrintable(mic.said.join(u'|'));
    EXPECT_EQ(mic.saidWith("keeps time again"), c.said) << qPrintable(mic.said.join(u'|'));
    EXPECT_LE(mic.droppedRuns, c.stretches);
    if (c.said == 1 && !mic.said.isEmpty()) {
        EXPECT_TRUE(mic.said.last().contains(QStringLiteral(" %1 ms of its sound dropped").arg(dropped / kMs))) << qPrintable(mic.said.last());
    }

    // The kept sound follows on without overlapping, never sent later than its time or more
    // than the tolerance ahead of it, and back on the clock at the end.
    for (size_t i = 1; i < mic.kept.size(); ++i) {
        ASSERT_GE(mic.kept[i].stamp, mic.kept[i - 1].stamp + Microphone::kBuffer) << "buffer " << i;
        ASSERT_LE(mic.kept[i].stamp, mic.kept[i].at + media::SoundClock::kAheadTolerance + Microphone::kBuffer) << "buffer " << i;
    }
    ASSERT_FALSE(mic.kept.empty());
    EXPECT_LE(mic.kept.back().stamp, mic.kept.back().at);
    EXPECT_GE(mic.kept.back().stamp, mic.kept.back().at - Microphone::kLatency - Microphone::kBuffer);
}

INSTANTIATE_TEST_SUITE_P(Sources, SoundClockTest,
    ::testing::Values(
        // Kept time all along, or came late now and then and caught up.
        Case { "paced", [](Microphone& mic) { mic.paced(mic.now + 2000 * kMs); }, 0, 0, 0 },
        Case { "late_now_and_then",
            [](Microphone& mic) {
                for (int i = 0; i < 5; ++i) {
                    mic.late(300 * kMs);
                    mic.paced(mic.now + 400 * kMs);
                }
            },
            0, 0, 0 },
        // Seconds at once, half a second at once.
        Case { "five_seconds_at_once", [](Microphone& mic) { mic.atOnce(5000 * kMs); }, 5000, 1, 1 },
        Case { "half_a_second_at_once", [](Microphone& mic) { mic.atOnce(500 * kMs); }, 500, 1, 1 },
        // A little more than the tolerance at once (as a busy sound server lets go of now and
        // then): put right as well, and not said.
        Case { "a_little_at_once", [](Microphone& mic) { mic.atOnce(160 * kMs); }, 160, 0, 1 },
        // A backlog handed over at twice the clock's pace for a second: all of it is stale, and
        // none of it is kept from when it ran ahead until the source keeps pace.
        Case { "a_second_at_double_speed", [](Microphone& mic) { mic.faster(mic.now + 1000 * kMs, 1); }, 1740, 1, 1 },
        // The source's own stamps jump past the clock with no sound: nothing to drop.
        Case { "stamps_jump_ahead", [](Microphone& mic) { mic.stampsJump(700 * kMs); }, 0, 1, 0 },
        // The stamps jump, and then the sound behind them comes at once.
        Case { "stamps_jump_then_sound_at_once",
            [](Microphone& mic) {
                mic.stampsJump(500 * kMs);
                mic.atOnce(200 * kMs);
            },
            200, 1, 1 },
        // The stamps jump, and a little sound comes at once with them: the sound is not left
        // that much ahead of the clock for the rest of the call.
        Case { "stamps_jump_with_a_little_sound_at_once",
            [](Microphone& mic) {
                mic.stampsJump(1000 * kMs);
                mic.atOnce(80 * kMs);
            },
            80, 1, 1 },
        // Seconds at once, and then a busy machine holds the source back now and then, each
        // time letting go of what became due meanwhile: only the seconds that ran ahead go (and
        // of the first stall's sound, the little that then reaches past the clock, since the
        // start of the burst was kept within the tolerance), not what each stall delayed.
        Case { "five_seconds_at_once_then_late_now_and_then",
            [](Microphone& mic) {
                mic.atOnce(5000 * kMs);
                for (int i = 0; i < 8; ++i) {
                    mic.paced(mic.now + 60 * kMs);
                    mic.late(250 * kMs);
                }
            },
            5000, 1, 2 },
        // Stalls and picks up on the clock again: nothing ran ahead.
        Case { "stalls", [](Microphone& mic) { mic.stalls(5000 * kMs); }, 0, 0, 0 },
        // Two bursts far apart are two.
        Case { "twice",
            [](Microphone& mic) {
                mic.atOnce(600 * kMs);
                mic.paced(mic.now + 3000 * kMs);
                mic.atOnce(900 * kMs);
            },
            1500, 2, 2 }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A source that stalled and then hands over what became due meanwhile does not run ahead: only
// what is later than the cap is dropped, in one stretch, and the rest of its sound goes on from
// where the source stamped it. A source whose own clock runs fast does run ahead.
struct Catching {
    const char* name;
    // Sound handed over at once before (its stamps then lead the clock by that much for good).
    qint64 backlogMs;
    // 0: keeps pace; otherwise stalls this long, then catches up at `pace` times the clock.
    qint64 stallMs;
    int pace;
    // Hands over one buffer more every this many (0: never) for three seconds; or loses a tenth
    // of its sound for three seconds.
    int fastEvery;
    bool losesTime;
    // Dropped as running ahead, and as later than the cap.
    qint64 aheadMs;
    qint64 lateMs;
    // Said to run ahead (the backlog each time: a clock a little fast is put right unsaid, as
    // it gains a little at a time).
    int aheadSaid;
};

class SoundClockCatchUpTest : public ::testing::TestWithParam<Catching> {};

TEST_P(SoundClockCatchUpTest, AStalledSourceCatchingUpIsLateNotAheadAndKeepsWithinTheCap)
{
    const Catching& c = GetParam();
    constexpr qint64 kSlack = 2 * Microphone::kBuffer + Microphone::kLatency;
    Microphone mic;
    mic.paced(1000 * kMs);
    if (c.backlogMs > 0) {
        mic.atOnce(c.backlogMs * kMs);
        mic.paced(mic.now + 2000 * kMs);
    }
    const size_t keptBefore = mic.kept.size();
    const qint64 aheadBefore = mic.clock.droppedTotal();
    qint64 burst = mic.now;
    if (c.stallMs > 0) {
        burst = mic.stallsThenCatchesUp(c.stallMs * kMs, c.pace);
    } else if (c.fastEvery > 0) {
        mic.faster(mic.now + 3000 * kMs, c.fastEvery);
    } else if (c.losesTime) {
        mic.losesTime(3000 * kMs);
    }
    mic.paced(mic.now + 3000 * kMs);

    const qint64 late = mic.clock.droppedLate();
    const qint64 ahead = mic.clock.droppedTotal() - late - aheadBefore;
    EXPECT_GE(late, c.lateMs * kMs - kSlack) << "late dropped " << late / kMs << " ms";
    EXPECT_LE(late, c.lateMs * kMs + kSlack) << "late dropped " << late / kMs << " ms";
    EXPECT_GE(ahead, c.aheadMs * kMs - kSlack) << "ahead dropped " << ahead / kMs << " ms";
    EXPECT_LE(ahead, c.aheadMs * kMs + media::SoundClock::kFastWindow) << "ahead dropped " << ahead / kMs << " ms";
    // A catch-up is never said to run ahead; it is said once when it dropped enough to tell.
    EXPECT_EQ(mic.saidWith("ahead of the clock"), c.aheadSaid) << qPrintable(mic.said.join(u'|'));
    EXPECT_EQ(mic.saidWith("caught up after a stall"), late >= media::SoundClock::kSaidFrom ? 1 : 0) << qPrintable(mic.said.join(u'|'));
    // What a stall made too late goes in one stretch, not in scraps between kept sound.
    if (c.stallMs > 0) {
        EXPECT_LE(mic.droppedRuns, (c.backlogMs > 0 ? 1 : 0) + (c.lateMs > 0 ? 1 : 0));
    }

    // Every kept buffer after the backlog: never more than the cap late nor the tolerance ahead,
    // no overlap; after a stall, heard again once the catch-up came within the cap.
    ASSERT_GT(mic.kept.size(), keptBefore);
    for (size_t i = keptBefore; i < mic.kept.size(); ++i) {
        ASSERT_GE(mic.kept[i].stamp, mic.kept[i - 1].stamp + Microphone::kBuffer) << "buffer " << i;
        ASSERT_LE(mic.kept[i].at - mic.kept[i].stamp - Microphone::kBuffer, media::SoundClock::kLateCap) << "buffer " << i;
        ASSERT_LE(mic.kept[i].stamp, mic.kept[i].at + media::SoundClock::kAheadTolerance + Microphone::kBuffer) << "buffer " << i;
    }
    if (c.stallMs > 0) {
        const auto heard = std::find_if(mic.kept.cbegin() + qsizetype(keptBefore), mic.kept.cend(),
            [&](const Microphone::Kept& kept) { return kept.at >= burst; });
        ASSERT_NE(heard, mic.kept.cend());
        const qint64 catchingUp = c.pace > 0 ? (c.stallMs * kMs - media::SoundClock::kLateCap) / (c.pace - 1) : 0;
        EXPECT_LE(heard->at - burst, catchingUp + kSlack) << "heard again " << (heard->at - burst) / kMs << " ms after the burst began";
    }
    // Back on the clock, stamped as the source stamps once its stamps no longer need moving
    // (what a source lost stays lost: it goes on within the cap).
    EXPECT_LE(mic.kept.back().stamp, mic.kept.back().at);
    if (!c.losesTime) {
        EXPECT_GE(mic.kept.back().stamp, mic.kept.back().at - Microphone::kLatency - Microphone::kBuffer);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SoundClockCatchUpTest,
    ::testing::Values(
        // Keeps pace, with and without its stamps moved for a backlog before.
        Catching { "steady", 0, 0, 0, 0, false, 0, 0, 0 },
        Catching { "steady_after_a_backlog", 5000, 0, 0, 0, false, 0, 0, 1 },
        // Stalls five seconds and then hands over what became due at once, or at eight times the
        // clock: only what was later than the cap goes (at eight times, the clock moves on by an
        // eighth of the sound while it comes). With its stamps moved for a backlog before, the
        // burst brings them back to where they were, not past the clock.
        Catching { "stalled_then_at_once", 0, 5000, 0, 0, false, 0, 5000 - 500, 0 },
        Catching { "stalled_then_eight_times_the_clock", 0, 5000, 8, 0, false, 0, (5000 - 500) * 8 / 7, 0 },
        Catching { "backlog_then_stalled_then_at_once", 5000, 5000, 0, 0, false, 0, 5000 - 500, 1 },
        Catching { "backlog_then_stalled_then_eight_times_the_clock", 5000, 5000, 8, 0, false, 0, (5000 - 500) * 8 / 7, 1 },
        // A stall shorter than the cap drops nothing.
        Catching { "stalled_a_little", 5000, 400, 0, 0, false, 0, 0, 1 },
        // A busy machine that hands over in clumps and loses a little each time grows late with
        // no stall to catch up from: put back onto the clock, nothing dropped.
        Catching { "loses_time_in_clumps", 5000, 0, 0, 0, true, 0, 0, 1 },
        // A clock a tenth fast for three seconds runs ahead: the third of a second it gains goes,
        // a little at a time.
        Catching { "clock_a_tenth_fast", 0, 0, 0, 10, false, 300, 0, 0 }),
    [](const ::testing::TestParamInfo<Catching>& info) { return std::string(info.param.name); });

// While the source still hands over faster than the clock, it is one run ahead, however long.
TEST(SoundClockTest, ABacklogThatTricklesInIsOneRunAhead)
{
    Microphone mic;
    mic.paced(1000 * kMs);
    // A third faster than the clock for three seconds.
    mic.faster(mic.now + 3000 * kMs, 3);
    mic.paced(mic.now + 2000 * kMs);
    EXPECT_EQ(mic.saidWith("ahead of the clock"), 1) << qPrintable(mic.said.join(u'|'));
    EXPECT_EQ(mic.saidWith("keeps time again"), 1) << qPrintable(mic.said.join(u'|'));
    EXPECT_GE(mic.clock.droppedTotal(), 1000 * kMs - 2 * Microphone::kBuffer - Microphone::kLatency);
    EXPECT_LE(mic.clock.droppedTotal(), 1000 * kMs + media::SoundClock::kFastWindow);
}

// A source whose stamps come back onto the clock by themselves, after they had been moved,
// is no longer moved.
TEST(SoundClockTest, StampsThatComeBackOntoTheClockAreNoLongerMoved)
{
    Microphone mic;
    mic.paced(1000 * kMs);
    mic.atOnce(800 * kMs);
    mic.paced(mic.now + 2000 * kMs);
    ASSERT_GT(mic.clock.droppedTotal(), 0);
    mic.stalls(2000 * kMs);
    mic.paced(mic.now + 1000 * kMs);
    ASSERT_FALSE(mic.kept.empty());
    EXPECT_EQ(mic.kept.back().stamp, mic.nextStamp() - Microphone::kBuffer);
}

} // namespace
