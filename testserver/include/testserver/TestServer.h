#pragma once

// The local enterprise server: HTTP API and message link on 127.0.0.1, state in memory,
// requests and frames recorded where a test asks, and hooks so tests can script what it answers.
//
//   corvanel::testserver::TestServer server;
//   server.setRecording(true);                                      // to read requests back
//   ASSERT_TRUE(server.start());
//   server.enqueueReply("vclient/x", HttpReply::failure("忙"));      // next call only
//   ... client talks to server.baseUrl() and 127.0.0.1:server.tcpPort() ...
//   ASSERT_TRUE(server.waitForRequest("vclient/x"));
//   EXPECT_EQ(server.lastRequest("vclient/x")->param("token"), token);
//
// Everything runs on the thread that owns the object; no locking.

#include <testserver/Company.h>

#include "corvanel_testserver_lib_export.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QTcpServer;
class QTcpSocket;
QT_END_NAMESPACE

namespace corvanel::testserver {

// The key that passwords arrive enciphered with unless the server is told otherwise.
inline constexpr char kDefaultPasswordKey[] = "Qm4tLr8WzK2pYc6N";

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One HTTP request as it arrived.
struct CORVANEL_TESTSERVER_LIB_EXPORT HttpRequestRecord {
    qint64 sequence = 0;  // 1, 2, ... in arrival order
    QByteArray method;    // "GET", "POST", ...
    QString path;         // without the leading '/': "vclient/account/login"
    QString wirePath;     // as the request line had it: "/vclient/account/login"
    QString query;        // raw query text, without '?'
    QVariantMap params;   // query items, then form or JSON body fields (body wins); values are
                          // QString for form/query, JSON types for a JSON body; empty for multipart
    HeaderList headers;   // as sent
    QByteArray body;      // raw body (also for multipart)

    // Header value by case-insensitive name; empty when missing.
    QByteArray header(const QByteArray& name) const;
    // params[key] as text; empty when missing.
    QString param(const QString& key) const;
    bool isMultipart() const;
};

// What the server answers to one HTTP request.
struct CORVANEL_TESTSERVER_LIB_EXPORT HttpReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    HeaderList headers;  // extra headers (Content-Type and Content-Length are written anyway)
    int delayMs = 0;     // added to the path's delay (setDelay)
    // How the reply is written: whole, never (the connection stays open and silent), or as a
    // status line and headers followed by `body` repeated without end (no Content-Length,
    // unless declaredLength is set), paced by what the client reads.
    // Trickle: the status line and a Content-Length of declaredLength, then `body` once every
    // trickleIntervalMs until that many bytes went out.
    enum class Delivery { Whole, Silent, Endless, Closing, Trickle };
    Delivery delivery = Delivery::Whole;
    qint64 declaredLength = -1;  // Endless and Trickle: the Content-Length written, when >= 0
    int trickleIntervalMs = 0;

    // The reply envelope: {"result": result, "msg": msg (when not null), ...fields}.
    static HttpReply envelope(int result, const QString& msg = {}, const QVariantMap& fields = {});
    // result 0 with the given payload fields, e.g. ok({{"resObj", obj}}).
    static HttpReply ok(const QVariantMap& fields = {});
    // result 1 with a message to show the user.
    static HttpReply failure(const QString& msg, const QVariantMap& fields = {});
    // result 1, force 8 or 9: the server ended the session (application client). The libraries'
    // clients read a forced logout as envelope(8 or 9, msg).
    static HttpReply forcedLogout(const QString& msg, int force = 8);
    // Any JSON object, as is.
    static HttpReply json(const QVariantMap& object, int status = 200);
    // A bare HTTP status with an optional body (error pages, 500, 404 ...).
    static HttpReply httpStatus(int status, const QByteArray& body = {},
                                const QByteArray& contentType = "text/plain; charset=utf-8");
    static HttpReply raw(const QByteArray& body, const QByteArray& contentType, int status = 200);
    // A server that takes the request and never answers.
    static HttpReply silent();
    // A reply that never ends: `chunk` over and over (declaring declaredLength when >= 0).
    static HttpReply endless(const QByteArray& chunk, const QByteArray& contentType = "application/json",
                             qint64 declaredLength = -1);
    // A server that keeps the answer alive with `piece` every intervalMs (real time).
    static HttpReply trickle(const QByteArray& piece, int intervalMs, qint64 declaredLength,
                             const QByteArray& contentType = "application/octet-stream");
    // The body without a length, then the connection closes: the end of the body cannot be
    // told from a cut.
    static HttpReply closing(const QByteArray& body, const QByteArray& contentType, int status = 200);
};

// A handler answers one request; it may read and change the server's state.
using HttpHandler = std::function<HttpReply(const HttpRequestRecord&)>;

enum class FrameDirection { FromClient, ToClient };

// One message-link frame, either way.
struct CORVANEL_TESTSERVER_LIB_EXPORT FrameRecord {
    qint64 sequence = 0;
    int connectionId = 0;
    FrameDirection direction = FrameDirection::FromClient;
    QString intent;          // the leading word before the first '{' (whole text without '{')
    QVariantMap json;        // the object after the intent; empty when none or not valid
    bool jsonValid = false;  // the text after the intent parsed as one JSON object
    QByteArray payload;      // the frame's bytes without the 4-byte length (for injected raw
                             // bytes: exactly the bytes written)
};

using FrameHandler = std::function<void(const FrameRecord&)>;

// One logged-in session.
struct CORVANEL_TESTSERVER_LIB_EXPORT Session {
    QString token;
    QString tokenSN;  // the token serial ("tokenId" of the login reply)
    QString userId;
    // A guest's session: no password, no directory entry. It may use only what taking part in
    // a call by its meeting link needs (TestServer::guestRoutes()).
    bool guest = false;
    QString name;  // a guest's name, given by the server
    // The device identity code a guest's login named ("deviceCode"); empty otherwise.
    QString device;
};

// An account that can log in with a password.
struct CORVANEL_TESTSERVER_LIB_EXPORT Account {
    QString account;   // login name without domain, e.g. "demo"
    QString domain;    // e.g. "corvanel"
    QString password;  // plain text (the server deciphers what the client sends)
    QString userId;    // employee id in company()
};

// Where a QR-code login stands.
enum class QrCodeState { Unknown, Waiting, Granted, Consumed, Expired };

class CORVANEL_TESTSERVER_LIB_EXPORT TestServer : public QObject {
    Q_OBJECT
public:
    // How long the waits below wait by default for what a test expects to arrive: more than a
    // machine loaded at two or three times its cores ever needs (a wait that is answered ends
    // at once).
    static constexpr int kWaitCeilingMs = 60000;

    // How the HTTP port bounds its connections. A head must arrive whole within headMs of its
    // first byte; a body must keep moving (16 KiB in every bodyWindowMs, or end in it), and so
    // must an answer the peer reads; a connection with no request under way closes after idleMs.
    // At most maxConnections are open (fewer when the open-file limit leaves less room), at most
    // maxConnectionsPerAddress from one address; a newcomer past a cap closes the connection that
    // has waited longest without a request being answered. Bodies over 64 KiB still arriving
    // hold at most bodyBytes together; past that a request is answered 503.
    struct HttpLimits {
        int headMs = 10000;
        int bodyWindowMs = 10000;
        int idleMs = 30000;
        int maxConnections = 256;
        int maxConnectionsPerAddress = 128;
        qint64 bodyBytes = 64 * 1024 * 1024;
    };

    // How the message link bounds what peers send: a frame must arrive whole within frameMs of
    // its first byte, and the frames still arriving on all connections hold at most bufferBytes
    // together; past that the connection holding the most is closed. At most maxConnections are
    // open (fewer when the open-file limit leaves less room); a newcomer past it closes the
    // connection heard from least recently.
    struct LinkLimits {
        int frameMs = 10000;
        qint64 bufferBytes = 64 * 1024 * 1024;
        int maxConnections = 10000;
    };

    struct Options {
        quint16 httpPort = 0;  // 0: any free port
        quint16 tcpPort = 0;   // 0: any free port
        QByteArray passwordKey = kDefaultPasswordKey;  // 16 bytes, AES-128
        // Also speak the message link over TLS, on a port of its own (the same frames), with
        // a certificate for 127.0.0.1 made at start (linkTlsCertificatePem()).
        bool linkTls = false;
        quint16 tlsPort = 0;  // 0: any free port
        HttpLimits http;
        LinkLimits link;
    };

    explicit TestServer(QObject* parent = nullptr);
    explicit TestServer(const Options& options, QObject* parent = nullptr);
    ~TestServer() override;

    // ---- life --------------------------------------------------------------------------------
    // Listens on 127.0.0.1 (HTTP and message link). False with errorString() on failure.
    bool start();
    void stop();
    bool isListening() const;
    quint16 httpPort() const;
    quint16 tcpPort() const;
    // The TLS message port and its certificate (PEM); 0 and empty without Options::linkTls.
    quint16 tlsPort() const;
    QByteArray linkTlsCertificatePem() const;
    // "http://127.0.0.1:<port>/", the client's server base URL.
    QUrl baseUrl() const;
    QString errorString() const;

    // ---- the booking server's clock -----------------------------------------------------------
    // "Now" of the rules that depend on it (no booking in the past, meetings running and
    // ending); the real clock unless a test gives its own (milliseconds since 1970).
    void setClock(std::function<qint64()> msecsSinceEpoch);
    qint64 nowMsecs() const;
    // The enterprise's zone, in which the booking server speaks days and clock times; the
    // machine's zone unless set.
    void setBookingTimeZone(const QTimeZone& zone);
    QTimeZone bookingTimeZone() const;
    const Options& options() const;

    // ---- HTTP: handlers and scripting -------------------------------------------------------
    // Paths are given without the leading '/', e.g. "vclient/account/login".
    // Answer order: one-shot replies, persistent reply, exact handler, longest prefix handler,
    // else 404 with an envelope of result 1.
    void registerHandler(const QString& path, HttpHandler handler);
    // For every path that starts with prefix (e.g. "avatar/").
    void registerPrefixHandler(const QString& prefix, HttpHandler handler);
    void unregisterHandler(const QString& path);
    bool hasHandler(const QString& path) const;
    // The exact handler of path (none when only a prefix handler or nothing answers it): a
    // second face of the server on the same path can hand requests on to it.
    HttpHandler handler(const QString& path) const;
    // Every path with a handler, exact and prefix ones (prefixes end as registered).
    QStringList registeredPaths() const;
    // The routes a guest session may use: reading, joining and leaving the call its link
    // names, its heartbeats, its own mute, the server's address list, logging out. Any other
    // request carrying a guest's token (parameter or header "token") is answered 403 before
    // its handler runs. On the message link a guest may send only the link's own frames
    // (connect, login, heartbeat, logout) and receives only those and its calls' events.
    static const QSet<QString>& guestRoutes();

    // The reply to every later request for path (until clearReplies).
    void setReply(const QString& path, const HttpReply& reply);
    // A reply for one request only; queued ones are used in order before setReply's.
    void enqueueReply(const QString& path, const HttpReply& reply);
    // Persistent bare HTTP status for path (e.g. 500).
    void setErrorStatus(const QString& path, int httpStatus);
    // Wait this long before answering path (0 removes the delay).
    void setDelay(const QString& path, int delayMs);
    // Answers to path wait, however long, until releaseHeldReplies(path) sends them in order
    // and stops holding (clearReplies of the path does the same).
    void holdReplies(const QString& path);
    void releaseHeldReplies(const QString& path);
    // Forgets scripted replies and delay of path, or of all paths when path is empty.
    void clearReplies(const QString& path = {});

    // ---- HTTP: what a request may carry ----------------------------------------------------
    // A body larger than its route allows is answered 413 from the request's head, before it is
    // read (a chunked one as soon as its chunks say so), and a body sent to a path that nothing
    // answers is answered 404 the same way. A request that could be read two ways (a line ended
    // by a bare LF or CR, Content-Length or Transfer-Encoding given twice or together, a coding
    // other than chunked) is refused and its connection closed, as is a head over 64 KiB (431).
    // Every route takes kDefaultBodyLimit unless given its own.
    static constexpr qint64 kDefaultBodyLimit = 1024 * 1024;
    // path's limit for anyone (the media server's events come without a session).
    void setBodyLimit(const QString& path, qint64 bytes);
    // path's limit for a request whose token (parameter "token" in the query, or header "token")
    // names a session: uploads. Others keep the default.
    void setSessionBodyLimit(const QString& path, qint64 bytes);
    // Whether anything answers path: a handler, a prefix handler or a scripted reply.
    bool answers(const QString& path) const;
    // The HTTP port's open connections, and what they hold of what peers sent (unread input,
    // heads and bodies not yet handed on).
    int httpConnectionCount() const;
    qint64 httpBufferedBytes() const;
    // What the message link's connections hold of frames not yet whole.
    qint64 linkBufferedBytes() const;

    // ---- records ----------------------------------------------------------------------------
    // Requests and frames are kept for reading back only while recording, which a test turns
    // on; then the newest kRecordLimit of each are kept, their bodies and payloads together at
    // most kRecordBytes (the oldest go first). Of a request to a path nothing answers only the
    // head is kept. Reading records (or waiting for one) while not recording is a test's fault
    // and stops the program with a message.
    static constexpr int kRecordLimit = 10000;
    static constexpr qint64 kRecordBytes = 64 * 1024 * 1024;
    void setRecording(bool on);
    bool isRecording() const;

    // ---- HTTP: records ----------------------------------------------------------------------
    QList<HttpRequestRecord> requests() const;
    QList<HttpRequestRecord> requests(const QString& path) const;
    std::optional<HttpRequestRecord> lastRequest(const QString& path = {}) const;
    int requestCount(const QString& path = {}) const;
    void clearRequests();
    // Runs the event loop until a request for path (any when empty) has arrived since the last
    // clearRequests() (counting ones already recorded) or the time-out passes.
    bool waitForRequest(const QString& path = {}, int timeoutMs = kWaitCeilingMs);

    // ---- message link -----------------------------------------------------------------------
    QList<int> connectionIds() const;  // open connections, oldest first
    int connectionCount() const;
    // Writes intent + compact JSON as one frame; false when no such connection.
    bool sendFrame(int connectionId, const QString& intent, const QVariantMap& json);
    // To every open connection; answers how many got it.
    int broadcastFrame(const QString& intent, const QVariantMap& json);
    // A frame with any payload (the length prefix is added).
    bool sendRawFrame(int connectionId, const QByteArray& payload);
    // Bytes exactly as given (no length prefix): for malformed or split input.
    bool sendRawBytes(int connectionId, const QByteArray& bytes);
    // Closes every open connection now.
    void dropConnections();
    // While false the message port is closed, so connects are refused as by a server that is
    // down; true listens again on the same port (false when that fails).
    bool setAcceptConnections(bool accept);
    bool acceptsConnections() const;
    // Connections accepted on the message ports since start (closed ones included).
    int acceptedConnectionCount() const;
    // Non-empty: every later connection is answered with these bytes at once and nothing of
    // the link is spoken or recorded (a service of another protocol on the port); empty speaks
    // the link again.
    void setLinkGreeting(const QByteArray& bytes);
    // Called for every client frame with this intent, after it is recorded.
    void registerFrameHandler(const QString& intent, FrameHandler handler);
    void unregisterFrameHandler(const QString& intent);

    QList<FrameRecord> frames() const;
    QList<FrameRecord> frames(FrameDirection direction, const QString& intent = {}) const;
    void clearFrames();
    // Runs the event loop until a client frame with intent (any when empty) is recorded.
    bool waitForFrame(const QString& intent = {}, int timeoutMs = kWaitCeilingMs);

    // ---- sessions and accounts --------------------------------------------------------------
    // `name`: a guest's, the one it is shown under (else "访客"); `device`: the device code a
    // guest's login named.
    Session createSession(const QString& userId, bool guest = false, const QString& name = {}, const QString& device = {});
    std::optional<Session> sessionForToken(const QString& token) const;
    // The user id of the request's "token" parameter; empty when it names no session.
    QString sessionForRequest(const HttpRequestRecord& request) const;
    void endSession(const QString& token);
    QList<Session> sessions() const;

    void addAccount(const Account& account);
    // By "user" or "user@domain" as typed (names compare case-insensitively).
    std::optional<Account> findAccount(const QString& typed) const;

    // QR-code login: the mobile client confirmed uuid for userId; the device whose id begins
    // the uuid gets "PCPERMISSION" on the link.
    void approveQRCode(const QString& uuid, const QString& userId);
    void expireQRCode(const QString& uuid);
    QrCodeState qrCodeState(const QString& uuid) const;

    // ---- data ---------------------------------------------------------------------------------
    Company& company();
    const Company& company() const;
    // The demo company and the demo account (see DemoData.h).
    void seedDemo();

    // The login reply's resObj for a session (id, domain, name, photoURL, agoraId, param).
    QVariantMap loginPayload(const Session& session) const;

    // ---- message link protocol (MessageLinkService) ------------------------------------------
    // The server confirms "DEVICECONNECT" with "MINACONFIRM" by the frame's token serial:
    // "SUCCESS" when it names a session or is empty, "INVALID" otherwise. It logs a connection
    // in on "DEVICELOGIN" with a known serial, answers heartbeats, and joins the client's
    // "SPLITMSGPACKET" pieces into one recorded frame of the inner intent.
    // Answers every later "DEVICECONNECT" with this state and reason instead (empty: by serial).
    void setLinkConfirmState(const QString& state, const QString& reason = {});
    bool sendLinkConfirm(int connectionId, const QString& state, const QString& markId = {},
                         const QString& reason = {});
    // A server heartbeat; the client's answer is not answered again.
    bool sendLinkHeartbeat(int connectionId);
    // How the server packs frames sent with sendLinkFrame(): wrapped into "GZIP" (zlib stream,
    // Base64), then cut into "SPLITMSGPACKET" pieces of pieceChars when the frame is longer than
    // splitAbove bytes (0: never cut). pieceOrder sends the pieces in that order (indexes).
    struct LinkPacking {
        bool gzip = false;
        qsizetype splitAbove = 0;
        qsizetype pieceChars = 800;
        QList<int> pieceOrder;
    };
    void setLinkPacking(const LinkPacking& packing);
    bool sendLinkFrame(int connectionId, const QString& intent, const QVariantMap& json);
    bool sendLinkFrame(int connectionId, const QString& intent, const QVariantMap& json,
                       const LinkPacking& packing);
    // The length field of `payload` and its first bytesSent bytes; then the server stalls, or
    // closes the connection mid-frame when closeAfter is set.
    bool sendPartialFrame(int connectionId, const QByteArray& payload, qsizetype bytesSent, bool closeAfter);
    // The user a connection is logged in as; empty while not logged in.
    QString linkLoginUserId(int connectionId) const;
    // The token of the session a connection is logged in with (one device's login); empty while
    // not logged in.
    QString linkSessionToken(int connectionId) const;
    // Bytes written so far by endless HTTP replies (all of them).
    qint64 endlessBytesWritten() const;
    // The device id a connection's "DEVICECONNECT" named; empty before one.
    QString linkDeviceId(int connectionId) const;
    // The QR code saved last that still waits to be granted; empty when none.
    QString newestWaitingQRCode() const;

Q_SIGNALS:
    void requestReceived(const QString& path);
    void frameReceived(int connectionId, const QString& intent);
    void frameSent(int connectionId, const QString& intent);
    void clientConnected(int connectionId);
    void clientDisconnected(int connectionId);
    // A login session ended (logout); `token` names the device's session.
    void sessionEnded(const QString& userId, const QString& token);

private:
    friend class AccountService;
    friend class AppService;
    friend class MessageLinkService;
    // A request framed whole by the HTTP port; `answered` once its answer is written.
    void onHttpRequest(HttpRequestRecord record, QTcpSocket* socket, const std::function<void()>& answered);
    HttpReply replyFor(const HttpRequestRecord& record);
    void startEndless(QTcpSocket* socket, const HttpReply& reply);
    bool startLinkTls();
    void onNewConnection();
    void adoptConnections(QTcpServer* listener);
    void onReadyRead(int connectionId);
    void onDisconnected(int connectionId);
    void closeLink(int connectionId);
    void endStalledFrames();
    // A client frame, recorded; handled and announced unless a guest may not send it.
    void dispatchClientFrame(const FrameRecord& frame);
    bool guestLink(int connectionId) const;
    // Whether a frame's payload may go to the connection (a guest's gets little).
    bool mayReach(int connectionId, const QByteArray& payload) const;
    bool writeFrame(int connectionId, const QByteArray& payload);
    // Keeps a frame when recording.
    void recordFrame(const FrameRecord& frame);
    void requireRecording(const char* what) const;

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace corvanel::testserver
