#include "LinkedClientFixture.h"

#include <QTimer>

using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;

// A screen holds the messages it shows and reads them on the GUI thread while the send path
// changes them on its workers and the confirmations settle them: run under the thread
// sanitizer, any field written without its guard shows up here.
class SendStateReaderTest : public LinkedClientTest {
protected:
    // Sanitizer builds run slowly: a send gets 10 s before it counts as timed out.
    double timeScale() const override { return 0.2; }
};

TEST_F(SendStateReaderTest, AReaderOnTheGuiThreadSeesSendResendAndFailureWithoutRaces)
{
    constexpr int kMessages = 24;
    QList<MCMessagePtr> messages;
    for (int i = 0; i < kMessages; ++i) {
        messages.append(MCMessage::buildTextMsgWithString(QStringLiteral("第%1条").arg(i), MCChatType::Private,
            i % 2 ? QStringLiteral("u1003") : QStringLiteral("u1004")));
    }

    // What a message cell reads on every repaint.
    int reads = 0;
    QSet<qint64> statesSeen;
    QTimer reader;
    reader.setInterval(1);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        for (const MCMessagePtr& m : messages) {
            statesSeen.insert(m->msgSendState());
            const bool busy = m->sending() || m->sendUnsettled();
            const QString line = m->markId() + m->msgIdString() + m->sessionId() + m->description()
                + (m->body() ? m->body()->description() : QString()) + QString::number(m->mimeType())
                + QString::number(m->remoteUnread()) + (m->localRead() ? u'r' : u'-') + (busy ? u'b' : u'-')
                + (m->deleted() ? u'd' : u'-');
            reads += line.isEmpty() ? 0 : 1;
        }
    });
    reader.start();

    auto sendAll = [&](bool resend) {
        auto settled = std::make_shared<QList<bool>>();
        for (int i = 0; i < kMessages; ++i) {
            const MCMessagePtr& m = messages[i];
            const QString conversation = m->conversationIdFromMessage();
            auto done = [settled](bool ok) { settled->append(ok); };
            if (resend) {
                m->resendWithConversationId(conversation, done);
            } else {
                m->sendMessageWithConversationId(conversation, done);
            }
        }
        EXPECT_TRUE(waitUntil([&] { return settled->size() == kMessages; }, kWaitMs));
        return *settled;
    };

    // The server refuses every one: all fail and stay readable.
    ChatService::setSendAnswer(server, ChatService::SendAnswer::Fail);
    const QList<bool> first = sendAll(false);
    EXPECT_EQ(first.count(false), kMessages);
    for (const MCMessagePtr& m : messages) {
        EXPECT_EQ(m->msgSendState(), MCSendState::Failed);
    }

    // Resent while the reader goes on: every one is confirmed.
    ChatService::setSendAnswer(server, ChatService::SendAnswer::Echo);
    const QList<bool> second = sendAll(true);
    EXPECT_EQ(second.count(true), kMessages);
    reader.stop();

    for (const MCMessagePtr& m : messages) {
        EXPECT_EQ(m->msgSendState(), MCSendState::Sent);
        EXPECT_FALSE(m->sending());
        EXPECT_FALSE(m->markId().isEmpty());
    }
    EXPECT_GT(reads, kMessages);
    EXPECT_TRUE(statesSeen.contains(MCSendState::Failed));
    EXPECT_TRUE(statesSeen.contains(MCSendState::Sent));
}
