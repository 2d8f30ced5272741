// Calls through a real media server: join to first remote picture, picture latency on loopback
// (a time stamp drawn into the sent picture and read back at the receiver) and CPU per call for
// 2 and 4 participants at 640x360, 15 frames/s. Starts a Janus of its own (scripts/janus-config.sh);
// needs a non-loopback interface that is up.

#include <media/JanusRooms.h>
#include <media/MediaRoom.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <map>
#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Waits in an event loop as the application does: a loop that polls without blocking would
// count its own spinning as the endpoints' CPU.
bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done()) {
        return true;
    }
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) {
            loop.quit();
        }
    });
    check.start();
    loop.exec();
    return done();
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double childCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

class Janus {
public:
    bool start()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        probe.listen(QHostAddress::LocalHost, 0);
        m_adminPort = probe.serverPort();
        probe.close();
        // UDP ranges of this run's own: a second run, or the tests, may be using others.
        const int base = 21000 + int(QRandomGenerator::global()->bounded(100)) * 400;
        m_ice = { media::MediaRoom::ownAddress(), base, base + 199 };
        if (m_ice.localAddress.isEmpty()) {
            return false;
        }
        QProcess config;
        config.start(QStringLiteral(CORVANEL_SOURCE_DIR "/scripts/janus-config.sh"),
            { m_dir.path(), QString::number(m_port), QStringLiteral("bench"), QString(), QString::number(base + 200),
                QString::number(base + 399), m_ice.localAddress, QString::number(m_adminPort), QStringLiteral("bench-admin") });
        if (!config.waitForFinished(10000) || config.exitCode() != 0) {
            return false;
        }
        m_process.start(QStringLiteral("janus"), { QStringLiteral("-C"), m_dir.filePath(QStringLiteral("janus.jcfg")),
                                                     QStringLiteral("-F"), m_dir.path() });
        return m_process.waitForStarted(5000) && spinUntil([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            return socket.waitForConnected(100);
        }, 10000);
    }
    ~Janus()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    media::RoomSettings settings() const
    {
        media::RoomSettings s;
        s.server = QUrl(QStringLiteral("http://127.0.0.1:%1/janus").arg(m_port));
        s.ice = m_ice;
        return s;
    }
    // A member's access to the channel's room, made as the call server makes it.
    media::RoomAccess member(const QString& channel)
    {
        media::JanusAdminSettings admin;
        admin.api = QUrl(QStringLiteral("http://127.0.0.1:%1/janus").arg(m_port));
        admin.apiSecret = QStringLiteral("bench");
        admin.admin = QUrl(QStringLiteral("http://127.0.0.1:%1/admin").arg(m_adminPort));
        admin.adminSecret = QStringLiteral("bench-admin");
        media::JanusRooms rooms(admin);
        if (!m_rooms.contains(channel)) {
            m_rooms.insert(channel, rooms.createRoom({}).value_or(media::RoomSecrets {}));
        }
        const QString token = media::JanusRooms::randomText();
        rooms.addToken(token);
        rooms.allow(m_rooms[channel], token, true);
        return { m_rooms[channel].room, m_rooms[channel].pin, token };
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    int m_adminPort = 0;
    QHash<QString, media::RoomSecrets> m_rooms;
    media::IceSettings m_ice;
};

Janus& janus()
{
    static Janus server;
    static const bool started = server.start();
    if (!started) {
        std::fprintf(stderr, "media_call_bench: Janus does not start (or no non-loopback interface is up)\n");
        std::exit(1);
    }
    return server;
}

std::unique_ptr<media::MediaRoom> participant(bool stamp)
{
    auto room = std::make_unique<media::MediaRoom>(janus().settings());
    media::Sources sources;
    sources.video = media::Sources::Video::TestPicture;
    sources.audio = media::Sources::Audio::Tone;
    sources.stampTime = stamp;
    room->setSources(sources);
    return room;
}

void leaveAll(std::vector<std::unique_ptr<media::MediaRoom>>& rooms)
{
    int left = 0;
    for (auto& room : rooms) {
        QObject::connect(room.get(), &media::MediaRoom::left, [&left] { ++left; });
        room->leave();
    }
    spinUntil([&] { return left == int(rooms.size()); }, 10000);
    rooms.clear();
}

int g_room = 0;

// From the join of a second participant to the first picture it decodes of the first one.
void BM_JoinToFirstPicture(benchmark::State& state)
{
    // Each join's time as well as their mean: a join that takes a second longer stands out.
    std::vector<double> joins;
    for (auto _ : state) {
        const QString channel = QStringLiteral("bench-join-%1").arg(++g_room);
        std::vector<std::unique_ptr<media::MediaRoom>> rooms;
        rooms.push_back(participant(false));
        // Timed from a room where the first participant's feed is published and flowing: the
        // media server reports on what it receives. A fixed wait was too short for the first
        // join of a run (the encoders and the plugins start cold), whose time then held the
        // rest of that publication and made runs differ by up to half a second.
        bool firstPublished = false;
        QObject::connect(rooms[0].get(), &media::MediaRoom::quality, [&](int txQuality, int) { firstPublished = txQuality > 0; });
        rooms[0]->join(channel, janus().member(channel), 1);
        if (!spinUntil([&] { return firstPublished; }, 20000)) {
            state.SkipWithError("the first participant was not published");
            break;
        }
        rooms.push_back(participant(false));
        bool pictured = false;
        QObject::connect(rooms[1].get(), &media::MediaRoom::feedFrame, [&] { pictured = true; });
        QElapsedTimer clock;
        clock.start();
        rooms[1]->join(channel, janus().member(channel), 2);
        if (!spinUntil([&] { return pictured; }, 10000)) {
            state.SkipWithError("no picture arrived");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        joins.push_back(double(clock.nsecsElapsed()) / 1e6);
        leaveAll(rooms);
    }
    if (!joins.empty()) {
        state.counters["fastest_ms"] = *std::min_element(joins.begin(), joins.end());
        state.counters["slowest_ms"] = *std::max_element(joins.begin(), joins.end());
    }
}
BENCHMARK(BM_JoinToFirstPicture)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// From the moment a picture is stamped at the sender to the moment the receiver has it decoded.
void BM_PictureLatency(benchmark::State& state)
{
    std::vector<std::unique_ptr<media::MediaRoom>> rooms;
    const QString channel = QStringLiteral("bench-latency-%1").arg(++g_room);
    rooms.push_back(participant(true));
    rooms.push_back(participant(false));
    std::vector<double> delays;
    QObject::connect(rooms[1].get(), &media::MediaRoom::feedFrame, [&](quint64, bool, const QImage& frame) {
        const qint64 stamp = media::WebRtcPeer::timeStampOf(frame);
        if (stamp >= 0) {
            const qint64 delay = (media::WebRtcPeer::stampNow() - stamp) & 0xffffffffLL;
            if (delay < 10000) {
                delays.push_back(double(delay));
            }
        }
    });
    rooms[0]->join(channel, janus().member(channel), 1);
    rooms[1]->join(channel, janus().member(channel), 2);
    spinUntil([&] { return delays.size() >= 15; }, 15000);
    delays.clear();
    for (auto _ : state) {
        spinFor(5000);
    }
    leaveAll(rooms);
    if (delays.empty()) {
        state.SkipWithError("no stamped picture arrived");
        return;
    }
    std::sort(delays.begin(), delays.end());
    state.counters["pictures"] = double(delays.size());
    state.counters["p50_ms"] = delays[delays.size() / 2];
    state.counters["p95_ms"] = delays[delays.size() * 95 / 100];
    state.counters["max_ms"] = delays.back();
}
BENCHMARK(BM_PictureLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// The baseline: the work no call can avoid, done in this process without a network: every
// participant's test picture and tone encoded as a call sends them and decoded once by each
// other participant (pictures converted for a tile), over 10 s.
std::map<int, double> g_codecFloorCores;

void BM_CodecFloor(benchmark::State& state)
{
    const int people = int(state.range(0));
    media::WebRtcPeer::initialise();
    QString description;
    for (int i = 0; i < people; ++i) {
        description += QStringLiteral(
            " videotestsrc is-live=true pattern=ball motion=sweep ! video/x-raw,width=640,height=360,framerate=15/1,format=I420"
            " ! vp8enc deadline=1 cpu-used=8 threads=1 target-bitrate=800000 keyframe-max-dist=30 error-resilient=partitions"
            " ! tee name=v%1 audiotestsrc is-live=true wave=sine volume=0.4 ! audio/x-raw,rate=48000,channels=1 ! audioconvert"
            " ! opusenc bitrate=32000 ! tee name=a%1")
                           .arg(i);
        for (int j = 0; j < people - 1; ++j) {
            description += QStringLiteral(" v%1. ! queue ! vp8dec ! videoconvert ! video/x-raw,format=BGRx ! fakesink sync=false"
                                          " a%1. ! queue ! opusdec ! audioconvert ! fakesink sync=false")
                               .arg(i);
        }
    }
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline || error) {
        state.SkipWithError("the codec pipeline cannot be made");
        g_clear_error(&error);
        return;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    spinFor(2000);
    double cores = 0;
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        spinFor(10000);
        cores = (processCpuSeconds() - cpu) / (double(clock.nsecsElapsed()) / 1e9);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_codecFloorCores[people] = cores;
    state.counters["cores"] = cores;
}
BENCHMARK(BM_CodecFloor)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every participant of a call in this process: the CPU it takes (all endpoints together, and
// the media server) over 10 s once everybody sees everybody.
void BM_CpuPerCall(benchmark::State& state)
{
    const int people = int(state.range(0));
    std::vector<std::unique_ptr<media::MediaRoom>> rooms;
    const QString channel = QStringLiteral("bench-cpu-%1").arg(++g_room);
    QHash<int, QSet<quint64>> seen;
    for (int i = 0; i < people; ++i) {
        rooms.push_back(participant(false));
        QObject::connect(rooms.back().get(), &media::MediaRoom::feedFrame,
            [&seen, i](quint64 uid, bool, const QImage&) { seen[i].insert(uid); });
        rooms.back()->join(channel, janus().member(channel), quint64(i + 1));
    }
    const bool everybody = spinUntil([&] {
        for (int i = 0; i < people; ++i) {
            if (seen.value(i).size() < people - 1) {
                return false;
            }
        }
        return true;
    }, 20000);
    if (!everybody) {
        state.SkipWithError("not everybody sees everybody");
        leaveAll(rooms);
        return;
    }
    double endpoints = 0;
    double server = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        const double janusCpu = childCpuSeconds(janus().pid());
        QElapsedTimer clock;
        clock.start();
        spinFor(10000);
        wall = double(clock.nsecsElapsed()) / 1e9;
        endpoints = processCpuSeconds() - cpu;
        server = childCpuSeconds(janus().pid()) - janusCpu;
    }
    leaveAll(rooms);
    state.counters["endpoints_cores"] = endpoints / wall;
    state.counters["per_endpoint_cores"] = endpoints / wall / people;
    state.counters["server_cores"] = server / wall;
    state.counters["call_cores"] = (endpoints + server) / wall;
    if (const double floor = g_codecFloorCores[people]; floor > 0) {
        state.counters["ratio_to_codec_floor"] = endpoints / wall / floor;
    }
}
BENCHMARK(BM_CpuPerCall)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
