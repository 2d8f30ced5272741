#pragma once

#include "corvanel_testserver_lib_export.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace corvanel::testserver {

class TestServer;

// The chat key's default, the same as the client's setting "CLNCommon/textCipherKey".
inline constexpr char kDefaultTextCipherKey[] = "quokka47quokka47";

// The message server's chat side of the link.
//
// Chat frames ("APP2PORTAL" with operateType "SENDMSG" or "SNAPMSG") are recorded with their
// text deciphered ("TEXT_CYBER_AES", AES-128-CBC under the text key) and answered the way the
// test asks, by default with the echo of the message in the server form (a new server id, the
// server's time, the sender the connection is logged in as, the text enciphered afresh) on the
// sending connection. A mark id the server already stored is answered with "MINACONFIRM"
// SUCCESS / REPEAT_MESSAGE_STATE_SUCCESS instead of a second copy; a chat frame of a connection
// that has not logged in is refused with "FAIL". A revoke request of the
// message's own sender is answered with the "REVOKE" event to everyone the message reached
// (both people of a private chat, every member of a group).
//
// As the enterprise's servers do, every message stored here, sent over the link or delivered,
// also joins the history of its chat (HistoryService) and is the newest message of its session
// in the conversation list of each person in it (SessionListService); a recalled one leaves the
// history and is listed as recalled.
//
// Deliveries and pushes go to every connection logged in as the addressed user. With
// redelivery on, a delivery that finds the user offline waits for the next connection login,
// and every delivery written on a connection that later drops is written again at the next
// login (as "PORTAL2APPS" lists): the client keeps one copy by server id. A read receipt
// ("READMSG") of the user tells the server that every message up to its id has arrived.
//
// Link faults: every frame this service writes may instead be cut in the middle (length and
// part of the body, then close), written whole and followed by a close, or lost with every
// connection aborted, at random from a fixed seed.
class CORVANEL_TESTSERVER_LIB_EXPORT ChatService {
public:
    enum class SendAnswer {
        Echo, // the server form back, as "PORTAL2APP"
        Fail, // "MINACONFIRM" with state "FAIL" and the message's mark id
        SendFail, // the event "MSG"/"SENDFAIL" with the mark id
        Silence, // nothing
        Lost, // stored as for Echo, but the answer never reaches the client
    };

    // One chat frame as the server read it.
    struct ReceivedChat {
        int connectionId = 0;
        QString userId; // the user the connection was logged in as
        QString markId;
        QString operateType;
        QString contentType;
        QString text; // "content", deciphered for "TEXT_CYBER_AES"
        bool deciphered = false; // "TEXT_CYBER_AES" that deciphered under the text key
        qint64 serverId = 0; // 0 when the server did not store it (answers other than Echo and Lost)
        bool repeat = false; // a mark id stored before: answered as a repeat
        QVariantMap form; // the frame's object
    };

    struct LinkFaults {
        quint32 seed = 1;
        double chance = 0; // per frame written; 0 switches faults off
    };
    struct FaultCounts {
        int cutMidFrame = 0;
        int closedAfterFrame = 0;
        int abortedBeforeFrame = 0;
        int total() const { return cutMidFrame + closedAfterFrame + abortedBeforeFrame; }
    };

    static void install(TestServer& server);
    static void setSendAnswer(TestServer& server, SendAnswer answer);
    // The demo company's people answer: each private message confirmed by the server gets,
    // a moment later, a text from the person it went to ("收到：" and the text, or a word
    // about the file or picture). Off unless asked for.
    static void setDemoAnswers(TestServer& server, bool on);
    // Whether the echo of a whisper (SNAPMSG) carries state 7 and "isSecret"; off, it comes
    // back as an ordinary message, as from a server that drops them.
    static void setEchoSecretFlags(TestServer& server, bool on);
    static QString demoAnswerFor(const QString& contentType, const QString& text);
    // A 16-byte key; kDefaultTextCipherKey until set.
    static void setTextCipherKey(TestServer& server, const QByteArray& key);
    static QList<ReceivedChat> received(const TestServer& server);
    // The server id the message with this mark id was stored under; 0 when none.
    static qint64 serverIdForMarkId(const TestServer& server, const QString& markId);

    // ---- deliveries -----------------------------------------------------------------------------
    // A text message from `from` to `to` in the server form ("TEXT_CYBER_AES" when ciphered);
    // answers its server id, or 0 when no connection got it and none will.
    static qint64 deliverText(
        TestServer& server, const QString& from, const QString& to, const QString& text, bool ciphered = false);
    // Any message in the server form to the user `to`; cloudMsgType, userMsgId (a new server
    // id), markId and timeStamp are filled in when missing. Answers as deliverText.
    static qint64 deliver(TestServer& server, const QString& to, QVariantMap form);
    // One message in the server form to several users under one server id, each with their
    // own do-not-disturb flag; what deliver fills in is filled in here too. Those in `readBy`
    // get it as already read (msgState 1). Answers the id.
    static qint64 deliverToEach(
        TestServer& server, const QStringList& to, QVariantMap form, const QStringList& readBy = {});
    // The server's session id of a message, the rule clients derive it by:
    // "<DOMAIN>#<type>#<A>#<B>" upper-cased; private: the two ids in order, group and
    // service account: the target, 81: "SYSTEM", 2000: the sender, others "<DOMAIN>#0#SYSTEM#".
    static QString sessionIdByRule(const QString& domain, int msgType, const QString& senderId, const QString& target);
    static void setRedeliverAfterDrop(TestServer& server, bool redeliver);
    // Deliveries waiting for the user's next connection login.
    static int pendingDeliveries(const TestServer& server, const QString& userId);

    // ---- faults ---------------------------------------------------------------------------------
    static void setLinkFaults(TestServer& server, const LinkFaults& faults);
    static FaultCounts faultCounts(const TestServer& server);

    // ---- pushes: "PORTAL2APP" events to every connection logged in as `to`; each answers how
    // many connections got it ----------------------------------------------------------------------
    static int push(TestServer& server, const QString& to, const QVariantMap& object);
    // "MSG"/"READMSG": the peer read `to`'s private messages up to userMsgId.
    static int pushReadReceipt(
        TestServer& server, const QString& to, const QString& sessionId, const QVariant& userMsgId, bool isSnap);
    // "MSG"/"GUNREADSIZE": unread counts of group messages.
    static int pushGroupReadCounts(TestServer& server, const QString& to, const QVariantList& gunreads);
    // "MSG"/"SYNCREAD": another device of `to` read the session up to userMsgId.
    static int pushSyncRead(
        TestServer& server, const QString& to, const QString& sessionId, const QVariant& userMsgId, int isSnap);
    // "MSG"/"REVOKE".
    // `sender`, when given, goes into the event as the user who asked for the revoke.
    static int pushRevoke(TestServer& server, const QString& to, const QVariant& userMsgId, const QString& sender = {});
    // "AD"/"USERSTATEUPDATE": (user id, state) pairs; 1 mobile, 2 desktop, 3 meeting.
    static int pushPresence(TestServer& server, const QString& to, const QList<QPair<QString, int>>& states);
    // "AD" with another type: the directory changed.
    static int pushDirectoryChanged(TestServer& server, const QString& to, const QString& type);
    // "CAS": the event as JSON text, backslashes doubled as the call server writes them.
    static int pushCallEvent(TestServer& server, const QString& to, const QVariantMap& event);
    // "IM": login events; type 3 ends the login of that token serial by force.
    static int pushLoginEvent(TestServer& server, const QString& to, int type, const QString& tokenSn,
        const QString& content = {}, const QString& deviceType = {});
};

} // namespace corvanel::testserver
