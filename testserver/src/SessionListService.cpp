/*
 * Keeps each user's list of conversations, new messages going to the front, and the set of
 * sessions the user has silenced. The request handlers and the static methods work on one state
 * object, which install() hangs on the server and the static methods find again by its object
 * name. Reads go through sessionsOf(), which gives the stored list or, for a demo user without
 * one, a list computed on the spot. recordMessage() turns that computed list into a stored one,
 * while markRead() and markRecalled() change stored lists alone.
 */
#include <testserver/SessionListService.h>

#include "ServiceSupport.h"

#include <testserver/ChatService.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>

namespace corvanel::testserver {

namespace {


// Per-server state, a child of the server.
class SessionListState : public QObject {
public:
    explicit SessionListState(TestServer& server) : QObject(&server)
    {
        setObjectName(QStringLiteral("SessionListService"));
    }
    // A user's entry, even an empty list, replaces the demo list for good; a missing entry lets
    // sessionsOf() fall back to it.
    QHash<QString, QVariantList> sessions;
    // The demo sessions count back from the server's start: each account lists the same
    // messages at the same times.
    qint64 demoNowMs = QDateTime::currentMSecsSinceEpoch();
    // Session ids each user silenced through the do-not-disturb switch.
    QHash<QString, QSet<QString>> silenced;
};

SessionListState* stateOf(TestServer& server)
{
    // The class has no Q_OBJECT macro, so the lookup rests on the name alone: it must match the
    // one set in the constructor, and no other direct child of the server may carry it. The result
    // is null until install() has run.
    return server.findChild<SessionListState*>(QStringLiteral("SessionListService"), Qt::FindDirectChildrenOnly);
}

// One list entry. For chat type 10 `to` is a person and for 61 a group, which is how
// demoSessions() reads the target again when it filters.
QVariantMap sessionMessage(qint64 id, const QString& sessionId, const QString& from, const QString& to, int chatType,
    qint64 timeMs, const QString& text)
{
    return { { QStringLiteral("userMsgId"), id }, { QStringLiteral("markId"), QStringLiteral("srv-%1").arg(id) },
        { QStringLiteral("sessionId"), sessionId }, { QStringLiteral("senderId"), from },
        { QStringLiteral("target"), to }, { QStringLiteral("msgType"), chatType },
        { QStringLiteral("timeStamp"), timeMs }, { QStringLiteral("contentType"), QStringLiteral("TEXT_PLAIN") },
        { QStringLiteral("content"), text }, { QStringLiteral("interrupt"), 0 } };
}

QVariantList sessionsOf(TestServer& server, const SessionListState& state, const QString& userId)
{
    if (state.sessions.contains(userId)) {
        return state.sessions.value(userId);
    }
    const bool demoUser = userId == QLatin1String(kDemoAccount.userId) || userId == QLatin1String(kDemoAccount2.userId);
    // Before seedDemo() the company lacks these employees, so the demo users have no sessions
    // either. The list is computed anew on each call but comes out the same, because demoNowMs
    // stays fixed.
    if (demoUser && server.company().employee(userId)) {
        return SessionListService::demoSessions(state.demoNowMs, userId);
    }
    return {};
}

} // namespace

void SessionListService::install(TestServer& server)
{
    // The server owns the state as its child, so the handlers may hold it as a plain pointer.
    SessionListState* state = new SessionListState(server);
    TestServer* s = &server;
    server.registerHandler(QStringLiteral("vclient/msg/getMsgSessions"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        QVariantList sessions = sessionsOf(*s, *state, userId);
        // value() returns a copy; binding it to a const reference keeps that copy alive to the end
        // of the handler.
        const QSet<QString>& silenced = state->silenced.value(userId);
        for (QVariant& session : sessions) {
            QVariantMap message = session.toMap();
            const QString id = message.value(QStringLiteral("sessionId")).toString();
            // Until the user has used a switch, the flags in the messages stand. From then on the
            // set decides both ways: a session outside it is sent with interrupt 0 even if its
            // message says 1.
            if (state->silenced.contains(userId) && !id.isEmpty()) {
                message.insert(QStringLiteral("interrupt"), silenced.contains(id) ? 1 : 0);
                session = message;
            }
        }
        // A missing, zero or unreadable size gives 0 and leaves the list whole. Cutting keeps the
        // front, where recordMessage() puts the latest conversations.
        const qint64 size = request.param(QStringLiteral("size")).toLongLong();
        if (size > 0 && sessions.size() > size) {
            sessions = sessions.mid(0, size);
        }
        return HttpReply::ok({ { QStringLiteral("resObjs"), sessions } });
    });
    // Builds the handler for either direction, so both switches share the login check, the seeding
    // and the answer.
    const auto setSilent = [s, state](bool silent) {
        return [s, state, silent](const HttpRequestRecord& request) {
            const QString userId = s->sessionForRequest(request);
            if (userId.isEmpty()) {
                return HttpReply::failure(kNotLoggedIn);
            }
            const QString sessionId = request.param(QStringLiteral("sessionId"));
            if (sessionId.isEmpty()) {
                return HttpReply::failure(QStringLiteral("缺少会话"));
            }
            if (!state->silenced.contains(userId)) {
                // The first switch of a user starts from the sessions' own flags.
                QSet<QString>& seeded = state->silenced[userId];
                // Without this step the first switch would undo the others, since the set replaces
                // the flags. If session A carries interrupt 1 and the user silences B, the set
                // becomes {A} here and {A, B} below.
                for (const QVariant& session : sessionsOf(*s, *state, userId)) {
                    const QVariantMap message = session.toMap();
                    if (message.value(QStringLiteral("interrupt")).toInt() == 1) {
                        seeded.insert(message.value(QStringLiteral("sessionId")).toString());
                    }
                }
            }
            QSet<QString>& ids = state->silenced[userId];
            if (silent) {
                ids.insert(sessionId);
            } else {
                ids.remove(sessionId);
            }
            return HttpReply::ok();
        };
    };
    server.registerHandler(QStringLiteral("vclient/msg/setInterrupt"), setSilent(true));
    server.registerHandler(QStringLiteral("vclient/msg/cancelInterrupt"), setSilent(false));
    server.registerHandler(QStringLiteral("vclient/msg/getInterruptList"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        const QSet<QString> ids = state->silenced.value(userId);
        QStringList sorted(ids.begin(), ids.end());
        // QSet has no fixed order; sorting makes the answer repeatable.
        sorted.sort();
        return HttpReply::ok({ { QStringLiteral("resObj"), sorted } });
    });
}

bool SessionListService::isSilenced(TestServer& server, const QString& userId, const QString& sessionId)
{
    SessionListState* state = stateOf(server);
    if (!state || sessionId.isEmpty()) {
        return false;
    }
    // The same rule as in the getMsgSessions handler: the user's set once there is one, else the
    // flag in the session's own message.
    if (state->silenced.contains(userId)) {
        return state->silenced.value(userId).contains(sessionId);
    }
    for (const QVariant& session : sessionsOf(server, *state, userId)) {
        const QVariantMap message = session.toMap();
        if (message.value(QStringLiteral("sessionId")).toString() == sessionId) {
            return message.value(QStringLiteral("interrupt")).toInt() == 1;
        }
    }
    return false;
}

void SessionListService::setSessions(TestServer& server, const QString& userId, const QVariantList& sessions)
{
    // The state is used without a null check, so install() must have run before; the TestServer
    // constructor sees to that.
    stateOf(server)->sessions.insert(userId, sessions);
}

void SessionListService::recordMessage(TestServer& server, const QString& userId, const QVariantMap& message)
{
    SessionListState* state = stateOf(server);
    const QString sessionId = message.value(QStringLiteral("sessionId")).toString();
    if (!state || userId.isEmpty() || sessionId.isEmpty()) {
        return;
    }
    // The demo user's seeded list is kept: it is taken over before the first change.
    QVariantList sessions = sessionsOf(server, *state, userId);
    // Dropping the session's old entry before the new message goes to the front keeps one row per
    // conversation, the latest first. Ids are compared exactly here, unlike in markRead().
    sessions.removeIf([&sessionId](const QVariant& session) {
        return session.toMap().value(QStringLiteral("sessionId")).toString() == sessionId;
    });
    sessions.prepend(message);
    state->sessions.insert(userId, sessions);
}

void SessionListService::markRead(TestServer& server, const QString& userId, const QString& sessionId, qint64 upTo)
{
    SessionListState* state = stateOf(server);
    // The check also stops operator[] below from creating an empty list, which would hide the demo
    // sessions from then on.
    if (!state || !state->sessions.contains(userId)) {
        return;
    }
    for (QVariant& session : state->sessions[userId]) {
        QVariantMap message = session.toMap();
        // Marks what others sent, up to and including `upTo`: with upTo 100, message 100 becomes
        // read and 101 does not. A missing msgState reads as 0, and entries already at another
        // state keep it.
        if (message.value(QStringLiteral("sessionId")).toString().compare(sessionId, Qt::CaseInsensitive) == 0
            && message.value(QStringLiteral("senderId")).toString() != userId
            && message.value(QStringLiteral("userMsgId")).toLongLong() <= upTo
            && message.value(QStringLiteral("msgState")).toInt() == 0) {
            message.insert(QStringLiteral("msgState"), 1);
            session = message;
        }
    }
}

void SessionListService::markRecalled(TestServer& server, qint64 msgId)
{
    SessionListState* state = stateOf(server);
    if (!state) {
        return;
    }
    // The message can head the list of several users, so all stored lists are searched. The entry
    // keeps its place, time and session id and loses its content alone, including the extra fields
    // that could still carry some.
    for (QVariantList& sessions : state->sessions) {
        for (QVariant& session : sessions) {
            QVariantMap message = session.toMap();
            if (message.value(QStringLiteral("userMsgId")).toLongLong() != msgId) {
                continue;
            }
            message.insert(QStringLiteral("contentType"), QStringLiteral("REVOKE"));
            message.insert(QStringLiteral("content"), QString());
            for (const char* name : { "source", "extAttr0", "extAttr1", "extAttr2" }) {
                message.remove(QLatin1String(name));
            }
            session = message;
        }
    }
}

QVariantList SessionListService::demoSessions(qint64 nowMs, const QString& userId)
{
    constexpr qint64 kMinute = 60 * 1000;
    const QString demo = QString::fromLatin1(kDemoAccount.userId);
    const QString domain = QString::fromLatin1(kDemoAccount.domain);
    // recordMessage() replaces a row by its session id, so a demo row gives way only to a message
    // with the id this rule yields.
    const auto id = [&](int type, const QString& from, const QString& to) {
        return ChatService::sessionIdByRule(domain, type, from, to);
    };
    // The four times run from 20 minutes to 3 days back, so the list is in newest-first order
    // without sorting.
    QVariantMap fromColleague = sessionMessage(90001, id(10, QStringLiteral("u1003"), demo), QStringLiteral("u1003"), demo, 10,
        nowMs - 20 * kMinute, QStringLiteral("明天上午的评审会改到十点"));
    QVariantMap project = sessionMessage(90002, id(61, QStringLiteral("u1004"), QStringLiteral("2001")), QStringLiteral("u1004"),
        QStringLiteral("2001"), 61, nowMs - 120 * kMinute, QStringLiteral("新版本的安装包已经上传"));
    project.insert(QStringLiteral("gunread"), 3);
    QVariantMap lunch = sessionMessage(90003, id(61, QStringLiteral("u1026"), QStringLiteral("2002")), QStringLiteral("u1026"),
        QStringLiteral("2002"), 61, nowMs - 24 * 60 * kMinute, QStringLiteral("今天中午去吃面吗？"));
    lunch.insert(QStringLiteral("interrupt"), 1);
    QVariantMap mine = sessionMessage(90004, id(10, demo, QStringLiteral("u1005")), demo, QStringLiteral("u1005"), 10,
        nowMs - 3 * 24 * 60 * kMinute, QStringLiteral("好的，收到"));
    mine.insert(QStringLiteral("msgState"), 2);

    // Each user's side of these conversations: the private chats the user is in, under the
    // other person's name as the enterprise server sends it, and the groups the user is a
    // member of.
    const Company company = demoCompany();
    QVariantList sessions;
    for (QVariantMap session : { fromColleague, project, lunch, mine }) {
        const QString from = session.value(QStringLiteral("senderId")).toString();
        const QString to = session.value(QStringLiteral("target")).toString();
        // `mine` already has state 2 and keeps it. The user u1003, by contrast, sees the own
        // message to the demo account with state 1.
        if (from == userId && !session.contains(QStringLiteral("msgState"))) {
            session.insert(QStringLiteral("msgState"), 1); // as the sender's own copy is listed
        }
        if (session.value(QStringLiteral("msgType")).toInt() == 10) {
            if (from != userId && to != userId) {
                continue;
            }
            // For a private chat the other side is whichever end is not the user: u1003 is shown
            // the demo account's name, the demo account that of u1003. An unknown employee gives
            // an empty name.
            const Employee* other = company.employee(from == userId ? to : from);
            session.insert(QStringLiteral("sessionName"), other ? other->name : QString());
        } else {
            const Group* group = company.group(to);
            if (!group || !group->memberIds.contains(userId)) {
                continue;
            }
        }
        sessions.append(session);
    }
    return sessions;
}

} // namespace corvanel::testserver
