// The telephone-conference window: adding people and numbers (limit, duplicates, number
// check), the participant menu and its requests, the timer, replacing and closing the panel,
// and the record of a conference started from a chat.

#include "CallWindowsTestSupport.h"

#include "calls/CallWindowSupport.h"
#include "calls/MCTelWC.h"
#include "directory/MCSelectWC.h"

#include <CLNAgora/CLNTelBiz.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <HudText.h>

using namespace calls_test;

namespace {

class TelConferenceTest : public CallsTest {
protected:
    void SetUp() override
    {
        CallsTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        MCChatBiz::installStoreHooks();
        ASSERT_TRUE(CLNMessageDBUtil::initDB());
        bool done = false;
        CLNTelBiz::startCallMixed(QList<CAASMixedMember> { C2Biz::findEmployById(QStringLiteral("e1")) }, kCAASCallTypeTel,
            [&](bool ok, const QString& text, const CAASTelPtr& t) {
                EXPECT_TRUE(ok) << text.toStdString();
                tel = t;
                done = true;
            });
        ASSERT_TRUE(wait(done));
        ASSERT_TRUE(tel);
    }
    void TearDown() override
    {
        MCSelectWC::exitSelect();
        MCTelWC::destory();
        CallsTest::TearDown();
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    }
    MCTelControlPanelVC* open(const MCConversationPtr& conversation = nullptr)
    {
        MCTelWC* window = MCTelWC::showWithTel(tel, conversation);
        return window->panel();
    }
    QStringList addedUsers() const
    {
        QStringList users;
        for (const auto& r : server.requests(QStringLiteral("caas/action/addCall"))) {
            users.append(r.param(QStringLiteral("userid")));
        }
        return users;
    }

    CAASTelPtr tel;
    ManualTimers timers;
};

TEST_F(TelConferenceTest, AddsStopAtTwoHundred)
{
    MCTelControlPanelVC* panel = open();
    QList<CAASCallStatusPtr> many;
    for (int i = 0; i < 199; ++i) {
        many.append(phoneParticipant(QStringLiteral("+86139%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("IN")));
    }
    tel->setCallerStatus(many);
    EXPECT_TRUE(panel->clickAtAddMemberButton());
    EXPECT_EQ(panel->addMenu()->actions().size(), 2);
    panel->addMenu()->hide();
    many.append(phoneParticipant(QStringLiteral("+8613800000199"), QStringLiteral("IN")));
    tel->setCallerStatus(many);
    EXPECT_FALSE(panel->clickAtAddMemberButton());
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("参会者不能超过200人")));
    EXPECT_FALSE(panel->addMenu()->isVisible());
}

// The picker of "添加人员" lies on the screen though the conference column stands at its right
// edge, and it goes when the conference is hung up.
TEST_F(TelConferenceTest, ThePickerLiesOnScreenAndGoesWithTheConference)
{
    MCTelControlPanelVC* panel = open();
    QWidget* window = panel->window();
    const QRect available = window->screen()->availableGeometry();
    window->move(available.right() + 1 - window->width(), available.top());
    window->activateWindow();
    ASSERT_TRUE(panel->clickAtAddMemberButton());
    panel->addMenu()->actions().at(0)->trigger();
    panel->addMenu()->hide();
    QPointer<MCSelectWC> picker = MCSelectWC::current();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(available.contains(picker->frameGeometry())) << picker->frameGeometry().x();
    QTest::mouseClick(panel->btnHungup(), Qt::LeftButton);
    QTRY_VERIFY(!MCSelectWC::current());
    QTRY_VERIFY(!picker || !picker->isVisible());
}

// The picked people go one by one; the first already called stops the rest.
TEST_F(TelConferenceTest, PickedPeopleStopAtTheFirstAlreadyCalled)
{
    MCTelControlPanelVC* panel = open();
    QAbstractItemModelTester tester(panel->memberList()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    panel->addEmployMember();
    ASSERT_TRUE(MCSelectWC::current());
    EXPECT_EQ(MCSelectWC::getModules(), QStringList { "sys_3" });
    EXPECT_EQ(MCSelectWC::title(), QStringLiteral("添加联系人"));
    MCSelectWC::finishSelectedWithItems({ { C2Biz::findEmployById(QStringLiteral("e2")), nullptr },
        { C2Biz::findEmployById(QStringLiteral("e1")), nullptr }, { C2Biz::findEmployById(QStringLiteral("me")), nullptr } });
    QTRY_VERIFY(hudTexts().contains(QStringLiteral("该用户已经在被叫名单中了")));
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/addCall")));
    EXPECT_EQ(addedUsers(), QStringList { "e2" });
    // The added person gets a row.
    QTRY_COMPARE(panel->memberList()->model()->rowCount(), 3);
    EXPECT_EQ(panel->memberList()->model()->rows().at(2).status->employ()->employId(), QStringLiteral("e2"));
}

TEST_F(TelConferenceTest, TypedNumbersAreCheckedBeforeAnyRequest)
{
    MCTelControlPanelVC* panel = open();
    const QList<QPair<QString, bool>> cases { { "1234567", false }, { "+1234567", false }, { "12345678a", false },
        { "1234 5678", false }, { "", false }, { "+12345678", true } };
    for (const auto& [number, valid] : cases) {
        EXPECT_EQ(panel->addPhoneNumber(number), valid) << number.toStdString();
        if (!valid) {
            EXPECT_TRUE(hudTexts().contains(QStringLiteral("电话号码不正确"))) << number.toStdString();
        }
    }
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/addCall")));
    EXPECT_EQ(addedUsers(), QStringList { "+12345678" });
    QTRY_COMPARE(panel->memberList()->model()->rowCount(), 3);

    // The same through the number dialog of "添加号码", typed: a number that is none keeps the
    // dialog open with the error in it and sends nothing; mended, Enter calls it.
    ASSERT_TRUE(panel->clickAtAddMemberButton());
    QAction* addNumber = panel->addMenu()->actions().at(1);
    ASSERT_EQ(addNumber->text(), QStringLiteral("添加号码"));
    addNumber->trigger();
    panel->addMenu()->hide();
    QPointer<QDialog> dialog = panel->findChild<QDialog*>(QStringLiteral("telNumberDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("txtTel"));
    QTest::keyClicks(field, QStringLiteral("12ab"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCall")), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    const QStringList inDialog = corvanel::test::hudTextsIn(dialog);
    EXPECT_TRUE(inDialog.contains(QStringLiteral("电话号码不正确"))) << inDialog.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(addedUsers().size(), 1);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("87654321"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    QTRY_COMPARE(addedUsers().size(), 2);
    const auto request = sent(QStringLiteral("caas/action/addCall"));
    EXPECT_EQ(request.param(QStringLiteral("num")), QStringLiteral("+8687654321"));
    EXPECT_EQ(request.param(QStringLiteral("name")), QStringLiteral("87654321"));
}

TEST_F(TelConferenceTest, ParticipantMenusAndTheirRequests)
{
    // The host's phone has answered: the host is in the conference, with a mute state.
    answerOnServer(QStringLiteral("me"), tel->sessionId());
    const CAASCallStatusPtr failedPhone = phoneParticipant(QStringLiteral("+8613700000000"), QStringLiteral("FAILED"));
    const CAASCallStatusPtr inE1 = participant(QStringLiteral("e1"), QStringLiteral("IN"));
    inE1->setClientType(QStringLiteral("PSTN_MOBILE"));
    inE1->setClientNumber(QStringLiteral("+8613900000001"));
    const CAASCallStatusPtr muted = participant(QStringLiteral("me"), QStringLiteral("IN"));
    muted->setMeetingMute(true);
    tel->setCallerStatus({ muted, inE1, failedPhone, participant(QStringLiteral("e1"), QStringLiteral("OUT")),
        participant(QStringLiteral("e2"), QStringLiteral("NOANSWER")) });
    MCTelControlPanelVC* panel = open();
    MCTelMemberStatusVC* list = panel->memberList();
    EXPECT_EQ(list->labCount()->text(), QStringLiteral("此会议中的人数: (5)"));
    const QList<QStringList> menus { { "取消静音", "挂断", "重新发起呼叫" }, { "静音", "挂断", "重新发起呼叫" },
        { "重新发起呼叫" }, { "呼叫 手机号码" }, {} };
    for (int row = 0; row < menus.size(); ++row) {
        EXPECT_EQ(list->menuTitles(row), menus.at(row)) << row;
    }
    EXPECT_EQ(list->model()->rows().at(0).stateImage, QStringLiteral("mt_mute.png"));
    EXPECT_TRUE(list->model()->rows().at(0).host);
    EXPECT_EQ(list->model()->rows().at(3).stateImage, QStringLiteral("mu_out.png"));

    // Re-calling a bare number rings that number under a name, never an empty request.
    ASSERT_TRUE(list->triggerMenu(2, QStringLiteral("重新发起呼叫")));
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/addCall")));
    auto request = sent(QStringLiteral("caas/action/addCall"));
    EXPECT_EQ(request.param(QStringLiteral("userid")), QStringLiteral("+8613700000000"));
    EXPECT_EQ(request.param(QStringLiteral("num")), QStringLiteral("+8613700000000"));
    EXPECT_FALSE(request.param(QStringLiteral("name")).isEmpty());
    QTRY_COMPARE(failedPhone->status(), QStringLiteral("PREPAREIN"));

    // Removing sends the participant's own client type; the row stays, shown as left.
    ASSERT_TRUE(list->triggerMenu(1, QStringLiteral("挂断")));
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/removeCall")));
    request = sent(QStringLiteral("caas/action/removeCall"));
    EXPECT_EQ(request.param(QStringLiteral("userid")), QStringLiteral("e1"));
    EXPECT_EQ(request.param(QStringLiteral("numType")), QStringLiteral("PSTN_MOBILE"));
    EXPECT_EQ(request.param(QStringLiteral("num")), QStringLiteral("+8613900000001"));
    QTRY_COMPARE(list->model()->rows().at(1).stateImage, QStringLiteral("mu_out.png"));
    EXPECT_EQ(list->model()->rowCount(), 5);

    // Calling an employee who left on the mobile number: code "1" and the mobile number.
    ASSERT_TRUE(list->triggerMenu(3, QStringLiteral("呼叫 手机号码")));
    QTRY_COMPARE(addedUsers().size(), 2);
    request = sent(QStringLiteral("caas/action/addCall"));
    EXPECT_EQ(request.param(QStringLiteral("userid")), QStringLiteral("e1"));
    EXPECT_EQ(request.param(QStringLiteral("num")), QStringLiteral("+8613900000001"));
    EXPECT_EQ(C2Biz::findEmployById(QStringLiteral("e1"))->extSelectPhoneCode(), QStringLiteral("1"));

    // Unmuting the host's row on the server.
    ASSERT_TRUE(list->triggerMenu(0, QStringLiteral("取消静音")));
    QTRY_COMPARE(list->model()->rows().at(0).stateImage, QStringLiteral("mt_normal.png"));
    EXPECT_EQ(sent(QStringLiteral("caas/action/muteCall")).param(QStringLiteral("userid")), QStringLiteral("me"));
}

TEST_F(TelConferenceTest, TheFirstInStartsTheTimerOnce)
{
    MCTelControlPanelVC* panel = open();
    EXPECT_TRUE(panel->labTimer()->text().isEmpty());
    postStatus(QStringLiteral("other"), participant(QStringLiteral("e1"), QStringLiteral("IN")));
    postStatus(tel->sessionId(), participant(QStringLiteral("e1"), QStringLiteral("RINGING")));
    EXPECT_FALSE(panel->timerRunning());
    // The other session's event still rewrites the count.
    EXPECT_EQ(panel->memberList()->labCount()->text(), QStringLiteral("此会议中的人数: (2)"));
    postStatus(tel->sessionId(), participant(QStringLiteral("e1"), QStringLiteral("IN")));
    ASSERT_TRUE(panel->timerRunning());
    EXPECT_GT(tel->connectionTime(), 0);
    const double connected = tel->connectionTime();
    timers.advance(425 * 1000);
    EXPECT_EQ(panel->labTimer()->text(), QStringLiteral("07:05"));
    postStatus(tel->sessionId(), participant(QStringLiteral("me"), QStringLiteral("IN")));
    EXPECT_EQ(tel->connectionTime(), connected);
    timers.advance(3482 * 1000);
    EXPECT_EQ(panel->labTimer()->text(), QStringLiteral("01:05:07"));
    EXPECT_EQ(timers.liveTimers(), 1);
}

// A new conference replaces the panel; the old one is gone and reacts to nothing.
TEST_F(TelConferenceTest, AReplacedPanelIsDeleted)
{
    QPointer<MCTelControlPanelVC> first = open();
    const CAASTelPtr firstTel = tel;
    auto second = std::make_shared<CAASTel>();
    second->setSessionId(QStringLiteral("second"));
    second->setCallerStatus({ participant(QStringLiteral("e2"), QStringLiteral("RINGING")) });
    MCTelWC* window = MCTelWC::showWithTel(second, nullptr);
    EXPECT_NE(window->panel(), first.data());
    QTRY_VERIFY(first.isNull());
    // The first conference ending does not close the window of the second.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyCAASEnded, { { kNotifyKeyCallSessionId, firstTel->sessionId() } });
    EXPECT_EQ(MCTelWC::existingInstance(), window);
    // Its own end closes it without a stop request.
    const int stops = requests(QStringLiteral("caas/action/stopCall"));
    corvanel::NotificationCenter::defaultCenter().post(kNotifyCAASEnded, { { kNotifyKeyCallSessionId, QStringLiteral("second") } });
    EXPECT_FALSE(MCTelWC::existingInstance());
    EXPECT_EQ(requests(QStringLiteral("caas/action/stopCall")), stops);
}

TEST_F(TelConferenceTest, HangUpStopsAndRecordsOnlyWhenStartedFromAChat)
{
    observe(kNotifyMessageUpdated);
    for (const bool fromChat : { false, true }) {
        SCOPED_TRACE(fromChat);
        MCConversationPtr conversation;
        if (fromChat) {
            conversation = MCConversation::create();
            conversation->setConversationId(QStringLiteral("s_tel"));
            conversation->setType(0);
        }
        MCTelControlPanelVC* panel = open(conversation);
        posted.clear();
        const int stops = requests(QStringLiteral("caas/action/stopCall"));
        QTest::mouseClick(panel->btnHungup(), Qt::LeftButton);
        EXPECT_FALSE(MCTelWC::existingInstance());
        QTRY_COMPARE(requests(QStringLiteral("caas/action/stopCall")), stops + 1);
        EXPECT_EQ(postsOf(kNotifyMessageUpdated).size(), fromChat ? 1 : 0);
        if (fromChat) {
            std::optional<QVariantMap> record;
            bool done = false;
            MCChatBiz::findLastMessageWithConversationId(QStringLiteral("s_tel"), [&](const std::optional<QVariantMap>& raw) {
                record = raw;
                done = true;
            });
            ASSERT_TRUE(wait(done));
            ASSERT_TRUE(record.has_value());
            // A telephone-conference record of a conference nobody joined.
            EXPECT_EQ(record->value(QStringLiteral("extAttr0")).toString(), QStringLiteral("CAAS"));
            EXPECT_EQ(record->value(QStringLiteral("content")).toLongLong(), 0);
            EXPECT_FALSE(record->value(QStringLiteral("source")).toBool());
        }
        // The next conference starts a fresh session on the server.
        bool started = false;
        CLNTelBiz::startCallMixed(QList<CAASMixedMember> { C2Biz::findEmployById(QStringLiteral("e1")) }, kCAASCallTypeTel,
            [&](bool ok, const QString&, const CAASTelPtr& t) {
                tel = ok ? t : tel;
                started = true;
            });
        ASSERT_TRUE(wait(started));
    }
}

TEST_F(TelConferenceTest, TheWindowSitsBesideTheMainWindowOrAtTheScreenEdge)
{
    const int screen = UICommon::screenWidth();
    QWidget main;
    main.setGeometry(screen - 300, 40, 280, 500);
    const QRect frame = MCTelWC::calcRectFromWindow(&main);
    EXPECT_EQ(frame, QRect(screen - 250 - 1, main.frameGeometry().y(), 250, main.frameGeometry().height()));
    EXPECT_EQ(MCTelWC::calcRectFromWindow(nullptr), QRect(1, 0, 250, 0));

    // Opened just after a start dialog closed: nothing is active, and a tray icon's window and a
    // HUD are on screen as well. The window still stands beside the main window, never beside
    // one of those small ones.
    QWidget tray(nullptr, Qt::Window | Qt::FramelessWindowHint);
    tray.setGeometry(screen - 24, 600, 22, 26);
    tray.show();
    QWidget hud(nullptr, Qt::Window | Qt::FramelessWindowHint);
    hud.setGeometry(300, 300, 180, 120);
    hud.show();
    QWidget home;
    home.setGeometry(40, 30, 600, 520);
    home.show();
    QWidget dialog(nullptr, Qt::Dialog);
    dialog.setGeometry(200, 200, 300, 200);
    dialog.show();
    dialog.close();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    // Its frame, title bar included, stands where the main window's frame would put it: here
    // against the screen's right edge, the column keeping its width inside the window's borders.
    const QRect beside = MCTelWC::calcRectFromWindow(&home);
    ASSERT_EQ(beside.right(), screen - 2);
    const QRect placed = open()->window()->frameGeometry();
    EXPECT_EQ(placed.right(), beside.right());
    EXPECT_EQ(placed.top(), beside.top());
    EXPECT_EQ(placed.height(), beside.height());
    EXPECT_EQ(open()->window()->width(), 250);
    EXPECT_EQ(callwindows::referenceWindow(open()->window()), &home);
    home.hide();
    tray.hide();
    hud.hide();

    // Logout closes the window.
    open();
    ASSERT_TRUE(MCTelWC::existingInstance());
    corvanel::NotificationCenter::defaultCenter().post(kNotifyOnLogout);
    EXPECT_FALSE(MCTelWC::existingInstance());
}

} // namespace

// The title bar's close button does not hide a running conference (it would go on with no way
// back to it): it asks, "continue" keeps the window, "hang up" ends the conference.
TEST_F(TelConferenceTest, ClosingTheWindowAsksWhetherToHangUp)
{
    open();
    MCTelWC* window = MCTelWC::existingInstance();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const int stops = requests(QStringLiteral("caas/action/stopCall"));
    for (const bool hangUp : { false, true }) {
        SCOPED_TRACE(hangUp ? "hang up" : "continue");
        window->close();
        EXPECT_TRUE(window->isVisible());
        QMessageBox* question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = window->findChild<QMessageBox*>(QStringLiteral("closeQuestion"))) != nullptr, 30000);
        const QString choice = hangUp ? QStringLiteral("挂断") : QStringLiteral("继续会议");
        QPushButton* button = nullptr;
        for (QAbstractButton* candidate : question->buttons()) {
            if (candidate->text() == choice) {
                button = qobject_cast<QPushButton*>(candidate);
            }
        }
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        if (!hangUp) {
            QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QMessageBox*>(QStringLiteral("closeQuestion")), 30000);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(requests(QStringLiteral("caas/action/stopCall")), stops);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!MCTelWC::existingInstance(), 30000);
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return requests(QStringLiteral("caas/action/stopCall")) == stops + 1; }, 30000));
}
