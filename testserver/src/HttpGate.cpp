#include "HttpGate.h"

#include "TestServerPrivate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace corvanel::testserver {

namespace {

// Where one connection's byte stream stands: inside a request's head, or inside its body.
struct StreamState {
    QByteArray head;      // the current head so far
    qint64 bodyLeft = 0;  // bytes of the current body still to come
};

struct Head {
    QByteArray method;
    QString path;
    QString query;
    HeaderList headers;
    qint64 contentLength = 0;
    bool valid = false;
};

Head parseHead(const QByteArray& bytes)
{
    Head head;
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines) {
        line = line.trimmed();
    }
    while (!lines.isEmpty() && lines.first().isEmpty()) {
        lines.removeFirst();  // empty lines may come before a request
    }
    const QList<QByteArray> request = lines.value(0).split(' ');
    if (request.size() != 3 || !request.at(2).startsWith("HTTP/")) {
        return head;
    }
    head.method = request.at(0);
    const QByteArray target = request.at(1);
    const auto mark = target.indexOf('?');
    head.path = normalisedPath(QUrl::fromPercentEncoding(mark < 0 ? target : target.left(mark)));
    head.query = mark < 0 ? QString() : QString::fromLatin1(target.mid(mark + 1));
    bool lengthSeen = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty()) {
            continue;
        }
        const auto colon = lines.at(i).indexOf(':');
        if (colon <= 0) {
            return head;
        }
        const QByteArray name = lines.at(i).left(colon).trimmed();
        const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
        head.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (!ok || length < 0 || (lengthSeen && length != head.contentLength)) {
                return head;
            }
            head.contentLength = length;
            lengthSeen = true;
        }
    }
    head.valid = true;
    return head;
}

QByteArray headerValue(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Answers and stops the connection's requests: nothing more of it reaches Qt's parser, what the
// peer still sends is read and dropped for a while, then the connection closes.
void refuse(QTcpSocket* socket, int status, const QByteArray& reason, const QString& message, qint64 declared)
{
    QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted()) {
        socket->rollbackTransaction();
    }
    socket->skip(socket->bytesAvailable());
    const QByteArray body = QJsonDocument(QJsonObject { { QStringLiteral("result"), 1 },
                                                        { QStringLiteral("msg"), message } })
                                .toJson(QJsonDocument::Compact);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                  + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\nConnection: close\r\n\r\n" + body);
    auto left = std::make_shared<qint64>(std::clamp<qint64>(declared, 0, HttpGate::kMaxDrainBytes));
    const auto drain = [socket, left] {
        *left -= socket->skip(socket->bytesAvailable());
        if (*left <= 0 && socket->state() == QAbstractSocket::ConnectedState) {
            socket->disconnectFromHost();
        }
    };
    QObject::connect(socket, &QIODevice::readyRead, socket, drain);
    QTimer::singleShot(HttpGate::kDrainMs, socket, [socket] { socket->disconnectFromHost(); });
    drain();
}

} // namespace

HttpGate::HttpGate(Judge judge, QObject* parent) : QTcpServer(parent), m_judge(std::move(judge)) {}

void HttpGate::incomingConnection(qintptr handle)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Connected before Qt's parser connects its own, so every readyRead comes here first and
    // sees exactly the bytes that arrived since (the parser reads all there is each time).
    auto state = std::make_shared<StreamState>();
    connect(socket, &QIODevice::readyRead, socket, [this, socket, state] {
        const QByteArray fresh = socket->peek(socket->bytesAvailable());
        qsizetype at = 0;
        while (at < fresh.size()) {
            if (state->bodyLeft > 0) {
                const qint64 step = std::min<qint64>(state->bodyLeft, fresh.size() - at);
                state->bodyLeft -= step;
                at += step;
                continue;
            }
            const qsizetype before = state->head.size();
            state->head.append(fresh.constData() + at, fresh.size() - at);
            const auto end = state->head.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
            if (end < 0) {
                if (state->head.size() > kMaxHeadBytes) {
                    refuse(socket, 431, "Request Header Fields Too Large", QStringLiteral("请求头过长"), 0);
                    return;
                }
                return;
            }
            at += end + 4 - before;
            const Head head = parseHead(state->head.left(end));
            state->head.clear();
            if (!head.valid) {
                refuse(socket, 400, "Bad Request", QStringLiteral("请求无法解析"), 0);
                return;
            }
            const QByteArray coding = headerValue(head.headers, "Transfer-Encoding").trimmed().toLower();
            if (!coding.isEmpty() && coding != "identity") {
                // Its length is not known before it is read: a sender says it.
                refuse(socket, 411, "Length Required", QStringLiteral("请求须注明长度"), kMaxDrainBytes);
                return;
            }
            const Verdict verdict = m_judge(head.path, head.query, head.headers);
            if (head.contentLength > 0 && !verdict.routeExists) {
                refuse(socket, 404, "Not Found", QStringLiteral("no such path: %1").arg(head.path), head.contentLength);
                return;
            }
            if (head.contentLength > verdict.bodyLimit) {
                refuse(socket, 413, "Payload Too Large", QStringLiteral("请求内容过大"), head.contentLength);
                return;
            }
            if (head.contentLength > 0
                && headerValue(head.headers, "Expect").trimmed().compare("100-continue", Qt::CaseInsensitive) == 0) {
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            state->bodyLeft = head.contentLength;
        }
    });
    addPendingConnection(socket);
}

} // namespace corvanel::testserver
