// The far end's sound, played by this desktop's speaker and picked up again by its microphone,
// must not be sent back. The room between speaker and microphone is an inter-pipeline channel:
// the playback path plays into it and the microphone records from it.

#include <media/EchoCanceller.h>
#include <media/WebRtcPeer.h>

#include <QCoreApplication>
#include <QStringList>

#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using media::EchoCanceller;

constexpr int kRate = 48000;

// A pipeline from a description, stopped and freed when it goes.
struct Pipeline {
    explicit Pipeline(const QString& description)
    {
        GError* error = nullptr;
        element = gst_parse_launch(description.toUtf8().constData(), &error);
        if (error) {
            failure = QString::fromUtf8(error->message);
            g_clear_error(&error);
        }
    }
    ~Pipeline()
    {
        if (element) {
            gst_element_set_state(element, GST_STATE_NULL);
            gst_object_unref(element);
        }
    }
    bool play()
    {
        if (!element || !failure.isEmpty()) {
            return false;
        }
        EchoCanceller::shareClock(element);
        return gst_element_set_state(element, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

    // The level (root mean square, 0..1) of what the sink named receives from `skipSeconds` on,
    // over `seconds`.
    double levelAt(const char* sinkName, double skipSeconds, double seconds)
    {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(element), sinkName);
        const qint64 skip = qint64(skipSeconds * kRate);
        const qint64 wanted = qint64(seconds * kRate);
        qint64 seen = 0;
        qint64 counted = 0;
        double sum = 0;
        while (counted < wanted) {
            // A ceiling far above the few seconds of sound this reads.
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 30 * GST_SECOND);
            if (!sample) {
                break;
            }
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto* data = reinterpret_cast<const qint16*>(map.data);
                for (gsize i = 0; i < map.size / 2; ++i, ++seen) {
                    if (seen >= skip && counted < wanted) {
                        sum += (data[i] / 32768.0) * (data[i] / 32768.0);
                        ++counted;
                    }
                }
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        gst_object_unref(sink);
        return counted == wanted ? std::sqrt(sum / double(counted)) : -1;
    }

    GstElement* element = nullptr;
    QString failure;
};

// How much sound an element's pad has passed on, counted as it goes.
class PlayedTime {
public:
    PlayedTime(GstElement* element, const char* padName)
    {
        if (element) {
            m_pad = gst_element_get_static_pad(element, padName);
        }
        if (m_pad) {
            m_probe = gst_pad_add_probe(m_pad, GST_PAD_PROBE_TYPE_BUFFER, &PlayedTime::onBuffer, this, nullptr);
        }
    }
    ~PlayedTime()
    {
        if (m_pad) {
            gst_pad_remove_probe(m_pad, m_probe);
            gst_object_unref(m_pad);
        }
    }
    PlayedTime(const PlayedTime&) = delete;
    PlayedTime& operator=(const PlayedTime&) = delete;

    // Waits until at least `time` has passed (false when it did not within the patience).
    bool reaches(GstClockTime time)
    {
        std::unique_lock<std::mutex> locked(m_lock);
        return m_pad
            && m_changed.wait_for(locked, std::chrono::milliseconds(corvanel::test::kPatienceMs), [&] { return m_played >= time; });
    }

private:
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto* self = static_cast<PlayedTime*>(data);
        const GstClockTime duration = GST_BUFFER_DURATION(GST_PAD_PROBE_INFO_BUFFER(info));
        {
            std::lock_guard<std::mutex> locked(self->m_lock);
            self->m_played += GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0;
        }
        self->m_changed.notify_all();
        return GST_PAD_PROBE_OK;
    }

    GstPad* m_pad = nullptr;
    gulong m_probe = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    GstClockTime m_played = 0;
};

// Waits on the clock, as a pipeline does, until it shows `time`.
void waitForClockTime(GstClockTime time)
{
    GstClock* clock = gst_system_clock_obtain();
    GstClockID until = gst_clock_new_single_shot_id(clock, time);
    gst_clock_id_wait(until, nullptr);
    gst_clock_id_unref(until);
    gst_object_unref(clock);
}

QString caps()
{
    return QStringLiteral("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
}

// Holds the microphone's processing back now and then, as a busy machine does with a thread: what
// was recorded and what was played then reach the canceller at other moments than they happened.
struct LateProcessing {
    int everyBuffers = 0;
    int lateMs = 0;
    int seen = 0;

    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo*, gpointer data)
    {
        auto* late = static_cast<LateProcessing*>(data);
        if (late->everyBuffers > 0 && ++late->seen % late->everyBuffers == 0) {
            g_usleep(gulong(late->lateMs) * 1000);
        }
        return GST_PAD_PROBE_OK;
    }
};

// What the microphone sends, recorded from the room after the call's own processing, while the
// far end talks: through the playback path (where the echo probe hears it) or, for comparison,
// straight into the room past the probe.
double sentLevel(bool throughThePlayback, LateProcessing late = {})
{
    const QString room = QStringLiteral("echo_test_room_%1").arg(QCoreApplication::applicationPid());
    QString error;
    auto playback = EchoCanceller::Playback::acquire(
        &error, throughThePlayback ? QStringLiteral("interaudiosink channel=%1").arg(room) : QStringLiteral("fakesink sync=true"));
    EXPECT_TRUE(playback) << qPrintable(error);
    if (!playback) {
        return -1;
    }
    const QString farChannel = throughThePlayback ? playback->addInput() : room;
    Pipeline far(QStringLiteral("audiotestsrc is-live=true %3 ! %1"
                                " ! interaudiosink name=speaker channel=%2")
                     .arg(caps(), farChannel, QStringLiteral("wave=sine freq=600 volume=0.5")));
    Pipeline microphone(QStringLiteral("interaudiosrc channel=%1 buffer-time=400000000 latency-time=20000000 period-time=10000000 ! audioconvert ! audioresample ! %2 ! tee name=split"
                                       " split. ! queue ! appsink name=heard sync=false"
                                       " split. ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! identity name=late"
                                       " ! %3 ! audioconvert ! %2 ! appsink name=sent sync=false")
                            .arg(room, caps(), EchoCanceller::captureProcessing()));
    // After the queue, so the room is recorded on time and only the processing lags.
    if (GstElement* identity = microphone.element ? gst_bin_get_by_name(GST_BIN(microphone.element), "late") : nullptr) {
        GstPad* pad = gst_element_get_static_pad(identity, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &LateProcessing::onBuffer, &late, nullptr);
        gst_object_unref(pad);
        gst_object_unref(identity);
    }
    GstElement* speaker = far.element ? gst_bin_get_by_name(GST_BIN(far.element), "speaker") : nullptr;
    std::optional<PlayedTime> played;
    played.emplace(speaker, "sink");
    EXPECT_TRUE(far.play()) << qPrintable(far.failure);
    // The far end plays a fifth of a second before the microphone listens, so a thread that runs
    // late on either side neither empties nor overfills the room: a room's delay does not change
    // with the load.
    EXPECT_TRUE(played->reaches(200 * GST_MSECOND));
    played.reset();
    if (speaker) {
        gst_object_unref(speaker);
    }
    EXPECT_TRUE(microphone.play()) << qPrintable(microphone.failure);
    // The far end does reach the microphone, either way (the room delays it a little, as a
    // speaker a few steps away does).
    EXPECT_GT(microphone.levelAt("heard", 4.0, 3.0), 0.05);
    const double level = microphone.levelAt("sent", 6.0, 3.0);
    if (throughThePlayback) {
        playback->removeInput(farChannel);
    }
    return level;
}

// Why the echo path cannot be tried here, or empty.
std::string missingElements()
{
    QString reason;
    if (!media::WebRtcPeer::initialise(&reason)) {
        return reason.toStdString();
    }
    for (const char* element : { "webrtcdsp", "webrtcechoprobe", "interaudiosrc", "audiomixer" }) {
        GstElementFactory* factory = gst_element_factory_find(element);
        if (!factory) {
            return std::string(element) + " is not installed";
        }
        gst_object_unref(factory);
    }
    return {};
}

// GStreamer's and GLib's critical messages and warnings while it lives.
class GlibComplaints {
public:
    GlibComplaints()
    {
        for (const char* domain : kDomains) {
            m_handlers.push_back(g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), &GlibComplaints::keep, this));
        }
    }
    ~GlibComplaints()
    {
        for (size_t i = 0; i < m_handlers.size(); ++i) {
            g_log_remove_handler(kDomains[i], m_handlers[i]);
        }
    }
    QStringList seen()
    {
        std::lock_guard<std::mutex> locked(m_lock);
        return m_seen;
    }

private:
    static constexpr const char* kDomains[] = { "GStreamer", "GLib-GObject", "GLib" };

    static void keep(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer data)
    {
        auto* self = static_cast<GlibComplaints*>(data);
        std::lock_guard<std::mutex> locked(self->m_lock);
        self->m_seen.append(QStringLiteral("%1: %2").arg(QString::fromUtf8(domain), QString::fromUtf8(message)));
    }

    std::mutex m_lock;
    QStringList m_seen;
    std::vector<guint> m_handlers;
};

} // namespace

TEST(EchoCancellerTest, TheFarEndPlayedBackIntoTheMicrophoneIsNotSentBack)
{
    if (const std::string missing = missingElements(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const double heardBack = sentLevel(false);
    ASSERT_GT(heardBack, 0.01) << "the echo reaches the microphone";
    const struct {
        const char* name;
        LateProcessing late;
    } cases[] = {
        { "on_time", {} },
        { "processed_late", { 40, 150 } }, // 150 ms behind every 400 ms of sound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double cancelled = sentLevel(true, c.late);
        ASSERT_GE(cancelled, 0.0);
        // Kept in the XML report, so runs beside a load can be compared.
        RecordProperty(std::string("reduction_db_") + c.name,
            QString::number(20 * std::log10(heardBack / std::max(cancelled, 1e-9)), 'f', 1).toStdString());
        // At least 14 dB less of the far end goes back once the canceller has found the echo.
        EXPECT_LT(cancelled, heardBack / 5) << cancelled << " against " << heardBack;
    }
}

// A call late in the session starts a new playback path on the clock the first call set: the far
// end is heard at once, not after the path has caught up with all the time since then.
TEST(EchoCancellerTest, APlaybackPathStartedLateInTheSessionPlaysAtOnce)
{
    if (const std::string missing = missingElements(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    Pipeline session(QStringLiteral("audiotestsrc is-live=true wave=silence ! fakesink"));
    ASSERT_TRUE(session.play()) << qPrintable(session.failure);
    // The session has run six seconds on its clock.
    waitForClockTime(gst_element_get_base_time(session.element) + 6 * GST_SECOND);

    // The speaker's room keeps all it is given (a minute), so a path that catches up delays
    // the far end by as long as the session has run.
    const QString room = QStringLiteral("late_test_room_%1").arg(QCoreApplication::applicationPid());
    Pipeline microphone(QStringLiteral("interaudiosrc channel=%1 buffer-time=60000000000 latency-time=20000000 period-time=10000000"
                                       " ! audioconvert ! %2 ! appsink name=heard sync=false")
                            .arg(room, caps()));
    ASSERT_TRUE(microphone.play()) << qPrintable(microphone.failure);
    QString error;
    auto playback = EchoCanceller::Playback::acquire(&error, QStringLiteral("interaudiosink channel=%1").arg(room));
    ASSERT_TRUE(playback) << qPrintable(error);
    const QString farChannel = playback->addInput();
    Pipeline far(QStringLiteral("audiotestsrc is-live=true wave=sine freq=600 volume=0.5 ! %1 ! interaudiosink channel=%2")
                     .arg(caps(), farChannel));
    ASSERT_TRUE(far.play()) << qPrintable(far.failure);
    EXPECT_GT(microphone.levelAt("heard", 1.5, 1.5), 0.05);
    playback->removeInput(farChannel);
}

// People come and go in a call while its sound plays: inputs of the mix are added and removed from
// several threads at once, some while sound flows into them, and the path keeps playing.
TEST(EchoCancellerTest, ThePlaybackPathKeepsPlayingWhileInputsComeAndGo)
{
    if (const std::string missing = missingElements(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const QString room = QStringLiteral("churn_test_room_%1").arg(QCoreApplication::applicationPid());
    Pipeline microphone(QStringLiteral("interaudiosrc channel=%1 buffer-time=200000000 latency-time=20000000 period-time=10000000"
                                       " ! audioconvert ! %2 ! appsink name=heard sync=false")
                            .arg(room, caps()));
    ASSERT_TRUE(microphone.play()) << qPrintable(microphone.failure);
    GlibComplaints complaints;
    QString error;
    auto playback = EchoCanceller::Playback::acquire(&error, QStringLiteral("interaudiosink channel=%1").arg(room));
    ASSERT_TRUE(playback) << qPrintable(error);
    const QString kept = playback->addInput();
    Pipeline far(QStringLiteral("audiotestsrc is-live=true wave=sine freq=600 volume=0.5 ! %1 ! interaudiosink channel=%2")
                     .arg(caps(), kept));
    ASSERT_TRUE(far.play()) << qPrintable(far.failure);

    std::vector<std::thread> people;
    for (int person = 0; person < 4; ++person) {
        people.emplace_back([&playback, person] {
            for (int turn = 0; turn < 60; ++turn) {
                const QString channel = playback->addInput();
                // Every other input is fed, so it is removed while its sound is being mixed.
                std::unique_ptr<Pipeline> speaker;
                if ((turn + person) % 2 == 0) {
                    speaker = std::make_unique<Pipeline>(
                        QStringLiteral("audiotestsrc is-live=true wave=sine freq=900 volume=0.1 ! %1 ! interaudiosink channel=%2")
                            .arg(caps(), channel));
                    speaker->play();
                }
                g_usleep(G_USEC_PER_SEC / 1000 * (5 + 7 * ((turn * 3 + person) % 5)));
                playback->removeInput(channel);
            }
        });
    }
    for (std::thread& person : people) {
        person.join();
    }
    // The far end that stayed is still heard through the mix.
    EXPECT_GT(microphone.levelAt("heard", 0.5, 1.0), 0.05);
    playback->removeInput(kept);
    playback.reset();
    // An input torn out from under the running mix shows first as GStreamer's complaints
    // (elements freed while playing, pads of the wrong kind), then as a crash.
    EXPECT_EQ(complaints.seen(), QStringList());
}
