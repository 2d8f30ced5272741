#include "LinkedClientFixture.h"

#include <LinkPeer.h>

#include <CLNCommon/EncryptUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;

namespace {

const QString kPeer = QStringLiteral("u1003");
const QString kConversation = QStringLiteral("prv_u1003");

MCMessagePtr textTo(const QString& text)
{
    return MCMessage::buildTextMsgWithString(text, 10, kPeer);
}

} // namespace

// The whole road of a chat message over a logged-in link to the local server.
using SendOverLinkTest = LinkedClientTest;

TEST_F(SendOverLinkTest, EachServerAnswerSettlesTheSend)
{
    struct Case {
        const char* name;
        ChatService::SendAnswer answer;
        bool linkUp;
        bool success;
        double timeScale; // the cases that wait out the 50 s time-out wait 2 s
    };
    for (const Case& c : { Case { "echo", ChatService::SendAnswer::Echo, true, true, 1.0 },
             Case { "FAIL", ChatService::SendAnswer::Fail, true, false, 1.0 },
             Case { "SENDFAIL", ChatService::SendAnswer::SendFail, true, false, 1.0 },
             Case { "silence", ChatService::SendAnswer::Silence, true, false, 0.04 },
             Case { "link down", ChatService::SendAnswer::Echo, false, false, 0.04 } }) {
        SCOPED_TRACE(c.name);
        corvanel::Clock::setTimeScale(c.timeScale);
        ChatService::setSendAnswer(server, c.answer);
        if (!c.linkUp) {
            CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
        }
        const int framesBefore = int(ChatService::received(server).size());
        const MCMessagePtr message = textTo(QStringLiteral("hi"));
        EXPECT_EQ(sendAndSettle(message, kConversation), std::optional<bool>(c.success));
        const QString id = message->msgIdString();
        EXPECT_FALSE(message->sendUnsettled());
        if (c.success) {
            EXPECT_EQ(message->msgSendState(), 0);
            EXPECT_EQ(rows(id), 0);
            // The server's row, under its server id.
            const qint64 serverId = ChatService::serverIdForMarkId(server, id);
            ASSERT_NE(serverId, 0);
            EXPECT_EQ(scalar("SELECT msgStatus FROM message WHERE msgId = ?", QString::number(serverId)),
                QStringLiteral("0"));
        } else {
            EXPECT_EQ(message->msgSendState(), 3);
            EXPECT_EQ(scalar("SELECT msgStatus FROM message WHERE msgId = ?", id), QStringLiteral("3"));
        }
        // Nothing leaves while the link is down.
        EXPECT_EQ(ChatService::received(server).size(), framesBefore + (c.linkUp ? 1 : 0));
    }
}

TEST_F(SendOverLinkTest, AGroupMessageSentIsNeitherReadNorUnreadByItsSender)
{
    const MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("周五聚餐"), 61, QStringLiteral("2001"));
    ASSERT_EQ(sendAndSettle(message, QStringLiteral("grp_2001")), std::optional<bool>(true));
    const qint64 serverId = ChatService::serverIdForMarkId(server, message->msgIdString());
    ASSERT_NE(serverId, 0);
    bool done = false;
    QStringList read;
    int unread = -1;
    MCGroupBiz::unreadWithMsgId(serverId, 2001,
        [&](bool success, const QString&, const QList<EmployEntityPtr>& u, const QList<EmployEntityPtr>& r) {
            EXPECT_TRUE(success);
            for (const EmployEntityPtr& employ : r) {
                read.append(employ->employId());
            }
            unread = int(u.size());
            done = true;
        });
    ASSERT_TRUE(waitUntil([&] { return done; }, kWaitMs));
    // The server lists the sender as its only reader; the lists leave the sender out.
    EXPECT_TRUE(read.isEmpty()) << read.join(u' ').toStdString();
    EXPECT_GT(unread, 0);
}

// Sent from another window (a forward from the collections), the conversation is not the one
// open: the server's copy of the user's own message must not count as unread.
TEST_F(SendOverLinkTest, TheUsersOwnMessageIsStoredReadWhereverItWasSentFrom)
{
    const MCMessagePtr message = textTo(QStringLiteral("转发的内容"));
    ASSERT_EQ(sendAndSettle(message, kConversation), std::optional<bool>(true));
    const qint64 serverId = ChatService::serverIdForMarkId(server, message->msgIdString());
    ASSERT_NE(serverId, 0);
    ASSERT_TRUE(waitUntil([&] { return rows(QString::number(serverId)) == 1; }, kWaitMs));
    EXPECT_EQ(scalar("SELECT localRead FROM message WHERE msgId = ?", QString::number(serverId)), QStringLiteral("1"));
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE cid = ? AND localRead = 0", kConversation), QStringLiteral("0"));
}

TEST_F(SendOverLinkTest, AResendThatTheServerAlreadyHoldsIsConfirmedAndStoredAsSent)
{
    // The server stores the message but its answer is lost: the send times out (50 s in 2 s).
    ChatService::setSendAnswer(server, ChatService::SendAnswer::Lost);
    const MCMessagePtr message = textTo(QStringLiteral("twice"));
    corvanel::Clock::setTimeScale(0.04);
    ASSERT_EQ(sendAndSettle(message, kConversation), std::optional<bool>(false));
    corvanel::Clock::setTimeScale(1.0); // the resend has all the time a loaded machine needs
    const QString id = message->msgIdString();
    ASSERT_EQ(scalar("SELECT msgStatus FROM message WHERE msgId = ?", id), QStringLiteral("3"));

    // The resend finds the mark id known: "MINACONFIRM" SUCCESS / REPEAT_MESSAGE_STATE_SUCCESS.
    ChatService::setSendAnswer(server, ChatService::SendAnswer::Echo);
    std::optional<bool> outcome;
    message->resendWithConversationId(kConversation, [&](bool ok) { outcome = ok; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, kWaitMs));
    EXPECT_TRUE(*outcome);
    const auto received = ChatService::received(server);
    ASSERT_EQ(received.size(), 2);
    EXPECT_TRUE(received.constLast().repeat);
    // One row, the local one, now sent: no second copy, nothing left sending.
    EXPECT_EQ(rows(id), 1);
    EXPECT_EQ(scalar("SELECT msgStatus || '/' || sending FROM message WHERE msgId = ?", id), QStringLiteral("0/0"));
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE cid = ?", kConversation), QStringLiteral("1"));
}

TEST_F(SendOverLinkTest, AResendWithinFiftySecondsIsSettledByItsOwnAnswer)
{
    corvanel::Clock::setTimeScale(0.04); // 50 s last 2 s
    ChatService::setSendAnswer(server, ChatService::SendAnswer::Fail);
    const MCMessagePtr message = textTo(QStringLiteral("again"));
    QList<bool> outcomes;
    message->sendMessageWithConversationId(kConversation, [&](bool ok) { outcomes.append(ok); });
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, kWaitMs));

    // Resent 20 s after the first attempt; the first attempt's time-out, 30 s later, must not
    // fail the resend.
    bool twentySecondsLater = false;
    corvanel::Dispatch::after(20000, [&] { twentySecondsLater = true; });
    ASSERT_TRUE(waitUntil([&] { return twentySecondsLater; }, kWaitMs));
    ChatService::setSendAnswer(server, ChatService::SendAnswer::Silence);
    message->resendWithConversationId(kConversation, [&](bool ok) { outcomes.append(ok); });
    bool firstTimeOutPassed = false;
    corvanel::Dispatch::after(40000, [&] { firstTimeOutPassed = true; });
    ASSERT_TRUE(waitUntil([&] { return firstTimeOutPassed; }, kWaitMs));
    EXPECT_EQ(outcomes, QList<bool> { false });
    EXPECT_TRUE(message->sendUnsettled());
    // Its own 50 s end it.
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }, kWaitMs));
    EXPECT_EQ(outcomes, QList<bool>({ false, false }));
    EXPECT_EQ(rows(message->msgIdString()), 1);
}

// The sends the server has not confirmed are counted, and when the session ends they fail at
// once with failed rows; a confirmation that comes after settles nothing.
TEST_F(SendOverLinkTest, TheSessionsEndFailsEverySendStillWaitingForItsConfirmation)
{
    ChatService::setSendAnswer(server, ChatService::SendAnswer::Silence);
    const int waitingBefore = MCMessage::unsettledSendCount();
    QList<MCMessagePtr> messages { textTo(QStringLiteral("一")), textTo(QStringLiteral("二")) };
    QList<bool> outcomes;
    for (const MCMessagePtr& message : messages) {
        message->sendMessageWithConversationId(kConversation, [&](bool ok) { outcomes.append(ok); });
    }
    ASSERT_TRUE(waitUntil([&] { return ChatService::received(server).size() == 2; }, kWaitMs));
    EXPECT_EQ(MCMessage::unsettledSendCount(), waitingBefore + 2);

    MCMessage::failUnsettledSends();
    EXPECT_EQ(outcomes, QList<bool>({ false, false }));
    EXPECT_EQ(MCMessage::unsettledSendCount(), waitingBefore);
    for (const MCMessagePtr& message : messages) {
        EXPECT_EQ(message->msgSendState(), MCSendState::Failed);
        EXPECT_EQ(scalar("SELECT msgStatus FROM message WHERE msgId = ?", message->msgIdString()), QStringLiteral("3"));
        // The server's confirmation, late.
        corvanel::NotificationCenter::defaultCenter().post(
            message->markId(), { { QStringLiteral("success"), true }, { QStringLiteral("msgId"), 99 } });
    }
    EXPECT_EQ(outcomes, QList<bool>({ false, false }));
    EXPECT_EQ(messages.first()->msgSendState(), MCSendState::Failed);
}

TEST_F(SendOverLinkTest, MessagesFromOthersAreStoredOnce)
{
    ChatService::setRedeliverAfterDrop(server, true);
    const qint64 serverId = ChatService::deliverText(server, kPeer, session.userId, QStringLiteral("你好"));
    ASSERT_NE(serverId, 0);
    ASSERT_TRUE(waitUntil([&] { return rows(QString::number(serverId)) == 1; }, kWaitMs));
    // The connection drops: the server writes the message again at the next login.
    server.clearFrames();
    server.dropConnections();
    ASSERT_TRUE(waitForLogin());
    ASSERT_TRUE(waitUntil(
        [&] { return !server.frames(corvanel::testserver::FrameDirection::ToClient, QStringLiteral("PORTAL2APPS")).isEmpty(); },
        kWaitMs));
    // Frames are handled in order: once the next message is stored, the repeat has been too.
    const qint64 second = ChatService::deliverText(server, kPeer, session.userId, QStringLiteral("再见"));
    ASSERT_TRUE(waitUntil([&] { return rows(QString::number(second)) == 1; }, kWaitMs));
    EXPECT_EQ(rows(QString::number(serverId)), 1);
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE cid = ?", kConversation), QStringLiteral("2"));
}

TEST_F(SendOverLinkTest, ChatTextTravelsEncipheredUnderTheConfiguredKey)
{
    struct Case {
        const char* name;
        QString clientKey; // empty: the default
        QByteArray serverKey;
        bool serverReads;
    };
    const QByteArray otherKey = "0123456789abcdef";
    for (const Case& c : { Case { "default key", {}, corvanel::testserver::kDefaultTextCipherKey, true },
             Case { "configured key", QString::fromLatin1(otherKey), otherKey, true },
             Case { "keys differ", QString::fromLatin1(otherKey), corvanel::testserver::kDefaultTextCipherKey, false } }) {
        SCOPED_TRACE(c.name);
        corvanel::UserDefaults::standard().setValue(QStringLiteral("CLNCommon/textCipherKey"), c.clientKey);
        ChatService::setTextCipherKey(server, c.serverKey);
        const QString text = QStringLiteral("机密 %1").arg(QString::fromLatin1(c.name));
        const MCMessagePtr message = textTo(text);
        ASSERT_EQ(sendAndSettle(message, kConversation), std::optional<bool>(true));
        const ChatService::ReceivedChat got = ChatService::received(server).constLast();
        EXPECT_EQ(got.contentType, QStringLiteral("TEXT_CYBER_AES"));
        EXPECT_NE(got.form.value("content").toString(), text); // never in the clear on the wire
        EXPECT_EQ(got.deciphered, c.serverReads);
        if (c.serverReads) {
            EXPECT_EQ(got.text, text);
            // The echo, enciphered afresh by the server, is stored as plain text (the store
            // writes it on its own queue, after the send settled).
            EXPECT_TRUE(waitUntil(
                [&] { return scalar("SELECT searchContent FROM message WHERE msgId = ?", QString::number(got.serverId)) == text; },
                kWaitMs))
                << scalar("SELECT searchContent FROM message WHERE msgId = ?", QString::number(got.serverId)).toStdString();
        }

        // And the other way: a message the server enciphers for this user.
        if (c.serverReads) {
            const QString incoming = QStringLiteral("回信 %1").arg(QString::fromLatin1(c.name));
            const qint64 id = ChatService::deliverText(server, kPeer, session.userId, incoming, true);
            ASSERT_TRUE(waitUntil([&] { return rows(QString::number(id)) == 1; }, kWaitMs));
            EXPECT_EQ(scalar("SELECT searchContent FROM message WHERE msgId = ?", QString::number(id)), incoming);
        }
    }
}

// The demo server's people answer a private message a moment later, quoting a text; with the
// answers off (tests) nobody answers.
TEST_F(SendOverLinkTest, DemoPeopleAnswerPrivateMessages)
{
    EXPECT_EQ(ChatService::demoAnswerFor(QStringLiteral("TEXT_PLAIN"), QStringLiteral("你好")), QStringLiteral("收到：你好"));
    EXPECT_EQ(ChatService::demoAnswerFor(QStringLiteral("PIC"), QString()), QStringLiteral("图片收到了，谢谢！"));
    EXPECT_EQ(ChatService::demoAnswerFor(QStringLiteral("ANNEX"), QString()), QStringLiteral("文件收到了，谢谢！"));

    ASSERT_EQ(sendAndSettle(textTo(QStringLiteral("没人回")), kConversation), std::optional<bool>(true));
    ChatService::setDemoAnswers(server, true);
    ASSERT_EQ(sendAndSettle(textTo(QStringLiteral("在吗")), kConversation), std::optional<bool>(true));
    ASSERT_TRUE(waitUntil(
        [&] { return scalar("SELECT COUNT(1) FROM message WHERE cid = ? AND direction = 1", kConversation) == QStringLiteral("1"); },
        kWaitMs));
    EXPECT_EQ(scalar("SELECT searchContent FROM message WHERE cid = ? AND direction = 1", kConversation), QStringLiteral("收到：在吗"));
    EXPECT_EQ(scalar("SELECT `from` FROM message WHERE cid = ? AND direction = 1", kConversation), kPeer);
}

// Two people logged in at once (a second client) reach each other through the server, in a
// private chat, a whisper and a group, and a private message read on one side shows as read on
// the other; a demo person answers only while nobody is logged in as them.
TEST_F(SendOverLinkTest, TwoPeopleLoggedInReachEachOther)
{
    ChatService::setDemoAnswers(server, true);
    const auto other = server.createSession(kPeer);
    auto peer = std::make_unique<corvanel::test::LinkPeer>();
    ASSERT_TRUE(peer->connectAs(server.tcpPort(), other.tokenSN));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto ids = server.connectionIds();
            return std::any_of(ids.begin(), ids.end(), [&](int id) { return server.linkLoginUserId(id) == kPeer; });
        },
        kWaitMs));

    struct Case {
        const char* name;
        MCMessagePtr message;
        QString conversation;
        bool whisper;
    };
    QString privateId;
    QString privateSession;
    QString groupId;
    QString groupSession;
    const MCMessagePtr whisper = textTo(QStringLiteral("只给你看"));
    whisper->setIsSecret(true);
    for (const Case& c : { Case { "private", textTo(QStringLiteral("在吗")), kConversation, false },
             Case { "whisper", whisper, kConversation, true },
             Case { "group", MCMessage::buildTextMsgWithString(QStringLiteral("大家好"), 61, QStringLiteral("2001")),
                 QStringLiteral("grp_2001"), false } }) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sendAndSettle(c.message, c.conversation), std::optional<bool>(true));
        const qint64 serverId = ChatService::serverIdForMarkId(server, c.message->markId());
        ASSERT_GT(serverId, 0);
        const QVariantMap got = peer->next("PORTAL2APP",
            [&](const QVariantMap& o) { return o.value(QStringLiteral("userMsgId")).toLongLong() == serverId; });
        ASSERT_FALSE(got.isEmpty()) << "the other person's device gets the message";
        EXPECT_EQ(got.value(QStringLiteral("senderId")).toString(), session.userId);
        EXPECT_EQ(got.value(QStringLiteral("isSecret")).toBool(), c.whisper);
        if (QLatin1String(c.name) == QLatin1String("private")) {
            privateId = QString::number(serverId);
            privateSession = got.value(QStringLiteral("sessionId")).toString();
        } else if (QLatin1String(c.name) == QLatin1String("group")) {
            groupId = QString::number(serverId);
            groupSession = got.value(QStringLiteral("sessionId")).toString();
        }
    }

    // They read it: the sender's copy is no longer unread on the other side.
    ASSERT_TRUE(waitUntil([&] { return rows(privateId) == 1; }, kWaitMs));
    EXPECT_EQ(scalar("SELECT remoteUnread FROM message WHERE msgId = ?", privateId), QStringLiteral("1"));
    ASSERT_TRUE(peer->send("APP2PORTAL",
        { { "operateType", "READMSG" }, { "sessionId", privateSession }, { "userMsgId", privateId }, { "msgType", 10 },
            { "isSnap", 0 } }));
    EXPECT_TRUE(waitUntil(
        [&] { return scalar("SELECT remoteUnread FROM message WHERE msgId = ?", privateId) == QStringLiteral("0"); }, kWaitMs));

    // They read the group: the sender hears that one member fewer has not read its message.
    const auto* group = server.company().group(QStringLiteral("2001"));
    ASSERT_TRUE(group && group->memberIds.contains(kPeer) && group->memberIds.contains(session.userId));
    const QString unreadAfter = QString::number(group->memberIds.size() - 2);
    ASSERT_TRUE(waitUntil([&] { return rows(groupId) == 1; }, kWaitMs));
    ASSERT_TRUE(peer->send("APP2PORTAL",
        { { "operateType", "READMSG" }, { "sessionId", groupSession }, { "userMsgId", groupId }, { "msgType", 61 },
            { "isSnap", 0 } }));
    EXPECT_TRUE(waitUntil(
        [&] { return scalar("SELECT remoteUnread FROM message WHERE msgId = ?", groupId) == unreadAfter; }, kWaitMs))
        << scalar("SELECT remoteUnread FROM message WHERE msgId = ?", groupId).toStdString();

    // The other person answers from their device.
    ASSERT_TRUE(peer->send("APP2PORTAL",
        { { "operateType", "SENDMSG" }, { "markId", "peer-1" }, { "target", session.userId }, { "msgType", 10 },
            { "contentType", "TEXT_PLAIN" }, { "content", QStringLiteral("我在") } }));
    const auto incoming = [&] {
        return scalar("SELECT COUNT(1) FROM message WHERE cid = ? AND direction = 1", kConversation).toInt();
    };
    ASSERT_TRUE(waitUntil([&] { return incoming() == 1; }, kWaitMs));
    EXPECT_EQ(scalar("SELECT searchContent FROM message WHERE cid = ? AND direction = 1", kConversation), QStringLiteral("我在"));

    // Once they have gone, the demo person answers again. Answers come in the order of the
    // messages, so an answer to the earlier ones would have come before this one.
    peer.reset();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto ids = server.connectionIds();
            return std::none_of(ids.begin(), ids.end(), [&](int id) { return server.linkLoginUserId(id) == kPeer; });
        },
        kWaitMs));
    ASSERT_EQ(sendAndSettle(textTo(QStringLiteral("还在吗")), kConversation), std::optional<bool>(true));
    ASSERT_TRUE(waitUntil([&] { return incoming() >= 2; }, kWaitMs));
    EXPECT_EQ(incoming(), 2);
    EXPECT_EQ(scalar("SELECT group_concat(searchContent, '|') FROM (SELECT searchContent FROM message "
                     "WHERE cid = ? AND direction = 1 ORDER BY rowid)",
                  kConversation),
        QStringLiteral("我在|收到：还在吗"));
}

// The demo server keeps read receipts of the group messages it takes: only the sender has read
// one at first, so the readers list of a message just sent answers (outside the demo nobody
// records them).
TEST_F(SendOverLinkTest, DemoGroupMessagesHaveReadReceipts)
{
    ChatService::setDemoAnswers(server, true);
    const MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("大家好"), 61, QStringLiteral("2001"));
    ASSERT_EQ(sendAndSettle(message, QStringLiteral("grp_2001")), std::optional<bool>(true));
    const qint64 serverId = ChatService::serverIdForMarkId(server, message->markId());
    ASSERT_GT(serverId, 0);
    bool done = false;
    bool ok = false;
    QStringList unread;
    QStringList read;
    MCGroupBiz::unreadWithMsgId(serverId, 2001,
        [&](bool success, const QString&, const QList<EmployEntityPtr>& u, const QList<EmployEntityPtr>& r) {
            ok = success;
            for (const EmployEntityPtr& e : u) {
                unread.append(e->employId());
            }
            for (const EmployEntityPtr& e : r) {
                read.append(e->employId());
            }
            done = true;
        });
    ASSERT_TRUE(waitUntil([&] { return done; }, kWaitMs));
    EXPECT_TRUE(ok);
    // The demo server counts the sender as a reader of their own message; the list does not.
    EXPECT_TRUE(read.isEmpty()) << read.join(u' ').toStdString();
    EXPECT_FALSE(unread.isEmpty());
    EXPECT_FALSE(unread.contains(session.userId));
}

TEST_F(SendOverLinkTest, AWhisperStaysAWhisperWhateverTheEchoSaysAndBurns)
{
    for (const bool flagsInEcho : { true, false }) {
        SCOPED_TRACE(flagsInEcho ? "echo with the secret flags" : "echo without them");
        ChatService::setEchoSecretFlags(server, flagsInEcho);
        MCMessagePtr echoed;
        const QString updated = QString(kNotifyConversationUpdatedPrefix) + kConversation;
        corvanel::NotificationCenter::defaultCenter().addObserver(updated,
            [&echoed](const corvanel::Notification& n) { echoed = n.userInfo.value("msg").value<MCMessagePtr>(); }, &context);
        const MCMessagePtr whisper = textTo(flagsInEcho ? QStringLiteral("悄悄话一") : QStringLiteral("悄悄话二"));
        whisper->setIsSecret(true);
        ASSERT_EQ(sendAndSettle(whisper, kConversation), std::optional<bool>(true));
        EXPECT_EQ(ChatService::received(server).last().operateType, QStringLiteral("SNAPMSG"));
        const QString serverId = QString::number(ChatService::serverIdForMarkId(server, whisper->msgIdString()));
        ASSERT_TRUE(waitUntil([&] { return rows(serverId) == 1; }, kWaitMs));
        EXPECT_EQ(scalar("SELECT secret FROM message WHERE msgId = ?", serverId), QStringLiteral("1"));
        ASSERT_TRUE(waitUntil([&] { return echoed && echoed->msgIdString() == serverId; }, kWaitMs));
        EXPECT_TRUE(echoed->isSecret()) << "the chat window gets a whisper";
        corvanel::NotificationCenter::defaultCenter().removeObservers(&context);

        // Only the whisper side lists it, read back from the store as a whisper.
        const MCConversationPtr conversation = MCChatBiz::findConversationById(kConversation);
        ASSERT_TRUE(conversation);
        const auto idsOn = [&](bool secret) {
            QStringList ids;
            conversation->loadMessagesWithSecret(secret, [&ids](const std::optional<QList<MCMessagePtr>>& list) {
                for (const MCMessagePtr& m : list.value_or(QList<MCMessagePtr>())) {
                    ids.append(m->msgIdString());
                }
            });
            return ids;
        };
        EXPECT_FALSE(idsOn(false).contains(serverId));
        ASSERT_TRUE(idsOn(true).contains(serverId));

        // Once its time has run out since it was shown, it is gone.
        std::optional<QList<MCMessagePtr>> secret;
        conversation->loadMessagesWithSecret(true, [&secret](const std::optional<QList<MCMessagePtr>>& list) { secret = list; });
        ASSERT_TRUE(secret);
        MCMessagePtr stored;
        for (const MCMessagePtr& m : *secret) {
            if (m->msgIdString() == serverId) {
                stored = m;
            }
        }
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->isSecret());
        EXPECT_TRUE(stored->saveSnapMsgReadTime(double(corvanel::Clock::nowMsecsSinceEpoch()) / 1000.0 - 31));
        EXPECT_FALSE(idsOn(true).contains(serverId));
        EXPECT_EQ(rows(serverId), 0);
    }
}

TEST_F(SendOverLinkTest, SilenceSurvivesIncomingMessagesAndChangesOnlyOnAnExplicitValue)
{
    ASSERT_GT(ChatService::deliverText(server, kPeer, session.userId, QStringLiteral("第一条")), 0);
    ASSERT_TRUE(waitUntil([] { return MCChatBiz::findConversationById(kConversation) != nullptr; }, kWaitMs));
    const MCConversationPtr conversation = MCChatBiz::findConversationById(kConversation);
    const QString sessionId = conversation->sessionId();
    ASSERT_FALSE(sessionId.isEmpty());
    server.clearRequests();
    ASSERT_TRUE(conversation->setConversationSilent(true));
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/msg/setInterrupt")));

    // What arrives next: from the server that recorded the silence, without the field, then
    // from a server that says the silence was lifted elsewhere.
    struct Case {
        const char* name;
        std::optional<int> interrupt; // nothing: the field is missing
        bool silentAfter;
    };
    qint64 next = 700000;
    for (const Case& c : { Case { "recorded by the server", std::nullopt, true },
             Case { "no field", std::nullopt, true }, Case { "lifted elsewhere", 0, false },
             Case { "set elsewhere", 1, true } }) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("消息 %1").arg(c.name);
        if (QLatin1String(c.name) == QLatin1String("recorded by the server")) {
            ASSERT_GT(ChatService::deliverText(server, kPeer, session.userId, text), 0);
        } else {
            QVariantMap form { { "cloudMsgType", 0 }, { "userMsgId", ++next }, { "markId", QStringLiteral("m-%1").arg(next) },
                { "senderId", kPeer }, { "target", session.userId }, { "msgType", 10 }, { "sessionId", sessionId },
                { "timeStamp", corvanel::Clock::nowMsecsSinceEpoch() }, { "contentType", "TEXT_PLAIN" }, { "content", text } };
            if (c.interrupt) {
                form.insert("interrupt", *c.interrupt);
            }
            ASSERT_GT(ChatService::push(server, session.userId, form), 0);
        }
        ASSERT_TRUE(waitUntil([&] { return conversation->lastMsgStringContent().contains(text); }, kWaitMs));
        // The list shows the message while its transaction still runs: let it end.
        CLNMessageDBUtil::queue()->inDatabase([](corvanel::Database&) {});
        EXPECT_EQ(conversation->silent(), c.silentAfter);
    }
}
