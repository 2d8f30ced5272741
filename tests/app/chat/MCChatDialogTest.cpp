/*
 * Drives the chat dialog and the widgets and helpers around it against a local test server, the
 * way a user and the server would, and checks what is shown, stored and sent. Fixture tests put
 * messages in by delivering them over the link or by storing them, then open the dialog, which
 * needs the conversation those messages create. Network replies, database writes and decoding
 * finish on later turns of the event loop, so results are polled for with waitUntil. The
 * process-wide hooks for the active check and the voice players are installed in SetUp and taken
 * out in TearDown. The last tests use plain widgets without a server.
 */
#include "chat/MCChatCellActions.h"
#include "chat/MCChatCellDelegates.h"
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatMediaCache.h"
#include "chat/MCChatPictureLoader.h"
#include "chat/MCChatPrivateFrameVC.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCChatTableView.h"
#include "chat/MCChatTextView.h"
#include "chat/MCDialogListModel.h"
#include "chat/MCGroupMsgUnreadListVC.h"
#include "chat/MCPickFaceVC.h"
#include "chat/MCShortVideoUtil.h"
#include "chat/MCVideoPlayWindowController.h"
#include "shell/AppNotifications.h"
#include "shell/HelperClient.h"
#include "shell/IsolatedText.h"
#include "shell/MCEventDetailVC.h"

#include "LinkedClientFixture.h"
#include "Pictures.h"

#include <CLNCommon/CLNRequest.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/MCConversationCache.h>
#include "TestSupport.h"

#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <CLNMessage/MCNotifications.h>
#include <CLNMessage/MCVoicePlayer.h>
#include <CLNMessage/RichTextUtil.h>
#include <platform/Clock.h>
#include <testserver/ChatService.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QDesktopServices>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTranslator>

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

namespace {

using corvanel::testserver::ChatService;
using corvanel::testserver::HttpReply;
using corvanel::testserver::HttpRequestRecord;

// Catches what the chat hands to the desktop, so nothing really opens.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // QDesktopServices keeps one handler per scheme for the whole process and calls it by the
    // slot's name. Whatever the code under test opens with these three schemes while this object
    // lives lands in urls instead of a browser or a viewer.
    OpenedUrls()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~OpenedUrls() override
    {
        // The same three schemes as in the constructor. The registrations outlive a test unless
        // they are given back, so the two lists have to change together.
        for (const char* scheme : { "file", "https", "http" }) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    // In the order of opening. Tests read the first entry for the path and the size to tell a
    // second opening from none.
    QList<QUrl> urls;

public slots:
    // Found by its name through the meta-object, so it has to stay a slot taking one QUrl. This is
    // also why the class has Q_OBJECT and the .moc is included at the end.
    void open(const QUrl& url) { urls.append(url); }
};

using corvanel::test::pngOf;

// A preview scaled up to its cell's size may come out a shade off its colour (254 for 255).
bool nearly(const QColor& shown, const QColor& expected)
{
    // Up to 2 off in each channel counts as the same colour: 254,1,0 passes for red 255,0,0. Red
    // against blue is 255 off in two channels, so pictures that were swapped are still told apart.
    return std::abs(shown.red() - expected.red()) <= 2 && std::abs(shown.green() - expected.green()) <= 2
        && std::abs(shown.blue() - expected.blue()) <= 2;
}

} // namespace

// The linked client with two hooks added: whether the application counts as active is read from a
// member, and voices play through silent players that tests can inspect. The helpers build
// messages from u1003, store them and open the one dialog they belong to.
class ChatDialogTest : public LinkedClientTest {
protected:
    void SetUp() override
    {
        // The base comes up first and goes down last, so the hooks below exist only while the
        // client does.
        LinkedClientTest::SetUp();
        // The function reads the member at each call. A test can therefore flip `active` in the
        // middle of a scenario and the next check follows.
        MCChatCellActions::setApplicationActiveCheck([this] { return active; });
        MCVoicePlayer::setFactory(MCSilentVoicePlayer::factory(&players));
    }
    void TearDown() override
    {
        // Both hooks point into this fixture, one at `this` and one at `players`. Left in place
        // they would be called in the next test with a fixture that no longer exists.
        MCChatCellActions::setApplicationActiveCheck({});
        MCVoicePlayer::setFactory({});
        LinkedClientTest::TearDown();
    }

    // Makes a received private message from u1003 to the logged-in user without storing it. Tests
    // that need a sent one, or another kind of chat, overwrite the direction, sender, state or
    // chat type afterwards, before the message is stored or turned into a row.
    MCMessagePtr incoming(qint64 id, qint64 kind, const MCMessageBodyPtr& body, bool secret = false)
    {
        auto message = std::make_shared<MCMessage>();
        message->setMsgId(id);
        message->setMarkId(QStringLiteral("mark-%1").arg(id));
        message->setDirection(MCDirection::Incoming);
        message->setFrom(QStringLiteral("u1003"));
        message->setTo(session.userId);
        message->setChatType(MCChatType::Private);
        message->setMsgSendState(MCSendState::Received);
        message->setMimeType(kind);
        message->setBody(body);
        // The id sets the time: 1001 lies one second after now and 1059 fifty-nine seconds after,
        // so messages sort by id. Small ids lie in the past, id 1 about 999 seconds ago.
        message->setServerTime(corvanel::Clock::now().addSecs(id - 1000));
        message->setIsSecret(secret);
        message->setRemoteUnread(-1);
        return message;
    }

    // The insert reports back through a callback, so this returns once the messages are in the
    // store. The assertion leaves only this helper, not the calling test; a failed store then
    // shows up again when the dialog's message count is wrong.
    void store(const QList<MCMessagePtr>& messages)
    {
        bool done = false;
        MCChatBiz::insertNewMsgs(messages, [&] { done = true; });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return done; }, kWaitMs));
    }

    QUrl serve(const QString& path, const QByteArray& bytes)
    {
        // The bytes are copied into the handler, since the caller's buffer is often a temporary
        // and requests come later. The neutral content type means that the client learns nothing
        // from it about whether a picture or a voice arrives.
        server.registerHandler(path, [bytes](const HttpRequestRecord&) { return HttpReply::raw(bytes, "application/octet-stream"); });
        // The path is appended directly, so it is written without a leading slash. Calling this
        // again for another path leaves the earlier addresses answering.
        return QUrl(server.baseUrl().toString() + path);
    }

    // The dialog of the conversation with u1003, shown and loaded.
    std::unique_ptr<MCChatDialogVC> openDialog(int expectedMessages)
    {
        // Uses EXPECT throughout, because gtest's fatal assertions need a function that returns
        // void. Without a conversation the result is null, which callers have to check; with a
        // wrong message count the failure is recorded and the dialog is still returned.
        MCConversationPtr conversation;
        EXPECT_TRUE(corvanel::test::waitUntil(
            [&] { return (conversation = MCChatBiz::findConversationById(QStringLiteral("prv_u1003"))) != nullptr; }, kWaitMs));
        if (!conversation) {
            return nullptr;
        }
        auto dialog = std::make_unique<MCChatDialogVC>(conversation);
        // The spy has to exist before show(), as the messages may be shown during that call.
        // QSignalSpy::wait sees only signals that come after it starts, so the count is looked at
        // first.
        QSignalSpy shown(dialog.get(), &MCChatDialogVC::messagesShown);
        dialog->resize(700, 500);
        dialog->show();
        EXPECT_TRUE(shown.count() > 0 || shown.wait(corvanel::test::kPatienceMs));
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return dialog->model()->messageCount() == expectedMessages; }, kWaitMs))
            << dialog->model()->messageCount();
        return dialog;
    }

    const MCChatRow& rowOf(MCChatDialogVC& dialog, qint64 id)
    {
        // Each message takes two rows, its time separator and then its cell, after one row at the
        // top: message 0 is at row 2, message 1 at row 4. An unknown id gives a negative row; the
        // failure is recorded and row 2 is used instead, which keeps the lookup in range as long
        // as there is a message.
        const int row = dialog.model()->cellRowOfMessage(QString::number(id));
        EXPECT_GE(row, 0) << id;
        return dialog.model()->messageAt(MCChatRules::messageIndexForRow(std::max(row, 2)));
    }

    // Read by the active check installed in SetUp. False stands for a program whose window is in
    // the background.
    bool active = true;
    // Filled by the silent factory. The shared pointers keep a player readable after the playback
    // that made it has ended.
    QList<std::shared_ptr<MCSilentVoicePlayer>> players;
};

// One way a new message can meet an open chat. When readAtOnce is set the test ends before it
// looks at focusAfterwards, so the two are not combined.
struct MarkReadCase {
    const char* name;
    bool active;
    bool focusAfterwards;
    bool readAtOnce;
};

// gtest finds this by argument lookup and prints the case's name in a failure; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const MarkReadCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture with gtest's parameter source, so that the cases below run with the same
// server, hooks and helpers.
class ChatMarkReadTest : public ChatDialogTest, public ::testing::WithParamInterface<MarkReadCase> {};

// A first message creates the conversation and the dialog opens on it; the second is the one whose
// reading is examined. The reload notification of the dialog list serves as the sign that messages
// were marked read.
TEST_P(ChatMarkReadTest, ANewMessageIsReadWhileActiveElseOnTheNextFocus)
{
    const MarkReadCase& c = GetParam();
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("第一条")), 0);
    const auto dialog = openDialog(1);
    ASSERT_TRUE(dialog);
    MCChatBiz::setCurrentConversationId(QStringLiteral("prv_u1003"));
    active = c.active;
    // Watching starts after the dialog is open, so reloads posted while the first message was
    // taken in do not count.
    observe(kNotifyDialogListJustReload);

    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("第二条")), 0);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog->model()->messageCount() == 2; }, kWaitMs));
    EXPECT_EQ(dialog->model()->messageAt(1).text, QStringLiteral("第二条"));
    // The active case waits for the reload and then expects no unread messages and no pending
    // flag. It returns here because what follows is about a message that stayed unread.
    if (c.readAtOnce) {
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return count(kNotifyDialogListJustReload) > 0; }, kWaitMs));
        EXPECT_EQ(dialog->conversation()->unreadCount(), 0);
        EXPECT_FALSE(dialog->gotNewMessageWhileResignKey());
        return;
    }
    // The dialog remembers that something came in while it was inactive. That flag is what a later
    // focus acts on, and it has to be cleared once the messages were read.
    EXPECT_TRUE(dialog->gotNewMessageWhileResignKey());
    EXPECT_EQ(count(kNotifyDialogListJustReload), 0) << "not marked read while inactive";
    // `active` is still false here: the focus notification alone has to bring the reading about,
    // without the active check turning true first.
    if (c.focusAfterwards) {
        corvanel::NotificationCenter::defaultCenter().post(kNotifyTextViewGetFocus);
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return count(kNotifyDialogListJustReload) > 0; }, kWaitMs));
        EXPECT_EQ(dialog->conversation()->unreadCount(), 0);
        EXPECT_FALSE(dialog->gotNewMessageWhileResignKey());
    }
}

// The names become part of the test names, where gtest accepts letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(Cases, ChatMarkReadTest,
    ::testing::Values(MarkReadCase { "active", true, false, true }, MarkReadCase { "inactive", false, false, false },
        MarkReadCase { "inactive_then_focus", false, true, false }),
    [](const auto& info) { return std::string(info.param.name); });

// Messages that arrive while the program's window is in the background are unread (the store's
// current conversation follows the key window); when the window becomes key again the open chat
// reads them, and the conversation list's badge goes with them.
TEST_F(ChatDialogTest, MessagesReadWhenTheWindowBecomesKeyLeaveNoBadgeInTheList)
{
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("第一条")), 0);
    const auto dialog = openDialog(1);
    ASSERT_TRUE(dialog);
    MCChatBiz::setCurrentConversationId(QStringLiteral("prv_u1003"));
    MCDialogListModel list;
    // Looks the conversation up by id, since its place in the list may change. It gives -1 while
    // the list has no such row, so waiting for 0 cannot succeed on a conversation that is missing.
    const auto badge = [&] {
        for (int i = 0; i < list.rowCount(); ++i) {
            const QModelIndex row = list.index(i);
            if (row.data(MCDialogListModel::ConversationIdRole).toString() == QStringLiteral("prv_u1003")) {
                return row.data(MCDialogListModel::UnreadRole).toInt();
            }
        }
        return -1;
    };
    // Opening the dialog does not by itself clear the message that was there before, so the badge
    // starts at 1. The three background messages then have to bring it to 4.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return badge() == 1; }, kWaitMs)) << badge();

    // The window loses the focus: no conversation is current.
    active = false;
    MCChatBiz::setCurrentConversationId(QString());
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("后台 %1").arg(i)), 0);
    }
    // The dialog's model and the list's model are brought up to date separately, so the wait
    // covers both before the window comes back.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog->model()->messageCount() == 4 && badge() == 4; }, kWaitMs))
        << dialog->model()->messageCount() << " shown, badge " << badge();

    // It comes back: the chat is current again and the home window announces that it is key.
    active = true;
    MCChatBiz::setCurrentConversationId(QStringLiteral("prv_u1003"));
    corvanel::NotificationCenter::defaultCenter().post(kNotifyMainWindowDidBecomeKey);
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return badge() == 0; }, kWaitMs)) << badge();
    EXPECT_EQ(dialog->conversation()->unreadCount(), 0);
    // IS NOT 1 also counts rows whose flag is NULL; a plain <> 1 would pass over them and report
    // zero.
    EXPECT_EQ(scalar("SELECT count(*) FROM message WHERE cid = ? AND localRead IS NOT 1", QStringLiteral("prv_u1003")).toInt(), 0);
}

// The read state a conversation ends in: each row's read flag in order, the counts, and the
// last read receipt the server got for its session.
struct ReadState {
    // One digit for each message, oldest first: three read messages give "111".
    QString rows;
    // Stays -1 when the conversation is not found, which no real count equals.
    qint64 unread = -1;
    qint64 secretUnread = -1;
    // A yes or no rather than an id: 1 when a receipt for the newest message was among the frames
    // the server got, else 0. Two conversations have different message ids, so storing the id
    // would make their states unequal.
    qint64 receiptOfNewest = 0;
    int shown = 0;
    bool operator==(const ReadState&) const = default;
};

// Makes a failed comparison of two states readable, with all compared fields on one line.
void PrintTo(const ReadState& s, std::ostream* os)
{
    *os << s.rows.toStdString() << " unread " << s.unread << "/" << s.secretUnread << " receipt " << s.receiptOfNewest
        << " shown " << s.shown;
}

// Sends the same twelve messages from two peers, once waiting for each to be shown and once all
// together, and compares the two end states. A separate peer for each run keeps the conversations,
// counts and receipts apart.
TEST_F(ChatDialogTest, ABurstIntoAnOpenChatEndsInTheReadStateOfTheSameMessagesOneByOne)
{
    constexpr int kCount = 12;
    const auto readState = [&](const QString& peer, MCChatDialogVC& dialog, qint64 newest) {
        const QString cid = QStringLiteral("prv_") + peer;
        ReadState state;
        // The inner query fixes the order before the flags are joined. group_concat leaves out
        // NULL values, so a message without a flag makes the string shorter, and thirteen messages
        // no longer give thirteen digits.
        state.rows = scalar("SELECT group_concat(localRead, '') FROM (SELECT localRead FROM message WHERE cid = ? "
                            "ORDER BY serverTimestamp, msgId)",
            cid);
        const MCConversationPtr listed = MCChatBiz::findConversationById(cid);
        state.unread = listed ? listed->unreadCount() : -1;
        state.secretUnread = listed ? listed->secretUnreadCount() : -1;
        // Goes through the frames the client has sent so far and looks for a READMSG that names
        // the newest message. Receipts for earlier messages do not count, since how many are sent
        // may differ between a burst and single messages.
        for (const auto& frame : server.frames(corvanel::testserver::FrameDirection::FromClient, QStringLiteral("APP2PORTAL"))) {
            if (frame.json.value("operateType").toString() == QStringLiteral("READMSG")
                && frame.json.value("userMsgId").toLongLong() == newest) {
                state.receiptOfNewest = 1;
            }
        }
        state.shown = dialog.model()->messageCount();
        return state;
    };
    // Like openDialog, but for either peer, and it also makes the conversation current. Messages
    // that follow therefore meet a chat that is open, current and active, and are read on arrival.
    const auto open = [&](const QString& peer) {
        // The first message makes the conversation; the dialog opens on it, current and active.
        const qint64 first = ChatService::deliverText(server, peer, session.userId, QStringLiteral("开始"));
        EXPECT_GT(first, 0);
        MCConversationPtr conversation;
        EXPECT_TRUE(corvanel::test::waitUntil([&] {
            return (conversation = MCChatBiz::findConversationById(QStringLiteral("prv_") + peer)) != nullptr;
        }, kWaitMs));
        auto dialog = std::make_unique<MCChatDialogVC>(conversation);
        QSignalSpy shown(dialog.get(), &MCChatDialogVC::messagesShown);
        dialog->resize(700, 500);
        dialog->show();
        EXPECT_TRUE(shown.count() > 0 || shown.wait(corvanel::test::kPatienceMs));
        MCChatBiz::setCurrentConversationId(conversation->conversationId());
        return dialog;
    };

    // One by one: each message is shown before the next is sent.
    const auto slow = open(QStringLiteral("u1003"));
    ASSERT_TRUE(slow);
    qint64 newestSlow = 0;
    // After message i is sent, i + 2 are shown: the opening one and i + 1 from this loop. Waiting
    // each time keeps two of them from being taken in together.
    for (int i = 0; i < kCount; ++i) {
        newestSlow = ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("消息 %1").arg(i));
        ASSERT_GT(newestSlow, 0);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return slow->model()->messageCount() == i + 2; }, kWaitMs));
    }
    // The receipt reaches the server some time after the message is on screen, so the state is
    // recorded only once it is there.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return readState(QStringLiteral("u1003"), *slow, newestSlow).receiptOfNewest == 1; }, kWaitMs));
    const ReadState oneByOne = readState(QStringLiteral("u1003"), *slow, newestSlow);
    // Hidden before the second dialog opens, so that one chat is on screen during the burst. The
    // dialog object itself stays alive.
    slow->hide();

    // A burst: every message written at once, taken in as the link reads them.
    const auto fast = open(QStringLiteral("u1004"));
    ASSERT_TRUE(fast);
    qint64 newestFast = 0;
    // No waiting between the sends, which is the whole difference from the loop above.
    for (int i = 0; i < kCount; ++i) {
        newestFast = ChatService::deliverText(server, QStringLiteral("u1004"), session.userId, QStringLiteral("消息 %1").arg(i));
        ASSERT_GT(newestFast, 0);
    }
    // Thirteen messages and the newest receipt mark the end of the burst. The state is then read
    // once more and compared as a whole.
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        const ReadState state = readState(QStringLiteral("u1004"), *fast, newestFast);
        return state.shown == kCount + 1 && state.receiptOfNewest == 1;
    }, kWaitMs));
    const ReadState burst = readState(QStringLiteral("u1004"), *fast, newestFast);
    EXPECT_EQ(burst, oneByOne);
    // Equality alone would also hold if both runs left their messages unread in the same way, so
    // the expected state is spelled out too: thirteen flags of 1 and no unread messages.
    EXPECT_EQ(oneByOne.rows, QString(kCount + 1, QChar(u'1')));
    EXPECT_EQ(oneByOne.unread, 0);
    // The counts say nothing about order or about one message shown in another's place, so the
    // texts are compared one by one.
    QStringList texts;
    for (int i = 0; i < fast->model()->messageCount(); ++i) {
        texts << fast->model()->messageAt(i).text;
    }
    QStringList expected { QStringLiteral("开始") };
    for (int i = 0; i < kCount; ++i) {
        expected << QStringLiteral("消息 %1").arg(i);
    }
    EXPECT_EQ(texts, expected) << "every message shown once, in order";
}

// Looks at both sides of following: a list at its end moves along with a new message, a list
// scrolled up keeps its place. Sixty messages are far more than a 500 pixel high dialog holds, so
// both positions exist.
TEST_F(ChatDialogTest, FollowsNewMessagesAtTheBottomButNotWhenScrolledUp)
{
    QList<MCMessagePtr> many;
    for (int i = 0; i < 60; ++i) {
        many.append(incoming(1000 + i, MCMimeType::Text, MCTextMessageBody::bodyWithStringText(QStringLiteral("消息 %1").arg(i))));
    }
    store(many);
    const auto dialog = openDialog(60);
    ASSERT_TRUE(dialog);
    MCChatTableView* table = dialog->tableView();
    EXPECT_TRUE(table->isAtBottom());

    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("新消息")), 0);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog->model()->messageCount() == 61; }, kWaitMs));
    // The row is in the model before the table has laid it out and scrolled, so the position is
    // waited for. The last visible row is checked as well as the scroll bar.
    EXPECT_TRUE(corvanel::test::waitUntil(
        [&] { return table->isAtBottom() && table->visibleRows().second == dialog->model()->rowCount() - 1; }, kWaitMs));

    // Row 4 is the cell of the second message, the same one that messageAt(1) returns below.
    table->scrollTo(dialog->model()->index(4), QAbstractItemView::PositionAtTop);
    // The row's place within the viewport: its top in the whole list minus the scroll offset. The
    // scroll bar's value alone would not do, because it may rightly change when rows elsewhere get
    // another height.
    const auto screenTop = [&](const QString& msgId) {
        return table->rowTop(dialog->model()->cellRowOfMessage(msgId)) - table->verticalScrollBar()->value();
    };
    // Kept by id, so that it is the same message that is looked up after rows were added.
    const QString shown = dialog->model()->messageAt(1).msgId;
    const int top = screenTop(shown);
    ASSERT_GE(top, 0);
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("又一条")), 0);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog->model()->messageCount() == 62; }, kWaitMs));
    // Lets posted layout and scroll work run first, so that a jump coming late would still be seen
    // by the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(screenTop(shown), top) << "a list scrolled up does not move";
    EXPECT_FALSE(table->isAtBottom());

    // A reload that changes nothing never scrolls.
    const int value = table->verticalScrollBar()->value();
    bool reloaded = false;
    dialog->reloadAllMessagesWithBlock([&] { reloaded = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return reloaded; }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(table->verticalScrollBar()->value(), value);
}

// Walks through three pages of a conversation: messages 26 to 45 on opening, 6 to 25 after the
// first scroll to the top, and 1 to 5 after the second. Along the way it checks the position on
// screen, the selection, the separators and a message that arrives in the middle of a read.
TEST_F(ChatDialogTest, ALongConversationOpensOnItsNewestPageAndReadsOlderPagesAtTheTop)
{
    // 45 messages a minute apart (every separator after the first collapses), pages of 20.
    const QDateTime base = corvanel::Clock::now().addSecs(-7200);
    QList<MCMessagePtr> messages;
    for (int i = 1; i <= 45; ++i) {
        const MCMessagePtr m = incoming(i, MCMimeType::Text, MCTextMessageBody::bodyWithStringText(QStringLiteral("第 %1 条").arg(i)));
        // Replaces the time that incoming() derived from the id. Message 45 lies 2700 seconds
        // after the base, 75 minutes ago, so a message delivered during the test sorts behind all
        // of these.
        m->setServerTime(base.addSecs(i * 60));
        messages.append(m);
    }
    store(messages);
    MCConversationPtr conversation;
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] { return (conversation = MCChatBiz::findConversationById(QStringLiteral("prv_u1003"))) != nullptr; }, kWaitMs));
    // Built here rather than with openDialog, which shows the dialog straight away: the page size
    // has to be set before the first read.
    MCChatDialogVC dialog(conversation);
    MCChatDialogModel* model = dialog.model();
    // Watches the model's signals against its contents from the start and aborts on the first
    // inconsistency, such as an insert announced with the wrong rows.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model->setPageSize(20);
    QSignalSpy shown(&dialog, &MCChatDialogVC::messagesShown);
    dialog.resize(700, 500);
    dialog.show();
    ASSERT_TRUE(shown.wait(corvanel::test::kPatienceMs));
    MCChatTableView* table = dialog.tableView();
    const auto ids = [&] {
        QStringList out;
        for (int i = 0; i < model->messageCount(); ++i) {
            out << model->messageAt(i).msgId;
        }
        return out;
    };
    // The separator is the row directly above the message's cell.
    const auto separatorShown = [&](const QString& msgId) {
        return model->index(model->cellRowOfMessage(msgId) - 1).data(MCChatDialogModel::SeparatorShownRole).toBool();
    };
    // The newest twenty of 45: 45 - 20 + 1 = 26 is the first id shown.
    ASSERT_EQ(model->messageCount(), 20) << "only the newest page is read";
    EXPECT_EQ(ids().first(), QStringLiteral("26"));
    EXPECT_EQ(ids().last(), QStringLiteral("45"));
    EXPECT_TRUE(model->hasOlder());
    EXPECT_TRUE(table->isAtBottom());
    EXPECT_TRUE(separatorShown(QStringLiteral("26"))) << "the first message shown has its time";

    // Scrolling to the top reads the page before; the message that was first stays where it
    // was on screen while the rows above it are measured, and its separator collapses.
    QSignalSpy older(model, &MCChatDialogModel::olderLoaded);
    // Both spies are set up before the scroll, because the scroll is what starts the read.
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    // The message the user picked stays picked while rows come in above it.
    table->selectionModel()->setCurrentIndex(model->index(model->cellRowOfMessage(QStringLiteral("30"))),
        QItemSelectionModel::ClearAndSelect);
    // The dialog opened at the bottom, so this is a real change of value, and reaching the top
    // asks for the page before.
    table->verticalScrollBar()->setValue(0);
    const auto screenTop = [&](const QString& msgId) {
        return table->rowTop(model->cellRowOfMessage(msgId)) - table->verticalScrollBar()->value();
    };
    // Measured right after the scroll and before the event loop runs again, so the older rows
    // cannot be in yet. This is the place the message has to keep.
    const int top = screenTop(QStringLiteral("26"));
    ASSERT_TRUE(older.wait(corvanel::test::kPatienceMs));
    EXPECT_EQ(older.first().at(0).toInt(), 20);
    // Rows that were just inserted have provisional heights until they are measured, and the
    // scroll offset is corrected as that happens. The position is final only once each visible row
    // has been measured; a first row below 0 means that nothing is visible yet.
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        const auto [first, last] = table->visibleRows();
        for (int r = first; r <= last; ++r) {
            if (!table->isMeasured(r)) {
                return false;
            }
        }
        return first >= 0;
    }, kWaitMs));
    EXPECT_EQ(ids().first(), QStringLiteral("6"));
    QStringList expectedIds;
    for (int i = 6; i <= 45; ++i) {
        expectedIds << QString::number(i);
    }
    EXPECT_EQ(ids(), expectedIds) << "oldest first, the page before the rows it continues";
    ASSERT_EQ(inserts.count(), 1) << "the page goes in as one insert";
    // Twenty messages of two rows each make forty rows, 1 to 40. Row 0 stays in front of them.
    EXPECT_EQ(inserts.first().at(1).toInt(), 1);
    EXPECT_EQ(inserts.first().at(2).toInt(), 40);
    const QModelIndex picked = table->selectionModel()->currentIndex();
    // Message 30 was at row 10 when message 26 was first; forty rows came in above it, so it is at
    // row 50 now. The selection has to move with the message and not stay on the row number.
    EXPECT_EQ(picked.row(), model->cellRowOfMessage(QStringLiteral("30")));
    EXPECT_TRUE(table->selectionModel()->isSelected(picked));
    EXPECT_EQ(table->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(screenTop(QStringLiteral("26")), top) << "no jump when a page arrives";
    EXPECT_FALSE(separatorShown(QStringLiteral("26"))) << "a minute after the page's last message";
    EXPECT_TRUE(separatorShown(QStringLiteral("6")));
    EXPECT_TRUE(model->hasOlder());

    // A new message while the last page is being read: both land, the older rows stay.
    table->verticalScrollBar()->setValue(0);
    // The flag is up as soon as the scroll returns, and the page itself arrives later. The
    // delivery that follows therefore falls into a read that is still running.
    ASSERT_TRUE(model->loadingOlder());
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("新消息")), 0);
    // Forty shown, five left in the store and the new one make 46. The last page holds five
    // messages where twenty were asked for, and nothing older remains.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return model->messageCount() == 46 && !model->loadingOlder(); }, kWaitMs));
    EXPECT_EQ(ids().first(), QStringLiteral("1"));
    EXPECT_FALSE(model->hasOlder());
    EXPECT_FALSE(table->isAtBottom()) << "reading at the top is not pulled to the new message";

    // Changes in a page loaded earlier show at the next reload: a revoked message turns into
    // its notice, a deleted one goes.
    messages.at(2)->revokeMessage();
    // The list starts at id 1, so index 2 is message 3 and index 4 is message 5. These are the
    // objects that were stored; the dialog learns of both changes through the reload below.
    ASSERT_TRUE(messages.at(4)->deleteMessage());
    dialog.reloadAllMessages();
    // The deleted message going away shows that the reload is through. The revoked one keeps its
    // row, so 46 messages become 45.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return model->cellRowOfMessage(QStringLiteral("5")) < 0; }, kWaitMs));
    EXPECT_EQ(model->messageCount(), 45);
    // Turns the row back into a message index: message 3 is at row 6, and 6 / 2 - 1 = 2.
    EXPECT_EQ(model->messageAt(model->cellRowOfMessage(QStringLiteral("3")) / 2 - 1).mimeType, MCMimeType::Revoked);
    EXPECT_EQ(ids().first(), QStringLiteral("1"));
}

// Plays two voice messages from two action objects, the dialog's own and a second one that stands
// for another table. One voice at a time has to hold across both, so it cannot rest on the state
// of a single object.
TEST_F(ChatDialogTest, OneVoicePlaysAtATimeAndTheFirstPlayIsStored)
{
    const QUrl clip = serve(QStringLiteral("media/clip.amr"), QByteArray(2048, 'v'));
    // Both messages point to the same clip, so the message id is all that tells which one is
    // playing or was played.
    store({ incoming(1001, MCMimeType::Voice, MCVoiceMessageBody::bodyWithFileURL(clip.toString(), 3, 2048, true)),
        incoming(1002, MCMimeType::Voice, MCVoiceMessageBody::bodyWithFileURL(clip.toString(), 12, 2048, true)) });
    const auto dialog = openDialog(2);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(rowOf(*dialog, 1001).neverPlayed);

    // A click on the first bubble plays it.
    MCChatTableView* table = dialog->tableView();
    const QRect first = table->visualRect(dialog->model()->index(dialog->model()->cellRowOfMessage(QStringLiteral("1001"))));
    // The offsets have to land inside the bubble, 82 pixels from the left and 37 below the row's
    // top. A change to the margins or the bubble's size can move the bubble away from this point.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(62 + 20, first.top() + 16 + 21));
    // Checked right after the click with no waiting: the message counts as playing from the click
    // on, not from when its clip has been downloaded.
    EXPECT_EQ(dialog->actions()->playingVoice(), QStringLiteral("1001"));
    EXPECT_FALSE(rowOf(*dialog, 1001).neverPlayed) << "the dot goes at once";
    // Also read without waiting, so the mark has to be in the database by the time the click
    // returns.
    EXPECT_EQ(scalar("SELECT soundPlayed FROM message WHERE msgId = ?", QStringLiteral("1001")).toInt(), 1)
        << "the played mark is stored";
    EXPECT_EQ(scalar("SELECT soundPlayed FROM message WHERE msgId = ?", QStringLiteral("1002")).toInt(), 0);

    // Another table starting a voice stops this one; starting the second here stops that one.
    MCChatCellActions other(dialog->model(), nullptr);
    other.clickVoice(rowOf(*dialog, 1002));
    EXPECT_EQ(other.playingVoice(), QStringLiteral("1002"));
    EXPECT_TRUE(dialog->actions()->playingVoice().isEmpty());
    dialog->actions()->clickVoice(rowOf(*dialog, 1001));
    EXPECT_TRUE(other.playingVoice().isEmpty());
    EXPECT_EQ(dialog->actions()->playingVoice(), QStringLiteral("1001"));
    // A second click on the playing one stops it.
    dialog->actions()->clickVoice(rowOf(*dialog, 1001));
    EXPECT_TRUE(dialog->actions()->playingVoice().isEmpty());
}

// Follows a file from the first click to its opening, then clicks again, then clicks one whose
// download fails. A click does not report its end, so the end is seen from the opened address or
// from the progress going away.
TEST_F(ChatDialogTest, FileDownloadsWithProgressThenOpensFromTheDownloadFolder)
{
    OpenedUrls opened;
    const QByteArray pdf = "%PDF-1.4\n" + QByteArray(300 * 1024, 'p');
    const QUrl url = serve(QStringLiteral("files/report.pdf"), pdf);
    // No handler is registered for this path, so its download has nothing to deliver.
    const QUrl missing(server.baseUrl().toString() + QStringLiteral("files/missing.pdf"));
    store({ incoming(1001, MCMimeType::File, MCFileMessageBody::bodyWithFileURL(url.toString(), QStringLiteral("报告.pdf"), pdf.size())),
        incoming(1002, MCMimeType::File, MCFileMessageBody::bodyWithFileURL(missing.toString(), QStringLiteral("丢失.pdf"), 10)) });
    const auto dialog = openDialog(2);
    ASSERT_TRUE(dialog);

    QList<QPair<qint64, qint64>> progress;
    // The signal also comes when a transfer ends, and then there is no progress to read, so only
    // values that are present are collected.
    QObject::connect(dialog->actions(), &MCChatCellActions::changed, [&](const QString& id) {
        if (const auto p = dialog->actions()->fileProgress(id)) {
            progress.append(*p);
        }
    });
    dialog->actions()->clickFile(rowOf(*dialog, 1001));
    // The file is opened after it was saved, so this wait also covers the download.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !opened.urls.isEmpty(); }, kWaitMs));
    EXPECT_FALSE(progress.isEmpty());
    EXPECT_FALSE(dialog->actions()->fileProgress(QStringLiteral("1001")).has_value()) << "the bar goes when done";
    const QString path = opened.urls.first().toLocalFile();
    // The opened path has its symbolic links resolved, so the folder is resolved the same way
    // before the two are compared. A temporary folder reached through a link would otherwise not
    // match.
    EXPECT_TRUE(path.startsWith(QFileInfo(CLNMessageCacheMgr::downloadAttachmentDir()).canonicalFilePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), pdf);

    // The second click opens the copy without a new download.
    const int requests = server.requestCount(QStringLiteral("files/report.pdf"));
    dialog->actions()->clickFile(rowOf(*dialog, 1001));
    // Checked without waiting: with the copy in place, the click opens it directly.
    EXPECT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(server.requestCount(QStringLiteral("files/report.pdf")), requests);

    // A failed download opens nothing and leaves no bar.
    dialog->actions()->clickFile(rowOf(*dialog, 1002));
    // A message whose download has not begun has no progress either. Waiting for the request first
    // makes sure that the missing bar means an ended download.
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("files/missing.pdf")));
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] { return !dialog->actions()->fileProgress(QStringLiteral("1002")).has_value(); }, kWaitMs));
    EXPECT_EQ(opened.urls.size(), 2);
}

// Loads two thumbnails whose replies come back in the opposite order to the requests and checks
// that each reaches the message it was asked for, in memory as well as in the disk cache.
TEST_F(ChatDialogTest, PicturesStayWithTheMessageTheyWereLoadedFor)
{
    const QUrl slow = serve(QStringLiteral("thumbs/slow.png"), pngOf(Qt::red));
    // Held until the other has shown, however slow the machine.
    server.holdReplies(QStringLiteral("thumbs/slow.png"));
    const QUrl fast = serve(QStringLiteral("thumbs/fast.png"), pngOf(Qt::blue));
    const auto slowBody = MCImageMessageBody::bodyWithMsgId(1001, slow.toString(), slow.toString(), QSizeF(40, 30), 900000);
    const auto fastBody = MCImageMessageBody::bodyWithMsgId(1002, fast.toString(), fast.toString(), QSizeF(40, 30), 900000);
    MCChatRow a = MCChatRow::fromMessage(incoming(1001, MCMimeType::Image, slowBody));
    MCChatRow b = MCChatRow::fromMessage(incoming(1002, MCMimeType::Image, fastBody));

    MCChatMediaCache media;
    QSignalSpy changed(&media, &MCChatMediaCache::changed);
    // The first call starts the loading and returns a null picture; later calls return the picture
    // once it is there. The waits below therefore simply ask again, which does not start a second
    // request, as the count at the end shows.
    EXPECT_TRUE(media.picture(a).isNull());
    EXPECT_TRUE(media.picture(b).isNull());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !media.picture(b).isNull(); }, kWaitMs));
    EXPECT_EQ(media.picture(b).pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_TRUE(media.progress(QStringLiteral("1001")).has_value()) << "the slow one is still on its way";
    // The reply is let go only after its request has reached the server, so that there is
    // something held to release.
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("thumbs/slow.png")));
    server.releaseHeldReplies(QStringLiteral("thumbs/slow.png"));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !media.picture(a).isNull(); }, kWaitMs));
    EXPECT_EQ(media.picture(a).pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(media.picture(b).pixelColor(1, 1), QColor(Qt::blue)) << "the late reply did not reach the other message";
    // Each thumbnail went into its own message's cache.
    const QColor slowCached = QImage::fromData(slowBody->loadThumbFromCache()).pixelColor(1, 1);
    const QColor fastCached = QImage::fromData(fastBody->loadThumbFromCache()).pixelColor(1, 1);
    // JPEG changes colours slightly, so the channels are checked against limits rather than for
    // equality.
    EXPECT_GT(slowCached.red(), 240); // stored as JPEG
    EXPECT_LT(slowCached.blue(), 20);
    EXPECT_GT(fastCached.blue(), 240);
    EXPECT_LT(fastCached.red(), 20);
    EXPECT_EQ(server.requestCount(QStringLiteral("thumbs/slow.png")), 1);
}

// Opening a chat whose picture never stops arriving once took gigabytes of memory: a thumbnail
// takes no more than a picture's cap, then the cell gives up on it (and asks no more).
TEST_F(ChatDialogTest, AThumbnailThatNeverEndsStopsAtThePictureCap)
{
    // The reply repeats its 256 KiB block for as long as the client keeps reading, so the end has
    // to come from the client.
    server.setReply(QStringLiteral("thumbs/endless.png"),
        corvanel::testserver::HttpReply::endless(QByteArray(256 * 1024, 'p'), "image/png"));
    const QString url = server.baseUrl().toString() + QStringLiteral("thumbs/endless.png");
    const auto body = MCImageMessageBody::bodyWithMsgId(1001, url, url, QSizeF(40, 30), 900000);
    const MCChatRow row = MCChatRow::fromMessage(incoming(1001, MCMimeType::Image, body));
    MCChatMediaCache media;
    EXPECT_TRUE(media.picture(row).isNull());
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("thumbs/endless.png")));
    // Takes up to a minute, since everything up to the cap really travels over the connection
    // before the client gives up.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !media.progress(QStringLiteral("1001")).has_value(); }, 60000));
    EXPECT_TRUE(media.picture(row).isNull());
    // The server may have written more than the client took in, because data sits in socket
    // buffers when the connection is cut. The extra 32 MiB allow for that.
    EXPECT_LT(server.endlessBytesWritten(), kMaxRawReplyBytes + 32 * 1024 * 1024);
    EXPECT_TRUE(body->loadThumbFromCache().isEmpty());
    // The picture was asked for once more after the failure and still caused no second request.
    EXPECT_EQ(server.requestCount(QStringLiteral("thumbs/endless.png")), 1);
}

// Covers the memory side of the picture cache: pictures are scaled down before they are kept, the
// oldest leaves when the budget is full, and a picture that had to leave comes back from its file
// without the network.
TEST_F(ChatDialogTest, PicturesAreKeptAtCellSizeWithinABudgetAndReadAgainFromTheDiskCache)
{
    // Two large pictures whose files are cached; their addresses answer nothing.
    const auto cached = [&](qint64 id, const QColor& color) {
        const QString url = server.baseUrl().toString() + QStringLiteral("pics/none%1.png").arg(id);
        auto body = MCImageMessageBody::bodyWithMsgId(id, url, url, QSizeF(3000, 2000), 1);
        // Puts the encoded file into the message's own disk cache. A single colour keeps 3000 x
        // 2000 pixels small as a PNG, while decoding it still takes its full size in memory.
        EXPECT_TRUE(body->saveFileCacheData(pngOf(color, QSize(3000, 2000)), false));
        EXPECT_LE(body->fileLength(), 499999);
        return MCChatRow::fromMessage(incoming(id, MCMimeType::Image, body));
    };
    const MCChatRow a = cached(1001, Qt::red);
    const MCChatRow b = cached(1002, Qt::blue);
    MCChatMediaCache media;
    // Room for one picture of 1200 x 800.
    media.setBudgetKiB(2 * (1200 * 800 * 4 / 1024 + 64));
    EXPECT_TRUE(media.picture(a).isNull());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !media.picture(a).isNull(); }, kWaitMs));
    // 3000 x 2000 scaled by 0.4, with the proportions kept.
    EXPECT_EQ(media.picture(a).size(), QSize(1200, 800)) << "kept no larger than a cell shows it";
    EXPECT_EQ(media.picture(a).pixelColor(5, 5), QColor(Qt::red));

    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !media.picture(b).isNull(); }, kWaitMs));
    EXPECT_EQ(media.picture(b).pixelColor(5, 5), QColor(Qt::blue));
    // This call does two things: it shows that the first picture had to leave, and by asking for
    // it, it starts the read that the next wait sees finish.
    EXPECT_TRUE(media.picture(a).isNull()) << "the older one made room";
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !media.picture(a).isNull(); }, kWaitMs));
    EXPECT_EQ(media.picture(a).pixelColor(5, 5), QColor(Qt::red)) << "read again from its own cached file";
    // Nothing was asked of the server, so both reads of the first picture came from its file.
    EXPECT_EQ(server.requestCount(QStringLiteral("pics/none1001.png")), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("pics/none1002.png")), 0);
}

TEST_F(ChatDialogTest, APictureWithoutAPreviewAddressShowsItsOwnFile)
{
    // As a picture we sent reads back from the store: the uploaded file, no preview address.
    const QUrl file = serve(QStringLiteral("F000001"), pngOf(Qt::green, QSize(64, 48)));
    // The preview address is empty, so the picture's own address is the one left to load from.
    const auto body = MCImageMessageBody::bodyWithMsgId(1001, QString(), file.toString(), QSizeF(64, 48), 0);
    const MCChatRow row = MCChatRow::fromMessage(incoming(1001, MCMimeType::Image, body));
    MCChatMediaCache media;
    EXPECT_TRUE(media.picture(row).isNull());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !media.picture(row).isNull(); }, kWaitMs));
    EXPECT_EQ(media.picture(row).pixelColor(1, 1), QColor(Qt::green));
    // The colour is exact here, unlike in the thumbnails stored as JPEG: the whole file is kept
    // without loss.
    EXPECT_EQ(QImage::fromData(body->loadFromCache()).pixelColor(1, 1), QColor(Qt::green)) << "kept in its own cache";

    // Read again from there by the next table that shows it.
    MCChatMediaCache next;
    // A new cache object has nothing in memory, so its first answer is null again. The request
    // count of 1 below shows that it then read the file stored by the first object.
    EXPECT_TRUE(next.picture(row).isNull());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !next.picture(row).isNull(); }, kWaitMs));
    EXPECT_EQ(server.requestCount(QStringLiteral("F000001")), 1);
}

// Where the chat's pictures were decoded: on the GUI thread, or on workers.
struct DecodeThreads {
    // Counts decodes by the thread they run on for as long as it lives. The observer is one per
    // process, so two of these at once would take it from each other.
    DecodeThreads()
    {
        MCChatPictureLoader::setDecodeObserver([this] {
            (QThread::currentThread() == qApp->thread() ? onGui : onWorkers) += 1;
        });
    }
    // The observer captures this object, so it is removed before the counters go.
    ~DecodeThreads() { MCChatPictureLoader::setDecodeObserver({}); }
    // Atomic because decodes may run on several workers at once while the test reads the counts.
    std::atomic<int> onGui { 0 };
    std::atomic<int> onWorkers { 0 };
};

// A colleague's phone photo (12 megapixels, megabytes) arrives in the open chat: it is read,
// decoded and stored on workers, kept at the size its cell draws it, follows that size, and its
// thumbnail is stored for the next time.
TEST_F(ChatDialogTest, APhonePhotoIsDecodedOnAWorkerAndKeptAtTheSizeItsCellDrawsIt)
{
    // A text message creates the conversation, so the dialog is open and on screen before the
    // photo arrives.
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("看照片")), 0);
    const auto dialog = openDialog(1);
    ASSERT_TRUE(dialog);
    DecodeThreads decodes;
    const QByteArray photo = corvanel::test::phonePhoto();
    const QUrl address = serve(QStringLiteral("pics/phone.jpg"), photo);
    // Sent as the fields of a server message rather than stored as a finished object, so the
    // client's own parsing of addresses, size and length is part of what is tested.
    ASSERT_GT(ChatService::deliver(server, session.userId,
                  { { "senderId", "u1003" }, { "target", session.userId }, { "msgType", 10 }, { "contentType", "PIC" },
                      { "source", address.toString() }, { "extAttr0", address.toString() }, { "extAttr1", "4032,3024" },
                      { "extAttr2", photo.size() } }),
        0);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog->model()->messageCount() == 2; }, kWaitMs));
    // A copy and not a reference, since it is used again after the window was resized and the
    // model may have changed.
    const MCChatRow row = dialog->model()->messageAt(1);
    ASSERT_EQ(row.mimeType, MCMimeType::Image);
    MCChatTableView* table = dialog->tableView();
    // The size in device pixels at which the cell draws the picture at this moment. It is worked
    // out anew at each call from the cell's width and the screen's pixel ratio and rounded up, so
    // it follows the resize below.
    const auto drawnSize = [&] {
        const int cellRow = dialog->model()->cellRowOfMessage(row.msgId);
        const QSizeF size = MCChatRules::pictureDisplaySize(row.mediaSize, table->visualRect(dialog->model()->index(cellRow)).width());
        const double ratio = table->viewport()->devicePixelRatioF();
        return QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    };
    // Asks for exactly the drawn size. Asking at a new size is also what makes the cache produce
    // the picture again.
    const auto kept = [&] { return dialog->media()->picture(row, { drawnSize(), Qt::IgnoreAspectRatio }); };
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !kept().isNull(); }, kWaitMs));
    // Makes sure that the picture is drawn at less than half its width; otherwise a kept picture
    // of the drawn size would prove little about scaling.
    ASSERT_LT(drawnSize().width(), 4032 / 2);
    // One pixel is allowed for rounding in each direction.
    EXPECT_LE(std::abs(kept().width() - drawnSize().width()), 1) << kept().width() << " for " << drawnSize().width();
    EXPECT_LE(std::abs(kept().height() - drawnSize().height()), 1) << kept().height() << " for " << drawnSize().height();

    // The server's thumbnail is stored as before (a JPEG), no larger than a cell ever shows it.
    const auto body = std::dynamic_pointer_cast<MCImageMessageBody>(row.body);
    ASSERT_TRUE(body);
    const QByteArray stored = body->loadThumbFromCache();
    // FF D8 are the two bytes a JPEG file starts with.
    ASSERT_TRUE(stored.startsWith("\xFF\xD8")) << stored.left(8).toHex().toStdString();
    const QImage thumb = QImage::fromData(stored);
    // 4032 x 3024 is 4:3, so the longer side is at the limit and the other is three quarters of
    // it.
    EXPECT_EQ(thumb.size(), QSize(MCChatMediaCache::kMaxPictureSide, MCChatMediaCache::kMaxPictureSide * 3 / 4));

    // A narrower window draws it smaller: it is made again at that size, from the stored file.
    const QSize wide = drawnSize();
    dialog->resize(520, 500);
    // Waits until the drawn width is below four fifths of what it was: 400 wide has to become less
    // than 320. A change of only a few pixels could not be told from rounding.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return drawnSize().width() * 5 < wide.width() * 4; }, kWaitMs));
    table->viewport()->repaint();
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        // Painting goes on while waiting, so that the cell asks for its picture at the new size as
        // it would on screen.
        table->viewport()->update();
        return std::abs(kept().width() - drawnSize().width()) <= 1;
    }, kWaitMs)) << kept().width() << " for " << drawnSize().width();
    // Both sizes came from one download, so the smaller one was made from what was stored.
    EXPECT_EQ(server.requestCount(QStringLiteral("pics/phone.jpg")), 1);

    // Shows that the observer was called at all. Without this, the zero for the GUI thread would
    // also hold if nothing had been counted.
    EXPECT_GT(decodes.onWorkers.load(), 0);
    EXPECT_EQ(decodes.onGui.load(), 0) << "the GUI thread decoded a picture";
}

// A reply that must not become a picture, tried as a thumbnail or as the picture's own file, as
// the two are loaded and stored separately.
struct RefusedPictureCase {
    const char* name;
    QByteArray reply;
    bool whole; // the message has no thumbnail address: its own file is asked for
};

void PrintTo(const RefusedPictureCase& c, std::ostream* os) { *os << c.name; }

// The same fixture with one refused reply for each run.
class ChatRefusedPictureTest : public ChatDialogTest, public ::testing::WithParamInterface<RefusedPictureCase> {};

// A reply that is no picture (an error page answered 200, a cut file, a header that announces
// gigapixels) shows the failed picture's placeholder, stores nothing, and is not asked again.
TEST_P(ChatRefusedPictureTest, ShowsTheFailureStoresNothingAndIsNotAskedAgain)
{
    const RefusedPictureCase& c = GetParam();
    const QUrl address = serve(QStringLiteral("pics/refused"), c.reply);
    // For the whole-file cases the thumbnail address is left empty, as in the message of a picture
    // without a preview; the other cases name the same address for both.
    const auto body = MCImageMessageBody::bodyWithMsgId(
        1001, c.whole ? QString() : address.toString(), address.toString(), QSizeF(400, 300), c.whole ? 0 : 900000);
    const MCChatRow row = MCChatRow::fromMessage(incoming(1001, MCMimeType::Image, body));
    MCChatMediaCache media;
    EXPECT_TRUE(media.picture(row).isNull());
    // A failed picture and one still on its way both give a null picture, so the failure is asked
    // about separately.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return media.pictureFailed(row.msgId); }, kWaitMs));
    EXPECT_FALSE(media.progress(row.msgId).has_value()) << "the bar goes";
    EXPECT_TRUE(media.picture(row).isNull());
    // Both disk caches are looked at. A bad reply that was kept there would be read again the next
    // time the chat is opened.
    EXPECT_TRUE(body->loadThumbFromCache().isEmpty());
    EXPECT_TRUE(body->loadFromCache().isEmpty());
    EXPECT_EQ(media.keptKiB(), 0);
    // Keeps asking for 300 ms, as a cell does each time it is painted. A second request within
    // that time fails the check.
    EXPECT_TRUE(corvanel::test::staysFalse([&] {
        media.picture(row);
        return server.requestCount(QStringLiteral("pics/refused")) > 1;
    }, 300));
}

// The cut PNG keeps its first 300 bytes, so it has a valid signature and header and fails only
// when its pixel data ends early. The error page and the announced giant size are tried both ways.
INSTANTIATE_TEST_SUITE_P(Cases, ChatRefusedPictureTest,
    ::testing::Values(
        RefusedPictureCase { "error_page", "<html><body>502 Bad Gateway</body></html>", false },
        RefusedPictureCase { "error_page_whole", "<html><body>502 Bad Gateway</body></html>", true },
        RefusedPictureCase { "cut_png", pngOf(Qt::red, QSize(400, 300)).left(300), false },
        RefusedPictureCase { "header_bomb", corvanel::test::pngHeaderBomb(), false },
        RefusedPictureCase { "header_bomb_whole", corvanel::test::pngHeaderBomb(), true }),
    [](const auto& info) { return std::string(info.param.name); });

// Many phone photos through one table: each kept at the size asked, and all of them within
// the budget, the older ones made room.
TEST_F(ChatDialogTest, ManyPhonePhotosStayWithinTheMemoryBudget)
{
    DecodeThreads decodes;
    const QByteArray photo = corvanel::test::phonePhoto();
    const QSize drawn(400, 300);
    MCChatMediaCache media;
    // Half of 4096 KiB is 2048. A picture of 400 x 300 takes about 469 KiB, so four take 1875 and
    // fit, while five would take 2344.
    const qint64 budget = 4 * 1024; // pictures get half: four of 400 x 300
    media.setBudgetKiB(budget);
    QList<MCChatRow> rows;
    for (int i = 0; i < 12; ++i) {
        // Each message gets its own address and id, so that none can be served from what another
        // one loaded.
        const QUrl address = serve(QStringLiteral("pics/phone%1.jpg").arg(i), photo);
        const auto body = MCImageMessageBody::bodyWithMsgId(1001 + i, address.toString(), address.toString(),
            QSizeF(4032, 3024), photo.size());
        rows.append(MCChatRow::fromMessage(incoming(1001 + i, MCMimeType::Image, body)));
    }
    // One after the other: each picture has to be complete at the asked size before the next is
    // requested, and the budget has to hold after each step, not just at the end.
    for (const MCChatRow& row : rows) {
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return !media.picture(row, { drawn, Qt::IgnoreAspectRatio }).isNull(); }, kWaitMs))
            << row.msgId.toStdString();
        EXPECT_EQ(media.picture(row, { drawn, Qt::IgnoreAspectRatio }).size(), drawn);
        EXPECT_LE(media.keptKiB(), budget);
    }
    // Counted without running the event loop. Asking for a picture that had to leave gives null
    // here, even though it may start a new read.
    int kept = 0;
    for (const MCChatRow& row : rows) {
        kept += !media.picture(row, { drawn, Qt::IgnoreAspectRatio }).isNull();
    }
    // Four fit by their pixels alone; three are accepted too, as the cache may charge more than
    // the pixels.
    EXPECT_GE(kept, 3);
    EXPECT_LE(kept, 4);
    EXPECT_EQ(decodes.onGui.load(), 0);
}

// Two servers hold a picture, its preview and a voice under the same paths (file ids count up
// on each): every message shows and plays its own, asked of its own server, in this table and
// in the next one, which reads the cached files.
TEST_F(ChatDialogTest, PicturesAndVoicesWhoseAddressesEndAlikeAreEachTheirOwn)
{
    // A second server with the same paths on another port, so the two sets of addresses differ
    // only before the path. A cache that went by the last part of an address would mix them up.
    corvanel::testserver::TestServer second;
    second.setRecording(true); // the tests read back what the client sent
    ASSERT_TRUE(second.start()) << second.errorString().toStdString();
    const QString picture = QStringLiteral("storage/file/download/F000001");
    const QString preview = QStringLiteral("storage/file/download/F000002");
    const QString voice = QStringLiteral("storage/file/download/F000003.amr");
    // What one server holds, and the ids of its messages: firstId is the picture with a preview,
    // the next one the same picture without, and the one after that the voice.
    struct Source {
        corvanel::testserver::TestServer* on;
        QColor color;
        QByteArray sound;
        qint64 firstId;
    };
    // Red against blue and two different sounds, so that any exchange between the servers is
    // visible in the result. The ids are 1001 to 1003 and 1011 to 1013.
    const Source sources[] = { { &server, Qt::red, "first server's voice", 1001 },
        { &second, Qt::blue, "second server's voice", 1011 } };
    QList<MCMessagePtr> messages;
    for (const Source& source : sources) {
        // Does what serve() does, but on the server it is given.
        const auto put = [&](const QString& path, const QByteArray& bytes) {
            source.on->registerHandler(path, [bytes](const HttpRequestRecord&) { return HttpReply::raw(bytes, "application/octet-stream"); });
            return source.on->baseUrl().toString() + path;
        };
        const QByteArray png = pngOf(source.color);
        const QString pictureUrl = put(picture, png);
        // Half the width and height of the picture's 40 x 30, so it may be scaled up for the cell.
        // That is why colours are compared with nearly() and not exactly.
        const QString previewUrl = put(preview, pngOf(source.color, QSize(20, 15)));
        const QString voiceUrl = put(voice, source.sound);
        messages << incoming(source.firstId, MCMimeType::Image,
            MCImageMessageBody::bodyWithMsgId(source.firstId, previewUrl, pictureUrl, QSizeF(40, 30), png.size()));
        messages << incoming(source.firstId + 1, MCMimeType::Image,
            MCImageMessageBody::bodyWithMsgId(source.firstId + 1, QString(), pictureUrl, QSizeF(40, 30), png.size()));
        messages << incoming(source.firstId + 2, MCMimeType::Voice,
            MCVoiceMessageBody::bodyWithFileURL(voiceUrl, 0.01, source.sound.size(), true));
    }
    // A first message is drawn from the whole picture when that is cached already (the second
    // message downloads it), and then never asks for its preview: the pictures wait until each
    // preview has shown, so that both addresses are asked of every server.
    for (const Source& source : sources) {
        source.on->holdReplies(picture);
    }
    store(messages);
    const auto dialog = openDialog(int(messages.size()));
    ASSERT_TRUE(dialog);

    // Waits for the picture of one message and takes a pixel of it. If none came, an invalid
    // colour is returned; its channels are 0, which matches neither red nor blue.
    const auto colourOf = [&](MCChatMediaCache& media, qint64 id) {
        const MCChatRow& row = rowOf(*dialog, id);
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return !media.picture(row).isNull(); }, kWaitMs)) << id;
        const QImage image = media.picture(row);
        return image.isNull() ? QColor() : image.pixelColor(1, 1);
    };
    // The whole pictures are still held back, so what shows here can only be the previews.
    for (const Source& source : sources) {
        const QColor shown = colourOf(*dialog->media(), source.firstId);
        EXPECT_TRUE(nearly(shown, source.color)) << source.firstId << ' ' << shown.name().toStdString();
        EXPECT_GT(source.on->requestCount(preview), 0) << source.firstId;
    }
    // Now each server lets its picture go, and the messages without a preview can be drawn.
    for (const Source& source : sources) {
        source.on->releaseHeldReplies(picture);
        const QColor shown = colourOf(*dialog->media(), source.firstId + 1);
        EXPECT_TRUE(nearly(shown, source.color)) << source.firstId + 1 << ' ' << shown.name().toStdString();
        EXPECT_GT(source.on->requestCount(picture), 0) << source.firstId + 1;
    }
    // The next table shows each from its own cached file, one after the other.
    MCChatMediaCache next;
    for (const Source& source : sources) {
        // This cache has nothing in memory, so what it shows first has to be read from disk, where
        // the two servers' files must have been kept apart.
        for (const qint64 id : { source.firstId, source.firstId + 1 }) {
            const QColor shown = colourOf(next, id);
            EXPECT_TRUE(nearly(shown, source.color)) << id << ' ' << shown.name().toStdString();
        }
    }

    // A new player is made once the clip is there, so a growing list marks the start of playback.
    // The file handed to that player is then read and compared with its own server's sound.
    for (const Source& source : sources) {
        const qsizetype before = players.size();
        dialog->actions()->clickVoice(rowOf(*dialog, source.firstId + 2));
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return players.size() > before; }, kWaitMs));
        QFile played(players.last()->lastUrl().toLocalFile());
        ASSERT_TRUE(played.open(QIODevice::ReadOnly));
        EXPECT_EQ(played.readAll(), source.sound);
    }
    // The second server was asked for its voice itself; it was not taken from the one the first
    // server holds under the same path.
    EXPECT_EQ(second.requestCount(voice), 1);
}

// The readers of a group message open beside the count (ReadReceiptListTest); a private
// message has no group to ask, and a click in another list is not this dialog's.
TEST_F(ChatDialogTest, AClickOnAPrivateReadStateOrInAnotherListOpensNoReaders)
{
    // Turned into a sent message, since a read state belongs to what the user sent. The chat type
    // stays private, so there is no group behind it.
    MCMessagePtr sent = incoming(1001, MCMimeType::Text, MCTextMessageBody::bodyWithStringText(QStringLiteral("大家好")));
    sent->setDirection(MCDirection::Outgoing);
    sent->setFrom(session.userId);
    sent->setTo(QStringLiteral("u1003"));
    sent->setMsgSendState(MCSendState::Sent);
    sent->setRemoteUnread(1);
    store({ sent });
    const auto dialog = openDialog(1);
    ASSERT_TRUE(dialog);
    MCChatTableView* table = dialog->tableView();
    // In screen coordinates, which is how clickReadState takes the place of the click.
    const QPoint click = table->viewport()->mapToGlobal(QPoint(400, 60));

    // A click in another list (history, collections) is not this dialog's.
    QWidget elsewhere;
    // An action object with its own widget and no model stands for the other list. Both widgets
    // are searched afterwards, since a list of readers could turn up in either.
    MCChatCellActions other(nullptr, &elsewhere);
    other.clickReadState(dialog->model()->messageAt(0), click);
    EXPECT_EQ(table->findChild<MCGroupMsgUnreadListVC*>(), nullptr);
    EXPECT_EQ(elsewhere.findChild<MCGroupMsgUnreadListVC*>(), nullptr);

    dialog->actions()->clickReadState(dialog->model()->messageAt(0), click);
    EXPECT_EQ(table->findChild<MCGroupMsgUnreadListVC*>(), nullptr);
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/group/unreadList")), 0);
}

TEST_F(ChatDialogTest, APreviewedPictureClosesOnAClickOrEscape)
{
    // The text is only there to create the conversation. The previewed picture comes from the
    // notification and need not belong to a message.
    store({ incoming(1001, MCMimeType::Text, MCTextMessageBody::bodyWithStringText(QStringLiteral("看图"))) });
    const auto dialog = openDialog(1);
    ASSERT_TRUE(dialog);
    // A fresh profile may not have the folder yet. The picture has to lie in there, because files
    // from elsewhere are refused, as the last part of this test shows.
    ASSERT_TRUE(QDir().mkpath(CLNMessageCacheMgr::downloadAttachmentDir()));
    const QString path = CLNMessageCacheMgr::downloadAttachmentDir() + QStringLiteral("/preview.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngOf(Qt::green, QSize(320, 240)));
    file.close();
    // Opens the preview as a click on a picture does, through the notification with the file's
    // address and the point. The QPointer turns null once the preview is deleted, which is how the
    // checks below see it close.
    const auto preview = [&] {
        corvanel::NotificationCenter::defaultCenter().post(kNotifyChatClickAtImage,
            { { kNotifyKeyCacheURL, QUrl::fromLocalFile(path) }, { kNotifyKeyPoint, QPoint(10, 10) } });
        // Opens once the picture was read on a worker.
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return dialog->imagePreview() != nullptr; }, kWaitMs));
        return QPointer<QWidget>(dialog->imagePreview());
    };

    // It opens over the chat's window, wherever that stands.
    dialog->window()->move(50, 40);
    QPointer<QWidget> window = preview();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // The window system may place a window some time after it was shown, so the position is waited
    // for. Up to 4 pixels, across and down together, are allowed between the two centres.
    EXPECT_TRUE(corvanel::test::waitUntil(
        [&] { return window && (window->frameGeometry().center() - dialog->window()->frameGeometry().center()).manhattanLength() <= 4; },
        kWaitMs))
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return !window; }, kWaitMs));

    window = preview();
    ASSERT_TRUE(window);
    QTest::mouseClick(window, Qt::LeftButton, {}, window->rect().center());
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return !window; }, kWaitMs));

    // A file outside our download folders is never shown.
    const QString outside = QDir::temp().filePath(QStringLiteral("corvanel-preview-outside.png"));
    // QFile::copy refuses to overwrite, so a file left behind by an earlier run would make the
    // copy fail.
    QFile::remove(outside);
    ASSERT_TRUE(QFile::copy(path, outside));
    corvanel::NotificationCenter::defaultCenter().post(kNotifyChatClickAtImage,
        { { kNotifyKeyCacheURL, QUrl::fromLocalFile(outside) }, { kNotifyKeyPoint, QPoint(10, 10) } });
    EXPECT_EQ(dialog->imagePreview(), nullptr);
    QFile::remove(outside);
}

TEST_F(ChatDialogTest, APictureIsPreviewedOnlyOnceItsFileArrived)
{
    const QUrl good = serve(QStringLiteral("pics/good.png"), pngOf(Qt::green, QSize(64, 48)));
    const QUrl gone(server.baseUrl().toString() + QStringLiteral("pics/gone.png"));
    const auto goodBody = MCImageMessageBody::bodyWithMsgId(1001, good.toString(), good.toString(), QSizeF(64, 48), 600000);
    const auto goneBody = MCImageMessageBody::bodyWithMsgId(1002, gone.toString(), gone.toString(), QSizeF(64, 48), 600000);
    // Without a model or a widget, the click has nothing to act on but the notification, which is
    // what this test watches.
    MCChatCellActions actions(nullptr, nullptr);
    observe(kNotifyChatClickAtImage);

    // The picture that cannot be loaded is clicked first, so its answer does not come in after the
    // test has finished looking.
    actions.clickImage(MCChatRow::fromMessage(incoming(1002, MCMimeType::Image, goneBody)), QPoint(10, 10));
    actions.clickImage(MCChatRow::fromMessage(incoming(1001, MCMimeType::Image, goodBody)), QPoint(20, 30));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return count(kNotifyChatClickAtImage) == 1; }, kWaitMs));
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("pics/gone.png")));
    const QVariantMap info = lastUserInfo(kNotifyChatClickAtImage);
    const QUrl file = info.value(kNotifyKeyCacheURL).toUrl();
    EXPECT_TRUE(file.isLocalFile());
    // The notification has to name a file that is complete at that moment, so it is opened and its
    // colour is read.
    EXPECT_EQ(QImage(file.toLocalFile()).pixelColor(1, 1), QColor(Qt::green));
    // The two clicks used different points; 20, 30 shows that the notification belongs to the
    // second.
    EXPECT_EQ(info.value(kNotifyKeyPoint).toPoint(), QPoint(20, 30));
    // The missing picture's answer came (its request is answered before the good one's
    // notification could be counted), and it posted nothing.
    EXPECT_EQ(count(kNotifyChatClickAtImage), 1);
}

// A calendar message of the schedule app opens that event's window, loaded from the server.
TEST_F(ChatDialogTest, ACalendarMessageOpensItsEvent)
{
    // The schedule is loaded through HelperClient's own address, so it is pointed at the test
    // server before the click.
    HelperClient::setServerURL(server.baseUrl().toString());
    MCChatCellActions actions(nullptr, nullptr);
    // The id in the link is what ties the steps together: 501 has to be sent as scheduleId and
    // come back as the window's event.
    const auto body = MC3rdPartyMessageBody::bodyWithStringText(
        QStringLiteral("日程邀请"), QStringLiteral("corvanel://schedule.cal?id=501"));
    actions.clickThirdParty(MCChatRow::fromMessage(incoming(1001, MCMimeType::Text, body)));
    MCEventDetailVC* window = nullptr;
    // The click returns nothing, so the window is searched for among the top-level widgets. It
    // counts once it is visible and has its event, since it exists before the server's answer is
    // in.
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = top->findChild<MCEventDetailVC*>(); found && top->isVisible() && found->event()) {
                window = found;
            }
        }
        return window != nullptr;
    }, kWaitMs));
    EXPECT_EQ(window->event()->eventId, 501);
    EXPECT_TRUE(window->labAllText()->text().contains(QStringLiteral("季度产品评审")));
    EXPECT_EQ(server.lastRequest(QStringLiteral("sps/helper/schedule/getScheduleDetail"))->param(QStringLiteral("scheduleId")),
        QStringLiteral("501"));
    // Opened by the click and not owned by this test, so it is closed here and does not show up
    // among the windows of later tests.
    window->window()->close();
}

TEST_F(ChatDialogTest, ALinkPreviewIsAskedForOncePerMessage)
{
    MCChatMediaCache media;
    const auto body = MCURLMessageBody::create();
    body->setUrl(QUrl(QStringLiteral("https://example.com/news")));
    MCChatRow row = MCChatRow::fromMessage(incoming(1001, MCMimeType::Link, body));
    // Asked five times before there is an answer, as happens when a cell is painted again and
    // again while its preview is on the way.
    for (int i = 0; i < 5; ++i) {
        media.linkPreview(row);
    }
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return media.linkPreview(row).answered; }, kWaitMs));
    // Five more times after the answer, with the event loop running in between, so that a request
    // started by one of them would be counted.
    for (int i = 0; i < 5; ++i) {
        media.linkPreview(row);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(media.linkRequestCount(QStringLiteral("1001")), 1);
}

TEST_F(ChatDialogTest, AWhisperMessageBurnsThirtySecondsAfterItWasSeen)
{
    // One secret and one ordinary message in the same conversation. The dialog opens on the
    // ordinary one alone, which is why one message is expected and not two.
    store({ incoming(1001, MCMimeType::Text, MCTextMessageBody::bodyWithStringText(QStringLiteral("阅后即焚")), true),
        incoming(1002, MCMimeType::Text, MCTextMessageBody::bodyWithStringText(QStringLiteral("普通")), false) });
    const auto dialog = openDialog(1);
    ASSERT_TRUE(dialog);
    observe(kNotifyDialogVCMessageNeedDelete);
    corvanel::NotificationCenter::defaultCenter().post(
        kNotifyTurnOnSecretMode, { { kNotifyKeyConversationId, dialog->conversation()->conversationId() } });
    // Both modes show a single message, so the count alone would not tell that the mode has
    // changed; the id has to be 1001 as well.
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        return dialog->model()->messageCount() == 1 && dialog->model()->messageAt(0).msgId == QStringLiteral("1001");
    }, kWaitMs));
    EXPECT_TRUE(dialog->secretTimerActive());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog->model()->messageAt(0).snapBegin > 0; }, kWaitMs))
        << "the countdown starts once the message is seen while active";

    // The clock is moved instead of waiting, and the tick is called by hand instead of by the
    // timer. At 29 seconds nothing may happen; 1.5 more make 30.5, past the limit of 30.
    corvanel::Clock::advance(29'000);
    dialog->secretTick();
    EXPECT_EQ(count(kNotifyDialogVCMessageNeedDelete), 0);
    corvanel::Clock::advance(1'500);
    dialog->secretTick();
    // The notification is posted and the row leaves the model within the tick itself. The database
    // row goes later, so that one is waited for.
    EXPECT_EQ(count(kNotifyDialogVCMessageNeedDelete), 1);
    EXPECT_EQ(dialog->model()->messageCount(), 0);
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return rows(QStringLiteral("1001")) == 0; }, kWaitMs));

    // Leaving the mode stops the timer and brings back the ordinary message, which the burning did
    // not touch.
    dialog->turnOffSecretMode();
    EXPECT_FALSE(dialog->secretTimerActive());
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return dialog->model()->messageCount() == 1; }, kWaitMs));
}

// Part of a text, picked with the mouse as a user drags over it, is what the copy key and the
// message's copy action copy, faces as their codes; a press elsewhere drops it.
TEST_F(ChatDialogTest, PartOfATextIsSelectedWithTheMouseAndCopied)
{
    // Holds Chinese, English and a face, so the copied text shows whether the face comes out as
    // its code and in the right place.
    const QString text = QStringLiteral("你好[微笑]，这是一条可以选择的消息 with a few English words at its end");
    ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, text), 0);
    const auto dialog = openDialog(1);
    ASSERT_TRUE(dialog);
    MCChatTableView* table = dialog->tableView();
    const int cellRow = MCChatRules::cellRowOf(0);
    const QModelIndex cell = dialog->model()->index(cellRow);
    table->scrollTo(cell);
    // The row's height is provisional until it is measured, and the points below are taken from
    // its rectangle.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return table->isMeasured(cellRow); }, kWaitMs));
    auto* delegate = qobject_cast<MCChatTextCellDelegate*>(table->itemDelegateForIndex(cell));
    ASSERT_TRUE(delegate);
    const QRect rect = table->visualRect(cell);
    // The delegate lays the text out relative to the row. Moved by the row's corner, the rectangle
    // is in viewport coordinates, where the mouse events are sent.
    const QRectF textRect = delegate->layout(dialog->model()->messageAt(0), QSizeF(rect.size())).picture.translated(rect.topLeft());
    QWidget* viewport = table->viewport();
    // Press, move, release. The move is built by hand so that it carries the held left button,
    // which is what makes it a drag and not a hover.
    const auto drag = [&](const QPointF& from, const QPointF& to) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, from.toPoint());
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to.toPoint());
    };
    // The clipboard is emptied first; otherwise text from the case before could pass for a copy
    // that did not happen.
    const auto copyKey = [&] {
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text();
    };
    // One pixel in and four down is inside the first line, before its first character. The middle
    // point is at the same height, so a drag between the two stays in the first line.
    const QPointF start = textRect.topLeft() + QPointF(1, 4);
    const QPointF middle(textRect.center().x(), textRect.top() + 4);
    const QPointF past(textRect.right() - 2, textRect.bottom() + 6); // below the text: up to its end
    // Taken before anything is selected, to compare the drawing with later.
    const QImage unselected = viewport->grab().toImage();

    enum class Part { Whole, Head, Tail };
    struct Case {
        const char* name;
        QPointF from;
        QPointF to;
        Part part;
    };
    // The head is also dragged from right to left: the end of the selection then comes before its
    // start, and the result has to be the same part of the text.
    const Case cases[] = {
        { "whole", start, past, Part::Whole },
        { "head", start, middle, Part::Head },
        { "head_dragged_back", middle, start, Part::Head },
        { "tail", middle, past, Part::Tail },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drag(c.from, c.to);
        const QString copied = copyKey();
        // The copy key and the delegate have to agree on what is selected.
        EXPECT_EQ(delegate->selectedText(), copied);
        switch (c.part) {
        case Part::Whole:
            EXPECT_EQ(copied, text);
            break;
        case Part::Head:
            // Not empty is checked first, since each string starts and ends with the empty one.
            EXPECT_FALSE(copied.isEmpty());
            EXPECT_LT(copied.size(), text.size());
            EXPECT_TRUE(text.startsWith(copied)) << copied.toStdString();
            break;
        case Part::Tail:
            EXPECT_FALSE(copied.isEmpty());
            EXPECT_LT(copied.size(), text.size());
            EXPECT_TRUE(text.endsWith(copied)) << copied.toStdString();
            break;
        }
        // The selection is drawn over the text.
        EXPECT_NE(viewport->grab().toImage().copy(textRect.toRect()), unselected.copy(textRect.toRect()));
    }

    // The message's copy action takes the selected part too; a press beside the text drops it,
    // and the action copies the whole message again.
    drag(start, middle);
    // Selected again, because the last case left the tail picked. The menu's copy has to give this
    // part and not the whole text.
    const QString head = delegate->selectedText();
    ASSERT_FALSE(head.isEmpty());
    QGuiApplication::clipboard()->clear();
    dialog->runMessageMenuAction(QStringLiteral("复制"), cellRow);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), head);
    // Near the bottom edge of the row, below the text but still in the same cell.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(rect.center().x(), rect.bottom() - 2));
    EXPECT_TRUE(delegate->selectedText().isEmpty());
    QGuiApplication::clipboard()->clear();
    dialog->runMessageMenuAction(QStringLiteral("复制"), cellRow);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

TEST_F(ChatDialogTest, ReadOnlyConversationsHaveNoInputAndPanelsMaskTheFrame)
{
    // A kind of conversation and whether it takes input. The last case is private by its type and
    // read-only by its id, so both have to be looked at.
    struct Case {
        qint64 type;
        QString id;
        bool readOnly;
    };
    for (const Case& c : { Case { MCChatType::Private, QStringLiteral("prv_u1003"), false },
             Case { MCChatType::ServiceAccount, QStringLiteral("server_a1"), true },
             Case { MCChatType::ThirdParty, QStringLiteral("3rdApp_x"), true },
             Case { MCChatType::Private, QString(GroupKey_System), true } }) {
        const MCConversationPtr conversation = MCConversation::create();
        conversation->setType(c.type);
        conversation->setConversationId(c.id);
        std::unique_ptr<MCChatPrivateFrameVC> frame(MCChatPrivateFrameVC::buildWithConversation(conversation));
        // The frame's hidden input and the conversation's own answer are compared with the same
        // expectation, so the two cannot drift apart.
        EXPECT_EQ(frame->inputCollapsed(), c.readOnly) << c.id.toStdString();
        EXPECT_EQ(conversation->readOnly(), c.readOnly) << c.id.toStdString();
    }

    const MCConversationPtr conversation = MCConversation::create();
    conversation->setType(MCChatType::Private);
    conversation->setConversationId(QStringLiteral("prv_u1003"));
    // A second frame with an ordinary conversation, so that the input is there to begin with and
    // the last notification has something to hide.
    MCChatPrivateFrameVC frame(conversation);
    frame.resize(600, 500);
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.post(kNotifyHomeNeedShowHistoryMessage);
    // A QPointer, to see below that the first mask is deleted once the second panel has taken its
    // place.
    QPointer<QWidget> firstMask = frame.maskView();
    ASSERT_TRUE(firstMask);
    center.post(kNotifyHomeNeedShowGroupSetting);
    EXPECT_NE(frame.maskView(), firstMask.data()) << "a second panel replaces the mask";
    // The replaced mask is deleted on a later turn of the event loop, so this is waited for.
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return bool(!firstMask); }));
    center.post(kNotifyHomeNeedHideGroupSetting);
    EXPECT_EQ(frame.maskView(), nullptr);
    // A conversation may become read-only while it is open; the frame then has to hide its input
    // without being built again.
    center.post(kNotifyConversationSetToReadOnlyMode);
    EXPECT_TRUE(frame.inputCollapsed());
}

// Stores fourteen kinds of message, each received and sent, lets their pictures arrive, and then
// inspects the pixels of each drawn row. A kind that draws nothing, draws a placeholder or draws
// what another kind draws fails.
TEST_F(ChatDialogTest, EveryKindDrawsInBothDirections)
{
    // The picture and the cover have colours of their own, so that their pixels can be counted in
    // a grabbed row.
    const QUrl picture = serve(QStringLiteral("kinds/picture.png"), pngOf(QColor(0x3A, 0x9B, 0xD8), QSize(400, 300)));
    const QUrl cover = serve(QStringLiteral("kinds/cover.png"), pngOf(QColor(0xE8, 0x77, 0x3A), QSize(320, 170)));
    const QUrl clip = serve(QStringLiteral("kinds/clip.amr"), QByteArray(1024, 'v'));
    const QUrl video = serve(QStringLiteral("kinds/video.mp4"), QByteArray(1024, 'm'));
    const QUrl file = serve(QStringLiteral("kinds/report.pdf"), "%PDF-1.4\n");
    // Builds a new body at each call, so the received and the sent message of a kind do not share
    // one. Kinds that are not listed give null.
    const auto bodies = [&](qint64 kind) -> MCMessageBodyPtr {
        switch (kind) {
        case MCMimeType::Text:
            return MCTextMessageBody::bodyWithStringText(QStringLiteral("你好 [微笑]，今天下午三点开会，请准时参加。"));
        case MCMimeType::Image:
            return MCImageMessageBody::bodyWithMsgId(1, picture.toString(), picture.toString(), QSizeF(400, 300), 900000);
        case MCMimeType::Voice:
            return MCVoiceMessageBody::bodyWithFileURL(clip.toString(), 8, 1024, true);
        case MCMimeType::VideoCall: {
            auto call = MCAgoraVideoMessageBody::create();
            call->setSuccess(true);
            call->setDuration(125);
            return call;
        }
        case MCMimeType::AudioCall:
            return MCAgoraAudioMessageBody::create();
        case MCMimeType::Article: {
            auto article = MCArticleMessageBody::create();
            article->setTitle(QStringLiteral("公司年度总结大会圆满召开"));
            article->setSubtitle(QStringLiteral("回顾一年来的成绩，展望新的一年。"));
            article->setImageURL(cover);
            article->setWebLink(QUrl(QStringLiteral("https://example.com/article")));
            return article;
        }
        case MCMimeType::Location:
            return MCGPSMessageBody::bodyWithAddress(QStringLiteral("北京市海淀区中关村大街1号"), { 39.98, 116.31 });
        case MCMimeType::Link: {
            auto link = MCURLMessageBody::create();
            link->setUrl(QUrl(QStringLiteral("https://example.com/news")));
            return link;
        }
        case MCMimeType::GroupSystem:
            return MCTextMessageBody::bodyWithStringText(QStringLiteral("张三邀请李四加入了群聊"));
        case MCMimeType::File:
            return MCFileMessageBody::bodyWithFileURL(file.toString(), QStringLiteral("季度报告.pdf"), 345678);
        case MCMimeType::Vote: {
            auto vote = MCVoteMessageBody::create();
            vote->setVoteContent(QStringLiteral("周五团建去哪里？"));
            return vote;
        }
        case MCMimeType::Lottery: {
            auto lottery = MCLotteryMessageBody::create();
            lottery->setTitle(QStringLiteral("年会抽奖"));
            return lottery;
        }
        case MCMimeType::Revoked:
            return MCRevokeMessageBody::create();
        case MCMimeType::ShortVideo:
            return MCShortVideoMessageBody::bodyWithVideoURL(video.toString(), cover.toString(), 15, QSizeF(320, 180), 1024);
        default:
            return nullptr;
        }
    };
    const qint64 kinds[] = { MCMimeType::Text, MCMimeType::Image, MCMimeType::Voice, MCMimeType::VideoCall,
        MCMimeType::AudioCall, MCMimeType::Article, MCMimeType::Location, MCMimeType::Link, MCMimeType::GroupSystem,
        MCMimeType::File, MCMimeType::Vote, MCMimeType::Lottery, MCMimeType::Revoked, MCMimeType::ShortVideo };
    QList<MCMessagePtr> messages;
    qint64 id = 1000;
    for (const qint64 kind : kinds) {
        // Ids run from 1001 to 1028: odd ones are received and even ones are sent.
        for (const bool sent : { false, true }) {
            MCMessagePtr message = incoming(++id, kind, bodies(kind));
            if (sent) {
                message->setDirection(MCDirection::Outgoing);
                message->setFrom(session.userId);
                message->setTo(QStringLiteral("u1003"));
                message->setMsgSendState(MCSendState::Sent);
                // Among the sent ones, 1004, 1008 and so on are unread by the peer and the others
                // are read, so both states are drawn.
                message->setRemoteUnread(id % 4 == 0 ? 1 : 0);
            }
            messages.append(message);
        }
    }
    store(messages);
    const auto dialog = openDialog(int(messages.size()));
    ASSERT_TRUE(dialog);
    QList<MCChatRow> rows;
    for (int i = 0; i < dialog->model()->messageCount(); ++i) {
        rows.append(dialog->model()->messageAt(i));
        // The store reads a group-system notice back as such only from the group's system
        // sender; these private fixtures read back as texts, so the notice kind is put back.
        for (const MCMessagePtr& message : messages) {
            // Matched by id, because the rows come from the model and the messages from this
            // test's own list.
            if (message->msgIdString() == rows.last().msgId && message->mimeType() == MCMimeType::GroupSystem) {
                rows.last() = MCChatRow::fromMessage(message);
            }
        }
    }
    rows.append(MCChatRow::fromMessage(MCMessage::messageWithNetworkError()));
    // An id of its own lets the comparison at the end leave this row out.
    rows.last().msgId = QStringLiteral("network-error");
    // Puts the corrected rows into the model directly, without going through the store, which
    // would turn the notices into texts again.
    dialog->model()->applySnapshot(rows);

    // Each row draws its own content, in whichever direction: ink inside the content's place
    // away from the avatar, pictures in their own colours, and no two kinds of one direction
    // alike there. Looking at them: CORVANEL_SCREENSHOT_DIR keeps a picture of each pair,
    // CORVANEL_SCREENSHOT_QM loads a compiled translation first.
    const QString shots = qEnvironmentVariable("CORVANEL_SCREENSHOT_DIR");
    QTranslator translator;
    // When the variable names no file that can be loaded, nothing is installed and the texts stay
    // as they are.
    if (translator.load(qEnvironmentVariable("CORVANEL_SCREENSHOT_QM"))) {
        QCoreApplication::installTranslator(&translator);
    }
    dialog->resize(900, 700);
    MCChatTableView* table = dialog->tableView();
    // The pictures arrive for the rows that asked for them.
    for (int i = 0; i < dialog->model()->messageCount(); ++i) {
        // Waits for each picture before any row is drawn, since a row whose picture is missing
        // would show a placeholder. Images are asked for with picture(), while covers of videos
        // and articles come from preview().
        const MCChatRow row = dialog->model()->messageAt(i);
        if (row.mimeType == MCMimeType::Image) {
            EXPECT_TRUE(corvanel::test::waitUntil([&] { return !dialog->media()->picture(row).isNull(); }, kWaitMs));
        } else if (row.mimeType == MCMimeType::ShortVideo || row.mimeType == MCMimeType::Article) {
            EXPECT_TRUE(corvanel::test::waitUntil([&] { return !dialog->media()->preview(row).isNull(); }, kWaitMs));
        }
    }
    const QColor pictureInk(0x3A, 0x9B, 0xD8);
    const QColor coverInk(0xE8, 0x77, 0x3A);
    // Adds up the differences of the three channels: 7 off in each makes 21 and passes, 8 in each
    // makes 24 and does not. Scaling blurs the edges, so exact colours would miss pixels.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    };
    QHash<QString, QPair<qint64, QImage>> drawnByDirection; // "direction/kind" → what the content place shows
    for (int i = 0; i < dialog->model()->messageCount(); ++i) {
        const QModelIndex cell = dialog->model()->index(MCChatRules::cellRowOf(i));
        // In the middle, so that the row is inside the viewport as a whole when it is grabbed, if
        // it fits at all.
        table->scrollTo(cell, QAbstractItemView::PositionAtCenter);
        corvanel::test::waitUntil([&] { return table->isMeasured(cell.row()); });
        table->viewport()->update();
        const QRect rect = table->visualRect(cell);
        // Grabbing the row's rectangle gives an image whose corner is the row's corner, the same
        // origin that the delegate's layout uses.
        const QImage image = table->viewport()->grab(rect).toImage();
        const MCChatRow& row = dialog->model()->messageAt(i);
        const std::string what = "kind " + std::to_string(row.mimeType) + " direction " + std::to_string(row.direction);
        // The network-error row is a notice across the whole row.
        auto* delegate = qobject_cast<MCAbstractCellDelegate*>(table->itemDelegateForIndex(cell));
        ASSERT_TRUE(delegate || row.mimeType == 90000) << what;
        const QRectF content = delegate ? delegate->layout(row, QSizeF(rect.size())).content : QRectF(image.rect());
        ASSERT_FALSE(content.isEmpty()) << what;
        // Whole pixels within the image, so that the loops below do not read past its edge.
        const QRect inside = content.toAlignedRect().intersected(image.rect());
        int inked = 0;
        int picturePixels = 0;
        int coverPixels = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                // Anything that is not pure white counts as drawn; more than 60 such pixels are
                // asked for below.
                inked += colour != QColor(Qt::white) ? 1 : 0;
                picturePixels += near(colour, pictureInk) ? 1 : 0;
                coverPixels += near(colour, coverInk) ? 1 : 0;
            }
        }
        const int area = inside.width() * inside.height();
        EXPECT_GT(inked, 60) << what;
        if (row.mimeType == MCMimeType::Image) {
            // A picture has to fill more than half of its place. A cover shares its place with
            // other parts, so a fixed number of pixels is asked of it.
            EXPECT_GT(picturePixels, area / 2) << what << ": the picture itself";
        }
        if (row.mimeType == MCMimeType::ShortVideo || row.mimeType == MCMimeType::Article) {
            EXPECT_GT(coverPixels, 500) << what << ": the cover picture";
        }
        // This row has no second direction and no content place of its own, so it takes no part in
        // the comparison.
        if (row.msgId != QLatin1String("network-error")) {
            const QString key = QStringLiteral("%1/%2").arg(row.direction).arg(row.mimeType);
            drawnByDirection.insert(key, { row.direction, image.copy(inside) });
        }
    }
    // No two kinds of one direction draw the same content.
    const QStringList keys = drawnByDirection.keys();
    // Each pair is compared once, and only within one direction. With fourteen kinds this makes 91
    // pairs for received and 91 for sent messages.
    for (int a = 0; a < keys.size(); ++a) {
        for (int b = a + 1; b < keys.size(); ++b) {
            if (drawnByDirection[keys[a]].first == drawnByDirection[keys[b]].first) {
                EXPECT_NE(drawnByDirection[keys[a]].second, drawnByDirection[keys[b]].second)
                    << keys[a].toStdString() << " and " << keys[b].toStdString() << " draw alike";
            }
        }
    }
    // Runs only when a folder was given. The step of two follows the order of storing: rows i and
    // i + 1 are the same kind, received and sent, so one picture shows both.
    for (int i = 0; !shots.isEmpty() && i < dialog->model()->messageCount(); i += 2) {
        table->scrollTo(dialog->model()->index(MCChatRules::cellRowOf(i)), QAbstractItemView::PositionAtTop);
        corvanel::test::waitUntil([&] { return table->isMeasured(MCChatRules::cellRowOf(i)); });
        dialog->grab().save(QStringLiteral("%1/row%2.png").arg(shots).arg(i, 2, 10, QLatin1Char('0')));
    }
}

// Turns one message into a row for each combination of chat type, sender and direction, without a
// dialog. A name is expected for received messages in a group and for no other case.
TEST_F(ChatDialogTest, AvatarsAndSenderNamesFollowTheSender)
{
    const EmployEntityPtr known = C2Biz::findEmployByIdNullSafe(QStringLiteral("u1003"));
    ASSERT_TRUE(known);
    struct Case {
        const char* name;
        qint64 chatType;
        const char* from;
        qint64 direction;
        bool systemAvatar;
        QUrl avatar;
        QString senderName;
    };
    const QUrl pic(QStringLiteral("https://example.com/app.png"));
    const Case cases[] = {
        { "private, from the directory", MCChatType::Private, "u1003", MCDirection::Incoming, false, known->url4Avatar(), {} },
        { "group, received", MCChatType::Group, "u1003", MCDirection::Incoming, false, known->url4Avatar(), known->name() },
        { "group, sent", MCChatType::Group, "u1003", MCDirection::Outgoing, false, known->url4Avatar(), {} },
        { "group, not in the directory", MCChatType::Group, "u9999", MCDirection::Incoming, false,
            C2Biz::findEmployByIdNullSafe(QStringLiteral("u9999"))->url4Avatar(), QStringLiteral("u9999") },
        { "the system sender", MCChatType::Group, "system", MCDirection::Incoming, true, {}, QStringLiteral("system") },
        { "an external app", MCChatType::ThirdParty, "app1", MCDirection::Incoming, false, pic, {} },
    };
    for (const Case& c : cases) {
        const MCMessagePtr message = incoming(1001, MCMimeType::Text, MCTextMessageBody::bodyWithStringText(QStringLiteral("x")));
        message->setChatType(c.chatType);
        message->setFrom(QString::fromLatin1(c.from));
        message->setDirection(c.direction);
        // Set in all cases, though it is expected as the avatar only for the external app. In the
        // others this shows that the directory's address goes before the one in the message.
        message->setSenderPic(pic.toString());
        const MCChatRow row = MCChatRow::fromMessage(message);
        EXPECT_EQ(row.systemAvatar, c.systemAvatar) << c.name;
        // With the system avatar the address is not used for drawing, so none is expected.
        if (!c.systemAvatar) {
            EXPECT_EQ(row.avatarURL, c.avatar) << c.name;
        }
        EXPECT_EQ(MCChatRules::senderNameShown(row), c.senderName) << c.name;
    }
}

// Plays a video that loads and one that does not, then plays the good one again. The player is
// given a separate copy with a name of its own, and that copy is looked at directly.
TEST_F(ChatDialogTest, AShortVideoPlaysOnlyOnceLoadedFromOneCopy)
{
    const QByteArray bytes = QByteArray("ftypmp42") + QByteArray(2048, 'm');
    const QUrl good = serve(QStringLiteral("videos/good.mp4"), bytes);
    const QUrl gone(server.baseUrl().toString() + QStringLiteral("videos/gone.mp4"));
    const auto goodBody = MCShortVideoMessageBody::bodyWithVideoURL(good.toString(), QString(), 3, QSizeF(320, 180), bytes.size());
    const auto goneBody = MCShortVideoMessageBody::bodyWithVideoURL(gone.toString(), QString(), 3, QSizeF(320, 180), 10);

    // The missing one is asked for first; once the good one's window shows, its answer came
    // and opened nothing.
    MCShortVideoUtil::playShortVideoWithMessageBody(goneBody);
    // Playing starts a download and returns at once; the window appears when the file is there.
    MCShortVideoUtil::playShortVideoWithMessageBody(goodBody);
    ASSERT_TRUE(corvanel::test::waitUntil([] { return MCVideoPlayWindowController::current() != nullptr; }, kWaitMs));
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("videos/gone.mp4")));
    QPointer<MCVideoPlayWindowController> window = MCVideoPlayWindowController::current();
    const QString copy = MCShortVideoUtil::playableCopyPath(goodBody);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(window->contentURL(), QUrl::fromLocalFile(copy)) << "the player opens the copy, not the cached file";
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("sv_")));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    file.close();

    window->close();
    // The window deletes itself after closing. Waiting for that makes sure that the window found
    // below belongs to the second play.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !window; }));

    // A second play uses the copy made the first time.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("kept");
    file.close();
    MCShortVideoUtil::playShortVideoWithMessageBody(goodBody);
    ASSERT_TRUE(corvanel::test::waitUntil([] { return MCVideoPlayWindowController::current() != nullptr; }, kWaitMs));
    window = MCVideoPlayWindowController::current();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("kept"));
    // One request for two plays: the second needed neither the network nor a new copy.
    EXPECT_EQ(server.requestCount(QStringLiteral("videos/good.mp4")), 1);
    window->close();
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return !window; }));
}

TEST(ChatVideoWindow, OneWindowReusedWhileOpenAndNothingDanglesAfterClose)
{
    const QUrl first = QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.mp4"));
    // The files do not exist. Only the handling of the window is examined, which does not need a
    // video that plays.
    QPointer<MCVideoPlayWindowController> window = MCVideoPlayWindowController::showWithURL(first, QSizeF(320, 240));
    ASSERT_TRUE(window);
    // The second address goes into the same window only while that window is still the current
    // one, so the reuse is checked under that condition.
    if (MCVideoPlayWindowController::current() == window) {
        const QUrl second = QUrl::fromLocalFile(QStringLiteral("/nonexistent/b.mp4"));
        EXPECT_EQ(MCVideoPlayWindowController::showWithURL(second, QSizeF(320, 240)), window.data());
        EXPECT_EQ(window->contentURL(), second);
    }
    // Escape closes it: no title bar is needed to close it.
    QTest::keyClick(window, Qt::Key_Escape);
    // The window stops being the current one within the key press, while the object itself is
    // deleted later. The next call therefore has to make a new window and must not reach for the
    // old one.
    EXPECT_EQ(MCVideoPlayWindowController::current(), nullptr);
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return bool(!window); })); // the window deleted itself
    // An unset size is allowed when showing a window.
    QPointer<MCVideoPlayWindowController> next = MCVideoPlayWindowController::showWithURL(first, QSizeF());
    ASSERT_TRUE(next);
    next->close();
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return bool(!next); }));
}

// Both pages share one model, and a page is chosen by hiding the rows of the other: faces 0 to 79
// on the first, 80 to 91 on the second.
TEST(ChatFacePicker, NinetyTwoFacesOnTwoPagesAndAPickPostsOnce)
{
    MCPickFaceVC picker;
    picker.resize(428, 440);
    picker.show();
    EXPECT_EQ(MCPickFaceVC::faceNames().size(), 92);
    EXPECT_EQ(MCPickFaceVC::pageCount(), 2);
    EXPECT_EQ(MCPickFaceVC::faceNames().at(68), QStringLiteral("OK"));
    picker.selectPage(1);
    QListView* view = picker.collectionView();
    // With the first eighty rows hidden, face 80 has to move up to the corner. If the hidden rows
    // still took up room it would be far below.
    const QRect first = view->visualRect(view->model()->index(80, 0));
    EXPECT_LE(first.top(), 2) << "the page's first face at the top left";
    EXPECT_LE(first.left(), 2);
    EXPECT_TRUE(view->isRowHidden(79));
    EXPECT_FALSE(view->isRowHidden(91));

    QList<QVariantMap> posted;
    QObject context;
    // Watches from before the click, so that a face posted twice would show as two entries.
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyPickFaceCloseWithFace, &context, [&](const corvanel::Notification& n) { posted.append(n.userInfo); });
    picker.selectPage(0);
    EXPECT_FALSE(view->isRowHidden(0));
    EXPECT_TRUE(view->isRowHidden(80));
    const QRect smile = view->visualRect(view->model()->index(0, 0));
    // The first page is shown again at this point, so the click goes to face 0.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, smile.center());
    ASSERT_EQ(posted.size(), 1);
    // The notification carries both the face's code text and its picture, so whoever inserts the
    // face does not have to look it up.
    EXPECT_EQ(posted.first().value(kNotifyKeyAlt).toString(), RichTextUtil::altForfaceName(QStringLiteral("微笑")));
    EXPECT_FALSE(posted.first().value(kNotifyKeyImage).value<QImage>().isNull());
}

TEST(ChatTextView, PastesPlainTextWithOurFacesOnlyAndCopiesCodes)
{
    MCChatTextView view;
    // Offers both formats, as a browser does. The rich one has bold text and a remote picture, and
    // neither may reach the input.
    auto* clip = new QMimeData;
    clip->setHtml(QStringLiteral("<b>粗体</b><img src=\"http://127.0.0.1:1/track.png\">"));
    clip->setText(QStringLiteral("你好[微笑]"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(clip);
    view.clear();
    view.paste();
    // Turns the document back into text with faces as their codes, so equality shows that the face
    // was recognised and that nothing else was added.
    EXPECT_EQ(RichTextUtil::stringFromAttributedString(*view.document()), QStringLiteral("你好[微笑]"));
    EXPECT_FALSE(view.document()->toHtml().contains(QStringLiteral("track.png")));
    EXPECT_FALSE(view.document()->toHtml().contains(QStringLiteral("font-weight:700")));

    view.selectAll();
    view.copy();
    // The data belongs to the clipboard and is only read here. Plain text alone is offered, so
    // another program receives the codes and no picture.
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->text(), QStringLiteral("你好[微笑]"));
    EXPECT_FALSE(copied->hasHtml());
    EXPECT_FALSE(copied->hasImage());
}

// Pasted face codes show the faces' pictures, drawn exactly as the same faces picked from the
// picker, not a broken-picture sign. Compared on the pixels the input draws.
TEST(ChatTextView, PastedFacesDrawAsPickedFaces)
{
    // The first two faces of the set. Two different ones are used so that the case with words
    // would also notice faces that were swapped.
    const QString first = RichTextUtil::faceAltForIndex(0);
    const QString second = RichTextUtil::faceAltForIndex(1);
    // The pieces serve twice: joined they are what is pasted, and one by one they are inserted the
    // way the picker does it.
    const struct {
        const char* name;
        QStringList pieces; // text, or "[alt]" for a face
    } cases[] = {
        { "one face", { QStringLiteral("[") + first + QStringLiteral("]") } },
        { "faces among words",
            { QStringLiteral("你好"), QStringLiteral("[") + first + QStringLiteral("]"), QStringLiteral("再见"),
                QStringLiteral("[") + second + QStringLiteral("]") } },
    };
    // What the view draws of each face, in the order of the text: the line's height across
    // the face's width.
    const auto facesDrawn = [](MCChatTextView& view) {
        view.setTextCursor(QTextCursor(view.document())); // no selection drawn
        // One fixed format for both views, so that the images can be compared directly.
        const QImage all = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QList<QImage> faces;
        const QString plain = view.document()->toPlainText();
        for (int p = 0; p < plain.size(); ++p) {
            // An inserted picture stands in the plain text as this one character, so its position
            // is the face's position.
            if (plain.at(p) != QChar::ObjectReplacementCharacter) {
                continue;
            }
            QTextCursor at(view.document());
            at.setPosition(p);
            // The cursor's place before and after the character gives the left and right edge of
            // the face: from 20 to 44 makes it 24 wide. Top and height are those of the cursor.
            // This needs both places to be on the same line.
            const QRect before = view.cursorRect(at);
            at.setPosition(p + 1);
            const QRect after = view.cursorRect(at);
            faces.append(all.copy(QRect(before.left(), before.top(), after.left() - before.left(), before.height())));
        }
        return faces;
    };
    const QFont chatFont = MCMessageConfig::getChatFont();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MCChatTextView pasted;
        MCChatTextView picked;
        for (MCChatTextView* view : { &pasted, &picked }) {
            // The same size for both, so that lines break at the same points and faces are drawn
            // in the same places.
            view->resize(320, 80);
        }
        auto* clip = new QMimeData;
        clip->setText(c.pieces.join(QString()));
        QGuiApplication::clipboard()->setMimeData(clip);
        pasted.paste();
        QTextCursor cursor(picked.document());
        QTextCharFormat text;
        // Words typed next to a face are given the chat font explicitly. Another font would change
        // the line's height and with it the cut-out around each face.
        text.setFont(chatFont);
        int faceCount = 0;
        for (const QString& piece : c.pieces) {
            if (piece.startsWith(u'[')) {
                // Takes off the two brackets, one at each end.
                const QString alt = piece.mid(1, piece.size() - 2);
                RichTextUtil::insertFace(CLNMessageUICommon::imageNamed(RichTextUtil::imgFileNameForText(alt)), alt, cursor);
                ++faceCount;
            } else {
                cursor.insertText(piece, text);
            }
        }
        // The pictures are only worth comparing when both documents hold the same text and the
        // same faces, so this is settled first and ends the test if it fails.
        ASSERT_EQ(RichTextUtil::stringFromAttributedString(*pasted.document()), c.pieces.join(QString()));
        ASSERT_EQ(RichTextUtil::stringFromAttributedString(*picked.document()),
            RichTextUtil::stringFromAttributedString(*pasted.document()));
        const QList<QImage> pastedFaces = facesDrawn(pasted);
        const QList<QImage> pickedFaces = facesDrawn(picked);
        // The number of pieces in brackets. A face that stayed as text would be missing here.
        ASSERT_EQ(pastedFaces.size(), faceCount);
        ASSERT_EQ(pickedFaces.size(), faceCount);
        for (int i = 0; i < faceCount; ++i) {
            SCOPED_TRACE(i);
            // The picked face is drawn in colour: a sign that the comparison sees a picture.
            bool coloured = false;
            for (int y = 0; y < pickedFaces[i].height() && !coloured; ++y) {
                for (int x = 0; x < pickedFaces[i].width() && !coloured; ++x) {
                    const QColor pixel = pickedFaces[i].pixelColor(x, y);
                    // Clearly coloured and not too dark, which black text on a white ground is
                    // not.
                    coloured = pixel.hsvSaturation() > 80 && pixel.value() > 80;
                }
            }
            EXPECT_TRUE(coloured);
            EXPECT_FALSE(pickedFaces[i].isNull());
            EXPECT_TRUE(pastedFaces[i] == pickedFaces[i]) << "the pasted face is drawn otherwise than the picked one";
        }
    }
}

TEST(ChatTextView, MentionsMatchByNameEarliestFirstThenEveryone)
{
    // The names hold the searched character at different places: second in the first name, first
    // in the next two. The third entry is the user, who is to be left out.
    const QList<EmployEntityPtr> members = { EmployEntity::employWithId(QStringLiteral("u1"), QStringLiteral("王小明"), {}, {}, {}),
        EmployEntity::employWithId(QStringLiteral("u2"), QStringLiteral("小红"), {}, {}, {}),
        EmployEntity::employWithId(QStringLiteral("me"), QStringLiteral("小我"), {}, {}, {}),
        EmployEntity::employWithId(QStringLiteral("u3"), QStringLiteral("Alice"), {}, {}, {}) };
    const auto names = [](const QList<EmployEntityPtr>& list) {
        QStringList out;
        // Reduced to ids, so that an expected list shows the order at a glance.
        for (const auto& e : list) {
            out.append(e->employId());
        }
        return out;
    };
    // u2 has the character at the start and u1 has it one place later, so u2 comes first although
    // it is later in the list. The user's own entry also matches and is left out, and ALL closes
    // the list.
    EXPECT_EQ(names(MCChatTextView::searchMatchedAtWithKeyword(members, QStringLiteral("小"), QStringLiteral("me"))),
        QStringList({ QStringLiteral("u2"), QStringLiteral("u1"), QStringLiteral("ALL") }));
    // Upper case finds Alice, so the search does not look at case.
    EXPECT_EQ(names(MCChatTextView::searchMatchedAtWithKeyword(members, QStringLiteral("ALI"), QStringLiteral("me"))),
        QStringList({ QStringLiteral("u3"), QStringLiteral("ALL") }));
    // Without a matching name the list is empty; ALL is not offered on its own.
    EXPECT_TRUE(MCChatTextView::searchMatchedAtWithKeyword(members, QStringLiteral("无人"), QStringLiteral("me")).isEmpty());

    MCChatTextView view;
    view.setAllMembers(members);
    view.setPlainText(QStringLiteral("hi @小"));
    // setPlainText leaves the cursor at the start, and the keyword is taken from the text before
    // the cursor, back to the @ sign.
    view.moveCursor(QTextCursor::End);
    EXPECT_EQ(view.findSuggestionKeyword(), QStringLiteral("小"));
    // The chosen name takes the place of the typed keyword after the @, is wrapped in isolating
    // marks and is followed by a space.
    view.atEmploy(members.at(1));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi @") + IsolatedText::isolated(QStringLiteral("小红")) + QStringLiteral(" "));
    // Taking the marks out leaves the plain text; the marks are there for display in the input.
    EXPECT_EQ(MCChatMention::withoutMarks(*view.document())->toPlainText(), QStringLiteral("hi @小红 "));
    EXPECT_TRUE(view.findSuggestionKeyword().isNull()) << "a space after the name closes the list";
}

#include "MCChatDialogTest.moc"
