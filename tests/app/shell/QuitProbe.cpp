// Quits the way the user does (AppDelegate::requestQuit) while pictures are being decoded, and
// prints "quit" the moment it does; the test measures from there to the program's end, which
// must come within a quit's seconds whatever the workers and the server do, and well before
// their end when the work under way stops at its next step.
//
//   quit_probe <folder> turn|decode|server|png
//
// turn    one decode holds the whole picture budget in a read that never returns; others wait
//         for their turn
// decode  a picture decode itself never returns (its file stopped answering), others wait
// server  as decode, and the user is logged in to a server that stopped answering (its thread
//         is held, as a stopped process would be: connections are taken, nothing is answered)
// png     a 9000x9000 PNG is being decoded to the size a sent picture goes at (seconds of work)

#include "BigPictures.h"
#include "TestSupport.h"

#include "shell/AccountBiz.h"
#include "shell/AppDelegate.h"
#include "shell/HelperClient.h"
#include "shell/PictureBudget.h"
#include "shell/PictureDecoder.h"
#include "shell/UserConfig.h"

#include <CLNMessage/CLNMessageSocketMgr.h>
#include <platform/Dispatch.h>
#include <platform/SecretStore.h>
#include <testserver/TestServer.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_stuck = -1; // a pipe nobody writes to: a read of it never returns

void readForEver()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t never = ::read(g_stuck, &byte, 1);
}

// A picture whose reads stop answering once the decoder is past its headers, as a file on a
// file system that stopped answering would.
class StoppingDevice : public QBuffer {
public:
    StoppingDevice(const QByteArray& bytes, std::atomic<bool>& reached)
        : m_reached(reached)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // Past the headers, once the decode has its turn.
        if (PictureBudget::held() > 0 && pos() > 0) {
            m_reached.store(true);
            readForEver();
        }
        return QBuffer::readData(data, max);
    }

private:
    std::atomic<bool>& m_reached;
};

// The local server on a thread of its own, so that it can be stopped without stopping the client.
struct ServerThread {
    QThread thread;
    QObject context;
    std::unique_ptr<corvanel::testserver::TestServer> server;
    ServerThread()
    {
        context.moveToThread(&thread);
        thread.start();
        run([this] {
            server = std::make_unique<corvanel::testserver::TestServer>();
            server->start();
            server->seedDemo();
        });
    }
    void run(const std::function<void()>& work) { QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection); }
    void stop() { QMetaObject::invokeMethod(&context, readForEver, Qt::QueuedConnection); }
};

bool logIn(ServerThread& server)
{
    corvanel::SecretStore::instance().setFileFallbackOnly(true);
    corvanel::SecretStore::instance().setInMemoryServiceForTesting(true);
    QUrl base;
    quint16 port = 0;
    server.run([&] {
        base = server.server->baseUrl();
        port = server.server->tcpPort();
    });
    HelperClient::setServerURL(base.toString());
    CLNMessageSocketMgr::setServer(base.toString(), port);
    std::optional<LoginOutcome> outcome;
    AccountBiz::loginWithOutcome(QStringLiteral("demo"), QStringLiteral("corvanel123"), true,
        [&](LoginOutcome result, const QString&) { outcome = result; });
    return corvanel::test::waitUntil([&] { return outcome.has_value(); }, 20000) && *outcome == LoginOutcome::Success
        && UserConfig::getUserAlreadyLogin();
}

// Quits as the user does once the event loop runs, saying so the moment it does.
int quitAndRun(QApplication& app)
{
    QTimer::singleShot(0, &app, [] {
        std::printf("quit\n");
        std::fflush(stdout);
        AppDelegate::requestQuit();
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quit_probe <folder> turn|decode|server\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray pipe = QFile::encodeName(folder + QStringLiteral("/pipe"));
    if (::mkfifo(pipe.constData(), 0600) != 0 || (g_stuck = ::open(pipe.constData(), O_RDWR)) < 0) {
        return 3;
    }
    const char* mode = argv[2];
    const bool server = std::strcmp(mode, "server") == 0;
    const bool png = std::strcmp(mode, "png") == 0;
    if (!server && !png && std::strcmp(mode, "turn") != 0 && std::strcmp(mode, "decode") != 0) {
        return 2;
    }
    corvanel::test::ScopedTestRoot root;
    if (png) {
        const QString path = folder + QStringLiteral("/large.png");
        if (!corvanel::test::writeBigPng(path, QSize(9000, 9000))) {
            return 5;
        }
        corvanel::Dispatch::pictures([path] { PictureDecoder::readFile(path, { QSize(1920, 1920) }); });
        // Its turn taken, the decode is under way row by row.
        while (PictureBudget::held() == 0) {
            QThread::msleep(1);
        }
        return quitAndRun(app);
    }
    // Leaked: a stopped server's thread never ends, and waiting for it is what must not happen.
    auto* serverThread = server ? new ServerThread : nullptr;
    if (serverThread && !logIn(*serverThread)) {
        std::fprintf(stderr, "quit_probe: the login failed\n");
        return 4;
    }

    // Decoded at its own size, a 5000x4000 photo takes most of the budget; at half its size it
    // no longer fits beside that.
    const QString photo = folder + QStringLiteral("/photo.jpg");
    if (!corvanel::test::writeBigJpeg(photo, QSize(5000, 4000))) {
        return 5;
    }
    QFile file(photo);
    if (!file.open(QIODevice::ReadOnly)) {
        return 5;
    }
    const QByteArray bytes = file.readAll();
    static std::atomic<bool> reached { false };
    constexpr int kWaiting = 6;
    if (std::strcmp(mode, "turn") == 0) {
        corvanel::Dispatch::pictures([] {
            const PictureBudget::Turn turn(PictureBudget::kBytes);
            reached.store(true);
            readForEver();
        });
    } else {
        corvanel::Dispatch::pictures([bytes] {
            StoppingDevice device(bytes, reached);
            PictureDecoder::read(device, {});
        });
    }
    while (!reached.load()) {
        QThread::msleep(1);
    }
    for (int i = 0; i < kWaiting; ++i) {
        corvanel::Dispatch::pictures([bytes] { PictureDecoder::readBytes(bytes, { QSize(2500, 2000) }); });
    }
    while (PictureBudget::waiting() < std::min(kWaiting, QThread::idealThreadCount() - 1)) {
        QThread::msleep(1);
    }
    if (serverThread) {
        serverThread->stop();
    }
    return quitAndRun(app);
}
