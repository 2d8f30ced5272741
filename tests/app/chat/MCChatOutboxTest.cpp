// What the user handed over is sent whatever happens to the chat it was sent from.
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatDialogSender.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatMediaCache.h"
#include "chat/MCChatOutbox.h"
#include "chat/MCChatPrivateFrameVC.h"
#include "chat/MCChatSendRules.h"
#include "shell/CacheMgr.h"
#include "shell/PictureBudget.h"
#include "shell/UserConfig.h"
#include "chat/MCDialogListModel.h"
#include "chat/MCDialogListVC.h"

#include "BigPictures.h"
#include "ChatFrame.h"
#include "LinkedClientFixture.h"
#include "PictureDetail.h"
#include "PictureWorkersHeld.h"
#include "ProcessMemory.h"
#include "ProgramFixture.h"
#include "Pictures.h"
#include "UnderstatedPictures.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <testserver/ChatService.h>

#include <QDir>
#include <QPainter>
#include <QFile>
#include <QMenu>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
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
    ChatDeleted, // "从会话列表移除"
    ChatDeletedThenQuit, // what is still on its way when the session ends is kept all the same
    ChatDeletedThenKilled, // ... and the process ends at once, before anything settles
    HistoryClearedThenQuit, // "清空聊天记录", then a quit
    LogoutAndLoginAgain, // the user logs out (the store goes with it) and logs in again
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
    static const char* names[] = { "OtherChatOpened", "ChatDeleted", "ChatDeletedThenQuit", "ChatDeletedThenKilled",
        "HistoryClearedThenQuit", "LogoutAndLoginAgain", "KilledAndRestarted" };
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

struct StoredRow {
    qint64 mimeType = 0;
    qint64 state = 0;
    bool sending = false;
    QString msgId;
};

// The conversation's rows the user wrote, in the chat's order.
QList<StoredRow> outgoingRows(const QString& conversationId)
{
    QList<StoredRow> rows;
    CLNMessageDBUtil::queue()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(),
            "SELECT mimeType, msgStatus, sending, msgId FROM message WHERE cid = ? AND direction = ? "
            "ORDER BY serverTimestamp, msgId");
        select.bind(1, conversationId.toStdString());
        select.bind(2, static_cast<int64_t>(MCDirection::Outgoing));
        while (select.executeStep()) {
            rows.append({ select.getColumn(0).getInt64(), select.getColumn(1).getInt64(), select.getColumn(2).getInt() != 0,
                QString::fromStdString(select.getColumn(3).getString()) });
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
        list.reset();
        server.releaseHeldReplies(kPiecePath);
        MCChatOutbox::instance().failUnfinished();
        MCChatOutbox::setCacheRootForTests({});
        LinkedClientTest::TearDown();
    }

    // The user picks "从会话列表移除" or "清空聊天记录" on the conversation's row.
    void chooseInConversationList(const QString& conversationId, const QString& item)
    {
        list = std::make_unique<MCDialogListVC>();
        list->resize(300, 600);
        list->show();
        list->reloadAllConversation(false);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return list->model()->rowOf(conversationId) >= 0; }, kWaitMs));
        std::unique_ptr<QMenu> menu(list->menuForRow(list->model()->rowOf(conversationId)));
        const QList<QAction*> actions = menu->actions();
        const auto action = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == item; });
        ASSERT_NE(action, actions.end());
        (*action)->trigger();
    }

    // The session ends as a quit ends it: let go, the notice posted, the store kept.
    void quit() const
    {
        CLNCommonConfig::onLogout();
        corvanel::NotificationCenter::defaultCenter().post(kNotifyOnLogout);
        EXPECT_TRUE(MCChatOutbox::instance().idle());
        EXPECT_TRUE(noRowSending()) << "a quit leaves failed rows, none sending";
        CLNMessageDBUtil::onLogout();
    }
    // The process ends at once: the store closes with it, nothing more reaches it.
    static void kill()
    {
        CLNMessageDBUtil::onLogout();
        MCChatOutbox::instance().failUnfinished();
    }
    // The same user again, with the store as the last session left it.
    void logInAgain()
    {
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
        CLNMessageDBUtil::initDB(); // answers whether it made a new file
        ASSERT_TRUE(CLNMessageDBUtil::isOpen());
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
    std::unique_ptr<MCDialogListVC> list;
};

class OutboxTest : public OutboxFixture, public ::testing::WithParamInterface<Case> { };

TEST_P(OutboxTest, WhatWasHandedOverIsDeliveredInOrderOrFailsToBeSentAgain)
{
    const auto [work, then] = GetParam();
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("在吗")), 0);
    ASSERT_TRUE(openFrame(kPeer));
    const int before = int(ChatService::received(server).size());

    std::optional<corvanel::test::PictureWorkersHeld> workers;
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
    case Then::ChatDeletedThenKilled:
    case Then::HistoryClearedThenQuit:
    {
        frame.reset();
        chooseInConversationList(
            kPeer, then == Then::HistoryClearedThenQuit ? QStringLiteral("清空聊天记录") : QStringLiteral("从会话列表移除"));
        if (HasFatalFailure()) {
            return;
        }
        // What was on its way stands again at once, in its order, still sending.
        const QList<StoredRow> again = outgoingRows(kPeer);
        ASSERT_EQ(again.size(), handedOver.size());
        for (int i = 0; i < again.size(); ++i) {
            EXPECT_EQ(again.at(i).msgId, handedOver.at(i).msgId) << i;
            EXPECT_EQ(again.at(i).state, MCSendState::Sending) << i;
        }
        list.reset();
        if (then == Then::ChatDeletedThenKilled) {
            kill();
        } else if (then != Then::ChatDeleted) {
            quit();
        }
        break;
    }
    case Then::LogoutAndLoginAgain:
        frame.reset();
        // As a logout the user asks for: the session let go, the notice posted, the store gone.
        CLNCommonConfig::onLogout();
        corvanel::NotificationCenter::defaultCenter().post(kNotifyOnLogout);
        EXPECT_TRUE(MCChatOutbox::instance().idle());
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        break;
    case Then::KilledAndRestarted:
        frame.reset();
        kill();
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

    logInAgain();
    if (then == Then::LogoutAndLoginAgain) {
        // Nothing of the ended session is kept, nor sent: a text written now is the only one
        // that arrives.
        EXPECT_TRUE(outgoingRows(kPeer).isEmpty());
        ASSERT_TRUE(openFrame(MCChatBiz::createOrUpdateConversationWithEmployId(QStringLiteral("u1003"))));
        QTextDocument text;
        text.setPlainText(QStringLiteral("重新登录以后"));
        sender()->sendTextMessage(text);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return !sentKinds(before).isEmpty(); }, 4 * kWaitMs));
        EXPECT_EQ(sentKinds(before), QStringList { "TEXT_CYBER_AES" });
        EXPECT_EQ(ChatService::received(server).last().text, QStringLiteral("重新登录以后"));
        return;
    }
    // The next login finds each of them failed, in the order handed over, in their own
    // conversation, and "重发" sends them under the mark ids they were handed over with.
    ASSERT_TRUE(MCChatBiz::findConversationById(kPeer));
    EXPECT_FALSE(MCChatBiz::findConversationById(QStringLiteral("prv_") + session.userId)) << "no conversation with oneself";
    const QList<StoredRow> failed = outgoingRows(kPeer);
    ASSERT_EQ(failed.size(), expected.size());
    for (int i = 0; i < failed.size(); ++i) {
        EXPECT_EQ(failed.at(i).state, MCSendState::Failed) << i;
        EXPECT_EQ(failed.at(i).mimeType, handedOver.at(i).mimeType) << i;
        EXPECT_EQ(failed.at(i).msgId, handedOver.at(i).msgId) << i;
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
    const auto received = ChatService::received(server);
    for (int i = 0; i < int(expected.size()); ++i) {
        const auto& chat = received.at(before + i);
        EXPECT_EQ(chat.markId, handedOver.at(i).msgId) << "a resend keeps its mark id: " << i;
        EXPECT_FALSE(chat.repeat) << i;
    }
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
        ::testing::Values(Then::OtherChatOpened, Then::ChatDeleted, Then::ChatDeletedThenQuit, Then::ChatDeletedThenKilled,
            Then::HistoryClearedThenQuit, Then::LogoutAndLoginAgain, Then::KilledAndRestarted)),
    caseName);

// A text already handed to the link, its confirmation still to come, when the chat is cleared
// and the process is killed: its row stands again at once, the next start finds it failed,
// and "重发" delivers it under its mark id.
TEST_F(OutboxFixture, ATextAwaitingItsConfirmationOutlivesAClearedChatAndACrash)
{
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("在吗")), 0);
    ASSERT_TRUE(openFrame(kPeer));
    const int before = int(ChatService::received(server).size());
    ChatService::setSendAnswer(server, ChatService::SendAnswer::Silence);
    QTextDocument text;
    text.setPlainText(QStringLiteral("等回音"));
    sender()->sendTextMessage(text);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sentKinds(before).size() == 1; }, kWaitMs));
    const QList<StoredRow> handedOver = outgoingRows(kPeer);
    ASSERT_EQ(handedOver.size(), 1);
    EXPECT_TRUE(MCChatOutbox::instance().idle()) << "nothing waits in the outbox: it is on the link";

    frame.reset();
    chooseInConversationList(kPeer, QStringLiteral("清空聊天记录"));
    const QList<StoredRow> again = outgoingRows(kPeer);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first().msgId, handedOver.first().msgId);
    EXPECT_EQ(again.first().state, MCSendState::Sending);
    list.reset();
    kill();

    ChatService::setSendAnswer(server, ChatService::SendAnswer::Echo);
    logInAgain();
    const QList<StoredRow> failed = outgoingRows(kPeer);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().state, MCSendState::Failed);
    ASSERT_TRUE(openFrame(kPeer));
    frame->dialog()->runMessageMenuAction(QStringLiteral("重发"), frame->dialog()->model()->cellRowOfMessage(failed.first().msgId));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sentKinds(before).size() == 2; }, kWaitMs));
    EXPECT_EQ(ChatService::received(server).last().markId, handedOver.first().msgId);
    EXPECT_EQ(ChatService::received(server).last().text, QStringLiteral("等回音"));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return noRowSending() && outgoingRows(kPeer).size() == 1; }, kWaitMs));
    EXPECT_EQ(outgoingRows(kPeer).first().state, MCSendState::Sent);
}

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
        corvanel::test::PictureWorkersHeld workers;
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

// Progressive 48-megapixel photos chosen at once all go as pictures, readied in turn: each one's
// coefficients (140 MiB, whatever the scale) are held one photo at a time. Two side by side
// already hold more than the budget; more photos only make the test slower on a loaded machine.
TEST_F(OutboxFixture, ProgressivePhotosChosenTogetherAreReadiedInTurn)
{
    corvanel::test::JpegOptions options;
    options.progressive = true;
    const QStringList paths { files.filePath(QStringLiteral("p48-0.jpg")), files.filePath(QStringLiteral("p48-1.jpg")) };
    ASSERT_TRUE(corvanel::test::writeBigJpeg(paths.first(), QSize(8064, 6048), options));
    ASSERT_TRUE(QFile::copy(paths.first(), paths.last()));
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("在吗")), 0);
    ASSERT_TRUE(openFrame(kPeer));
    const int before = int(ChatService::received(server).size());
    const bool peakKnown = corvanel::test::restartPeakResident();
    const qint64 resident = corvanel::test::statusBytes("VmRSS:");

    for (const QString& path : paths) {
        sender()->sendImageMessage(QUrl::fromLocalFile(path));
    }
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sentKinds(before).size() == paths.size(); }, 20 * kWaitMs));
    EXPECT_EQ(sentKinds(before), QStringList(paths.size(), QStringLiteral("PIC")));
    if (peakKnown) {
        // One photo's coefficients, its decode and its JPEG, within the picture budget: never
        // two photos' at once.
        EXPECT_LT(corvanel::test::statusBytes("VmHWM:") - resident, PictureBudget::kBytes);
    }
    // And what they held is given back once they are done with (the last one's display may
    // still be on its way), not kept for the next photos.
    EXPECT_TRUE(corvanel::test::waitUntil(
        [&] { return corvanel::test::statusBytes("VmRSS:") - resident < 48 * 1024 * 1024; }, kWaitMs))
        << (corvanel::test::statusBytes("VmRSS:") - resident) / 1024 / 1024 << " MiB still held";
}

// ---- the order the sender sees --------------------------------------------------------------

namespace {

struct BurstCase {
    const char* name;
    int sentBeforeQuit; // photos that go before a quit cuts the burst short; -1: none does
};

constexpr int kBurstPhotos = 8;
constexpr int kBurstWidth = 100; // photo n is kBurstWidth + n pixels wide
const QString kBurstText = QStringLiteral("八张照片之后");

} // namespace

class BurstTest : public OutboxFixture, public ::testing::WithParamInterface<BurstCase> {
protected:
    // A row of the user's as the test knows it: "photo<n>", or its text.
    static QString labelOf(const MCChatRow& row)
    {
        if (const auto image = row.message ? row.message->bodyAs<MCImageMessageBody>() : nullptr) {
            return QStringLiteral("photo%1").arg(int(image->imageSize().width()) - kBurstWidth);
        }
        return row.text;
    }
    // The user's rows as the open chat shows them, top to bottom.
    QStringList chatOrder() const
    {
        QStringList labels;
        const MCChatDialogModel* model = frame->dialog()->model();
        for (int i = 0; i < model->messageCount(); ++i) {
            if (model->messageAt(i).outgoing()) {
                labels.append(labelOf(model->messageAt(i)));
            }
        }
        return labels;
    }
    int rowsIn(qint64 state) const
    {
        const MCChatDialogModel* model = frame->dialog()->model();
        int count = 0;
        for (int i = 0; i < model->messageCount(); ++i) {
            count += model->messageAt(i).outgoing() && model->messageAt(i).sendState == state ? 1 : 0;
        }
        return count;
    }
    // From now on every state the open chat takes shows the user's rows in the order handed over.
    void watchTheChat()
    {
        const auto check = [this] {
            ++chatStates;
            const QStringList shown = chatOrder();
            if (shown != handedOver) {
                misordered.append(shown.join(QLatin1Char(' ')));
            }
        };
        QObject::connect(frame->dialog()->model(), &MCChatDialogModel::reloaded, frame.get(), check);
        QObject::connect(frame->dialog()->model(), &MCChatDialogModel::appended, frame.get(), check);
    }
    // Lets the held upload go, and holds the next one.
    void letOneUploadGo(int piecesBefore, int n)
    {
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return server.requestCount(kPiecePath) > piecesBefore + n; }, kWaitMs));
        server.releaseHeldReplies(kPiecePath);
        server.holdReplies(kPiecePath);
    }

    QStringList handedOver;
    int chatStates = 0;
    QStringList misordered;
};

// Eight photos and a text written right behind them, from a computer whose clock runs a minute
// slow: the sender's chat shows them in the order handed over at every moment, whether the
// burst goes through or a quit cuts it short and "重发" sends the rest; the conversation list
// shows the text, the newest handed over, from the moment it is handed over.
TEST_P(BurstTest, TheSenderSeesItInTheOrderHandedOverAtEveryMoment)
{
    const BurstCase c = GetParam();
    corvanel::Clock::advance(-60'000);
    ASSERT_TRUE(openFrame(MCChatBiz::createOrUpdateConversationWithEmployId(QStringLiteral("u1003"))));
    MCDialogListModel conversations;
    const auto previewShown = [&] {
        const int row = conversations.rowOf(kPeer);
        return row < 0 ? QString() : conversations.rowAt(row).preview;
    };
    const int before = int(ChatService::received(server).size());
    const int piecesBefore = server.requestCount(kPiecePath);

    server.holdReplies(kPiecePath);
    for (int n = 0; n < kBurstPhotos; ++n) {
        const QString name = QStringLiteral("照片%1.jpg").arg(n);
        sender()->sendImageMessage(QUrl::fromLocalFile(
            writeFile(files.filePath(name), corvanel::test::phonePhoto(QColor::fromHsv(n * 40, 200, 200), QSize(kBurstWidth + n, 90)))));
        handedOver.append(QStringLiteral("photo%1").arg(n));
    }
    QTextDocument text;
    text.setPlainText(kBurstText);
    sender()->sendTextMessage(text);
    handedOver.append(kBurstText);
    const QList<StoredRow> stored = outgoingRows(kPeer);
    ASSERT_EQ(stored.size(), handedOver.size());

    ASSERT_TRUE(corvanel::test::waitUntil([&] { return chatOrder() == handedOver; }, kWaitMs)) << chatOrder().join(' ').toStdString();
    watchTheChat();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return previewShown() == kBurstText; }, kWaitMs))
        << "the list shows the newest message handed over: " << previewShown().toStdString();
    QStringList previews;
    QObject::connect(&conversations, &MCDialogListModel::reloaded, frame.get(), [&] { previews.append(previewShown()); });

    const int photosSent = c.sentBeforeQuit < 0 ? kBurstPhotos : c.sentBeforeQuit;
    for (int n = 0; n < photosSent; ++n) {
        letOneUploadGo(piecesBefore, n);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return rowsIn(MCSendState::Sent) >= n + 1; }, kWaitMs)) << n;
    }
    if (c.sentBeforeQuit >= 0) {
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return server.requestCount(kPiecePath) > piecesBefore + photosSent; }, kWaitMs));
        frame.reset();
        quit();
        server.releaseHeldReplies(kPiecePath);
        logInAgain();
        ASSERT_TRUE(openFrame(kPeer));
        EXPECT_EQ(chatOrder(), handedOver) << "after the restart";
        EXPECT_EQ(rowsIn(MCSendState::Sent), photosSent);
        EXPECT_EQ(rowsIn(MCSendState::Failed), int(handedOver.size()) - photosSent);
        watchTheChat();
        // "重发" on each failed row, top to bottom.
        QStringList failedIds;
        const MCChatDialogModel* model = frame->dialog()->model();
        for (int i = 0; i < model->messageCount(); ++i) {
            if (model->messageAt(i).sendState == MCSendState::Failed) {
                failedIds.append(model->messageAt(i).msgId);
            }
        }
        for (const QString& id : std::as_const(failedIds)) {
            frame->dialog()->runMessageMenuAction(QStringLiteral("重发"), model->cellRowOfMessage(id));
        }
        for (int n = photosSent; n < kBurstPhotos; ++n) {
            letOneUploadGo(piecesBefore, n);
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return rowsIn(MCSendState::Sent) >= n + 1; }, kWaitMs)) << n;
        }
    }
    server.releaseHeldReplies(kPiecePath);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return rowsIn(MCSendState::Sent) == int(handedOver.size()); }, kWaitMs));
    EXPECT_EQ(chatOrder(), handedOver);
    EXPECT_GT(chatStates, 0);
    EXPECT_TRUE(misordered.isEmpty()) << "the chat showed: " << misordered.join(" | ").toStdString();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return previewShown() == kBurstText; }, kWaitMs));
    if (c.sentBeforeQuit < 0) {
        EXPECT_FALSE(previews.isEmpty());
        EXPECT_EQ(previews.filter(kBurstText).size(), previews.size()) << previews.join(" | ").toStdString();
    }

    // The peer got them in the same order, each once, under the mark ids they were handed over with.
    const auto received = ChatService::received(server);
    ASSERT_EQ(received.size(), before + handedOver.size());
    for (int i = 0; i < int(handedOver.size()); ++i) {
        const auto& chat = received.at(before + i);
        EXPECT_EQ(chat.contentType, i < kBurstPhotos ? QStringLiteral("PIC") : QStringLiteral("TEXT_CYBER_AES")) << i;
        EXPECT_EQ(chat.markId, stored.at(i).msgId) << i;
        EXPECT_FALSE(chat.repeat) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Outbox, BurstTest,
    ::testing::Values(BurstCase { "WholeBurst", -1 }, BurstCase { "QuitAfterThreePhotosThenResent", 3 }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what is kept on the disk ----------------------------------------------------------------

namespace {

// A file left by an earlier session (an hour old).
QString leftBehind(const QString& path, const QDateTime& modified = QDateTime::currentDateTimeUtc().addSecs(-3600))
{
    writeFile(path, corvanel::test::phonePhoto(Qt::gray, QSize(40, 30)));
    QFile file(path);
    if (file.open(QIODevice::ReadWrite)) {
        file.setFileTime(modified, QFileDevice::FileModificationTime);
    }
    return path;
}

} // namespace

// Readied pictures stay while a message on its way or failed names them; those no row names
// (their message deleted after a crash, or never stored) go. Other files of the folder and a
// copy made after the sweep started are left alone.
TEST_F(OutboxFixture, ReadiedPicturesNoRowNamesAreRemoved)
{
    const QDir folder(cache.path());
    const auto pictureRow = [&](const QString& copy, qint64 state) {
        const MCMessagePtr message = MCMessage::buildImageMsgWithFileURL(
            QUrl::fromLocalFile(copy), QSizeF(40, 30), MCChatType::Private, QStringLiteral("u1003"));
        message->setMsgSendState(state);
        message->setSending(state == MCSendState::Sending);
        MCChatBiz::saveLocalMessage(message, kPeer);
    };
    const QString failed = leftBehind(folder.filePath(QStringLiteral("SendImage_failed.jpg")));
    pictureRow(failed, MCSendState::Failed);
    const QString sending = leftBehind(folder.filePath(QStringLiteral("SendImage_sending.jpg")));
    pictureRow(sending, MCSendState::Sending);
    const QString orphan = leftBehind(folder.filePath(QStringLiteral("SendImage_orphan.jpg")));
    const QString sentOnce = leftBehind(folder.filePath(QStringLiteral("SendImage_sent.jpg")));
    pictureRow(sentOnce, MCSendState::Sent); // a sent row names the server's file, never a copy
    const QString fresh
        = leftBehind(folder.filePath(QStringLiteral("SendImage_fresh.jpg")), QDateTime::currentDateTimeUtc().addSecs(3600));
    const QString pasted = leftBehind(folder.filePath(QStringLiteral("Paste_1.png")));
    const QString other = leftBehind(folder.filePath(QStringLiteral("photo.jpg")));

    bool done = false;
    MCChatOutbox::removeUnnamedReadiedCopies([&] { done = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return done; }, kWaitMs));
    EXPECT_TRUE(QFile::exists(failed));
    EXPECT_TRUE(QFile::exists(sending));
    EXPECT_FALSE(QFile::exists(orphan));
    EXPECT_FALSE(QFile::exists(sentOnce));
    EXPECT_TRUE(QFile::exists(fresh)) << "made while the folder was looked at";
    EXPECT_TRUE(QFile::exists(pasted));
    EXPECT_TRUE(QFile::exists(other));
}

// The readied pictures of the user live in the user's own folder, and those an earlier session
// left behind go at the next login.
class ReadiedPicturesAtLoginTest : public ProgramTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startProgram()); }
};

TEST_F(ReadiedPicturesAtLoginTest, ThoseNoRowNamesGoWhenTheUserLogsIn)
{
    const QString folder = QDir(CacheMgr::getDocRoot())
                               .filePath(QStringLiteral("user_%1_%2").arg(QString::fromLatin1(corvanel::testserver::kDemoAccount.userId),
                                   QString::fromLatin1(corvanel::testserver::kDemoAccount.domain)));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString orphan = leftBehind(QDir(folder).filePath(QStringLiteral("SendImage_left.jpg")));
    const QString other = leftBehind(QDir(folder).filePath(QStringLiteral("notes.txt")));
    ASSERT_NO_FATAL_FAILURE(logIn());
    EXPECT_EQ(MCChatOutbox::cacheRoot(), folder);
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return !QFile::exists(orphan); }, kProgramWaitMs));
    EXPECT_TRUE(QFile::exists(other));
}

// The same user id taken in another enterprise whose user shares this computer: the copies kept
// for that session (a readied picture, a failed upload's copy) are its own, and this user's
// login clean-up and clearing logout leave them, so its failed messages can still be sent again.
TEST_F(ReadiedPicturesAtLoginTest, AnotherEnterprisesCopiesOfTheSameUserIdStay)
{
    const QString userId = QString::fromLatin1(corvanel::testserver::kDemoAccount.userId);
    // Where the other enterprise's session keeps its copies, as it left them (an hour old).
    UserConfig::setLoginAccout(userId, QStringLiteral("演示"), {}, QStringLiteral("t"), QStringLiteral("1"), {},
        QStringLiteral("other.example"), false, {}, {}, {}, {}, true);
    const QString theirs = CacheMgr::userFilesRoot();
    UserConfig::clearSessionInMemory();
    ASSERT_FALSE(theirs.isEmpty());
    ASSERT_TRUE(QDir(theirs).mkpath(QStringLiteral("Corvnel_sendfail/m9")));
    const QStringList theirCopies { leftBehind(QDir(theirs).filePath(QStringLiteral("SendImage_theirs.jpg"))),
        leftBehind(QDir(theirs).filePath(QStringLiteral("Corvnel_sendfail/m9/content"))) };

    ASSERT_NO_FATAL_FAILURE(logIn());
    const QString mine = MCChatOutbox::cacheRoot();
    EXPECT_NE(QFileInfo(mine).absoluteFilePath(), QFileInfo(theirs).absoluteFilePath());
    // The sweep of this user's folder, as the login runs it, with a copy of this user's to take.
    const QString myOrphan = leftBehind(QDir(mine).filePath(QStringLiteral("SendImage_mine.jpg")));
    bool swept = false;
    MCChatOutbox::removeUnnamedReadiedCopies([&] { swept = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return swept; }, kProgramWaitMs));
    EXPECT_FALSE(QFile::exists(myOrphan));
    for (const QString& copy : theirCopies) {
        EXPECT_TRUE(QFile::exists(copy)) << "after the login clean-up: " << copy.toStdString();
    }

    UserConfig::logout();
    ASSERT_TRUE(corvanel::test::waitUntil(
        [] { return !UserConfig::getUserAlreadyLogin() && !UserConfig::logoutInProgress(); }, kProgramWaitMs));
    CacheMgr::waitForUserFilesRemoval();
    EXPECT_FALSE(QFileInfo::exists(mine));
    for (const QString& copy : theirCopies) {
        EXPECT_TRUE(QFile::exists(copy)) << "after the clearing logout: " << copy.toStdString();
    }
}

// Copies kept before the user's folder was keyed by the enterprise too still serve the rows
// that name them: a failed file whose original is gone is sent again from its kept copy, and a
// readied picture there counts as one (removed once its message is sent).
TEST_F(ReadiedPicturesAtLoginTest, CopiesKeptInTheFormerFolderStillServe)
{
    ASSERT_NO_FATAL_FAILURE(logIn());
    const QString former = CacheMgr::formerUserFilesRoot();
    EXPECT_EQ(former,
        QDir(CacheMgr::getDocRoot()).filePath(QStringLiteral("user_") + QString::fromLatin1(corvanel::testserver::kDemoAccount.userId)));
    EXPECT_NE(former, MCChatOutbox::cacheRoot());
    const MCMessagePtr file = MCMessage::buildAttachmentWithName(QStringLiteral("报告.pdf"),
        QUrl::fromLocalFile(QDir(former).filePath(QStringLiteral("gone/报告.pdf"))), 300, MCChatType::Private, QStringLiteral("u1003"));
    const QString kept = MCChatSendRules::failedUploadCopyPath(former, MCChatOutbox::keyOf(file));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).absolutePath()));
    leftBehind(kept);
    EXPECT_EQ(MCChatOutbox::resendSourceOf(file), kept);
    EXPECT_TRUE(MCChatOutbox::isReadiedCopy(QDir(former).filePath(QStringLiteral("SendImage_1_a.jpg"))));
    EXPECT_FALSE(MCChatOutbox::isReadiedCopy(QDir(former).filePath(QStringLiteral("photo.jpg"))));
}

// ---- pictures of every size ----------------------------------------------------------------

namespace {

// A point of the picture as sent (in parts of its sides, upright) and the colour it shows.
struct Sample {
    double x = 0;
    double y = 0;
    QColor colour;
};

struct PictureCase {
    const char* name;
    const char* fileName;
    std::function<bool(const QString& path)> make;
    QSize upright; // the picture's own size; empty: it goes as a file
    QSize sent;
    QList<Sample> samples;
    // Compared with a Lanczos downscale of the whole picture: at least 0.9 of its detail, and the
    // same picture.
    bool sharp = false;
};

void PrintTo(const PictureCase& c, std::ostream* out)
{
    *out << c.name;
}

const QList<Sample> kFace = { { 0.5, 0.1, corvanel::test::kBigTop }, { 0.25, 0.6, corvanel::test::kBigLeft },
    { 0.75, 0.6, corvanel::test::kBigRight } };

bool close(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40 && std::abs(a.blue() - b.blue()) <= 40;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A transparent part shows white once sent, as on the page it was made for.
const QList<Sample> kFaceOnWhite = { { 0.5, 0.1, Qt::white }, { 0.25, 0.6, corvanel::test::kBigLeft },
    { 0.75, 0.6, corvanel::test::kBigRight } };

// A logo as designers hand it over: black letters and a red bar on a transparent background
// (stored as transparent black).
bool writeLogo(const QString& path)
{
    QImage logo(1200, 800, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    for (int letter = 0; letter < 5; ++letter) {
        painter.fillRect(QRect(120 + letter * 200, 200, 120, 300), Qt::black);
    }
    painter.fillRect(QRect(0, 640, 1200, 80), QColor(220, 30, 30));
    painter.end();
    return logo.save(path, "PNG");
}
const QList<Sample> kLogo = { { 0.5, 0.05, Qt::white }, { 0.05, 0.45, Qt::white }, { 0.15, 0.45, Qt::black },
    { 0.48, 0.45, Qt::black }, { 0.5, 0.85, QColor(220, 30, 30) } };

// The mean difference of two pictures of one size over `area`, per channel.
double meanDifference(const QImage& a, const QImage& b, const QRect& area)
{
    double total = 0;
    qint64 count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            count += 3;
        }
    }
    return total / double(std::max<qint64>(1, count));
}

// A JPEG with detail that a Lanczos downscale to the box keeps (a checkerboard of two sent
// pixels a cell), baseline or progressive.
std::function<bool(const QString&)> detailedJpeg(
    const QSize& size, bool progressive, int quality, bool fullColour = false, bool texture = false)
{
    return [size, progressive, quality, fullColour, texture](const QString& path) {
        corvanel::test::JpegOptions options;
        options.progressive = progressive;
        options.detail = !texture;
        options.texture = texture;
        options.quality = quality;
        options.fullColour = fullColour;
        return corvanel::test::writeBigJpeg(path, size, options);
    };
}

// A JPEG cut in the middle of its pictures' data (its decoder would show a grey lower half).
bool cutJpeg(const QString& path)
{
    QFile file(path);
    if (!corvanel::test::writeBigJpeg(path, QSize(4032, 3024)) || !file.open(QIODevice::ReadWrite)) {
        return false;
    }
    return file.resize(file.size() / 2);
}

} // namespace

class PictureSendTest : public OutboxFixture, public ::testing::WithParamInterface<PictureCase> { };

// A picture sent with the Picture button goes as a picture within 1920x1920 whatever its size,
// upright, its proportions kept and its thin side at least a pixel; what no decode within the
// readying's memory budget reads goes as the file it is, never as a failed picture.
TEST_P(PictureSendTest, GoesAsAPictureWithinTheBoxOrAsTheFileItIs)
{
    const PictureCase& c = GetParam();
    const QString path = files.filePath(QString::fromUtf8(c.fileName));
    ASSERT_TRUE(c.make(path));
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray sourceBytes = c.upright.isEmpty() ? source.readAll() : QByteArray();
    source.close();
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("在吗")), 0);
    ASSERT_TRUE(openFrame(kPeer));
    const int before = int(ChatService::received(server).size());
    const int piecesBefore = int(server.requests(kPiecePath).size());

    sender()->sendImageMessage(QUrl::fromLocalFile(path));
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] {
            if (!MCChatOutbox::instance().idle()) {
                return false; // asked first: the store is read only once the outbox is done
            }
            const auto rows = outgoingRows(kPeer);
            return rows.size() == 1 && rows.first().state != MCSendState::Sending;
        },
        6 * kWaitMs));
    const bool picture = !c.upright.isEmpty();
    EXPECT_EQ(sentKinds(before), QStringList { picture ? "PIC" : "ANNEX" });
    const QList<StoredRow> rows = outgoingRows(kPeer);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().state, MCSendState::Sent);
    EXPECT_EQ(rows.first().mimeType, picture ? MCMimeType::Image : MCMimeType::File);

    QByteArray uploaded;
    const auto pieces = server.requests(kPiecePath);
    for (int i = piecesBefore; i < pieces.size(); ++i) {
        uploaded += pieces.at(i).body;
    }
    const MCChatDialogModel* model = frame->dialog()->model();
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] { return model->messageCount() == 2 && model->messageAt(1).sendState == MCSendState::Sent; }, kWaitMs));
    const MCChatRow& row = model->messageAt(1);
    if (!picture) {
        EXPECT_TRUE(uploaded == sourceBytes) << uploaded.size() << " bytes went up of " << sourceBytes.size();
        const auto file = row.message->bodyAs<MCFileMessageBody>();
        ASSERT_TRUE(file);
        EXPECT_EQ(row.mimeType, MCMimeType::File);
        EXPECT_EQ(file->displayName(), QString::fromUtf8(c.fileName));
        return;
    }
    const QImage sent = QImage::fromData(uploaded);
    ASSERT_FALSE(sent.isNull()) << uploaded.size() << " bytes went up";
    EXPECT_EQ(sent.size(), c.sent);
    EXPECT_LE(sent.width(), 1920);
    EXPECT_LE(sent.height(), 1920);
    for (const Sample& sample : c.samples) {
        const QPoint at(std::min(sent.width() - 1, int(sample.x * sent.width())),
            std::min(sent.height() - 1, int(sample.y * sent.height())));
        EXPECT_TRUE(close(sent.pixelColor(at), sample.colour))
            << "at " << sample.x << "," << sample.y << ": " << sent.pixelColor(at).name().toStdString() << " for "
            << sample.colour.name().toStdString();
    }
    const auto image = row.message->bodyAs<MCImageMessageBody>();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageSize(), QSizeF(c.upright)) << "the row names the picture's own size, upright";
    if (c.sharp) {
        const QRect middle = corvanel::test::middleNinth(sent.size());
        const QImage proper = corvanel::test::lanczosYardstick(path, sent.size(), middle);
        ASSERT_EQ(proper.size(), sent.size());
        const double sentSharpness = corvanel::test::sharpness(sent, middle);
        const double properSharpness = corvanel::test::sharpness(proper, middle);
        EXPECT_GE(sentSharpness, 0.9 * properSharpness)
            << "sent " << sentSharpness << " against a Lanczos downscale's " << properSharpness;
        EXPECT_LT(meanDifference(sent, proper, middle), 12.0) << "not the same picture as a Lanczos downscale";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureSendTest,
    ::testing::Values(
        // Photos and panoramas as sharp as a Lanczos downscale of the whole picture.
        PictureCase { "photo12MP", "12MP.jpg", detailedJpeg(QSize(4032, 3024), false, 80), QSize(4032, 3024),
            QSize(1920, 1440), kFace, true },
        PictureCase { "photo48MP", "48MP.jpg", detailedJpeg(QSize(8064, 6048), false, 80), QSize(8064, 6048),
            QSize(1920, 1440), kFace, true },
        PictureCase { "photo108MP", "108MP.jpg", detailedJpeg(QSize(12000, 9000), false, 80), QSize(12000, 9000),
            QSize(1920, 1440), kFace, true },
        PictureCase { "panorama", "全景.jpg", detailedJpeg(QSize(16000, 4000), false, 80), QSize(16000, 4000),
            QSize(1920, 480), kFace, true },
        PictureCase { "sidewaysPhoto", "竖.jpg",
            [](const QString& p) { return corvanel::test::writeBigJpeg(p, QSize(8064, 6048), { false, true }); },
            QSize(6048, 8064), QSize(1440, 1920),
            { { 0.9, 0.5, corvanel::test::kBigTop }, { 0.4, 0.25, corvanel::test::kBigLeft },
                { 0.4, 0.75, corvanel::test::kBigRight } } },
        PictureCase { "progressive12MP", "p12.jpg",
            [](const QString& p) { return corvanel::test::writeBigJpeg(p, QSize(4032, 3024), { true, false }); },
            QSize(4032, 3024), QSize(1920, 1440), kFace },
        PictureCase { "png9000", "大图.png",
            [](const QString& p) { return corvanel::test::writeBigPng(p, QSize(9000, 9000), { false, false, false, false, true }); },
            QSize(9000, 9000), QSize(1920, 1920), kFace, true },
        // Just past what a whole decode may take: shrunk row by row, each kind of PNG.
        PictureCase { "interlacedPng", "il.png",
            [](const QString& p) { return corvanel::test::writeBigPng(p, QSize(4200, 3150), { true, false, false }); },
            QSize(4200, 3150), QSize(1920, 1440), kFace },
        PictureCase { "palettePng", "pal.png",
            [](const QString& p) { return corvanel::test::writeBigPng(p, QSize(4200, 3150), { false, true, false }); },
            QSize(4200, 3150), QSize(1920, 1440), kFace },
        PictureCase { "deepPng", "deep.png",
            [](const QString& p) { return corvanel::test::writeBigPng(p, QSize(3000, 2250), { false, false, true }); },
            QSize(3000, 2250), QSize(1920, 1440), kFace },
        PictureCase { "tallThinPng", "tall.png", [](const QString& p) { return corvanel::test::writeBigPng(p, QSize(1, 65535)); },
            QSize(1, 65535), QSize(1, 1920),
            { { 0.5, 0.1, corvanel::test::kBigTop }, { 0.5, 0.6, corvanel::test::kBigRight } } },
        PictureCase { "wideThinPng", "wide.png", [](const QString& p) { return corvanel::test::writeBigPng(p, QSize(65535, 1)); },
            QSize(65535, 1), QSize(1920, 1),
            { { 0.25, 0.5, corvanel::test::kBigLeft }, { 0.75, 0.5, corvanel::test::kBigRight } } },
        // Progressive JPEGs as cameras and editors write them, up to 48 megapixels: as sharp as a
        // Lanczos downscale.
        PictureCase { "progressive12MPFullColour", "p12full.jpg", detailedJpeg(QSize(4032, 3024), true, 95, true),
            QSize(4032, 3024), QSize(1920, 1440), kFace, true },
        PictureCase { "progressive16MP", "p16.jpg", detailedJpeg(QSize(4608, 3456), true, 90), QSize(4608, 3456),
            QSize(1920, 1440), kFace, true },
        PictureCase { "progressive24MP", "p24.jpg", detailedJpeg(QSize(6000, 4000), true, 90), QSize(6000, 4000),
            QSize(1920, 1280), kFace, true },
        PictureCase { "progressive48MP", "p48.jpg", detailedJpeg(QSize(8064, 6048), true, 80), QSize(8064, 6048),
            QSize(1920, 1440), kFace, true },
        // Detail at every scale around the sent pixel, as photographs have it: where the decoder's
        // own scaling made the whole shrink, these kept 0.88-0.89 of it.
        PictureCase { "progressive48MPTextured", "p48t.jpg", detailedJpeg(QSize(8064, 6048), true, 90, false, true),
            QSize(8064, 6048), QSize(1920, 1440), kFace, true },
        PictureCase { "panoramaTextured", "全景t.jpg", detailedJpeg(QSize(16000, 4000), false, 90, false, true),
            QSize(16000, 4000), QSize(1920, 480), kFace, true },
        // Transparency is laid on white, on both ways a PNG is read.
        PictureCase { "transparentLogo", "logo.png", writeLogo, QSize(1200, 800), QSize(1920, 1280), kLogo },
        PictureCase { "transparentBigPng", "透明.png",
            [](const QString& p) { return corvanel::test::writeBigPng(p, QSize(6000, 4000), { false, false, false, true }); },
            QSize(6000, 4000), QSize(1920, 1280), kFaceOnWhite },
        PictureCase { "transparentDeepPng", "deep-alpha.png",
            [](const QString& p) { return corvanel::test::writeBigPng(p, QSize(3000, 2250), { false, false, true, true }); },
            QSize(3000, 2250), QSize(1920, 1440), kFaceOnWhite },
        // Beyond the budget whatever the scale: the file it is.
        PictureCase { "progressiveBomb", "bomb.jpg", [](const QString& p) { return corvanel::test::writeProgressiveBomb(p); }, {}, {}, {} },
        PictureCase { "cutJpeg", "cut.jpg", cutJpeg, {}, {}, {} },
        PictureCase { "cutPng", "cut.png",
            [](const QString& p) { return writeBytes(p, corvanel::test::pngHeaderBomb(QSize(9000, 9000))); }, {}, {}, {} },
        // A header that tells less than its reader makes of it: a GIF frame of no height, or a
        // small one, on a screen of 50 megapixels.
        PictureCase { "gifOfNoHeight", "高.gif",
            [](const QString& p) { return writeBytes(p, corvanel::test::gifOnScreen(QSize(1024, 49000), QSize(1024, 0))); },
            {}, {}, {} },
        PictureCase { "gifFrameOnALargerScreen", "屏.gif",
            [](const QString& p) { return writeBytes(p, corvanel::test::gifOnScreen(QSize(1024, 40000), QSize(100, 100))); },
            {}, {}, {} },
        PictureCase { "notAPicture", "假的.jpg", [](const QString& p) { return writeBytes(p, QByteArray(3000, 'x')); }, {},
            {}, {} }),
    [](const auto& info) { return std::string(info.param.name); });
