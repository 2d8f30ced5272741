#pragma once

#include "corvanel_testserver_lib_export.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace corvanel::testserver {

class TestServer;

// "vclient/msg/getMsgSessions": the user's recent sessions, one message each in the server's
// message form (with "sessionId" and "interrupt"). A user without a list set here gets an
// empty one; the two demo accounts, once the demo company is seeded, get their side of
// demoSessions().
class CORVANEL_TESTSERVER_LIB_EXPORT SessionListService {
public:
    static void install(TestServer& server);
    // What the server answers to `userId` from now on, in this order.
    static void setSessions(TestServer& server, const QString& userId, const QVariantList& sessions);
    // The message becomes the newest of its session in the user's list (a new session at the top).
    static void recordMessage(TestServer& server, const QString& userId, const QVariantMap& message);
    // The user read the session up to that server id: its newest message, when received by the
    // user and no newer, is listed as read.
    static void markRead(TestServer& server, const QString& userId, const QString& sessionId, qint64 upTo);
    // A recalled message that is the newest of its session in anyone's list is listed as recalled.
    static void markRecalled(TestServer& server, qint64 msgId);
    // The demo company's recent sessions as `userId` lists them: of the demo account, two
    // chats and two groups, one of them silenced; of the second demo account, the chat with the
    // demo account and the group it owns. Times are counted back from nowMs.
    static QVariantList demoSessions(qint64 nowMs, const QString& userId);
    // Whether `userId` has silenced the session: what setInterrupt and cancelInterrupt
    // recorded, else the flag of the session in the user's list.
    static bool isSilenced(TestServer& server, const QString& userId, const QString& sessionId);
};

} // namespace corvanel::testserver
