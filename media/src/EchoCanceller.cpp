#include "media/EchoCanceller.h"

#include "media/MediaLog.h"
#include "media/WebRtcPeer.h"

#include <QCoreApplication>
#include <QHash>

#pragma push_macro("signals")
#undef signals
#include <gst/audio/gstaudiobasesink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <mutex>

namespace media {

namespace {

std::mutex& playbackLock()
{
    static std::mutex lock;
    return lock;
}

std::weak_ptr<EchoCanceller::Playback>& currentPlayback()
{
    static std::weak_ptr<EchoCanceller::Playback> playback;
    return playback;
}

// The speaker's sink writes the sound where the pipeline's clock (the system clock the
// microphone shares) puts it, without following the sound server's own clock. After the machine
// has starved the sound server of CPU for a while, that clock reads seconds behind and then
// wanders for many seconds more, while the server itself plays on time again at once: a sink that
// followed it was silent and then choppy for several seconds after the CPU came back. What comes
// too late to play is dropped by the server.
void onPlaybackElement(GstBin*, GstBin*, GstElement* element, gpointer)
{
    if (GST_IS_AUDIO_BASE_SINK(element)) {
        gst_util_set_object_arg(G_OBJECT(element), "slave-method", "none");
    }
}

} // namespace

struct EchoCanceller::Playback::Private {
    GstElement* pipeline = nullptr;
    GstElement* mixer = nullptr;
    QString prefix;
    int nextInput = 0;
    QHash<QString, GstElement*> inputs;
};

QString EchoCanceller::probeName()
{
    return QStringLiteral("corvanel_echo_probe_%1").arg(QCoreApplication::applicationPid());
}

QString EchoCanceller::captureProcessing()
{
    // What was played and what was recorded are paired by their running times, not by when each
    // reaches the canceller: on a busy machine the playback and capture threads run late by
    // different amounts, and pairing by arrival then loses the echo. The extended filter covers a
    // far end that reaches the microphone later than the sinks report (sound-server buffers).
    return QStringLiteral("webrtcdsp probe=%1 echo-cancel=true delay-agnostic=false extended-filter=true noise-suppression=true"
                          " gain-control=true high-pass-filter=true")
        .arg(probeName());
}

void EchoCanceller::shareClock(void* pipeline)
{
    auto* element = static_cast<GstElement*>(pipeline);
    if (!element) {
        return;
    }
    static GstClock* clock = gst_system_clock_obtain();
    static const GstClockTime base = gst_clock_get_time(clock);
    gst_pipeline_use_clock(GST_PIPELINE(element), clock);
    gst_element_set_start_time(element, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(element, base);
}

EchoCanceller::Playback::~Playback()
{
    if (!d) {
        return;
    }
    if (d->pipeline) {
        gst_element_set_state(d->pipeline, GST_STATE_NULL);
        gst_object_unref(d->pipeline);
    }
    if (d->mixer) {
        gst_object_unref(d->mixer);
    }
}

std::shared_ptr<EchoCanceller::Playback> EchoCanceller::Playback::acquire(QString* error, const QString& output)
{
    std::lock_guard<std::mutex> locked(playbackLock());
    if (auto running = currentPlayback().lock()) {
        return running;
    }
    if (!WebRtcPeer::initialise(error)) {
        return nullptr;
    }
    // A silent input keeps the mix (and so the probe) running while nobody is heard. The mix
    // starts at the running time of its first input: the clock is shared since the session's
    // first call, and a mix counting from zero would first churn out all the time since then.
    const QString description = QStringLiteral(
        "audiotestsrc is-live=true wave=silence ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! audiomixer name=mix start-time-selection=first"
        " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! webrtcechoprobe name=%1"
        " ! audioconvert ! %2")
                                    .arg(probeName(), output.isEmpty() ? QStringLiteral("autoaudiosink") : output);
    GError* gerror = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &gerror);
    if (!pipeline || gerror) {
        if (error) {
            *error = QString::fromUtf8(gerror ? gerror->message : "the playback path could not be made");
        }
        g_clear_error(&gerror);
        if (pipeline) {
            gst_object_unref(pipeline);
        }
        return nullptr;
    }
    std::shared_ptr<Playback> playback(new Playback);
    playback->d = std::make_unique<Private>();
    playback->d->pipeline = pipeline;
    playback->d->mixer = gst_bin_get_by_name(GST_BIN(pipeline), "mix");
    playback->d->prefix = QStringLiteral("corvanel_play_%1_").arg(QCoreApplication::applicationPid());
    // The automatic output makes its device sink only as it starts.
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(onPlaybackElement), nullptr);
    shareClock(pipeline);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (error) {
            *error = QStringLiteral("the playback path does not start");
        }
        return nullptr;
    }
    currentPlayback() = playback;
    return playback;
}

QString EchoCanceller::Playback::addInput()
{
    std::lock_guard<std::mutex> locked(playbackLock());
    const QString channel = d->prefix + QString::number(d->nextInput++);
    const QString description
        = QStringLiteral("interaudiosrc channel=%1 buffer-time=200000000 latency-time=20000000 period-time=10000000 ! audioconvert ! audioresample ! capsfilter caps=audio/x-raw,format=S16LE,rate=48000,channels=1")
              .arg(channel);
    GError* gerror = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &gerror);
    if (!bin) {
        logWarning(QStringLiteral("playback input: %1").arg(QString::fromUtf8(gerror ? gerror->message : "")));
        g_clear_error(&gerror);
        return channel;
    }
    gst_bin_add(GST_BIN(d->pipeline), bin);
    GstPad* source = gst_element_get_static_pad(bin, "src");
    GstPad* sink = gst_element_request_pad_simple(d->mixer, "sink_%u");
    gst_pad_link(source, sink);
    gst_object_unref(source);
    gst_object_unref(sink);
    gst_element_sync_state_with_parent(bin);
    d->inputs.insert(channel, bin);
    return channel;
}

void EchoCanceller::Playback::removeInput(const QString& channel)
{
    std::lock_guard<std::mutex> locked(playbackLock());
    GstElement* bin = d->inputs.take(channel);
    if (!bin) {
        return;
    }
    // Locked, the input keeps the state it is given here: the running pipeline would otherwise
    // set it playing again and it would be freed while its thread still pushes into the mixer.
    gst_element_set_locked_state(bin, TRUE);
    // Stopped, no buffer is on its way through the input's pad: the mixer's pad can go.
    gst_element_set_state(bin, GST_STATE_NULL);
    GstPad* source = gst_element_get_static_pad(bin, "src");
    if (GstPad* sink = gst_pad_get_peer(source)) {
        gst_pad_unlink(source, sink);
        gst_element_release_request_pad(d->mixer, sink);
        gst_object_unref(sink);
    }
    gst_object_unref(source);
    gst_bin_remove(GST_BIN(d->pipeline), bin);
}

} // namespace media
