/*
 * Sends or receives sound and pictures over WebRTC by running a GStreamer pipeline around a
 * webrtcbin, and reports by Qt signals. start() builds and plays the pipeline and must come before
 * createOffer() and setRemoteDescription(). A publisher's offer, or a subscriber's answer to a
 * remote offer, is set locally and then sent out whole once ICE gathering ends or a timer runs
 * out. Streams arriving at a subscriber each get a decoder and an output branch. GStreamer calls
 * back on its own threads; these reach the peer through a shared, locked Guard and queue their
 * work onto the peer's thread.
 */
#include "media/WebRtcPeer.h"

#include "media/EchoCanceller.h"
#include "media/MediaLog.h"
#include "media/SoundClock.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

// GLib names a structure field "signals", which Qt defines as a word of its own.
#pragma push_macro("signals")
#undef signals
#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#pragma pop_macro("signals")

#include <openssl/crypto.h>

#include <cstring>
#include <mutex>

namespace media {

namespace {

// The DTLS elements' streaming threads (OpenSSL's users) can still be ending as the process
// exits. OpenSSL's own clean-up at exit would free its tables under them and corrupt the heap;
// the system takes that memory back anyway. This must be the first use of OpenSSL in the
// process to count, hence before main.
[[maybe_unused]] const bool g_noOpenSslCleanUpAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// How long a description waits for its candidates before it goes out with what it has.
constexpr int kGatheringWaitMs = 2000;

// The part of a peer that GStreamer's threads may reach: cleared (under the lock) before the
// peer goes, so a late callback finds nobody and does nothing.
struct Guard {
    // Held for as long as a callback uses peer. The destructor clears peer under the same lock, so
    // the peer cannot go in the middle of a callback.
    std::mutex lock;
    WebRtcPeer* peer = nullptr;
    // Each source's loss is said once (a source posts more than one error as it stops).
    bool videoLost = false;
    bool audioLost = false;
};
using GuardPtr = std::shared_ptr<Guard>;

// Each registration of a callback gets its own heap copy of the shared pointer as user data, and
// freeGuardRef as the function that deletes it. The Guard therefore lives until the last
// registration is gone, even when the peer went earlier.
gpointer newGuardRef(const GuardPtr& guard)
{
    return new GuardPtr(guard);
}

void freeGuardRef(gpointer data)
{
    delete static_cast<GuardPtr*>(data);
}

// Signal connections want a destroy function that also takes the closure; otherwise the same as
// freeGuardRef().
void freeGuardRefClosure(gpointer data, GClosure*)
{
    freeGuardRef(data);
}

// Runs fn on the peer's thread when the peer still exists.
template <typename Fn>
void handBack(gpointer data, Fn fn)
{
    const GuardPtr& guard = *static_cast<GuardPtr*>(data);
    std::lock_guard<std::mutex> locked(guard->lock);
    if (guard->peer) {
        QMetaObject::invokeMethod(guard->peer, std::move(fn), Qt::QueuedConnection);
    }
}

// Reads a number of whichever type the field has, converted to double. Returns false, with out
// untouched, when the field is missing or cannot be converted.
bool numberOf(const GstStructure* s, const char* field, double* out)
{
    const GValue* value = gst_structure_get_value(s, field);
    if (!value) {
        return false;
    }
    GValue number = G_VALUE_INIT;
    g_value_init(&number, G_TYPE_DOUBLE);
    const bool ok = g_value_transform(value, &number);
    if (ok) {
        *out = g_value_get_double(&number);
    }
    g_value_unset(&number);
    return ok;
}

// A decoded picture as it lies in GStreamer's buffer, without copying it: the picture holds the
// sample (and its mapping) until the last copy of the QImage goes. Read only.
struct MappedPicture {
    GstSample* sample = nullptr;
    GstVideoFrame frame {};
};

// Qt calls this from whichever thread drops the last copy of the image. It undoes what imageOf()
// took: the mapping, the sample and the holder itself.
void releasePicture(void* data)
{
    auto* picture = static_cast<MappedPicture*>(data);
    gst_video_frame_unmap(&picture->frame);
    gst_sample_unref(picture->sample);
    delete picture;
}

// Takes over the sample.
QImage imageOf(GstSample* sample)
{
    // Caps and buffer are borrowed from the sample, so neither is released here.
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    auto* picture = new MappedPicture;
    picture->sample = sample;
    // The tests run in this order because mapping needs valid caps. If any fails nothing is
    // mapped, so only the sample and the holder are let go, and the caller gets a null image to
    // test for.
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)
        || !gst_video_frame_map(&picture->frame, &info, buffer, GST_MAP_READ)) {
        gst_sample_unref(sample);
        delete picture;
        return {};
    }
    GstVideoFrame& frame = picture->frame;
    // BGRx is Qt's own 32-bit layout (0xffRRGGBB in a little-endian word): painted without a conversion.
    return QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_FRAME_WIDTH(&frame),
        GST_VIDEO_FRAME_HEIGHT(&frame), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32, releasePicture, picture);
}

QString colourArgb(const QColor& colour)
{
    // Always eight digits with alpha first, the form the test source's colour properties take:
    // opaque red gives 0xffff0000.
    return QStringLiteral("0x%1").arg(colour.rgba(), 8, 16, QLatin1Char('0'));
}

// The stamp: 32 bits as 16-pixel squares along the top of the picture, light for 1, dark for 0,
// framed by a light square on each side so that a picture without one is told apart.
constexpr int kStampSide = 16;
constexpr int kStampBits = 32;

// Draws the current time into the luma plane. It expects I420, which start() asks for ahead of the
// tee: one full-size luma plane, then two chroma planes of half the width and height.
GstPadProbeReturn stampPicture(GstPad* pad, GstPadProbeInfo* info, gpointer)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstVideoInfo video;
    const bool known = caps && gst_video_info_from_caps(&video, caps);
    if (caps) {
        gst_caps_unref(caps);
    }
    // 34 squares of 16 pixels need 544 pixels across; a narrower picture goes through without a
    // stamp.
    if (!known || GST_VIDEO_INFO_WIDTH(&video) < (kStampBits + 2) * kStampSide) {
        return GST_PAD_PROBE_OK;
    }
    // This may return a copy and give up the old buffer, so the probe's data must be replaced at
    // once, before anything below can return.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE)) {
        return GST_PAD_PROBE_OK;
    }
    const quint32 now = static_cast<quint32>(WebRtcPeer::stampNow());
    auto* luma = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    for (int square = 0; square < kStampBits + 2; ++square) {
        // Squares 0 and 33 are the frame; square n carries bit n - 1, lowest bit leftmost. A time
        // of 5 lights squares 1 and 3.
        const bool light = square == 0 || square == kStampBits + 1 || ((now >> (square - 1)) & 1u);
        for (int y = 0; y < kStampSide; ++y) {
            memset(luma + y * stride + square * kStampSide, light ? 235 : 16, kStampSide);
        }
    }
    // Grey chroma, so the squares are black and white.
    for (int plane = 1; plane <= 2; ++plane) {
        auto* chroma = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int chromaStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        for (int y = 0; y < kStampSide / 2; ++y) {
            memset(chroma + y * chromaStride, 128, (kStampBits + 2) * kStampSide / 2);
        }
    }
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

} // namespace

qint64 WebRtcPeer::stampNow()
{
    // The low 32 bits of the clock in milliseconds. They start again from 0 about every 49.7 days,
    // so two stamps compare only by their difference modulo 2^32.
    return QDateTime::currentMSecsSinceEpoch() & 0xffffffffLL;
}

// Gives -1 for a picture without a stamp, which no stamp can equal, as they run from 0 to 2^32 -
// 1. Each square is read at its middle (square 3 at x 56, y 8), away from edges that coding blurs.
// A picture scaled since it was stamped no longer lines up with these points.
qint64 WebRtcPeer::timeStampOf(const QImage& picture)
{
    if (picture.width() < (kStampBits + 2) * kStampSide || picture.height() < kStampSide) {
        return -1;
    }
    const auto lightAt = [&](int square) { return qGray(picture.pixel(square * kStampSide + kStampSide / 2, kStampSide / 2)) > 128; };
    if (!lightAt(0) || !lightAt(kStampBits + 1)) {
        return -1;
    }
    quint32 value = 0;
    for (int bit = 0; bit < kStampBits; ++bit) {
        if (lightAt(bit + 1)) {
            value |= 1u << bit;
        }
    }
    return value;
}

struct WebRtcPeer::Private {
    GuardPtr guard = std::make_shared<Guard>();
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstElement* audioVolume = nullptr;
    GstElement* videoValve = nullptr;
    GstElement* previewValve = nullptr;
    // Guards playbackVolumes and muted: onDecodedPad() uses both on a streaming thread while
    // setPlaybackMuted() changes them from outside.
    std::mutex volumesLock;
    QList<GstElement*> playbackVolumes;
    bool muted = false;
    // An offer needs both this and negotiationNeeded, which can come in either order; maybeOffer()
    // is tried after each.
    bool offerWanted = false;
    bool negotiationNeeded = false;
    // localSet says the description was handed to webrtcbin, described that the wait for
    // candidates is over. Both change only in calls run by the peer's event loop, so they need no
    // lock.
    bool localSet = false;
    bool described = false;
    QTimer* gatherTimer = nullptr;
    // The shared playback path: the speaker's sound that the microphone's echo canceller takes
    // out (publisher with a microphone), or where this subscriber's sound is played.
    std::shared_ptr<EchoCanceller::Playback> playback;
    // The input of the shared playback that belongs to this subscriber; empty when there is none.
    QString playChannel;
    // Subscriber loss between two readings.
    double lastLost = 0;
    // Totals at the last reading, from which onStatistics() works out what was lost since.
    double lastReceived = 0;

    // The order matters. The peer is cleared first, so callbacks still running find nobody. The
    // guard's lock is let go before the pipeline stops, because stopping waits for the streaming
    // threads and one of them may be waiting for that lock. Only then are the references to the
    // elements given up.
    ~Private()
    {
        {
            std::lock_guard<std::mutex> locked(guard->lock);
            guard->peer = nullptr;
        }
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            GstBus* bus = gst_element_get_bus(pipeline);
            // Taking the handler away also frees the guard reference it was registered with.
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
        }
        std::lock_guard<std::mutex> locked(volumesLock);
        for (GstElement* volume : playbackVolumes) {
            gst_object_unref(volume);
        }
        if (audioVolume) {
            gst_object_unref(audioVolume);
        }
        if (videoValve) {
            gst_object_unref(videoValve);
        }
        if (previewValve) {
            gst_object_unref(previewValve);
        }
        if (webrtc) {
            gst_object_unref(webrtc);
        }
        if (pipeline) {
            gst_object_unref(pipeline);
        }
        // Given back last, when the pipeline that fed this channel has stopped.
        if (playback && !playChannel.isEmpty()) {
            playback->removeInput(playChannel);
        }
    }
};

// The check runs once per process, and callers on other threads wait for it; later calls repeat
// its result. On success error is set to an empty string.
bool WebRtcPeer::initialise(QString* error)
{
    static std::once_flag once;
    static QString missing;
    std::call_once(once, [] {
        GError* gerror = nullptr;
        if (!gst_init_check(nullptr, nullptr, &gerror)) {
            missing = QString::fromUtf8(gerror ? gerror->message : "GStreamer does not start");
            g_clear_error(&gerror);
            return;
        }
        // Some of these are never named in a pipeline here: webrtcbin makes nicesrc itself, and
        // decodebin picks the decoders. Asking for them now gives a clear message instead of a
        // failure in the middle of a call.
        const char* needed[] = { "webrtcbin", "nicesrc", "vp8enc", "vp8dec", "opusenc", "opusdec", "rtpvp8pay",
            "rtpopuspay", "videotestsrc", "audiotestsrc", "appsink", "decodebin", "videoconvert", "audioconvert" };
        QStringList absent;
        for (const char* name : needed) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (!factory) {
                absent << QString::fromLatin1(name);
            } else {
                gst_object_unref(factory);
            }
        }
        if (!absent.isEmpty()) {
            missing = QStringLiteral("GStreamer elements missing: %1").arg(absent.join(QLatin1String(", ")));
        }
    });
    if (error) {
        *error = missing;
    }
    return missing.isEmpty();
}

WebRtcPeer::WebRtcPeer(Role role, const IceSettings& ice)
    : d(std::make_unique<Private>())
    , m_role(role)
    , m_ice(ice)
{
    d->guard->peer = this;
    d->gatherTimer = new QTimer(this);
    d->gatherTimer->setSingleShot(true);
    d->gatherTimer->setInterval(kGatheringWaitMs);
    connect(d->gatherTimer, &QTimer::timeout, this, [this] {
        // The timer and maybeDescribe() both look at described and set it, so whichever comes
        // first sends the description and the other does nothing.
        if (d->localSet && !d->described) {
            logWarning(QStringLiteral("ICE gathering incomplete after %1 ms; sending the candidates found").arg(kGatheringWaitMs));
            d->described = true;
            GstWebRTCSessionDescription* local = nullptr;
            // The property hands out a copy of the description, which has to be freed here.
            g_object_get(d->webrtc, "local-description", &local, nullptr);
            if (local) {
                gchar* text = gst_sdp_message_as_text(local->sdp);
                emit localDescription(m_role == Role::Publisher ? QStringLiteral("offer") : QStringLiteral("answer"), QString::fromUtf8(text));
                g_free(text);
                gst_webrtc_session_description_free(local);
            }
        }
    });
}

// Defaulted here, where Private is complete: unique_ptr needs the full type to delete it.
WebRtcPeer::~WebRtcPeer() = default;

// Only stores what is to be sent; devices are opened and errors reported by start().
std::unique_ptr<WebRtcPeer> WebRtcPeer::publisher(const Sources& sources, const IceSettings& ice)
{
    std::unique_ptr<WebRtcPeer> peer(new WebRtcPeer(Role::Publisher, ice));
    peer->m_sources = sources;
    return peer;
}

std::unique_ptr<WebRtcPeer> WebRtcPeer::subscriber(const Sinks& sinks, const IceSettings& ice)
{
    std::unique_ptr<WebRtcPeer> peer(new WebRtcPeer(Role::Subscriber, ice));
    peer->m_sinks = sinks;
    return peer;
}

namespace {

// The source elements are named so that an error on the bus tells which stream stopped.
const char kVideoSource[] = "vsource";
const char kAudioSource[] = "asource";

// Puts the name after the first word, which is the source element: "pulsesrc" becomes "pulsesrc
// name=asource", and in "v4l2src device=... ! videoconvert" it goes in before device. At the end
// of a longer chain it would land on the last part instead. An empty description stays empty,
// which start() takes to mean no such stream.
QString named(const QString& description, const char* name)
{
    if (description.isEmpty()) {
        return description;
    }
    const int firstEnd = description.indexOf(QLatin1Char(' '));
    const QString nameProperty = QStringLiteral(" name=%1").arg(QLatin1String(name));
    return firstEnd < 0 ? description + nameProperty : description.left(firstEnd) + nameProperty + description.mid(firstEnd);
}

// Tests: a source that stops as an unplugged device does. Its element reports the read error,
// then the push fails, so the source itself stops and says so as well.
struct FailingSource {
    // In microseconds of GLib's monotonic clock, the unit g_get_monotonic_time() gives.
    gint64 failAt = 0;
    bool failed = false;
};

GstPadProbeReturn failSource(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* failing = static_cast<FailingSource*>(data);
    if (!failing->failed && g_get_monotonic_time() < failing->failAt) {
        return GST_PAD_PROBE_OK;
    }
    if (!failing->failed) {
        // The error is posted once, but every later buffer still fails below.
        failing->failed = true;
        if (GstElement* source = gst_pad_get_parent_element(pad)) {
            GST_ELEMENT_ERROR(source, RESOURCE, READ, ("The device went away."), (nullptr));
            gst_object_unref(source);
        }
    }
    // A probe that answers HANDLED owns the buffer, so it is released and cleared here. The flow
    // value set below is what the source's push returns.
    gst_buffer_unref(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = nullptr;
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
    return GST_PAD_PROBE_HANDLED;
}

void freeFailingSource(gpointer data)
{
    delete static_cast<FailingSource*>(data);
}

// A source that stops sends an end of stream after its error; in a bundle it would end the
// other stream's sending too, so it stops at the source.
GstPadProbeReturn keepStreamOpen(GstPad*, GstPadProbeInfo* info, gpointer)
{
    // Only the end of stream is held back; caps, segment and the other events must get through for
    // the stream to work.
    return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

void keepOpenPast(GstElement* pipeline, const char* name)
{
    // Not finding the source is normal: the peer may send only sound or only pictures.
    if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), name)) {
        GstPad* pad = gst_element_get_static_pad(source, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, keepStreamOpen, nullptr, nullptr);
        gst_object_unref(pad);
        gst_object_unref(source);
    }
}

void failSourceAfter(GstElement* pipeline, const char* name, int ms)
{
    // 0 or less means the source is not made to fail.
    GstElement* source = ms > 0 ? gst_bin_get_by_name(GST_BIN(pipeline), name) : nullptr;
    if (!source) {
        return;
    }
    GstPad* pad = gst_element_get_static_pad(source, "src");
    auto* failing = new FailingSource;
    failing->failAt = g_get_monotonic_time() + gint64(ms) * 1000;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, failSource, failing, freeFailingSource);
    gst_object_unref(pad);
    gst_object_unref(source);
}

// A sound source that hands over seconds at once is put back on the clock (SoundClock) right at
// its pad, so the echo canceller and the encoder see only what is sent.
struct SoundClockProbe {
    // The source's latest segment, needed to turn a buffer's stamp into running time. Its format
    // is undefined until the first segment event, and until then soundClockProbe() lets buffers
    // through as they are.
    GstSegment segment {};
    SoundClock clock;

    // SoundClock speaks up on the streaming thread. The line is queued to the peer's thread to be
    // logged there, and is dropped when the peer is gone.
    explicit SoundClockProbe(const GuardPtr& guard)
        : clock([guard](const QString& line) {
            std::lock_guard<std::mutex> locked(guard->lock);
            if (guard->peer) {
                QMetaObject::invokeMethod(guard->peer, [line] { logWarning(line); }, Qt::QueuedConnection);
            }
        })
    {
        gst_segment_init(&segment, GST_FORMAT_UNDEFINED);
    }
};

void freeSoundClockProbe(gpointer data)
{
    delete static_cast<SoundClockProbe*>(data);
}

// Asks SoundClock about each buffer and carries out its answer: drop it, pass it as it is, or pass
// it with a moved stamp. Events always pass, and segment events are remembered on the way.
GstPadProbeReturn soundClockProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* probe = static_cast<SoundClockProbe*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            gst_event_copy_segment(event, &probe->segment);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // Without a stamp or a segment in time there is nothing to compare with the clock, so the
    // buffer passes untouched.
    if (!GST_CLOCK_TIME_IS_VALID(pts) || probe->segment.format != GST_FORMAT_TIME) {
        return GST_PAD_PROBE_OK;
    }
    const GstClockTime runningTime = gst_segment_to_running_time(&probe->segment, GST_FORMAT_TIME, pts);
    GstElement* source = GST_ELEMENT(GST_PAD_PARENT(pad));
    // An element has no clock until its pipeline hands it one; the buffer then passes untouched
    // too.
    GstClock* clock = source ? gst_element_get_clock(source) : nullptr;
    if (!GST_CLOCK_TIME_IS_VALID(runningTime) || !clock) {
        if (clock) {
            gst_object_unref(clock);
        }
        return GST_PAD_PROBE_OK;
    }
    const GstClockTime clockTime = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime baseTime = gst_element_get_base_time(source);
    // Both times are unsigned, so the subtraction below would wrap around.
    if (clockTime < baseTime) {
        return GST_PAD_PROBE_OK;
    }
    const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
    // Both times are now running time and can be compared: a clock at 105 s with a base time of
    // 100 s stands at 5 s, and a buffer stamped 5.2 s is 200 ms ahead.
    const SoundClock::Step step = probe->clock.take(qint64(runningTime), qint64(duration), qint64(clockTime - baseTime));
    if (!step.keep) {
        return GST_PAD_PROBE_DROP;
    }
    // Positive moves the buffer earlier, negative later. A running time of 5000 ms kept at 4800 ms
    // takes 200 ms off the buffer's own stamp.
    const qint64 moveBack = qint64(runningTime) - step.stamp;
    if (moveBack == 0 && !step.discont) {
        return GST_PAD_PROBE_OK;
    }
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    // Stamps are unsigned, so one that would fall below zero is held at 0.
    GST_BUFFER_PTS(buffer) = qint64(pts) > moveBack ? GstClockTime(qint64(pts) - moveBack) : 0;
    if (step.discont) {
        // Tells the elements downstream that this sound does not join on to the last buffer, so
        // they start afresh from its stamp.
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    }
    return GST_PAD_PROBE_OK;
}

// Called before the pipeline plays, because the probe has to see the segment event that goes ahead
// of the first buffer.
void keepSoundOnTheClock(GstElement* pipeline, const char* name, const GuardPtr& guard)
{
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), name);
    if (!source) {
        return;
    }
    GstPad* pad = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), soundClockProbe,
        new SoundClockProbe(guard), freeSoundClockProbe);
    gst_object_unref(pad);
    gst_object_unref(source);
}

// Gives the first part of a pipeline in gst-launch syntax, without its end, so that start() can go
// on from it. Empty when no picture is to be sent.
QString videoSourceDescription(const Sources& s)
{
    const QString size = QStringLiteral("video/x-raw,width=%1,height=%2,framerate=%3/1").arg(s.width).arg(s.height).arg(s.fps);
    switch (s.video) {
    case Sources::Video::None:
        return {};
    case Sources::Video::Camera:
        // Converting, scaling and the rate change come before the wanted format, so a camera that
        // has no such mode of its own still fits.
        return QStringLiteral("v4l2src device=%1 ! videoconvert ! videoscale ! videorate ! %2")
            .arg(s.cameraDevice.isEmpty() ? QStringLiteral("/dev/video0") : s.cameraDevice, size);
    case Sources::Video::Colour:
        return QStringLiteral("videotestsrc is-live=true pattern=solid-color foreground-color=%1 ! %2").arg(colourArgb(s.colour), size);
    case Sources::Video::TestPicture:
        return QStringLiteral("videotestsrc is-live=true pattern=ball motion=sweep background-color=%1 ! %2")
            .arg(colourArgb(s.colour.isValid() ? s.colour : QColor(40, 80, 140)), size);
    case Sources::Video::Screen: {
        QString source = QStringLiteral("ximagesrc use-damage=false show-pointer=true");
        if (!s.display.isEmpty()) {
            source += QStringLiteral(" display-name=%1").arg(s.display);
        }
        if (s.windowId != 0) {
            source += QStringLiteral(" xid=%1").arg(s.windowId);
        }
        // QRect's right() and bottom() are the last pixels inside, as endx and endy are: left 100
        // and width 641 give endx 740. The 641 by 481 picture of such a rectangle is then scaled
        // to 640 by 480.
        if (!s.rect.isEmpty()) {
            source += QStringLiteral(" startx=%1 starty=%2 endx=%3 endy=%4")
                          .arg(s.rect.left())
                          .arg(s.rect.top())
                          .arg(s.rect.right())
                          .arg(s.rect.bottom());
        }
        // Encoders want even sides.
        QString scaled;
        if (!s.rect.isEmpty()) {
            scaled = QStringLiteral(" ! videoscale ! video/x-raw,width=%1,height=%2").arg(s.rect.width() & ~1).arg(s.rect.height() & ~1);
        }
        return QStringLiteral("%1 ! video/x-raw,framerate=%2/1 ! videoconvert%3").arg(source).arg(s.fps).arg(scaled);
    }
    }
    return {};
}

QString audioSourceDescription(const Sources& s)
{
    switch (s.audio) {
    case Sources::Audio::None:
        return {};
    case Sources::Audio::Microphone:
        return QStringLiteral("pulsesrc");
    case Sources::Audio::Tone:
        return QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.4 freq=%1").arg(s.toneHz);
    case Sources::Audio::Silence:
        return QStringLiteral("audiotestsrc is-live=true wave=silence");
    }
    return {};
}

} // namespace

namespace {

// Runs on the thread that posts the message, so no GLib main loop is needed. An error from one of
// the two named sources becomes sourceLost(), and the call can go on with the other stream; an
// error from elsewhere becomes failed(). Everything else is dropped.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const QString text = QStringLiteral("%1: %2").arg(QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))),
            QString::fromUtf8(error ? error->message : "error"));
        g_clear_error(&error);
        g_free(debug);
        const GuardPtr& guard = *static_cast<GuardPtr*>(data);
        const QByteArray origin(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
        const bool video = origin == kVideoSource;
        std::lock_guard<std::mutex> locked(guard->lock);
        WebRtcPeer* peer = guard->peer;
        if (peer && (video || origin == kAudioSource)) {
            // A source's second error ends here without a word; it must not fall through to
            // failed(), which is for the rest of the pipeline.
            bool& said = video ? guard->videoLost : guard->audioLost;
            if (!said) {
                said = true;
                QMetaObject::invokeMethod(peer, [peer, video, text] { emit peer->sourceLost(video, text); }, Qt::QueuedConnection);
            }
        } else if (peer) {
            QMetaObject::invokeMethod(peer, [peer, text] { emit peer->failed(text); }, Qt::QueuedConnection);
        }
    }
    // A handler that drops a message owns it: kept, it would hold its element (and through it the
    // pipeline and the ICE agent's thread) for the rest of the process.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

} // namespace

namespace {

// Null when there is no such media or attribute; g_strcmp0() takes that as simply different.
const gchar* dtlsSetupOf(const GstSDPMedia* media)
{
    return media ? gst_sdp_media_get_attribute_val(media, "setup") : nullptr;
}

// An answer to an offer that leaves the DTLS roles open takes the server's part. As the client,
// this end sends its first handshake message as soon as its own side of ICE is connected, which
// can be a moment before the media server's side is and has made its DTLS context: the server
// drops the message, and the client sends it again only after a second (OpenSSL's first
// retransmission time), which was a tenth of all joins taking a second longer to the first
// picture. The media server, as the client, starts only once its side is connected.
void answerAsDtlsServer(GstElement* webrtc, GstSDPMessage* answer)
{
    GstWebRTCSessionDescription* offer = nullptr;
    g_object_get(webrtc, "remote-description", &offer, nullptr);
    if (!offer) {
        return;
    }
    // An answer lists its media in the order of the offer, so the same index gives the matching
    // pair.
    for (guint i = 0; i < gst_sdp_message_medias_len(answer); ++i) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer, i));
        // Changed only where the offer left the choice open and webrtcbin chose to be the client.
        // An offer that fixes the roles is answered as webrtcbin made it.
        if (g_strcmp0(dtlsSetupOf(gst_sdp_message_get_media(offer->sdp, i)), "actpass") != 0
            || g_strcmp0(dtlsSetupOf(media), "active") != 0) {
            continue;
        }
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            if (g_strcmp0(gst_sdp_media_get_attribute(media, a)->key, "setup") == 0) {
                GstSDPAttribute passive;
                gst_sdp_attribute_set(&passive, "setup", "passive");
                gst_sdp_media_replace_attribute(media, a, &passive);
                break;
            }
        }
    }
    gst_webrtc_session_description_free(offer);
}

} // namespace

// GStreamer calls these on its own threads.
struct PeerCallbacks {
    static void onNegotiationNeeded(GstElement*, gpointer data)
    {
        const GuardPtr& guard = *static_cast<GuardPtr*>(data);
        std::lock_guard<std::mutex> locked(guard->lock);
        if (WebRtcPeer* peer = guard->peer) {
            // The flag is set on the peer's thread, where createOffer() also looks at it.
            QMetaObject::invokeMethod(peer, [peer] { peer->d->negotiationNeeded = true; PeerCallbacks::maybeOffer(peer); },
                Qt::QueuedConnection);
        }
    }

    static void maybeOffer(WebRtcPeer* peer)
    {
        if (!peer->d->offerWanted || !peer->d->negotiationNeeded) {
            return;
        }
        // One call of createOffer() makes one offer. negotiationNeeded stays set, so a later call
        // goes through at once.
        peer->d->offerWanted = false;
        GstPromise* promise = gst_promise_new_with_change_func(onOfferCreated, newGuardRef(peer->d->guard), freeGuardRef);
        g_signal_emit_by_name(peer->d->webrtc, "create-offer", nullptr, promise);
    }

    // Takes the offer or answer out of the promise, sets it as the local description and starts
    // the wait for candidates. It runs on a GStreamer thread; field is the name the description
    // has in the reply.
    static void setLocal(gpointer data, GstPromise* promise, const char* field)
    {
        const GstStructure* reply = gst_promise_get_reply(promise);
        GstWebRTCSessionDescription* description = nullptr;
        if (reply) {
            // This gives a copy of its own, so each way out below that has a description frees it.
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
        }
        const GuardPtr& guard = *static_cast<GuardPtr*>(data);
        std::lock_guard<std::mutex> locked(guard->lock);
        WebRtcPeer* peer = guard->peer;
        if (!peer) {
            if (description) {
                gst_webrtc_session_description_free(description);
            }
            return;
        }
        if (!description) {
            QMetaObject::invokeMethod(peer, [peer, what = QString::fromLatin1(field)] {
                emit peer->failed(QStringLiteral("no %1 could be made").arg(what));
            }, Qt::QueuedConnection);
            return;
        }
        // Changed before it is set, so that webrtcbin itself takes the server's part and the text
        // sent later says the same.
        if (description->type == GST_WEBRTC_SDP_TYPE_ANSWER) {
            answerAsDtlsServer(peer->d->webrtc, description->sdp);
        }
        g_signal_emit_by_name(peer->d->webrtc, "set-local-description", description, nullptr);
        gst_webrtc_session_description_free(description);
        QMetaObject::invokeMethod(peer, [peer] {
            peer->d->localSet = true;
            // A QTimer must be started on its own thread, hence in the queued call.
            // maybeDescribe() is tried at once, since gathering may have finished already and
            // would then not be announced again.
            peer->d->gatherTimer->start();
            PeerCallbacks::maybeDescribe(peer);
        }, Qt::QueuedConnection);
    }

    static void onOfferCreated(GstPromise* promise, gpointer data)
    {
        setLocal(data, promise, "offer");
        gst_promise_unref(promise);
    }

    static void onAnswerCreated(GstPromise* promise, gpointer data)
    {
        setLocal(data, promise, "answer");
        gst_promise_unref(promise);
    }

    static void onRemoteOfferSet(GstPromise* promise, gpointer data)
    {
        gst_promise_unref(promise);
        const GuardPtr& guard = *static_cast<GuardPtr*>(data);
        std::lock_guard<std::mutex> locked(guard->lock);
        if (WebRtcPeer* peer = guard->peer) {
            // Asked for only now, once the remote offer has been dealt with, since the answer is
            // made from it. The answer goes on to setLocal() through onAnswerCreated().
            GstPromise* answer = gst_promise_new_with_change_func(onAnswerCreated, newGuardRef(guard), freeGuardRef);
            g_signal_emit_by_name(peer->d->webrtc, "create-answer", nullptr, answer);
        }
    }

    // Sends the local description when it is set and gathering is complete. The candidates then
    // stand in the text itself, so none have to be sent one by one. It is tried after the
    // description is set and at each change of the gathering state.
    static void maybeDescribe(WebRtcPeer* peer)
    {
        if (!peer->d->localSet || peer->d->described) {
            return;
        }
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(peer->d->webrtc, "ice-gathering-state", &state, nullptr);
        if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
            return;
        }
        peer->d->described = true;
        peer->d->gatherTimer->stop();
        GstWebRTCSessionDescription* local = nullptr;
        g_object_get(peer->d->webrtc, "local-description", &local, nullptr);
        if (!local) {
            emit peer->failed(QStringLiteral("no local description"));
            return;
        }
        gchar* text = gst_sdp_message_as_text(local->sdp);
        const QString sdp = QString::fromUtf8(text);
        g_free(text);
        gst_webrtc_session_description_free(local);
        emit peer->localDescription(peer->m_role == WebRtcPeer::Role::Publisher ? QStringLiteral("offer") : QStringLiteral("answer"), sdp);
    }

    static void onGatheringState(GObject*, GParamSpec*, gpointer data)
    {
        // The state is read later, on the peer's thread, so an older notification that arrives
        // late does no harm.
        handBackPeer(data, [](WebRtcPeer* peer) { maybeDescribe(peer); });
    }

    static void onConnectionState(GObject* webrtc, GParamSpec*, gpointer data)
    {
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        // Only a failed connection is reported; a disconnected one can still recover by itself.
        if (state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED) {
            handBackPeer(data, [](WebRtcPeer* peer) { emit peer->connectionFailed(); });
        }
    }

    template <typename Fn>
    static void handBackPeer(gpointer data, Fn fn)
    {
        const GuardPtr& guard = *static_cast<GuardPtr*>(data);
        std::lock_guard<std::mutex> locked(guard->lock);
        if (WebRtcPeer* peer = guard->peer) {
            // Queued to the peer's thread. The plain pointer will do, because Qt discards the
            // calls still waiting for an object when that object is destroyed.
            QMetaObject::invokeMethod(peer, [peer, fn] { fn(peer); }, Qt::QueuedConnection);
        }
    }

    static GstFlowReturn onVideoSample(GstAppSink* sink, gpointer data)
    {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) {
            return GST_FLOW_OK;
        }
        // imageOf() takes over the sample, so it is not released here, with or without a picture.
        const QImage frame = imageOf(sample);
        if (!frame.isNull()) {
            handBackPeer(data, [frame](WebRtcPeer* peer) { emit peer->videoFrame(frame); });
        }
        // A picture that could not be read is skipped; any other return value would stop the
        // stream.
        return GST_FLOW_OK;
    }

    static GstFlowReturn onPreviewSample(GstAppSink* sink, gpointer data)
    {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) {
            return GST_FLOW_OK;
        }
        const QImage frame = imageOf(sample);
        if (!frame.isNull()) {
            handBackPeer(data, [frame](WebRtcPeer* peer) {
                // Asked again on the peer's thread: pictures already queued when the preview was
                // turned off are not shown.
                if (peer->m_preview) {
                    emit peer->localFrame(frame);
                }
            });
        }
        return GST_FLOW_OK;
    }

    static GstFlowReturn onAudioSample(GstAppSink* sink, gpointer data)
    {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) {
            return GST_FLOW_OK;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        QByteArray samples;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // A real copy, as the mapping ends before the queued call gets to use the samples.
            samples = QByteArray(reinterpret_cast<const char*>(map.data), static_cast<qsizetype>(map.size));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        if (!samples.isEmpty()) {
            // The rate matches the caps set in onDecodedPad(): 16-bit little-endian mono at 48000
            // Hz.
            handBackPeer(data, [samples](WebRtcPeer* peer) { emit peer->audioSamples(samples, 48000); });
        }
        return GST_FLOW_OK;
    }

    static void attachSink(GstElement* bin, const char* name, GstFlowReturn (*fn)(GstAppSink*, gpointer), const GuardPtr& guard)
    {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), name);
        // Not an error: onDecodedPad() asks for both sinks, and a branch has at most one of them.
        if (!sink) {
            return;
        }
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = fn;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, newGuardRef(guard), freeGuardRef);
        gst_object_unref(sink);
    }

    // A decoded stream of a subscriber: pictures to the peer, sound to the output and the tap.
    static void onDecodedPad(GstElement*, GstPad* pad, gpointer data)
    {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        // The format may not be fixed on the pad yet; what the pad can carry is enough to tell
        // pictures from sound.
        if (!caps) {
            caps = gst_pad_query_caps(pad, nullptr);
        }
        const QString kind = QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
        gst_caps_unref(caps);
        const GuardPtr& guard = *static_cast<GuardPtr*>(data);
        std::unique_lock<std::mutex> locked(guard->lock);
        WebRtcPeer* peer = guard->peer;
        if (!peer) {
            return;
        }
        QString description;
        if (kind.startsWith(QLatin1String("video/"))) {
            // Converted on the decoding thread: a queue would add a thread and a hand-over per picture.
            description = QStringLiteral("videoconvert ! video/x-raw,format=BGRx ! appsink name=vsink sync=false max-buffers=1 drop=true");
        } else if (kind.startsWith(QLatin1String("audio/"))) {
            QString output = peer->m_sinks.audioDevice ? QStringLiteral("autoaudiosink") : QStringLiteral("fakesink sync=false");
            // The shared playback channel comes first, so the echo canceller knows what is heard.
            // Without one the sound goes straight to the system's output, and without a device to
            // a sink that throws it away.
            if (peer->m_sinks.audioDevice && !peer->d->playChannel.isEmpty()) {
                output = QStringLiteral("interaudiosink channel=%1").arg(peer->d->playChannel);
            }
            description = QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! volume name=pvol ! ");
            if (peer->m_sinks.tapAudio) {
                // Each branch of the tee has a queue, and so a thread, of its own: otherwise one
                // sink waiting would hold up the other.
                description += QStringLiteral("tee name=t t. ! queue ! %1 t. ! queue ! appsink name=asink sync=false").arg(output);
            } else {
                description += output;
            }
        } else {
            return;
        }
        GError* error = nullptr;
        // TRUE gives the bin a pad for the end left unlinked; it is the "sink" looked up below.
        GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
        if (!bin) {
            logWarning(QStringLiteral("decoding branch: %1").arg(QString::fromUtf8(error ? error->message : "")));
            g_clear_error(&error);
            return;
        }
        attachSink(bin, "vsink", onVideoSample, guard);
        attachSink(bin, "asink", onAudioSample, guard);
        // The reference is kept for setPlaybackMuted() and released in the destructor. Setting the
        // mute and adding to the list under one lock means a change made at the same moment is not
        // missed.
        if (GstElement* volume = gst_bin_get_by_name(GST_BIN(bin), "pvol")) {
            std::lock_guard<std::mutex> volumes(peer->d->volumesLock);
            g_object_set(volume, "mute", peer->d->muted ? TRUE : FALSE, nullptr);
            peer->d->playbackVolumes.append(volume);
        }
        GstElement* pipeline = peer->d->pipeline;
        // Released before the pipeline is touched: starting the branch can post an error on this
        // very thread, and onBusMessage() takes the same lock, which cannot be taken twice.
        locked.unlock();
        gst_bin_add(GST_BIN(pipeline), bin);
        // Brought to the pipeline's state before it is linked, so the first data meets a branch
        // that is already running.
        gst_element_sync_state_with_parent(bin);
        GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    // A stream arriving at a subscriber's webrtcbin goes through a decoder of its own.
    static void onIncomingPad(GstElement*, GstPad* pad, gpointer data)
    {
        // webrtcbin announces its sending pads as well; only those that give out data are of
        // interest.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
            return;
        }
        GstElement* pipeline = nullptr;
        bool playsSound = false;
        {
            // Copies what is needed and lets the lock go before elements are added, for the same
            // reason as in onDecodedPad().
            const GuardPtr& guard = *static_cast<GuardPtr*>(data);
            std::lock_guard<std::mutex> locked(guard->lock);
            if (!guard->peer) {
                return;
            }
            pipeline = guard->peer->d->pipeline;
            playsSound = guard->peer->m_sinks.audioDevice || guard->peer->m_sinks.tapAudio;
        }
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) {
            caps = gst_pad_query_caps(pad, nullptr);
        }
        // The RTP caps name the kind of stream in "media". Without that field it does not count as
        // sound and goes to a decoder, where onDecodedPad() looks at the decoded format.
        const gchar* media = caps && !gst_caps_is_empty(caps) ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media") : nullptr;
        const bool sound = g_strcmp0(media, "audio") == 0;
        if (caps) {
            gst_caps_unref(caps);
        }
        if (sound && !playsSound) {
            // Nowhere to play it: the sound is not decoded at all.
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            // Neither keeps time nor waits for a first buffer, so this sink cannot hold back the
            // rest of the pipeline.
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            gst_bin_add(GST_BIN(pipeline), sink);
            gst_element_sync_state_with_parent(sink);
            GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
            gst_pad_link(pad, sinkPad);
            gst_object_unref(sinkPad);
            return;
        }
        GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
        // decodebin makes its output pad only once it knows the format. The handler is connected
        // before the decoder gets any data, so that pad is not missed.
        g_signal_connect_data(decoder, "pad-added", G_CALLBACK(onDecodedPad), newGuardRef(*static_cast<GuardPtr*>(data)),
            freeGuardRefClosure, GConnectFlags(0));
        gst_bin_add(GST_BIN(pipeline), decoder);
        gst_element_sync_state_with_parent(decoder);
        GstPad* sinkPad = gst_element_get_static_pad(decoder, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    static void onStatistics(GstPromise* promise, gpointer data)
    {
        const GstStructure* reply = gst_promise_get_reply(promise);
        // -1 stands for a value nobody reported, to tell it from a real 0.
        double rttSeconds = -1;
        double fractionLost = -1;
        double lost = 0;
        double received = 0;
        bool inbound = false;
        const int fields = reply ? gst_structure_n_fields(reply) : 0;
        for (int i = 0; i < fields; ++i) {
            // The reply is a structure of structures, one for each statistic; fields of another
            // kind are passed over.
            const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
            if (!GST_VALUE_HOLDS_STRUCTURE(value)) {
                continue;
            }
            const GstStructure* stat = gst_value_get_structure(value);
            GstWebRTCStatsType type = GstWebRTCStatsType(0);
            if (!gst_structure_get(stat, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) {
                continue;
            }
            // What the far end reports about the streams sent to it. With several streams the
            // worst value counts.
            if (type == GST_WEBRTC_STATS_REMOTE_INBOUND_RTP) {
                double v = 0;
                if (numberOf(stat, "round-trip-time", &v)) {
                    rttSeconds = std::max(rttSeconds, v);
                }
                if (numberOf(stat, "fraction-lost", &v)) {
                    fractionLost = std::max(fractionLost, v);
                }
            } else if (type == GST_WEBRTC_STATS_INBOUND_RTP) {
                double v = 0;
                inbound = true;
                if (numberOf(stat, "packets-lost", &v)) {
                    // The count of lost packets can go below zero when packets arrive twice; such
                    // a stream counts as having lost none.
                    lost += std::max(0.0, v);
                }
                if (numberOf(stat, "packets-received", &v)) {
                    received += v;
                }
            }
        }
        gst_promise_unref(promise);
        handBackPeer(data, [rttSeconds, fractionLost, lost, received, inbound](WebRtcPeer* peer) {
            if (peer->m_role == WebRtcPeer::Role::Publisher) {
                // The round trip comes in seconds and goes out in milliseconds: 0.08 becomes 80.
                // Either value alone makes the reading valid, and the missing one is given as 0.
                emit peer->statistics(rttSeconds >= 0 || fractionLost >= 0, std::max(0.0, fractionLost),
                    rttSeconds >= 0 ? rttSeconds * 1000.0 : 0.0);
                return;
            }
            // The counts are totals since the start, so the loss is taken from what was added
            // since the last reading. Lost going from 10 to 13 and received from 490 to 587 gives
            // 3 of 100, or 0.03.
            const double newLost = lost - peer->d->lastLost;
            const double newReceived = received - peer->d->lastReceived;
            peer->d->lastLost = lost;
            peer->d->lastReceived = received;
            // When nothing came in since the last reading there is no loss to speak of, and the
            // division below would be by zero.
            const bool valid = inbound && newLost + newReceived > 0;
            emit peer->statistics(valid, valid ? newLost / (newLost + newReceived) : 0.0, 0.0);
        });
    }
};

// Builds the pipeline for the role, then hooks up probes, bus, ICE settings and signals, and only
// then sets it playing, so that nothing of the first data or negotiation is missed. Returns false
// with a text in error when a step fails; what was made by then is released with the peer.
bool WebRtcPeer::start(QString* error)
{
    if (!initialise(error)) {
        return false;
    }
    // Used by the publisher only. A subscriber gets the same bundle policy and latency by hand
    // below, so a change has to be made in both places.
    QString description = QStringLiteral("webrtcbin name=webrtc bundle-policy=max-bundle latency=50");
    if (m_role == Role::Publisher) {
        // The tee feeds the encoder and the preview. Both queues are leaky, so a slow branch loses
        // old pictures instead of holding up the source. The preview's valve starts closed until
        // setPreview() opens it. The key frame distance comes to two seconds of pictures: 30 at 15
        // a second.
        const QString video = named(videoSourceDescription(m_sources), kVideoSource);
        if (!video.isEmpty()) {
            // A camera turned off drops its pictures but lets their format through: the offer
            // is made from it, and a member who joins with the camera off is published all the
            // same.
            description += QStringLiteral(
                " %1 ! videoconvert ! video/x-raw,format=I420 ! tee name=vtee"
                " vtee. ! queue leaky=downstream max-size-buffers=2 ! valve name=vvalve drop=false drop-mode=forward-sticky-events"
                " ! vp8enc deadline=1 cpu-used=8 threads=1 target-bitrate=800000 keyframe-max-dist=%2 error-resilient=partitions"
                " ! rtpvp8pay pt=96 mtu=1200 picture-id-mode=15-bit"
                " ! application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000 ! webrtc."
                " vtee. ! queue leaky=downstream max-size-buffers=1 ! valve name=pvalve drop=true ! videoconvert ! video/x-raw,format=BGRx"
                " ! appsink name=preview sync=false max-buffers=1 drop=true")
                               .arg(video)
                               .arg(std::max(1, m_sources.fps) * 2);
        }
        const QString audio = named(audioSourceDescription(m_sources), kAudioSource);
        // A microphone hears the speaker: what the speaker plays is taken out before sending.
        // The canceller takes 16-bit samples: one caps filter carries every constraint on the
        // sound (two in a row do not parse).
        QString soundCaps = QStringLiteral("audio/x-raw,rate=48000,channels=1");
        QString processing;
        if (!audio.isEmpty() && m_sources.audio == Sources::Audio::Microphone) {
            QString playbackError;
            d->playback = EchoCanceller::Playback::acquire(&playbackError);
            // No canceller is no reason to fail: the microphone is then sent as it is, with a
            // warning in the log.
            if (d->playback) {
                soundCaps += QStringLiteral(",format=S16LE");
                processing = QStringLiteral(" ! %1").arg(EchoCanceller::captureProcessing());
            } else {
                logWarning(QStringLiteral("no echo cancelling: %1").arg(playbackError));
            }
        }
        // The mute (avol) comes after the canceller, which so goes on hearing the microphone while
        // nothing is sent and need not adapt anew afterwards.
        if (!audio.isEmpty()) {
            description += QStringLiteral(
                " %1 ! audioconvert ! audioresample ! %2%3 ! volume name=avol"
                " ! audioconvert ! queue ! opusenc bitrate=32000 ! rtpopuspay pt=111"
                " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000 ! webrtc.")
                               .arg(audio, soundCaps, processing);
        }
    }
    GError* gerror = nullptr;
    if (m_role == Role::Subscriber && m_sinks.audioDevice) {
        // Played through the shared path, where the echo canceller hears it.
        QString playbackError;
        d->playback = EchoCanceller::Playback::acquire(&playbackError);
        if (d->playback) {
            d->playChannel = d->playback->addInput();
        } else {
            logWarning(QStringLiteral("sound played without echo cancelling: %1").arg(playbackError));
        }
    }
    if (m_role == Role::Subscriber) {
        // A lone element would come back as itself, not inside a pipeline.
        d->pipeline = gst_pipeline_new(nullptr);
        // Named as in the publisher's description, because both are looked up by this name below.
        GstElement* webrtc = gst_element_factory_make("webrtcbin", "webrtc");
        if (webrtc) {
            g_object_set(webrtc, "latency", 50u, nullptr);
            gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
            gst_bin_add(GST_BIN(d->pipeline), webrtc);
        }
    } else {
        d->pipeline = gst_parse_launch(description.toUtf8().constData(), &gerror);
    }
    // gst_parse_launch() can return a pipeline and an error together, when it could only build a
    // part; that counts as a failure too.
    if (!d->pipeline || gerror) {
        if (error) {
            *error = QString::fromUtf8(gerror ? gerror->message : "the pipeline could not be made");
        }
        g_clear_error(&gerror);
        return false;
    }
    d->webrtc = gst_bin_get_by_name(GST_BIN(d->pipeline), "webrtc");
    if (d->playback) {
        // Played or cancelled against the shared playback path: on its clock and base time.
        EchoCanceller::shareClock(d->pipeline);
    }
    if (m_role == Role::Publisher) {
        keepOpenPast(d->pipeline, kVideoSource);
        keepOpenPast(d->pipeline, kAudioSource);
        keepSoundOnTheClock(d->pipeline, kAudioSource, d->guard);
        failSourceAfter(d->pipeline, kVideoSource, m_sources.videoFailsAfterMs);
        failSourceAfter(d->pipeline, kAudioSource, m_sources.audioFailsAfterMs);
    }
    // Null for a subscriber or a stream that is not sent; the setters test for that.
    d->audioVolume = gst_bin_get_by_name(GST_BIN(d->pipeline), "avol");
    d->videoValve = gst_bin_get_by_name(GST_BIN(d->pipeline), "vvalve");
    d->previewValve = gst_bin_get_by_name(GST_BIN(d->pipeline), "pvalve");
    // Puts into effect what was asked for before the valve existed.
    setPreview(m_preview);
    GstBus* bus = gst_element_get_bus(d->pipeline);
    gst_bus_set_sync_handler(bus, onBusMessage, newGuardRef(d->guard), freeGuardRef);
    gst_object_unref(bus);

    // Only the given address and ports, and no router set-up: Janus's ICE ignores loopback.
    GstWebRTCICE* ice = nullptr;
    g_object_get(d->webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // Without a usable range the two properties stay as they are, and the ports are not
        // limited.
        if (m_ice.minPort > 0 && m_ice.maxPort >= m_ice.minPort) {
            g_object_set(ice, "min-rtp-port", guint(m_ice.minPort), "max-rtp-port", guint(m_ice.maxPort), nullptr);
        }
        // Asked first, as an ICE implementation need not have this property, and reading an
        // unknown one only logs a warning.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            NiceAgent* agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                g_object_set(agent, "upnp", FALSE, nullptr);
                if (!m_ice.localAddress.isEmpty()) {
                    NiceAddress* address = nice_address_new();
                    // Once an address is added, the agent gathers candidates on the added ones
                    // only. Text that is not an address is ignored, and the agent looks for its
                    // own.
                    if (nice_address_set_from_string(address, m_ice.localAddress.toUtf8().constData())) {
                        nice_agent_add_local_address(agent, address);
                    }
                    nice_address_free(address);
                }
                g_object_unref(agent);
            }
        }
        gst_object_unref(ice);
    }

    // Each connection gets a guard reference of its own, which is freed when the connection goes.
    g_signal_connect_data(d->webrtc, "on-negotiation-needed", G_CALLBACK(PeerCallbacks::onNegotiationNeeded),
        newGuardRef(d->guard), freeGuardRefClosure, GConnectFlags(0));
    g_signal_connect_data(d->webrtc, "notify::ice-gathering-state", G_CALLBACK(PeerCallbacks::onGatheringState),
        newGuardRef(d->guard), freeGuardRefClosure, GConnectFlags(0));
    g_signal_connect_data(d->webrtc, "notify::ice-connection-state", G_CALLBACK(PeerCallbacks::onConnectionState),
        newGuardRef(d->guard), freeGuardRefClosure, GConnectFlags(0));
    if (m_role == Role::Subscriber) {
        g_signal_connect_data(d->webrtc, "pad-added", G_CALLBACK(PeerCallbacks::onIncomingPad), newGuardRef(d->guard),
            freeGuardRefClosure, GConnectFlags(0));
    } else {
        PeerCallbacks::attachSink(d->pipeline, "preview", PeerCallbacks::onPreviewSample, d->guard);
        if (m_sources.stampTime) {
            if (GstElement* tee = gst_bin_get_by_name(GST_BIN(d->pipeline), "vtee")) {
                GstPad* pad = gst_element_get_static_pad(tee, "sink");
                // Placed ahead of the tee, so the picture sent and the one in the preview carry
                // the same stamp.
                gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stampPicture, nullptr, nullptr);
                gst_object_unref(pad);
                gst_object_unref(tee);
            }
        }
        // The publisher only sends.
        GArray* transceivers = nullptr;
        // These exist already, as linking the payloaders to webrtcbin made them. The direction is
        // set before playing so that the first offer says so.
        g_signal_emit_by_name(d->webrtc, "get-transceivers", &transceivers);
        if (transceivers) {
            for (guint i = 0; i < transceivers->len; ++i) {
                GstWebRTCRTPTransceiver* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
                g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
            }
            g_array_unref(transceivers);
        }
    }
    // Only a failure seen at once shows up here; later ones arrive through onBusMessage() as
    // failed() or sourceLost().
    if (gst_element_set_state(d->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (error) {
            *error = QStringLiteral("the pipeline does not start");
        }
        return false;
    }
    return true;
}

// Returns at once. The offer arrives as localDescription(), after webrtcbin has asked for
// negotiation and the candidates are gathered.
void WebRtcPeer::createOffer()
{
    d->offerWanted = true;
    PeerCallbacks::maybeOffer(this);
}

void WebRtcPeer::setRemoteDescription(const QString& type, const QString& sdp)
{
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message);
    if (!message) {
        emit failed(QStringLiteral("unreadable %1").arg(type));
        return;
    }
    const bool offer = type == QLatin1String("offer");
    // The new description takes over the parsed message, so freeing the description below frees
    // both.
    GstWebRTCSessionDescription* description
        = gst_webrtc_session_description_new(offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
    // Only an offer needs a next step, making the answer; a remote answer completes the exchange.
    GstPromise* promise = offer ? gst_promise_new_with_change_func(PeerCallbacks::onRemoteOfferSet, newGuardRef(d->guard), freeGuardRef)
                                : nullptr;
    g_signal_emit_by_name(d->webrtc, "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);
}

// Muted sound is still sent, as silence, so nothing has to be negotiated again. Before start(), or
// without a sound stream, the call has no effect.
void WebRtcPeer::setSendAudio(bool on)
{
    if (d->audioVolume) {
        g_object_set(d->audioVolume, "mute", on ? FALSE : TRUE, nullptr);
    }
}

// Stops the pictures ahead of the encoder; the source and the preview go on.
void WebRtcPeer::setSendVideo(bool on)
{
    if (d->videoValve) {
        g_object_set(d->videoValve, "drop", on ? FALSE : TRUE, nullptr);
    }
}

void WebRtcPeer::setPreview(bool on)
{
    // Kept even while there is no valve: start() applies it, and onPreviewSample() checks it.
    m_preview = on;
    // Pictures for the own tile are converted only while one is shown.
    if (d->previewValve) {
        g_object_set(d->previewValve, "drop", on ? FALSE : TRUE, nullptr);
    }
}

void WebRtcPeer::setPlaybackMuted(bool muted)
{
    m_playbackMuted = muted;
    std::lock_guard<std::mutex> locked(d->volumesLock);
    // Remembered for streams that arrive later; onDecodedPad() gives them this value as they
    // start.
    d->muted = muted;
    for (GstElement* volume : d->playbackVolumes) {
        g_object_set(volume, "mute", muted ? TRUE : FALSE, nullptr);
    }
}

// The answer comes later as statistics(), by way of onStatistics(). For a subscriber each reading
// covers the time since the one before, so the interval between calls is the span the loss is
// measured over.
void WebRtcPeer::requestStatistics()
{
    if (!d->webrtc) {
        return;
    }
    GstPromise* promise = gst_promise_new_with_change_func(PeerCallbacks::onStatistics, newGuardRef(d->guard), freeGuardRef);
    g_signal_emit_by_name(d->webrtc, "get-stats", nullptr, promise);
}

} // namespace media

