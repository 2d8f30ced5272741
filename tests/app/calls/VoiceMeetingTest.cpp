// The voice meeting window and the meeting member list: the timer, the buttons, the rows'
// states and menus, the member actions against the local call server (which refuses a
// non-host), and the host's hang-up with its call record.

#include "CallWindowsTestSupport.h"

#include "calls/CallWindowSupport.h"
#include "calls/MCAGVideoMakingCallVC.h"
#include "calls/MCAGVideoWC.h"
#include "calls/MCAGWC.h"
#include "calls/MCTelWC.h"
#include "calls/MCMemberStatusVC.h"
#include "directory/MCSelectModels.h"
#include "directory/MCSelectSelection.h"
#include "directory/MCSelectWC.h"

#include "StoreQuery.h"

#include <CLNAgora/CLNTelBiz.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCNotifications.h>

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QUrlQuery>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace calls_test;

namespace {

// Fixture that puts a user into a voice or video meeting against the local call server and
// compares what the windows, the server's request log and the message store show. joinMeeting
// makes a session current, enters the channel and lets the test engine finish the media join. A
// test then builds a panel and drives it with clicks, posted status events and engine events. The
// current session, the user info and the windows are process-wide, so a test that runs several
// cases has to end one call completely before starting the next.
class VoiceMeetingTest : public CallsTest {
protected:
    void SetUp() override
    {
        CallsTest::SetUp();
        // A fatal assertion returns only from the function it fails in, so a failure in the base
        // set-up would otherwise carry on here with half a fixture.
        if (HasFatalFailure()) {
            return;
        }
        MCChatBiz::installStoreHooks();
        // The store has to be open before a hang-up, because the records it writes are read back
        // through lastMessage and storeScalar.
        ASSERT_TRUE(CLNMessageDBUtil::initDB());
    }
    void TearDown() override
    {
        // The picker, the panels and the window singletons go before the base fixture, and the
        // database is deleted last. A QPointer whose panel has already gone yields null, and
        // deleting null does nothing, so tests that opened no panel pass through here as well.
        MCSelectWC::exitSelect();
        delete panel.data();
        delete videoView.data();
        MCAGWC::destory();
        MCAGVideoWC::destory();
        MCTelWC::destory();
        CallsTest::TearDown();
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
    }

    // A voice meeting of "me" (host) or of e1 with "me" called (not host), joined.
    CAASTelPtr joinMeeting(bool host, qint64 callType = kCAASCallTypeAudio)
    {
        CAASTelPtr tel;
        if (host) {
            tel = startSession(callType);
        } else {
            // For the guest case the process-wide user info is switched to e1, who places the call
            // to "me" and so becomes its host. The user's own session is put back before the join
            // below, which must run as "me" again.
            const auto e1 = server.createSession(QStringLiteral("e1"));
            CLNCommonConfig::setUserInfo(e1.userId, e1.token, e1.tokenSN, QStringLiteral("d.com"), {}, {}, {}, 0);
            bool done = false;
            // The callback writes tel and done by reference, so the wait has to come before tel is
            // read and before the user info is switched back.
            CLNAgoraBiz::_startCall({ C2Biz::findEmployById(QStringLiteral("me")) }, callType, QStringLiteral("chan-2"),
                [&](bool ok, const QString& text, const CAASTelPtr& t) {
                    EXPECT_TRUE(ok) << text.toStdString();
                    tel = t;
                    done = true;
                });
            EXPECT_TRUE(wait(done));
            CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("d.com"), {}, {}, {}, 0);
        }
        // EXPECT is used throughout this function because the ASSERT macros return without a value
        // and cannot stand in a function that returns a pointer.
        EXPECT_TRUE(tel);
        // The panels are constructed without a session argument, so the meeting they show comes
        // from the session made current here. Build a panel after this call, not before it.
        XMUtil::setCurrentTel(tel);
        if (callType == kCAASCallTypeAudio) {
            EXPECT_TRUE(XMUtil::joinAudioWithChannelId(QStringLiteral("chan-1")));
        } else {
            EXPECT_TRUE(XMUtil::joinVideoWithChannelId(QStringLiteral("chan-1")));
        }
        // The media join stays pending until the engine is told to complete it.
        // MutingOneselfBeforeTheJoinIsReportedHolds needs that pending state and therefore sets up
        // its call without this helper.
        engine()->completeJoin();
        return tel;
    }
    MCAGAudioControlPanelVC* makePanel()
    {
        // The panel has no parent, so the test or TearDown deletes it. A second call overwrites
        // the pointer without deleting the earlier panel, which is why looping tests delete theirs
        // at the end of a case.
        panel = new MCAGAudioControlPanelVC;
        panel->resize(280, 600);
        panel->show();
        return panel;
    }
    // A conversation the call started from.
    MCConversationPtr conversation()
    {
        MCConversationPtr c = MCConversation::create();
        // The id derived from e1 is a default. Tests that make several calls replace it with one
        // id per case, so that a record found there can belong to that case alone.
        c->setConversationId(MCConversation::conversationIdWithEmployId(QStringLiteral("e1")));
        c->setType(0);
        return c;
    }
    std::optional<QVariantMap> lastMessage(const QString& cid)
    {
        // Turns the asynchronous lookup into a plain return value. It stays empty when the store
        // hands back no message, which is how the hang-up test shows that a guest recorded
        // nothing.
        std::optional<QVariantMap> found;
        bool done = false;
        MCChatBiz::findLastMessageWithConversationId(cid, [&](const std::optional<QVariantMap>& raw) {
            found = raw;
            done = true;
        });
        EXPECT_TRUE(wait(done));
        return found;
    }

    // QPointer turns null when the widget is destroyed elsewhere, for example by its own closing,
    // so TearDown cannot delete it twice.
    QPointer<MCAGAudioControlPanelVC> panel;
    QPointer<MCAGVideoMakingCallVC> videoView;
    // Time is moved by hand: advance takes milliseconds, so a meeting of over an hour is counted
    // without waiting for it.
    ManualTimers timers;
};

// Checks the mapping from status word and mute flag to what a row displays. In these cases a row
// has either a text or an image and never both: words for someone still being called or not
// reached, an image for someone who is in or has left.
TEST(MemberRowState, ByStatusWordAndMute)
{
    struct Case {
        const char* status;
        bool muted;
        const char* text;
        const char* image;
    };
    // The mute flag matters for some words only. OUT gives mt_mute.png when muted and mu_out.png
    // when not, whereas PREPAREIN and NOANSWER keep their text although muted. NEW shows the same
    // normal image as IN.
    const QList<Case> cases {
        { "WAITING", false, "等待呼叫", "" },
        { "RINGING", false, "正在呼叫", "" },
        { "PREPAREIN", true, "正在呼叫", "" },
        { "FAILED", false, "呼叫失败", "" },
        { "NOANSWER", true, "呼叫失败", "" },
        { "MUTE", true, "", "mt_mute.png" },
        { "OUT", true, "", "mt_mute.png" },
        { "OUT", false, "", "mu_out.png" },
        { "REJECT", false, "", "mu_out.png" },
        { "IN", false, "", "mt_normal.png" },
        { "NEW", false, "", "mt_normal.png" },
    };
    for (const Case& c : cases) {
        const callwindows::RowState state = callwindows::rowState(QString::fromLatin1(c.status), c.muted);
        // The expected texts are Chinese literals and are read as UTF-8, while the status words
        // and image names are plain ASCII.
        EXPECT_EQ(state.text, QString::fromUtf8(c.text)) << c.status << c.muted;
        EXPECT_EQ(state.image, QString::fromLatin1(c.image)) << c.status << c.muted;
    }
}

TEST_F(VoiceMeetingTest, RowsAndMenusFollowTheParticipants)
{
    const CAASTelPtr tel = joinMeeting(true);
    // The statuses are set before the panel exists, so the first checks cover the list's initial
    // fill from the session. Updates by event are covered at the end of the test.
    tel->setCallerStatus({ participant(QStringLiteral("me"), QStringLiteral("IN")),
        participant(QStringLiteral("e1"), QStringLiteral("MUTE")), participant(QStringLiteral("e2"), QStringLiteral("NOANSWER")),
        phoneParticipant(QStringLiteral("+8613700000000"), QStringLiteral("RINGING")) });
    MCAGAudioControlPanelVC* p = makePanel();
    MCMemberStatusVC* list = p->memberList();
    // The tester watches the model's signals from here on and aborts the run on an inconsistent
    // one, so it also covers the row change caused by the events below.
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(list->isVideo());
    // The count takes in every listed participant, not just those in the call: here it is 4,
    // although e2 did not answer and the telephone number is still ringing.
    EXPECT_EQ(list->labCount()->text(), QStringLiteral("此会议中的人数: (4)"));
    const QList<MCMemberRow> rows = list->model()->rows();
    ASSERT_EQ(rows.size(), 4);
    // The own row shows the word for oneself in place of a name. It is also the host's row, since
    // this meeting was started by "me".
    EXPECT_EQ(rows.at(0).name, QStringLiteral("本人"));
    EXPECT_TRUE(rows.at(0).host);
    EXPECT_FALSE(rows.at(1).host);
    EXPECT_EQ(rows.at(1).stateImage, QStringLiteral("mt_mute.png"));
    EXPECT_EQ(rows.at(2).stateText, QStringLiteral("呼叫失败"));
    EXPECT_EQ(rows.at(3).name, QStringLiteral("+8613700000000"));
    EXPECT_TRUE(rows.at(3).phone);
    EXPECT_EQ(rows.at(3).stateText, QStringLiteral("正在呼叫"));

    // A voice meeting never offers the video entries.
    EXPECT_EQ(list->menuTitles(0), (QStringList { "静音", "移除参会人" }));
    // The menu follows the row's state: a muted member is offered unmute instead of mute, and one
    // who could not be reached is offered only a new call.
    EXPECT_EQ(list->menuTitles(1), (QStringList { "取消静音", "移除参会人" }));
    EXPECT_EQ(list->menuTitles(2), QStringList { "重新发起呼叫" });
    // Index 4 is one past the last of the four rows and must give an empty menu rather than read
    // outside the list.
    EXPECT_TRUE(list->menuTitles(4).isEmpty());

    // Another session's event changes no row but the count is rewritten.
    postStatus(QStringLiteral("other"), participant(QStringLiteral("e2"), QStringLiteral("IN")));
    // The same status under this meeting's own session id does reach the row: e2 goes from the
    // failed text to the normal image, and its menu from redial to mute and remove.
    postStatus(tel->sessionId(), participant(QStringLiteral("e2"), QStringLiteral("IN")));
    QTRY_COMPARE(list->model()->rows().at(2).stateImage, QStringLiteral("mt_normal.png"));
    EXPECT_EQ(list->menuTitles(2), (QStringList { "静音", "移除参会人" }));
}

// Rows of people this user's directory does not hold (a guest's client holds none) take the
// call server's name and stay people, not telephone numbers; numbers stay numbers.
TEST_F(VoiceMeetingTest, RowsOfPeopleOutsideTheDirectoryTakeTheCallServersNames)
{
    const CAASTelPtr tel = joinMeeting(true);
    // Builds a status from a raw map of the kind the call server sends. An empty name or numType
    // leaves the key out altogether, so the last case tests missing fields and not empty ones.
    const auto raw = [](const char* userId, const char* name, const char* numType, bool guest = false) {
        QVariantMap row { { QStringLiteral("userid"), QString::fromUtf8(userId) }, { QStringLiteral("status"), QStringLiteral("IN") },
            { QStringLiteral("num"), QStringLiteral("7") } };
        if (*name) {
            row.insert(QStringLiteral("name"), QString::fromUtf8(name));
        }
        if (*numType) {
            row.insert(QStringLiteral("numType"), QString::fromUtf8(numType));
        }
        if (guest) {
            row.insert(QStringLiteral("guest"), true);
        }
        return CAASCallStatus::callStatusWithRaw(row);
    };
    // A name held in the directory wins over the server's: e1 is sent as 别名 but shown as 张三. The
    // last case has neither a name nor a numType, yet its row must still count as a telephone and
    // show the number itself.
    const struct {
        const char* name;
        CAASCallStatusPtr status;
        QString shown;
        bool phone;
        bool guest;
    } cases[] = {
        { "colleague outside the directory", raw("u1002", "王芳", "MAC"), QStringLiteral("王芳"), false, false },
        { "colleague in the directory", raw("e1", "别名", "MAC"), QStringLiteral("张三"), false, false },
        { "guest", raw("guest-3", "来宾", "MAC", true), QStringLiteral("来宾"), false, true },
        { "called number", raw("+8613700000000", "+8613700000000", "PSTN"), QStringLiteral("+8613700000000"), true, false },
        { "number without a name", raw("13700000001", "", ""), QStringLiteral("13700000001"), true, false },
    };
    QList<CAASCallStatusPtr> statuses;
    for (const auto& c : cases) {
        statuses.append(c.status);
    }
    tel->setCallerStatus(statuses);
    MCAGAudioControlPanelVC* p = makePanel();
    const QList<MCMemberRow> rows = p->memberList()->model()->rows();
    // The rows keep the order of the statuses, so row i is compared with case i. The size check is
    // fatal because the loop would otherwise index past the end of the cases.
    ASSERT_EQ(rows.size(), int(std::size(cases)));
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows.at(i).name, cases[i].shown);
        EXPECT_EQ(rows.at(i).phone, cases[i].phone);
        EXPECT_EQ(rows.at(i).guest, cases[i].guest);
    }
}

// The own row's mute is the microphone and the call server's word, which every member list
// shows: muting silences at once, unmuting opens the microphone only once the server agrees, and
// an unmute the server refuses leaves the microphone shut.
TEST_F(VoiceMeetingTest, MutingOneselfFromTheListSwitchesTheMicrophone)
{
    const CAASTelPtr tel = joinMeeting(true);
    tel->setCallerStatus({ participant(QStringLiteral("me"), QStringLiteral("IN")) });
    MCAGAudioControlPanelVC* p = makePanel();
    MCMemberStatusVC* list = p->memberList();
    int requested = 0;
    for (const bool mute : { true, false }) {
        // Cleared in each round so that ops holds this round's engine calls alone. It is checked
        // right after the click, before the server's answer is waited for: a mute must already
        // have reached the engine, an unmute must not.
        ops.clear();
        ASSERT_TRUE(list->triggerMenu(0, mute ? QStringLiteral("静音") : QStringLiteral("取消静音")));
        if (mute) {
            EXPECT_EQ(ops, QStringList { QStringLiteral("muteLocalAudioStream 1") });
        } else {
            EXPECT_TRUE(ops.isEmpty()) << qPrintable(ops.join(u','));
        }
        // Comparing the exact count, not just waiting for some request, ties the parameters read
        // below to this round's click.
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return requests(QStringLiteral("caas/action/muteCall")) == requested + 1; }, 30000));
        ++requested;
        const auto request = server.requests(QStringLiteral("caas/action/muteCall")).last();
        EXPECT_EQ(request.param(QStringLiteral("userid")), QStringLiteral("me"));
        EXPECT_EQ(request.param(QStringLiteral("muteType")), mute ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_TRUE(corvanel::test::waitUntil([&] {
            return list->model()->rows().at(0).stateImage == (mute ? QStringLiteral("mt_mute.png") : QStringLiteral("mt_normal.png"));
        }, 30000)) << qPrintable(hudTexts().join(u'|')) << qPrintable(ops.join(u','));
        // Checked again once the row has changed: the engine has been called exactly once in the
        // round, with 1 for the mute and 0 for the unmute, as the bool is formatted as a number.
        EXPECT_EQ(ops, QStringList { QStringLiteral("muteLocalAudioStream %1").arg(mute) });
        // The button's picture names what a click would do next, not the present state, so a muted
        // user sees the unmute icon.
        EXPECT_EQ(MCMeetingPanel::imageNameOf(p->btnMute()), mute ? QStringLiteral("icon_unmute_big") : QStringLiteral("icon_mute_big"));
        EXPECT_EQ(p->stateMute(), mute);
    }

    // Muted again; the server refuses the unmute (the host's mute stands): nothing opens.
    ASSERT_TRUE(list->triggerMenu(0, QStringLiteral("静音")));
    QTRY_VERIFY_WITH_TIMEOUT(p->stateMute(), 30000);
    // The mute's own request has to arrive before the refusal is queued below. Otherwise the
    // queued failure could answer the mute, and the unmute would then be granted.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return requests(QStringLiteral("caas/action/muteCall")) == requested + 1; }, 30000));
    ++requested;
    server.enqueueReply(QStringLiteral("caas/action/muteCall"), corvanel::testserver::HttpReply::failure(QStringLiteral("主持人已将你静音")));
    ops.clear();
    // The unmute comes from the window's button this time, so the refusal is tested on that path
    // while the mute before it came from the list's menu.
    QTest::mouseClick(p->btnMute(), Qt::LeftButton);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return requests(QStringLiteral("caas/action/muteCall")) == requested + 1; }, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(hudTexts().contains(QStringLiteral("主持人已将你静音")), 30000);
    // The microphone's engine call for opening must be missing altogether; the button state and
    // the own row both stay muted too.
    EXPECT_FALSE(ops.contains(QStringLiteral("muteLocalAudioStream 0")));
    EXPECT_TRUE(p->stateMute());
    EXPECT_EQ(list->model()->rows().at(0).stateImage, QStringLiteral("mt_mute.png"));
}

// The own mute asked for in the room before the call server counts this user in (its join
// report under way) is not refused: it goes once the report is answered, and the server holds
// the user muted. The microphone is shut at once.
TEST_F(VoiceMeetingTest, MutingOneselfBeforeTheJoinIsReportedHolds)
{
    // The steps of joinMeeting are repeated here without its completeJoin, which leaves the user
    // in the room but not yet reported to the call server.
    const CAASTelPtr tel = startSession(kCAASCallTypeAudio);
    ASSERT_TRUE(tel);
    XMUtil::setCurrentTel(tel);
    ASSERT_TRUE(XMUtil::joinAudioWithChannelId(QStringLiteral("chan-1")));
    MCAGAudioControlPanelVC* p = makePanel();
    ops.clear();
    QTest::mouseClick(p->btnMute(), Qt::LeftButton);
    EXPECT_EQ(ops, QStringList { QStringLiteral("muteLocalAudioStream 1") });
    EXPECT_TRUE(p->stateMute());
    // The media joins; the report follows, and the mute after it.
    engine()->completeJoin();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return requests(QStringLiteral("caas/action/muteCall")) == 1; }, corvanel::test::kPatienceMs));
    const auto reported = server.lastRequest(QStringLiteral("caas/action/successAddCall"));
    const auto muted = server.lastRequest(QStringLiteral("caas/action/muteCall"));
    ASSERT_TRUE(reported && muted);
    // Both requests have arrived by now, so only their sequence numbers show that the mute waited
    // for the join report.
    EXPECT_LT(reported->sequence, muted->sequence);
    EXPECT_EQ(muted->param(QStringLiteral("muteType")), QStringLiteral("1"));
    QString held;
    // Asks the server for the session anew on each attempt until it lists the user as MUTE. The
    // last word read is kept in held, so a timeout prints what the server had instead.
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        bool done = false;
        CLNAbstractServiceBiz::currentDetail(tel->sessionId(), [&](bool ok, const QString&, const CAASTelPtr& now, const QVariantMap&) {
            // A failed lookup gives an empty list, so the loop is skipped and the outer wait
            // simply asks again. Entries without an employee, such as telephone numbers, are
            // passed over.
            for (const CAASCallStatusPtr& s : ok && now ? now->callerStatus() : QList<CAASCallStatusPtr>()) {
                if (s->employ() && s->employ()->employId() == QLatin1String("me")) {
                    held = s->status();
                }
            }
            done = true;
        });
        return wait(done) && held == QLatin1String("MUTE");
    }, corvanel::test::kPatienceMs)) << qPrintable(held) << qPrintable(hudTexts().join(u'|'));
    // This is the refusal for a user who is not in the meeting yet. It would show up here if the
    // mute were sent ahead of the join report.
    EXPECT_FALSE(hudTexts().contains(QStringLiteral("该用户尚未入会或该用户不存在"))) << qPrintable(hudTexts().join(u'|'));
    EXPECT_TRUE(p->stateMute());
    EXPECT_FALSE(ops.contains(QStringLiteral("muteLocalAudioStream 0")));
}

// Member actions reach the call server; what only the host may do is refused for the others
// and the refusal shows, the row unchanged.
TEST_F(VoiceMeetingTest, MemberActionsAgainstTheServer)
{
    struct Case {
        bool host;
        QString title;
        QString path;
        QString rowImage;
    };
    // For the host the row takes on the new state. For a guest the same two actions must leave it
    // at mt_normal.png, the image of the IN status posted for e1.
    const QList<Case> cases {
        { true, "静音", "caas/action/muteCall", "mt_mute.png" },
        { true, "移除参会人", "caas/action/removeCall", "mu_out.png" },
        { false, "静音", "caas/action/muteCall", "mt_normal.png" },
        { false, "移除参会人", "caas/action/removeCall", "mt_normal.png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + (c.host ? " host" : " not host"));
        const CAASTelPtr tel = joinMeeting(c.host);
        if (c.host) {
            // The callee answers: in the call, it has a mute state the host may change.
            answerOnServer(QStringLiteral("e1"), tel->sessionId());
        }
        MCAGAudioControlPanelVC* p = makePanel();
        MCMemberStatusVC* list = p->memberList();
        // The two host-only buttons differ in how they are withheld: a guest sees the add button
        // disabled, but does not see the share button at all.
        EXPECT_EQ(p->btnAddMember()->isEnabled(), c.host);
        EXPECT_EQ(p->btnShare()->isVisibleTo(p), c.host);
        // e1 is in: the callee of the host's meeting, or the host of the guest's. The list may
        // show it in already (the join report's answer can bring the callee's answer): the
        // event is in the list once its own entry is.
        const QString target = QStringLiteral("e1");
        const CAASCallStatusPtr told = participant(target, QStringLiteral("IN"));
        postStatus(tel->sessionId(), told);
        int row = -1;
        // The lambda runs again on each retry and gives -1 until the row is there. It compares the
        // status pointers, so an entry for e1 that came from the join report, with equal contents
        // but another object, is not taken for the posted one.
        QTRY_VERIFY((row = [&] {
            const auto rows = list->model()->rows();
            for (int i = 0; i < rows.size(); ++i) {
                if (rows.at(i).status == told) {
                    return i;
                }
            }
            return -1;
        }()) >= 0);
        const CAASCallStatusPtr status = told;
        // The row holds this same status object, so the client type set now is what the removal
        // finds. The numType check below relies on that.
        status->setClientType(QStringLiteral("MAC"));
        // Two cases use each path, so the request log already holds an older entry in the later
        // ones. Expecting before + 1 counts this case's request only.
        const int before = requests(c.path);
        ASSERT_TRUE(list->triggerMenu(row, c.title));
        ASSERT_TRUE(server.waitForRequest(c.path));
        QTRY_COMPARE(requests(c.path), before + 1);
        if (c.host) {
            QTRY_COMPARE(list->model()->rows().at(row).stateImage, c.rowImage);
            if (c.path.endsWith(QLatin1String("removeCall"))) {
                // The participant's own client type goes with the removal.
                EXPECT_EQ(sent(c.path).param(QStringLiteral("numType")), QStringLiteral("MAC"));
            }
        } else {
            QTRY_VERIFY(hudTexts().contains(QStringLiteral("只有主持人可以进行此操作")));
            EXPECT_EQ(list->model()->rows().at(row).stateImage, c.rowImage);
        }
        // Ends the call completely before the next case: the panel goes first, then the call is
        // ended and the engine confirms the leave. The wait until no instance is left keeps the
        // next joinMeeting from meeting the old call.
        delete panel.data();
        XMUtil::terimateCall();
        engine()->completeLeave();
        QTRY_VERIFY(XMUtil::existingInstance() == nullptr);
        XMUtil::setInChat(false);
    }
}

// The clock of the meeting starts with the first other participant, not with the own join, and
// then runs on whoever leaves.
TEST_F(VoiceMeetingTest, TimerStartsAtTheFirstRemoteJoin)
{
    joinMeeting(false);
    MCAGAudioControlPanelVC* p = makePanel();
    EXPECT_FALSE(p->isHost());
    EXPECT_TRUE(p->labTimer()->text().isEmpty());
    EXPECT_FALSE(p->timerRunning());
    engine()->remoteJoined(501);
    ASSERT_TRUE(p->timerRunning());
    // The label shows zero as soon as the timer starts, not after its first second. In the list of
    // uids below, 500 is the user's own and 501 the one who joined.
    EXPECT_EQ(p->labTimer()->text(), QStringLiteral("00:00"));
    EXPECT_EQ(p->uids(), (QList<quint64> { 500, 501 }));
    // 3725 seconds are 3600 + 120 + 5, that is one hour, two minutes and five seconds. The value
    // makes all three fields of the label differ from zero.
    timers.advance(3725 * 1000);
    EXPECT_EQ(p->labTimer()->text(), QStringLiteral("01:02:05"));
    // A departure does not stop it.
    engine()->offline(501);
    EXPECT_EQ(p->uids(), QList<quint64> { 500 });
    timers.advance(1000);
    EXPECT_EQ(p->labTimer()->text(), QStringLiteral("01:02:06"));
    // One live timer after a join and a departure shows that neither of them left a second one
    // running.
    EXPECT_EQ(timers.liveTimers(), 1);
}

// Only the host ends the meeting on the server and records it, in the conversation the call
// started from, with the kind of the meeting and whether anyone joined.
TEST_F(VoiceMeetingTest, HangUpEndsAndRecordsForTheHostOnly)
{
    struct Case {
        qint64 callType;
        bool host;
        bool joined;
        QString recordKind; // empty: none
    };
    const QList<Case> cases {
        { kCAASCallTypeAudio, true, true, "AUDIO" },
        { kCAASCallTypeAudio, true, false, "AUDIO" },
        { kCAASCallTypeVideo, true, true, "VIDEO" },
        { kCAASCallTypeAudio, false, true, "" },
        { kCAASCallTypeVideo, false, true, "" },
    };
    int caseNo = 0;
    observe(kNotifyMessageUpdated);
    for (const Case& c : cases) {
        // The counter rises inside the trace, so the first case is traced as 0 while its
        // conversation below is s_case1.
        SCOPED_TRACE(caseNo++);
        const CAASTelPtr tel = joinMeeting(c.host, c.callType);
        MCConversationPtr started = conversation();
        started->setConversationId(QStringLiteral("s_case%1").arg(caseNo));
        // Set before the hang-up, which takes from the session the conversation the record goes
        // into.
        tel->setStartupConversation(started);
        MCMeetingPanel* p = nullptr;
        if (c.callType == kCAASCallTypeAudio) {
            p = makePanel();
        } else {
            videoView = new MCAGVideoMakingCallVC;
            videoView->resize(400, 300);
            videoView->show();
            p = videoView;
        }
        // Closing may destroy the panel by itself. The guard is then null and the delete at the
        // end of the case does nothing.
        QPointer<MCMeetingPanel> guard(p);
        // The two kinds learn of a participant differently here: the voice panel from the engine's
        // remote join, the video panel from a status event. With nobody joined no time is
        // advanced, and the record is expected to hold 0 seconds.
        if (c.joined) {
            if (c.callType == kCAASCallTypeAudio) {
                engine()->remoteJoined(501);
            } else {
                postStatus(tel->sessionId(), participant(QStringLiteral("e1"), QStringLiteral("IN")));
            }
            timers.advance(7000);
        }
        const int stops = requests(QStringLiteral("caas/action/stopCall"));
        // Dropped just before the click, so that the single update notification expected below, or
        // its absence for a guest, belongs to this hang-up.
        posted.clear();
        QTest::mouseClick(p->btnHungup(), Qt::LeftButton);
        // The panel counts as closed right after the click, without waiting for the server to
        // answer the stop or the leave.
        EXPECT_TRUE(p->isClosed());
        QTRY_VERIFY(XMUtil::existingInstance() == nullptr);
        if (c.host) {
            ASSERT_TRUE(server.waitForRequest(QStringLiteral("caas/action/stopCall")));
            QTRY_COMPARE(requests(QStringLiteral("caas/action/stopCall")), stops + 1);
            EXPECT_EQ(sent(QStringLiteral("caas/action/stopCall")).param(QStringLiteral("callType")), QString::number(c.callType));
        }
        // The user's own leave is reported in every case, host or guest; ending the whole meeting
        // with stopCall is the part reserved for the host.
        EXPECT_TRUE(server.waitForRequest(QStringLiteral("caas/action/successRemoveCall")));
        const std::optional<QVariantMap> record = lastMessage(started->conversationId());
        if (c.recordKind.isEmpty()) {
            EXPECT_FALSE(record.has_value());
            EXPECT_TRUE(postsOf(kNotifyMessageUpdated).isEmpty());
            EXPECT_EQ(requests(QStringLiteral("caas/action/stopCall")), stops);
        } else {
            ASSERT_TRUE(record.has_value());
            const QString content = QString::fromUtf8(QJsonDocument::fromVariant(*record).toJson(QJsonDocument::Compact));
            // The kind, the seconds counted and whether anyone joined.
            EXPECT_EQ(record->value(QStringLiteral("extAttr0")).toString(), c.recordKind) << content.toStdString();
            // The content holds the seconds on the clock: 7 after the advance of 7000 ms, 0 when
            // nobody joined and the clock never started.
            EXPECT_EQ(record->value(QStringLiteral("content")).toLongLong(), c.joined ? 7 : 0) << content.toStdString();
            EXPECT_EQ(record->value(QStringLiteral("source")).toBool(), c.joined) << content.toStdString();
            EXPECT_EQ(postsOf(kNotifyMessageUpdated).size(), 1);
        }
        delete guard.data();
        XMUtil::setInChat(false);
    }
}

// What a user does: the call started from a chat with the real windows, the join reported
// (the server's copy of the session replaces the one the start answered), somebody joins, time
// passes, the host clicks hang-up. Exactly one record of the call's kind lands in the
// conversation, with the seconds counted.
TEST_F(VoiceMeetingTest, TheHostsHangUpRecordsEachKindOnceWithItsDuration)
{
    // Registers the real windows for voice and video, so creating the call opens them. The test
    // then fetches the panel from the window's instance instead of building one itself.
    XMUtil::setWindows({ [] { MCAGWC::showAudioControlPanel(); }, [] { MCAGVideoWC::showMakingCall(); } });
    struct Case {
        const char* name;
        qint64 callType;
        qint64 chatType;
        QString recordKind;
    };
    const QList<Case> cases {
        { "one-to-one voice", kCAASCallTypeAudio, 10, "AUDIO" },
        { "one-to-one video", kCAASCallTypeVideo, 10, "VIDEO" },
        { "group video", kCAASCallTypeVideo, 61, "VIDEO" },
        { "group voice", kCAASCallTypeAudio, 61, "AUDIO" },
        { "telephone conference", kCAASCallTypeTel, 10, "CAAS" },
    };
    int caseNo = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCConversationPtr started = conversation();
        started->setConversationId(QStringLiteral("rec_case%1").arg(++caseNo));
        started->setType(c.chatType);
        // Counts the rows in the store directly, because lastMessage would return the same result
        // for one record and for two.
        const auto recordCount = [&] {
            return storeScalar("SELECT COUNT(1) FROM message WHERE cid = ?", started->conversationId()).toInt();
        };
        QPushButton* hangUp = nullptr;
        CAASTelPtr tel;
        // The telephone conference has no media channel to join. It is started through CLNTelBiz,
        // its window is opened here by hand, and e1's status event takes the place of the remote
        // join.
        if (c.callType == kCAASCallTypeTel) {
            bool done = false;
            CLNTelBiz::startCallMixed(QList<CAASMixedMember> { C2Biz::findEmployById(QStringLiteral("e1")) }, c.callType,
                [&](bool ok, const QString& text, const CAASTelPtr& t) {
                    EXPECT_TRUE(ok) << text.toStdString();
                    tel = t;
                    done = true;
                });
            ASSERT_TRUE(wait(done));
            tel->setStartupConversation(started);
            MCTelControlPanelVC* tp = MCTelWC::showWithTel(tel, started)->panel();
            postStatus(tel->sessionId(), participant(QStringLiteral("e1"), QStringLiteral("IN")));
            hangUp = tp->btnHungup();
        } else {
            tel = startSession(c.callType);
            ASSERT_TRUE(tel);
            tel->setStartupConversation(started);
            XMUtil::setCurrentTel(tel);
            const bool video = c.callType == kCAASCallTypeVideo;
            ASSERT_TRUE(video ? XMUtil::createVideoWithChannelId(QStringLiteral("chan-r"), tel)
                              : XMUtil::createAudioWithChannelId(QStringLiteral("chan-r"), tel));
            engine()->completeJoin();
            // The join report's answer replaces the session object on which the startup
            // conversation was set. Waiting for the swap makes the hang-up work with the server's
            // copy, so the record reaches the right conversation only if that setting was carried
            // over.
            QTRY_VERIFY(XMUtil::currentTel() != tel);
            MCMeetingPanel* p = nullptr;
            if (video) {
                ASSERT_TRUE(MCAGVideoWC::existingInstance());
                p = MCAGVideoWC::existingInstance()->makingCall();
                // A video meeting counts the other side as present from its first picture, a voice
                // meeting from the remote join.
                engine()->firstFrame(501);
            } else {
                ASSERT_TRUE(MCAGWC::existingInstance());
                p = MCAGWC::existingInstance()->panel();
                engine()->remoteJoined(501);
            }
            ASSERT_TRUE(p->isHost());
            // The clock must be running before the time is advanced, or the 42 seconds would not
            // be counted.
            QTRY_VERIFY(p->timerRunning());
            hangUp = p->btnHungup();
        }
        timers.advance(42 * 1000);
        QTest::mouseClick(hangUp, Qt::LeftButton);
        QTRY_COMPARE(recordCount(), 1);
        const std::optional<QVariantMap> record = lastMessage(started->conversationId());
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->value(QStringLiteral("extAttr0")).toString(), c.recordKind);
        EXPECT_EQ(record->value(QStringLiteral("content")).toLongLong(), 42);
        EXPECT_TRUE(record->value(QStringLiteral("source")).toBool());
        // The window is gone; a second click could not add another.
        QTRY_VERIFY(!MCAGWC::existingInstance() && !MCAGVideoWC::existingInstance() && !MCTelWC::existingInstance());
        QTRY_VERIFY(XMUtil::existingInstance() == nullptr);
        // Counted again once the windows and the call instance are gone, which would catch a
        // second record written during the closing.
        EXPECT_EQ(recordCount(), 1);
        XMUtil::setInChat(false);
    }
}

// The picker opened from a call window: wholly on the screen whatever edge the window stands
// against, Esc cancels, Enter takes the picks, and it goes when the call ends.
TEST_F(VoiceMeetingTest, ThePickerOfACallWindowLiesOnScreenAnswersKeysAndGoesWithTheCall)
{
    joinMeeting(true);
    MCAGWC* window = MCAGWC::showAudioControlPanel();
    const QRect available = window->screen()->availableGeometry();
    struct Case {
        const char* name;
        QPoint position;
    };
    // QRect::right() is the last column inside the rectangle, hence the + 1. On a screen from 0 to
    // 1919 the window is placed at 1920 - kWidth and stands flush against the edge. The bottom
    // case starts 100 pixels above the lower edge, so the picker cannot simply open downwards from
    // there.
    const QList<Case> cases {
        { "right edge", QPoint(available.right() + 1 - MCAGWC::kWidth, available.top()) },
        { "bottom right corner", QPoint(available.right() + 1 - MCAGWC::kWidth, available.bottom() - 100) },
        { "left edge", QPoint(available.left(), available.top() + 50) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->move(c.position);
        window->activateWindow();
        QTest::mouseClick(window->panel()->btnAddMember(), Qt::LeftButton);
        QPointer<MCSelectWC> picker = MCSelectWC::current();
        ASSERT_TRUE(picker);
        // The frame geometry includes the title bar and borders, so these have to fit on the
        // screen as well.
        EXPECT_TRUE(available.contains(picker->frameGeometry()))
            << picker->frameGeometry().x() << "," << picker->frameGeometry().y() << " " << picker->width() << "x" << picker->height();
        QTest::keyClick(picker, Qt::Key_Escape);
        EXPECT_FALSE(MCSelectWC::current());
        // The current picker is cleared at once on Esc, but the widget itself may be hidden or
        // deleted a little later; either outcome is accepted.
        QTRY_VERIFY(!picker || !picker->isVisible());
    }

    // Enter takes what was picked: a colleague found by the search is invited.
    QTest::mouseClick(window->panel()->btnAddMember(), Qt::LeftButton);
    MCSelectWC* picker = MCSelectWC::current();
    ASSERT_TRUE(picker);
    // Chinese characters have no key code of their own, so each is sent as a key event that
    // carries only its text.
    for (const QChar ch : QStringLiteral("李四")) {
        QTest::sendKeyEvent(QTest::Click, picker->searchField(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    QListView* hits = picker->searchTV();
    // The search fills the list with a delay. The row count is tested before index 0 is read, and
    // the first row must be a person, since the list can hold other kinds of row.
    QTRY_VERIFY(hits->isVisible() && hits->model()->rowCount() > 0
        && MCContactRowKind(hits->model()->index(0, 0).data(MCContactRole::Kind).toInt()) == MCContactRowKind::Person);
    // Item views take their mouse events on the viewport, so the click goes there, at the centre
    // of the first hit.
    QTest::mouseClick(hits->viewport(), Qt::LeftButton, {}, hits->visualRect(hits->model()->index(0, 0)).center());
    QTRY_COMPARE(picker->selection()->count(), 1);
    EXPECT_EQ(picker->selection()->entries().first().id, QStringLiteral("e2"));
    const int invitations = requests(QStringLiteral("caas/action/addCall"));
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    EXPECT_FALSE(MCSelectWC::current());
    QTRY_COMPARE(requests(QStringLiteral("caas/action/addCall")), invitations + 1);
    // The invitation must name exactly the picked colleague, e2, and nobody who is already in the
    // meeting.
    EXPECT_EQ(call_test::listParam(sent(QStringLiteral("caas/action/addCall")), QStringLiteral("userid")), QStringList { "e2" });

    // Left open, it closes with the call.
    QTest::mouseClick(window->panel()->btnAddMember(), Qt::LeftButton);
    QPointer<MCSelectWC> open = MCSelectWC::current();
    ASSERT_TRUE(open);
    QTest::mouseClick(window->panel()->btnHungup(), Qt::LeftButton);
    QTRY_VERIFY(!MCSelectWC::current());
    QTRY_VERIFY(!open || !open->isVisible());
    XMUtil::setInChat(false);
}

// Own mute from the window's button shows on the own row of the member list, and back.
TEST_F(VoiceMeetingTest, TheMuteButtonShowsOnTheOwnRow)
{
    const CAASTelPtr started = joinMeeting(true);
    // The session as the join report answered it.
    QTRY_VERIFY(XMUtil::currentTel() != started);
    XMUtil::currentTel()->setCallerStatus({ participant(QStringLiteral("me"), QStringLiteral("IN")),
        participant(QStringLiteral("e1"), QStringLiteral("IN")) });
    MCAGAudioControlPanelVC* p = makePanel();
    MCMemberStatusVC* list = p->memberList();
    for (const bool mute : { true, false }) {
        QTest::mouseClick(p->btnMute(), Qt::LeftButton);
        // A mute shows at once; an unmute once the call server agreed.
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rows().at(0).stateImage,
            mute ? QStringLiteral("mt_mute.png") : QStringLiteral("mt_normal.png"), 30000);
        // value(0) gives an empty string for an empty menu, so a missing menu fails the comparison
        // instead of reading outside the list.
        EXPECT_EQ(list->menuTitles(0).value(0), mute ? QStringLiteral("取消静音") : QStringLiteral("静音"));
        // Nobody else's row changes.
        EXPECT_EQ(list->model()->rows().at(1).stateImage, QStringLiteral("mt_normal.png"));
    }
    // The same in a video meeting's window, whose member list sits beside the video.
    MCAGVideoContainerVC container;
    container.resize(500, 700);
    container.show();
    // The loop above ended unmuted, so this single click mutes.
    QTest::mouseClick(container.cvVideo()->btnMute(), Qt::LeftButton);
    // Looks the own row up by employee id, so the check does not depend on the order of the list.
    // Rows without an employee are skipped, and an empty string comes back if the user is not
    // listed.
    const auto own = [&] {
        for (const MCMemberRow& row : container.memberList()->model()->rows()) {
            if (row.status->employ() && row.status->employ()->employId() == QLatin1String("me")) {
                return row.stateImage;
            }
        }
        return QString();
    };
    EXPECT_EQ(own(), QStringLiteral("mt_mute.png"));
}

} // namespace

namespace {

// The invitation mail: whatever the texts hold, the link carries exactly a subject and a body,
// each read back whole.
TEST(InvitationMail, SubjectAndBodyAreEncodedWhole)
{
    // The second pair is made of characters that mean something in a link: & and = would start
    // another field, # would begin a fragment, + can be read as a space, and %41 would turn into A
    // if its percent sign were not encoded itself.
    const QList<QPair<QString, QString>> cases {
        { QStringLiteral("邀请您加入Corvanel会议"), QStringLiteral("本人邀请您加入Corvanel会议，请点击链接入会:\nhttp://h/caas/join/cs1?a=1&b=2") },
        { QStringLiteral("a&cc=x@y.z"), QStringLiteral("1+1=2 #top &bcc=evil@x.y\r\n%41") },
    };
    for (const auto& [subject, body] : cases) {
        const QUrl url = callwindows::invitationMailUrl(subject, body);
        EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
        const QString encoded = url.toString(QUrl::FullyEncoded);
        EXPECT_FALSE(encoded.contains(QLatin1Char(' ')) || encoded.contains(QLatin1Char('\n')) || encoded.contains(QLatin1Char('#'))
            || encoded.contains(QLatin1Char('+')))
            << encoded.toStdString();
        // The query is split at its ampersands before the parts are decoded. An unescaped &cc= or
        // &bcc= in the texts would therefore appear as a third item and fail the size check.
        const QUrlQuery query(url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        ASSERT_EQ(items.size(), 2) << encoded.toStdString();
        EXPECT_EQ(items.at(0), qMakePair(QStringLiteral("subject"), subject));
        EXPECT_EQ(items.at(1), qMakePair(QStringLiteral("body"), body));
    }
}

} // namespace

// The share menu's copy item: the invitation on the clipboard with the join link.
TEST_F(VoiceMeetingTest, CopyLinkPutsTheInvitationOnTheClipboard)
{
    const CAASTelPtr tel = joinMeeting(true);
    MCAGAudioControlPanelVC* p = makePanel();
    // The size is asserted first because the next line takes the first action by index.
    ASSERT_EQ(p->shareMenu()->actions().size(), 2);
    // Triggering the action runs its handler without opening the menu on the screen.
    p->shareMenu()->actions().at(0)->trigger();
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_EQ(text, QStringLiteral("本人邀请您加入Corvanel会议，请点击链接入会:\n") + tel->joinURL().toString(QUrl::FullyEncoded));
    // The link has to lead to this very meeting, so it must contain the session's id.
    EXPECT_TRUE(tel->joinURL().toString().contains(tel->sessionId()));
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("复制完成")));
}
