// The far end of a call as this desktop's speaker plays it: through the call's playback path to
// the sound server. A machine that gives this process and its sound server no CPU for a few
// seconds: once they run again, the far end is heard again within moments, and steadily.

#include "SoundServer.h"

#include <media/EchoCanceller.h>
#include <media/WebRtcPeer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <Starvation.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

namespace speaker_test {

using corvanel::test::SoundMeter;
using corvanel::test::SoundServer;

constexpr int kHz = 600;
constexpr int kRate = SoundServer::kRate;
constexpr int kHalfSecond = kRate / 2;

// The tone fills the last half second the speaker played: each eighth of it, so that a scrap of
// sound before a silence is not taken for it.
bool fillsTheLastHalfSecond(const SoundMeter& meter)
{
    const int end = meter.sampleCount();
    for (int eighth = 0; eighth < 8; ++eighth) {
        if (meter.powerIn(kHz, kRate, end - kHalfSecond + eighth * kHalfSecond / 8, kHalfSecond / 8) <= 0.002) {
            return false;
        }
    }
    return end >= kHalfSecond;
}

} // namespace speaker_test

TEST(SpeakerTest, TheFarEndIsHeardAgainWithinMomentsOfAStall)
{
    corvanel::test::SoundServer& sound = corvanel::test::SoundServer::shared();
    if (!sound.running()) {
        GTEST_SKIP() << qPrintable(sound.output());
    }
    QString error;
    ASSERT_TRUE(media::WebRtcPeer::initialise(&error)) << qPrintable(error);
    auto playback = media::EchoCanceller::Playback::acquire(&error);
    ASSERT_TRUE(playback) << qPrintable(error);
    const QString channel = playback->addInput();
    GstElement* far = gst_parse_launch(
        QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=0.5 ! audio/x-raw,format=S16LE,rate=48000,channels=1"
                       " ! interaudiosink channel=%2")
            .arg(speaker_test::kHz)
            .arg(channel)
            .toUtf8()
            .constData(),
        nullptr);
    ASSERT_TRUE(far);
    const auto stopFar = qScopeGuard([&] {
        gst_element_set_state(far, GST_STATE_NULL);
        gst_object_unref(far);
        playback->removeInput(channel);
    });
    media::EchoCanceller::shareClock(far);
    ASSERT_NE(gst_element_set_state(far, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    corvanel::test::SpeakerRecorder speaker(sound);
    ASSERT_TRUE(speaker.recording());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return speaker_test::fillsTheLastHalfSecond(speaker.meter); }));

    // Three seconds without CPU: the speaker used to be silent for as long again and then choppy
    // for seconds more.
    constexpr int kStallMs = 3000;
    const int before = speaker.meter.sampleCount();
    ASSERT_TRUE(corvanel::test::stopFor({ QCoreApplication::applicationPid(), sound.processId() }, kStallMs));
    QElapsedTimer since;
    since.start();
    corvanel::test::CpuWatch cpu;
    cpu.watch(QStringLiteral("this process"), QCoreApplication::applicationPid());
    cpu.watch(QStringLiteral("its sound server"), sound.processId());
    // The sound server makes up for the time it stood still at once (with what it had, or
    // silence); the far end is heard again after that.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return speaker.meter.sampleCount() >= before + kStallMs * (speaker_test::kRate / 1000); }));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return speaker_test::fillsTheLastHalfSecond(speaker.meter); }))
        << "power " << speaker.meter.powerAt(speaker_test::kHz, speaker_test::kRate, speaker_test::kHalfSecond) << "\n"
        << qPrintable(cpu.report());
    const qint64 heardAfterMs = since.elapsed();
    RecordProperty("heard_after_ms", QString::number(heardAfterMs).toStdString());
    EXPECT_LE(heardAfterMs, 2000) << qPrintable(cpu.report());
    // And heard on, not in scraps: in at least five of the next six half seconds.
    const int from = speaker.meter.sampleCount();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return speaker.meter.sampleCount() >= from + 6 * speaker_test::kHalfSecond; }));
    QStringList powers;
    int heardHalves = 0;
    for (int half = 0; half < 6; ++half) {
        const double power
            = speaker.meter.powerIn(speaker_test::kHz, speaker_test::kRate, from + half * speaker_test::kHalfSecond, speaker_test::kHalfSecond);
        heardHalves += power > 0.002;
        powers << QString::number(power, 'g', 2);
    }
    EXPECT_GE(heardHalves, 5) << "the tone's power in each half second: " << qPrintable(powers.join(u' ')) << "\n"
                              << qPrintable(cpu.report());
}
