#pragma once

#include "corvanel_testserver_lib_export.h"

#include <QString>

namespace corvanel::testserver {

class TestServer;

// The message server's chat side of the link: answers every chat frame ("APP2PORTAL" with
// operateType "SENDMSG" or "SNAPMSG") the way the test asks, by default with the echo of the
// message in the server form (a new server id, the server's time, the sender the connection is
// logged in as) on the sending connection; and delivers messages from other users.
class CORVANEL_TESTSERVER_LIB_EXPORT ChatService {
public:
    enum class SendAnswer {
        Echo, // the server form back, as "PORTAL2APP"
        Fail, // "MINACONFIRM" with state "FAIL" and the message's mark id
        SendFail, // the event "MSG"/"SENDFAIL" with the mark id
        Silence, // nothing
    };

    static void install(TestServer& server);
    static void setSendAnswer(TestServer& server, SendAnswer answer);
    // A text message from `from` to every connection logged in as `to`; answers the server id
    // it was given (0 when no connection got it).
    static qint64 deliverText(TestServer& server, const QString& from, const QString& to, const QString& text);
};

} // namespace corvanel::testserver
