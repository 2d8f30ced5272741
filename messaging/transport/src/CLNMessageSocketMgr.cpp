#include <CLNMessage/CLNMessageSocketMgr.h>

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNMessageSocketFormatter.h>
#include <CLNMessage/CLNMinaProtocol.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/SerialQueue.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace {

using corvanel::logInfo;
using corvanel::logWarning;

// Bodies handed to the read queue at once: enough to store chat messages in few transactions,
// few enough that a batch is handled in a fraction of a second.
constexpr qsizetype kMaxBodiesPerBatch = 1000;
// Bytes of bodies handed over at once (one body may be longer).
constexpr qsizetype kBatchBytes = qsizetype(mina::kSocketReadBufferBytes);
// Batches handed to the read queue and not yet handled: the next one is taken while one is
// being handled, so the queue goes on without waiting for the main thread to read and hand
// over again.
constexpr int kMaxBatchesInFlight = 2;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct ServerAddress {
    std::mutex mutex;
    bool loaded = false;
    QString host;
    quint16 port = mina::kDefaultPort;

    void loadLocked()
    {
        if (loaded) {
            return;
        }
        loaded = true;
        auto& defaults = corvanel::UserDefaults::standard();
        host = defaults.stringValue(QString::fromLatin1(mina::kHostSetting), QString::fromLatin1(mina::kBuiltInHost));
        const qint64 stored = defaults.integerValue(QString::fromLatin1(mina::kPortSetting), mina::kDefaultPort);
        port = stored > 0 && stored <= 65535 ? quint16(stored) : mina::kDefaultPort;
    }
};

ServerAddress& serverAddress()
{
    static ServerAddress* address = new ServerAddress;
    return *address;
}

void postConnectState(bool connected)
{
    corvanel::NotificationCenter::defaultCenter().postOnMain(
        kNotifyConnectStateChange, {{kNotifyKeyConnect, connected}});
}

// Follows the system's view of the network where a backend loads; without one the network
// counts as always reachable and nothing is reported.
class NetworkMonitor {
public:
    void restart(QObject* owner, std::function<void()> reachable, std::function<void()> unreachable)
    {
        delete m_context;
        m_context = nullptr;
        QNetworkInformation* info = backend();
        if (!info) {
            return;
        }
        m_context = new QObject(owner);
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, m_context,
            [reachable, unreachable](QNetworkInformation::Reachability value) {
                if (value == QNetworkInformation::Reachability::Disconnected) {
                    unreachable();
                } else {
                    reachable();
                }
            });
    }

private:
    static QNetworkInformation* backend()
    {
        static bool tried = false;
        if (!tried) {
            tried = true;
            if (!QNetworkInformation::loadDefaultBackend()) {
                QNetworkInformation::loadBackendByName(u"glib");
            }
        }
        return QNetworkInformation::instance();
    }

    QPointer<QObject> m_context;
};

} // namespace

class CLNMessageSocketMgr::Private : public QObject {
public:
    explicit Private(CLNMessageSocketMgr* q) : q(q)
    {
        heartbeat.setSingleShot(false);
        reconnect.setSingleShot(true);
        connectTimeout.setSingleShot(true);
        bodyTimeout.setSingleShot(true);
        QObject::connect(&heartbeat, &QTimer::timeout, this,
            [this] { this->q->sendDataMsg(CLNMessageSocketFormatter::heartBeat()); });
        QObject::connect(&reconnect, &QTimer::timeout, this, [this] {
            if (!notReconnect.load()) {
                this->q->connect();
            }
        });
        QObject::connect(&connectTimeout, &QTimer::timeout, this, [this] {
            dropped(QStringLiteral("connect timed out"));
        });
        QObject::connect(&bodyTimeout, &QTimer::timeout, this, [this] {
            protocolError(QStringLiteral("[MINA_REC] 读取数据正文超时"));
        });
    }

    CLNMessageSocketMgr* q;
    QPointer<QTcpSocket> socket;
    NetworkMonitor monitor;

    std::atomic<bool> connecting{false};
    std::atomic<bool> minaReachable{false};
    std::atomic<bool> networkReachable{true};
    std::atomic<bool> tokenSNSent{false};
    // Sending the connection login and marking it sent are one step: the token poll, the
    // confirmation path and an interactive login may all try at once.
    std::mutex loginMutex;
    std::atomic<bool> notReconnect{false};
    std::atomic<bool> socketConnected{false};
    std::atomic<bool> socketOpen{false};
    // Bumped at every attempt and close: work of an older connection is ignored.
    std::atomic<quint64> generation{0};
    // Failed attempts in a row since the server last sent a whole frame. Each one doubles the
    // wait before the next attempt, and only the first of such a run is logged: a port that
    // refuses, or answers in another protocol, costs neither a core nor the log.
    std::atomic<int> failures{0};
    // When the latest of them was counted, in steady-clock milliseconds.
    std::atomic<qint64> lastFailureAt{0};
    // The refused certificate has been logged and announced in this run of failures, and why.
    bool certificateRefusedSaid = false;
    QString certificateRefusal;

    // Read loop, main thread only.
    bool firstRemoteDataArrived = false;
    bool dataLengthRead = false;
    int batchesInFlight = 0;
    quint32 bodyLength = 0;
    QByteArray buffer;
    qsizetype bufferPos = 0;
    std::atomic<qint64> peakBuffered{0};
    std::unique_ptr<corvanel::SerialQueue> readQueue;

    // Children, so they follow this object to the main thread.
    QTimer heartbeat{this};
    QTimer reconnect{this};
    QTimer connectTimeout{this};
    QTimer bodyTimeout{this};

    std::mutex outboxMutex;
    std::deque<std::pair<quint64, QByteArray>> outbox;
    bool flushScheduled = false;

    void resetRead()
    {
        dataLengthRead = false;
        batchesInFlight = 0;
        bodyLength = 0;
        buffer.clear();
        bufferPos = 0;
        bodyTimeout.stop();
    }

    // Forgets the socket without hearing from it again, then closes it.
    void discardSocket()
    {
        if (!socket) {
            return;
        }
        QTcpSocket* old = socket;
        socket = nullptr;
        old->disconnect(this);
        // What was written before the close still goes out (the logout frame at quit).
        if (old->state() == QAbstractSocket::ConnectedState) {
            old->flush();
        }
        old->abort();
        old->deleteLater();
        socketConnected = false;
        socketOpen = false;
    }

    bool startSocket(const QString& host, quint16 port)
    {
        discardSocket();
        if (host.isEmpty() || port == 0) {
            return false;
        }
        const bool tls = CLNMessageSocketMgr::usesTls();
        QTcpSocket* s = nullptr;
        if (tls) {
            auto* secure = new QSslSocket(this);
            secure->setSslConfiguration(CLNCommonNetwork::tlsConfiguration());
            secure->setPeerVerifyName(host);
            // The frames start once the server is verified; a refused certificate ends the
            // attempt like any failed connect (and it is retried the same way).
            QObject::connect(secure, &QSslSocket::encrypted, this, [this] { connected(); });
            QObject::connect(secure, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
                QStringList texts;
                for (const QSslError& error : errors) {
                    texts.append(error.errorString());
                }
                certificateRefused(texts.join(QStringLiteral("; ")));
            });
            s = secure;
        } else {
            s = new QTcpSocket(this);
            QObject::connect(s, &QTcpSocket::connected, this, [this] { connected(); });
        }
        s->setReadBufferSize(mina::kSocketReadBufferBytes);
        socket = s;
        QObject::connect(s, &QTcpSocket::readyRead, this, [this] { readyRead(); });
        QObject::connect(s, &QAbstractSocket::stateChanged, this, [this, s](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState) {
                dropped(s->errorString());
            } else {
                socketOpen = true;
            }
        });
        socketOpen = true;
        if (tls) {
            static_cast<QSslSocket*>(s)->connectToHostEncrypted(host, port);
        } else {
            s->connectToHost(host, port);
        }
        connectTimeout.start(corvanel::Clock::scaled(mina::kConnectTimeoutMs));
        return true;
    }

    bool quiet() const { return failures.load() > 0; }

    // A line said once per attempt: left out while attempts keep failing.
    void statusLog(const QString& text) const
    {
        if (!quiet()) {
            logInfo(text);
        }
    }

    int retryDelayMs() const
    {
        const int doublings = std::clamp(failures.load() - 1, 0, 16);
        return int(std::min<qint64>(qint64(mina::kReconnectDelayMs) << doublings, mina::kReconnectDelayMaxMs));
    }

    // An attempt failed (refused, timed out, closed, or the server spoke no frames): the next
    // one waits, longer at each failure in a row, and the run is logged at its start only.
    void failed(const QString& line, bool warning)
    {
        if (!quiet() && !line.isEmpty()) {
            warning ? logWarning(line) : logInfo(line);
        }
        lastFailureAt = steadyMs();
        failures = std::min(failures.load() + 1, 1000);
        if (notReconnect.load()) {
            logInfo(QStringLiteral("[MINA_STATUS] 变量 _notReconnect = YES, 不再尝试重新连接"));
            return;
        }
        if (failures.load() == 1) {
            logInfo(QStringLiteral("[MINA_STATUS] %1秒后重试，连续失败时间隔逐次加倍（最长%2秒），恢复前不再逐次记录")
                        .arg(corvanel::Clock::scaled(retryDelayMs()) / 1000.0)
                        .arg(corvanel::Clock::scaled(mina::kReconnectDelayMaxMs) / 1000.0));
        }
        reconnect.start(corvanel::Clock::scaled(retryDelayMs()));
    }

    // The server sent what is not a frame, or stalled inside one: closed, then retried as any
    // failed attempt is (at once would hammer a port that speaks another protocol).
    void protocolError(const QString& warning)
    {
        if (!quiet()) {
            logWarning(warning);
        }
        q->disConnect();
        failed(QString(), true);
    }

    // A whole frame arrived: the server speaks the link, so a run of failures is over.
    void serverSpoke()
    {
        const int failedBefore = failures.exchange(0);
        certificateRefusedSaid = false;
        certificateRefusal.clear();
        if (failedBefore > 0) {
            logInfo(QStringLiteral("[MINA_STATUS] MINA连接恢复，此前连续失败%1次").arg(failedBefore));
        }
    }

    void certificateRefused(const QString& reason)
    {
        if (certificateRefusedSaid) {
            return;
        }
        certificateRefusedSaid = true;
        certificateRefusal = reason;
        logWarning(QStringLiteral("[MINA_STATUS] TLS refused: %1").arg(reason));
        corvanel::NotificationCenter::defaultCenter().postOnMain(
            kNotifyConnectCertificateRefused, {{kNotifyKeyReason, reason}});
    }

    void connected()
    {
        connectTimeout.stop();
        connecting = false;
        networkReachable = true;
        minaReachable = true;
        socketConnected = true;
        firstRemoteDataArrived = false;
        statusLog(QStringLiteral("[MINA_STATUS] MINA连接成功,host:%1,port:%2").arg(host()).arg(port()));
        resetRead();
        // Behind any body of the old connection still being decoded.
        onReadQueue([] { CLNIncomingMessageProcess::connectionRestarted(); });
        q->sendDataMsg(CLNMessageSocketFormatter::appConnectWithDeviceId(CLNCommonConfig::deviceId()), false, true);
        heartbeat.start(corvanel::Clock::scaled(mina::kHeartbeatIntervalMs));
    }

    // The socket went down by itself (peer close, refused, time-out).
    void dropped(const QString& error)
    {
        discardSocket();
        ++generation;
        resetRead();
        heartbeat.stop();
        connectTimeout.stop();
        connecting = false;
        minaReachable = false;
        postConnectState(false);
        failed(QStringLiteral("[MINA_STATUS] MINA断开连接(socketDidDisconnect),err = %1").arg(error), false);
    }

    void readyRead()
    {
        if (!socket) {
            return;
        }
        pump();
    }

    // Takes from the socket what the frame under way needs, and at most a batch's worth ahead
    // of it. While the batches in flight are being handled nothing is read: the socket's capped
    // buffer fills and TCP holds the server back, so a flood costs at most one frame and the
    // batches in flight.
    void fill()
    {
        if (!socket || batchesInFlight >= kMaxBatchesInFlight) {
            return;
        }
        const qsizetype need = dataLengthRead ? qsizetype(bodyLength) : 4;
        const qsizetype wanted = std::max<qsizetype>(need, kBatchBytes);
        const qsizetype have = buffer.size() - bufferPos;
        if (have < wanted && socket->bytesAvailable() > 0) {
            buffer.append(socket->read(wanted - have));
            peakBuffered = std::max(peakBuffered.load(), qint64(buffer.size()));
        }
    }

    // Hands the bodies complete in the buffer to the read queue, in batches, while fewer than
    // the most batches are in flight.
    void pump()
    {
        while (socket && batchesInFlight < kMaxBatchesInFlight && handOver()) {
        }
    }

    // Takes the bodies complete in the buffer (lengths read on the way) and hands them to the
    // read queue together, behind the batch in flight if there is one; false when none was
    // complete.
    bool handOver()
    {
        fill();
        const qsizetype available = buffer.size() - bufferPos;
        if (available > 0) {
            if (!firstRemoteDataArrived) {
                firstRemoteDataArrived = true;
                postConnectState(true);
            }
            networkReachable = true;
            minaReachable = true;
        }
        QList<QByteArray> bodies;
        qsizetype batchBytes = 0;
        while (bodies.size() < kMaxBodiesPerBatch && batchBytes < kBatchBytes) {
            if (!dataLengthRead) {
                if (buffer.size() - bufferPos < 4) {
                    break;
                }
                const auto* b = reinterpret_cast<const uchar*>(buffer.constData() + bufferPos);
                const quint32 length = qFromBigEndian<quint32>(b);
                // A head after bodies taken, or behind a batch in flight, is read only with
                // its whole body: the bodies before a bad head are handled first, and the
                // body's time-out does not run while they are.
                const bool behind = !bodies.isEmpty() || batchesInFlight > 0;
                if (behind && (length == 0 || length > mina::kMaxFrameLength
                                  || buffer.size() - bufferPos - 4 < qsizetype(length))) {
                    break;
                }
                bufferPos += 4;
                statusLog(QStringLiteral("[MINA_REC_DATA_HEAD] %1 %2 %3 %4 计算长度 = %5")
                              .arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]).arg(length));
                if (length == 0 || length > mina::kMaxFrameLength) {
                    protocolError(QStringLiteral("[MINA_REC] 错误的数据头"));
                    return false;
                }
                dataLengthRead = true;
                bodyLength = length;
                bodyTimeout.start(corvanel::Clock::scaled(mina::kBodyReadTimeoutMs));
                if (bodies.isEmpty()) {
                    fill(); // the first body may be longer than a batch
                }
            }
            if (buffer.size() - bufferPos < qsizetype(bodyLength)) {
                break;
            }
            bodyTimeout.stop();
            bodies.append(buffer.mid(bufferPos, bodyLength));
            bufferPos += bodyLength;
            batchBytes += bodyLength;
            dataLengthRead = false;
        }
        if (bufferPos == buffer.size()) {
            buffer.clear();
            bufferPos = 0;
        } else if (bufferPos > buffer.size() / 2) {
            buffer.remove(0, bufferPos);
            bufferPos = 0;
        }
        if (bodies.isEmpty()) {
            return false;
        }
        serverSpoke();
        ++batchesInFlight;
        const quint64 gen = generation.load();
        // What was read now belongs to the store open now, whenever the read queue gets to it.
        onReadQueue([this, bodies = std::move(bodies), gen, store = CLNMessageDBUtil::opening()] {
            const MCChatBiz::IncomingBatch batch(store);
            CLNIncomingMessageProcess::incomingFrames(bodies);
            corvanel::Dispatch::main([this, gen] {
                if (gen != generation.load()) {
                    return;
                }
                --batchesInFlight;
                pump();
            });
        });
        return true;
    }

    void onReadQueue(std::function<void()> task)
    {
        if (!readQueue) {
            readQueue = std::make_unique<corvanel::SerialQueue>(QStringLiteral("_minaReadQueue"));
        }
        readQueue->async(std::move(task));
    }

    void enqueue(const QByteArray& frame)
    {
        bool flushNow = false;
        {
            std::lock_guard lock(outboxMutex);
            outbox.emplace_back(generation.load(), frame);
            if (corvanel::Dispatch::isMainThread()) {
                flushNow = true;
            } else if (!flushScheduled) {
                flushScheduled = true;
                corvanel::Dispatch::main([this] { flush(); });
            }
        }
        if (flushNow) {
            flush();
        }
    }

    void flush()
    {
        std::deque<std::pair<quint64, QByteArray>> frames;
        {
            std::lock_guard lock(outboxMutex);
            frames.swap(outbox);
            flushScheduled = false;
        }
        for (const auto& [gen, frame] : frames) {
            if (socket && gen == generation.load() && socket->state() == QAbstractSocket::ConnectedState) {
                socket->write(frame);
            }
        }
    }
};

// ---- CLNMessageSocketMgr ------------------------------------------------------------------------

CLNMessageSocketMgr& CLNMessageSocketMgr::sharedInstance()
{
    // Lives for the whole process; its objects belong to the main thread whoever asks first.
    static CLNMessageSocketMgr* instance = [] {
        auto* mgr = new CLNMessageSocketMgr;
        if (auto* app = QCoreApplication::instance()) {
            mgr->d->moveToThread(app->thread());
            // The read queue's thread must not outlive the objects its work touches.
            qAddPostRoutine([] { sharedInstance().shutdown(); });
        }
        return mgr;
    }();
    return *instance;
}

void CLNMessageSocketMgr::shutdown()
{
    disConnectAndNotReConnect();
    // A batch waiting for a full disk would keep the worker for good.
    MCChatBiz::stopHoldingIncoming();
    // Runs what is queued, then joins the worker.
    std::unique_ptr<corvanel::SerialQueue> queue = std::move(d->readQueue);
    queue.reset();
}

CLNMessageSocketMgr::CLNMessageSocketMgr() : d(std::make_unique<Private>(this)) {}

CLNMessageSocketMgr::~CLNMessageSocketMgr() = default;

bool CLNMessageSocketMgr::setServer(const QString& serverURL, quint16 port)
{
    QString host = serverURL;
    if (host.startsWith(QLatin1String("http://"))) {
        host.remove(0, 7);
    }
    if (host.startsWith(QLatin1String("https://"))) {
        host.remove(0, 8);
    }
    if (host.endsWith(QLatin1Char('/'))) {
        host.chop(1);
    }
    const auto colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host.truncate(colon);
    }
    auto& address = serverAddress();
    std::lock_guard lock(address.mutex);
    address.loadLocked();
    if (address.host == host && address.port == port) {
        return false;
    }
    address.host = host;
    address.port = port;
    return true;
}

QString CLNMessageSocketMgr::host()
{
    auto& address = serverAddress();
    std::lock_guard lock(address.mutex);
    address.loadLocked();
    return address.host;
}

quint16 CLNMessageSocketMgr::port()
{
    auto& address = serverAddress();
    std::lock_guard lock(address.mutex);
    address.loadLocked();
    return address.port;
}

bool CLNMessageSocketMgr::usesTls()
{
    return corvanel::UserDefaults::standard().boolValue(QString::fromLatin1(mina::kTlsSetting), false);
}

void CLNMessageSocketMgr::setUsesTls(bool on)
{
    corvanel::UserDefaults::standard().setValue(QString::fromLatin1(mina::kTlsSetting), on);
}

bool CLNMessageSocketMgr::connect()
{
    if (!corvanel::Dispatch::isMainThread()) {
        corvanel::Dispatch::main([this] { connect(); });
        return false;
    }
    if (d->socketConnected.load()) {
        logInfo(QStringLiteral("[MINA_STATUS] 准备连接时发现已经连接成功，忽略本次连接请求"));
        return false;
    }
    if (d->connecting.load()) {
        logInfo(QStringLiteral("[MINA_STATUS] 准备连接时发现正在连接MINA服务器，忽略本次连接请求"));
        return false;
    }
    d->minaReachable = false;
    d->tokenSNSent = false;
    d->notReconnect = false;
    d->reconnect.stop();
    ++d->generation;
    d->resetRead();
    d->peakBuffered = 0;
    d->connecting = true;
    const QString h = host();
    const quint16 p = port();
    d->statusLog(QStringLiteral("[MINA_STATUS] MINA准备链接到%1:%2").arg(h).arg(p));
    const bool started = d->startSocket(h, p);
    d->statusLog(QStringLiteral("[MINA_STATUS] connectToHost返回值 = %1").arg(started ? 1 : 0));
    d->monitor.restart(d.get(), [this] { networkBecameReachable(); }, [this] { networkBecameUnreachable(); });
    if (!started) {
        // A refused start must not leave the link dead: try again like after a drop.
        d->connecting = false;
        d->failed(QStringLiteral("[MINA_STATUS] 没有可连接的服务器地址 (%1:%2)").arg(h).arg(p), false);
    }
    return started;
}

void CLNMessageSocketMgr::disConnect()
{
    if (!corvanel::Dispatch::isMainThread()) {
        corvanel::Dispatch::main([this] { disConnect(); });
        return;
    }
    d->heartbeat.stop();
    d->statusLog(QStringLiteral("[MINA_STATUS] MINA主动断开连接::disConnect"));
    d->minaReachable = false;
    d->connecting = false;
    d->tokenSNSent = false;
    postConnectState(false);
    d->connectTimeout.stop();
    d->discardSocket();
    ++d->generation;
    d->resetRead();
}

void CLNMessageSocketMgr::disConnectAndNotReConnect()
{
    if (!corvanel::Dispatch::isMainThread()) {
        corvanel::Dispatch::main([this] { disConnectAndNotReConnect(); });
        return;
    }
    logInfo(QStringLiteral("[MINA_STATUS] MINA主动断开连接::disConnectAndNotReConnect"));
    d->minaReachable = false;
    d->notReconnect = true;
    d->reconnect.stop();
    disConnect();
    // Closed on purpose (sleep, another server, no network): the next attempt starts afresh.
    d->failures = 0;
    d->certificateRefusedSaid = false;
    d->certificateRefusal.clear();
}

void CLNMessageSocketMgr::sendDataMsg(const QByteArray& data)
{
    sendDataMsg(data, true, false);
}

void CLNMessageSocketMgr::sendDataMsg(const QByteArray& data, bool canSplit, bool cancelCheck)
{
    if (data.isEmpty()) {
        return;
    }
    if (!d->quiet()) {
        logInfo(QStringLiteral("[MINA_SEND] %1字节").arg(data.size()));
    }
    if (!d->socketConnected.load()) {
        logInfo(QStringLiteral("[MINA_STATUS] 准备发送消息,发现MINA没有联通，忽略本次发送"));
        return;
    }
    if (!cancelCheck && !d->tokenSNSent.load()) {
        logInfo(QStringLiteral("[MINA_STATUS] 准备发送消息,但是tokenSN未发送，忽略本次发送"));
        return;
    }
    if (canSplit && data.size() > mina::kSplitThresholdBytes) {
        for (const QByteArray& piece : CLNMessageSocketFormatter::piecesForFrame(data)) {
            sendDataMsg(piece, false, false);
        }
        return;
    }
    d->enqueue(data);
}

void CLNMessageSocketMgr::sendTokenSN()
{
    std::lock_guard lock(d->loginMutex);
    if (d->tokenSNSent.load()) {
        return; // a connection logs in once
    }
    // The login frame is queued before the connection counts as logged in: a chat frame sent
    // meanwhile from another thread is dropped rather than put on the wire ahead of the login.
    sendDataMsg(CLNMessageSocketFormatter::deviceLoginWithTokenSN(CLNCommonConfig::currentUserTokenSN()), false, true);
    d->tokenSNSent = true;
}

void CLNMessageSocketMgr::whenSent(int timeoutMs, std::function<void()> done)
{
    if (!corvanel::Dispatch::isMainThread()) {
        corvanel::Dispatch::main([this, timeoutMs, done = std::move(done)]() mutable { whenSent(timeoutMs, std::move(done)); });
        return;
    }
    d->flush();
    QTcpSocket* socket = d->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() == 0) {
        corvanel::Dispatch::main(std::move(done));
        return;
    }
    // One call of `done`, from whichever comes first: all written, the socket gone, the deadline.
    auto* waiter = new QObject(d.get());
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    const auto complete = [waiter, finish] {
        if (!*finish) {
            return;
        }
        const auto call = std::move(*finish);
        *finish = nullptr;
        waiter->deleteLater();
        call();
    };
    QObject::connect(socket, &QAbstractSocket::bytesWritten, waiter, [socket, complete] {
        if (socket->bytesToWrite() == 0) {
            complete();
        }
    });
    QObject::connect(socket, &QObject::destroyed, waiter, complete);
    QObject::connect(socket, &QAbstractSocket::stateChanged, waiter, complete);
    QTimer::singleShot(std::max(0, timeoutMs), waiter, complete);
}

void CLNMessageSocketMgr::sendUserLogout()
{
    std::lock_guard lock(d->loginMutex);
    d->tokenSNSent = false;
    sendDataMsg(CLNMessageSocketFormatter::deviceLogout(), false, true);
}

bool CLNMessageSocketMgr::isMINAConnected() const
{
    return d->socketOpen.load() && d->networkReachable.load() && d->minaReachable.load();
}

qint64 CLNMessageSocketMgr::peakReadBufferBytes() const
{
    return d->peakBuffered.load();
}

int CLNMessageSocketMgr::failedAttempts() const
{
    return d->failures.load();
}

qint64 CLNMessageSocketMgr::lastFailureSteadyMs() const
{
    return d->lastFailureAt.load();
}

QString CLNMessageSocketMgr::certificateRefusal() const
{
    return d->certificateRefusal;
}

bool CLNMessageSocketMgr::tokenSNSent() const
{
    return d->tokenSNSent.load();
}

void CLNMessageSocketMgr::setTokenSNSent(bool sent)
{
    d->tokenSNSent = sent;
}

void CLNMessageSocketMgr::systemWillSleep()
{
    disConnectAndNotReConnect();
}

void CLNMessageSocketMgr::systemDidWake()
{
    connect();
}

void CLNMessageSocketMgr::networkBecameReachable()
{
    if (!corvanel::Dispatch::isMainThread()) {
        corvanel::Dispatch::main([this] { networkBecameReachable(); });
        return;
    }
    d->networkReachable = true;
    logInfo(QStringLiteral("网络监控结果：联通"));
    if (isMINAConnected() || d->socketConnected.load()) {
        logInfo(QStringLiteral("[MINA_STATUS] 听说网络恢复了，但是已经存在MINA连接，不再重连接"));
        return;
    }
    logInfo(QStringLiteral("[MINA_STATUS] 听说网络恢复了，尝试重新连接到%1:%2").arg(host()).arg(port()));
    // A half-open attempt is abandoned for a fresh one.
    d->discardSocket();
    d->connecting = false;
    connect();
}

void CLNMessageSocketMgr::networkBecameUnreachable()
{
    if (!corvanel::Dispatch::isMainThread()) {
        corvanel::Dispatch::main([this] { networkBecameUnreachable(); });
        return;
    }
    d->networkReachable = false;
    d->minaReachable = false;
    logInfo(QStringLiteral("网络监控结果：没有联通，主动断开MINA连接"));
    disConnectAndNotReConnect();
    postConnectState(false);
}
