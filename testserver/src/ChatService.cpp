/*
 * Plays the chat side of a messaging server for tests: it takes the chat frames clients send,
 * gives each accepted message an ascending server id, passes it to the recipients' connections and
 * answers the sender as the test has chosen. The state lives in one object owned by the server,
 * which install creates and the public functions look up, so install has to run before them.
 * Client frames enter through the handler and signals set up there, while tests inject messages
 * and events through the deliver and push functions. Both ways end in the same frame writer, which
 * can break the link on purpose and remembers what went out, so that unread messages can return at
 * the next login.
 */
#include <testserver/ChatService.h>

#include "GroupService.h"
#include "HistoryService.h"
#include "PasswordCipher.h"
#include "ResourceService.h"

#include <testserver/Company.h>
#include <testserver/DemoData.h>
#include <testserver/SessionListService.h>
#include <testserver/TestServer.h>

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>
#include <QTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

namespace corvanel::testserver {

namespace {

const QString kTextAes = QStringLiteral("TEXT_CYBER_AES");
const QString kContent = QStringLiteral("content");
const QString kContentType = QStringLiteral("contentType");
const QString kMarkId = QStringLiteral("markId");
const QString kUserMsgId = QStringLiteral("userMsgId");
const QString kTimeStamp = QStringLiteral("timeStamp");
// PORTAL2APP frames carry one message or event object; PORTAL2APPS frames carry a list of messages
// under "body" and are written at login for redelivery alone.
const QString kPortalToApp = QStringLiteral("PORTAL2APP");
const QString kPortalToApps = QStringLiteral("PORTAL2APPS");
// Redelivered messages go out in lists of at most this many.
constexpr int kRedeliveryBatch = 50;

// Clients send the ids of the files they uploaded; the messages that leave the server carry
// the files' addresses instead (a value that is already an address stays as it is).
void addressFiles(const TestServer& server, QVariantMap& form)
{
    const QString type = form.value(kContentType).toString();
    const auto address = [&](const QString& key) {
        const QString value = form.value(key).toString();
        if (!value.isEmpty() && !value.contains(QLatin1Char(':'))) {
            form.insert(key, ResourceService::downloadUrlOf(server, value));
        }
    };
    if (type == QLatin1String("PIC")) {
        address(QStringLiteral("source"));
        // Runs after source has become an address, so a picture sent without its own extAttr0 gets
        // that finished address. Copying earlier would hand over the bare id.
        if (form.value(QStringLiteral("extAttr0")).toString().isEmpty()) {
            form.insert(QStringLiteral("extAttr0"), form.value(QStringLiteral("source")));
        }
        address(QStringLiteral("extAttr0"));
    } else if (type == QLatin1String("WAV") || type == QLatin1String("ANNEX")) {
        address(QStringLiteral("source"));
    } else if (type == QLatin1String("VIDEO")) {
        address(QStringLiteral("source"));
        address(QStringLiteral("extAttr0"));
    }
}

// A file or picture sent in a group joins the group's shared files, as the server keeps them.
void keepSharedFile(TestServer& server, const QString& groupId, const QVariantMap& form)
{
    const QString type = form.value(kContentType).toString();
    const QString url = form.value(QStringLiteral("source")).toString();
    // Expects a form that has been through addressFiles and has its timeStamp set, because the
    // address and the time are taken over as they stand. A message without a source has nothing to
    // share.
    if (groupId.isEmpty() || url.isEmpty()) {
        return;
    }
    const qint64 when = form.value(kTimeStamp).toLongLong();
    if (type == QLatin1String("PIC")) {
        GroupService::addSharedFile(server, groupId, QStringLiteral("picList"), QUrl(url).fileName(), url,
            form.value(QStringLiteral("extAttr2")).toLongLong(), when, form.value(QStringLiteral("extAttr0")).toString());
    } else if (type == QLatin1String("ANNEX")) {
        // In an ANNEX extAttr0 is read as a number, whereas in a PIC it is an address. That is why
        // addressFiles must leave it alone for ANNEX: an address would turn into 0 here.
        const QString name = form.value(kContent).toString();
        static const QStringList documents { QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"),
            QStringLiteral("xlsx"), QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("pdf"), QStringLiteral("txt") };
        // Just the part after the last dot counts, in any case: "Plan.PDF" goes to docList, while
        // "a.tar.gz" and a name without a dot go to otherList.
        const bool document = documents.contains(QFileInfo(name).suffix().toLower());
        GroupService::addSharedFile(server, groupId, document ? QStringLiteral("docList") : QStringLiteral("otherList"),
            name.isEmpty() ? QUrl(url).fileName() : name, url, form.value(QStringLiteral("extAttr0")).toLongLong(), when);
    }
}

QByteArray compactJson(const QVariantMap& json)
{
    return QJsonDocument(QJsonObject::fromVariantMap(json)).toJson(QJsonDocument::Compact);
}

// Base64 of a random IV followed by AES-128-CBC/PKCS#7 cipher text; empty on failure.
QString encipherText(const QString& text, const QByteArray& key)
{
    constexpr int kBlock = 16;
    // AES-128 takes a key of exactly 16 bytes and OpenSSL reads that many from the pointer without
    // knowing the array's length, so another size has to be turned away before the call.
    if (key.size() != kBlock) {
        return {};
    }
    unsigned char iv[kBlock];
    if (RAND_bytes(iv, kBlock) != 1) {
        return {};
    }
    // The smart pointer frees the context on each of the early returns below.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
               reinterpret_cast<const unsigned char*>(key.constData()), iv)
            != 1) {
        return {};
    }
    const QByteArray plain = text.toUtf8();
    // Room for the IV, the text and up to one whole block of padding. For "hello" that is 16 + 5 +
    // 16 = 37 bytes; the update writes 0, the final step 16, and the buffer is cut to 32 bytes, or
    // 44 characters of Base64.
    QByteArray out(kBlock + plain.size() + kBlock, Qt::Uninitialized);
    std::copy(iv, iv + kBlock, out.begin());
    auto* cipher = reinterpret_cast<unsigned char*>(out.data() + kBlock);
    int written = 0;
    int tail = 0;
    // The final step writes the padded last block right behind what the update produced, so it
    // needs the value of written and runs only if the update succeeded.
    if (EVP_EncryptUpdate(ctx.get(), cipher, &written, reinterpret_cast<const unsigned char*>(plain.constData()),
            int(plain.size()))
            != 1
        || EVP_EncryptFinal_ex(ctx.get(), cipher + written, &tail) != 1) {
        return {};
    }
    out.truncate(kBlock + written + tail);
    return QString::fromLatin1(out.toBase64());
}

// Who a stored message is between.
struct StoredChat {
    QString sender;
    // Also empty when deliverToEach sends a message outside a group to several people, or to none.
    // Such a message has no single other side, so private read receipts do not match it.
    QString receiver; // a user id; empty for groups
    QString groupId; // for a group message
};

bool isWhisper(const QVariantMap& form)
{
    // Either sign is enough, since a form may carry one without the other. Absent fields read as 0
    // and false, so an ordinary message needs neither.
    return form.value(QStringLiteral("msgState")).toInt() == 7 || form.value(QStringLiteral("isSecret")).toBool();
}

// The message as the newest of its session in the user's conversation list, so that a device
// with no local data finds every conversation again. A session carries its name as the
// enterprise server lists it: a private one the other person's, a group's the group's, which a
// device of someone no longer in the group cannot fetch. Whispers are not listed: they go once
// read.
void listFor(TestServer& server, const QString& userId, QVariantMap entry)
{
    // The entry comes in by value, so the session name added below stays out of the caller's form,
    // which may still be written to a connection.
    if (userId.isEmpty() || isWhisper(entry)) {
        return;
    }
    const int msgType = entry.value(QStringLiteral("msgType")).toInt();
    if (msgType == 10) {
        const QString sender = entry.value(QStringLiteral("senderId")).toString();
        // When u1 writes to u2, the session is named after u2 in u1's list and after u1 in u2's
        // list. If the directory does not know the person, no name is added.
        const QString other = sender == userId ? entry.value(QStringLiteral("target")).toString() : sender;
        if (const Employee* person = server.company().employee(other)) {
            entry.insert(QStringLiteral("sessionName"), person->name);
        }
    } else if (msgType == 61) {
        if (const Group* group = server.company().group(entry.value(QStringLiteral("target")).toString())) {
            entry.insert(QStringLiteral("sessionName"), group->name);
        }
    }
    SessionListService::recordMessage(server, userId, entry);
}

struct ConnectionDeliveries {
    // Noted when a frame is written, because connectionClosed finds the owner of the undelivered
    // messages here and does not ask the server, whose connection is already gone by then.
    QString userId;
    // A read receipt takes off the ids it covers; whatever is left when the connection closes goes
    // back to the user's waiting list.
    QList<qint64> written; // server ids written on the connection
};

// Per-server state, a child of the server.
class ChatState : public QObject {
public:
    explicit ChatState(TestServer& server) : QObject(&server), server(server)
    {
        // stateOf finds the object by this exact name. The class declares no Q_OBJECT, so the name
        // alone tells it from the server's other direct children and none of them may share it.
        setObjectName(QStringLiteral("ChatService"));
    }

    TestServer& server;
    ChatService::SendAnswer answer = ChatService::SendAnswer::Echo;
    // Raised before use, so the first message gets 100001. Client messages and injected ones draw
    // on the same counter; read receipts and redelivery both rely on a later message having a
    // higher id.
    qint64 nextServerId = 100000;
    // Used in both directions, to read what clients send and to encipher what leaves the server,
    // so clients and server must hold the same key.
    QByteArray textKey = kDefaultTextCipherKey;
    QList<ChatService::ReceivedChat> received;
    // Lets onChat recognise a message that is sent again. The mark id alone is the key, without
    // the user, so clients have to choose ids that do not collide with each other's.
    QHash<QString, qint64> serverIdByMarkId;
    QHash<qint64, StoredChat> stored;

    bool redeliver = false;
    bool demoAnswers = false;
    bool echoSecretFlags = true;
    // The form from which a login rebuilds waiting messages. It has to be filled in before the id
    // is written or queued, otherwise the login would send an empty object for it.
    QHash<qint64, QVariantMap> deliveries; // server form by server id
    // Each list is kept ascending and without duplicates: every place that adds an id looks for it
    // first, and lists are sorted again when older ids return.
    QHash<QString, QList<qint64>> pending; // by user id
    QHash<int, ConnectionDeliveries> connections;

    ChatService::LinkFaults faults;
    ChatService::FaultCounts faultCounts;
    // A fixed seed makes the faults repeatable from run to run; setLinkFaults replaces it with the
    // test's own.
    std::mt19937 random { 1 };

    QList<int> connectionsOf(const QString& userId) const
    {
        QList<int> ids;
        // Connections that have not logged in have an empty user id, so searching for an empty id
        // would find all of those.
        if (userId.isEmpty()) {
            return ids;
        }
        for (const int id : server.connectionIds()) {
            if (server.linkLoginUserId(id) == userId) {
                ids.append(id);
            }
        }
        return ids;
    }

    // The flag tells a failure from a message whose text really is empty, since both return an
    // empty string. It must not be null.
    QString decipher(const QString& text, bool* ok) const
    {
        const auto plain = decipherPassword(text.toLatin1(), textKey);
        *ok = plain.has_value();
        return plain.value_or(QString());
    }

    enum class Fault { None, Cut, CloseAfter, Abort };

    // Draws once for each frame to decide whether a fault strikes and a second time for its kind,
    // so a chance of 0.3 gives each of the three kinds about 0.1. A chance of 1 always strikes,
    // because the first draw stays below 1. With a chance of 0 nothing is drawn and the random
    // sequence does not move.
    Fault nextFault()
    {
        if (faults.chance <= 0) {
            return Fault::None;
        }
        if (std::uniform_real_distribution<double>(0, 1)(random) >= faults.chance) {
            return Fault::None;
        }
        switch (std::uniform_int_distribution<int>(0, 2)(random)) {
        case 0:
            return Fault::Cut;
        case 1:
            return Fault::CloseAfter;
        default:
            return Fault::Abort;
        }
    }

    // Writes one frame unless a fault strikes; answers whether the whole frame went out
    // (written, or written and then closed). Server ids the frame carries count as written
    // on the connection when any of it went out.
    bool write(int connectionId, const QByteArray& payload, const QList<qint64>& serverIds = {})
    {
        const Fault fault = nextFault();
        bool whole = false;
        bool some = false;
        switch (fault) {
        case Fault::None:
            whole = some = server.sendRawFrame(connectionId, payload);
            break;
        case Fault::Cut: {
            // The cut lies between 0 and one byte short of the payload, so the payload is never
            // complete: 10 bytes are cut after 0 to 9. An empty payload would give an invalid
            // range, so callers must pass at least one byte.
            const auto cut = std::uniform_int_distribution<qsizetype>(0, payload.size() - 1)(random);
            // Sets some but not whole: the caller sees a failure, yet the ids are still noted as
            // written below, as part of the frame left the server.
            some = server.sendPartialFrame(connectionId, payload, cut, true);
            faultCounts.cutMidFrame += some ? 1 : 0;
            break;
        }
        case Fault::CloseAfter:
            whole = some = server.sendPartialFrame(connectionId, payload, payload.size(), true);
            faultCounts.closedAfterFrame += some ? 1 : 0;
            break;
        case Fault::Abort:
            // Nothing of the frame goes out, so its ids are not noted on the connection. A caller
            // that needs them delivered has to act on the false result, as connectionLoggedIn
            // does.
            ++faultCounts.abortedBeforeFrame;
            server.dropConnections();
            break;
        }
        if (some && redeliver && !serverIds.isEmpty()) {
            ConnectionDeliveries& entry = connections[connectionId];
            entry.userId = server.linkLoginUserId(connectionId);
            entry.written.append(serverIds);
        }
        return whole;
    }

    // The intent stands directly in front of the JSON with no separator, as in
    // PORTAL2APP{"cloudMsgType":0}.
    bool write(int connectionId, const QString& intent, const QVariantMap& json, const QList<qint64>& serverIds = {})
    {
        return write(connectionId, intent.toUtf8() + compactJson(json), serverIds);
    }

    // Returns how many of the user's connections got the whole frame, 0 if the user is offline. No
    // server ids are passed on, so events sent this way are not noted and do not come back after a
    // drop.
    int pushTo(const QString& userId, const QVariantMap& object)
    {
        int sent = 0;
        for (const int id : connectionsOf(userId)) {
            sent += write(id, kPortalToApp, object) ? 1 : 0;
        }
        return sent;
    }

    // Deliveries written on a connection that dropped may never have been read.
    void connectionClosed(int connectionId)
    {
        // Taking the entry out makes a second call for the same connection harmless. That happens
        // when a new login has already dealt with it and the disconnect signal arrives later.
        const ConnectionDeliveries entry = connections.take(connectionId);
        if (!redeliver || entry.userId.isEmpty()) {
            return;
        }
        QList<qint64>& waiting = pending[entry.userId];
        for (const qint64 id : entry.written) {
            if (!waiting.contains(id)) {
                waiting.append(id);
            }
        }
        // Ids from the dropped connection can be older than those already waiting: 100004 and
        // 100005 joining 100007 must come out in front of it, or the ascending order a read
        // receipt depends on is lost.
        std::sort(waiting.begin(), waiting.end());
    }

    void connectionLoggedIn(int connectionId)
    {
        const QString userId = server.linkLoginUserId(connectionId);
        if (userId.isEmpty()) {
            return;
        }
        // A new login of the user replaces the older connections, whose close may not have
        // been seen yet: what they carried goes out again here, before anything new, so each
        // connection carries the user's messages in ascending server id.
        for (const int other : connections.keys()) {
            if (other != connectionId && connections.value(other).userId == userId) {
                connectionClosed(other);
            }
        }
        // Sends the waiting ids in batches, 120 of them as 50, 50 and 20. The list is looked up
        // afresh on each pass because a write can end in connectionClosed, which changes pending.
        while (pending.value(userId).size() > 0) {
            QList<qint64>& waiting = pending[userId];
            const QList<qint64> batch = waiting.mid(0, kRedeliveryBatch);
            QVariantList body;
            for (const qint64 id : batch) {
                body.append(deliveries.value(id));
            }
            // Off the waiting list first: a fault while writing closes the connection, which
            // puts whatever went out back on it.
            waiting.remove(0, batch.size());
            if (!write(connectionId, kPortalToApps, { { QStringLiteral("body"), body } }, batch)) {
                // Looked up again rather than through waiting, as the write may have added a user
                // to pending and left the older reference dangling. Some of the batch may be back
                // already, hence the check for each id. The rest waits for the next login.
                QList<qint64>& again = pending[userId];
                for (const qint64 id : batch) {
                    if (!again.contains(id)) {
                        again.append(id);
                    }
                }
                std::sort(again.begin(), again.end());
                return;
            }
        }
    }

    // A read receipt for the newest message the client stored.
    void onReadReceipt(const FrameRecord& frame);
    void groupRead(const QString& userId, const QString& sessionId, qint64 upTo);
    void onChat(const FrameRecord& frame);
    void onRevokeRequest(const FrameRecord& frame);
};

// Returns null as long as install has not run, and callers use the result without a check.
ChatState* stateOf(const TestServer& server)
{
    return server.findChild<ChatState*>(QStringLiteral("ChatService"), Qt::FindDirectChildrenOnly);
}

// Wraps an event for clients. cloudMsgType is 1 here and 0 on chat messages, which keeps the two
// apart in the same kind of frame. The ext value is a map for most callers and a string for call
// events. The keys are part of the frame and must stay spelled as they are.
QVariantMap transparent(const QString& modle, const QVariant& ext)
{
    return { { QStringLiteral("cloudMsgType"), 1 }, { QStringLiteral("modle"), modle }, { QStringLiteral("ext"), ext } };
}

QVariantMap messageEvent(const QString& operation, QVariantMap ext)
{
    ext.insert(QStringLiteral("msgOpeateType"), operation);
    return transparent(QStringLiteral("MSG"), ext);
}

// A read receipt for the newest message the client stored: since a connection carries the
// user's messages in ascending id and the client handles them in order, every message up to that
// id has reached the client. The reader's other devices hear it is read there too, and in a
// private chat the other person hears that what they sent was read.
void ChatState::onReadReceipt(const FrameRecord& frame)
{
    const QString userId = server.linkLoginUserId(frame.connectionId);
    // A missing or unreadable id converts to 0 and ends the handling here, so a malformed receipt
    // clears nothing.
    const qint64 upTo = frame.json.value(kUserMsgId).toLongLong();
    if (userId.isEmpty() || upTo <= 0) {
        return;
    }
    // Covers all of the reader's connections, not just the one that sent the receipt: with 100003,
    // 100005 and 100008 written, a receipt for 100005 leaves 100008. It comes before the session
    // check, so a receipt without a session still stops redelivery.
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->userId == userId) {
            it->written.removeIf([upTo](qint64 id) { return id <= upTo; });
        }
    }
    const QString sessionId = frame.json.value(QStringLiteral("sessionId")).toString();
    if (sessionId.isEmpty()) {
        return;
    }
    SessionListService::markRead(server, userId, sessionId, upTo);
    const QVariant isSnap = frame.json.value(QStringLiteral("isSnap"), 0);
    const QVariantMap sync = messageEvent(QStringLiteral("SYNCREAD"),
        { { QStringLiteral("sessionId"), sessionId }, { kUserMsgId, upTo }, { QStringLiteral("isSnap"), isSnap } });
    for (const int id : connectionsOf(userId)) {
        if (id != frame.connectionId) {
            write(id, kPortalToApp, sync);
        }
    }
    const QString domain = QString::fromLatin1(kDemoAccount.domain);
    if (frame.json.value(QStringLiteral("msgType")).toInt() == 61) {
        groupRead(userId, sessionId, upTo);
        return;
    }
    if (frame.json.value(QStringLiteral("msgType")).toInt() != 10) {
        return;
    }
    // Only people who sent the reader something in this very session hear of it.
    QSet<QString> senders;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // The sessions are compared without regard to case because sessionIdByRule returns upper
        // case and the client's spelling may differ. The set makes a person who sent several
        // messages hear of the receipt once.
        if (it.key() <= upTo && it->receiver == userId && !it->sender.isEmpty() && it->sender != userId
            && ChatService::sessionIdByRule(domain, 10, it->sender, userId).compare(sessionId, Qt::CaseInsensitive) == 0) {
            senders.insert(it->sender);
        }
    }
    const QVariantMap read = messageEvent(QStringLiteral("READMSG"),
        { { QStringLiteral("sessionId"), sessionId }, { kUserMsgId, upTo }, { QStringLiteral("isSnap"), isSnap } });
    for (const QString& sender : std::as_const(senders)) {
        pushTo(sender, read);
    }
}

// A member read a group up to a message: each message of the group that the reader had not
// read yet counts one reader more, and its sender hears the new unread counts.
void ChatState::groupRead(const QString& userId, const QString& sessionId, qint64 upTo)
{
    const QString domain = QString::fromLatin1(kDemoAccount.domain);
    QHash<QString, QVariantList> countsBySender;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // Leaves out messages after the receipt, those with a single receiver, and the reader's
        // own, which do not count as read by another person.
        if (it.key() > upTo || !it->receiver.isEmpty() || it->sender.isEmpty() || it->sender == userId) {
            continue;
        }
        const QString msgId = QString::number(it.key());
        const QString groupId = GroupService::groupOfMessage(server, msgId);
        // For type 61 the session id is built from the group alone, so the sender passed in here
        // has no influence on the comparison.
        if (groupId.isEmpty()
            || ChatService::sessionIdByRule(domain, 61, it->sender, groupId).compare(sessionId, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const int unread = GroupService::markGroupMessageRead(server, msgId, userId);
        // A negative result means there is no new count to report, so reading the same messages
        // again does not notify their senders.
        if (unread >= 0) {
            countsBySender[it->sender].append(QVariantMap { { kUserMsgId, msgId },
                { QStringLiteral("sessionId"), sessionId }, { QStringLiteral("gunread"), unread } });
        }
    }
    // All counts for one sender go out in a single event after the scan, instead of one frame for
    // each message.
    for (auto it = countsBySender.cbegin(); it != countsBySender.cend(); ++it) {
        pushTo(it.key(), messageEvent(QStringLiteral("GUNREADSIZE"), { { QStringLiteral("gunreads"), it.value() } }));
    }
}

// Handles one sent message or whisper. Each path adds exactly one record to received, the refused
// and unanswered ones included, so a test sees every attempt. Refusals come first and take no
// server id; after them the chosen answer decides whether the message is stored and delivered and
// what the sender hears.
void ChatState::onChat(const FrameRecord& frame)
{
    const QString markId = frame.json.value(kMarkId).toString();
    ChatService::ReceivedChat record;
    record.connectionId = frame.connectionId;
    record.userId = server.linkLoginUserId(frame.connectionId);
    record.markId = markId;
    record.operateType = frame.json.value(QStringLiteral("operateType")).toString();
    record.contentType = frame.json.value(kContentType).toString();
    record.text = frame.json.value(kContent).toString();
    record.form = frame.json;
    // If the text cannot be deciphered, the record keeps the cipher text, deciphered stays false,
    // and the content is later passed on just as it came.
    if (record.contentType == kTextAes) {
        bool ok = false;
        const QString plain = decipher(record.text, &ok);
        record.deciphered = ok;
        if (ok) {
            record.text = plain;
        }
    }

    // A connection that has not logged in has no sender: its message is refused.
    if (record.userId.isEmpty()) {
        received.append(record);
        write(frame.connectionId, QStringLiteral("MINACONFIRM"),
            { { QStringLiteral("state"), QStringLiteral("FAIL") }, { QStringLiteral("reason"), QStringLiteral("NOT_LOGGED_IN") },
                { kMarkId, markId } });
        return;
    }
    // As a real server does, a group that is gone, or that the sender has left, takes no message.
    if (frame.json.value(QStringLiteral("msgType")).toInt() == 61) {
        const QString groupId = frame.json.value(QStringLiteral("target")).toString();
        const Group* group = server.company().group(groupId);
        QString refusal;
        if (server.company().dissolvedGroupIds.contains(groupId)) {
            // A dissolved group is checked first, as it is refused to everyone. A group id that is
            // neither dissolved nor known to the company is accepted, but then has no members to
            // deliver to.
            refusal = QStringLiteral("该群已解散");
        } else if (group && !group->memberIds.contains(record.userId)) {
            refusal = QStringLiteral("你已不在该群中");
        }
        if (!refusal.isEmpty()) {
            received.append(record);
            write(frame.connectionId, QStringLiteral("MINACONFIRM"),
                { { QStringLiteral("state"), QStringLiteral("FAIL") }, { QStringLiteral("reason"), QStringLiteral("GROUP_REFUSED") },
                    { QStringLiteral("msg"), refusal }, { kMarkId, markId } });
            return;
        }
    }
    switch (answer) {
    case ChatService::SendAnswer::Echo:
    case ChatService::SendAnswer::Lost: {
        // A mark id seen before means the client is sending again after missing the answer. It
        // gets the first server id in the record and is neither stored nor delivered a second
        // time. Messages without a mark id are not entered in the table, so each of them counts as
        // new.
        if (const qint64 known = serverIdByMarkId.value(markId); known != 0) {
            record.serverId = known;
            record.repeat = true;
            received.append(record);
            // Lost differs from Echo only in what the sender hears: the message is stored and
            // reaches its recipients, but neither the first attempt nor a repeat is answered. Once
            // the test switches back to Echo, the next repeat is confirmed.
            if (answer == ChatService::SendAnswer::Lost) {
                return;
            }
            write(frame.connectionId, QStringLiteral("MINACONFIRM"),
                { { QStringLiteral("state"), QStringLiteral("SUCCESS") },
                    { QStringLiteral("reason"), QStringLiteral("REPEAT_MESSAGE_STATE_SUCCESS") }, { kMarkId, markId } });
            return;
        }
        record.serverId = ++nextServerId;
        received.append(record);
        if (!markId.isEmpty()) {
            serverIdByMarkId.insert(markId, record.serverId);
        }
        const bool group = frame.json.value(QStringLiteral("msgType")).toInt() == 61;
        const QString to = frame.json.value(QStringLiteral("target")).toString();
        stored.insert(record.serverId, { record.userId, group ? QString() : to, group ? to : QString() });
        if (group) {
            // Its read list starts with the sender alone.
            GroupService::recordGroupMessage(server, QString::number(record.serverId),
                frame.json.value(QStringLiteral("target")).toString(), { record.userId });
        }
        // Starts from the client's own fields, so the mark id survives and the sender can match
        // the echo to the message it is waiting for. The sender id is always taken from the login,
        // whatever the frame claims.
        QVariantMap form = frame.json;
        form.remove(QStringLiteral("operateType"));
        form.insert(QStringLiteral("cloudMsgType"), 0);
        form.insert(kUserMsgId, record.serverId);
        form.insert(kTimeStamp, QDateTime::currentMSecsSinceEpoch());
        form.insert(QStringLiteral("senderId"), record.userId);
        if (!form.contains(QStringLiteral("sessionId"))) {
            form.insert(QStringLiteral("sessionId"),
                ChatService::sessionIdByRule(QString::fromLatin1(kDemoAccount.domain), form.value(QStringLiteral("msgType")).toInt(),
                    record.userId, form.value(QStringLiteral("target")).toString()));
        }
        if (record.deciphered) {
            // The text is enciphered anew with a fresh IV, so the content that goes out differs
            // from what came in even though the text is the same.
            form.insert(kContent, encipherText(record.text, textKey));
        }
        // Has to come before keepSharedFile, which stores the address found in the form, and after
        // the time stamp was set.
        addressFiles(server, form);
        if (group) {
            keepSharedFile(server, frame.json.value(QStringLiteral("target")).toString(), form);
        }
        form.insert(QStringLiteral("interrupt"),
            SessionListService::isSilenced(server, record.userId, form.value(QStringLiteral("sessionId")).toString()) ? 1 : 0);
        const bool whisper = record.operateType == QLatin1String("SNAPMSG");
        const QString target = frame.json.value(QStringLiteral("target")).toString();
        // The people the message is for get it on every device they are logged in on: the other
        // person of a private chat, or the group's other members. A whisper arrives as one.
        QStringList recipients;
        if (group) {
            if (const Group* chat = server.company().group(target)) {
                recipients = chat->memberIds;
                // The sender gets no copy as a recipient; the echo further down goes to the
                // sending connection alone. A private message to oneself likewise has no
                // recipients.
                recipients.removeAll(record.userId);
            }
        } else if (!target.isEmpty() && target != record.userId) {
            recipients.append(target);
        }
        QVariantMap forRecipients = form;
        // The client's own flag is dropped first, so only the SNAPMSG operation makes a
        // recipient's copy a whisper.
        forRecipients.remove(QStringLiteral("isSecret"));
        if (whisper) {
            forRecipients.insert(QStringLiteral("msgState"), 7);
            forRecipients.insert(QStringLiteral("isSecret"), true);
        }
        deliveries.insert(record.serverId, forRecipients);
        HistoryService::keep(server, forRecipients);
        // The form does not carry the whisper marks yet, so listFor could not recognise it and the
        // check has to be made here.
        if (!whisper) {
            QVariantMap own = form;
            own.insert(QStringLiteral("msgState"), 1);
            listFor(server, record.userId, own);
        }
        bool targetOnline = false;
        for (const QString& to : std::as_const(recipients)) {
            QVariantMap copy = forRecipients;
            // Each recipient gets their own setting; the value in the form so far is the sender's.
            copy.insert(QStringLiteral("interrupt"),
                SessionListService::isSilenced(server, to, form.value(QStringLiteral("sessionId")).toString()) ? 1 : 0);
            listFor(server, to, copy);
            const QList<int> devices = connectionsOf(to);
            targetOnline = targetOnline || (!group && !devices.isEmpty());
            for (const int id : devices) {
                write(id, kPortalToApp, copy, { record.serverId });
            }
            // Queued here only for someone with no connection. For the others, write notes the id
            // on the connection, and closing that connection moves it to the waiting list.
            if (devices.isEmpty() && redeliver) {
                QList<qint64>& waiting = pending[to];
                if (!waiting.contains(record.serverId)) {
                    waiting.append(record.serverId);
                }
            }
        }
        if (answer == ChatService::SendAnswer::Echo) {
            // The sender's own copy is read by its sender, and not yet by the other side; a
            // whisper says so with state 7 and the secret flag.
            form.insert(QStringLiteral("msgState"), whisper && echoSecretFlags ? 7 : 1);
            if (whisper && echoSecretFlags) {
                form.insert(QStringLiteral("isSecret"), true);
            } else {
                form.remove(QStringLiteral("isSecret"));
            }
            // Goes out without a server id, so a lost echo is not redelivered; the client learns
            // the outcome by sending the same mark id again.
            write(frame.connectionId, kPortalToApp, form);
        }
        // A demo person answers only for themselves: someone logged in as them answers in person.
        if (demoAnswers && !targetOnline && !group && frame.json.value(QStringLiteral("msgType")).toInt() == 10 && !target.isEmpty()
            && target != record.userId) {
            const QString reply = ChatService::demoAnswerFor(record.contentType, record.deciphered || record.contentType == QLatin1String("TEXT_PLAIN") ? record.text : QString());
            // A whisper is answered with a whisper: the answer quotes it.
            QTimer::singleShot(700, this, [this, from = target, to = record.userId, reply, ciphered = record.deciphered, whisper] {
                if (!whisper) {
                    ChatService::deliverText(server, from, to, reply, ciphered);
                    return;
                }
                ChatService::deliver(server, to,
                    { { QStringLiteral("senderId"), from }, { QStringLiteral("target"), to }, { QStringLiteral("msgType"), 10 },
                        { kContentType, ciphered ? kTextAes : QStringLiteral("TEXT_PLAIN") },
                        { kContent, ciphered ? encipherText(reply, textKey) : reply }, { QStringLiteral("msgState"), 7 },
                        { QStringLiteral("isSecret"), true } });
            });
        }
        return;
    }
    // No server id is given and the mark id is not remembered, so a later attempt with the same
    // mark id is treated as a new message. The same holds for SendFail and Silence.
    case ChatService::SendAnswer::Fail:
        received.append(record);
        write(frame.connectionId, QStringLiteral("MINACONFIRM"),
            { { QStringLiteral("state"), QStringLiteral("FAIL") }, { QStringLiteral("reason"), QString() },
                { kMarkId, markId } });
        return;
    case ChatService::SendAnswer::SendFail:
        received.append(record);
        // Reports the failure as a message event rather than a MINACONFIRM, so a client's second
        // way of learning about a failure can be tested.
        write(frame.connectionId, kPortalToApp, messageEvent(QStringLiteral("SENDFAIL"), { { kMarkId, markId } }));
        return;
    case ChatService::SendAnswer::Silence:
        received.append(record);
        return;
    }
}

void ChatState::onRevokeRequest(const FrameRecord& frame)
{
    // Kept as it came, so that the event returns the id in the same JSON type, number or string,
    // that the client used.
    const QVariant userMsgId = frame.json.value(kUserMsgId);
    const auto it = stored.constFind(userMsgId.toLongLong());
    // Only the sender may withdraw a message.
    if (it == stored.cend() || it->sender.isEmpty() || it->sender != server.linkLoginUserId(frame.connectionId)) {
        return;
    }
    // Everyone the message reached hears of it: the sender's devices, the other person of a
    // private chat, or every member of the group.
    QStringList to { it->sender };
    if (!it->receiver.isEmpty()) {
        to.append(it->receiver);
    }
    if (const Group* group = it->groupId.isEmpty() ? nullptr : server.company().group(it->groupId)) {
        // Takes the members at the time of the revoke, not at the time of sending. The list
        // includes the sender, who is already in it, and without removeDuplicates their devices
        // would get the event twice.
        to.append(group->memberIds);
    }
    to.removeDuplicates();
    const QVariantMap event
        = messageEvent(QStringLiteral("REVOKE"), { { kUserMsgId, userMsgId }, { QStringLiteral("senderId"), it->sender } });
    for (const QString& userId : std::as_const(to)) {
        pushTo(userId, event);
    }
    HistoryService::forget(server, it.key());
    SessionListService::markRecalled(server, it.key());
}

} // namespace

void ChatService::install(TestServer& server)
{
    // The server is the parent and deletes the state. Call this once for each server: a second
    // state would handle signals as well, while stateOf finds just one of the two.
    auto* state = new ChatState(server);
    // Sorts client frames by operateType; one with another value is ignored without an answer.
    server.registerFrameHandler(QStringLiteral("APP2PORTAL"), [state](const FrameRecord& frame) {
        const QString operation = frame.json.value(QStringLiteral("operateType")).toString();
        if (operation == QLatin1String("SENDMSG") || operation == QLatin1String("SNAPMSG")) {
            state->onChat(frame);
        } else if (operation == QLatin1String("REVOKE")) {
            state->onRevokeRequest(frame);
        } else if (operation == QLatin1String("READMSG")) {
            state->onReadReceipt(frame);
        }
    });
    // After the link service has logged the connection in (its handler runs first).
    QObject::connect(&server, &TestServer::frameReceived, state, [state](int connectionId, const QString& intent) {
        if (intent == QLatin1String("DEVICELOGIN")) {
            state->connectionLoggedIn(connectionId);
        }
    });
    QObject::connect(&server, &TestServer::clientDisconnected, state,
        [state](int connectionId) { state->connectionClosed(connectionId); });
}

void ChatService::setEchoSecretFlags(TestServer& server, bool on)
{
    // Affects just the echo to the sender. Recipients get a whisper with state 7 and the secret
    // flag either way.
    stateOf(server)->echoSecretFlags = on;
}

void ChatService::setDemoAnswers(TestServer& server, bool on)
{
    stateOf(server)->demoAnswers = on;
}

QString ChatService::demoAnswerFor(const QString& contentType, const QString& text)
{
    if (contentType.startsWith(QLatin1String("TEXT")) && !text.trimmed().isEmpty()) {
        // Counts UTF-16 units: 200 are quoted in full, 250 are cut to the first 200 plus the
        // ellipsis. Blank text does not get here and falls through to the last answer.
        const QString quoted = text.size() > 200 ? text.left(200) + QStringLiteral("…") : text;
        return QStringLiteral("收到：%1").arg(quoted);
    }
    if (contentType == QLatin1String("PIC")) {
        return QStringLiteral("图片收到了，谢谢！");
    }
    return QStringLiteral("文件收到了，谢谢！");
}

void ChatService::setSendAnswer(TestServer& server, SendAnswer answer)
{
    stateOf(server)->answer = answer;
}

void ChatService::setTextCipherKey(TestServer& server, const QByteArray& key)
{
    // Must be 16 bytes long; with another length encipherText returns nothing and ciphered
    // messages leave with empty content.
    stateOf(server)->textKey = key;
}

QList<ChatService::ReceivedChat> ChatService::received(const TestServer& server)
{
    return stateOf(server)->received;
}

qint64 ChatService::serverIdForMarkId(const TestServer& server, const QString& markId)
{
    // Returns 0 for a mark id that was not accepted under Echo or Lost. The "srv-" ids of injected
    // messages are not entered in this table.
    return stateOf(server)->serverIdByMarkId.value(markId);
}

qint64 ChatService::deliverText(
    TestServer& server, const QString& from, const QString& to, const QString& text, bool ciphered)
{
    QString content = text;
    if (ciphered) {
        content = encipherText(text, stateOf(server)->textKey);
    }
    return deliver(server, to,
        { { QStringLiteral("senderId"), from }, { QStringLiteral("target"), to }, { QStringLiteral("msgType"), 10 },
            { kContentType, ciphered ? kTextAes : QStringLiteral("TEXT_PLAIN") }, { kContent, content } });
}

QString ChatService::sessionIdByRule(const QString& domain, int msgType, const QString& senderId, const QString& target)
{
    QString a;
    QString b;
    int type = msgType;
    switch (msgType) {
    case 10:
        // Putting the smaller id first gives both people the same session: u1 to u2 and u2 to u1
        // in domain d both become D#10#U1#U2. The ids are ordered before the upper-casing, so case
        // takes part in the order.
        a = std::min(senderId, target);
        b = std::max(senderId, target);
        break;
    case 61:
    case 82:
        // The last part stays empty but its separator remains, so group g7 gives D#61#G7#. An
        // unknown type is written as 0 and gives D#0#SYSTEM#.
        a = target;
        break;
    case 81:
        a = QStringLiteral("SYSTEM");
        break;
    case 2000:
        a = senderId;
        break;
    default:
        type = 0;
        a = QStringLiteral("SYSTEM");
        break;
    }
    // The call with several arguments fills in all places in one pass, so a "%2" inside an id is
    // not taken for a place of its own.
    return QStringLiteral("%1#%2#%3#%4").arg(domain, QString::number(type), a, b).toUpper();
}

qint64 ChatService::deliver(TestServer& server, const QString& to, QVariantMap form)
{
    ChatState* state = stateOf(server);
    const qint64 serverId = ++state->nextServerId;
    // The message kind and the server id are always overwritten, while mark id, time, session and
    // interrupt are filled in only if absent, so a test can set those itself.
    form.insert(QStringLiteral("cloudMsgType"), 0);
    form.insert(kUserMsgId, serverId);
    if (!form.contains(kMarkId)) {
        form.insert(kMarkId, QStringLiteral("srv-%1").arg(serverId));
    }
    if (!form.contains(kTimeStamp)) {
        form.insert(kTimeStamp, QDateTime::currentMSecsSinceEpoch());
    }
    if (!form.contains(QStringLiteral("sessionId"))) {
        form.insert(QStringLiteral("sessionId"),
            sessionIdByRule(QString::fromLatin1(kDemoAccount.domain), form.value(QStringLiteral("msgType")).toInt(),
                form.value(QStringLiteral("senderId")).toString(), form.value(QStringLiteral("target")).toString()));
    }
    addressFiles(server, form);
    if (!form.contains(QStringLiteral("interrupt"))) {
        // What the receiver chose for the session, as the server recorded it.
        form.insert(QStringLiteral("interrupt"),
            SessionListService::isSilenced(server, to, form.value(QStringLiteral("sessionId")).toString()) ? 1 : 0);
    }
    const bool group = form.value(QStringLiteral("msgType")).toInt() == 61;
    const QString sender = form.value(QStringLiteral("senderId")).toString();
    // In a group message to names just one of the people it goes to, so the group is taken from
    // the form's target and no receiver is stored.
    state->stored.insert(serverId,
        { sender, group ? QString() : to, group ? form.value(QStringLiteral("target")).toString() : QString() });
    state->deliveries.insert(serverId, form);
    HistoryService::keep(server, form);
    listFor(server, to, form);
    // The sender's own list gets the message too, marked as read, but only for someone in the
    // company's directory. The comparison with the receiver avoids listing a message to oneself
    // twice.
    if (!group && sender != to && server.company().employee(sender)) {
        QVariantMap own = form;
        own.insert(QStringLiteral("msgState"), 1);
        own.insert(QStringLiteral("interrupt"),
            SessionListService::isSilenced(server, sender, form.value(QStringLiteral("sessionId")).toString()) ? 1 : 0);
        listFor(server, sender, own);
    }

    int sent = 0;
    for (const int id : state->connectionsOf(to)) {
        sent += state->write(id, kPortalToApp, form, { serverId }) ? 1 : 0;
    }
    // Queues the message when no connection got it whole, which includes a frame cut halfway. The
    // id may then be noted on that connection as well; connectionClosed checks for it and does not
    // add it twice.
    if (sent == 0 && state->redeliver && !to.isEmpty()) {
        QList<qint64>& waiting = state->pending[to];
        if (!waiting.contains(serverId)) {
            waiting.append(serverId);
        }
        return serverId;
    }
    // A result of 0 means no connection got the whole message and it is not waiting either. It has
    // still used up an id and been stored and listed.
    return sent > 0 ? serverId : 0;
}

// Sends one message under a single server id to several people, so a receipt or a revoke refers to
// the same id for all of them. File fields go out as given, without addressFiles. The id is
// returned whether or not anyone was online.
qint64 ChatService::deliverToEach(TestServer& server, const QStringList& to, QVariantMap form, const QStringList& readBy)
{
    ChatState* state = stateOf(server);
    const qint64 serverId = ++state->nextServerId;
    form.insert(QStringLiteral("cloudMsgType"), 0);
    form.insert(kUserMsgId, serverId);
    if (!form.contains(kMarkId)) {
        form.insert(kMarkId, QStringLiteral("srv-%1").arg(serverId));
    }
    if (!form.contains(kTimeStamp)) {
        form.insert(kTimeStamp, QDateTime::currentMSecsSinceEpoch());
    }
    // An empty session id counts as absent here, whereas deliver keeps one that is present but
    // empty.
    const QString sessionId = form.value(QStringLiteral("sessionId")).toString().isEmpty()
        ? sessionIdByRule(QString::fromLatin1(kDemoAccount.domain), form.value(QStringLiteral("msgType")).toInt(),
              form.value(QStringLiteral("senderId")).toString(), form.value(QStringLiteral("target")).toString())
        : form.value(QStringLiteral("sessionId")).toString();
    form.insert(QStringLiteral("sessionId"), sessionId);
    const bool group = form.value(QStringLiteral("msgType")).toInt() == 61;
    state->stored.insert(serverId,
        { form.value(QStringLiteral("senderId")).toString(), group || to.size() != 1 ? QString() : to.first(),
            group ? form.value(QStringLiteral("target")).toString() : QString() });
    state->deliveries.insert(serverId, form);
    HistoryService::keep(server, form);
    for (const QString& userId : to) {
        QVariantMap copy = form;
        copy.insert(QStringLiteral("interrupt"), SessionListService::isSilenced(server, userId, sessionId) ? 1 : 0);
        if (readBy.contains(userId)) {
            copy.insert(QStringLiteral("msgState"), 1);
        }
        listFor(server, userId, copy);
        const QList<int> devices = state->connectionsOf(userId);
        for (const int id : devices) {
            state->write(id, kPortalToApp, copy, { serverId });
        }
        if (devices.isEmpty() && state->redeliver && !userId.isEmpty()) {
            QList<qint64>& waiting = state->pending[userId];
            if (!waiting.contains(serverId)) {
                waiting.append(serverId);
            }
        }
    }
    return serverId;
}

void ChatService::setRedeliverAfterDrop(TestServer& server, bool redeliver)
{
    // Switching this off ends the noting and queueing of ids, but messages already waiting still
    // go out at the user's next login.
    stateOf(server)->redeliver = redeliver;
}

int ChatService::pendingDeliveries(const TestServer& server, const QString& userId)
{
    // Counts only the ids on the waiting list. Messages written on a connection that is still open
    // are added when it closes.
    return int(stateOf(server)->pending.value(userId).size());
}

void ChatService::setLinkFaults(TestServer& server, const LinkFaults& faults)
{
    ChatState* state = stateOf(server);
    // Setting the same faults again restarts the random sequence, so a test can repeat a run. The
    // fault counts are not reset and keep adding up.
    state->faults = faults;
    state->random.seed(faults.seed);
}

ChatService::FaultCounts ChatService::faultCounts(const TestServer& server)
{
    return stateOf(server)->faultCounts;
}

int ChatService::push(TestServer& server, const QString& to, const QVariantMap& object)
{
    // The result is the number of connections that got the whole event. The push functions below
    // all return this count.
    return stateOf(server)->pushTo(to, object);
}

int ChatService::pushReadReceipt(
    TestServer& server, const QString& to, const QString& sessionId, const QVariant& userMsgId, bool isSnap)
{
    // Sends the event alone, without the bookkeeping of onReadReceipt: no session is marked read
    // and no written id is cleared. Here isSnap goes out as true or false, in pushSyncRead as a
    // number.
    return push(server, to,
        messageEvent(QStringLiteral("READMSG"),
            { { QStringLiteral("sessionId"), sessionId }, { kUserMsgId, userMsgId },
                { QStringLiteral("isSnap"), isSnap } }));
}

int ChatService::pushGroupReadCounts(TestServer& server, const QString& to, const QVariantList& gunreads)
{
    // The list is sent as given; groupRead shows the shape of an entry, with userMsgId as a
    // string, sessionId and gunread.
    return push(server, to, messageEvent(QStringLiteral("GUNREADSIZE"), { { QStringLiteral("gunreads"), gunreads } }));
}

int ChatService::pushSyncRead(
    TestServer& server, const QString& to, const QString& sessionId, const QVariant& userMsgId, int isSnap)
{
    return push(server, to,
        messageEvent(QStringLiteral("SYNCREAD"),
            { { QStringLiteral("sessionId"), sessionId }, { kUserMsgId, userMsgId },
                { QStringLiteral("isSnap"), isSnap } }));
}

int ChatService::pushRevoke(TestServer& server, const QString& to, const QVariant& userMsgId, const QString& sender)
{
    QVariantMap ext { { kUserMsgId, userMsgId } };
    // Tells the user's devices only; the message stays in history and in the conversation list.
    // Without a sender the field is left out instead of being sent empty.
    if (!sender.isEmpty()) {
        ext.insert(QStringLiteral("senderId"), sender);
    }
    return push(server, to, messageEvent(QStringLiteral("REVOKE"), ext));
}

int ChatService::pushPresence(TestServer& server, const QString& to, const QList<QPair<QString, int>>& states)
{
    // All changes go into one event, so the client gets them in a single frame.
    QVariantList changed;
    for (const auto& [userId, state] : states) {
        changed.append(QVariantMap { { QStringLiteral("userId"), userId }, { QStringLiteral("state"), state } });
    }
    return push(server, to,
        transparent(QStringLiteral("AD"),
            QVariantMap { { QStringLiteral("type"), QStringLiteral("USERSTATEUPDATE") },
                { QStringLiteral("changedUsers"), changed } }));
}

int ChatService::pushDirectoryChanged(TestServer& server, const QString& to, const QString& type)
{
    return push(server, to, transparent(QStringLiteral("AD"), QVariantMap { { QStringLiteral("type"), type } }));
}

int ChatService::pushCallEvent(TestServer& server, const QString& to, const QVariantMap& event)
{
    // The event travels as a string, not as a nested object, and its backslashes are doubled
    // before the frame's own escaping. A value x"y is written as x\"y in the inner JSON and
    // becomes x\\"y here, so the reader has to undo one more level after parsing the frame. Events
    // without backslashes in their JSON are unchanged.
    QString text = QString::fromUtf8(compactJson(event));
    text.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return push(server, to, transparent(QStringLiteral("CAS"), text));
}

int ChatService::pushLoginEvent(TestServer& server, const QString& to, int type, const QString& tokenSn,
    const QString& content, const QString& deviceType)
{
    // Only the type is always present. The other fields appear when they have a value, so a client
    // can be tested against events that lack them.
    QVariantMap ext { { QStringLiteral("type"), type } };
    if (!tokenSn.isEmpty()) {
        ext.insert(QStringLiteral("tokenSn"), tokenSn);
    }
    if (!content.isEmpty()) {
        ext.insert(QStringLiteral("content"), content);
    }
    if (!deviceType.isEmpty()) {
        ext.insert(QStringLiteral("deviceType"), deviceType);
    }
    return push(server, to, transparent(QStringLiteral("IM"), ext));
}

} // namespace corvanel::testserver
