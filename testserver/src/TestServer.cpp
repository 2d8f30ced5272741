/*
 * Runs the local server the client is tested against: an HTTP side whose paths are answered by
 * handlers, and a message link that carries length-prefixed frames over TCP or TLS. The
 * constructor lets the services fill the handler tables; start() opens the ports. A request goes
 * from the gate to onHttpRequest(), which collects parameters, gets a reply from replyFor(),
 * records, writes and then signals. Link bytes go through onReadyRead(), which cuts them into
 * frames, records them and hands them to the handler for their intent. Tests can replace, delay or
 * hold replies, and wait for recorded traffic.
 */
#include "TestServerPrivate.h"

#include <QDateTime>
#include <QSet>

#include "AccountService.h"
#include "AnnouncementService.h"
#include "AppService.h"
#include "BookingService.h"
#include "ClassicMeetingService.h"
#include "CompanyService.h"
#include "ContactsService.h"
#include "DirectoryArchiveService.h"
#include "FavoriteService.h"
#include "GroupService.h"
#include "HttpGate.h"
#include "HistoryService.h"
#include "LoginService.h"
#include "LotteryService.h"
#include "MeetingLinkPage.h"
#include "MessageLinkService.h"
#include "PublicAccountService.h"
#include "ResourceService.h"
#include "WebPageService.h"
#include "LinkTlsIdentity.h"

#include <testserver/CallService.h>
#include <testserver/ChatService.h>
#include <testserver/DemoData.h>
#include <testserver/SessionListService.h>
#include <testserver/WorkspaceService.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <utility>

namespace corvanel::testserver {

namespace {

// Larger frames mean a broken or hostile client; the connection is closed. The client cuts any
// frame over a kilobyte into pieces, so this leaves it ample room.
constexpr quint32 kMaxFrameBytes = 1024u * 1024u;
// Smaller than the largest frame, which is no obstacle: onReadyRead() moves the bytes into the
// connection's own buffer, so a long frame is gathered over several reads.
constexpr qint64 kLinkReadBufferBytes = 256 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Codes without an entry still get a word, so the status line stays complete.
    default: return "Status";
    }
}

// Form encoding: '+' is a space, then percent-decoding as UTF-8.
void addFormItems(QVariantMap& params, QByteArray encoded)
{
    // This must come before the decoding, which leaves '+' alone and would make an encoded plus
    // look the same. "a+b%2Bc" becomes "a%20b%2Bc" and then "a b+c".
    encoded.replace('+', "%20");
    const QUrlQuery query(QString::fromLatin1(encoded));
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        // A repeated name keeps its last value: "a=1&a=2" leaves 2.
        params.insert(item.first, item.second);
    }
}

QByteArray serialiseReply(const HttpReply& reply, bool withBody)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) {
        out += "Content-Type: " + reply.contentType + "\r\n";
    }
    // The length is that of the body even when the body is left out, so a HEAD request learns what
    // a GET would send.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        // Both lines are already written from the reply's own fields. A second copy could
        // contradict the real length and make the client misread where the reply ends.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            continue;
        }
        out += name + ": " + value + "\r\n";
    }
    out += "\r\n";
    if (withBody) {
        out += reply.body;
    }
    return out;
}

// Splits a payload at its first brace: PORTAL2APP{"modle":"CAS"} gives the intent PORTAL2APP and
// one JSON field. Without a brace the whole payload is the intent. JSON that does not parse leaves
// the intent readable, the map empty and jsonValid false. Frames of both directions pass through
// here.
FrameRecord decodeFrame(const QByteArray& payload)
{
    FrameRecord frame;
    frame.payload = payload;
    const auto brace = payload.indexOf('{');
    if (brace < 0) {
        frame.intent = QString::fromUtf8(payload);
        return frame;
    }
    frame.intent = QString::fromUtf8(payload.left(brace));
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(payload.mid(brace), &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        frame.json = doc.object().toVariantMap();
        frame.jsonValid = true;
    }
    return frame;
}

// Each byte gives two digits, so 16 bytes make a 32-character string. The system generator is
// used, which needs no seeding.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

// Runs the event loop until done() or the time-out; re-checks whenever `signal` fires.
template <typename Signal>
bool waitFor(TestServer* server, Signal signal, const std::function<bool()>& done, int timeoutMs)
{
    // What is waited for may have arrived before the call; its signal would not come again.
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object, so the connection ends with it and the lambda cannot run
    // after its captured references are gone.
    QObject::connect(server, signal, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    timer.start(timeoutMs);
    loop.exec();
    // Asked once more, so that a condition met without the signal, or just at the time-out, still
    // counts.
    return done();
}

// What a guest's link may send: the link's own frames. A split frame is refused too, since none
// of these needs one.
bool guestMaySend(const QString& intent)
{
    static const QSet<QString> intents { QStringLiteral("DEVICECONNECT"), QStringLiteral("DEVICELOGIN"),
        QStringLiteral("DEVICELOGOUT"), QStringLiteral("HEARTBEAT") };
    return intents.contains(intent);
}

// What reaches a guest's link: the link's own frames and events of the calls it is in (the call
// server sends those to its members alone).
bool guestMayReceive(const QByteArray& payload)
{
    // If the JSON cannot be read the map is empty, so a PORTAL2APP frame of that kind is held
    // back.
    const FrameRecord frame = decodeFrame(payload);
    if (frame.intent == QLatin1String("MINACONFIRM") || frame.intent == QLatin1String("HEARTBEAT")) {
        return true;
    }
    return frame.intent == QLatin1String("PORTAL2APP") && frame.json.value(QStringLiteral("modle")).toString() == QLatin1String("CAS");
}

} // namespace

// replyFor() compares a request's path with these entries exactly, so they are written without a
// leading slash. For a guest's token a path outside the set is refused before its handler is
// looked up.
const QSet<QString>& TestServer::guestRoutes()
{
    static const QSet<QString> routes {
        QStringLiteral("out/interface/getAllServiceAddressList"),
        QStringLiteral("caas/search/callState"),
        QStringLiteral("caas/action/addCall"), // only itself: inviting is the host's
        QStringLiteral("caas/action/successAddCall"),
        QStringLiteral("caas/action/heartBeat"),
        QStringLiteral("caas/action/muteCall"), // only itself: muting others is the host's
        QStringLiteral("caas/action/successRemoveCall"),
        QStringLiteral("vclient/account/guestLogout"),
        QStringLiteral("vclient/account/logout"),
    };
    return routes;
}

// The common key form of the path tables: "//a/b" becomes "a/b", while case and a trailing slash
// stay. Requests are looked up by their path as it comes, so the gate has to deliver it in this
// form.
QString normalisedPath(const QString& path)
{
    QString out = path;
    while (out.startsWith(QLatin1Char('/'))) {
        out.remove(0, 1);
    }
    return out;
}

// ---- records and replies ------------------------------------------------------------------------

QByteArray HttpRequestRecord::header(const QByteArray& name) const
{
    // The first match wins, and a missing header looks the same as an empty one.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QString HttpRequestRecord::param(const QString& key) const
{
    // A missing parameter gives an empty string, so handlers test isEmpty() for both cases. A
    // nested JSON object or array has no string form and reads as empty too.
    return params.value(key).toString();
}

bool HttpRequestRecord::isMultipart() const
{
    return header("Content-Type").trimmed().toLower().startsWith("multipart/");
}

HttpReply HttpReply::envelope(int result, const QString& msg, const QVariantMap& fields)
{
    QVariantMap object = fields;
    // Inserted after the fields are copied, so a field named "result" cannot override the
    // argument.
    object.insert(QStringLiteral("result"), result);
    // Null and empty differ here: an empty message is still sent as "msg", and a null QString
    // leaves the field out.
    if (!msg.isNull()) {
        object.insert(QStringLiteral("msg"), msg);
    }
    return json(object);
}

HttpReply HttpReply::ok(const QVariantMap& fields)
{
    return envelope(0, QStringLiteral(""), fields);
}

HttpReply HttpReply::failure(const QString& msg, const QVariantMap& fields)
{
    return envelope(1, msg, fields);
}

HttpReply HttpReply::forcedLogout(const QString& msg, int force)
{
    return envelope(1, msg, {{QStringLiteral("force"), force}});
}

HttpReply HttpReply::json(const QVariantMap& object, int status)
{
    return raw(QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact),
               "application/json", status);
}

HttpReply HttpReply::httpStatus(int status, const QByteArray& body, const QByteArray& contentType)
{
    return raw(body, contentType, status);
}

HttpReply HttpReply::raw(const QByteArray& body, const QByteArray& contentType, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

// onHttpRequest() records and announces such a request but writes nothing for it, so the client
// meets its own time-out.
HttpReply HttpReply::silent()
{
    HttpReply reply;
    reply.delivery = Delivery::Silent;
    return reply;
}

HttpReply HttpReply::endless(const QByteArray& chunk, const QByteArray& contentType, qint64 declaredLength)
{
    HttpReply reply;
    reply.delivery = Delivery::Endless;
    // The chunk must not be empty: startEndless() fills up to four times its size, and four times
    // zero would send nothing at all.
    reply.body = chunk.isEmpty() ? QByteArray(64 * 1024, ' ') : chunk;
    reply.contentType = contentType;
    reply.declaredLength = declaredLength;
    return reply;
}

HttpReply HttpReply::trickle(const QByteArray& piece, int intervalMs, qint64 declaredLength, const QByteArray& contentType)
{
    HttpReply reply;
    reply.delivery = Delivery::Trickle;
    // An empty piece would never use up the declared length. The interval below is at least 1 ms
    // for a similar reason: a zero timer would fire on every pass of the event loop.
    reply.body = piece.isEmpty() ? QByteArray(1, 'x') : piece;
    reply.contentType = contentType;
    reply.declaredLength = declaredLength;
    reply.trickleIntervalMs = std::max(1, intervalMs);
    return reply;
}

HttpReply HttpReply::closing(const QByteArray& body, const QByteArray& contentType, int status)
{
    HttpReply reply;
    reply.delivery = Delivery::Closing;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

// ---- life ---------------------------------------------------------------------------------------

TestServer::TestServer(QObject* parent) : TestServer(Options{}, parent) {}

// Installing fills tables and opens no port. Registering a path again replaces its handler, so
// this order decides when two services name the same one. The port is unknown until start(), so
// handlers have to ask for baseUrl() when they answer, as the download addresses do.
TestServer::TestServer(const Options& options, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->options = options;
    AccountService::install(*this);
    CompanyService::install(*this);
    ContactsService::install(*this);
    DirectoryArchiveService::install(*this);
    GroupService::install(*this);
    HistoryService::install(*this);
    LotteryService::install(*this);
    LoginService::install(*this);
    PublicAccountService::install(*this);
    ResourceService::install(*this);
    MessageLinkService::install(*this);
    AppService::install(*this);
    CallService::install(*this);
    MeetingLinkPage::install(*this);
    ChatService::install(*this);
    FavoriteService::install(*this);
    AnnouncementService::install(*this);
    WebPageService::install(*this);
    WorkspaceService::install(*this);
    SessionListService::install(*this);
    BookingService::install(*this);
    ClassicMeetingService::install(*this);
}

TestServer::~TestServer()
{
    // Has to happen here: the child objects are deleted by ~QObject, after `d` is gone, and the
    // slots for closing connections still use `d`.
    stop();
}

// Opens the HTTP port, the message port and, if asked for, the TLS port. A failure at any of them
// calls stop(), which closes what was already open but leaves errorString() for the caller.
// Calling it on a running server changes nothing.
bool TestServer::start()
{
    if (isListening()) {
        return true;
    }
    d->errorString.clear();

    // The judge sees the request's head as the server will see the request.
    auto* gate = new HttpGate(
        d->options.http,
        [this](const HttpRequestRecord& head) {
            // The body has not been read at this point, so a token sent inside it cannot raise the
            // limit; it has to be in the query or a header.
            QString token = QUrlQuery(head.query).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
            if (token.isEmpty()) {
                token = QString::fromUtf8(head.header("token"));
            }
            HttpGate::Verdict verdict;
            verdict.routeExists = answers(head.path);
            const BodyLimit limit = d->bodyLimits.value(head.path);
            // A limit set for sessions needs a known token. For storage/file/saveChunkedFile a
            // signed-in request gets the 2 MiB set there, another one kDefaultBodyLimit. A path
            // without an entry takes the defaults of BodyLimit.
            verdict.bodyLimit = !limit.sessionsOnly || sessionForToken(token) ? limit.bytes : kDefaultBodyLimit;
            return verdict;
        },
        [this](HttpRequestRecord request, QTcpSocket* socket, const std::function<void()>& answered) {
            onHttpRequest(std::move(request), socket, answered);
        },
        this);
    d->httpGate = gate;
    if (!gate->listen(QHostAddress::LocalHost, d->options.httpPort)) {
        d->errorString = QStringLiteral("HTTP server cannot listen on 127.0.0.1:%1").arg(d->options.httpPort);
        stop();
        return false;
    }
    d->httpPort = gate->serverPort();

    d->tcp = new QTcpServer(this);
    connect(d->tcp, &QTcpServer::newConnection, this, &TestServer::onNewConnection);
    if (!d->tcp->listen(QHostAddress::LocalHost, d->options.tcpPort)) {
        d->errorString = QStringLiteral("message server cannot listen on 127.0.0.1:%1: %2")
                             .arg(d->options.tcpPort)
                             .arg(d->tcp->errorString());
        stop();
        return false;
    }
    // Read back from the listener, because with 0 in the options the system picks the port.
    d->tcpPort = d->tcp->serverPort();
    d->acceptConnections = true;
    d->frameWatch = new QTimer(this);
    // Checks run at a quarter of the allowed time, kept between 10 and 1000 ms. With frameMs at
    // 2000 the timer runs every 500 ms, so a stalled frame ends its link after roughly 2000 to
    // 2500 ms.
    d->frameWatch->setInterval(std::clamp(d->options.link.frameMs / 4, 10, 1000));
    connect(d->frameWatch, &QTimer::timeout, this, [this] { endStalledFrames(); });
    d->frameWatch->start();
    if (d->options.linkTls && !startLinkTls()) {
        stop();
        return false;
    }
    return true;
}

// Opens the TLS variant of the message port. Its connections go to adoptConnections() like the
// plain ones and are treated the same from there on. The certificate is kept so that a client can
// be told to trust it.
bool TestServer::startLinkTls()
{
    const LinkTlsIdentity identity = makeLinkTlsIdentity();
    const QSslCertificate certificate(identity.certificatePem, QSsl::Pem);
    const QSslKey key(identity.privateKeyPem, QSsl::Ec, QSsl::Pem);
    if (!identity.isValid() || certificate.isNull() || key.isNull()) {
        d->errorString = QStringLiteral("no TLS identity for the message port");
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    // The server asks the client for no certificate; users sign in by frames and tokens.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    // Handshakes finish before a connection is pending; newConnection comes too early.
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] { adoptConnections(d->tls); });
    // Set before listen(), so that after a failure stop() finds the listener and deletes it.
    d->tls = server;
    if (!server->listen(QHostAddress::LocalHost, d->options.tlsPort)) {
        d->errorString = QStringLiteral("TLS message server cannot listen on 127.0.0.1:%1: %2")
                             .arg(d->options.tlsPort)
                             .arg(server->errorString());
        return false;
    }
    d->tlsPort = server->serverPort();
    d->tlsCertificatePem = identity.certificatePem;
    return true;
}

quint16 TestServer::tlsPort() const { return d->tlsPort; }
QByteArray TestServer::linkTlsCertificatePem() const { return d->tlsCertificatePem; }

// Links are dropped first, because their sockets are children of the listeners deleted next and
// their entries must leave the tables in the regular way. Handlers, prepared replies, sessions and
// company data stay, so a later start() goes on with them. Calling it twice does no harm, since
// the pointers are cleared.
void TestServer::stop()
{
    dropConnections();
    delete d->frameWatch;
    d->frameWatch = nullptr;
    if (d->tcp) {
        d->tcp->close();
        delete d->tcp;
        d->tcp = nullptr;
    }
    if (d->tls) {
        d->tls->close();
        delete d->tls;
        d->tls = nullptr;
    }
    d->tlsPort = 0;
    delete d->httpGate;  // and its connections
    d->httpGate = nullptr;
    d->httpPort = 0;
    d->tcpPort = 0;
}

bool TestServer::isListening() const
{
    // Looks at the objects, not at their sockets: a server told to accept no connections still
    // counts as listening, and start() leaves it as it is.
    return d->httpGate != nullptr && d->tcp != nullptr;
}

quint16 TestServer::httpPort() const { return d->httpPort; }
quint16 TestServer::tcpPort() const { return d->tcpPort; }

QUrl TestServer::baseUrl() const
{
    // The final slash matters: downloadUrlOf() appends to this text, and loginPayload() resolves
    // relative paths against it. Before start() the port is 0.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(d->httpPort));
}

QString TestServer::errorString() const { return d->errorString; }
const TestServer::Options& TestServer::options() const { return d->options; }

void TestServer::setClock(std::function<qint64()> msecsSinceEpoch) { d->clock = std::move(msecsSinceEpoch); }
qint64 TestServer::nowMsecs() const { return d->clock ? d->clock() : QDateTime::currentMSecsSinceEpoch(); }
void TestServer::setBookingTimeZone(const QTimeZone& zone)
{
    // An invalid zone selects the system's zone, so the stored one can be used without a check.
    d->bookingTimeZone = zone.isValid() ? zone : QTimeZone::systemTimeZone();
}
QTimeZone TestServer::bookingTimeZone() const { return d->bookingTimeZone; }

// ---- HTTP ---------------------------------------------------------------------------------------

void TestServer::registerHandler(const QString& path, HttpHandler handler)
{
    d->handlers.insert(normalisedPath(path), std::move(handler));
}

void TestServer::registerPrefixHandler(const QString& prefix, HttpHandler handler)
{
    d->prefixHandlers.insert(normalisedPath(prefix), std::move(handler));
}

void TestServer::unregisterHandler(const QString& path)
{
    const auto key = normalisedPath(path);
    d->handlers.remove(key);
    d->prefixHandlers.remove(key);
}

bool TestServer::hasHandler(const QString& path) const
{
    // Asks for a registered key, not whether a request would be answered: for
    // "storage/file/download/" this is true, for a file's address below it false. answers() covers
    // the second question.
    const auto key = normalisedPath(path);
    return d->handlers.contains(key) || d->prefixHandlers.contains(key);
}

HttpHandler TestServer::handler(const QString& path) const
{
    // Finds exact paths only, not prefixes; without an entry the result is a default-constructed
    // handler.
    return d->handlers.value(normalisedPath(path));
}

QStringList TestServer::registeredPaths() const
{
    QStringList paths = d->handlers.keys();
    paths += d->prefixHandlers.keys();
    paths.sort();
    return paths;
}

void TestServer::setReply(const QString& path, const HttpReply& reply)
{
    d->persistentReplies.insert(normalisedPath(path), reply);
}

void TestServer::enqueueReply(const QString& path, const HttpReply& reply)
{
    // Queued replies are used up in order, one a request. After two of them the third request
    // falls through to the persistent reply or the handler.
    d->oneShotReplies[normalisedPath(path)].enqueue(reply);
}

void TestServer::setErrorStatus(const QString& path, int httpStatus)
{
    setReply(path, HttpReply::httpStatus(httpStatus, reasonPhrase(httpStatus)));
}

void TestServer::setDelay(const QString& path, int delayMs)
{
    if (delayMs <= 0) {
        d->delays.remove(normalisedPath(path));
    } else {
        d->delays.insert(normalisedPath(path), delayMs);
    }
}

void TestServer::holdReplies(const QString& path)
{
    // The entry itself is the switch, even while its list is empty: onHttpRequest() appends to it
    // instead of writing.
    d->heldReplies.insert(normalisedPath(path), {});
}

void TestServer::releaseHeldReplies(const QString& path)
{
    // take() removes the entry before the writes run, so requests that arrive from now on are
    // answered directly, and the list being walked cannot change underneath.
    const QList<std::function<void()>> writes = d->heldReplies.take(normalisedPath(path));
    for (const std::function<void()>& write : writes) {
        write();
    }
}

void TestServer::clearReplies(const QString& path)
{
    if (path.isEmpty()) {
        d->oneShotReplies.clear();
        d->persistentReplies.clear();
        d->delays.clear();
        // keys() is a copy, which the loop needs because each release removes an entry from the
        // table.
        for (const QString& held : d->heldReplies.keys()) {
            releaseHeldReplies(held);
        }
        return;
    }
    const auto key = normalisedPath(path);
    d->oneShotReplies.remove(key);
    d->persistentReplies.remove(key);
    d->delays.remove(key);
    releaseHeldReplies(key);
}

void TestServer::setBodyLimit(const QString& path, qint64 bytes)
{
    // Both kinds of limit share one table, so the last call for a path decides the size and
    // whether a session is needed.
    d->bodyLimits.insert(normalisedPath(path), BodyLimit{bytes, false});
}

void TestServer::setSessionBodyLimit(const QString& path, qint64 bytes)
{
    d->bodyLimits.insert(normalisedPath(path), BodyLimit{bytes, true});
}

// Tells the gate whether a path exists, and the recorder whether a 404 came from an unknown path.
// Prepared replies, delays and holds count as well as handlers, so a path known only through them
// is not taken for a missing one.
bool TestServer::answers(const QString& path) const
{
    const auto key = normalisedPath(path);
    if (d->handlers.contains(key) || d->persistentReplies.contains(key) || d->oneShotReplies.contains(key)
        || d->heldReplies.contains(key) || d->delays.contains(key)) {
        return true;
    }
    for (auto it = d->prefixHandlers.cbegin(); it != d->prefixHandlers.cend(); ++it) {
        if (key.startsWith(it.key())) {
            return true;
        }
    }
    return false;
}

int TestServer::httpConnectionCount() const
{
    return d->httpGate ? d->httpGate->connectionCount() : 0;
}

qint64 TestServer::httpBufferedBytes() const
{
    return d->httpGate ? d->httpGate->bufferedBytes() : 0;
}

qint64 TestServer::linkBufferedBytes() const
{
    return d->linkBuffered;
}

void TestServer::setRecording(bool on)
{
    d->recording = on;
    // Reading records while recording is off ends the program, so they are dropped here and the
    // next recording starts empty.
    if (!on) {
        clearRequests();
        clearFrames();
    }
}

bool TestServer::isRecording() const { return d->recording; }

void TestServer::requireRecording(const char* what) const
{
    if (!d->recording) {
        // Stops the program, because an empty list would otherwise look as if no traffic had come.
        qFatal("TestServer: %s read while the server records nothing; the test calls setRecording(true) first", what);
    }
}

namespace {

// Appends to a record list and drops the oldest beyond the count or byte bound.
template <typename Record, typename SizeOf>
void keepBounded(QList<Record>& list, qint64& bytes, Record record, SizeOf sizeOf)
{
    // Counted before the move below empties the record.
    bytes += sizeOf(record);
    list.append(std::move(record));
    // The bounds hold for the newest record too: one larger than kRecordBytes pushes out
    // everything, itself included, and the byte count returns to 0.
    while (!list.isEmpty() && (list.size() > TestServer::kRecordLimit || bytes > TestServer::kRecordBytes)) {
        bytes -= sizeOf(list.first());
        list.removeFirst();
    }
}

} // namespace

void TestServer::recordFrame(const FrameRecord& frame)
{
    if (d->recording) {
        keepBounded(d->frames, d->frameBytes, frame, [](const FrameRecord& f) { return qint64(f.payload.size()); });
    }
}

QList<HttpRequestRecord> TestServer::requests() const
{
    requireRecording("requests");
    return d->requests;
}

QList<HttpRequestRecord> TestServer::requests(const QString& path) const
{
    requireRecording("requests");
    const auto key = normalisedPath(path);
    QList<HttpRequestRecord> out;
    for (const auto& record : d->requests) {
        if (record.path == key) {
            out.append(record);
        }
    }
    return out;
}

std::optional<HttpRequestRecord> TestServer::lastRequest(const QString& path) const
{
    requireRecording("lastRequest");
    const auto key = normalisedPath(path);
    for (auto it = d->requests.crbegin(); it != d->requests.crend(); ++it) {
        // An empty path means any request, so the newest one is returned.
        if (key.isEmpty() || it->path == key) {
            return *it;
        }
    }
    return std::nullopt;
}

int TestServer::requestCount(const QString& path) const
{
    requireRecording("requestCount");
    // The empty path is handled here because requests(path) would look for records whose path is
    // itself empty.
    return path.isEmpty() ? int(d->requests.size()) : int(requests(path).size());
}

void TestServer::clearRequests()
{
    d->requests.clear();
    d->requestBytes = 0;
}

bool TestServer::waitForRequest(const QString& path, int timeoutMs)
{
    requireRecording("waitForRequest");
    // A request recorded earlier satisfies this at once. To wait for a new one, call
    // clearRequests() first.
    return waitFor(this, &TestServer::requestReceived, [&] { return requestCount(path) > 0; }, timeoutMs);
}

// Query items are read first, so a body field of the same name replaces them. The handler runs at
// once even if its answer is delayed or held, so its effects are visible before the client hears
// of them. The record is kept before requestReceived is emitted, which is what waitForRequest()
// relies on.
void TestServer::onHttpRequest(HttpRequestRecord record, QTcpSocket* socket, const std::function<void()>& answered)
{
    record.sequence = ++d->requestSequence;

    addFormItems(record.params, record.query.toLatin1());
    const QByteArray contentType = record.header("Content-Type").trimmed().toLower();
    const QByteArray trimmedBody = record.body.trimmed();
    if (contentType.startsWith("multipart/")) {
        // Recorded as raw bytes; upload endpoints parse what they need.
    } else if (contentType.contains("json") || (contentType.isEmpty() && trimmedBody.startsWith('{'))) {
        const auto doc = QJsonDocument::fromJson(record.body);
        // An array or a broken body adds no parameters and is no error here; the handler sees the
        // fields as missing.
        if (doc.isObject()) {
            const auto fields = doc.object().toVariantMap();
            for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
                record.params.insert(it.key(), it.value());
            }
        }
    } else if (!record.body.isEmpty()) {
        // Other content types are read as a form, whatever they are called.
        addFormItems(record.params, record.body);
    }

    HttpReply reply = replyFor(record);
    if (d->recording) {
        HttpRequestRecord kept = record;
        if (reply.status == 404 && !answers(record.path)) {
            kept.body.clear();  // nothing answers it: its head is enough to see it came
        }
        keepBounded(d->requests, d->requestBytes, std::move(kept),
                    [](const HttpRequestRecord& r) { return qint64(r.body.size()); });
    }
    // Both delays add up: 200 ms from setDelay() and 50 ms in the reply make 250.
    const int delay = d->delays.value(record.path) + reply.delayMs;
    const bool withBody = record.method != "HEAD";
    // The write may run much later, when the client has gone and the socket is deleted; the guard
    // is then null.
    QPointer<QTcpSocket> guard(socket);
    // No writing and no call of answered(), so as far as the gate is told the request stays open.
    if (reply.delivery == HttpReply::Delivery::Silent) {
        Q_EMIT requestReceived(record.path);
        return;
    }
    if (reply.delivery == HttpReply::Delivery::Endless || reply.delivery == HttpReply::Delivery::Trickle) {
        startEndless(socket, reply);
        Q_EMIT requestReceived(record.path);
        return;
    }
    // Captures the reply by value, because this function has long returned when a held or delayed
    // write runs.
    auto write = [guard, reply, withBody, answered] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        if (reply.delivery == HttpReply::Delivery::Closing) {
            // No length is sent: the end of the connection marks the end of the body.
            // disconnectFromHost() still sends what is waiting before it closes. Extra headers of
            // the reply are not written in this mode.
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
            head += "Content-Type: " + reply.contentType + "\r\nConnection: close\r\n\r\n";
            guard->write(head + (withBody ? reply.body : QByteArray()));
            guard->disconnectFromHost();
            return;
        }
        guard->write(serialiseReply(reply, withBody));
        answered();
    };
    // Holding goes before delaying, so a held reply is written at the release without its delay.
    if (const auto held = d->heldReplies.find(record.path); held != d->heldReplies.end()) {
        held->append(write);
    } else if (delay > 0) {
        QTimer::singleShot(delay, this, write);
    } else {
        write();
    }
    Q_EMIT requestReceived(record.path);
}

void TestServer::startEndless(QTcpSocket* socket, const HttpReply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    if (reply.declaredLength >= 0) {
        head += "Content-Length: " + QByteArray::number(reply.declaredLength) + "\r\n";
    } else {
        // Without a length the client can tell the end only by the closing of the connection.
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    socket->write(head);
    if (reply.delivery == HttpReply::Delivery::Trickle) {
        // Owned by the socket: it stops when the client goes away.
        auto* timer = new QTimer(socket);
        // Shared, so the count lives on between ticks. With 5 bytes declared and a piece of 2, the
        // ticks send 2, 2 and 1 and then stop; a negative length never runs out.
        auto left = std::make_shared<qint64>(reply.declaredLength);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, left, piece = reply.body] {
            const QByteArray bytes = *left >= 0 ? piece.left(*left) : piece;
            socket->write(bytes);
            d->endlessBytesWritten += bytes.size();
            if (*left >= 0 && (*left -= bytes.size()) <= 0) {
                timer->stop();
            }
        });
        timer->start(reply.trickleIntervalMs);
        return;
    }
    // Refilled as the client drains it, so the server's own buffer stays small.
    QPointer<QTcpSocket> guard(socket);
    const QByteArray chunk = reply.body;
    auto refill = [this, guard, chunk] {
        // With a chunk of 64 KiB writing pauses once 256 KiB are waiting, and bytesWritten starts
        // it again as the client reads. A declared length does not end this loop; the connection
        // does.
        while (guard && guard->state() == QAbstractSocket::ConnectedState && guard->bytesToWrite() < 4 * chunk.size()) {
            guard->write(chunk);
            d->endlessBytesWritten += chunk.size();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, refill);
    refill();
}

qint64 TestServer::endlessBytesWritten() const
{
    return d->endlessBytesWritten;
}

QString TestServer::linkDeviceId(int connectionId) const
{
    return d->connections.value(connectionId).deviceId;
}

QString TestServer::newestWaitingQRCode() const
{
    QString newest;
    qint64 savedAt = 0;
    for (auto it = d->qrCodes.cbegin(); it != d->qrCodes.cend(); ++it) {
        // The strict comparison starts from 0, so a code without a save time is not returned.
        // Granted and expired codes are passed over.
        if (it->state == QrCodeState::Waiting && it->savedAt > savedAt) {
            newest = it.key();
            savedAt = it->savedAt;
        }
    }
    return newest;
}

// The order is the rule: a queued reply, then the persistent one, then the guest check, then the
// exact handler, then the longest prefix, else 404. Prepared replies come first, so a test can
// override a path for guests as well.
HttpReply TestServer::replyFor(const HttpRequestRecord& record)
{
    auto queue = d->oneShotReplies.find(record.path);
    if (queue != d->oneShotReplies.end() && !queue->isEmpty()) {
        HttpReply reply = queue->dequeue();
        if (queue->isEmpty()) {
            // An emptied queue has to go, since answers() takes the mere entry as a sign that the
            // path exists.
            d->oneShotReplies.erase(queue);
        }
        return reply;
    }
    if (const auto it = d->persistentReplies.constFind(record.path); it != d->persistentReplies.cend()) {
        return *it;
    }
    // One rule for every route: a guest's token opens only what joining a call by link needs.
    for (const QString& token : { record.param(QStringLiteral("token")), QString::fromUtf8(record.header("token")) }) {
        // The parameter and the header are both looked at, since a request can carry two tokens.
        // One guest token among them is enough for the refusal.
        const auto session = sessionForToken(token);
        if (session && session->guest && !guestRoutes().contains(record.path)) {
            auto refused = HttpReply::failure(QStringLiteral("访客无权进行此操作"));
            refused.status = 403;
            return refused;
        }
    }
    if (const auto it = d->handlers.constFind(record.path); it != d->handlers.cend()) {
        return (*it)(record);
    }
    // Longest matching prefix wins.
    for (auto it = d->prefixHandlers.cend(); it != d->prefixHandlers.cbegin();) {
        --it;
        if (record.path.startsWith(it.key())) {
            return (*it)(record);
        }
    }
    auto reply = HttpReply::failure(QStringLiteral("no such path: %1").arg(record.path));
    reply.status = 404;
    return reply;
}

// ---- message link -------------------------------------------------------------------------------

QList<int> TestServer::connectionIds() const { return d->connections.keys(); }
int TestServer::connectionCount() const { return int(d->connections.size()); }

void TestServer::onNewConnection()
{
    adoptConnections(d->tcp);
}

// Takes every waiting connection of either listener, since one signal may stand for several.
void TestServer::adoptConnections(QTcpServer* listener)
{
    while (listener && listener->hasPendingConnections()) {
        QTcpSocket* socket = listener->nextPendingConnection();
        // Past the cap a connection makes room: the oldest of those that never sent a frame, else
        // the one heard from least recently. A flood of silent connections takes the link's
        // share of open files, not the process's, and mostly makes room among itself.
        if (d->connections.size() >= std::min(d->options.link.maxConnections, HttpGate::openFileShare())) {
            // Pairs compare by the first number, then the second. Of (0,3), (0,7) and (5,1) the
            // smallest is (0,3): never heard from, and older than the other silent one.
            const auto quietest = std::min_element(d->connections.cbegin(), d->connections.cend(),
                [](const Private::Connection& a, const Private::Connection& b) {
                    return std::pair(a.heard, a.accepted) < std::pair(b.heard, b.accepted);
                });
            if (quietest != d->connections.cend()) {
                closeLink(quietest.key());
            }
        }
        // Numbers are not used again, so a late signal for a closed link finds no entry instead of
        // another client's.
        const int id = d->nextConnectionId++;
        // Read as frames are taken, so a peer that sends faster than frames are handled waits in
        // its own buffers rather than in this server's.
        socket->setReadBufferSize(kLinkReadBufferBytes);
        d->connections.insert(id, Private::Connection{socket, {}, {}, 0, {}, ++d->linkHeard, 0});
        // The lambdas hold the number, not the entry, because the entry may be gone or moved when
        // the signal comes.
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { onDisconnected(id); });
        ++d->acceptedConnections;
        Q_EMIT clientConnected(id);
        if (!d->linkGreeting.isEmpty()) {
            // Another protocol's service: it answers the same way whatever the client says.
            socket->write(d->linkGreeting);
            continue;
        }
        // Bytes that arrived before readyRead was connected raise no signal of their own, so they
        // are read here.
        if (socket->bytesAvailable() > 0) {
            onReadyRead(id);
        }
    }
}

void TestServer::setLinkGreeting(const QByteArray& bytes) { d->linkGreeting = bytes; }
int TestServer::acceptedConnectionCount() const { return d->acceptedConnections; }

void TestServer::onReadyRead(int connectionId)
{
    auto it = d->connections.find(connectionId);
    if (it == d->connections.end() || !it->socket) {
        return;
    }
    it->buffer.append(it->socket->readAll());
    if (!d->linkGreeting.isEmpty()) {
        it->buffer.clear();
        return;
    }
    while (true) {
        it = d->connections.find(connectionId);  // a frame handler may have dropped it
        if (it == d->connections.end()) {
            return;
        }
        QByteArray& buffer = it->buffer;
        // A frame is a big-endian 32-bit length and then the payload: "HEARTBEAT" has 9 bytes and
        // travels as 00 00 00 09 plus the text, 13 in all.
        if (buffer.size() < 4) {
            break;
        }
        const quint32 length = qFromBigEndian<quint32>(buffer.constData());
        // Checked as soon as the length is known, before any of the payload is waited for. It also
        // keeps the sum of 4 and the length below from overflowing.
        if (length > kMaxFrameBytes) {
            closeLink(connectionId);
            return;
        }
        if (quint64(buffer.size()) < 4u + length) {
            break;
        }
        const QByteArray payload = buffer.mid(4, qsizetype(length));
        buffer.remove(0, qsizetype(4 + length));
        // The frame is complete, so its time stops; a rest in the buffer gets a new start after
        // the loop.
        it->frameBegun.invalidate();
        it->heard = ++d->linkHeard;

        FrameRecord frame = decodeFrame(payload);
        frame.sequence = ++d->frameSequence;
        frame.connectionId = connectionId;
        frame.direction = FrameDirection::FromClient;
        if (frame.intent == QLatin1String("DEVICECONNECT")) {
            // The text comes from the client and is kept as long as the link, so it is cut to 256
            // characters.
            it->deviceId = frame.json.value(QStringLiteral("deviceId")).toString().left(256);
        }
        // Recorded before it is dispatched, so that waitForFrame() finds it when the signal comes.
        // Dispatching is last in the round because a handler may close this link.
        recordFrame(frame);
        dispatchClientFrame(frame);
    }
    // What stays is a frame on its way: it counts from its first byte, and towards the budget.
    it->buffer.squeeze();
    if (it->buffer.isEmpty()) {
        it->frameBegun.invalidate();
    } else if (!it->frameBegun.isValid()) {
        it->frameBegun.start();
    }
    // Adds the change since the last count: if 100 bytes were counted and 30 remain, the total
    // falls by 70. onDisconnected() subtracts `counted`, so the two must be kept in step.
    d->linkBuffered += it->buffer.size() - it->counted;
    it->counted = it->buffer.size();
    // Closing the link with the most waiting bytes takes its share off the total, so the loop
    // ends. It may be the link just read, which is why `it` is not used after this point.
    while (d->linkBuffered > d->options.link.bufferBytes) {
        const auto largest = std::max_element(d->connections.cbegin(), d->connections.cend(),
            [](const Private::Connection& a, const Private::Connection& b) { return a.counted < b.counted; });
        closeLink(largest.key());
    }
}

void TestServer::closeLink(int connectionId)
{
    const auto it = d->connections.constFind(connectionId);
    if (it != d->connections.cend() && it->socket) {
        it->socket->abort();  // emits disconnected(), which removes the entry
    }
    // abort() may give no signal for a socket that is already disconnected; the entry is then
    // removed by hand. Looking it up anew is needed because the signal may have erased it.
    if (d->connections.contains(connectionId)) {
        onDisconnected(connectionId);
    }
}

void TestServer::endStalledFrames()
{
    // Collected first, since closeLink() removes entries from the table being walked. A link that
    // is idle between frames has no running time and is left alone.
    QList<int> stalled;
    for (auto it = d->connections.cbegin(); it != d->connections.cend(); ++it) {
        if (it->frameBegun.isValid() && it->frameBegun.hasExpired(d->options.link.frameMs)) {
            stalled.append(it.key());
        }
    }
    for (const int id : std::as_const(stalled)) {
        closeLink(id);
    }
}

void TestServer::dispatchClientFrame(const FrameRecord& frame)
{
    // Recorded, but neither handled nor announced: nothing happens for it.
    if (guestLink(frame.connectionId) && !guestMaySend(frame.intent)) {
        return;
    }
    // The handler is copied out of the table, so it can unregister or replace itself while it
    // runs. The signal follows, when the handler's work is done.
    if (const auto handler = d->frameHandlers.value(frame.intent)) {
        handler(frame);
    }
    Q_EMIT frameReceived(frame.connectionId, frame.intent);
}

bool TestServer::mayReach(int connectionId, const QByteArray& payload) const
{
    // sendRawFrame() asks this before writing, and sendFrame() and broadcastFrame() pass through
    // there. writeFrame() and sendRawBytes() do not ask.
    return !guestLink(connectionId) || guestMayReceive(payload);
}

// Reached by the socket's signal or from closeLink(); whichever comes second finds no entry and
// does nothing. The socket is deleted later because its own signal may be running.
// clientDisconnected comes last, when the entry and its bytes are off the books.
void TestServer::onDisconnected(int connectionId)
{
    auto it = d->connections.find(connectionId);
    if (it == d->connections.end()) {
        return;
    }
    if (it->socket) {
        it->socket->deleteLater();
    }
    d->linkBuffered -= it->counted;
    d->connections.erase(it);
    Q_EMIT clientDisconnected(connectionId);
}

bool TestServer::sendRawBytes(int connectionId, const QByteArray& bytes)
{
    // The bytes go out as they are, without a length in front and without a record, so a test can
    // send half a frame or a wrong length.
    const auto it = d->connections.constFind(connectionId);
    if (it == d->connections.cend() || !it->socket
        || it->socket->state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    it->socket->write(bytes);
    return true;
}

bool TestServer::sendRawFrame(int connectionId, const QByteArray& payload)
{
    return mayReach(connectionId, payload) && writeFrame(connectionId, payload);
}

bool TestServer::writeFrame(int connectionId, const QByteArray& payload)
{
    QByteArray framed(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), framed.data());
    framed.append(payload);
    // Recorded only when the socket took it. The sequence number is shared with the client's
    // frames, so the records of both directions can be put in one order.
    if (!sendRawBytes(connectionId, framed)) {
        return false;
    }
    FrameRecord frame = decodeFrame(payload);
    frame.sequence = ++d->frameSequence;
    frame.connectionId = connectionId;
    frame.direction = FrameDirection::ToClient;
    recordFrame(frame);
    Q_EMIT frameSent(connectionId, frame.intent);
    return true;
}

bool TestServer::sendFrame(int connectionId, const QString& intent, const QVariantMap& json)
{
    const QByteArray payload = intent.toUtf8()
        + QJsonDocument(QJsonObject::fromVariantMap(json)).toJson(QJsonDocument::Compact);
    return sendRawFrame(connectionId, payload);
}

int TestServer::broadcastFrame(const QString& intent, const QVariantMap& json)
{
    int sent = 0;
    // connectionIds() is a copy, so a link that closes during the loop does not disturb it. Only
    // links that took the frame are counted; a guest's link may refuse it.
    for (const int id : connectionIds()) {
        sent += sendFrame(id, intent, json) ? 1 : 0;
    }
    return sent;
}

void TestServer::dropConnections()
{
    const auto ids = connectionIds();
    for (const int id : ids) {
        closeLink(id);
    }
}

bool TestServer::setAcceptConnections(bool accept)
{
    d->acceptConnections = accept;
    if (!d->tcp) {
        return true;
    }
    if (!accept) {
        // Closing the listener makes new connects fail the way a server that is down does.
        d->tcp->close();
        return true;
    }
    if (d->tcp->isListening()) {
        return true;
    }
    // Uses the port of the first start, not the option, so that a client finds the server again at
    // the same address.
    if (!d->tcp->listen(QHostAddress::LocalHost, d->tcpPort)) {
        d->errorString = d->tcp->errorString();
        return false;
    }
    return true;
}

bool TestServer::acceptsConnections() const { return d->acceptConnections; }

void TestServer::registerFrameHandler(const QString& intent, FrameHandler handler)
{
    d->frameHandlers.insert(intent, std::move(handler));
}

void TestServer::unregisterFrameHandler(const QString& intent) { d->frameHandlers.remove(intent); }

QList<FrameRecord> TestServer::frames() const
{
    requireRecording("frames");
    return d->frames;
}

QList<FrameRecord> TestServer::frames(FrameDirection direction, const QString& intent) const
{
    requireRecording("frames");
    QList<FrameRecord> out;
    for (const auto& frame : d->frames) {
        if (frame.direction == direction && (intent.isEmpty() || frame.intent == intent)) {
            out.append(frame);
        }
    }
    return out;
}

void TestServer::clearFrames()
{
    d->frames.clear();
    d->frameBytes = 0;
}

bool TestServer::waitForFrame(const QString& intent, int timeoutMs)
{
    requireRecording("waitForFrame");
    // An empty intent accepts any client frame. A frame refused to a guest is recorded without a
    // signal, so it is noticed only by a later check or the one at the time-out.
    return waitFor(
        this, &TestServer::frameReceived,
        [&] { return !frames(FrameDirection::FromClient, intent).isEmpty(); }, timeoutMs);
}

// ---- sessions and accounts ----------------------------------------------------------------------

Session TestServer::createSession(const QString& userId, bool guest, const QString& name, const QString& device)
{
    // Name and device are kept for guests alone; a member's name comes from the company data when
    // loginPayload() needs it. The token is both the key of the table and part of the copy
    // returned.
    Session session;
    session.token = randomHex(16);
    // Clients compare token serials as integers, so the server hands out positive ones.
    session.tokenSN = QString::number(QRandomGenerator::system()->bounded(1, std::numeric_limits<int>::max()));
    session.userId = userId;
    session.guest = guest;
    session.name = guest ? name : QString();
    session.device = guest ? device : QString();
    d->sessions.insert(session.token, session);
    return session;
}

std::optional<Session> TestServer::sessionForToken(const QString& token) const
{
    const auto it = d->sessions.constFind(token);
    // An empty token never names a session, which lets callers pass a missing parameter straight
    // in.
    if (token.isEmpty() || it == d->sessions.cend()) {
        return std::nullopt;
    }
    return *it;
}

QString TestServer::sessionForRequest(const HttpRequestRecord& request) const
{
    // Reads the parameter only, not the header. An empty result means that nobody is signed in,
    // and handlers answer it with their refusal.
    const auto session = sessionForToken(request.param(QStringLiteral("token")));
    return session ? session->userId : QString();
}

void TestServer::endSession(const QString& token)
{
    const auto found = d->sessions.find(token);
    if (found == d->sessions.end()) {
        return;
    }
    // Copied before the entry goes. The signal follows the removal, so its receivers already find
    // the token invalid.
    const QString userId = found->userId;
    d->sessions.erase(found);
    Q_EMIT sessionEnded(userId, token);
}

QList<Session> TestServer::sessions() const { return d->sessions.values(); }

void TestServer::addAccount(const Account& account)
{
    // Name and domain together identify an account, without regard to case: adding "Demo" at
    // "CORP" replaces "demo" at "corp" and does not add a second one.
    for (auto& existing : d->accounts) {
        if (existing.account.compare(account.account, Qt::CaseInsensitive) == 0
            && existing.domain.compare(account.domain, Qt::CaseInsensitive) == 0) {
            existing = account;
            return;
        }
    }
    d->accounts.append(account);
}

std::optional<Account> TestServer::findAccount(const QString& typed) const
{
    const auto at = typed.indexOf(QLatin1Char('@'));
    const QString name = (at < 0 ? typed : typed.left(at)).trimmed();
    // "demo@corp" needs both parts to match. "demo", or "demo@" with nothing behind it, takes the
    // first account of that name in any domain.
    const QString domain = at < 0 ? QString() : typed.mid(at + 1).trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    for (const auto& account : d->accounts) {
        // The login name as typed, or the user id the client stores ("<id>@<domain>").
        const bool named = account.account.compare(name, Qt::CaseInsensitive) == 0
            || account.userId.compare(name, Qt::CaseInsensitive) == 0;
        if (named
            && (domain.isEmpty() || account.domain.compare(domain, Qt::CaseInsensitive) == 0)) {
            return account;
        }
    }
    return std::nullopt;
}

void TestServer::approveQRCode(const QString& uuid, const QString& userId)
{
    // Stored before the push, so that whoever asks for the state on hearing of it finds it
    // granted. An unknown code is added, a known one replaced together with its other data.
    d->qrCodes.insert(uuid, QrCode{QrCodeState::Granted, userId});
    LoginService::pushPermission(*this, uuid); // the device hears of it on the link
}

void TestServer::expireQRCode(const QString& uuid)
{
    d->qrCodes.insert(uuid, QrCode{QrCodeState::Expired, {}});
}

QrCodeState TestServer::qrCodeState(const QString& uuid) const
{
    const auto it = d->qrCodes.constFind(uuid);
    // A code the server has not stored is Unknown, which differs from one that has expired.
    return it == d->qrCodes.cend() ? QrCodeState::Unknown : it->state;
}

// ---- data ---------------------------------------------------------------------------------------

Company& TestServer::company() { return d->company; }
const Company& TestServer::company() const { return d->company; }

void TestServer::seedDemo()
{
    // Replaces the whole company, while accounts are merged: repeating the call adds no
    // duplicates, and other accounts stay.
    d->company = demoCompany();
    addAccount(Account{QString::fromLatin1(kDemoAccount.account), QString::fromLatin1(kDemoAccount.domain),
                       QString::fromLatin1(kDemoAccount.password), QString::fromLatin1(kDemoAccount.userId)});
    addAccount(Account{QString::fromLatin1(kDemoAccount2.account), QString::fromLatin1(kDemoAccount2.domain),
                       QString::fromLatin1(kDemoAccount2.password), QString::fromLatin1(kDemoAccount2.userId)});
}

QVariantMap TestServer::loginPayload(const Session& session) const
{
    QString domain;
    // The session does not store a domain, so it is taken from the first account with this user
    // id. A guest without an account gets an empty one.
    for (const auto& account : d->accounts) {
        if (account.userId == session.userId) {
            domain = account.domain;
            break;
        }
    }
    const Employee* employee = d->company.employee(session.userId);
    const QUrl base = baseUrl();
    auto absolute = [&](const QString& path) { return path.isEmpty() ? QString() : base.resolved(QUrl(path)).toString(); };

    QVariantMap param{
        {QStringLiteral("token"), session.token},
        {QStringLiteral("tokenId"), session.tokenSN},
        {QStringLiteral("entName"), d->company.name},
        {QStringLiteral("entLogo"), absolute(d->company.logoPath)},
        {QStringLiteral("mainLine"), d->company.mainLine},
    };
    // The name is the employee's if there is one, then the name the guest gave, then a general
    // word for a guest, and for a user unknown to the company the id.
    return {
        {QStringLiteral("id"), session.userId},
        {QStringLiteral("domain"), domain},
        {QStringLiteral("name"), employee ? employee->name : (session.guest ? (session.name.isEmpty() ? QStringLiteral("访客") : session.name) : session.userId)},
        {QStringLiteral("photoURL"), employee ? absolute(employee->photoPath) : QString()},
        {QStringLiteral("agoraId"), employee ? employee->agoraId : 0},
        {QStringLiteral("param"), param},
    };
}

} // namespace corvanel::testserver
