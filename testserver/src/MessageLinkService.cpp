/*
 * Handles link frames by their intent and keeps what the server knows of each connection: its
 * login, an unanswered heartbeat and half-received split frames. install creates one service as a
 * child of the TestServer, and the TestServer methods at the end find it again through of, so
 * install has to come before them; guestLink alone copes without it. Incoming pieces are
 * collected, joined and dispatched again as an ordinary frame. Outgoing frames go the opposite way
 * through sendPacked, compressed first and split afterwards. A connection's state is dropped when
 * its client disconnects.
 */
#include "MessageLinkService.h"

#include "TestServerPrivate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUuid>
#include <QtEndian>

namespace corvanel::testserver {

namespace {

const QString kHeartbeatIntent = QStringLiteral("HEARTBEAT");
// A payload is the intent followed directly by a JSON object, the form that recordJoinedFrame
// takes apart at the first brace.
const QByteArray kHeartbeatPayload = "HEARTBEAT{}";

QByteArray compactJson(const QVariantMap& json)
{
    return QJsonDocument(QJsonObject::fromVariantMap(json)).toJson(QJsonDocument::Compact);
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

void MessageLinkService::install(TestServer& server)
{
    // Not deleted here: the constructor makes the server its QObject parent, which destroys it
    // along with itself.
    auto* service = new MessageLinkService(server);
    server.registerFrameHandler(QStringLiteral("DEVICECONNECT"),
                                [service](const FrameRecord& frame) { service->onDeviceConnect(frame); });
    server.registerFrameHandler(QStringLiteral("DEVICELOGIN"),
                                [service](const FrameRecord& frame) { service->onDeviceLogin(frame); });
    // Logging out forgets the user but keeps the heartbeat flag and the pending pieces, because
    // they belong to the link and the link stays open.
    server.registerFrameHandler(QStringLiteral("DEVICELOGOUT"), [service](const FrameRecord& frame) {
        service->connections[frame.connectionId].loginUserId.clear();
        service->connections[frame.connectionId].guest = false;
        service->connections[frame.connectionId].token.clear();
    });
    server.registerFrameHandler(kHeartbeatIntent, [service](const FrameRecord& frame) { service->onHeartbeat(frame); });
    server.registerFrameHandler(QStringLiteral("SPLITMSGPACKET"),
                                [service](const FrameRecord& frame) { service->onSplitPiece(frame); });
    // Naming the service as context ends this connection when the service is destroyed, so the
    // lambda never runs on a dead pointer.
    QObject::connect(&server, &TestServer::clientDisconnected, service,
                     [service](int connectionId) { service->connections.remove(connectionId); });
}

// Null when install has not run for this server.
MessageLinkService* MessageLinkService::of(const TestServer& server)
{
    return server.findChild<MessageLinkService*>(QString(), Qt::FindDirectChildrenOnly);
}

MessageLinkService::MessageLinkService(TestServer& server) : QObject(&server), server(server) {}

// A state set through setLinkConfirmState overrides the token check. Connecting only confirms the
// device; the user is not recorded until DEVICELOGIN.
void MessageLinkService::onDeviceConnect(const FrameRecord& frame)
{
    QString state = confirmState;
    QString reason = confirmReason;
    if (state.isEmpty()) {
        // The connection fields carry the session's token serial once a user has logged in.
        const QString tokenSN = frame.json.value(QStringLiteral("tokenSN")).toString();
        // A frame without a serial counts as known, since a device connects before anybody has
        // logged in. A serial that belongs to no current session gives INVALID with TOKEN_INVALID.
        bool known = tokenSN.isEmpty();
        for (const Session& session : server.sessions()) {
            known = known || session.tokenSN == tokenSN;
        }
        state = known ? QStringLiteral("SUCCESS") : QStringLiteral("INVALID");
        reason = known ? QStringLiteral("CONNECT_SUCCESS") : QStringLiteral("TOKEN_INVALID");
    }
    server.sendLinkConfirm(frame.connectionId, state, frame.json.value(QStringLiteral("markId")).toString(), reason);
}

// A matching session is copied into the connection's state and nothing is sent; only a failure is
// answered, and it leaves an earlier login on this link untouched. The key here is "tokenSn",
// spelt differently from the "tokenSN" of the connect frame.
void MessageLinkService::onDeviceLogin(const FrameRecord& frame)
{
    const QString tokenSN = frame.json.value(QStringLiteral("tokenSn")).toString();
    for (const Session& session : server.sessions()) {
        // The empty serial is ruled out first, or a frame without one would log in as any session
        // whose serial is empty.
        if (!tokenSN.isEmpty() && session.tokenSN == tokenSN) {
            connections[frame.connectionId].loginUserId = session.userId;
            connections[frame.connectionId].guest = session.guest;
            connections[frame.connectionId].token = session.token;
            return;
        }
    }
    server.sendLinkConfirm(frame.connectionId, QStringLiteral("INVALID"),
                           frame.json.value(QStringLiteral("markId")).toString(), QStringLiteral("TOKEN_INVALID"));
}

void MessageLinkService::onHeartbeat(const FrameRecord& frame)
{
    auto& state = connections[frame.connectionId];
    if (state.pingOutstanding) {
        // The client's answer to our heartbeat; answering it would ping-pong forever.
        state.pingOutstanding = false;
        return;
    }
    // This reply sets pingOutstanding as well, so the client's next heartbeat is taken as the
    // answer to it and ends the exchange.
    server.sendLinkHeartbeat(frame.connectionId);
}

// Collects the pieces of one split frame under its uuid, in whatever order they come, and passes
// the frame on once each place is filled.
void MessageLinkService::onSplitPiece(const FrameRecord& frame)
{
    const QString uuid = frame.json.value(QStringLiteral("uuid")).toString();
    const int size = frame.json.value(QStringLiteral("size")).toInt();
    const int order = frame.json.value(QStringLiteral("order")).toInt();
    // The size comes from the client and decides how long a list is allocated below, hence the
    // upper bound; order has to be an index into that list.
    if (uuid.isEmpty() || size <= 0 || size > 4096 || order < 0 || order >= size) {
        return;
    }
    ConnectionState& connection = connections[frame.connectionId];
    auto& splits = connection.splits;
    const QString body = frame.json.value(QStringLiteral("body")).toString();
    // A 65th uuid while 64 are pending, or text beyond the limit, drops the pending frames
    // together with this piece. The counter is reset with them, or it would go on charging for
    // text no longer held.
    if ((!splits.contains(uuid) && splits.size() >= kMaxPendingSplits)
        || connection.splitChars + body.size() > kMaxSplitChars) {
        splits.clear();
        connection.splitChars = 0;
        return;
    }
    QStringList& pieces = splits[uuid];
    // The first piece to arrive fixes the length of the list, and empty strings mark the places
    // still open.
    if (pieces.isEmpty()) {
        pieces = QStringList(size, QString());
    }
    // A later piece may state another size: if the first said 3, one with size 5 and order 4
    // passes the check above but has no place here.
    if (order >= pieces.size()) {
        return;
    }
    // Only the difference is charged when a piece comes twice: 300 characters replacing 200 add
    // 100. This keeps splitChars equal to the text held in splits.
    connection.splitChars += body.size() - pieces[order].size();
    pieces[order] = body;
    for (const QString& piece : pieces) {
        // An empty body looks the same as a piece that has not come, so it does not complete the
        // frame.
        if (piece.isEmpty()) {
            return;
        }
    }
    // The text is joined before decoding because a cut need not fall on a Base64 group of four
    // characters.
    const QByteArray payload = QByteArray::fromBase64(pieces.join(QString()).toLatin1());
    // The count is given back while pieces still refers to the entry; remove destroys it. The
    // entry goes before the dispatch because handlers run there and may change this same state.
    for (const QString& piece : pieces) {
        connection.splitChars -= piece.size();
    }
    splits.remove(uuid);
    recordJoinedFrame(frame.connectionId, payload);
}

void MessageLinkService::recordJoinedFrame(int connectionId, const QByteArray& payload)
{
    FrameRecord frame;
    frame.payload = payload;
    const auto brace = payload.indexOf('{');
    // Without a brace the whole payload is the intent. JSON that does not parse leaves jsonValid
    // unset, yet the frame is still recorded and dispatched.
    frame.intent = QString::fromUtf8(brace < 0 ? payload : payload.left(brace));
    if (brace >= 0) {
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(payload.mid(brace), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            frame.json = doc.object().toVariantMap();
            frame.jsonValid = true;
        }
    }
    frame.sequence = ++server.d->frameSequence;
    frame.connectionId = connectionId;
    frame.direction = FrameDirection::FromClient;
    server.recordFrame(frame);
    server.dispatchClientFrame(frame);
}

bool MessageLinkService::sendPacked(int connectionId, const QByteArray& payload, const TestServer::LinkPacking& how)
{
    // Judged on the payload before packing, since afterwards the intent is hidden inside GZIP or
    // SPLITMSGPACKET frames.
    if (!server.mayReach(connectionId, payload)) {
        return false;
    }
    QByteArray frame = payload;
    if (how.gzip) {
        // qCompress writes a 4-byte size and then a zlib stream; the client reads zlib or gzip.
        const QByteArray zlib = qCompress(frame).mid(4);
        // Base64 lets the binary stream travel in a JSON string. The result is a frame of its own,
        // so the splitting below measures and cuts the compressed form.
        frame = "GZIP" + compactJson({{QStringLiteral("body"), QString::fromLatin1(zlib.toBase64())}});
    }
    // The 4 is the length prefix that goes before a frame: with splitAbove at 1000, a frame of 996
    // bytes goes whole and one of 997 is split. Zero or less turns splitting off.
    if (how.splitAbove <= 0 || frame.size() + 4 <= how.splitAbove) {
        return server.writeFrame(connectionId, frame);
    }
    const QString text = QString::fromLatin1(frame.toBase64());
    const qsizetype pieceChars = how.pieceChars > 0 ? how.pieceChars : 800;
    // Rounds up: at 800 characters a piece, 1600 make two pieces and 1601 make three.
    const int size = int((text.size() - 1) / pieceChars + 1);
    const QString uuid = newId();
    // A scripted order may shuffle, repeat or leave out pieces; size still states the full number,
    // so the receiver can tell that some are lacking.
    QList<int> order = how.pieceOrder;
    if (order.isEmpty()) {
        for (int i = 0; i < size; ++i) {
            order.append(i);
        }
    }
    bool ok = true;
    for (const int index : order) {
        const QVariantMap piece{{QStringLiteral("uuid"), uuid},
                                {QStringLiteral("size"), size},
                                {QStringLiteral("order"), index},
                                {QStringLiteral("body"), text.mid(index * pieceChars, pieceChars)},
                                {QStringLiteral("markId"), newId()}};
        // writeFrame stands before the && so that the remaining pieces are still sent after one
        // fails; the result is true only if all were written.
        ok = server.writeFrame(connectionId, "SPLITMSGPACKET" + compactJson(piece)) && ok;
    }
    return ok;
}

// ---- TestServer's message-link scripting ------------------------------------------------------

void TestServer::setLinkConfirmState(const QString& state, const QString& reason)
{
    // Holds for device connects from now on; an empty state goes back to judging by the token
    // serial.
    auto* service = MessageLinkService::of(*this);
    service->confirmState = state;
    service->confirmReason = reason;
}

bool TestServer::sendLinkConfirm(int connectionId, const QString& state, const QString& markId, const QString& reason)
{
    QVariantMap json{{QStringLiteral("state"), state}, {QStringLiteral("reason"), reason}};
    if (!markId.isEmpty()) {
        json.insert(QStringLiteral("markId"), markId);
    }
    return sendFrame(connectionId, QStringLiteral("MINACONFIRM"), json);
}

bool TestServer::sendLinkHeartbeat(int connectionId)
{
    if (!sendRawFrame(connectionId, kHeartbeatPayload)) {
        return false;
    }
    // Set only once the heartbeat went out; otherwise a failed send would make the client's next
    // own heartbeat pass for an answer.
    MessageLinkService::of(*this)->connections[connectionId].pingOutstanding = true;
    return true;
}

void TestServer::setLinkPacking(const LinkPacking& packing)
{
    // Used by the sendLinkFrame overload without a packing argument; the other one goes by what it
    // is given.
    MessageLinkService::of(*this)->packing = packing;
}

bool TestServer::sendLinkFrame(int connectionId, const QString& intent, const QVariantMap& json)
{
    return sendLinkFrame(connectionId, intent, json, MessageLinkService::of(*this)->packing);
}

bool TestServer::sendLinkFrame(int connectionId, const QString& intent, const QVariantMap& json,
                               const LinkPacking& packing)
{
    return MessageLinkService::of(*this)->sendPacked(connectionId, intent.toUtf8() + compactJson(json), packing);
}

bool TestServer::sendPartialFrame(int connectionId, const QByteArray& payload, qsizetype bytesSent, bool closeAfter)
{
    if (!mayReach(connectionId, payload)) {
        return false;
    }
    QByteArray bytes(4, Qt::Uninitialized);
    // The prefix announces the whole payload although only part of it follows: of 100 bytes with
    // bytesSent 40, the client is told 100 and receives 40, so it is left waiting for the rest.
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    bytes.append(payload.left(bytesSent));
    if (!sendRawBytes(connectionId, bytes)) {
        return false;
    }
    if (closeAfter) {
        const auto it = d->connections.constFind(connectionId);
        if (it != d->connections.cend() && it->socket) {
            // disconnectFromHost writes out pending data before closing, whereas abort could
            // discard the partial frame.
            it->socket->disconnectFromHost();
        }
    }
    return true;
}

bool TestServer::guestLink(int connectionId) const
{
    const MessageLinkService* service = MessageLinkService::of(*this);
    // value gives a default state for an unknown connection without adding one, so asking changes
    // nothing and the answer is false.
    return service && service->connections.value(connectionId).guest;
}

QString TestServer::linkSessionToken(int connectionId) const
{
    return MessageLinkService::of(*this)->connections.value(connectionId).token;
}

QString TestServer::linkLoginUserId(int connectionId) const
{
    return MessageLinkService::of(*this)->connections.value(connectionId).loginUserId;
}

} // namespace corvanel::testserver
