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
    QHash<QString, QVariantList> sessions;
    // Session ids each user silenced through the do-not-disturb switch.
    QHash<QString, QSet<QString>> silenced;
};

SessionListState* stateOf(TestServer& server)
{
    return server.findChild<SessionListState*>(QStringLiteral("SessionListService"), Qt::FindDirectChildrenOnly);
}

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
    if (userId == QLatin1String(kDemoAccount.userId) && server.company().employee(userId)) {
        return SessionListService::demoSessions(QDateTime::currentMSecsSinceEpoch());
    }
    return {};
}

} // namespace

void SessionListService::install(TestServer& server)
{
    SessionListState* state = new SessionListState(server);
    TestServer* s = &server;
    server.registerHandler(QStringLiteral("vclient/msg/getMsgSessions"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        QVariantList sessions = sessionsOf(*s, *state, userId);
        const QSet<QString>& silenced = state->silenced.value(userId);
        for (QVariant& session : sessions) {
            QVariantMap message = session.toMap();
            const QString id = message.value(QStringLiteral("sessionId")).toString();
            if (state->silenced.contains(userId) && !id.isEmpty()) {
                message.insert(QStringLiteral("interrupt"), silenced.contains(id) ? 1 : 0);
                session = message;
            }
        }
        const qint64 size = request.param(QStringLiteral("size")).toLongLong();
        if (size > 0 && sessions.size() > size) {
            sessions = sessions.mid(0, size);
        }
        return HttpReply::ok({ { QStringLiteral("resObjs"), sessions } });
    });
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
    sessions.removeIf([&sessionId](const QVariant& session) {
        return session.toMap().value(QStringLiteral("sessionId")).toString() == sessionId;
    });
    sessions.prepend(message);
    state->sessions.insert(userId, sessions);
}

void SessionListService::markRead(TestServer& server, const QString& userId, const QString& sessionId, qint64 upTo)
{
    SessionListState* state = stateOf(server);
    if (!state || !state->sessions.contains(userId)) {
        return;
    }
    for (QVariant& session : state->sessions[userId]) {
        QVariantMap message = session.toMap();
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

QVariantList SessionListService::demoSessions(qint64 nowMs)
{
    constexpr qint64 kMinute = 60 * 1000;
    const QString me = QString::fromLatin1(kDemoAccount.userId);
    const QString domain = QString::fromLatin1(kDemoAccount.domain);
    const auto id = [&](int type, const QString& from, const QString& to) {
        return ChatService::sessionIdByRule(domain, type, from, to);
    };
    QVariantMap fromColleague = sessionMessage(90001, id(10, QStringLiteral("u1003"), me), QStringLiteral("u1003"), me, 10,
        nowMs - 20 * kMinute, QStringLiteral("明天上午的评审会改到十点"));
    QVariantMap project = sessionMessage(90002, id(61, QStringLiteral("u1004"), QStringLiteral("2001")), QStringLiteral("u1004"),
        QStringLiteral("2001"), 61, nowMs - 120 * kMinute, QStringLiteral("新版本的安装包已经上传"));
    project.insert(QStringLiteral("gunread"), 3);
    QVariantMap lunch = sessionMessage(90003, id(61, QStringLiteral("u1026"), QStringLiteral("2002")), QStringLiteral("u1026"),
        QStringLiteral("2002"), 61, nowMs - 24 * 60 * kMinute, QStringLiteral("今天中午去吃面吗？"));
    lunch.insert(QStringLiteral("interrupt"), 1);
    QVariantMap mine = sessionMessage(90004, id(10, me, QStringLiteral("u1005")), me, QStringLiteral("u1005"), 10,
        nowMs - 3 * 24 * 60 * kMinute, QStringLiteral("好的，收到"));
    mine.insert(QStringLiteral("msgState"), 2);
    // A private session carries the other person's name, as the enterprise server sends it.
    const Company company = demoCompany();
    const auto nameOf = [&company](const char* id) {
        const Employee* e = company.employee(QString::fromLatin1(id));
        return e ? e->name : QString();
    };
    fromColleague.insert(QStringLiteral("sessionName"), nameOf("u1003"));
    mine.insert(QStringLiteral("sessionName"), nameOf("u1005"));
    return { fromColleague, project, lunch, mine };
}

} // namespace corvanel::testserver
