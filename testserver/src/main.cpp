// corvanel-testserver: the local enterprise server in the foreground, for people and scripts.

#include "DemoMedia.h"
#include "DemoTools.h"

#include <testserver/CallService.h>
#include <testserver/ChatService.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <memory>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvanel::testserver;

namespace {

// Written at index 1 by the signal handler and read at index 0 by the notifier in main. Both ends
// stay -1 until main creates the pair, so the handler must not be installed before that.
int g_signalPipe[2] = {-1, -1};

// Turns a signal into an event. A handler may interrupt the program at any instruction, so it
// cannot call quit() itself; it leaves one byte, and the notifier in main calls quit() from the
// event loop.
void onSignal(int)
{
    // The value is never looked at; the arrival of a byte is the whole message.
    const char byte = 1;
    // Only async-signal-safe work here; the event loop reads the pipe.
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

// Reads a decimal port and writes it to `port` only on success, so a rejected text leaves the
// caller's value as it was. Zero is accepted and means any free port.
bool parsePort(const QString& text, quint16& port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    // The range has to be checked before the cast to 16 bits: 65535 passes, but 65536 would wrap
    // to 0 and silently ask for any free port. An empty text or "-1" already fails in toUInt.
    if (!ok || value > 65535) {
        return false;
    }
    port = quint16(value);
    return true;
}

} // namespace

// Sets up in a fixed order: options, server, demo handlers, media hooks, start, signal handling,
// and only then the printed addresses, which scripts can wait for. Returns 2 for a bad option or
// key, 1 when the server or the signal sockets cannot be set up, and otherwise the event loop's
// exit code.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvanel-testserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local Corvanel enterprise server (HTTP API and message link)."));
    parser.addHelpOption();
    const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Seed the demo company and account."));
    const QCommandLineOption httpOption(QStringLiteral("http-port"), QStringLiteral("HTTP port (0: any free)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption tcpOption(QStringLiteral("tcp-port"), QStringLiteral("Message port (0: any free)."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to listen on (127.0.0.1 only)."),
                                        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption tlsOption(QStringLiteral("link-tls"),
                                       QStringLiteral("Also speak the message link over TLS, on a port of its own."));
    const QCommandLineOption zoneOption(QStringLiteral("booking-time-zone"),
                                        QStringLiteral("The enterprise's zone of the booking server (IANA id; default: the machine's)."),
                                        QStringLiteral("ZONE"));
    const QCommandLineOption mediaOption(QStringLiteral("media-server"),
                                         QStringLiteral("The media server's API address (or CORVANEL_MEDIA_SERVER), where the call server keeps "
                                                        "each call's room and its members' tokens, and (with --demo) the demo people who "
                                                        "answer a call send a test picture and a tone. The call server's own secrets come "
                                                        "from the environment: CORVANEL_MEDIA_SECRET (API secret), CORVANEL_MEDIA_ADMIN "
                                                        "(admin API address), CORVANEL_MEDIA_ADMIN_SECRET, CORVANEL_MEDIA_ADMIN_KEY "
                                                        "(VideoRoom admin key), CORVANEL_MEDIA_EVENTS_SECRET (what the media server's "
                                                        "event handler presents when it posts to caas/media/events)."),
                                         QStringLiteral("URL"));
    const QCommandLineOption tlsPortOption(QStringLiteral("tls-port"),
                                           QStringLiteral("Message port over TLS, with --link-tls (0: any free)."),
                                           QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({demoOption, httpOption, tcpOption, hostOption, tlsOption, tlsPortOption, zoneOption, mediaOption});
    // Handles --help and unknown options by ending the process here, so the code below sees only
    // options that parsed.
    parser.process(app);

    TestServer::Options options;
    // The TLS port is checked even without --link-tls. Options left out have the default "0",
    // which passes.
    if (!parsePort(parser.value(httpOption), options.httpPort) || !parsePort(parser.value(tcpOption), options.tcpPort)
        || !parsePort(parser.value(tlsPortOption), options.tlsPort)) {
        std::fprintf(stderr, "corvanel-testserver: a port must be a number from 0 to 65535\n");
        return 2;
    }
    // The server has no authentication of its own worth the name; it stays on loopback.
    const QString host = parser.value(hostOption);
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost")) {
        std::fprintf(stderr, "corvanel-testserver: only 127.0.0.1 is supported as --host\n");
        return 2;
    }
    // The key comes from the environment, not from an option, so it does not show up in the
    // process list. Unset and empty are treated alike: the default in the options stays.
    const QByteArray key = qgetenv("CORVANEL_TESTSERVER_PASSWORD_KEY");
    if (!key.isEmpty()) {
        // Counts the raw bytes of the variable, with no hex or Base64 decoding: 32 hex digits are
        // 32 bytes and are refused.
        if (key.size() != 16) {
            std::fprintf(stderr, "corvanel-testserver: CORVANEL_TESTSERVER_PASSWORD_KEY must be 16 bytes\n");
            return 2;
        }
        options.passwordKey = key;
    }

    options.linkTls = parser.isSet(tlsOption);
    TestServer server(options);
    if (parser.isSet(zoneOption)) {
        // QTimeZone takes the id as bytes, and IANA ids are plain ASCII, so Latin-1 loses nothing.
        // An unknown id gives an invalid zone, not an error, hence the check before the server
        // gets it.
        const QTimeZone zone(parser.value(zoneOption).toLatin1());
        if (!zone.isValid()) {
            std::fprintf(stderr, "corvanel-testserver: unknown time zone\n");
            return 2;
        }
        server.setBookingTimeZone(zone);
    }
    if (parser.isSet(demoOption)) {
        server.seedDemo();
        installDemoTools(server);
        ChatService::setDemoAnswers(server, true);
        CallService::setDemoAnswers(server, true);
        // Stands in for the phone of the demo user: grants the newest QR code waiting.
        server.registerHandler(QStringLiteral("demo/approveQRCode"), [&server](const HttpRequestRecord&) {
            // An empty result means that no code is waiting, and the caller gets a failure reply.
            const QString uuid = server.newestWaitingQRCode();
            if (uuid.isEmpty()) {
                return HttpReply::failure(QStringLiteral("没有等待确认的二维码"));
            }
            server.approveQRCode(uuid, QString::fromLatin1(kDemoAccount.userId));
            return HttpReply::ok({ { QStringLiteral("resObj"), uuid } });
        });
        // Stands in for a busy colleague: `count` numbered texts from `from` to `to` (the demo
        // user unless named), to try a flood of messages by hand.
        server.registerHandler(QStringLiteral("demo/deliverTexts"), [&server](const HttpRequestRecord& request) {
            const QString from = request.param(QStringLiteral("from"));
            QString to = request.param(QStringLiteral("to"));
            if (to.isEmpty()) {
                to = QString::fromLatin1(kDemoAccount.userId);
            }
            // A missing or non-numeric count turns into 0 in toInt and is then raised to 1, while
            // 500000 is cut to 100000. The reply is sent only after the whole loop has run.
            const int count = std::clamp(request.param(QStringLiteral("count")).toInt(), 1, 100000);
            const QString text = request.param(QStringLiteral("text")).left(4000);
            int delivered = 0;
            for (int i = 0; i < count; ++i) {
                // The comparison binds tighter than +=, so each nonzero result adds exactly 1. The
                // reply can therefore be lower than `count` when some deliveries return 0.
                delivered += ChatService::deliverText(server, from, to, QStringLiteral("%1 #%2").arg(text).arg(i + 1)) != 0;
            }
            return HttpReply::ok({ { QStringLiteral("resObj"), delivered } });
        });
        // Renames a person of the demo company (`id`, `name`), to try names that carry direction
        // controls: the directory moves on and every client on the link is told, as when the
        // enterprise edits its directory.
        server.registerHandler(QStringLiteral("demo/renameEmployee"), [&server](const HttpRequestRecord& request) {
            // Points at the company's own record, so the assignment below changes the directory in
            // place. It is null for an unknown id, which is checked before use.
            Employee* employee = server.company().employee(request.param(QStringLiteral("id")));
            const QString name = request.param(QStringLiteral("name")).left(100);
            if (!employee || name.isEmpty()) {
                return HttpReply::failure(QStringLiteral("没有这个人"));
            }
            employee->name = employee->nameEn = name;
            qint64& stamp = server.company().contacts.directoryTimeStamp;
            // The stamp has to grow with every rename, even twice in one millisecond or after the
            // clock was set back. With a stamp of 5000 and a clock of 5000 it becomes 5001; with a
            // clock of 9000 it becomes 9000.
            stamp = std::max(stamp + 1, QDateTime::currentMSecsSinceEpoch());
            // Runs after the name and the stamp are changed, so a client that reacts at once finds
            // the new directory. The renamed person is told too.
            for (const Employee& colleague : server.company().employees) {
                ChatService::pushDirectoryChanged(server, colleague.id, QStringLiteral("DEPTUPDATE"));
            }
            return HttpReply::ok({ { QStringLiteral("resObj"), employee->id } });
        });
        // The message port answers as a web server would (`on=1`) or speaks the link again
        // (`on=0`); open connections are dropped. Answers how many connections were accepted.
        server.registerHandler(QStringLiteral("demo/linkGarbage"), [&server](const HttpRequestRecord& request) {
            // Anything but "0" counts as on, including a missing parameter.
            const bool on = request.param(QStringLiteral("on")) != QStringLiteral("0");
            // The greeting is changed before the connections are dropped, so clients that
            // reconnect meet the new behaviour. An empty greeting brings the link back.
            server.setLinkGreeting(on ? QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n") : QByteArray());
            server.dropConnections();
            return HttpReply::ok({ { QStringLiteral("resObj"), server.acceptedConnectionCount() } });
        });
    }
    // Stays null unless the demo and a media server are both in use. Declared after `server`, so
    // that on an early return it is destroyed before the server it was given.
    std::unique_ptr<DemoMedia> demoMedia;
    // The option wins over the environment, even when its value is empty: that turns media off
    // although CORVANEL_MEDIA_SERVER is set.
    const QString mediaServer = parser.isSet(mediaOption) ? parser.value(mediaOption)
                                                          : QString::fromLocal8Bit(qgetenv("CORVANEL_MEDIA_SERVER"));
    if (!mediaServer.isEmpty()) {
        media::JanusAdminSettings admin;
        admin.api = QUrl(mediaServer);
        admin.apiSecret = QString::fromLocal8Bit(qgetenv("CORVANEL_MEDIA_SECRET"));
        admin.admin = QUrl(QString::fromLocal8Bit(qgetenv("CORVANEL_MEDIA_ADMIN")));
        admin.adminSecret = QString::fromLocal8Bit(qgetenv("CORVANEL_MEDIA_ADMIN_SECRET"));
        admin.adminKey = QString::fromLocal8Bit(qgetenv("CORVANEL_MEDIA_ADMIN_KEY"));
        admin.eventsSecret = QString::fromLocal8Bit(qgetenv("CORVANEL_MEDIA_EVENTS_SECRET"));
        // Only the admin address and the admin secret are required here; the other values are
        // handed on even if empty. Without these two the server still starts, with a warning.
        if (!admin.admin.isValid() || admin.adminSecret.isEmpty()) {
            std::fprintf(stderr, "corvanel-testserver: CORVANEL_MEDIA_ADMIN and CORVANEL_MEDIA_ADMIN_SECRET are not set; "
                                 "calls get no media room\n");
        } else {
            CallService::setMediaServer(server, admin);
        }
    }
    if (parser.isSet(demoOption) && !mediaServer.isEmpty()) {
        media::RoomSettings settings;
        settings.server = QUrl(mediaServer);
        settings.ice.localAddress = media::MediaRoom::ownAddress();
        if (settings.ice.localAddress.isEmpty()) {
            std::fprintf(stderr, "corvanel-testserver: no network interface besides loopback is up; the demo people "
                                 "send no media (the media server's ICE never uses loopback)\n");
        } else {
            demoMedia = std::make_unique<DemoMedia>(server, settings);
            // The hooks hold a plain pointer; `demoMedia` remains the owner and must live as long
            // as the hooks can be called.
            CallService::setDemoMediaHook(server, [media = demoMedia.get()](const QString& channelId, const QString& userId, bool in) {
                media->setIn(channelId, userId, in);
            });
            CallService::setKeyRenewedHook(server, [media = demoMedia.get()](const QString& channelId) { media->renewKeys(channelId); });
        }
    }
    // Starts after the handlers and hooks are registered, so the first request already finds them.
    // Ports given as 0 are known only from here on.
    if (!server.start()) {
        std::fprintf(stderr, "corvanel-testserver: %s\n", qPrintable(server.errorString()));
        return 1;
    }

    // Must come before the sigaction calls, or an early signal would write to descriptor -1 and be
    // lost. Until then SIGINT and SIGTERM end the process in the default way.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        std::perror("corvanel-testserver: socketpair");
        return 1;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        // The byte must be taken out, because the notifier fires again as long as the socket has
        // something to read.
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Lets restartable system calls carry on after the handler returns, where they would otherwise
    // fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Asks the server for its addresses instead of echoing the options, since with port 0 the
    // system picks the number.
    std::printf("HTTP base URL: %s\n", qPrintable(server.baseUrl().toString()));
    std::printf("Message port: %u\n", unsigned(server.tcpPort()));
    // A port of 0 here means that there is no TLS listener to announce.
    if (server.tlsPort() != 0) {
        std::printf("Message port over TLS: %u; its certificate (trust it with CLNCommon/caBundlePath):\n%s",
                    unsigned(server.tlsPort()), server.linkTlsCertificatePem().constData());
    }
    if (parser.isSet(demoOption)) {
        // Fixed demo fixture, not a secret: people need it to log in.
        std::printf("Demo account: %s (domain %s), password %s\n", kDemoAccount.account, kDemoAccount.domain,
                    kDemoAccount.password);
        std::printf("Second demo account (a colleague to call): %s, password %s\n", kDemoAccount2.account,
                    kDemoAccount2.password);
        std::printf("Approve the QR code the client shows: curl -X POST %sdemo/approveQRCode\n",
                    qPrintable(server.baseUrl().toString()));
    }
    std::printf("Press Ctrl+C to stop.\n");
    // When stdout is a pipe or a file it is fully buffered, and a script waiting for the ports
    // would see nothing until exit.
    std::fflush(stdout);

    const int code = app.exec();
    // The demo media goes first, while the server it refers to is still running. The signal
    // sockets are closed last.
    demoMedia.reset();
    server.stop();
    std::printf("Stopped.\n");
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return code;
}
