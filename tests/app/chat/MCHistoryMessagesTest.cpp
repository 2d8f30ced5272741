/*
 * Checks the panel that shows a chat's history from the server: paging, day search, recalls, row
 * layout, pictures, links, voice and file rows. A fixture puts the panel in a shown window beside
 * a local test server; a test places messages on the server or straight into the model, acts on
 * the panel, waits for the request and for the loading HUD to go, and then reads the model, the
 * drawn pixels or the HUD texts. Two further tests cover messages lost to a full disk, namely the
 * row that marks them in the chat and the record file behind it.
 */
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatMediaCache.h"
#include "chat/MCHistoryMessagesVC.h"

#include "shell/FNHUD.h"
#include "shell/HomeRegistry.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include "BigPictures.h"
#include "DrawnRows.h"
#include "Pictures.h"
#include "LinkedClientFixture.h"
#include "ProcessMemory.h"

#include "../../../testserver/src/HistoryService.h"

#include <CLNMessage/CLNHistoryMsgBiz.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <SQLiteCpp/Database.h>
#include <CLNMessage/MCVoicePlayer.h>
#include <CLNMessage/MCMessageBody.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <CLNMessage/MCUnsavedMessages.h>

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QCalendarWidget>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <HudText.h>
#include <gtest/gtest.h>

using corvanel::test::hudTextsIn;

namespace {

using corvanel::testserver::ChatService;
using corvanel::testserver::HistoryService;
using corvanel::testserver::HttpReply;

// The two requests of the panel: pages by cursor, and the messages of one day. The tests wait on,
// count and script replies by these paths.
const QString kPagePath = QStringLiteral("vclient/msg/hisSearch");
const QString kDayPath = QStringLiteral("vclient/msg/dateSearch");

// Holds one panel at a time in a window of its own. The usual order is to put messages on the
// server, call open(), act, and then check the model.
class HistoryPanelTest : public LinkedClientTest {
protected:
    // The base comes first, since the panel needs the server and the session it sets up. The
    // window has to be exposed before a panel inside it can be laid out and clicked.
    void SetUp() override
    {
        LinkedClientTest::SetUp();
        FNHUD::setup();
        window.resize(300, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The panel goes while the client it uses is still up. HUDs are shared by the process and may
    // take a moment to leave, so the wait keeps their texts from being found by the next test.
    void TearDown() override
    {
        panel.reset();
        FNHUD::hide();
        corvanel::test::waitUntil([] { return FNHUD::shownHUDs().isEmpty(); }, 3000);
        LinkedClientTest::TearDown();
    }

    // A private chat's id is "prv_" and the peer's id, so u1004 gives prv_u1004.
    MCConversationPtr privateChat(const QString& peer)
    {
        MCChatBiz::createOrUpdateConversationWithEmployId(peer);
        return MCChatBiz::findConversationById(QStringLiteral("prv_") + peer);
    }

    // Opens the panel and waits for its first page (the newest) to be asked and answered.
    void open(const MCConversationPtr& conversation, int width = 260)
    {
        // Forgets earlier requests first, or the wait below could be met by one from before this
        // panel.
        server.clearRequests();
        panel = std::make_unique<MCHistoryMessagesVC>(conversation, &window);
        // Built for the new model as soon as the panel is replaced; it stops the test run when the
        // model breaks the rules of Qt's item models. Tests that call open() again get a new one
        // with each panel.
        tester = std::make_unique<QAbstractItemModelTester>(panel->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        panel->setGeometry(0, 0, width, 600);
        panel->show();
        ASSERT_TRUE(server.waitForRequest(kPagePath));
        settle();
    }

    // Whether a HUD with the text shows (now or within the wait: on a busy machine the reply's
    // HUD may come a little after the loading HUD went).
    static bool hudShows(const QString& text)
    {
        return corvanel::test::waitUntil([&] { return hudTextsIn(FNHUD::shownHUDs()).contains(text); }, kWaitMs);
    }

    // Waits until the loading HUD is gone (the reply was handled).
    void settle()
    {
        // Waits for both loading texts to go, that of a page and that of a day search. Callers
        // first wait for the request to reach the server: with no HUD up yet the condition would
        // hold at once and the old rows would be read.
        ASSERT_TRUE(corvanel::test::waitUntil([] { return !hudTextsIn(FNHUD::shownHUDs()).contains(QStringLiteral("加载历史消息"))
                                                           && !hudTextsIn(FNHUD::shownHUDs()).contains(QStringLiteral("搜索该日期的会话消息")); },
            kWaitMs));
    }

    // The shown messages in order, as in "第0条|第1条|第2条". An empty list gives an empty string,
    // although the model still has its one "no data" row.
    QString texts() const
    {
        QStringList out;
        for (const MCChatRow& row : panel->model()->rows()) {
            out.append(row.text);
        }
        return out.join(QLatin1Char('|'));
    }

    // Clicks the paging button with the given key, FIRST, PRE, NEXT or END, and returns once the
    // reply was handled. A failed ASSERT in here leaves this function alone; a caller that must
    // stop too wraps the call in ASSERT_NO_FATAL_FAILURE.
    void click(const char* seek)
    {
        server.clearRequests();
        QTest::mouseClick(panel->pageButton(QString::fromLatin1(seek)), Qt::LeftButton);
        ASSERT_TRUE(server.waitForRequest(kPagePath));
        settle();
    }

    // Declared before the panel and so destroyed after it: the panel is its child but is owned by
    // the unique_ptr, and the window must not delete it first.
    QWidget window;
    std::unique_ptr<MCHistoryMessagesVC> panel;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(HistoryPanelTest, PagesGoFromTheFirstOrLastMessageShown)
{
    // 70 messages with u1004: pages of 60.
    const qint64 start = QDateTime(QDate(2024, 5, 6), QTime(8, 0)).toMSecsSinceEpoch();
    QList<qint64> ids;
    // The two people write in turn, a minute apart, so ids[i] belongs to the text "m" and i, and
    // the order by time is the order by number.
    for (int i = 0; i < 70; ++i) {
        ids.append(HistoryService::addPrivateMessage(server, i % 2 ? QStringLiteral("u1004") : QStringLiteral("u1002"),
            i % 2 ? QStringLiteral("u1002") : QStringLiteral("u1004"), QStringLiteral("m%1").arg(i), start + i * 60000LL));
    }
    open(privateChat(QStringLiteral("u1004")));
    auto request = server.lastRequest(kPagePath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param(QStringLiteral("seekType")), QStringLiteral("END"));
    EXPECT_EQ(request->param(QStringLiteral("cursor")), QStringLiteral("0"));
    EXPECT_EQ(request->param(QStringLiteral("msgType")), QStringLiteral("10"));
    EXPECT_EQ(request->param(QStringLiteral("target")), QStringLiteral("u1004"));
    // The newest 60 of 70 messages are m10 to m69.
    ASSERT_EQ(panel->model()->rows().size(), 60);
    EXPECT_EQ(panel->model()->rows().first().text, QStringLiteral("m10"));
    // The newest page opens at its bottom.
    QScrollBar* bar = panel->tableView()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Also once the panel finds its size after the page arrived.
    const int before = bar->maximum();
    // A lower view shows less, so the end of the scroll range moves down; a bar that kept its old
    // value would no longer be at the bottom.
    panel->setGeometry(0, 0, 260, 300);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return bar->maximum() > before; }, kWaitMs));
    EXPECT_EQ(bar->value(), bar->maximum());
    panel->setGeometry(0, 0, 260, 600);

    // The steps build on each other. From m10 to m69, PRE sends the first id shown, ids[10], and
    // gets the ten older ones, m0 to m9. NEXT then sends the last id shown, ids[9], and gets m10
    // to m69 again. FIRST and END need no message to start from and send 0, for m0 to m59 and m10
    // to m69.
    const struct {
        const char* seek;
        qint64 cursor; // -1: none sent
        QString first;
        int count;
    } steps[] = {
        { "PRE", ids[10], QStringLiteral("m0"), 10 },
        { "NEXT", ids[9], QStringLiteral("m10"), 60 },
        { "FIRST", 0, QStringLiteral("m0"), 60 },
        { "END", 0, QStringLiteral("m10"), 60 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.seek);
        click(step.seek);
        request = server.lastRequest(kPagePath);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->param(QStringLiteral("seekType")), QString::fromLatin1(step.seek));
        EXPECT_EQ(request->param(QStringLiteral("cursor")), QString::number(step.cursor));
        ASSERT_EQ(panel->model()->rows().size(), step.count);
        EXPECT_EQ(panel->model()->rows().first().text, step.first);
    }
    // The newest page shows its last row.
    const QModelIndex last = panel->model()->index(59);
    EXPECT_TRUE(panel->tableView()->viewport()->rect().intersects(panel->tableView()->visualRect(last)));
}

// Messages that wait for disk space when the user quits anyway are lost from this computer,
// and the server does not send them again: the question sends the user to the chat's history,
// where every one of them is found once the client starts again with space.
TEST_F(HistoryPanelTest, MessagesThatWaitedForDiskSpaceAtQuitAreAllInTheHistory)
{
    const QString peer = QStringLiteral("u1007");
    // The disk fills (the database may grow by no page), then the colleague writes.
    CLNMessageDBUtil::queue()->inDatabase([](corvanel::Database& db) {
        // Setting SQLite's page limit to the present page count makes a write that needs a new
        // page fail as on a full disk. Room left inside existing pages can still take a few
        // messages. The limit belongs to the connection and is not kept in the file, so opening
        // the store again lifts it.
        const qint64 pages = db.raw().execAndGet("PRAGMA page_count").getInt64();
        db.raw().execAndGet("PRAGMA max_page_count = " + std::to_string(pages));
    });
    // 300 characters of three bytes each in UTF-8, about 900 bytes a message: 150 of them ask for
    // some 135 KB, which the pages already there are not expected to hold.
    const QString filler(300, u'满');
    QSet<QString> delivered;
    for (int i = 0; i < 150; ++i) {
        const qint64 id = ChatService::deliverText(server, peer, session.userId, QStringLiteral("等待 %1 %2").arg(i).arg(filler), i % 2 == 1);
        ASSERT_NE(id, 0);
        delivered.insert(QString::number(id));
    }
    ASSERT_TRUE(corvanel::test::waitUntil([] { return MCChatBiz::isHoldingIncoming(); }, kWaitMs));

    // Quitting anyway: the link goes and the store closes, and the held messages with them.
    CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
    CLNMessageDBUtil::onLogout();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return !MCChatBiz::isHoldingIncoming(); }, kWaitMs));
    // Started again with space: the store opens without the limit, the link logs in again.
    EXPECT_FALSE(CLNMessageDBUtil::initDB()) << "the same database file again";
    ASSERT_TRUE(CLNMessageDBUtil::queue());
    ASSERT_TRUE(CLNMessageSocketMgr::sharedInstance().connect());
    ASSERT_TRUE(waitForLogin());
    // The test says something only if messages are really missing here; with all 150 stored, the
    // history would have nothing to make up for.
    const int stored = scalar("SELECT COUNT(1) FROM message WHERE `from` = ?", peer).toInt();
    ASSERT_LT(stored, delivered.size()) << "some messages were lost from this computer";

    // The history panel, newest page first, then page by page back to the oldest.
    open(privateChat(peer));
    QSet<QString> shown;
    QString firstShown;
    // Pages back until a click leaves the first message as it was, which is how the panel answers
    // when nothing older exists. With 150 messages the pages hold 60, 60 and 30, and the third
    // click on PRE ends the loop.
    while (!panel->model()->rows().isEmpty() && panel->model()->rows().constFirst().msgId != firstShown) {
        firstShown = panel->model()->rows().constFirst().msgId;
        for (const MCChatRow& row : panel->model()->rows()) {
            shown.insert(row.msgId);
            EXPECT_TRUE(row.text.startsWith(QStringLiteral("等待 "))) << row.text.toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(click("PRE"));
    }
    // Comparing sets asks for both directions: no delivered message is missing from the pages, and
    // no other one was shown.
    EXPECT_EQ(shown, delivered) << shown.size() << " of " << delivered.size() << " found";
}

// An open panel follows recalls: the recalled message goes at once, as it is gone from the
// server's pages, whichever place on the page it had; the last one leaves the "no data" row.
TEST_F(HistoryPanelTest, ARecalledMessageLeavesTheOpenPage)
{
    const QString peer = QStringLiteral("u1005"); // no demo history
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        const qint64 id = ChatService::deliverText(server, peer, session.userId, QStringLiteral("第%1条").arg(i));
        ASSERT_GT(id, 0);
        // Waiting until each message is stored before sending the next keeps their order fixed,
        // and makes sure the recall later meets a stored message.
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return rows(QString::number(id)) == 1; }, kWaitMs));
        ids.append(id);
    }
    open(privateChat(peer));
    ASSERT_EQ(texts(), QStringLiteral("第0条|第1条|第2条"));
    // The recalls add up: taking the middle one leaves 0 and 2, then the newest leaves 0, then the
    // last leaves nothing. The names tell the place on the page as it is at that step.
    const struct {
        const char* name;
        int recalled;
        QString left;
    } steps[] = {
        { "middle", 1, QStringLiteral("第0条|第2条") },
        { "newest", 2, QStringLiteral("第0条") },
        { "last", 0, QString() },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const qint64 id = ids.at(step.recalled);
        HistoryService::forget(server, id); // as the server does on a recall
        ASSERT_EQ(ChatService::pushRevoke(server, session.userId, id, peer), 1);
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return texts() == step.left; }, kWaitMs)) << texts().toStdString();
        // With no messages left the model still counts one row, so that the view has something to
        // draw for "no data".
        EXPECT_EQ(panel->model()->rowCount(), std::max<qsizetype>(1, panel->model()->rows().size()));
    }
    // The "no data" row carries a null row pointer; code that reads this role has to expect it.
    EXPECT_EQ(panel->model()->index(0).data(MCHistoryMessagesModel::kRowRole).value<const MCChatRow*>(), nullptr);
}

// Messages that were lost when the user quit while the disk was full leave a row in the chat
// where they are missing, after the restart too, saying so and that the history panel has
// them, in the language of the interface.
TEST_F(HistoryPanelTest, TheChatMarksWhereMessagesWereNotStored)
{
    const QString peer = QStringLiteral("u1008");
    const auto deliver = [&](const QString& text) {
        const qint64 id = ChatService::deliverText(server, peer, session.userId, text);
        EXPECT_GT(id, 0);
        return id;
    };
    // The number is padded to four digits, so "T7-0001" is exactly seven characters. The check
    // below cuts texts to seven and can then compare numbers whether filler follows or not.
    for (int i = 1; i <= 5; ++i) {
        const qint64 id = deliver(QStringLiteral("T7-%1").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return rows(QString::number(id)) == 1; }, kWaitMs));
    }
    // The disk fills, more arrive, and the user quits before there is room.
    CLNMessageDBUtil::queue()->inDatabase([](corvanel::Database& db) {
        const qint64 pages = db.raw().execAndGet("PRAGMA page_count").getInt64();
        db.raw().execAndGet("PRAGMA max_page_count = " + std::to_string(pages));
    });
    const QString filler(300, u'满');
    for (int i = 6; i <= 105; ++i) {
        deliver(QStringLiteral("T7-%1 %2").arg(i, 4, 10, QLatin1Char('0')).arg(filler));
    }
    ASSERT_TRUE(corvanel::test::waitUntil([] { return MCChatBiz::isHoldingIncoming(); }, kWaitMs));
    CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
    CLNMessageDBUtil::onLogout();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return !MCChatBiz::isHoldingIncoming(); }, kWaitMs));
    // Started again with room: a new process knows only what the record's file holds.
    MCUnsavedMessages::open({});
    CLNMessageDBUtil::initDB();
    ASSERT_TRUE(CLNMessageDBUtil::queue());
    ASSERT_TRUE(CLNMessageSocketMgr::sharedInstance().connect());
    ASSERT_TRUE(waitForLogin());
    // Messages are stored in the order they arrive until the room ends, so this count is also the
    // number of the last one stored. If 12 of the 105 were stored, 93 are lost and the row before
    // the marker must be T7-0012.
    const int storedBefore = scalar("SELECT COUNT(1) FROM message WHERE `from` = ?", peer).toInt();
    const int lost = 105 - storedBefore;
    ASSERT_GT(lost, 0) << "some messages were lost from this computer";
    // A message stored after the gap gives the marker a neighbour on its far side too.
    const qint64 next = deliver(QStringLiteral("T7-0106"));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return rows(QString::number(next)) == 1; }, kWaitMs));

    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    // Takes the translator out even when an ASSERT leaves the test early, since the translator
    // lives on this stack and the application would keep pointing at it.
    const auto scope = qScopeGuard([&english] { QCoreApplication::removeTranslator(&english); });
    // Chinese has to come first: once installed, the translator stays until the test ends.
    const struct {
        const char* name;
        bool english;
        QString marker;
    } languages[] = {
        { "Chinese", false, QStringLiteral("此处有消息因磁盘已满未能保存，可在“历史消息”中查看") },
        { "English", true, QStringLiteral("Messages here were not saved because the disk was full. Find them in History.") },
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.name);
        if (language.english) {
            QCoreApplication::installTranslator(&english);
        }
        // A new model for each language, loaded after the translator is in place, so the marker's
        // text is made in that language.
        MCChatDialogModel model;
        model.setConversation(privateChat(peer));
        bool loaded = false;
        model.reload([&](bool) { loaded = true; });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return loaded; }, kWaitMs));
        QStringList shown;
        for (int i = 0; i < model.messageCount(); ++i) {
            shown.append(model.messageAt(i).text.left(7));
        }
        const qsizetype at = shown.indexOf(language.marker.left(7));
        // Not found would be -1, and 0 would mean that no stored message stands before the marker,
        // which the lookup of its neighbour needs.
        ASSERT_GE(at, 1) << shown.join(u'|').toStdString();
        EXPECT_EQ(model.messageAt(int(at)).text, language.marker);
        EXPECT_EQ(model.messageAt(int(at)).cellKind(), MCChatCellKind::GroupSystem);
        EXPECT_EQ(model.messageAt(int(at)).message, nullptr) << "a row of its own, not a message";
        // Where the stored messages stop and start again.
        EXPECT_EQ(shown.at(at - 1), QStringLiteral("T7-%1").arg(storedBefore, 4, 10, QLatin1Char('0')));
        EXPECT_EQ(shown.at(at + 1), QStringLiteral("T7-0106"));
        // One row stands for the whole run of lost messages, however many there were.
        EXPECT_EQ(shown.count(language.marker.left(7)), 1);
    }
}

// The record of unsaved messages takes its room when the store opens and is written over it
// in place (it is written when the disk is full): it never grows, keeps the newest runs when
// they do not all fit, and is read back by the next start.
TEST(UnsavedRecordTest, TheRecordKeepsItsRoomAndIsReadBack)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString database = folder.filePath(QStringLiteral("store.db"));
    const QString file = MCUnsavedMessages::pathFor(database);
    // Closes the record before the temporary folder goes, as the guard is declared after it, and
    // leaves no record open for later tests.
    const auto scope = qScopeGuard([] { MCUnsavedMessages::open({}); });
    MCUnsavedMessages::open(database);
    // The file has its full size as soon as it is opened, before anything is recorded.
    ASSERT_EQ(QFileInfo(file).size(), MCUnsavedMessages::kReservedBytes);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1715000000000);
    // Makes a lost message whose id and time both follow from one number: second 12 gives id
    // 900012, twelve seconds after the start. The expected bounds of a gap can then be worked out
    // from its first and last second.
    const auto lost = [&](const QString& peer, int second) {
        MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("丢失"), MCChatType::Private, QStringLiteral("u1002"));
        message->setDirection(MCDirection::Incoming);
        message->setFrom(peer);
        message->setMsgId(QString::number(900000 + second));
        message->setServerTime(start.addSecs(second));
        return message;
    };
    // Records a run in one call; 10 and 5 give the seconds 10 to 14.
    const auto lostFrom = [&](const QString& peer, int first, int count) {
        QList<MCMessagePtr> messages;
        for (int i = first; i < first + count; ++i) {
            messages.append(lost(peer, i));
        }
        MCUnsavedMessages::record(messages);
    };
    lostFrom(QStringLiteral("u1003"), 10, 5);
    lostFrom(QStringLiteral("u1004"), 20, 2);
    const struct {
        const char* name;
        QString conversationId;
        int count;
        qint64 firstSecond, lastSecond;
    } expected[] = { { "first", QStringLiteral("prv_u1003"), 5, 10, 14 }, { "second", QStringLiteral("prv_u1004"), 2, 20, 21 } };
    // The first pass reads what is in memory. The second closes the record, sees that nothing is
    // left in memory, opens the same file and expects the same gaps from it.
    for (const bool reread : { false, true }) {
        if (reread) {
            MCUnsavedMessages::open({});
            EXPECT_TRUE(MCUnsavedMessages::gapsOf(QStringLiteral("prv_u1003")).isEmpty());
            MCUnsavedMessages::open(database);
        }
        for (const auto& e : expected) {
            SCOPED_TRACE(std::string(e.name) + (reread ? " read back" : ""));
            const QList<MCUnsavedGap> gaps = MCUnsavedMessages::gapsOf(e.conversationId);
            ASSERT_EQ(gaps.size(), 1);
            EXPECT_EQ(gaps.first().count, e.count);
            EXPECT_EQ(gaps.first().first, start.addSecs(e.firstSecond));
            EXPECT_EQ(gaps.first().last, start.addSecs(e.lastSecond));
            EXPECT_EQ(gaps.first().firstMsgId, QString::number(900000 + e.firstSecond));
            EXPECT_EQ(gaps.first().lastMsgId, QString::number(900000 + e.lastSecond));
        }
        EXPECT_EQ(QFileInfo(file).size(), MCUnsavedMessages::kReservedBytes);
    }
    // Far more runs than the room holds: the newest stay, the file keeps its size.
    QList<MCMessagePtr> many;
    // 1000 peers, u9000 to u9999, with one message each, so that none can be joined into one run.
    // Their seconds 100 to 1099 all lie after those of the two runs above, which makes u1003 the
    // oldest and u9999 the newest.
    for (int i = 0; i < 1000; ++i) {
        many.append(lost(QStringLiteral("u9%1").arg(i, 3, 10, QLatin1Char('0')), 100 + i));
    }
    MCUnsavedMessages::record(many);
    EXPECT_EQ(QFileInfo(file).size(), MCUnsavedMessages::kReservedBytes);
    // Closed and opened again so that the answers below come from what fitted into the file.
    MCUnsavedMessages::open({});
    MCUnsavedMessages::open(database);
    EXPECT_EQ(MCUnsavedMessages::gapsOf(QStringLiteral("prv_u9999")).size(), 1) << "the newest run";
    EXPECT_TRUE(MCUnsavedMessages::gapsOf(QStringLiteral("prv_u1003")).isEmpty()) << "the oldest went first";
}

TEST_F(HistoryPanelTest, NoMoreMessagesOrAFailureKeepThePage)
{
    open(privateChat(QStringLiteral("u1003"))); // the 25 demo messages
    ASSERT_EQ(panel->model()->rows().size(), 25);
    // Both cases compare with this text: the page has to stay whole, not merely keep its number of
    // rows.
    const QString page = texts();

    click("PRE"); // before the oldest: nothing
    EXPECT_TRUE(hudShows(QStringLiteral("没有更多消息了")));
    EXPECT_EQ(texts(), page);

    // The queued reply answers the next request for this path in place of the usual page, so FIRST
    // fails although messages are there.
    server.enqueueReply(kPagePath, HttpReply::failure(QStringLiteral("服务器忙")));
    click("FIRST");
    EXPECT_TRUE(hudShows(QStringLiteral("服务器忙")));
    EXPECT_EQ(texts(), page);
}

TEST_F(HistoryPanelTest, AnEmptyChatAsksWithCursorZeroAndShowsTheNoDataRow)
{
    open(privateChat(QStringLiteral("u1005")));
    EXPECT_TRUE(hudShows(QStringLiteral("没有更多消息了")));
    ASSERT_EQ(panel->model()->rowCount(), 1);
    EXPECT_EQ(panel->model()->index(0).data(MCHistoryMessagesModel::kRowRole).value<const MCChatRow*>(), nullptr);
    // The "no data" row has a fixed height of 40.
    EXPECT_EQ(panel->tableView()->visualRect(panel->model()->index(0)).height(), 40);

    // NEXT normally sends the id of the last message shown; with none to take it from, the cursor
    // is 0 as on opening.
    click("NEXT");
    EXPECT_EQ(server.lastRequest(kPagePath)->param(QStringLiteral("cursor")), QStringLiteral("0"));
    EXPECT_EQ(panel->model()->rowCount(), 1);
}

TEST_F(HistoryPanelTest, ADaySearchAsksForTheLocalMidnightOfThatDay)
{
    // Messages an hour apart around the chosen day, in local time.
    const QDate day(2024, 6, 12);
    // The start of the day in local time, as the milliseconds that the request has to carry.
    const qint64 midnight = day.startOfDay().toMSecsSinceEpoch();
    // The four messages sit right at the limits: one millisecond before midnight is out, midnight
    // is in, the last millisecond of the day is in, the next midnight is out. The end is taken
    // from the next day's start and not from 24 hours, so it also holds where the clocks change.
    HistoryService::addPrivateMessage(server, "u1002", "u1006", "前一天", midnight - 1);
    HistoryService::addPrivateMessage(server, "u1006", "u1002", "零点", midnight);
    HistoryService::addPrivateMessage(server, "u1002", "u1006", "深夜", day.addDays(1).startOfDay().toMSecsSinceEpoch() - 1);
    HistoryService::addPrivateMessage(server, "u1006", "u1002", "后一天", day.addDays(1).startOfDay().toMSecsSinceEpoch());
    open(privateChat(QStringLiteral("u1006")));

    server.clearRequests();
    panel->searchByDate(day);
    ASSERT_TRUE(server.waitForRequest(kDayPath));
    settle();
    EXPECT_EQ(server.lastRequest(kDayPath)->param(QStringLiteral("date")), QString::number(midnight));
    EXPECT_EQ(texts(), QStringLiteral("零点|深夜"));
    EXPECT_EQ(panel->dateLabel()->text(), QStringLiteral("2024-06-12"));

    // A day without messages empties the list.
    server.clearRequests();
    panel->searchByDate(QDate(2020, 1, 1));
    ASSERT_TRUE(server.waitForRequest(kDayPath));
    settle();
    EXPECT_TRUE(hudShows(QStringLiteral("该日期没有聊天内容")));
    // A day without messages clears the rows, unlike a page request that finds nothing, which
    // keeps the page it had.
    EXPECT_TRUE(panel->model()->rows().isEmpty());
    EXPECT_EQ(panel->model()->rowCount(), 1);

    // Days to come are never asked for, and the picker stops at today.
    server.clearRequests();
    panel->searchByDate(QDate::currentDate().addDays(1));
    EXPECT_EQ(server.requestCount(kDayPath), 0);
    // A refused day leaves the day chosen before in place, not just the request unsent.
    EXPECT_EQ(panel->selectedDate(), QDate(2020, 1, 1));
    QTest::mouseClick(panel->dateButton(), Qt::LeftButton);
    EXPECT_EQ(panel->datePicker()->maximumDate(), QDate::currentDate());
}

TEST_F(HistoryPanelTest, TheHomeViewsFactoryWantsAConversation)
{
    QWidget parent;
    // Without a conversation among its parameters the factory makes no panel and returns null.
    EXPECT_EQ(MCHistoryMessagesVC::create({}, &parent), nullptr);
    // The panel has a parent and an owner here; it is declared after the parent and so is deleted
    // first, which takes it off the parent's list of children.
    std::unique_ptr<QWidget> made(MCHistoryMessagesVC::create(
        { { kNotifyKeyConversation, QVariant::fromValue(privateChat(QStringLiteral("u1003"))) } }, &parent));
    EXPECT_TRUE(qobject_cast<MCHistoryMessagesVC*>(made.get()));

    // The observer has to be in place before the click, as the button tells of the wish to close
    // by this notification.
    observe(kNotifyHomeNeedHideHistoryMessage);
    QTest::mouseClick(static_cast<MCHistoryMessagesVC*>(made.get())->closeButton(), Qt::LeftButton);
    EXPECT_EQ(count(kNotifyHomeNeedHideHistoryMessage), 1);
}

TEST_F(HistoryPanelTest, ALinkRowAsksForItsPreviewOnce)
{
    const QString link = server.baseUrl().toString() + QStringLiteral("webapp/files/page.html");
    open(privateChat(QStringLiteral("u1003")));
    MCMessagePtr message = MCMessage::buildTextMsgWithString(link, MCChatType::Private, QStringLiteral("u1003"));
    message->setMsgId(QStringLiteral("990001"));
    message->setMimeType(MCMimeType::Link);
    const auto body = MCURLMessageBody::create();
    body->setUrl(QUrl(link));
    message->setBody(body);
    // Set directly into the model, so the row needs no message on the server.
    panel->model()->setMessages({ message });
    // Painting is what asks for a preview: grab() draws the viewport and with it the row.
    panel->tableView()->viewport()->grab();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return panel->media()->linkRequestCount(QStringLiteral("990001")) == 1; }, kWaitMs));
    // Redraws while and after the preview is asked for ask nothing more.
    ASSERT_TRUE(server.waitForRequest(QString()));
    // Events are handled between the redraws, so the reply may arrive in the middle of them; the
    // count must stay at one before, during and after that.
    for (int i = 0; i < 3; ++i) {
        panel->tableView()->viewport()->grab();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(panel->media()->linkRequestCount(QStringLiteral("990001")), 1);
}

// Encodes a picture of one colour in memory. The format is the name of a Qt image writer, such as
// PNG or JPEG. A plain fill keeps even the 65535 pixel long ones small.
QByteArray encodedPicture(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xE8, 0x77, 0x3A));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Strips, panoramas and tall pictures as article covers (cut to the card's proportion) and as
// picture messages (stretched over their cell): each arrives, no larger than the box it is
// drawn in, and all of them together take a few hundred KiB (a 1 x 3000 cover scaled before it
// was cut took 500 MiB, a 1 x 65535 one asked for 11 GiB and failed).
TEST_F(HistoryPanelTest, ThinTallAndPanoramaPicturesArriveNoLargerThanTheirBoxes)
{
    const struct {
        const char* name;
        QSize size;
        const char* format;
    } pictures[] = {
        { "strip.png", QSize(1, 3000), "PNG" },
        { "thin.png", QSize(1, 65535), "PNG" },
        { "wide.png", QSize(65535, 1), "PNG" },
        { "panorama.png", QSize(6000, 400), "PNG" },
        { "tall.jpg", QSize(400, 6000), "JPEG" },
    };
    open(privateChat(QStringLiteral("u1003")));
    QList<MCMessagePtr> messages;
    int next = 990100;
    // Each picture is used twice, as the cover of an article and as a picture message, so five
    // files make ten rows with ids that count up from 990101.
    for (const auto& picture : pictures) {
        const QString path = QStringLiteral("pics/%1").arg(QString::fromLatin1(picture.name));
        server.setReply(path, HttpReply::raw(encodedPicture(picture.size, picture.format), "image/png"));
        const QUrl url(server.baseUrl().toString() + path);
        MCMessagePtr article = MCMessage::buildTextMsgWithString(QString(), MCChatType::Private, QStringLiteral("u1003"));
        article->setMsgId(QString::number(++next));
        article->setMimeType(MCMimeType::Article);
        auto card = MCArticleMessageBody::create();
        card->setTitle(QString::fromLatin1(picture.name));
        card->setImageURL(url);
        card->setWebLink(QUrl(QStringLiteral("https://example.com/a")));
        article->setBody(card);
        messages.append(article);
        MCMessagePtr image = MCMessage::buildTextMsgWithString(QString(), MCChatType::Private, QStringLiteral("u1003"));
        image->setMsgId(QString::number(++next));
        image->setMimeType(MCMimeType::Image);
        image->setBody(MCImageMessageBody::bodyWithMsgId(1, url.toString(), url.toString(), QSizeF(picture.size), 1000));
        messages.append(image);
    }
    panel->model()->setMessages(messages);
    QListView* table = panel->tableView();
    for (int i = 0; i < panel->model()->rowCount(); ++i) {
        const QModelIndex index = panel->model()->index(i);
        const MCChatRow& row = panel->model()->rows().at(i);
        SCOPED_TRACE(row.msgId.toStdString() + " kind " + std::to_string(row.mimeType));
        // A row is drawn when it is in view, and drawing it starts the loading of its picture.
        table->scrollTo(index);
        table->viewport()->grab();
        const QSize cell = table->visualRect(index).size();
        QSize box;
        QImage kept;
        if (row.mimeType == MCMimeType::Article) {
            // The cover's place inside the card: 8 in from the left, right and bottom, and 52 from
            // the top. Sides are rounded up to whole pixels, so a width of 183.2 would ask for
            // 184.
            const QRectF cover = MCHistoryCellDelegate::cardRect(cell).adjusted(8, 52, -8, -8);
            const MCPictureFit fit { QSize(int(std::ceil(cover.width())), int(std::ceil(cover.height()))),
                Qt::KeepAspectRatioByExpanding };
            box = fit.size;
            // A null image means that the picture is not there yet. The assignment inside the
            // condition keeps the one that ends the wait, for the size check below.
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return !(kept = panel->media()->preview(row, fit)).isNull(); }, kWaitMs));
        } else {
            const QSizeF size = MCChatRules::thumbSize(row);
            // A picture message is stretched to its thumbnail size, so the proportions are
            // ignored; the article's cover above keeps them and fills its box.
            const MCPictureFit fit { QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))), Qt::IgnoreAspectRatio };
            box = fit.size;
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return !(kept = panel->media()->picture(row, fit)).isNull(); }, kWaitMs));
            EXPECT_FALSE(panel->media()->pictureFailed(row.msgId));
        }
        EXPECT_LE(kept.width(), box.width()) << kept.width() << "x" << kept.height();
        EXPECT_LE(kept.height(), box.height()) << kept.width() << "x" << kept.height();
    }
    // The total over all ten pictures, in KiB, so the limit is 1 MiB for the whole page.
    EXPECT_LT(panel->media()->keptKiB(), 1024);
}

// Pictures whose file is a hostile progressive JPEG (a few kilobytes that announce 16000x16000:
// 740 MiB of coefficients to decode at any scale), received and scrolled past in the History
// panel, are told as too large to show, and showing them all costs next to nothing.
TEST_F(HistoryPanelTest, ProgressivePicturesTooLargeToDecodeAreToldAsSuchAndCostLittle)
{
    QTemporaryDir files;
    const QByteArray bytes = corvanel::test::progressiveBombBytes(files.path());
    ASSERT_FALSE(bytes.isEmpty());
    server.setReply(QStringLiteral("pics/bomb.jpg"), HttpReply::raw(bytes, "image/jpeg"));
    server.setReply(QStringLiteral("pics/small.png"), HttpReply::raw(encodedPicture(QSize(40, 30), "PNG"), "image/png"));
    const QUrl bombUrl(server.baseUrl().toString() + QStringLiteral("pics/bomb.jpg"));
    const QUrl smallUrl(server.baseUrl().toString() + QStringLiteral("pics/small.png"));

    open(privateChat(QStringLiteral("u1003")));
    QList<MCMessagePtr> messages;
    // The messages say 1600 x 1600, which is harmless by itself; that the file is far larger shows
    // only in its own header. The small picture in the middle proves that refusing its neighbours
    // does not stop the loading.
    for (int i = 0; i < 12; ++i) {
        const QUrl url = i == 5 ? smallUrl : bombUrl; // one picture among them that shows
        MCMessagePtr image = MCMessage::buildTextMsgWithString(QString(), MCChatType::Private, QStringLiteral("u1003"));
        image->setMsgId(QString::number(990300 + i));
        image->setMimeType(MCMimeType::Image);
        image->setBody(MCImageMessageBody::bodyWithMsgId(990300 + i, QString(), url.toString(), QSizeF(1600, 1600), bytes.size()));
        messages.append(image);
    }
    panel->model()->setMessages(messages);
    // Starts the process's peak memory count again, so that it covers the scrolling below and not
    // the tests before. Where this is not possible, the memory check is skipped.
    const bool peakKnown = corvanel::test::restartPeakResident();
    const qint64 before = corvanel::test::statusBytes("VmRSS:");

    QListView* table = panel->tableView();
    for (int i = 0; i < panel->model()->rowCount(); ++i) {
        const MCChatRow& row = panel->model()->rows().at(i);
        SCOPED_TRACE(row.msgId.toStdString());
        table->scrollTo(panel->model()->index(i));
        table->viewport()->grab();
        const QSizeF size = MCChatRules::thumbSize(row);
        const MCPictureFit fit { QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))), Qt::IgnoreAspectRatio };
        if (i == 5) {
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return !panel->media()->picture(row, fit).isNull(); }, kWaitMs));
            EXPECT_FALSE(panel->media()->pictureTooLarge(row.msgId));
            continue;
        }
        // A null picture alone could still be loading; it counts as refused once it is also marked
        // as too large.
        ASSERT_TRUE(corvanel::test::waitUntil(
            [&] { return panel->media()->picture(row, fit).isNull() && panel->media()->pictureTooLarge(row.msgId); },
            kWaitMs));
        // Too large is one kind of failure: both marks are set, and the first tells the reason.
        EXPECT_TRUE(panel->media()->pictureFailed(row.msgId));
    }
    table->viewport()->grab(); // each drawn with its words
    if (peakKnown) {
        // Compares the highest use since the restart with the use before the first row was drawn.
        // Decoding just one of the files, with its 740 MiB of coefficients, would go far over the
        // 100 MiB.
        EXPECT_LT(corvanel::test::statusBytes("VmHWM:") - before, 100 * 1024 * 1024);
    }
    // The file stays where a save finds it.
    const auto body = panel->model()->rows().at(0).body;
    const auto image = std::dynamic_pointer_cast<MCImageMessageBody>(body);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->loadFromCache(), bytes);
}

// A thin picture draws a line of its pixels in its row, and a picture that will not come shows
// a failure mark where one still loading shows a plain box.
TEST_F(HistoryPanelTest, ThinPicturesDrawAndAFailedPictureIsToldFromOneLoading)
{
    // What a row has to show in the end; it also decides below how the server answers and what is
    // waited for.
    enum class Shown { Picture, Failure, Loading };
    const struct {
        const char* name;
        QSize size;
        Shown shown;
    } cases[] = {
        { "small.png", QSize(40, 30), Shown::Picture },
        { "thin.png", QSize(1, 65535), Shown::Picture },
        { "wide.png", QSize(65535, 1), Shown::Picture },
        { "missing.png", QSize(40, 30), Shown::Failure },
        { "thin_missing.png", QSize(1, 65535), Shown::Failure },
        { "held.png", QSize(40, 30), Shown::Loading },
    };
    const QColor green(0, 200, 0);
    // Taken from the delegate itself, so the test follows when the colour of the mark changes.
    const QColor mark = UICommon::colorWithHex(QString::fromLatin1(MCHistoryCellDelegate::kFailureColorHex));
    open(privateChat(QStringLiteral("u1003")));
    QList<MCMessagePtr> messages;
    int next = 990200;
    for (const auto& c : cases) {
        const QString path = QStringLiteral("pics/%1").arg(QString::fromLatin1(c.name));
        if (c.shown == Shown::Failure) {
            server.setReply(path, HttpReply::httpStatus(404, "no"));
        } else {
            server.setReply(path, HttpReply::raw(corvanel::test::pngOf(green, c.size), "image/png"));
        }
        // Has to be set before the row is first drawn: the request goes out then, and a reply that
        // is not held would end the loading.
        if (c.shown == Shown::Loading) {
            server.holdReplies(path);
        }
        const QString url = server.baseUrl().toString() + path;
        MCMessagePtr image = MCMessage::buildTextMsgWithString(QString(), MCChatType::Private, QStringLiteral("u1003"));
        image->setMsgId(QString::number(++next));
        image->setMimeType(MCMimeType::Image);
        image->setBody(MCImageMessageBody::bodyWithMsgId(1, url, url, QSizeF(c.size), 1000));
        messages.append(image);
    }
    panel->model()->setMessages(messages);
    QListView* table = panel->tableView();
    const auto index = [&](int i) { return panel->model()->index(i); };
    for (int i = 0; i < panel->model()->rowCount(); ++i) {
        corvanel::test::drawnRow(table, index(i)); // asks for its picture
    }
    // Counts the pixels of an area that are close to a colour, less than 24 away in red, green and
    // blue: for (0, 200, 0) green may be 177 to 223. This leaves room for scaling and smooth
    // edges. The area is cut to the image, as a box may reach beyond it.
    const auto pixels = [](const QImage& image, const QRect& area, const QColor& colour) {
        int count = 0;
        for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
            for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += qAbs(c.red() - colour.red()) < 24 && qAbs(c.green() - colour.green()) < 24
                    && qAbs(c.blue() - colour.blue()) < 24;
            }
        }
        return count;
    };
    for (int i = 0; i < panel->model()->rowCount(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const MCChatRow& row = panel->model()->rows().at(i);
        const QRectF box = MCHistoryCellDelegate::pictureRect(row, table->visualRect(index(i)).size());
        const MCPictureFit fit { QSize(int(std::ceil(box.width())), int(std::ceil(box.height()))), Qt::IgnoreAspectRatio };
        // Waits for the state that the case is about before the row is drawn again. For a held
        // picture it is enough that the server has the request, since the reply cannot come.
        switch (c.shown) {
        case Shown::Picture:
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return !panel->media()->picture(row, fit).isNull(); }, kWaitMs));
            break;
        case Shown::Failure:
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return panel->media()->pictureFailed(row.msgId); }, kWaitMs));
            break;
        case Shown::Loading:
            ASSERT_TRUE(server.waitForRequest(QStringLiteral("pics/%1").arg(QString::fromLatin1(c.name))));
            break;
        }
        const QImage drawn = corvanel::test::drawnRow(table, index(i));
        // The mark may be wider than a thin picture's box: it is looked for around its middle.
        const QRect around = box.toAlignedRect().united(QRect(box.center().toPoint() - QPoint(10, 10), QSize(20, 20)));
        const int drawnGreen = pixels(drawn, box.toAlignedRect(), green);
        const int drawnMark = pixels(drawn, around, mark);
        // Both checks work in both directions: a picture row must have its colour and no mark, a
        // failed row the mark and no colour, a loading row neither. More than 20 pixels are asked
        // for, so a few that happen to be near the mark's colour do not count.
        EXPECT_EQ(drawnGreen > 0, c.shown == Shown::Picture) << drawnGreen << " picture pixels";
        EXPECT_EQ(drawnMark > 20, c.shown == Shown::Failure) << drawnMark << " mark pixels";
        if (c.shown == Shown::Picture) {
            // The whole box, each side at least a pixel.
            EXPECT_GE(drawnGreen, int(box.width()) * int(box.height()) * 9 / 10);
        }
    }
    // Lets the reply go, so that no request is left hanging when the server is taken down.
    server.releaseHeldReplies(QStringLiteral("pics/held.png"));
}

// Catches what the panel hands to the desktop, so nothing really opens.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the name of its slot, which is why the class needs Q_OBJECT and the
    // moc include at the end. Handlers count for the whole process.
    OpenedLinks()
    {
        for (const char* scheme : { "http", "https", "file" }) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    // Without this, Qt would go on sending addresses to an object that is gone.
    ~OpenedLinks() override
    {
        for (const char* scheme : { "http", "https", "file" }) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> urls;

public slots:
    // Called directly out of openUrl(), so the list is filled by the time a simulated click
    // returns.
    void open(const QUrl& url) { urls.append(url); }
};

TEST_F(HistoryPanelTest, AClickOnALinkRowOpensWebAddressesOnly)
{
    OpenedLinks opened;
    open(privateChat(QStringLiteral("u1003")));
    const struct {
        const char* url;
        bool opens;
    } cases[] = { { "http://127.0.0.1/page", true }, { "file:///etc/passwd", false }, { "javascript:alert(1)", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Clears what the case before left, as its HUD text or its opened address could otherwise
        // be taken for this one's.
        FNHUD::hide();
        opened.urls.clear();
        MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("x"), MCChatType::Private, QStringLiteral("u1003"));
        message->setMsgId(QStringLiteral("990002"));
        message->setMimeType(MCMimeType::Link);
        const auto body = MCURLMessageBody::create();
        body->setUrlOnly(QUrl(QString::fromLatin1(c.url)));
        message->setBody(body);
        panel->model()->setMessages({ message });
        const QRect rect = panel->tableView()->visualRect(panel->model()->index(0));
        QTest::mouseClick(panel->tableView()->viewport(), Qt::LeftButton, {}, rect.center());
        if (c.opens) {
            ASSERT_EQ(opened.urls.size(), 1);
            EXPECT_EQ(opened.urls.first(), QUrl(QString::fromLatin1(c.url)));
        } else {
            // A refused address has to show both signs: nothing was passed on, and the user is
            // told so.
            EXPECT_TRUE(opened.urls.isEmpty());
            EXPECT_TRUE(hudShows(QStringLiteral("无法打开的链接")));
        }
    }
}

// A text row holds the lines it draws at the width the panel gives it, a scroll bar beside it
// or not: its last line never runs into the next row's name, and less than a line is left
// blank under it beyond the row's margin.
TEST_F(HistoryPanelTest, ATextRowHoldsWhatItDrawsAtEveryWidth)
{
    const QString peer = QStringLiteral("u1005"); // no demo history
    // The text starts under the name line; the row leaves 20 under it.
    const auto expectRowsHoldTheirText = [&] {
        corvanel::test::expectRowsHoldTheirText(panel->tableView(), 28, 20, MCMessageConfig::getChatFont());
    };
    // Wide enough for the widest panel below: 420, widened by 40 in the last step, is 460.
    window.resize(460, 600);
    for (const int width : { 200, 260, 330, 420 }) {
        SCOPED_TRACE(testing::Message() << "panel " << width);
        // The same chat is used at every width, so the messages of the pass before must go or the
        // first page would hold them too.
        HistoryService::clear(server);
        // Starts an hour back and goes on by a second for each text, so the server's order by time
        // is the order of the texts.
        qint64 time = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        for (const QString& text : corvanel::test::textsToLayOut()) {
            HistoryService::addPrivateMessage(server, peer, session.userId, text, time += 1000);
        }
        {
            SCOPED_TRACE("first page");
            open(privateChat(peer), width);
            ASSERT_EQ(panel->model()->rows().size(), corvanel::test::textsToLayOut().size());
            // The rows have to be measured with the bar taking its share of the width; without a
            // bar this step would test the easier case.
            ASSERT_TRUE(panel->tableView()->verticalScrollBar()->isVisible());
            expectRowsHoldTheirText();
        }
        {
            // A text that fills the line it is drawn on to the last pixel and goes on with a
            // word, on a page asked for while the scroll bar shows.
            SCOPED_TRACE("line filled to the edge");
            // The text is made to fill the viewport's width less 24, the part of a row that text
            // does not use: a viewport of 250 gives a line of 226. If the row were measured even
            // slightly wider than it is drawn, the next word would wrap onto a line that has no
            // room.
            HistoryService::addPrivateMessage(server, peer, session.userId,
                corvanel::test::lineText(MCMessageConfig::getChatFont(), panel->tableView()->viewport()->width() - 24), time += 1000);
            click(CLNHistoryMsgBiz::kSeekEnd);
            ASSERT_EQ(panel->model()->rows().size(), corvanel::test::textsToLayOut().size() + 1);
            expectRowsHoldTheirText();
        }
        {
            // The same page once the panel is narrower and once it is wider again.
            SCOPED_TRACE("resized");
            // Narrower wraps into more lines and wider into fewer, so the heights have to be
            // measured again both ways; one kept from the old width would cut text off or leave a
            // gap.
            panel->setGeometry(0, 0, width - 30, 600);
            expectRowsHoldTheirText();
            panel->setGeometry(0, 0, width + 40, 600);
            expectRowsHoldTheirText();
        }
    }
}

// ---- row heights -------------------------------------------------------------------------------

TEST(HistoryRowHeightTest, MeasuredKindsGrowWithTheirContent)
{
    // The height is worked out by a static function from the row and the width alone, so a bare
    // row with a kind and a body is enough.
    const auto textRow = [](const QString& text) {
        MCChatRow row;
        row.mimeType = MCMimeType::Text;
        row.body = MCTextMessageBody::bodyWithStringText(text);
        return row;
    };
    const MCChatRow shortText = textRow(QStringLiteral("好"));
    const MCChatRow longText = textRow(QString(400, QChar(0x6587)));
    const int shortHeight = MCHistoryCellDelegate::rowHeight(&shortText, 260);
    EXPECT_GE(shortHeight, 56);
    EXPECT_GT(MCHistoryCellDelegate::rowHeight(&longText, 260), shortHeight + 100);
    // The same text at 600 wraps into fewer lines than at 260, so the height must depend on the
    // width it is given.
    EXPECT_LT(MCHistoryCellDelegate::rowHeight(&longText, 600), MCHistoryCellDelegate::rowHeight(&longText, 260));

    MCChatRow image;
    image.mimeType = MCMimeType::Image;
    image.body = MCImageMessageBody::bodyWithMsgId(1, QString(), QString(), QSizeF(400, 300), 1000);
    EXPECT_EQ(MCHistoryCellDelegate::rowHeight(&image, 260), 150 + 38); // fitted into 200 x 200
    image.body = MCImageMessageBody::bodyWithMsgId(1, QString(), QString(), QSizeF(100, 10), 1000);
    // Fitted into 200 x 200, the 400 x 300 picture above is halved to 200 x 150, and 38 are added
    // around it. By the same sum a 100 x 10 picture would need 48, yet the row is 70 high.
    EXPECT_EQ(MCHistoryCellDelegate::rowHeight(&image, 260), 70);

    MCChatRow unsupported;
    unsupported.mimeType = 13;
    EXPECT_GE(MCHistoryCellDelegate::rowHeight(&unsupported, 260), 71);
}

TEST_F(HistoryPanelTest, AVoiceRowPlaysWithItsAnimationUntilClickedAgainAndAFileRowShowsItsDownload)
{
    OpenedLinks opened;
    QList<std::shared_ptr<MCSilentVoicePlayer>> players;
    // Replaces the player that makes sound with silent ones and collects them in the list. The
    // guard below puts the usual one back before the list goes, as it is declared after it.
    MCVoicePlayer::setFactory(MCSilentVoicePlayer::factory(&players));
    const auto restore = qScopeGuard([] { MCVoicePlayer::setFactory({}); });
    // Offers the bytes under a path and returns the full address. The handler keeps its own copy
    // of them, since it answers long after this call has returned.
    const auto serve = [this](const QString& path, const QByteArray& bytes) {
        server.registerHandler(path, [bytes](const corvanel::testserver::HttpRequestRecord&) {
            return HttpReply::raw(bytes, "application/octet-stream");
        });
        return server.baseUrl().toString() + path;
    };
    const QString clip = serve(QStringLiteral("history/clip.amr"), QByteArray(2048, 'v'));
    const QByteArray pdf = "%PDF-1.4\n" + QByteArray(300 * 1024, 'p');
    const QString report = serve(QStringLiteral("history/report.pdf"), pdf);
    open(privateChat(QStringLiteral("u1003")));
    MCMessagePtr voice = MCMessage::buildTextMsgWithString(QStringLiteral("x"), MCChatType::Private, QStringLiteral("u1003"));
    voice->setMsgId(QStringLiteral("990010"));
    voice->setMimeType(MCMimeType::Voice);
    voice->setBody(MCVoiceMessageBody::bodyWithFileURL(clip, 12, 2048, true));
    MCMessagePtr file = MCMessage::buildTextMsgWithString(QStringLiteral("x"), MCChatType::Private, QStringLiteral("u1003"));
    file->setMsgId(QStringLiteral("990011"));
    file->setMimeType(MCMimeType::File);
    file->setBody(MCFileMessageBody::bodyWithFileURL(report, QStringLiteral("报告.pdf"), pdf.size()));
    panel->model()->setMessages({ voice, file });
    QListView* table = panel->tableView();
    const QModelIndex voiceIndex = panel->model()->index(0);
    // Draws the cell anew on each call, so two images differ when the row would look different on
    // the screen.
    const auto voiceCell = [&] { return table->viewport()->grab(table->visualRect(voiceIndex)).toImage(); };
    // Taken before the first click: the speaker at rest, with which the moving and the stopped one
    // are compared.
    const QImage still = voiceCell();

    // The bubble plays the clip, and its speaker moves while it plays.
    const QRect rect = table->visualRect(voiceIndex);
    // The bubble's size depends on the clip's length, so the 12 has to match the one in the
    // message's body. Its place is relative to the cell and is moved to where the row stands.
    const QPoint bubble = MCHistoryCellDelegate::voiceBubbleRect(rect.size(), 12).center().toPoint() + rect.topLeft();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, bubble);
    // The clip is fetched before it plays, so the player appears some time after the click. The
    // list is checked first, as last() must not be called on an empty one.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !players.isEmpty() && players.last()->isPlaying(); }, kWaitMs));
    QList<QImage> frames;
    // An image is added when it differs from the one before it, so three entries mean that the
    // drawing changed at least twice; going back to an earlier picture counts as a change too.
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        const QImage now = voiceCell();
        if (frames.isEmpty() || frames.last() != now) {
            frames.append(now);
        }
        return frames.size() >= 3;
    }, kWaitMs)) << "the speaker does not move";
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const QImage& f) { return f != still; }));

    // A second click stops it, and the speaker rests again.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, bubble);
    EXPECT_FALSE(players.last()->isPlaying());
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return voiceCell() == still; }, kWaitMs));

    // The file row downloads with its share in the size line, then shows the file.
    const QModelIndex fileIndex = panel->model()->index(1);
    const MCChatRow& fileRow = panel->model()->rows().at(1);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(fileIndex).center());
    // The share is there as soon as the click returns, before the first bytes have come, so the
    // row can show the download at once.
    ASSERT_TRUE(panel->downloadPercent(QStringLiteral("990011")).has_value());
    EXPECT_TRUE(MCHistoryCellDelegate::fileSizeLine(fileRow, panel->downloadPercent(QStringLiteral("990011")))
                    .startsWith(QStringLiteral("下载中 (")));
    EXPECT_TRUE(hudShows(QStringLiteral("下载中")));
    // The finished file is handed to the desktop, where the handler for file addresses above
    // catches it. That marks the end of the download.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !opened.urls.isEmpty(); }, kWaitMs));
    EXPECT_FALSE(panel->downloadPercent(QStringLiteral("990011")).has_value());
    // Without a share the line goes back to the plain file size.
    EXPECT_EQ(MCHistoryCellDelegate::fileSizeLine(fileRow, std::nullopt), fileRow.fileSize);
    EXPECT_TRUE(opened.urls.first().isLocalFile());
}

} // namespace

#include "MCHistoryMessagesTest.moc"
