/*
 * Checks that forwarding a received message makes new messages from the signed-in user, and that
 * the vote page address keeps session values intact. Small helpers build the picks and an incoming
 * message with its server fields filled in. One test inspects the copy made for a single pick; the
 * next two run the whole forward and compare what the test server received over the link. The last
 * one involves no message: it fills the shared configuration, then takes apart the address built
 * from it.
 */
#include "chat/CLNMessageForwardHelper.h"

#include "LinkedClientFixture.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCMessage.h>
#include <testserver/ChatService.h>

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using corvanel::testserver::ChatService;

// A pick has either its person or its group set and the other half null; the copy's recipient and
// chat type follow from which one is there.
MCSelectItem person(const QString& id)
{
    return { EmployEntity::dummyEmploy(id), nullptr };
}

MCSelectItem group(qint32 id)
{
    auto entity = std::make_shared<ChatGroupEntity>();
    entity->setGroupId(id);
    return { nullptr, entity };
}

// A message as it arrived from someone else, with its server form and session fields.
MCMessagePtr received(const QString& text)
{
    MCMessagePtr message = MCMessage::buildTextMsgWithString(text, MCChatType::Private, QStringLiteral("u1002"));
    message->setFrom(QStringLiteral("u1004"));
    message->setDirection(MCDirection::Incoming);
    message->setMsgId(QStringLiteral("777001"));
    // These values have to be filled in: with blanks, the isEmpty checks on the copy would pass
    // even if it had carried them over. In the same way, 3 differs from the -1 expected of a copy.
    message->setMarkId(QStringLiteral("mark-of-the-original"));
    message->setSessionName(QStringLiteral("王五"));
    message->setSessionIcon(QStringLiteral("http://127.0.0.1/icon.png"));
    message->setSenderName(QStringLiteral("王五"));
    message->setRemoteUnread(3);
    message->setMinaRaw({ { QStringLiteral("msgId"), 777001 } });
    return message;
}

using MessageForwardTest = LinkedClientTest;

TEST_F(MessageForwardTest, ACopyIsTheUsersOwnNewMessageAddressedByThePick)
{
    const MCMessagePtr original = received(QStringLiteral("转给你看"));
    struct Case {
        const char* name;
        MCSelectItem item;
        QString to;
        qint64 chatType;
    };
    // The original is a private message, so the group row shows that the chat type comes from the
    // pick; its numeric id 42 becomes the recipient "42".
    for (const Case& c : { Case { "person", person(QStringLiteral("u1003")), QStringLiteral("u1003"), MCChatType::Private },
             Case { "group", group(42), QStringLiteral("42"), MCChatType::Group } }) {
        SCOPED_TRACE(c.name);
        const auto copy = CLNMessageForwardHelper::_forwardCopy(original, c.item);
        ASSERT_TRUE(copy.message);
        EXPECT_FALSE(copy.conversationId.isEmpty());
        EXPECT_EQ(copy.message->to(), c.to);
        EXPECT_EQ(copy.message->chatType(), c.chatType);
        EXPECT_EQ(copy.message->from(), session.userId);
        EXPECT_EQ(copy.message->direction(), MCDirection::Outgoing);
        EXPECT_NE(copy.message->msgIdString(), original->msgIdString());
        EXPECT_TRUE(copy.message->markId().isEmpty());
        EXPECT_TRUE(copy.message->sessionName().isEmpty());
        EXPECT_TRUE(copy.message->sessionIcon().isEmpty());
        EXPECT_TRUE(copy.message->minaRaw().isEmpty());
        EXPECT_EQ(copy.message->remoteUnread(), -1);
        // This compares pointers, so a separate body with equal text would fail.
        EXPECT_EQ(copy.message->body(), original->body()); // reused as it stands: nothing uploads again
        // The original is left as it was.
        EXPECT_EQ(original->from(), QStringLiteral("u1004"));
        EXPECT_EQ(original->sessionName(), QStringLiteral("王五"));
    }
    // A pick with neither person nor group yields a null message.
    EXPECT_FALSE(CLNMessageForwardHelper::_forwardCopy(original, MCSelectItem {}).message);
}

TEST_F(MessageForwardTest, EveryPickButTheUserGetsOneCopyOnTheLink)
{
    const MCMessagePtr original = received(QStringLiteral("大家看一下"));
    // Four picks, but the user's own is skipped, which leaves three frames to expect.
    const QList<MCSelectItem> picks { person(session.userId), person(QStringLiteral("u1003")), group(42),
        person(QStringLiteral("u1005")) };
    ASSERT_TRUE(CLNMessageForwardHelper::forwardMessage(original, picks));

    // Frames arrive asynchronously. A surplus also ends this wait, and the exact count is then
    // checked on the list read below.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return ChatService::received(server).size() >= 3; }, kWaitMs));
    const auto frames = ChatService::received(server);
    ASSERT_EQ(frames.size(), 3);
    QSet<QString> marks;
    for (const auto& frame : frames) {
        EXPECT_EQ(frame.text, QStringLiteral("大家看一下"));
        EXPECT_EQ(frame.userId, session.userId);
        // The set merges equal marks, so a size of 3 means that no two frames share one.
        marks.insert(frame.markId);
    }
    EXPECT_EQ(marks.size(), 3); // three new messages, not one sent three times
    EXPECT_FALSE(marks.contains(QStringLiteral("mark-of-the-original")));
}

TEST_F(MessageForwardTest, NothingToSendAnswersNo)
{
    const MCMessagePtr original = received(QStringLiteral("无人收"));
    EXPECT_FALSE(CLNMessageForwardHelper::forwardMessage(original, {}));
    // The only pick is the user, so nobody is left, just as with the empty list above.
    EXPECT_FALSE(CLNMessageForwardHelper::forwardMessage(original, { person(session.userId) }));
    EXPECT_FALSE(CLNMessageForwardHelper::forwardMessage(nullptr, { person(QStringLiteral("u1003")) }));
    EXPECT_TRUE(ChatService::received(server).isEmpty());
}

TEST_F(MessageForwardTest, TheVotePageCarriesTheSessionEncoded)
{
    // These must be set before the address is built. Left unencoded, the & in the first value
    // would end the token at "to+k" and start a parameter "en", and the # would cut off the rest
    // of the query as a fragment.
    CLNCommonConfig::setUserInfo(session.userId, QStringLiteral("to+k&en=1 #"), QStringLiteral("sn/2&x=1"),
        QStringLiteral("corvanel"), {}, {}, {}, 0);
    CLNCommonConfig::setServerURL(server.baseUrl().toString());
    const QUrl url = MCVoteBiz::voteURL(7);
    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(url.path().endsWith(QStringLiteral("/questionnaire/main/vote")));
    const QUrlQuery query(url);
    // Each value whole, however it is spelt: none adds or changes a parameter.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("to+k&en=1 #"));
    EXPECT_EQ(url.host(), server.baseUrl().host());
    EXPECT_EQ(url.port(), server.baseUrl().port());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("tokenSn"), QUrl::FullyDecoded), QStringLiteral("sn/2&x=1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("groupId")), QStringLiteral("7"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("user_id")), session.userId);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("clientType")), QStringLiteral("MAC"));
}

} // namespace
