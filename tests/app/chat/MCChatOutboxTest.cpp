// What the user handed over is sent whatever happens to the chat it was sent from.
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatDialogSender.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatMediaCache.h"
#include "chat/MCChatOutbox.h"
#include "chat/MCChatPrivateFrameVC.h"

#include "ChatFrame.h"
#include "LinkedClientFixture.h"
#include "Pictures.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <platform/Dispatch.h>
#include <testserver/ChatService.h>

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <tuple>

namespace {

using corvanel::testserver::ChatService;

const QString kPiecePath = QStringLiteral("storage/file/saveChunkedFile");
const QString kPeer = QStringLiteral("prv_u1003");

// What is on its way when the user turns elsewhere.
enum class Work {
    PhotoReadying, // a phone photo still being decoded and scaled
    PictureUploading,
    FileUploading,
    TextBehindUpload, // a file going up, and a text handed over after it
};
// What the user does then.
enum class Then {
    OtherChatOpened,
    ChatDeleted,
    ChatDeletedThenQuit, // what is still on its way when the session ends is kept all the same
    LogoutAndLoginAgain, // the session ends as at a quit, and the same user logs in again
    KilledAndRestarted, // the process ended without a logout
};

using Case = std::tuple<Work, Then>;

void PrintTo(Work work, std::ostream* out)
{
    static const char* names[] = { "PhotoReadying", "PictureUploading", "FileUploading", "TextBehindUpload" };
    *out << names[int(work)];
}

void PrintTo(Then then, std::ostream* out)
{
    static const char* names[] = { "OtherChatOpened", "ChatDeleted", "ChatDeletedThenQuit", "LogoutAndLoginAgain", "KilledAndRestarted" };
    *out << names[int(then)];
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::ostringstream name;
    PrintTo(std::get<0>(info.param), &name);
    name << '_';
    PrintTo(std::get<1>(info.param), &name);
    return name.str();
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Holds every picture worker until released, so a photo handed over stays "being readied".
class PictureWorkersHeld {
public:
    PictureWorkersHeld()
        : m_count(std::max(1, QThread::idealThreadCount()))
    {
        for (int i = 0; i < m_count; ++i) {
            corvanel::Dispatch::pictures([gate = m_gate] { gate->acquire(); });
        }
    }
    ~PictureWorkersHeld() { release(); }
    void release()
    {
        if (!m_released) {
            m_released = true;
            m_gate->release(m_count);
        }
    }

private:
    int m_count;
    bool m_released = false;
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>(0);
};

struct StoredRow {
    qint64 mimeType = 0;
    qint64 state = 0;
    bool sending = false;
};

// The conversation's rows the user wrote, oldest first.
QList<StoredRow> outgoingRows(const QString& conversationId)
{
    QList<StoredRow> rows;
    CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(),
            "SELECT mimeType, msgStatus, sending FROM message WHERE cid = ? AND direction = ? "
            "ORDER BY serverTimestamp, rowid");
        select.bind(1, conversationId.toStdString());
        select.bind(2, static_cast<int64_t>(MCDirection::Outgoing));
        while (select.executeStep()) {
            rows.append({ select.getColumn(0).getInt64(), select.getColumn(1).getInt64(), select.getColumn(2).getInt() != 0 });
        }
    });
    return rows;
}

} // namespace

class OutboxFixture : public LinkedClientTest {
protected:
    void SetUp() override
    {
        LinkedClientTest::SetUp();
        CLNMessageNetwork::saveResourceServerAddress(server.baseUrl().toString());
        MCChatOutbox::setCacheRootForTests(cache.path());
    }
    void TearDown() override
    {
        frame.reset();
        server.releaseHeldReplies(kPiecePath);
        MCChatOutbox::instance().failUnfinished();
        MCChatOutbox::setCacheRootForTests({});
        LinkedClientTest::TearDown();
    }

    MCChatPrivateFrameVC* openFrame(const QString& conversationId)
    {
        frame = corvanel::test::openChatFrame(conversationId);
        return frame.get();
    }
    MCChatDialogSender* sender() const { return frame->dialog()->sender(); }

    QStringList sentKinds(int from) const
    {
        const auto all = ChatService::received(server);
        QStringList kinds;
        for (int i = from; i < all.size(); ++i) {
            kinds.append(all.at(i).contentType);
        }
        return kinds;
    }

    bool noRowSending() const
    {
        const auto rows = outgoingRows(kPeer);
        return std::none_of(rows.begin(), rows.end(), [](const StoredRow& row) {
            return row.sending || row.state == MCSendState::Sending;
        });
    }

    QTemporaryDir cache;
    QTemporaryDir files;
    std::unique_ptr<MCChatPrivateFrameVC> frame;
};

class OutboxTest : public OutboxFixture, public ::testing::WithParamInterface<Case> { };

TEST_P(OutboxTest, WhatWasHandedOverIsDeliveredInOrderOrFailsToBeSentAgain)
{
    const auto [work, then] = GetParam();
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("在吗")), 0);
    ASSERT_TRUE(openFrame(kPeer));
    const int before = int(ChatService::received(server).size());

    std::optional<PictureWorkersHeld> workers;
    if (work == Work::PhotoReadying) {
        workers.emplace();
    } else {
        server.holdReplies(kPiecePath);
    }
    QStringList expected;
    switch (work) {
    case Work::PhotoReadying:
        sender()->sendImageMessage(QUrl::fromLocalFile(
            writeFile(files.filePath(QStringLiteral("手机.jpg")), corvanel::test::phonePhoto())));
        expected = QStringList { "PIC" };
        break;
    case Work::PictureUploading:
        sender()->sendImageMessage(QUrl::fromLocalFile(
            writeFile(files.filePath(QStringLiteral("小.jpg")), corvanel::test::phonePhoto(Qt::red, QSize(120, 90)))));
        expected = QStringList { "PIC" };
        break;
    case Work::FileUploading:
    case Work::TextBehindUpload:
        sender()->sendFileMessage(
            QUrl::fromLocalFile(writeFile(files.filePath(QStringLiteral("报告.pdf")), QByteArray(300000, 'f'))));
        expected = QStringList { "ANNEX" };
        break;
    }
    if (work == Work::TextBehindUpload) {
        QTextDocument text;
        text.setPlainText(QStringLiteral("see the file"));
        sender()->sendTextMessage(text);
        expected.append(QStringLiteral("TEXT_CYBER_AES"));
    }
    // Every message handed over has its row at once, in that order, sending.
    const QList<StoredRow> handedOver = outgoingRows(kPeer);
    ASSERT_EQ(handedOver.size(), expected.size());
    for (const StoredRow& row : handedOver) {
        EXPECT_EQ(row.state, MCSendState::Sending);
    }
    if (work != Work::PhotoReadying) {
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return !server.requests(kPiecePath).isEmpty(); }, kWaitMs));
    }
    EXPECT_EQ(sentKinds(before), QStringList()) << "nothing overtakes the held work";

    const bool sessionEnds = then != Then::OtherChatOpened && then != Then::ChatDeleted;
    switch (then) {
    case Then::OtherChatOpened:
        frame.reset();
        ASSERT_TRUE(openFrame(MCChatBiz::createOrUpdateConversationWithGroupId(2001)));
        break;
    case Then::ChatDeleted:
    case Then::ChatDeletedThenQuit:
    {
        const MCConversationPtr conversation = frame->dialog()->conversation();
        frame.reset();
        ASSERT_TRUE(conversation->deleteConversation());
        MCChatOutbox::instance().conversationDeleted(kPeer);
        if (then == Then::ChatDeleted) {
            break;
        }
        [[fallthrough]];
    }
    case Then::LogoutAndLoginAgain:
        frame.reset();
        // As a logout or a quit does it: the session is let go before the notice is posted.
        CLNCommonConfig::onLogout();
        corvanel::NotificationCenter::defaultCenter().post(kNotifyOnLogout);
        EXPECT_TRUE(MCChatOutbox::instance().idle());
        EXPECT_TRUE(noRowSending()) << "a logout leaves failed rows, none sending";
        CLNMessageDBUtil::onLogout();
        break;
    case Then::KilledAndRestarted:
        frame.reset();
        // The store closes with the process: nothing more reaches it, the rows stay sending.
        CLNMessageDBUtil::onLogout();
        MCChatOutbox::instance().failUnfinished();
        break;
    }
    if (workers) {
        workers->release();
    }
    server.releaseHeldReplies(kPiecePath);

    if (!sessionEnds) {
        // Sent with no chat of theirs open.
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return sentKinds(before).size() >= expected.size(); }, 4 * kWaitMs));
        EXPECT_EQ(sentKinds(before), expected);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return MCChatOutbox::instance().idle(); }, kWaitMs));
        ASSERT_TRUE(corvanel::test::waitUntil(
            [&] {
                const auto rows = outgoingRows(kPeer);
                return rows.size() == expected.size()
                    && std::all_of(rows.begin(), rows.end(), [](const StoredRow& row) { return row.state == MCSendState::Sent; });
            },
            kWaitMs))
            << "the rows show what was sent, the deleted chat's stored anew";
        return;
    }

    // The next login finds each of them failed, in the order handed over, in their own
    // conversation, and "重发" sends them.
    CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
    CLNMessageDBUtil::initDB(); // answers whether it made a new file
    ASSERT_TRUE(CLNMessageDBUtil::isOpen());
    ASSERT_TRUE(MCChatBiz::findConversationById(kPeer));
    EXPECT_FALSE(MCChatBiz::findConversationById(QStringLiteral("prv_") + session.userId)) << "no conversation with oneself";
    const QList<StoredRow> failed = outgoingRows(kPeer);
    ASSERT_EQ(failed.size(), expected.size());
    for (int i = 0; i < failed.size(); ++i) {
        EXPECT_EQ(failed.at(i).state, MCSendState::Failed) << i;
        EXPECT_EQ(failed.at(i).mimeType, handedOver.at(i).mimeType) << i;
    }
    EXPECT_EQ(sentKinds(before), QStringList()) << "nothing of the ended session was sent";
    ASSERT_TRUE(openFrame(kPeer));
    if (work == Work::PhotoReadying || work == Work::PictureUploading) {
        // A failed picture shows which picture it is, from the file it was sent from or its
        // readied copy, as its row is drawn.
        std::optional<MCChatRow> picture;
        for (int i = 0; i < frame->dialog()->model()->messageCount(); ++i) {
            const MCChatRow& row = frame->dialog()->model()->messageAt(i);
            if (row.sendState == MCSendState::Failed && std::dynamic_pointer_cast<MCImageMessageBody>(row.body)) {
                picture = row;
            }
        }
        ASSERT_TRUE(picture);
        EXPECT_TRUE(corvanel::test::waitUntil([&] {
            frame->repaint();
            return !frame->dialog()->media()->picture(*picture).isNull();
        }, kWaitMs));
    }
    for (int i = 0; i < frame->dialog()->model()->messageCount(); ++i) {
        const MCChatRow& row = frame->dialog()->model()->messageAt(i);
        if (row.sendState == MCSendState::Failed) {
            frame->dialog()->runMessageMenuAction(QStringLiteral("重发"), frame->dialog()->model()->cellRowOfMessage(row.msgId));
        }
    }
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sentKinds(before).size() >= expected.size(); }, 4 * kWaitMs));
    EXPECT_EQ(sentKinds(before), expected);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return MCChatOutbox::instance().idle() && noRowSending(); }, kWaitMs));
    if (work == Work::PhotoReadying || work == Work::PictureUploading) {
        // What went up is the readied copy, no larger than 1920.
        const auto pieces = server.requests(kPiecePath);
        ASSERT_FALSE(pieces.isEmpty());
        const QImage uploaded = QImage::fromData(pieces.last().body);
        EXPECT_FALSE(uploaded.isNull());
        EXPECT_LE(std::max(uploaded.width(), uploaded.height()), 1920);
    }
}

INSTANTIATE_TEST_SUITE_P(Outbox, OutboxTest,
    ::testing::Combine(
        ::testing::Values(Work::PhotoReadying, Work::PictureUploading, Work::FileUploading, Work::TextBehindUpload),
        ::testing::Values(Then::OtherChatOpened, Then::ChatDeleted, Then::ChatDeletedThenQuit, Then::LogoutAndLoginAgain,
            Then::KilledAndRestarted)),
    caseName);

// A file going up slowly in one chat holds nothing of another; a frame opened on its chat
// later shows it on its way, then sent.
TEST_F(OutboxFixture, AnUploadInOneChatHoldsNoOtherChatAndAFrameOpenedLaterFollowsIt)
{
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("在吗")), 0);
    ASSERT_TRUE(openFrame(kPeer));
    const int before = int(ChatService::received(server).size());
    server.holdReplies(kPiecePath);
    sender()->sendFileMessage(
        QUrl::fromLocalFile(writeFile(files.filePath(QStringLiteral("大.bin")), QByteArray(300000, 'b'))));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !server.requests(kPiecePath).isEmpty(); }, kWaitMs));

    ASSERT_TRUE(openFrame(MCChatBiz::createOrUpdateConversationWithGroupId(2001)));
    QTextDocument text;
    text.setPlainText(QStringLiteral("另一个群"));
    sender()->sendTextMessage(text);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sentKinds(before).size() == 1; }, kWaitMs));
    EXPECT_EQ(ChatService::received(server).last().text, QStringLiteral("另一个群"));

    ASSERT_TRUE(openFrame(kPeer));
    const auto fileRowState = [&] {
        const MCChatDialogModel* model = frame->dialog()->model();
        for (int i = 0; i < model->messageCount(); ++i) {
            if (model->messageAt(i).mimeType == MCMimeType::File) {
                return model->messageAt(i).sendState;
            }
        }
        return qint64(-1);
    };
    EXPECT_EQ(fileRowState(), MCSendState::Sending);
    EXPECT_TRUE(sender()->uploadRunning());
    server.releaseHeldReplies(kPiecePath);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return fileRowState() == MCSendState::Sent; }, kWaitMs));
    EXPECT_EQ(sentKinds(before), (QStringList { "TEXT_CYBER_AES", "ANNEX" }));
}

// A small picture chosen after a phone photo stands below it, and goes after it.
TEST_F(OutboxFixture, PicturesKeepTheOrderTheyWereChosenInWhateverTheirSize)
{
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("在吗")), 0);
    ASSERT_TRUE(openFrame(kPeer));
    const int before = int(ChatService::received(server).size());
    {
        PictureWorkersHeld workers;
        sender()->sendImageMessage(QUrl::fromLocalFile(
            writeFile(files.filePath(QStringLiteral("photo.jpg")), corvanel::test::phonePhoto())));
        sender()->sendImageMessage(QUrl::fromLocalFile(
            writeFile(files.filePath(QStringLiteral("small.jpg")), corvanel::test::phonePhoto(Qt::green, QSize(64, 48)))));
        // Both rows stand at once, the photo first, with the sizes their headers give.
        const MCChatDialogModel* model = frame->dialog()->model();
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return model->messageCount() == 3; }, kWaitMs));
        const auto sizeAt = [&](int row) {
            const auto image = model->messageAt(row).message->bodyAs<MCImageMessageBody>();
            return image ? image->imageSize() : QSizeF();
        };
        EXPECT_EQ(sizeAt(1), QSizeF(4032, 3024));
        EXPECT_EQ(sizeAt(2), QSizeF(64, 48));
    }
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sentKinds(before).size() == 2; }, 4 * kWaitMs));
    // Confirmed rows stand in the server's order: it got the photo first.
    const MCChatDialogModel* model = frame->dialog()->model();
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] {
            return model->messageCount() == 3 && model->messageAt(1).sendState == MCSendState::Sent
                && model->messageAt(2).sendState == MCSendState::Sent;
        },
        kWaitMs));
    const auto image = [&](int row) { return model->messageAt(row).message->bodyAs<MCImageMessageBody>(); };
    ASSERT_TRUE(image(1) && image(2));
    EXPECT_EQ(image(1)->imageSize(), QSizeF(4032, 3024));
    EXPECT_EQ(image(2)->imageSize(), QSizeF(64, 48));
}
