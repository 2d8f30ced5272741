#pragma once

// A sound server of the test process's own, as a desktop has one: PulseAudio in a temporary
// runtime folder with a null speaker ("speaker") and a null microphone ("microphone") as the
// defaults. While it runs, this process (PULSE_SERVER) and the programs it starts with
// environment() play and record there and nowhere else, so parallel test processes never
// share one. It dies with the process that started it, however that ends. Its speaker never
// takes back what it has mixed already: a null sink that does (a rewind) does so whenever a
// recorder of its monitor starts (SpeakerRecorder), and every stream playing into it then
// stalls for up to a second and a half. The sinks whose monitors stand for a microphone keep
// their rewinds, as they had.
//
// The microphone can be given a tone to hear (useToneAsMicrophone), the speaker, as a laptop's
// microphone hears its own speaker (useSpeakerAsMicrophone), or a pipe that a PipeFeeder fills,
// which can hand over seconds of sound at once (usePipeAsMicrophone); SpeakerRecorder reads what
// the speaker plays.

#include "SoundMeter.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <numbers>
#include <poll.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace corvanel::test {

class SoundServer {
public:
    static constexpr int kRate = 48000;

    SoundServer() = default;
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    ~SoundServer() { stop(); }

    // Why no sound server can be started here, or empty.
    static QString unavailableReason()
    {
        for (const char* program : { "pulseaudio", "pactl", "parec" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                return QStringLiteral("%1 is not installed (scripts/install-deps.sh)").arg(QLatin1String(program));
            }
        }
        return {};
    }

    // `environment` without a moved clock (the stress script's zone runs preload a library that
    // moves the time of day): the sound server and its tools are the desktop's, not the program
    // under test, and a moved clock inside them upsets their timing.
    static QProcessEnvironment withoutMovedClock(QProcessEnvironment environment)
    {
        if (environment.value(QStringLiteral("LD_PRELOAD")).contains(QLatin1String("faketime"))) {
            environment.remove(QStringLiteral("LD_PRELOAD"));
        }
        for (const QString& key : environment.keys()) {
            if (key.startsWith(QLatin1String("FAKETIME"))) {
                environment.remove(key);
            }
        }
        return environment;
    }

    // The one of this process (started by SoundServerEnvironment before the first test).
    static SoundServer& shared()
    {
        static SoundServer server;
        return server;
    }

    bool start()
    {
        if (running()) {
            return true;
        }
        if (!m_dir.isValid() || !unavailableReason().isEmpty()) {
            m_error = unavailableReason();
            return false;
        }
        const QString script = m_dir.filePath(QStringLiteral("server.pa"));
        {
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly)) {
                return false;
            }
            file.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                      "load-module module-null-sink sink_name=speaker rate=48000 channels=1 norewinds=1\n"
                                      "load-module module-null-source source_name=microphone rate=48000 channels=1\n"
                                      "set-default-sink speaker\n"
                                      "set-default-source microphone\n")
                           .arg(socketPath())
                           .toUtf8());
        }
        QProcessEnvironment environment = withoutMovedClock(QProcessEnvironment::systemEnvironment());
        // Its cookie, state and runtime files stay in the folder; it runs as root here only
        // because it is told nothing about a system instance.
        for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH" }) {
            environment.insert(QString::fromLatin1(name), m_dir.path());
        }
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Ends with this process even when a test crashes.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--use-pid-file=no"), QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                QStringLiteral("--log-target=stderr"), QStringLiteral("-F"), script });
        if (!m_process.waitForStarted(kPatienceMs)) {
            return false;
        }
        return waitUntil([&] { return m_process.state() != QProcess::Running || pactl({ QStringLiteral("info") }); }, kPatienceMs)
            && m_process.state() == QProcess::Running;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(kPatienceMs)) {
                m_process.kill();
                m_process.waitForFinished(kPatienceMs);
            }
        }
    }

    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    QString address() const { return QStringLiteral("unix:") + socketPath(); }
    QString output() { return QString::fromLocal8Bit(m_process.readAll()) + m_error; }

    // The environment of a program that plays and records here.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert(QStringLiteral("PULSE_SERVER"), address());
        return base;
    }

    // Runs pactl against this server; its output in `output`.
    bool pactl(const QStringList& arguments, QString* output = nullptr) const
    {
        QProcess tool;
        tool.setProcessEnvironment(withoutMovedClock(environment()));
        tool.start(QStringLiteral("pactl"), arguments);
        const bool ok = tool.waitForFinished(kPatienceMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        if (output) {
            *output = QString::fromLocal8Bit(tool.readAllStandardOutput() + tool.readAllStandardError());
        }
        return ok;
    }

    // The microphone hears a steady tone (what a person says, to the tests), at half of full
    // scale. (A sink's monitor, since a sine source of the server's own hands out its sound in
    // blocks of seconds.)
    bool useToneAsMicrophone(int hz)
    {
        const QString name = QStringLiteral("voice%1").arg(hz);
        return load({ QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name, QStringLiteral("rate=48000"),
                   QStringLiteral("channels=1") })
            && load({ QStringLiteral("module-sine"), QStringLiteral("sink=") + name, QStringLiteral("frequency=%1").arg(hz) })
            && pactl({ QStringLiteral("set-default-source"), name + QStringLiteral(".monitor") });
    }

    // The microphone hears everything the speaker plays, after `delayMs` (the room between them),
    // and a tone of its own at `toneHz` (the person at the desk), at half of full scale.
    bool useSpeakerAsMicrophone(int delayMs, int toneHz)
    {
        return load({ QStringLiteral("module-null-sink"), QStringLiteral("sink_name=room"), QStringLiteral("rate=48000"),
                   QStringLiteral("channels=1") })
            && load({ QStringLiteral("module-loopback"), QStringLiteral("source=speaker.monitor"), QStringLiteral("sink=room"),
                QStringLiteral("latency_msec=%1").arg(delayMs), QStringLiteral("source_dont_move=true"),
                QStringLiteral("sink_dont_move=true") })
            && load({ QStringLiteral("module-sine"), QStringLiteral("sink=room"), QStringLiteral("frequency=%1").arg(toneHz) })
            && pactl({ QStringLiteral("set-default-source"), QStringLiteral("room.monitor") });
    }

    // The microphone is a pipe (the path returned, empty when it cannot be made): what is
    // written into it is what the microphone hears. The server reads it only while someone
    // records, so sound written before sits in the pipe and then comes all at once.
    QString usePipeAsMicrophone()
    {
        const QString path = m_dir.filePath(QStringLiteral("microphone-pipe-%1").arg(m_loaded.size()));
        const bool made = load({ QStringLiteral("module-pipe-source"), QStringLiteral("source_name=pipe"), QStringLiteral("file=") + path,
                                   QStringLiteral("format=s16le"), QStringLiteral("rate=48000"), QStringLiteral("channels=1") })
            && pactl({ QStringLiteral("set-default-source"), QStringLiteral("pipe") });
        return made ? path : QString();
    }

    // Back to a silent microphone: what the use...() calls loaded goes.
    void reset()
    {
        pactl({ QStringLiteral("set-default-source"), QStringLiteral("microphone") });
        while (!m_loaded.isEmpty()) {
            pactl({ QStringLiteral("unload-module"), m_loaded.takeLast() });
        }
    }

    // What is played on the speaker now (its streams), one line each.
    QStringList playing() const
    {
        QString out;
        pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") }, &out);
        return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    bool load(const QStringList& module)
    {
        QString index;
        if (!pactl(QStringList { QStringLiteral("load-module") } + module, &index)) {
            return false;
        }
        m_loaded.append(index.trimmed());
        return true;
    }

    QString socketPath() const { return m_dir.filePath(QStringLiteral("native")); }

    QTemporaryDir m_dir { QDir::temp().filePath(QStringLiteral("corvanel-sound-XXXXXX")) };
    QProcess m_process;
    QString m_error;
    QStringList m_loaded;
};

// A program that makes a tone at the clock's pace into a microphone pipe
// (SoundServer::usePipeAsMicrophone): all the sound that became due while the pipe was not read
// is handed over as soon as it is, at kFaster times the clock's pace. It starts with
// `backlogMs` of sound already due, as if it had been making sound that long while nobody
// recorded.
// Not faster: the sound server keeps no more of a recording's backlog than the recorder asked
// it to buffer (a fifth of a second) and drops the rest of what one read of the pipe brought
// (up to the pipe's 680 ms). Poured in as fast as the pipe took it, a backlog reached the
// program under test anywhere between whole and not at all, from run to run.
class PipeFeeder {
public:
    PipeFeeder(const QString& pipe, int hz, int backlogMs)
        : m_fd(::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))
        , m_hz(hz)
        , m_backlog(qint64(backlogMs) * SoundServer::kRate / 1000)
    {
        if (m_fd >= 0) {
            m_thread = std::thread([this] { run(); });
        }
    }
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;
    ~PipeFeeder()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool feeding() const { return m_fd >= 0; }
    // Writes nothing for `ms` (the program stalls, or the pipe is not read), and then all that
    // became due meanwhile at once.
    void holdFor(int ms)
    {
        m_holdUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        m_mostInASecond = 0;
    }
    // The most sound (milliseconds of it) the pipe's reader took within one second.
    qint64 mostTakenInASecondMs() const { return m_mostInASecond / (SoundServer::kRate / 1000); }

private:
    static constexpr qint64 kFaster = 8;

    void run()
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        std::deque<std::pair<Clock::time_point, qint64>> recent;
        qint64 inLastSecond = 0;
        qint64 written = 0;
        QByteArray pending;
        // Samples that may be written now: kFaster times what the clock played since the last
        // write, at most a few reads' worth.
        Clock::time_point refilled = start;
        qint64 allowed = 0;
        constexpr qint64 kMostAllowed = kFaster * SoundServer::kRate / 50;
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            const qint64 elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
            const qint64 due = m_backlog + elapsed * SoundServer::kRate / 1000000;
            for (qint64 n = written + pending.size() / 2; n < due; ++n) {
                const auto sample = qint16(16384 * std::sin(2 * std::numbers::pi * m_hz * double(n) / SoundServer::kRate));
                pending.append(reinterpret_cast<const char*>(&sample), 2);
            }
            allowed = std::min(kMostAllowed,
                allowed + std::chrono::duration_cast<std::chrono::microseconds>(now - refilled).count() * kFaster * SoundServer::kRate / 1000000);
            refilled = now;
            pollfd ready { m_fd, POLLOUT, 0 };
            if (now < m_holdUntil.load()) {
                allowed = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else if (!pending.isEmpty() && allowed > 0 && ::poll(&ready, 1, 10) > 0) {
                const ssize_t n = ::write(m_fd, pending.constData(), size_t(std::min<qint64>(pending.size(), 2 * allowed)) & ~size_t(1));
                if (n > 0) {
                    allowed -= n / 2;
                    pending.remove(0, n);
                    written += n / 2;
                    const Clock::time_point at = Clock::now();
                    recent.emplace_back(at, n / 2);
                    inLastSecond += n / 2;
                    while (recent.front().first < at - std::chrono::seconds(1)) {
                        inLastSecond -= recent.front().second;
                        recent.pop_front();
                    }
                    m_mostInASecond = std::max<qint64>(m_mostInASecond, inLastSecond);
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    int m_fd = -1;
    int m_hz = 0;
    qint64 m_backlog = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_mostInASecond { 0 };
    std::atomic<std::chrono::steady_clock::time_point> m_holdUntil {};
    std::thread m_thread;
};

// What a test made of the process's sound server is undone when it ends.
struct SoundServerReset {
    ~SoundServerReset() { SoundServer::shared().reset(); }
};

// Starts the process's sound server before the first test and stops it after the last; a suite
// registers it once (SoundServerEnvironment.cpp). Where none can start, PULSE_SERVER points at
// nothing, so no test reaches the desktop's own.
class SoundServerEnvironment : public ::testing::Environment {
public:
    // Set in the environment: the process starts no sound server.
    static constexpr const char* kNone = "CORVANEL_TEST_NO_SOUND_SERVER";

    void SetUp() override
    {
        SoundServer& server = SoundServer::shared();
        // A test of what happens without one runs its process again so.
        if (!qEnvironmentVariableIsSet(kNone) && server.start()) {
            qputenv("PULSE_SERVER", server.address().toLocal8Bit());
        } else {
            qputenv("PULSE_SERVER", "unix:/nonexistent/corvanel-no-sound-server");
            if (!qEnvironmentVariableIsSet(kNone)) {
                std::fprintf(stderr, "no private sound server: %s\n", qPrintable(server.output()));
            }
        }
    }
    void TearDown() override { SoundServer::shared().stop(); }
};

// Records what the speaker plays (its monitor), as mono 48 kHz samples, while it lives.
class SpeakerRecorder {
public:
    explicit SpeakerRecorder(const SoundServer& server, const QString& source = QStringLiteral("speaker.monitor"))
    {
        m_process.setProcessEnvironment(SoundServer::withoutMovedClock(server.environment()));
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            // Whole samples only: a read may end inside one.
            m_pending += m_process.readAllStandardOutput();
            const qsizetype whole = m_pending.size() & ~qsizetype(1);
            meter.add(m_pending.left(whole));
            m_pending.remove(0, whole);
            if (!m_since.isValid()) {
                m_since.start();
                m_first = meter.sampleCount();
            }
            m_mostBehindMs = std::max(m_mostBehindMs, m_since.elapsed() - qint64(meter.sampleCount() - m_first) * 1000 / SoundServer::kRate);
        });
        m_process.start(QStringLiteral("parec"),
            { QStringLiteral("--device=") + source, QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                QStringLiteral("--channels=1"), QStringLiteral("--raw"), QStringLiteral("--latency-msec=20") });
        m_process.waitForStarted(kPatienceMs);
    }
    ~SpeakerRecorder()
    {
        m_process.kill();
        m_process.waitForFinished(kPatienceMs);
    }
    bool recording() const { return m_process.state() == QProcess::Running; }
    // How far at most what was recorded fell behind the wall clock since the first of it came:
    // the sound server's clock standing still, or this process not reading, as on a machine
    // that starves either.
    qint64 mostBehindMs() const { return m_mostBehindMs; }

    SoundMeter meter;

private:
    QProcess m_process;
    QByteArray m_pending;
    QElapsedTimer m_since;
    int m_first = 0;
    qint64 m_mostBehindMs = 0;
};

} // namespace corvanel::test
