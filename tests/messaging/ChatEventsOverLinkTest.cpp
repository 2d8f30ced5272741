/*
 * Pushes events and messages from the test server to a linked client and checks what the client
 * makes of them: rows in its message database, the state of conversations, notifications, calls on
 * the action delegate and frames sent back. Messages go in through ChatService::deliver and are
 * awaited by their row. Other events go through pushAndSettle, which waits for a later sentinel,
 * so a test can also show that nothing happened. Notifications are observed before the push they
 * are counted for. The delegate and the settings are set through shared objects, so the tests that
 * change them put them back.
 */
#include "LinkedClientFixture.h"

#include <CLNCommon/CLNAccountBiz.h>
#include <CLNMessage/CLNActionMessageProcess.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNActionDelegate.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Json.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Notifications.h>
#include <CLNMessage/MCNotifications.h>

using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;
using corvanel::testserver::FrameDirection;

namespace {

const QString kPeer = QStringLiteral("u1003");
// The private conversation's id is prv_ followed by the peer's id, so it has to change together
// with kPeer.
const QString kConversation = QStringLiteral("prv_u1003");

// Call events as "operation|employ id|session id", and whether any came on the main thread.
class CallRecorder : public CLNActionDelegate {
public:
    // Gives a copy taken under the lock, because events may be recorded on another thread while
    // the test reads.
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool anyOnMain() const
    {
        std::lock_guard lock(m_mutex);
        return m_onMain;
    }
    void agoraIncomingCall(const Employ& e, const QString& channelId, const QString& s, bool isAudio,
        const QVariantMap&) override
    {
        // An incoming call adds the channel and the kind of call to the usual three fields. The
        // four values are filled in by one arg call, so a percent sign inside an id is not taken
        // for a placeholder.
        record(QStringLiteral("incoming|%1|%2|%3|%4").arg(id(e), s, channelId, isAudio ? "audio" : "video"));
    }
    void agoraEmployIn(const Employ& e, const QVariant& numType, const QString& s, const QVariantMap&) override
    {
        // numType arrives as a variant and is written as text, so a number 3 is recorded as 3.
        record(QStringLiteral("in|%1|%2|%3").arg(id(e), s, corvanel::json::toString(numType)));
    }
    void agoraEmployOut(const Employ& e, const QString& s, const QVariantMap&) override { record("out", e, s); }
    void agoraEmployReject(const Employ& e, const QString& s, const QVariantMap&) override { record("reject", e, s); }
    void agoraEmployMuted(const Employ& e, const QString& s, const QVariantMap&) override { record("muted", e, s); }
    void agoraEmployUnmuted(const Employ& e, const QString& s, const QVariantMap&) override { record("unmuted", e, s); }
    void agoraEmployNeedOut(const Employ& e, const QString& s, const QVariantMap&) override { record("needOut", e, s); }
    // This event names no person; the null employ is written as a dash, so the end of session s2
    // reads ended|-|s2.
    void agoraEnded(const QString& s, const QVariantMap&) override { record("ended", nullptr, s); }
    void telEmployNoAnswer(const Employ& e, const QString& s, const QVariantMap&) override { record("noAnswer", e, s); }
    void telEmployRinging(const Employ& e, const QString& s, const QVariantMap&) override { record("ringing", e, s); }
    void telEmployFailed(const Employ& e, const QString& s, const QVariantMap&) override { record("failed", e, s); }
    void contactUpdated() override { record("contactUpdated", nullptr, {}); }
    void pcLogout() override { record("pcLogout", nullptr, {}); }
    // The system is part of the operation, which gives the line one more bar: a Windows login
    // reads pcLogin|windows|-| with nothing after the last bar, as there is no session.
    void pcLogin(bool isWindows) override { record(isWindows ? "pcLogin|windows" : "pcLogin|mac", nullptr, {}); }

private:
    static QString id(const Employ& e) { return e ? e->employId() : QStringLiteral("-"); }
    // Builds the line and leaves the locking to the overload below. The mutex is not recursive, so
    // it must not be taken here as well.
    void record(const char* op, const Employ& e, const QString& s)
    {
        record(QStringLiteral("%1|%2|%3").arg(QString::fromLatin1(op), id(e), s));
    }
    void record(const QString& line)
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(line);
        // Once set, the flag stays set, so a single event on the main thread is enough to show up
        // in anyOnMain at the end.
        m_onMain = m_onMain || QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_mutex;
    QStringList m_calls;
    bool m_onMain = false;
};

} // namespace

// Server events and per-message actions over the link, each carried out by the client.
class ChatEventsOverLinkTest : public LinkedClientTest {
protected:
    // Runs `push`, then lets every frame before a sentinel event be handled and every
    // notification it caused arrive (frames are handled, and notifications posted, in order).
    void pushAndSettle(const std::function<int()>& push)
    {
        // ASSERT needs a function that returns void, which is why this helper hands nothing back.
        // A failure here leaves the helper but not the test, whose later checks still run.
        ASSERT_EQ(push(), 1);
        settle();
    }
    void settle()
    {
        // The sentinel is the notification for group read counts, pushed here with an empty list.
        // It is a different one from the private-message notification that the receipt test looks
        // at, so settling does not disturb that test.
        const QString sentinel = kNotifyMessageRemoteUnreadChanged;
        observe(sentinel);
        // Earlier calls of settle have already raised this count, so the wait is for a rise above
        // the present value and not for a fixed number.
        const int before = count(sentinel);
        ASSERT_EQ(ChatService::pushGroupReadCounts(server, session.userId, {}), 1);
        ASSERT_TRUE(waitUntil([&] { return count(sentinel) > before; }, kWaitMs));
    }

    // A private text between the user and the peer, stored by the client; its server id.
    qint64 storedText(bool own, const QString& text = QStringLiteral("hello"))
    {
        // Sender and target swap with own: true makes it the user's message to the peer, false the
        // peer's message to the user. Both land in the same private conversation.
        const qint64 id = ChatService::deliver(server, session.userId,
            { { "senderId", own ? session.userId : kPeer }, { "target", own ? kPeer : session.userId },
                { "msgType", 10 }, { "contentType", "TEXT_PLAIN" }, { "content", text } });
        // The row must be there before the id is used, since the tests query it straight away.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return rows(QString::number(id)) == 1; }, kWaitMs));
        return id;
    }

    // A column name cannot be bound as an SQL parameter, so it is joined into the statement and
    // has to be a literal from the test; the id is bound, as text.
    static QString column(const char* name, qint64 id)
    {
        return scalar(std::string("SELECT ") + name + " FROM message WHERE msgId = ?", QString::number(id));
    }

    // Builds a new message object from the JSON kept in the row, with the origin Store. It
    // therefore shows what was saved, not the state of an object the test already holds.
    static MCMessagePtr storedMessage(const QString& msgId)
    {
        const QByteArray raw = scalar("SELECT raw FROM message WHERE msgId = ?", msgId).toUtf8();
        return MCMessage::messageWithMinaRaw(corvanel::json::parse(raw).toMap(), MCRawOrigin::Store);
    }

    // The frames recorded so far, not just the new ones: a second request of the same kind raises
    // the size from 1 to 2, and constLast is then the newer one.
    QList<corvanel::testserver::FrameRecord> clientFrames(const QString& operateType) const
    {
        QList<corvanel::testserver::FrameRecord> out;
        for (const auto& frame : server.frames(FrameDirection::FromClient, QStringLiteral("APP2PORTAL"))) {
            if (frame.json.value("operateType").toString() == operateType) {
                out.append(frame);
            }
        }
        return out;
    }
};

TEST_F(ChatEventsOverLinkTest, ReadReceiptsClearTheRemoteUnreadOfOwnMessagesUpToTheId)
{
    // All three are the user's own messages, as remoteUnread is about whether the peer has read
    // them. They are stored one after the other, so their ids can serve as a position.
    const qint64 first = storedText(true);
    const qint64 second = storedText(true);
    const qint64 third = storedText(true);
    const QString sessionId = column("sessionId", first);
    ASSERT_FALSE(sessionId.isEmpty());
    observe(kNotifyPrivateMessageRemoteUnreadChanged);

    struct Case {
        const char* name;
        QVariant userMsgId;
        bool isSnap;
        QString remoteUnread; // of the three rows after the receipt
    };
    // A receipt for the second message clears the first two rows and leaves the third, hence 0 0
    // 1. The burn-after-reading case names the third id and still leaves all three rows at 1.
    for (const Case& c : { Case { "id as number", second, false, "0 0 1" },
             Case { "id as text", QString::number(third), false, "0 0 0" },
             Case { "burn-after-reading side", third, true, "1 1 1" } }) {
        SCOPED_TRACE(c.name);
        // Sets every row back to unread so that each case starts alike; otherwise the zeros of one
        // case would hide what the next one does.
        CLNMessageDBUtil::queue()->inDatabase(
            [](corvanel::Database& db) { db.exec("UPDATE message SET remoteUnread = 1"); });
        pushAndSettle([&] { return ChatService::pushReadReceipt(server, session.userId, sessionId, c.userMsgId, c.isSnap); });
        EXPECT_EQ(QStringList({ column("remoteUnread", first), column("remoteUnread", second),
                      column("remoteUnread", third) }).join(' '),
            c.remoteUnread);
        // A receipt is announced even where no row changed, and isSecret tells the listener which
        // side of the conversation it was for.
        const QVariantMap info = lastUserInfo(kNotifyPrivateMessageRemoteUnreadChanged);
        EXPECT_EQ(info.value("sessionId").toString(), sessionId);
        EXPECT_EQ(info.value("isSecret").toBool(), c.isSnap);
    }
}

TEST_F(ChatEventsOverLinkTest, ReadStateFromAnotherDevice)
{
    const qint64 early = storedText(false);
    // The cached object is held for the whole test, and the client changes this same object, so
    // its counts can be read again after each push.
    const MCConversationPtr conversation = MCConversationCache::findConversationFromCacheById(kConversation);
    ASSERT_TRUE(conversation);
    const QString sessionId = column("sessionId", early);
    observe(kNotifyMessageUpdated);
    observe(kNotifyConversationUpdatedPrefix + kConversation);
    settle(); // the store's own notifications of the message

    // No conversation with that session: nothing changes, nothing is announced.
    const int updates = count(kNotifyMessageUpdated);
    // The id belongs to a stored message but the session does not match a conversation, so the id
    // alone must not mark the row read.
    pushAndSettle([&] { return ChatService::pushSyncRead(server, session.userId, QStringLiteral("nobody#x"), early, 0); });
    EXPECT_EQ(column("localRead", early), QStringLiteral("0"));
    EXPECT_EQ(count(kNotifyMessageUpdated), updates);

    // The server id as a number and as text: an older id marks the rows up to it read and
    // leaves the count; the newest marks the conversation read as well.
    for (const bool asText : { false, true }) {
        SCOPED_TRACE(asText ? "id as text" : "id as number");
        const auto id = [asText](qint64 value) { return asText ? QVariant(QString::number(value)) : QVariant(value); };
        const qint64 older = storedText(false);
        const qint64 newest = storedText(false);
        settle();
        // The first round still counts the early message as well, while the second starts from 0.
        // The checks therefore compare with this value instead of a fixed one.
        const int unread = conversation->unreadCount();
        ASSERT_GE(unread, 2);

        const int before = count(kNotifyMessageUpdated);
        pushAndSettle([&] { return ChatService::pushSyncRead(server, session.userId, sessionId, id(older), 0); });
        // The two flags are joined as text: 10 means the older row is read and the newest is not.
        EXPECT_EQ(column("localRead", older) + column("localRead", newest), QStringLiteral("10"));
        EXPECT_EQ(conversation->unreadCount(), unread);
        EXPECT_EQ(count(kNotifyMessageUpdated), before + 1);

        // Reaching the newest message is what brings the count to 0. Each of the two events
        // announces the change once, so the total is two above the start.
        pushAndSettle([&] { return ChatService::pushSyncRead(server, session.userId, sessionId, id(newest), 0); });
        EXPECT_EQ(column("localRead", newest), QStringLiteral("1"));
        EXPECT_EQ(conversation->unreadCount(), 0);
        EXPECT_EQ(count(kNotifyMessageUpdated), before + 2);
    }

    // The burn-after-reading side: its count cleared, the conversation announced as well.
    conversation->setSecretUnreadCount(2);
    const int announced = count(kNotifyConversationUpdatedPrefix + kConversation);
    // The final 1 selects the burn-after-reading side. The id is that of the oldest message, and
    // the count is cleared all the same.
    pushAndSettle([&] { return ChatService::pushSyncRead(server, session.userId, sessionId, early, 1); });
    EXPECT_EQ(conversation->secretUnreadCount(), 0);
    EXPECT_EQ(count(kNotifyConversationUpdatedPrefix + kConversation), announced + 1);
}

TEST_F(ChatEventsOverLinkTest, GroupActionMessagesChangeTheGroupAndAreStored)
{
    // Creates the conversation first, so there is an object and a row whose read-only state the
    // actions can change.
    const QString conversationId = MCChatBiz::createOrUpdateConversationWithGroupId(2001);
    ASSERT_EQ(conversationId, QStringLiteral("grp_2001"));
    const MCConversationPtr conversation = MCChatBiz::findConversationById(conversationId);
    ASSERT_TRUE(conversation);
    observe(kNotifyGroupDetailChanged);
    observe(kNotifyGroupAnnoucementLastChanged);
    const auto action = [&](const QVariantMap& extra) {
        QVariantMap form { { "senderId", "group_system" }, { "target", "2001" }, { "msgType", 61 },
            { "contentType", "ACTION" }, { "content", "" } };
        // Adds the fields of the case to the common form; an empty map leaves the action without
        // extAttr0.
        form.insert(extra);
        const qint64 id = ChatService::deliver(server, session.userId, form);
        EXPECT_TRUE(waitUntil([&] { return rows(QString::number(id)) == 1; }, kWaitMs)) << "stored like any message";
    };
    // The state is kept twice, in the conversation object and in its row, and both have to follow
    // an action.
    const auto storedReadOnly = [&] {
        return scalar("SELECT readOnly FROM conversation WHERE cid = ?", conversationId);
    };

    action({ { "extAttr0", 1 } });
    // Checked as soon as the message's row is seen, so the test counts on the action having been
    // applied by then. The fetch of the group further down finishes later and needs a wait of its
    // own.
    EXPECT_TRUE(conversation->readOnly());
    EXPECT_EQ(storedReadOnly(), QStringLiteral("1"));
    EXPECT_EQ(count(kNotifyGroupAnnoucementLastChanged), 0);

    // Without a code: the group changed. Writable again, fetched anew from the server.
    action({});
    EXPECT_FALSE(conversation->readOnly());
    EXPECT_EQ(storedReadOnly(), QStringLiteral("0"));
    ASSERT_TRUE(waitUntil([&] { return count(kNotifyGroupDetailChanged) == 1; }, kWaitMs));
    EXPECT_TRUE(server.lastRequest(QStringLiteral("vclient/group/getGroupInfoById")));
    const auto group = lastUserInfo(kNotifyGroupDetailChanged).value("group").value<ChatGroupEntityPtr>();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name(), QStringLiteral("客户端项目组"));
    // The action without a code also announces a changed announcement, which the read-only action
    // above did not.
    EXPECT_EQ(count(kNotifyGroupAnnoucementLastChanged), 1);

    // Another code changes nothing.
    action({ { "extAttr0", 7 } });
    // There is nothing to wait for when nothing should change, so settle gives a wrong
    // notification the time to arrive before the count is read.
    settle();
    EXPECT_FALSE(conversation->readOnly());
    EXPECT_EQ(count(kNotifyGroupAnnoucementLastChanged), 1);
}

TEST_F(ChatEventsOverLinkTest, DeleteTellsTheServerOnlyAboutMessagesItHolds)
{
    // A sent message: its row goes and the server is told by the server id.
    const qint64 sent = storedText(true);
    EXPECT_TRUE(storedMessage(QString::number(sent))->deleteMessage());
    EXPECT_EQ(rows(QString::number(sent)), 0);
    // The row is gone as soon as deleteMessage returns, but the frame to the server travels on its
    // own and has to be awaited.
    ASSERT_TRUE(waitUntil([&] { return clientFrames(QStringLiteral("DELETEMSG")).size() == 1; }, kWaitMs));
    EXPECT_EQ(clientFrames(QStringLiteral("DELETEMSG")).constFirst().json.value("userMsgId").toString(),
        QString::number(sent));

    // A message still being sent: only the local row goes.
    corvanel::Clock::setTimeScale(0.2); // 50 s last 10 s: the confirmation comes first
    // Without an answer the message stays in the sending state, which is what the delete has to
    // meet.
    ChatService::setSendAnswer(server, ChatService::SendAnswer::Silence);
    const MCMessagePtr sending = MCMessage::buildTextMsgWithString(QStringLiteral("oops"), 10, kPeer);
    // Empty until the callback has run, then true or false. It is shared with the callback so that
    // it lives as long as either side needs it.
    const auto outcome = std::make_shared<std::optional<bool>>();
    sending->sendMessageWithConversationId(kConversation, [outcome](bool ok) { *outcome = ok; });
    // The message must have reached the server before it is deleted; otherwise this would test a
    // message that was not sent at all.
    ASSERT_TRUE(waitUntil([&] { return ChatService::received(server).size() == 1; }, kWaitMs));
    // Taken before the confirmation, so this is the local id under which the row is stored. The
    // server's copy later carries it as markId, which is the link back to the deleted message.
    const QString localId = sending->msgIdString();
    ASSERT_TRUE(sending->sending());
    EXPECT_TRUE(sending->deleteMessage());
    EXPECT_EQ(rows(localId), 0);

    // Its confirmation arrives late, with the server's copy: the copy must not bring the
    // message back, and the server is asked to delete it.
    const qint64 late = ChatService::deliver(server, session.userId,
        { { "senderId", session.userId }, { "target", kPeer }, { "msgType", 10 }, { "contentType", "TEXT_PLAIN" },
            { "content", "oops" }, { "markId", localId } });
    // The send is reported as successful even though the message was deleted meanwhile, because
    // the server did accept it.
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }, kWaitMs));
    EXPECT_EQ(*outcome, std::optional<bool>(true));
    ASSERT_TRUE(waitUntil([&] { return clientFrames(QStringLiteral("DELETEMSG")).size() == 2; }, kWaitMs));
    EXPECT_EQ(clientFrames(QStringLiteral("DELETEMSG")).constLast().json.value("userMsgId").toString(),
        QString::number(late));
    // Neither the server's id nor the local one may have a row: a copy stored under the new id
    // would show the deleted message again.
    EXPECT_EQ(rows(QString::number(late)), 0);
    EXPECT_EQ(rows(localId), 0);
}

TEST_F(ChatEventsOverLinkTest, ARevokeRequestComesBackAsTheServersRevoke)
{
    const MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("withdraw me"), 10, kPeer);
    ASSERT_EQ(sendAndSettle(message, kConversation), std::optional<bool>(true));
    // Sending gives the message a second id. The server's one finds the stored row, while the
    // client's one lives on as markId, and the revoke request carries both.
    const QString serverId = QString::number(ChatService::serverIdForMarkId(server, message->msgIdString()));
    const MCMessagePtr stored = storedMessage(serverId);
    ASSERT_EQ(stored->markId(), message->msgIdString());
    observe(kNotifyMessageRevoked);

    // The request itself does not change the row. The message turns into a revoked one when the
    // server's revoke comes back and is handled.
    stored->requestRevokeSentMessage();
    ASSERT_TRUE(waitUntil([&] { return count(kNotifyMessageRevoked) == 1; }, kWaitMs));
    const auto requests = clientFrames(QStringLiteral("REVOKE"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.constFirst().json.value("userMsgId").toString(), serverId);
    EXPECT_EQ(requests.constFirst().json.value("revokeMarkId").toString(), message->msgIdString());
    EXPECT_EQ(scalar("SELECT mimeType FROM message WHERE msgId = ?", serverId), QStringLiteral("14"));
    // The kind is stored twice, in its own column and inside the raw JSON. This reads the JSON, so
    // an update of the column alone would fail here.
    EXPECT_EQ(storedMessage(serverId)->mimeType(), 14);

    // The server withdraws only its sender's messages.
    const qint64 theirs = storedText(false);
    storedMessage(QString::number(theirs))->requestRevokeSentMessage();
    // The client does send the request for the peer's message. The refusal is the server's, so the
    // row stays as it was and no second revoke is announced.
    ASSERT_TRUE(waitUntil([&] { return clientFrames(QStringLiteral("REVOKE")).size() == 2; }, kWaitMs));
    settle();
    EXPECT_EQ(column("mimeType", theirs), QStringLiteral("0"));
    EXPECT_EQ(count(kNotifyMessageRevoked), 1);
}

TEST_F(ChatEventsOverLinkTest, ServerPushesReachTheDirectoryTheCallBackObjectAndTheLogin)
{
    C2Biz::addTempEmploy(EmployEntity::employWithId(kPeer, QStringLiteral("员工u1003"), {}, {}, {}));
    const auto recorder = std::make_shared<CallRecorder>();
    // The client reports call and login events to this one object. It is set through a static
    // call, so it has to be taken out again at the end of the test.
    MCMessageConfig::setActionDelegate(recorder);
    observe(kNotifyContactEmployStateChanged);
    observe(kNotifyForceLogout);

    pushAndSettle([&] {
        return ChatService::pushPresence(server, session.userId, { { kPeer, 2 }, { QStringLiteral("u1004"), 3 } });
    });
    // One push with two people gives one notification. Status 2 shows as online on a computer and
    // 3 as online in a meeting.
    EXPECT_EQ(count(kNotifyContactEmployStateChanged), 1);
    ASSERT_TRUE(C2Biz::findEmployStateByEmployId(kPeer));
    EXPECT_TRUE(C2Biz::findEmployStateByEmployId(kPeer)->pcOnline());
    EXPECT_TRUE(C2Biz::findEmployStateByEmployId(QStringLiteral("u1004"))->meetingOnline());

    struct Call {
        QVariantMap event;
        QString call;
    };
    // The backslash and the quotation mark in the first event show that ids come through JSON
    // unchanged. An empty action with a callee whose status is NORMAL counts as that person
    // joining. Action names are matched with their case: Destroyed ends the call, destroyed is
    // ignored.
    const QList<Call> calls = {
        { { { "action", "PREPAREIN" }, { "userid", kPeer }, { "sessionid", "s\\1" }, { "channelid", "c\"1" },
              { "callType", 102 } },
            "incoming|u1003|s\\1|c\"1|video" },
        { { { "action", "" }, { "callee", QVariantMap { { "userid", kPeer }, { "status", "NORMAL" }, { "numType", 3 } } },
              { "sessionid", "s2" } },
            "in|u1003|s2|3" },
        { { { "action", "Destroyed" }, { "sessionid", "s2" } }, "ended|-|s2" },
        { { { "action", "destroyed" }, { "sessionid", "s2" } }, QString() },
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.call.toStdString());
        const int before = int(recorder->calls().size());
        pushAndSettle([&] { return ChatService::pushCallEvent(server, session.userId, c.event); });
        // Compares the calls added by this event alone, so an extra call fails as surely as a
        // missing one, and an ignored event must add none.
        EXPECT_EQ(recorder->calls().mid(before), c.call.isEmpty() ? QStringList() : QStringList { c.call });
    }
    EXPECT_FALSE(recorder->anyOnMain());

    struct Login {
        const char* name;
        int type;
        QString tokenSn;
        QString deviceType;
        bool forcedLogout;
        QStringList calls;
    };
    // The order matters: the forced logout is the last case because the mode and the notification
    // count stay changed after it. Type 3 ends a login, but with the serial of another token it
    // must leave this one alone.
    const QList<Login> logins = {
        { "another login's logout", 3, QStringLiteral("99999999"), {}, false, {} },
        { "a desktop login of this login", 1, session.tokenSN, QStringLiteral("WinClient"), false, { "pcLogin|windows|-|" } },
        { "this login ended", 3, session.tokenSN, {}, true, {} },
    };
    for (const Login& c : logins) {
        SCOPED_TRACE(c.name);
        const int before = int(recorder->calls().size());
        pushAndSettle([&] {
            return ChatService::pushLoginEvent(server, session.userId, c.type, c.tokenSn, QStringLiteral("别处登录"), c.deviceType);
        });
        EXPECT_EQ(CLNCommonConfig::forceLogoutMode(), c.forcedLogout);
        EXPECT_EQ(count(kNotifyForceLogout), c.forcedLogout ? 1 : 0);
        EXPECT_EQ(recorder->calls().mid(before), c.calls);
    }
    // The text shown to the user is the one that came with the push.
    EXPECT_EQ(lastUserInfo(kNotifyForceLogout).value("msg").toString(), QStringLiteral("别处登录"));
    MCMessageConfig::setActionDelegate(nullptr);
    CLNAccountBiz::pcAlreadyLogout();
}

// Who may change a group or withdraw a message: the stored group's administrators and the
// system senders, the message's own sender for a revoke; anyone else only refreshes the group.
TEST_F(ChatEventsOverLinkTest, GroupActionsAndRevokesAreObeyedOnlyFromTheirRightfulSenders)
{
    const QString admin = session.userId; // u1002 administers the group
    const QString member = QStringLiteral("u1004");
    const QString outsider = QStringLiteral("u1030");
    auto group = std::make_shared<ChatGroupEntity>();
    group->setGroupId(2001);
    group->setName(QStringLiteral("客户端项目组"));
    const auto employ = [](const QString& id) { return EmployEntity::employWithId(id, id, {}, {}, {}); };
    // The peer is an ordinary member in these rows, which the revoke cases below rely on; the
    // signed-in user is the one administrator.
    group->setAdmins({ employ(admin) });
    group->setMembers({ employ(admin), employ(kPeer), employ(member) });
    // Stored as the client knows it (a fetch from the server stores what the directory knows).
    const auto storeGroup = [&] {
        CLNMessageDBUtil::groupQueue()->inDatabase(
            [&](corvanel::Database& db) { MCGroupBiz::saveGroup2DB(db, group, true); });
    };
    storeGroup();
    observe(QString(kNotifyGroupDetailChanged));
    const QString conversationId = MCChatBiz::createOrUpdateConversationWithGroupId(2001);
    const MCConversationPtr conversation = MCChatBiz::findConversationById(conversationId);
    ASSERT_TRUE(conversation);

    // Code 1 makes the group read-only and 0 reports a change of the group. Waiting for the row
    // also shows that a message whose action is refused is stored like the others.
    const auto action = [&](const QString& sender, int code) {
        const qint64 id = ChatService::deliver(server, session.userId,
            { { "senderId", sender }, { "target", "2001" }, { "msgType", 61 }, { "contentType", "ACTION" },
                { "content", "" }, { "extAttr0", code } });
        EXPECT_TRUE(waitUntil([&] { return rows(QString::number(id)) == 1; }, kWaitMs));
    };
    const struct {
        const char* name;
        QString sender;
        QVariant systemSenders; // the setting; invalid: unset
        bool obeyed;
    } readOnly[] = {
        { "system sender", QStringLiteral("group_system"), {}, true },
        { "administrator", admin, {}, true },
        { "ordinary member", member, {}, false },
        { "not a member", outsider, {}, false },
        { "system sender of the setting", QStringLiteral("ops"), QStringList { QStringLiteral("ops") }, true },
        { "default system sender left out of the setting", QStringLiteral("group_system"),
            QStringList { QStringLiteral("ops") }, false },
    };
    auto& defaults = corvanel::UserDefaults::standard();
    const QString setting = QString::fromLatin1(CLNActionMessageProcess::kSystemSendersSetting);
    for (const auto& c : readOnly) {
        SCOPED_TRACE(c.name);
        // Starts each case writable, so read-only afterwards can come from nothing but this case's
        // action.
        conversation->setConversationReadonly(false);
        // An invalid variant means the setting is absent, and then the default system senders
        // count. A setting replaces that default and does not add to it: with ops listed,
        // group_system is refused.
        if (c.systemSenders.isValid()) {
            defaults.setValue(setting, c.systemSenders);
        } else {
            defaults.remove(setting);
        }
        action(c.sender, 1);
        EXPECT_EQ(conversation->readOnly(), c.obeyed);
    }
    defaults.remove(setting);

    // A group change from anyone but the server or an administrator fetches the group anew,
    // which is harmless, and leaves it read-only. That includes senders the stored rows do not
    // list: on a first login the groups are stored before the directory, with no members, and
    // the owner's rename would otherwise be missed.
    const struct {
        const char* name;
        QString sender;
        bool rowsListMembers;
    } fetches[] = {
        { "ordinary member", member, true },
        { "not a member", outsider, true },
        { "owner the stored rows do not list yet", kPeer, false },
    };
    // A running total of the detail notifications. Each case waits for its own one, so a late
    // fetch cannot be taken for the next case's.
    int detailChanges = 0;
    for (const auto& c : fetches) {
        SCOPED_TRACE(c.name);
        // The lists stay empty after this, which does no harm as it is the last case; they are
        // filled again after the loop.
        if (!c.rowsListMembers) {
            group->setAdmins({});
            group->setMembers({});
        }
        // The fetch of the case before may have replaced the stored rows, so they are written anew
        // before the sender is judged.
        storeGroup();
        // Starts read-only, the state that an obeyed change would lift; finding it still set shows
        // that the sender got the fetch and nothing more.
        conversation->setConversationReadonly(true);
        // Forgets the request of the case before, which waitForRequest would otherwise accept at
        // once.
        server.clearRequests();
        action(c.sender, 0);
        ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/group/getGroupInfoById")));
        ASSERT_TRUE(waitUntil([&] { return count(QString(kNotifyGroupDetailChanged)) == detailChanges + 1; }, kWaitMs));
        ++detailChanges;
        EXPECT_TRUE(conversation->readOnly());
    }
    group->setAdmins({ employ(admin) });
    group->setMembers({ employ(admin), employ(kPeer), employ(member) });
    storeGroup();
    // The counterpart to the cases above: the same code from a listed administrator lifts the
    // read-only state as well as fetching the group.
    action(admin, 0);
    EXPECT_FALSE(conversation->readOnly());
    ASSERT_TRUE(waitUntil([&] { return count(QString(kNotifyGroupDetailChanged)) == detailChanges + 1; }, kWaitMs));
    // That fetch may have changed the rows once more, and the administrator's revoke below needs
    // the lists as set here.
    storeGroup();

    // Revokes: of the peer's private message, and of a member's group message.
    const auto groupText = [&](const QString& from) {
        const qint64 id = ChatService::deliver(server, session.userId,
            { { "senderId", from }, { "target", "2001" }, { "msgType", 61 }, { "contentType", "TEXT_PLAIN" },
                { "content", "hi" } });
        EXPECT_TRUE(waitUntil([&] { return rows(QString::number(id)) == 1; }, kWaitMs));
        return id;
    };
    // The private messages come from the peer and the group ones from the member. So the peer may
    // withdraw the first kind as its sender, but not the second, where being in the same group
    // gives no right to it.
    const struct {
        const char* name;
        bool group;
        QString sender;
        bool obeyed;
    } revokes[] = {
        { "the server's own (no sender named)", false, {}, true },
        { "original sender", false, kPeer, true },
        { "system sender", false, QStringLiteral("group_system"), true },
        { "other member", false, member, false },
        { "group administrator", true, admin, true },
        { "other group member", true, kPeer, false },
    };
    for (const auto& c : revokes) {
        SCOPED_TRACE(c.name);
        // A fresh message for each case, so its kind starts at 0 and a revoke obeyed earlier
        // cannot count for a later sender.
        const qint64 id = c.group ? groupText(member) : storedText(false);
        pushAndSettle([&] { return ChatService::pushRevoke(server, session.userId, id, c.sender); });
        // A refused revoke leaves no notification to wait for; pushAndSettle has made sure it was
        // handled before the column is read.
        EXPECT_EQ(column("mimeType", id), c.obeyed ? QStringLiteral("14") : QStringLiteral("0"));
    }
}
