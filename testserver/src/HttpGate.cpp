#include "HttpGate.h"

#include "TestServerPrivate.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <optional>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanel::testserver {

namespace {

// What is read from a socket at a time; a socket's own buffer holds no more than this either,
// so a peer that sends faster than its requests are answered waits in its own buffers.
constexpr qint64 kReadChunk = 64 * 1024;
constexpr qsizetype kMaxChunkLine = 1024;
// Below this much unsent, an answer counts as gone and the connection's next request is read.
constexpr qint64 kWriteLowWater = 64 * 1024;
// Open files the rest of the process keeps for itself (media server, files); the HTTP port and
// the message link each take at most half of what is left.
constexpr int kFilesKeptBack = 64;
constexpr int kListenBacklog = 1024;
// After the process ran out of open files, the port listens again this soon.
constexpr int kAcceptRetryMs = 50;

struct Refusal {
    int status;
    QByteArray reason;
    QString message;
};

Refusal badRequest()
{
    return {400, "Bad Request", QStringLiteral("请求无法解析")};
}

bool isTokenChar(char c)
{
    static constexpr char kMarks[] = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || (c != '\0' && std::strchr(kMarks, c) != nullptr);
}

bool isToken(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Tab, visible characters, space and bytes above ASCII: what a header value may hold.
bool isValueText(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = uchar(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

// "name: value" of a head or a chunked body's trailer; nullopt when it is not one.
std::optional<QPair<QByteArray, QByteArray>> headerField(const QByteArray& line)
{
    const auto colon = line.indexOf(':');
    if (colon <= 0) {
        return std::nullopt;
    }
    const QByteArray name = line.left(colon);
    const QByteArray value = line.mid(colon + 1);
    if (!isToken(name) || !isValueText(value)) {
        return std::nullopt;  // also a space before the colon
    }
    return QPair<QByteArray, QByteArray>{name, value.trimmed()};
}

QList<QByteArray> listItems(const QByteArray& value)
{
    QList<QByteArray> items;
    for (const QByteArray& item : value.split(',')) {
        if (const QByteArray trimmed = item.trimmed().toLower(); !trimmed.isEmpty()) {
            items.append(trimmed);
        }
    }
    return items;
}

struct Head {
    HttpRequestRecord record;  // without params and body
    qint64 contentLength = 0;
    bool chunked = false;
    bool closeAfter = false;
    bool expectContinue = false;
};

// A head as it arrived, every line ended by CR LF (the reader saw to that) and the last two
// lines empty. Refused when anything in it could be read two ways.
std::optional<Refusal> parseHead(const QByteArray& bytes, Head& head)
{
    QList<QByteArray> lines = bytes.left(bytes.size() - 4).split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        lines[i].chop(1);  // its '\r'
    }
    const QList<QByteArray> request = lines.first().split(' ');
    if (request.size() != 3 || !isToken(request.at(0)) || request.at(1).isEmpty()) {
        return badRequest();
    }
    const QByteArray& target = request.at(1);
    const QByteArray& version = request.at(2);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return badRequest();
    }
    if (!std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f && c != '#'; })) {
        return badRequest();
    }
    head.record.method = request.at(0);

    int lengths = 0;
    int codings = 0;
    int hosts = 0;
    bool keepAlive = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto field = headerField(lines.at(i));
        if (!field) {
            return badRequest();  // a line folded onto the one before is not a field either
        }
        const auto& [name, value] = *field;
        head.record.headers.append(*field);
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            head.contentLength = value.toLongLong(&ok);
            const bool digits = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (++lengths > 1 || !ok || !digits || value.isEmpty() || value.size() > 18) {
                return badRequest();
            }
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            ++codings;
            head.chunked = value.compare("chunked", Qt::CaseInsensitive) == 0;
        } else if (name.compare("Host", Qt::CaseInsensitive) == 0) {
            if (++hosts > 1) {
                return badRequest();
            }
        } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            const QList<QByteArray> options = listItems(value);
            head.closeAfter = head.closeAfter || options.contains("close");
            keepAlive = keepAlive || options.contains("keep-alive");
        } else if (name.compare("Expect", Qt::CaseInsensitive) == 0) {
            head.expectContinue = value.compare("100-continue", Qt::CaseInsensitive) == 0;
        }
    }
    if (codings > 1 || (codings == 1 && (lengths > 0 || version == "HTTP/1.0"))) {
        return badRequest();
    }
    if (codings == 1 && !head.chunked) {
        return Refusal{501, "Not Implemented", QStringLiteral("不支持的传输编码")};
    }
    if (version == "HTTP/1.0" && !keepAlive) {
        head.closeAfter = true;
    }

    // The path and query, from the origin form or from an absolute URL.
    QByteArray pathAndQuery;
    if (target.startsWith('/')) {
        pathAndQuery = target;
    } else if (const auto scheme = target.indexOf("://"); scheme > 0 && isToken(target.left(scheme))) {
        const auto slash = target.indexOf('/', scheme + 3);
        pathAndQuery = slash < 0 ? QByteArray("/") : target.mid(slash);
    } else if (target == "*" && head.record.method == "OPTIONS") {
        pathAndQuery = target;
    } else {
        return badRequest();
    }
    const auto mark = pathAndQuery.indexOf('?');
    QUrl url;
    url.setPath(QString::fromLatin1(mark < 0 ? pathAndQuery : pathAndQuery.left(mark)), QUrl::TolerantMode);
    if (mark >= 0) {
        url.setQuery(QString::fromLatin1(pathAndQuery.mid(mark + 1)), QUrl::TolerantMode);
    }
    head.record.wirePath = url.path(QUrl::FullyDecoded);
    head.record.path = normalisedPath(head.record.wirePath);
    head.record.query = url.query(QUrl::FullyEncoded);
    return std::nullopt;
}

} // namespace

// One connection of the HTTP port, from accept to close.
class HttpConnection : public QObject {
public:
    enum class Phase {
        Idle,        // between requests
        Head,        // a head is arriving
        Body,        // a body is arriving
        Dispatched,  // the server answers the request
        Writing,     // its answer is going out
        Closing,     // answered for the last time; what still comes is dropped
    };

    HttpConnection(HttpGate* gate, QTcpSocket* socket)
        : QObject(gate), m_gate(gate), m_socket(socket), m_peer(socket->peerAddress())
    {
        socket->setParent(this);
        socket->setReadBufferSize(kReadChunk);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { onDeadline(); });
        connect(socket, &QIODevice::readyRead, this, [this] { pump(); });
        connect(socket, &QIODevice::bytesWritten, this, [this](qint64 bytes) {
            m_written += bytes;
            if (m_phase == Phase::Writing) {
                afterWrite();
            }
        });
        connect(socket, &QAbstractSocket::disconnected, this, [this] { finish(); });
        enterIdle();
    }

    ~HttpConnection() override
    {
        m_socket->disconnect(this);
        m_timer.stop();
    }

    const QHostAddress& peer() const { return m_peer; }
    quint64 mark() const { return m_mark; }

    // Which connection makes room first: one that is closing, then whichever has waited longest
    // since its phase began or last moved on (mark()); never one whose request the server is
    // answering. -1: not at all.
    int evictionRank() const
    {
        if (m_done || m_phase == Phase::Dispatched) {
            return -1;
        }
        return m_draining || m_phase == Phase::Closing ? 0 : 1;
    }

    qint64 bufferedBytes() const
    {
        return m_done ? 0 : m_in.size() + m_request.body.size() + m_socket->bytesAvailable();
    }

    void evict()
    {
        m_socket->abort();
        finish();
    }

private:
    void setPhase(Phase phase)
    {
        m_phase = phase;
        m_mark = m_gate->nextMark();
    }

    void enterIdle()
    {
        setPhase(Phase::Idle);
        m_timer.start(m_gate->m_limits.idleMs);
    }

    // Reads and frames whatever the connection's phase takes now.
    void pump()
    {
        while (!m_done && !m_draining
               && (m_phase == Phase::Idle || m_phase == Phase::Head || m_phase == Phase::Body)) {
            if (!step() && !fill()) {
                break;
            }
        }
        if (!m_done && m_draining) {
            drain();
        }
    }

    bool fill()
    {
        const qint64 room = kReadChunk - m_in.size();
        if (room <= 0) {
            return false;
        }
        const QByteArray more = m_socket->read(room);
        m_in.append(more);
        return !more.isEmpty();
    }

    // Takes what it can of m_in; false when it needs more input.
    bool step()
    {
        if (m_phase == Phase::Body) {
            return m_chunked ? stepChunked() : stepBody(m_bodyLeft);
        }
        return stepHead();
    }

    bool stepHead()
    {
        if (m_phase == Phase::Idle) {
            // Empty lines before a request are passed over.
            qsizetype skip = 0;
            while (skip + 1 < m_in.size() && m_in.at(skip) == '\r' && m_in.at(skip + 1) == '\n') {
                skip += 2;
            }
            m_in.remove(0, skip);
            if (m_in.isEmpty() || m_in == "\r") {
                return false;
            }
            setPhase(Phase::Head);
            m_scanned = 0;
            m_timer.start(m_gate->m_limits.headMs);
        }
        // Every line ends with CR LF: a bare LF or CR is where readers of HTTP part ways.
        qsizetype end = -1;
        for (qsizetype i = m_scanned; i < m_in.size() && end < 0; ++i) {
            const char c = m_in.at(i);
            const char before = i > 0 ? m_in.at(i - 1) : '\0';
            if ((before == '\r' && c != '\n') || (c == '\n' && before != '\r') || c == '\0') {
                refuse(badRequest(), HttpGate::kMaxDrainBytes);
                return true;
            }
            if (c == '\n' && i >= 3 && m_in.at(i - 2) == '\n') {
                end = i + 1;
            }
        }
        if (end < 0) {
            m_scanned = m_in.size();
            if (m_in.size() >= HttpGate::kMaxHeadBytes) {
                refuse({431, "Request Header Fields Too Large", QStringLiteral("请求头过长")}, HttpGate::kMaxDrainBytes);
                return true;
            }
            return false;
        }
        const QByteArray bytes = m_in.left(end);
        m_in.remove(0, end);
        m_scanned = 0;

        Head head;
        if (const auto refusal = parseHead(bytes, head)) {
            refuse(*refusal, HttpGate::kMaxDrainBytes);
            return true;
        }
        m_request = std::move(head.record);
        m_closeAfter = head.closeAfter;
        const HttpGate::Verdict verdict = m_gate->m_judge(m_request);
        const bool hasBody = head.chunked || head.contentLength > 0;
        const qint64 declared = head.chunked ? HttpGate::kMaxDrainBytes : head.contentLength;
        if (hasBody && !verdict.routeExists) {
            refuse({404, "Not Found", QStringLiteral("no such path: %1").arg(m_request.path)}, declared);
            return true;
        }
        if (head.contentLength > verdict.bodyLimit) {
            refuse({413, "Payload Too Large", QStringLiteral("请求内容过大")}, declared);
            return true;
        }
        m_limit = verdict.bodyLimit;
        if (!reserveFor(head.contentLength)) {
            return true;
        }
        if (!hasBody) {
            dispatch();
            return true;
        }
        if (head.expectContinue) {
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        m_chunked = head.chunked;
        m_bodyLeft = head.contentLength;
        // Taken in one piece: grown as it arrives, a body would hold up to twice its size.
        m_request.body.reserve(head.contentLength);
        m_chunkPart = ChunkPart::SizeLine;
        m_trailerBytes = 0;
        setPhase(Phase::Body);
        m_progress = 0;
        m_windowMark = 0;
        m_timer.start(m_gate->m_limits.bodyWindowMs);
        return true;
    }

    // A body of `bodyBytes` in all: what exceeds each connection's own share is reserved from
    // the bodies' budget, or the request is refused (the server is full, not the request wrong).
    bool reserveFor(qint64 bodyBytes)
    {
        const qint64 need = std::max<qint64>(0, bodyBytes - HttpGate::kFreeBodyBytes) - m_reserved;
        if (need <= 0) {
            return true;
        }
        if (!m_gate->reserve(need)) {
            refuse({503, "Service Unavailable", QStringLiteral("服务器繁忙，请稍后再试")}, HttpGate::kMaxDrainBytes);
            return false;
        }
        m_reserved += need;
        return true;
    }

    // Moves up to `left` bytes of m_in into the body.
    bool stepBody(qint64& left)
    {
        if (m_in.isEmpty()) {
            return false;
        }
        const qint64 take = std::min<qint64>(left, m_in.size());
        m_request.body.append(m_in.constData(), take);
        m_in.remove(0, take);
        m_progress += take;
        left -= take;
        if (!m_chunked && left == 0) {
            dispatch();
        }
        return true;
    }

    // The next line of a chunked body (size line or trailer), without its CR LF: nullopt while
    // it has not arrived; refuses what is not a line.
    std::optional<QByteArray> takeLine(qsizetype maxBytes, bool* refused)
    {
        const auto lf = m_in.indexOf('\n');
        const auto cr = m_in.indexOf('\r');
        const bool bareCr = lf < 0 ? cr >= 0 && cr != m_in.size() - 1 : cr != lf - 1;
        if (bareCr || lf == 0) {
            refuse(badRequest(), HttpGate::kMaxDrainBytes);
            *refused = true;
            return std::nullopt;
        }
        if ((lf < 0 && m_in.size() >= maxBytes) || lf > maxBytes) {
            refuse(m_chunkPart == ChunkPart::Trailer
                       ? Refusal{431, "Request Header Fields Too Large", QStringLiteral("请求头过长")}
                       : badRequest(),
                   HttpGate::kMaxDrainBytes);
            *refused = true;
            return std::nullopt;
        }
        if (lf < 0) {
            return std::nullopt;
        }
        const QByteArray line = m_in.left(lf - 1);
        m_in.remove(0, lf + 1);
        m_progress += lf + 1;
        return line;
    }

    bool stepChunked()
    {
        bool refused = false;
        switch (m_chunkPart) {
        case ChunkPart::SizeLine: {
            const auto line = takeLine(kMaxChunkLine, &refused);
            if (!line) {
                return refused;
            }
            qsizetype digits = 0;
            while (digits < line->size() && std::isxdigit(uchar(line->at(digits)))) {
                ++digits;
            }
            // Extensions after the size are allowed and ignored.
            const QByteArray rest = line->mid(digits).trimmed();
            bool ok = false;
            const qint64 size = line->left(digits).toLongLong(&ok, 16);
            if (digits == 0 || digits > 15 || !ok || (!rest.isEmpty() && !rest.startsWith(';')) || !isValueText(rest)) {
                refuse(badRequest(), HttpGate::kMaxDrainBytes);
                return true;
            }
            if (size == 0) {
                m_chunkPart = ChunkPart::Trailer;
                return true;
            }
            if (m_request.body.size() + size > m_limit) {
                refuse({413, "Payload Too Large", QStringLiteral("请求内容过大")}, HttpGate::kMaxDrainBytes);
                return true;
            }
            if (!reserveFor(m_request.body.size() + size)) {
                return true;
            }
            m_chunkLeft = size;
            m_chunkPart = ChunkPart::Data;
            return true;
        }
        case ChunkPart::Data:
            if (!stepBody(m_chunkLeft)) {
                return false;
            }
            if (m_chunkLeft == 0) {
                m_chunkPart = ChunkPart::DataEnd;
            }
            return true;
        case ChunkPart::DataEnd:
            if (m_in.size() < 2) {
                return false;
            }
            if (!m_in.startsWith("\r\n")) {
                refuse(badRequest(), HttpGate::kMaxDrainBytes);
                return true;
            }
            m_in.remove(0, 2);
            m_progress += 2;
            m_chunkPart = ChunkPart::SizeLine;
            return true;
        case ChunkPart::Trailer: {
            const auto line = takeLine(HttpGate::kMaxHeadBytes - m_trailerBytes, &refused);
            if (!line) {
                return refused;
            }
            m_trailerBytes += line->size() + 2;
            if (line->isEmpty()) {
                dispatch();
            } else if (!headerField(*line)) {
                refuse(badRequest(), HttpGate::kMaxDrainBytes);
            }
            return true;  // trailer fields are read and dropped
        }
        }
        return false;
    }

    void dispatch()
    {
        setPhase(Phase::Dispatched);
        m_timer.stop();
        m_gate->release(m_reserved);
        m_reserved = 0;
        const quint64 serial = ++m_serial;
        QPointer<HttpConnection> self(this);
        HttpRequestRecord request = std::move(m_request);
        m_request = {};
        m_gate->m_dispatch(std::move(request), m_socket, [self, serial] {
            if (self) {
                self->answered(serial);
            }
        });
    }

    void answered(quint64 serial)
    {
        if (m_done || serial != m_serial || m_phase != Phase::Dispatched) {
            return;
        }
        m_closeAfterWrite = m_closeAfter;
        setPhase(Phase::Writing);
        afterWrite();
    }

    // Waits while an answer is going out; then reads the next request, or closes.
    void afterWrite()
    {
        const qint64 left = m_socket->bytesToWrite();
        if (m_closeAfterWrite ? left > 0 : left > kWriteLowWater) {
            if (!m_timer.isActive()) {
                m_windowMark = m_written;
                m_timer.start(m_gate->m_limits.bodyWindowMs);
            }
            return;
        }
        m_timer.stop();
        if (m_closeAfterWrite) {
            // The peer reads the answer to its end and then sees the connection end; what it
            // still sends is read and dropped meanwhile, so no reset cuts the answer short.
            setPhase(Phase::Closing);
            m_draining = true;
            ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
            m_timer.start(HttpGate::kDrainMs);
            drain();
            return;
        }
        enterIdle();
        QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
    }

    // Answers and ends the connection's requests; the rest of what it sends is dropped.
    void refuse(const Refusal& refusal, qint64 drainBytes)
    {
        m_timer.stop();
        m_gate->release(m_reserved);
        m_reserved = 0;
        m_in = QByteArray();
        m_request = {};
        m_draining = true;
        m_drainLeft = std::clamp<qint64>(drainBytes, 0, HttpGate::kMaxDrainBytes);
        const QByteArray body = QJsonDocument(QJsonObject { { QStringLiteral("result"), 1 },
                                                            { QStringLiteral("msg"), refusal.message } })
                                    .toJson(QJsonDocument::Compact);
        m_socket->write("HTTP/1.1 " + QByteArray::number(refusal.status) + ' ' + refusal.reason
                        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                        + "\r\nConnection: close\r\n\r\n" + body);
        m_closeAfterWrite = true;
        setPhase(Phase::Writing);
        afterWrite();
    }

    void drain()
    {
        for (;;) {
            const qint64 skipped = m_socket->skip(kReadChunk);
            if (skipped <= 0) {
                return;
            }
            m_drainLeft -= skipped;
            if (m_drainLeft < 0) {
                evict();
                return;
            }
        }
    }

    void onDeadline()
    {
        switch (m_phase) {
        case Phase::Idle:
            m_socket->disconnectFromHost();
            break;
        case Phase::Head:
            refuse({408, "Request Timeout", QStringLiteral("请求超时")}, HttpGate::kMaxDrainBytes);
            break;
        case Phase::Body:
            if (m_progress - m_windowMark >= HttpGate::kMinProgressBytes) {
                m_windowMark = m_progress;
                m_mark = m_gate->nextMark();
                m_timer.start(m_gate->m_limits.bodyWindowMs);
            } else {
                refuse({408, "Request Timeout", QStringLiteral("请求超时")}, HttpGate::kMaxDrainBytes);
            }
            break;
        case Phase::Writing:
            if (!m_draining && m_written - m_windowMark >= HttpGate::kMinProgressBytes) {
                m_windowMark = m_written;
                m_mark = m_gate->nextMark();
                m_timer.start(m_gate->m_limits.bodyWindowMs);
            } else {
                evict();  // the peer does not read what it asked for
            }
            break;
        case Phase::Closing:
            evict();
            break;
        case Phase::Dispatched:
            break;
        }
    }

    void finish()
    {
        if (m_done) {
            return;
        }
        m_done = true;
        m_timer.stop();
        m_gate->release(m_reserved);
        m_reserved = 0;
        m_in = QByteArray();
        m_request = {};
        m_gate->forget(this);
        deleteLater();
    }

    enum class ChunkPart { SizeLine, Data, DataEnd, Trailer };

    HttpGate* m_gate;
    QTcpSocket* m_socket;
    QHostAddress m_peer;
    QTimer m_timer;  // the deadline of the current phase
    Phase m_phase = Phase::Idle;
    quint64 m_mark = 0;  // when the phase began, in the gate's order
    bool m_done = false;

    QByteArray m_in;  // read, not yet framed
    qsizetype m_scanned = 0;  // of m_in, checked for the end of a head
    HttpRequestRecord m_request;
    bool m_closeAfter = false;
    qint64 m_limit = 0;
    bool m_chunked = false;
    qint64 m_bodyLeft = 0;
    ChunkPart m_chunkPart = ChunkPart::SizeLine;
    qint64 m_chunkLeft = 0;
    qsizetype m_trailerBytes = 0;
    qint64 m_reserved = 0;
    qint64 m_progress = 0;  // bytes of the body's wire form taken
    qint64 m_written = 0;
    qint64 m_windowMark = 0;
    quint64 m_serial = 0;

    bool m_closeAfterWrite = false;
    bool m_draining = false;
    qint64 m_drainLeft = 0;
};

HttpGate::HttpGate(const TestServer::HttpLimits& limits, Judge judge, Dispatch dispatch, QObject* parent)
    : QTcpServer(parent), m_limits(limits), m_judge(std::move(judge)), m_dispatch(std::move(dispatch))
{
    m_cap = std::min(std::max(1, limits.maxConnections), openFileShare());
    // A burst of connections waits in the kernel's queue until it is taken, rather than having
    // its connects retried a second later.
    setListenBacklogSize(kListenBacklog);
    // Out of open files all the same (other parts of the process took them): room is made where
    // it can be and the port listens again shortly, rather than never.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        evictOne(nullptr);
        QTimer::singleShot(kAcceptRetryMs, this, [this] {
            if (isListening()) {
                resumeAccepting();
            }
        });
    });
}

HttpGate::~HttpGate()
{
    m_connections.clear();  // each is a child and goes with the gate
}

int HttpGate::openFileShare()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        return INT_MAX;
    }
    const rlim_t room = files.rlim_cur > rlim_t(kFilesKeptBack) ? (files.rlim_cur - kFilesKeptBack) / 2 : 0;
    return int(std::clamp<rlim_t>(room, 8, INT_MAX));
}

int HttpGate::connectionCount() const
{
    return int(m_connections.size());
}

qint64 HttpGate::bufferedBytes() const
{
    qint64 bytes = 0;
    for (const HttpConnection* connection : m_connections) {
        bytes += connection->bufferedBytes();
    }
    return bytes;
}

void HttpGate::incomingConnection(qintptr handle)
{
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(handle)) {
        ::close(int(handle));
        delete socket;
        return;
    }
    const QHostAddress peer = socket->peerAddress();
    const auto fromPeer = std::count_if(m_connections.cbegin(), m_connections.cend(),
                                        [&](const HttpConnection* c) { return c->peer() == peer; });
    const bool room = (fromPeer < m_limits.maxConnectionsPerAddress || evictOne(&peer))
        && (m_connections.size() < m_cap || evictOne(nullptr));
    if (!room) {
        socket->abort();
        delete socket;
        return;
    }
    m_connections.append(new HttpConnection(this, socket));
}

bool HttpGate::evictOne(const QHostAddress* peer)
{
    HttpConnection* victim = nullptr;
    int victimRank = INT_MAX;
    for (HttpConnection* connection : std::as_const(m_connections)) {
        const int rank = connection->evictionRank();
        if (rank < 0 || (peer && connection->peer() != *peer)) {
            continue;
        }
        if (rank < victimRank || (rank == victimRank && connection->mark() < victim->mark())) {
            victim = connection;
            victimRank = rank;
        }
    }
    if (!victim) {
        return false;
    }
    victim->evict();
    return true;
}

bool HttpGate::reserve(qint64 bytes)
{
    if (m_reserved + bytes > m_limits.bodyBytes) {
        return false;
    }
    m_reserved += bytes;
    return true;
}

void HttpGate::release(qint64 bytes)
{
    m_reserved -= bytes;
}

void HttpGate::forget(HttpConnection* connection)
{
    m_connections.removeOne(connection);
}

} // namespace corvanel::testserver
