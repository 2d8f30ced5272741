/*
 * Holds chat messages in memory, one time-ordered list per conversation, and answers two paged
 * queries over them. Texts added by hand are numbered in add(), delivered messages come through
 * keep() with their own id, and both paths meet in insert(), which files, indexes and trims. The
 * state hangs on the server as a child object, so the static methods share it through stateOf(). A
 * query first resolves its conversation from the session user, then cuts a slice of the list and
 * turns it into reply maps with record(). The lists and the id index must change together.
 */
#include "HistoryService.h"
#include "ServiceSupport.h"

#include <testserver/Company.h>
#include <testserver/TestServer.h>

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <optional>

namespace corvanel::testserver {

namespace {

const QString kBadParameter = QStringLiteral("参数不完整");
const QString kNoMessage = QStringLiteral("消息不存在");
const QString kBadSeekType = QStringLiteral("不支持的查询方式");

// Only these two message types have a history: keep() drops others, and a query naming another
// fails with kBadParameter.
constexpr qint64 kPrivate = 10;
constexpr qint64 kGroup = 61;
constexpr qint64 kDayMs = 86400000;
constexpr qint64 kDefaultSize = 60;
constexpr qint64 kMaxSize = 10000;
// Messages added by hand take ids far above those the message link gives, so a cursor never
// names two messages.
constexpr qint64 kFirstAddedId = 900000001;
constexpr int kDefaultKeptPerConversation = 20000;

// The content sits in either text or form: when form is filled, record() answers from it and the
// other fields serve only for filing, sorting and finding the sender.
struct HistoryMessage {
    qint64 id = 0;
    qint64 msgType = kPrivate;
    QString from;
    QString target; // the receiving employee, or the group id
    QString text;
    qint64 timeStamp = 0;
    QByteArray form; // a delivered message as it went out (compact JSON); empty for added texts
};

// Kept as a child object of the server so the static helpers can reach it.
class HistoryState : public QObject {
public:
    explicit HistoryState(QObject* parent)
        : QObject(parent)
    {
        // stateOf() finds the object by this name, so the two literals must stay equal; otherwise
        // each call would create a fresh, empty state.
        setObjectName(QStringLiteral("HistoryServiceState"));
    }
    // Keys come from privateKey() or groupKey().
    QHash<QString, QList<HistoryMessage>> byConversation; // in time order
    // Lets keep() recognise an id it already holds and forget() find the right list without
    // searching them all. An entry exists only while its message is in a list.
    QHash<qint64, QString> conversationOf; // message id -> key of byConversation
    qint64 nextId = kFirstAddedId;
    int keptPerConversation = kDefaultKeptPerConversation;
};

// Creates the state on first use; the server, as its parent, deletes it. The search is by QObject
// and name because HistoryState declares no Q_OBJECT, so the cast relies on no other direct child
// having that name.
HistoryState* stateOf(TestServer& server)
{
    if (auto* state
        = server.findChild<QObject*>(QStringLiteral("HistoryServiceState"), Qt::FindDirectChildrenOnly)) {
        return static_cast<HistoryState*>(state);
    }
    return new HistoryState(&server);
}

// A private chat is the same for both people in it.
QString privateKey(const QString& a, const QString& b)
{
    // Ordering the ids gives one key for both directions: u1003 to u1002 and u1002 to u1003 both
    // give "u1002|u1003".
    return a < b ? a + QLatin1Char('|') + b : b + QLatin1Char('|') + a;
}

QString groupKey(const QString& groupId)
{
    // The prefix sets group keys apart from private ones, as both kinds share one map.
    return QStringLiteral("g:") + groupId;
}

// Inserts in time order; a conversation over its limit forgets its oldest messages.
void insert(HistoryState* state, const QString& key, const HistoryMessage& message)
{
    QList<HistoryMessage>& list = state->byConversation[key];
    // upper_bound places a message after those with an equal time stamp, so ties stay in the order
    // they were added.
    const auto at = std::upper_bound(list.begin(), list.end(), message,
        [](const HistoryMessage& a, const HistoryMessage& b) { return a.timeStamp < b.timeStamp; });
    list.insert(at, message);
    // Must come before the trimming: with a limit of 3 and times 10, 20 and 30 held, a message of
    // time 5 goes in first and is dropped at once, and its index entry has to be there to be
    // removed with it.
    state->conversationOf.insert(message.id, key);
    // A loop, since a lowered limit can leave several messages too many. A limit of 0 or less
    // counts as 1.
    while (list.size() > std::max(1, state->keptPerConversation)) {
        state->conversationOf.remove(list.constFirst().id);
        list.removeFirst();
    }
}

qint64 add(TestServer& server, const QString& key, HistoryMessage message)
{
    HistoryState* state = stateOf(server);
    message.id = state->nextId++;
    insert(state, key, message);
    return message.id;
}

// For a delivered message the stored form is returned, with the sender's name and picture filled
// in from the company where needed. For an added text the same kind of map is built from the
// fields, and an unknown sender's id stands in for the name.
QVariantMap record(const TestServer& server, const HistoryMessage& message)
{
    const Employee* sender = server.company().employee(message.from);
    if (!message.form.isEmpty()) {
        QVariantMap form = QJsonDocument::fromJson(message.form).object().toVariantMap();
        if (form.value(QStringLiteral("senderName")).toString().isEmpty() && sender) {
            form.insert(QStringLiteral("senderName"), sender->name);
        }
        // Unlike the name, a picture that is present but empty is left as it is; only a missing
        // key is filled.
        if (!form.contains(QStringLiteral("senderPic")) && sender) {
            form.insert(QStringLiteral("senderPic"), sender->photoPath);
        }
        return form;
    }
    return { { QStringLiteral("userMsgId"), message.id }, { QStringLiteral("senderId"), message.from },
        { QStringLiteral("senderName"), sender ? sender->name : message.from },
        { QStringLiteral("senderPic"), sender ? sender->photoPath : QString() },
        { QStringLiteral("msgType"), message.msgType }, { QStringLiteral("target"), message.target },
        { QStringLiteral("timeStamp"), message.timeStamp },
        { QStringLiteral("contentType"), QStringLiteral("TEXT_PLAIN") },
        { QStringLiteral("content"), message.text } };
}

QVariantList records(const TestServer& server, const QList<HistoryMessage>& messages)
{
    QVariantList out;
    for (const HistoryMessage& message : messages) {
        out.append(record(server, message));
    }
    return out;
}

// False for text that is empty or not a whole number; *value is then 0.
bool readNumber(const HttpRequestRecord& request, const QString& key, qint64* value)
{
    bool ok = false;
    *value = request.param(key).trimmed().toLongLong(&ok);
    return ok;
}

// The page size: "size" within 1..10000, 60 when missing.
bool readSize(const HttpRequestRecord& request, qint64* size)
{
    if (request.param(QStringLiteral("size")).isEmpty()) {
        *size = kDefaultSize;
        return true;
    }
    // Zero and negative sizes are refused, while one that is too large is cut: 50000 becomes
    // 10000.
    if (!readNumber(request, QStringLiteral("size"), size) || *size <= 0) {
        return false;
    }
    *size = std::min(*size, kMaxSize);
    return true;
}

// The conversation that "msgType" and "target" name for the session's user, or a failure.
struct Lookup {
    // Null exactly when failure is set, so callers check failure first. It points into the shared
    // state, so use it before anything changes the history.
    const QList<HistoryMessage>* messages = nullptr;
    std::optional<HttpReply> failure;
};

Lookup conversation(TestServer& server, const HttpRequestRecord& request)
{
    // Static, because the returned Lookup points to it after this function has ended.
    static const QList<HistoryMessage> kNone;
    const QString userId = server.sessionForRequest(request);
    if (userId.isEmpty()) {
        return { nullptr, HttpReply::failure(kNotLoggedIn) };
    }
    qint64 msgType = 0;
    const QString target = request.param(QStringLiteral("target")).trimmed();
    if (!readNumber(request, QStringLiteral("msgType"), &msgType) || target.isEmpty()) {
        return { nullptr, HttpReply::failure(kBadParameter) };
    }
    QString key;
    if (msgType == kPrivate) {
        // The session user is always one half of the key, so a private query reaches only that
        // user's own chats. An unknown target yields an empty list, not a failure.
        key = privateKey(userId, target);
    } else if (msgType == kGroup) {
        HttpReply refusal;
        // Group history needs memberGroup() to accept the user; otherwise the refusal it was
        // handed becomes the reply.
        if (!memberGroup(server, target, userId, &refusal)) {
            return { nullptr, refusal };
        }
        key = groupKey(target);
    } else {
        return { nullptr, HttpReply::failure(kBadParameter) };
    }
    const HistoryState* state = stateOf(server);
    // constFind rather than operator[], so that asking about a conversation without messages adds
    // no entry to the map.
    const auto it = state->byConversation.constFind(key);
    return { it == state->byConversation.cend() ? &kNone : &*it, std::nullopt };
}

void seedDemoHistory(TestServer& server)
{
    static const char* const kLines[]
        = { "早上好", "需求文档我更新了，请看一下", "好的，我下午看", "接口联调定在周三", "收到",
              "测试环境的地址发你了", "登录页的文案需要改", "我来改", "今天的例会改到三点", "没问题" };
    // 25 messages an hour apart across the UTC midnight of 5 March 2024.
    const qint64 start = QDateTime(QDate(2024, 3, 4), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    // Message 12 falls exactly on midnight, so 12 messages lie on 4 March and 13 on 5 March, which
    // gives day queries a boundary case.
    for (int i = 0; i < 25; ++i) {
        const bool mine = i % 2 == 0;
        HistoryService::addPrivateMessage(server, mine ? QStringLiteral("u1002") : QStringLiteral("u1003"),
            mine ? QStringLiteral("u1003") : QStringLiteral("u1002"), QString::fromUtf8(kLines[i % 10]),
            start + i * 3600000LL);
    }
    const char* const projectSenders[] = { "u1003", "u1002", "u1004", "u1005", "u1002", "u1006" };
    // Two hours apart, so message 6 is the one at midnight.
    for (int i = 0; i < 12; ++i) {
        HistoryService::addGroupMessage(server, QString::fromLatin1(projectSenders[i % 6]),
            QStringLiteral("2001"), QString::fromUtf8(kLines[(i + 3) % 10]), start + i * 7200000LL);
    }
    const char* const lunchSenders[] = { "u1026", "u1023", "u1002" };
    const char* const lunchLines[] = { "中午吃什么", "楼下新开了面馆", "走起" };
    for (int i = 0; i < 3; ++i) {
        HistoryService::addGroupMessage(server, QString::fromLatin1(lunchSenders[i]), QStringLiteral("2002"),
            QString::fromUtf8(lunchLines[i]), start + kDayMs + i * 60000LL);
    }
}

} // namespace

qint64 HistoryService::addPrivateMessage(
    TestServer& server, const QString& from, const QString& to, const QString& text, qint64 timeStampMs)
{
    // The id 0 is a placeholder that add() replaces.
    return add(server, privateKey(from, to), HistoryMessage { 0, kPrivate, from, to, text, timeStampMs, {} });
}

qint64 HistoryService::addGroupMessage(
    TestServer& server, const QString& from, const QString& groupId, const QString& text, qint64 timeStampMs)
{
    return add(server, groupKey(groupId), HistoryMessage { 0, kGroup, from, groupId, text, timeStampMs, {} });
}

void HistoryService::keep(TestServer& server, const QVariantMap& form)
{
    // What the history form cannot carry (the server's own notices, call records, recalls)
    // and whispers, which are gone once read, stay out.
    static const QSet<QString> kNotKept { QStringLiteral("ACTION"), QStringLiteral("AGORA"), QStringLiteral("REVOKE") };
    const qint64 id = form.value(QStringLiteral("userMsgId")).toLongLong();
    const qint64 msgType = form.value(QStringLiteral("msgType")).toLongLong();
    const QString from = form.value(QStringLiteral("senderId")).toString();
    const QString target = form.value(QStringLiteral("target")).toString();
    // A missing or non-numeric id reads as 0 and is dropped here too.
    if (id <= 0 || from.isEmpty() || target.isEmpty() || kNotKept.contains(form.value(QStringLiteral("contentType")).toString())
        || form.value(QStringLiteral("isSecret")).toBool() || form.value(QStringLiteral("msgState")).toInt() == 7) {
        return;
    }
    QString key;
    if (msgType == kPrivate) {
        key = privateKey(from, target);
    } else if (msgType == kGroup) {
        key = groupKey(target);
    } else {
        return;
    }
    HistoryState* state = stateOf(server);
    // The first form delivered under an id wins. Once a message is trimmed, forgotten or cleared
    // its index entry is gone, and the same id can be kept again.
    if (state->conversationOf.contains(id)) {
        return;
    }
    QVariantMap kept = form;
    // What differs per recipient is not part of the history.
    for (const char* name : { "interrupt", "msgState", "gunread", "cloudMsgType", "operateType" }) {
        kept.remove(QLatin1String(name));
    }
    // The text stays empty because the form carries the content. A form without a time stamp gets
    // 0 and sorts to the old end.
    HistoryMessage message { id, msgType, from, target, QString(),
        form.value(QStringLiteral("timeStamp")).toLongLong(),
        QJsonDocument(QJsonObject::fromVariantMap(kept)).toJson(QJsonDocument::Compact) };
    insert(state, key, message);
}

void HistoryService::forget(TestServer& server, qint64 msgId)
{
    HistoryState* state = stateOf(server);
    // take() also removes the index entry. An empty key means the id is unknown, as real keys
    // contain at least "|" or "g:".
    const QString key = state->conversationOf.take(msgId);
    if (key.isEmpty()) {
        return;
    }
    state->byConversation[key].removeIf([msgId](const HistoryMessage& m) { return m.id == msgId; });
}

void HistoryService::setKeptPerConversation(TestServer& server, int count)
{
    // Nothing is trimmed here; a conversation shrinks to a lower limit when its next message is
    // inserted.
    stateOf(server)->keptPerConversation = count;
}

void HistoryService::clear(TestServer& server)
{
    // nextId and the limit are left alone, so ids given before are not handed out again.
    stateOf(server)->byConversation.clear();
    stateOf(server)->conversationOf.clear();
}

void HistoryService::install(TestServer& server)
{
    TestServer* s = &server;
    stateOf(server);
    seedDemoHistory(server);

    // By day: "date" is the client's local midnight (ms), taken as it stands, never cut to a UTC
    // day; the messages of the 24 hours from there, or with "date" 0 the latest ones.
    server.registerHandler(QStringLiteral("vclient/msg/dateSearch"), [s](const HttpRequestRecord& request) {
        const Lookup lookup = conversation(*s, request);
        if (lookup.failure) {
            return *lookup.failure;
        }
        qint64 date = 0;
        qint64 size = 0;
        // "date" has to be sent: a missing one is refused, and only an explicit 0 asks for the
        // latest messages.
        if (!readNumber(request, QStringLiteral("date"), &date) || date < 0 || !readSize(request, &size)) {
            return HttpReply::failure(kBadParameter);
        }
        const QList<HistoryMessage>& all = *lookup.messages;
        QList<HistoryMessage> found;
        if (date == 0) {
            // With 25 messages, size 10 starts at index 15 and size 60 at index 0.
            found = all.mid(std::max<qsizetype>(0, all.size() - size));
        } else {
            for (const HistoryMessage& message : all) {
                // The end is exclusive, so a message exactly 24 hours later belongs to the next
                // day. When the day holds more than size, the earliest are given: for the demo
                // private chat from midnight UTC on 5 March, size 10 gives messages 12 to 21 of 12
                // to 24.
                if (message.timeStamp >= date && message.timeStamp < date + kDayMs && found.size() < size) {
                    found.append(message);
                }
            }
        }
        return HttpReply::ok({ { QStringLiteral("resObjs"), records(*s, found) } });
    });

    // By position: "FIRST" and "END" pages, or the page before ("PRE") or after ("NEXT") the
    // message named by "cursor"; always in time order.
    server.registerHandler(QStringLiteral("vclient/msg/hisSearch"), [s](const HttpRequestRecord& request) {
        const Lookup lookup = conversation(*s, request);
        if (lookup.failure) {
            return *lookup.failure;
        }
        qint64 size = 0;
        if (!readSize(request, &size)) {
            return HttpReply::failure(kBadParameter);
        }
        const QList<HistoryMessage>& all = *lookup.messages;
        const QString seekType = request.param(QStringLiteral("seekType"));
        QList<HistoryMessage> found;
        if (seekType == QLatin1String("FIRST")) {
            found = all.mid(0, size);
        } else if (seekType == QLatin1String("END")) {
            found = all.mid(std::max<qsizetype>(0, all.size() - size));
        } else if (seekType == QLatin1String("PRE") || seekType == QLatin1String("NEXT")) {
            qint64 cursor = 0;
            if (!readNumber(request, QStringLiteral("cursor"), &cursor)) {
                return HttpReply::failure(kBadParameter);
            }
            // Only this conversation is searched, so an id from another chat, or one recalled or
            // trimmed since, answers kNoMessage.
            const auto at = std::find_if(
                all.cbegin(), all.cend(), [cursor](const HistoryMessage& m) { return m.id == cursor; });
            if (at == all.cend()) {
                return HttpReply::failure(kNoMessage);
            }
            const qsizetype index = at - all.cbegin();
            if (seekType == QLatin1String("PRE")) {
                // The cursor's message is not part of the page. Index 12 with size 5 gives 7 to
                // 11; index 3 with size 5 gives only 0 to 2.
                const qsizetype from = std::max<qsizetype>(0, index - size);
                found = all.mid(from, index - from);
            } else {
                // After the newest message this is an empty page, not a failure.
                found = all.mid(index + 1, size);
            }
        } else {
            return HttpReply::failure(kBadSeekType);
        }
        return HttpReply::ok({ { QStringLiteral("resObjs"), records(*s, found) } });
    });
}

} // namespace corvanel::testserver
