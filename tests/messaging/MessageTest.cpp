/*
 * Pins down the rules of the message model: how session and conversation ids are derived, what a
 * copy shares with its source, when two messages are equal and which defaults the builders set.
 * Messages are made in memory, either by setting fields by hand or through the static builders,
 * which fill in the sender and a new id. Further tests cover preview sizes, recognising special
 * texts by their form and the names shown in search. The expected values rest on u1 being the
 * signed-in user.
 */
#include "MessageModelFixture.h"

#include <CLNMessage/MCTextMessageBody.h>

#include <QTextDocument>

class MessageTest : public MessageModelTest { };

TEST_F(MessageTest, SessionAndConversationIdRules)
{
    struct Case {
        const char* from;
        const char* to;
        qint64 chatType;
        const char* sessionId;
        const char* conversationId;
    };
    // Private sessions sort the two ids before turning them to upper case, so Zed comes before abe
    // although ABE sorts before ZED. The conversation takes the other party: the receiver when u1
    // sent the message, otherwise the sender, as in prv_Zed where neither party is u1. An empty
    // receiver sorts first, giving "ENT#10##U1".
    const Case cases[] = {
        { "u1", "u2", 10, "ENT#10#U1#U2", "prv_u2" },
        { "u2", "u1", 10, "ENT#10#U1#U2", "prv_u2" }, // the same whichever party sent it
        { "Zed", "abe", 10, "ENT#10#ZED#ABE", "prv_Zed" }, // literal order: "Z" < "a"
        { "u2", "35", 61, "ENT#61#35#", "grp_35" }, { "u2", "u1", 81, "ENT#81#SYSTEM#", "order" },
        { "acct9", "u1", 82, "ENT#82#U1#", "server_acct9" },
        { "app7", "u1", 2000, "ENT#2000#APP7#", "3rdApp_app7" }, { "u2", "u1", 5, "ENT#0#SYSTEM#", "system" },
        { "u1", "", 10, "ENT#10##U1", "" }, // no peer: no conversation
    };
    for (const Case& c : cases) {
        MCMessage message;
        message.setFrom(c.from);
        message.setTo(c.to);
        message.setChatType(c.chatType);
        // Calls the derivation directly; sessionId() would return a stored value after the first
        // read.
        EXPECT_EQ(message._createSessionIdUsingServerLogic(), c.sessionId)
            << c.from << " " << c.to << " " << c.chatType;
        EXPECT_EQ(message.conversationIdFromMessage(), c.conversationId)
            << c.from << " " << c.to << " " << c.chatType;
    }
}

TEST_F(MessageTest, SessionIdIsDerivedOnceAndKept)
{
    MCMessage message;
    message.setFrom("u1");
    message.setTo("u2");
    message.setChatType(10);
    // An empty id counts as not given, so the first read below derives one.
    message.setSessionId("");
    EXPECT_EQ(message.sessionId(), "ENT#10#U1#U2");
    // Deriving now would give ENT#10#U1#U3. The sender, receiver and chat type therefore have to
    // be final before sessionId() is first read.
    message.setTo("u3");
    EXPECT_EQ(message.sessionId(), "ENT#10#U1#U2"); // derived once

    MCMessage given;
    given.setSessionId("SERVER#ID");
    given.setChatType(61);
    EXPECT_EQ(given.sessionId(), "SERVER#ID");
}

TEST_F(MessageTest, CopySharesTheBodyAndLeavesSessionFieldsBehind)
{
    MCMessagePtr source = MCMessage::buildTextMsgWithString("hello", 10, "u2");
    source->setMarkId("M1");
    source->setIsSecret(true);
    source->setSenderName("Me");
    source->setSessionName("S");
    source->setSilent(true);
    source->setMsgSendState(MCSendState::Failed);
    source->setBindingCellRow(4);
    source->setSessionId("");

    const MCMessagePtr copy = source->copy();
    EXPECT_EQ(copy->msgId(), source->msgId());
    EXPECT_EQ(copy->markId(), "M1");
    EXPECT_EQ(copy->msgSendState(), MCSendState::Failed);
    EXPECT_EQ(copy->bindingCellRow(), 4);
    EXPECT_EQ(copy->remoteUnread(), -1);
    EXPECT_TRUE(copy->sending());
    // Set on the source above but not carried over: a caller that needs secrecy, names or silence
    // on the copy must set them again.
    EXPECT_FALSE(copy->isSecret());
    EXPECT_TRUE(copy->senderName().isEmpty());
    EXPECT_TRUE(copy->sessionName().isEmpty());
    EXPECT_FALSE(copy->silent());
    // The derived session id is stored in the source as well.
    EXPECT_EQ(copy->sessionId(), "ENT#10#U1#U2");
    // If only the copy had kept the id, the source would now derive ENT#10#U1#U9.
    source->setTo("u9");
    EXPECT_EQ(source->sessionId(), "ENT#10#U1#U2");
    // One body, shared.
    EXPECT_EQ(copy->body(), source->body());
    // The copy is shallow: changing the text through it changes the source too, so an independent
    // message needs a body of its own.
    copy->bodyAs<MCTextMessageBody>()->setStringText("changed");
    EXPECT_EQ(source->bodyAs<MCTextMessageBody>()->stringText(), "changed");
    EXPECT_TRUE(copy->isEqual(*source));
}

TEST_F(MessageTest, EqualityIsTheMessageId)
{
    MCMessage a;
    MCMessage b;
    a.setMsgId(QStringLiteral("X"));
    b.setMsgId(QStringLiteral("X"));
    b.setFrom("someone else");
    b.setMimeType(7);
    EXPECT_TRUE(a == b);
    b.setMsgId(QStringLiteral("Y"));
    EXPECT_FALSE(a == b);
    a.setMsgId(qint64(5));
    b.setMsgId(5);
    EXPECT_TRUE(a == b);
    // A message without an id equals nothing, not even itself, so a search by equality cannot find
    // it.
    MCMessage none;
    EXPECT_FALSE(none == none);
}

TEST_F(MessageTest, BuildersSetTheSendingDefaults)
{
    const MCMessagePtr text = MCMessage::buildTextMsgWithString("hi", 61, "35");
    const QString id = text->msgId().toString();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(text->from(), "u1");
    EXPECT_EQ(text->direction(), 0);
    EXPECT_TRUE(text->localRead());
    EXPECT_EQ(text->remoteUnread(), -1);
    EXPECT_TRUE(text->sending());
    EXPECT_EQ(text->msgSendState(), 0);
    EXPECT_TRUE(text->markId().isEmpty());
    EXPECT_LE(qAbs(text->serverTime().secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_NE(MCMessage::buildTextMsgWithString("hi", 61, "35")->msgId(), text->msgId());

    QTextDocument document;
    document.setPlainText("rich");
    const MCMessagePtr rich = MCMessage::buildTextMsgWithText(document, 10, "u2");
    EXPECT_EQ(rich->bodyAs<MCTextMessageBody>()->stringText(), "rich");

    const MCMessagePtr voice = MCMessage::buildVoiceMsgWithFileURL(
        QUrl::fromLocalFile(QDir::tempPath() + "/v.wav"), 3, 10, 10, "u2");
    EXPECT_EQ(voice->mimeType(), MCMimeType::Voice);
    // A voice message the user sends starts out as played.
    EXPECT_FALSE(voice->bodyAs<MCVoiceMessageBody>()->neverPlayed());
    EXPECT_TRUE(voice->bodyAs<MCVoiceMessageBody>()->fileURL().isLocalFile());

    // The group id is passed as a number, 35, and becomes the text "35" in to.
    const MCMessagePtr lottery = MCMessage::buildLotteryWithTitle("L", 2, QDateTime(), QUrl(), 35);
    EXPECT_EQ(lottery->chatType(), MCChatType::Group);
    EXPECT_EQ(lottery->to(), "35");
    EXPECT_EQ(lottery->mimeType(), MCMimeType::Lottery);

    const MCMessagePtr call = MCMessage::buildAgoraTwillioMessageWithChatType(10, 30, true);
    EXPECT_EQ(call->mimeType(), MCMimeType::TwilioCall);
    // This builder takes no receiver, so the field stays null until it is set separately.
    EXPECT_TRUE(call->to().isNull());

    const MCMessagePtr url = MCMessage::buildURLMsgWithURL(QUrl("https://example.com"), 10, "u2");
    EXPECT_EQ(url->mimeType(), MCMimeType::Link);
    EXPECT_EQ(url->bodyAs<MCURLMessageBody>()->stringText(), "https://example.com");

    const MCMessagePtr placeholder = MCMessage::messageWithNetworkError();
    EXPECT_EQ(placeholder->mimeType(), MCMimeType::NetworkError);
    EXPECT_FALSE(placeholder->sending());
    // The placeholder has no id, and by the equality rule above it equals no other message.
    EXPECT_FALSE(placeholder->msgId().isValid());
}

TEST_F(MessageTest, PreviewSizeFitsEightyWithoutNaN)
{
    struct Case {
        QSizeF in;
        QSizeF out;
    };
    // Sides over 80 are scaled by one common factor: 40x120 is divided by 120 / 80 = 1.5 and gives
    // 26.67x80. A size that already fits, such as 50x50, is not enlarged.
    const Case cases[] = {
        { { 160, 40 }, { 80, 20 } },
        { { 40, 120 }, { 40.0 / 1.5, 80 } },
        { { 50, 50 }, { 50, 50 } },
        { { 0, 0 }, { 0, 0 } },
        { { 0, 160 }, { 0, 80 } }, // one zero side: clamped, not 0/0
        { { 200, 0 }, { 80, 0 } },
    };
    for (const Case& c : cases) {
        const QSizeF size = MCMessage::previewSize4originSize(c.in);
        // A NaN fails this comparison too, since no difference to NaN is within the tolerance.
        EXPECT_NEAR(size.width(), c.out.width(), 0.005) << c.in.width() << "x" << c.in.height();
        EXPECT_NEAR(size.height(), c.out.height(), 0.005) << c.in.width() << "x" << c.in.height();
    }
}

TEST_F(MessageTest, TextClassification)
{
    EXPECT_TRUE(MCMessage::isURLMessage("  https://example.com/a?b=1 \n"));
    EXPECT_TRUE(MCMessage::isURLMessage("www.example.com"));
    // The whole text, apart from surrounding white space, has to be one address.
    EXPECT_FALSE(MCMessage::isURLMessage("see https://example.com"));
    EXPECT_FALSE(MCMessage::isURLMessage("https://a.example https://b.example"));
    EXPECT_FALSE(MCMessage::isURLMessage(""));
    EXPECT_FALSE(MCMessage::isURLMessage("   "));

    // The tag may be Chinese or English, but the parentheses around the coordinates must be ASCII.
    EXPECT_TRUE(MCMessage::isGPSMessage("[位置]深圳(22.5,114.1)"));
    EXPECT_TRUE(MCMessage::isGPSMessage("[Position]Shenzhen(22.5,114.1)"));
    EXPECT_FALSE(MCMessage::isGPSMessage("[位置]深圳（22.5,114.1）")); // full-width parenthesis
    EXPECT_TRUE(MCMessage::isMeetingMessage("(群会议通知)周会"));
    EXPECT_TRUE(MCMessage::isMeetingMessage("(Group Meeting) weekly"));
    EXPECT_FALSE(MCMessage::isMeetingMessage(""));
    EXPECT_TRUE(MCMessage::isVideoMessage("(视频聊天)"));
    EXPECT_TRUE(MCMessage::isAudioMessage("(语音聊天)结束"));
    EXPECT_FALSE(MCMessage::isAudioMessage(""));
}

TEST_F(MessageTest, SearchDisplayFallbacks)
{
    MCMessage group;
    group.setChatType(61);
    group.setTo("35");
    EXPECT_EQ(group.searchDisplayName(), "群消息"); // no such group stored here
    EXPECT_TRUE(group.searchDisplayImageURL().isEmpty());

    MCMessage app;
    app.setChatType(2000);
    app.setFrom("app7");
    EXPECT_EQ(app.searchDisplayName(), "app7");
    app.setSenderName("Calendar");
    EXPECT_EQ(app.searchDisplayName(), "Calendar");
    app.setSenderPic("http://i.example/a.png");
    EXPECT_EQ(app.searchDisplayImageURL(), QUrl("http://i.example/a.png"));

    MCMessage service;
    service.setChatType(82);
    service.setFrom("unknownAccount");
    service.setSenderPic("http://i.example/s.png");
    // An account that cannot be found falls back to the sender id for its name and to senderPic
    // for its picture.
    EXPECT_EQ(service.searchDisplayName(), "unknownAccount");
    EXPECT_EQ(service.searchDisplayImageURL(), QUrl("http://i.example/s.png"));

    MCMessage system;
    system.setChatType(0);
    system.setFrom("system");
    system.setSenderName("系统");
    EXPECT_EQ(system.searchDisplayName(), "系统");
    // The sender name is still set, but it is used only for the sender "system"; this other sender
    // gets an empty name.
    system.setFrom("other");
    EXPECT_EQ(system.searchDisplayName(), "");

    MCMessage privateChat;
    privateChat.setChatType(10);
    privateChat.setFrom("u1");
    privateChat.setTo("stranger");
    EXPECT_EQ(privateChat.searchDisplayName(), "stranger"); // the directory does not know the peer
    // The preview title has no such fallback and stays empty for an unknown peer.
    EXPECT_EQ(privateChat.previewItemTitle(), "");
}

TEST_F(MessageTest, DescriptionNeverShowsTheText)
{
    const MCMessagePtr message = MCMessage::buildTextMsgWithString("my secret words", 10, "u2");
    const QString text = message->description();
    EXPECT_FALSE(text.contains("secret"));
    EXPECT_TRUE(text.contains("u1-u2"));
    // The text is replaced by its length: "my secret words" has 15 characters, spaces included.
    EXPECT_TRUE(text.contains("15 chars"));
}

TEST_F(MessageTest, PreviewItemUrlOfFileBodies)
{
    const QUrl local = QUrl::fromLocalFile(QDir::tempPath() + "/a.pdf");
    EXPECT_EQ(MCMessage::buildAttachmentWithName("a.pdf", local, 1, 10, "u2")->previewItemURL(), local);
    EXPECT_TRUE(MCMessage::buildTextMsgWithString("x", 10, "u2")->previewItemURL().isEmpty());
}
