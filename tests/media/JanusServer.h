#pragma once

// A Janus media server of a test's own: a configuration generated into a temporary folder
// (scripts/janus-config.sh), the HTTP API on a free port of 127.0.0.1 with token
// authentication, the admin API on another, and media on the machine's own address. Media tests
// need a non-loopback interface that is up: Janus's ICE never uses loopback. The test plays the
// call server where no call server is in the test: it holds the secrets (rooms()) and hands
// endpoints a RoomAccess.

#include <media/JanusRooms.h>
#include <media/MediaRoom.h>
#include <media/WebRtcPeer.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <memory>

#include <sys/resource.h>

namespace corvanel::test {

class JanusServer {
public:
    JanusServer() = default;
    JanusServer(const JanusServer&) = delete;
    JanusServer& operator=(const JanusServer&) = delete;
    ~JanusServer() { stop(); }

    // Why media cannot be tried on this machine, or empty.
    static QString unavailableReason()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("janus")).isEmpty()) {
            return QStringLiteral("the janus media server is not installed");
        }
        if (media::MediaRoom::ownAddress().isEmpty()) {
            return QStringLiteral("no non-loopback network interface is up (Janus's ICE never uses loopback)");
        }
        QString error;
        if (!media::WebRtcPeer::initialise(&error)) {
            return error;
        }
        return {};
    }

    static int freePort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    // Before start(): the event handler posts every VideoRoom event to `url` (a call server's
    // kMediaEventsPath on 127.0.0.1), authenticated with eventsSecret().
    void sendEventsTo(const QUrl& url) { m_events = url; }
    // Before start(): the server may hold at most `files` open files, as a service often may.
    void limitOpenFiles(int files) { m_openFilesLimit = files; }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // What the running server holds now: open files and threads (-1 when it is not running).
    int openFiles() const
    {
        return isRunning() ? int(QDir(QStringLiteral("/proc/%1/fd").arg(m_process.processId())).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size())
                           : -1;
    }
    int threads() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!isRunning() || !status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Threads:")) {
                return line.mid(8).trimmed().toInt();
            }
        }
        return -1;
    }

    bool start()
    {
        // A port found free may be taken by another process before the server binds it; the
        // server then exits at once, and is started again on other ports.
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = freePort();
            m_adminPort = freePort();
            m_base = 21000 + int(QRandomGenerator::global()->bounded(400)) * 100;
            if (launch()) {
                return true;
            }
            if (m_process.state() != QProcess::NotRunning) {
                return false;
            }
        }
        return false;
    }

    // The server goes and comes back on the same address with nothing of its past: sessions
    // and rooms are gone.
    bool restart()
    {
        stop();
        return launch();
    }

private:
    bool launch()
    {
        const int base = m_base;
        m_ice = { media::MediaRoom::ownAddress(), base, base + 49 };
        const QString serverFirst = QString::number(base + 50);
        const QString serverLast = QString::number(base + 99);
        QProcess config;
        config.start(QStringLiteral(CORVANEL_SOURCE_DIR "/scripts/janus-config.sh"),
            QStringList { m_dir.path(), QString::number(m_port), apiSecret(), adminKey(), serverFirst, serverLast, m_ice.localAddress,
                QString::number(m_adminPort), adminSecret() }
                + (m_events.isValid() ? QStringList { m_events.toString(), eventsSecret() } : QStringList()));
        if (!config.waitForFinished(kPatienceMs) || config.exitCode() != 0) {
            m_error = QString::fromLocal8Bit(config.readAllStandardError());
            return false;
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (m_openFilesLimit > 0) {
            m_process.setChildProcessModifier([files = rlim_t(m_openFilesLimit)] {
                const rlimit limit { files, files };
                setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        m_process.start(QStringLiteral("janus"),
            { QStringLiteral("-C"), m_dir.filePath(QStringLiteral("janus.jcfg")), QStringLiteral("-F"), m_dir.path() });
        if (!m_process.waitForStarted(5000)) {
            return false;
        }
        // Ready once both APIs answer a request in full: a port that takes connections is not
        // yet a server that answers (on a loaded machine the first requests were cut off), and
        // the VideoRoom plugin must be there before a room is made. Both asks change nothing, so
        // asking again until they are answered is safe.
        const auto ready = [this] {
            const QJsonObject info = ask(url(), { { QStringLiteral("janus"), QStringLiteral("info") } }, kReadyAskMs);
            if (info.value(QLatin1String("janus")).toString() != QLatin1String("server_info")
                || !info.value(QLatin1String("plugins")).toObject().contains(QLatin1String("janus.plugin.videoroom"))) {
                return false;
            }
            const QJsonObject pong = ask(adminSettings().admin,
                { { QStringLiteral("janus"), QStringLiteral("ping") }, { QStringLiteral("admin_secret"), adminSecret() } }, kReadyAskMs);
            return pong.value(QLatin1String("janus")).toString() == QLatin1String("pong");
        };
        return waitUntil([&] { return m_process.state() != QProcess::Running || ready(); }, kPatienceMs)
            && m_process.state() == QProcess::Running;
    }

    // One request and its answer, or empty when none came within `timeoutMs`.
    static QJsonObject ask(const QUrl& url, QJsonObject body, int timeoutMs)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setTransferTimeout(timeoutMs);
        body.insert(QStringLiteral("transaction"), media::JanusRooms::randomText(8));
        std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        // Waited for in an event loop that sleeps until something happens: the media server and
        // the call server this process plays share the cores with it.
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs + 1000, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) {
            loop.exec();
        }
        if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
            return {};
        }
        return QJsonDocument::fromJson(reply->readAll()).object();
    }
    static constexpr int kReadyAskMs = 2000;

public:
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }

    QString output() { return QString::fromLocal8Bit(m_process.readAll()) + m_error; }
    static QString apiSecret() { return QStringLiteral("test-api-secret"); }
    static QString adminKey() { return QStringLiteral("test-admin-key"); }
    static QString adminSecret() { return QStringLiteral("test-admin-secret"); }
    static QString eventsSecret() { return QStringLiteral("test-events-secret"); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/janus").arg(m_port)); }

    // What an endpoint of this test needs to reach the server (no secret).
    media::RoomSettings settings() const
    {
        media::RoomSettings s;
        s.server = url();
        // Endpoints share the range: libnice finds a free port in it.
        s.ice = m_ice;
        return s;
    }

    // What a call server holds.
    media::JanusAdminSettings adminSettings() const
    {
        media::JanusAdminSettings s;
        s.api = url();
        s.apiSecret = apiSecret();
        s.admin = QUrl(QStringLiteral("http://127.0.0.1:%1/admin").arg(m_adminPort));
        s.adminSecret = adminSecret();
        s.adminKey = adminKey();
        if (m_events.isValid()) {
            s.eventsSecret = eventsSecret();
        }
        return s;
    }

    // A call's room and each member's access, made as the call server makes them.
    struct Room {
        media::RoomSecrets secrets;
        QStringList tokens;
    };
    Room openRoom()
    {
        media::JanusRooms rooms(adminSettings());
        Room room;
        QString error;
        const std::optional<media::RoomSecrets> secrets = rooms.createRoom({}, &error);
        if (!secrets) {
            ADD_FAILURE() << "the room was not created: " << qPrintable(error);
        }
        room.secrets = secrets.value_or(media::RoomSecrets {});
        return room;
    }
    media::RoomAccess member(Room& room)
    {
        media::JanusRooms rooms(adminSettings());
        const QString token = media::JanusRooms::randomText();
        QString error;
        if (!rooms.addToken(token, &error) || !rooms.allow(room.secrets, token, true, &error)) {
            ADD_FAILURE() << "the member was not let in: " << qPrintable(error);
        }
        room.tokens.append(token);
        return { room.secrets.room, room.secrets.pin, token };
    }
    // One request of the admin API (path "", "/<session>" or "/<session>/<handle>"), answered or
    // empty once the patience is over.
    QJsonObject askAdmin(const QString& path, const QString& what)
    {
        QUrl url = adminSettings().admin;
        url.setPath(url.path() + path);
        return ask(url, { { QStringLiteral("janus"), what }, { QStringLiteral("admin_secret"), adminSecret() } }, kPatienceMs);
    }
    // Where the room's feed `feedId` is published: "/<session>/<handle>", or empty.
    QString publisherHandle(qint64 feedId)
    {
        for (const QJsonValue& session : askAdmin(QString(), QStringLiteral("list_sessions")).value(QLatin1String("sessions")).toArray()) {
            const QString sessionPath = QLatin1Char('/') + QString::number(session.toInteger());
            for (const QJsonValue& handle : askAdmin(sessionPath, QStringLiteral("list_handles")).value(QLatin1String("handles")).toArray()) {
                const QString handlePath = sessionPath + QLatin1Char('/') + QString::number(handle.toInteger());
                const QJsonObject feed = askAdmin(handlePath, QStringLiteral("handle_info"))
                                             .value(QLatin1String("info"))
                                             .toObject()
                                             .value(QLatin1String("plugin_specific"))
                                             .toObject();
                if (feed.value(QLatin1String("type")).toString() == QLatin1String("publisher") && feed.value(QLatin1String("id")).toInteger() == feedId) {
                    return handlePath;
                }
            }
        }
        return {};
    }

    // What is attached to a room, as the admin API tells it: each handle's token, its kind
    // ("publisher", "subscriber") and, for a feed, its id.
    struct RoomHandle {
        QString token;
        QString type;
        qint64 id = 0;
        bool operator==(const RoomHandle&) const = default;
    };
    QList<RoomHandle> handlesIn(qint64 room)
    {
        QList<RoomHandle> found;
        for (const QJsonValue& session : askAdmin(QString(), QStringLiteral("list_sessions")).value(QLatin1String("sessions")).toArray()) {
            const QString sessionPath = QLatin1Char('/') + QString::number(session.toInteger());
            for (const QJsonValue& handle : askAdmin(sessionPath, QStringLiteral("list_handles")).value(QLatin1String("handles")).toArray()) {
                const QJsonObject info = askAdmin(sessionPath + QLatin1Char('/') + QString::number(handle.toInteger()), QStringLiteral("handle_info"))
                                             .value(QLatin1String("info"))
                                             .toObject();
                const QJsonObject joined = info.value(QLatin1String("plugin_specific")).toObject();
                if (joined.value(QLatin1String("room")).toInteger() == room) {
                    const QString type = joined.value(QLatin1String("type")).toString();
                    found.append({ info.value(QLatin1String("token")).toString(), type,
                        type == QLatin1String("publisher") ? joined.value(QLatin1String("id")).toInteger() : 0 });
                }
            }
        }
        return found;
    }

    // After restart(): the room and its tokens again, as a call server restores them.
    bool restore(const Room& room) { return media::JanusRooms(adminSettings()).restore(room.secrets, room.tokens); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
    int m_port = 0;
    int m_adminPort = 0;
    int m_base = 0;
    QUrl m_events;
    int m_openFilesLimit = 0;
    media::IceSettings m_ice;
};

// A test with a Janus of its own, skipped where media cannot be tried on this machine.
class JanusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = JanusServer::unavailableReason();
        if (!reason.isEmpty()) {
            GTEST_SKIP() << qPrintable(reason);
        }
        ASSERT_TRUE(m_janus.start()) << qPrintable(m_janus.output());
    }

    JanusServer m_janus;
};

} // namespace corvanel::test
