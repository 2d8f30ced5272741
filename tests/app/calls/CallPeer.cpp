// The second person of a call, in a process of its own: answers a call on the local call server
// with its own session, enters the call's room on the media server with the key the answer
// carries, and says on stdout what it sees of the others; commands on stdin make it mute
// itself, turn its camera off and read the call's state.
//
//   calls_test_peer --api <call server base URL> --token <session token> --session <call id>
//                   --user <user id> --uid <media uid> --media <media server URL>
//                   [--by-link <name>] [--microphone]
//
// With --by-link it joins from the meeting link under that name (as a guest when the session is
// a guest's) instead of answering, and with --uid 0 publishes under the id the call server gave.
// It sends a test picture and a tone, or with --microphone what the sound server's default
// source hears, as a desktop's microphone.
//
// Lines out: "joined" and "as <uid>", "frame <uid>" (the first picture of a participant), "camera <uid> on|off",
// "muted", "camera-sent", "status <user id> <status>" and "row <user id> <media id> guest|member"
// (per participant, then "state-end"), "heard <hz> <power> ..." (the power at each frequency
// asked of the last two seconds of the others' sound), "failed <reason>", "log <line>" (what its
// media path logs). Lines in: "mute",
// "camera-off", "state", "hear <hz> ...", "quit".

#include <SoundMeter.h>
#include <media/MediaLog.h>
#include <media/MediaRoom.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSocketNotifier>
#include <QUrlQuery>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Peer : public QObject {
public:
    Peer(QUrl api, QString token, QString session, QString user, quint64 uid, QUrl media, bool microphone)
        : m_api(std::move(api))
        , m_token(std::move(token))
        , m_session(std::move(session))
        , m_user(std::move(user))
        , m_uid(uid)
    {
        media::RoomSettings settings;
        settings.server = std::move(media);
        settings.ice.localAddress = media::MediaRoom::ownAddress();
        m_room = new media::MediaRoom(settings, this);
        media::Sources sources;
        sources.video = media::Sources::Video::TestPicture;
        sources.audio = microphone ? media::Sources::Audio::Microphone : media::Sources::Audio::Tone;
        m_room->setSources(sources);
        media::Sinks sinks;
        sinks.tapAudio = true;
        m_room->setSinks(sinks);
        connect(m_room, &media::MediaRoom::feedAudio, this, [this](quint64, const QByteArray& samples, int) { m_heard.add(samples); });
        connect(m_room, &media::MediaRoom::joined, this, [](quint64 uid) {
            say(QStringLiteral("joined"));
            say(QStringLiteral("as %1").arg(uid));
        });
        connect(m_room, &media::MediaRoom::joinFailed, this, [](const QString& reason) { say(QStringLiteral("failed ") + reason); });
        connect(m_room, &media::MediaRoom::feedFrame, this, [this](quint64 uid, bool screen, const QImage&) {
            if (!screen && !m_seen.contains(uid)) {
                m_seen.insert(uid);
                say(QStringLiteral("frame %1").arg(uid));
            }
        });
        connect(m_room, &media::MediaRoom::feedCamera, this,
            [](quint64 uid, bool on) { say(QStringLiteral("camera %1 %2").arg(uid).arg(on ? QStringLiteral("on") : QStringLiteral("off"))); });
    }

    // Answers the call as the callee's client does; its key opens the room.
    void answer()
    {
        ask(QStringLiteral("caas/action/successAddCall"), {}, [this](const QJsonObject& reply) { enter(reply); });
    }

    // Joins from the meeting link as the client does: in the call first, then its key.
    void joinByLink(const QString& name)
    {
        ask(QStringLiteral("caas/action/addCall"),
            { { QStringLiteral("userid[]"), m_user }, { QStringLiteral("name[]"), name }, { QStringLiteral("num[]"), QString::number(m_uid) },
                { QStringLiteral("initiativeJoin"), QStringLiteral("true") } },
            [this](const QJsonObject&) { ask(QStringLiteral("caas/search/callState"), {}, [this](const QJsonObject& reply) { enter(reply); }); });
    }

    void enter(const QJsonObject& reply)
    {
        const QJsonObject resObj = reply.value(QLatin1String("resObj")).toObject();
        const QJsonObject key = resObj.value(QLatin1String("conferenceinfo")).toObject().value(QLatin1String("mediaKey")).toObject();
        const QString channel = resObj.value(QLatin1String("channelId")).toString();
        if (m_uid == 0) {
            for (const QJsonValue& callee : resObj.value(QLatin1String("callees")).toArray()) {
                if (callee.toObject().value(QLatin1String("userid")).toString() == m_user) {
                    m_uid = callee.toObject().value(QLatin1String("num")).toString().toULongLong();
                }
            }
        }
        m_room->join(channel, media::RoomAccess::fromKey(QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact))), m_uid);
    }

    void command(const QString& line)
    {
        if (line == QLatin1String("mute")) {
            // As the user's own mute: the call server is told, and the microphone goes quiet.
            m_room->setSendAudio(false);
            ask(QStringLiteral("caas/action/muteCall"),
                { { QStringLiteral("userid"), m_user }, { QStringLiteral("muteType"), QStringLiteral("1") } },
                [](const QJsonObject&) { say(QStringLiteral("muted")); });
        } else if (line == QLatin1String("camera-off")) {
            m_room->setSendVideo(false);
            say(QStringLiteral("camera-sent"));
        } else if (line == QLatin1String("state")) {
            ask(QStringLiteral("caas/search/callState"), {}, [](const QJsonObject& reply) {
                for (const QJsonValue& callee : reply.value(QLatin1String("resObj")).toObject().value(QLatin1String("callees")).toArray()) {
                    const QJsonObject c = callee.toObject();
                    say(QStringLiteral("status %1 %2").arg(c.value(QLatin1String("userid")).toString(), c.value(QLatin1String("status")).toString()));
                    say(QStringLiteral("row %1 %2 %3")
                            .arg(c.value(QLatin1String("userid")).toString(), c.value(QLatin1String("num")).toString(),
                                c.value(QLatin1String("guest")).toBool() ? QStringLiteral("guest") : QStringLiteral("member")));
                }
                say(QStringLiteral("state-end"));
            });
        } else if (line.startsWith(QLatin1String("hear "))) {
            // Every frequency over the same two seconds, so that a gap in the sound weighs on all alike.
            QStringList answer { QStringLiteral("heard") };
            for (const QString& hz : line.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                answer << hz << QString::number(m_heard.powerAt(hz.toInt(), 48000, 96000));
            }
            say(answer.join(QLatin1Char(' ')));
        } else if (line == QLatin1String("quit")) {
            connect(m_room, &media::MediaRoom::left, qApp, &QCoreApplication::quit);
            m_room->leave();
        }
    }

private:
    void ask(const QString& path, const QList<QPair<QString, QString>>& params, std::function<void(const QJsonObject&)> done)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), m_token);
        query.addQueryItem(QStringLiteral("sessionid"), m_session);
        for (const auto& [key, value] : params) {
            query.addQueryItem(key, value);
        }
        QUrl url = m_api.resolved(QUrl(path));
        url.setQuery(query);
        QNetworkReply* reply = m_network.get(QNetworkRequest(url));
        connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
            reply->deleteLater();
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            if (reply->error() != QNetworkReply::NoError || answer.value(QLatin1String("result")).toInt() != 0) {
                say(QStringLiteral("failed %1").arg(reply->url().path()));
                return;
            }
            done(answer);
        });
    }

    QUrl m_api;
    QString m_token;
    QString m_session;
    QString m_user;
    quint64 m_uid = 0;
    QNetworkAccessManager m_network;
    media::MediaRoom* m_room = nullptr;
    QSet<quint64> m_seen;
    corvanel::test::SoundMeter m_heard;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QStringList names { QStringLiteral("api"), QStringLiteral("token"), QStringLiteral("session"), QStringLiteral("user"),
        QStringLiteral("uid"), QStringLiteral("media") };
    for (const QString& name : names) {
        parser.addOption(QCommandLineOption(name, name, name));
    }
    const QCommandLineOption byLink(QStringLiteral("by-link"), QStringLiteral("join from the link under this name"), QStringLiteral("name"));
    parser.addOption(byLink);
    const QCommandLineOption microphone(QStringLiteral("microphone"), QStringLiteral("send what the microphone hears"));
    parser.addOption(microphone);
    parser.process(app);
    for (const QString& name : names) {
        if (parser.value(name).isEmpty()) {
            std::fprintf(stderr, "calls_test_peer: --%s is missing\n", qPrintable(name));
            return 2;
        }
    }
    media::setLogSink([](media::LogLevel, const QString& line) { say(QStringLiteral("log ") + line); });
    QString error;
    if (!media::WebRtcPeer::initialise(&error)) {
        say(QStringLiteral("failed ") + error);
        return 1;
    }
    Peer peer(QUrl(parser.value(QStringLiteral("api"))), parser.value(QStringLiteral("token")), parser.value(QStringLiteral("session")),
        parser.value(QStringLiteral("user")), parser.value(QStringLiteral("uid")).toULongLong(), QUrl(parser.value(QStringLiteral("media"))),
        parser.isSet(microphone));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The test is gone: nobody is left to speak to.
            input.setEnabled(false);
            peer.command(QStringLiteral("quit"));
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            peer.command(QString::fromUtf8(pending.left(end)).trimmed());
            pending.remove(0, end + 1);
        }
    });
    if (parser.isSet(byLink)) {
        peer.joinByLink(parser.value(byLink));
    } else {
        peer.answer();
    }
    return app.exec();
}
