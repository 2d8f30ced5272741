// The dialogs that start a voice or video meeting and a telephone conference: the order of
// their checks, the attendees they keep, and the hand-over to the meeting windows.

#include "CallWindowsTestSupport.h"

#include "calls/MCCreateMeetingDialogs.h"
#include "calls/MCMemberListView.h"
#include "calls/MCTelWC.h"
#include "directory/MCAvatarCache.h"
#include "directory/MCSelectWC.h"

#include <CLNContact/CLNContactDBUtil.h>
#include <platform/DbQueue.h>

#include <SQLiteCpp/Statement.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <Pictures.h>

using namespace calls_test;

namespace {

// Drives the meeting and conference dialogs through their own widgets and checks what follows: the
// HUD text of a refusal, the startCall request that reached the test server, and the window that
// takes over. A test opens a dialog with one of the two open helpers, fills it in, clicks OK and
// then waits, because requests, hand-over and closing finish in the event loop. The picker, the
// conference window and the in-call flag are reached through static calls and outlive a dialog, so
// tests and TearDown reset them. The last two tests leave the dialogs aside and check the call's
// name and the redrawing of pictures.
class StartDialogsTest : public CallsTest {
protected:
    void TearDown() override
    {
        // The picker is reached through static calls, so one left open here would still be current
        // in the next test.
        MCSelectWC::exitSelect();
        // A dialog that closed and was destroyed during the test has already set its pointer to
        // null. Otherwise the top-level window is deleted, and the dialog goes with it.
        if (video) {
            delete video->window();
        }
        if (conference) {
            delete conference->window();
        }
        MCTelWC::destory();
        CallsTest::TearDown();
    }
    MCCreateVideoMeetingVC* openVideo()
    {
        video = MCCreateVideoMeetingVC::showInParent(nullptr);
        return video;
    }
    MCCreateAudioMeetingVC* openConference()
    {
        conference = MCCreateAudioMeetingVC::showInParent(nullptr);
        return conference;
    }
    static EmployEntityPtr employ(const char* id) { return C2Biz::findEmployById(QString::fromLatin1(id)); }

    // Guarded pointers, because a dialog may be destroyed while the test still runs. They hold the
    // latest dialog opened, so an earlier one in a loop has to close by itself.
    QPointer<MCCreateVideoMeetingVC> video;
    QPointer<MCCreateAudioMeetingVC> conference;
};

// Subject, then its length, then attendees, then a call under way; nothing is sent until all pass.
TEST_F(StartDialogsTest, MeetingChecksInOrderAndRefusesDuringACall)
{
    // A row fails at one check while later ones would often fail too, so the message shown tells
    // which check ran first. The first row has no subject, no attendee and a call under way, yet
    // the subject is what gets reported.
    struct Case {
        QString subject;
        bool withMember;
        bool inChat;
        QString error;
    };
    // Exactly at the limit: 100 characters, though 300 bytes in UTF-8, so a limit counted in bytes
    // would refuse it. One more "x" makes 101 and is refused.
    const QString hundred(100, QChar(u'会'));
    const QList<Case> cases {
        { "", false, true, "请填写会议主题" },
        { "   ", false, false, "请填写会议主题" },
        { hundred + QStringLiteral("x"), false, true, "会议主题不能超过100个字符" },
        { hundred, false, true, "请添加参会人" },
        { hundred, true, true, "请先中断当前的通话" },
    };
    MCCreateVideoMeetingVC* dialog = openVideo();
    // Checks the model's consistency at each change it signals and aborts the run on a violation,
    // here when e1 is added.
    QAbstractItemModelTester tester(dialog->colMembers()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const Case& c : cases) {
        dialog->txtSubject()->setText(c.subject);
        // The rows share one dialog and nothing takes the attendee out again, so rows without a
        // member must stand before the one with a member.
        if (c.withMember && dialog->members().isEmpty()) {
            dialog->addPickedEmploys({ employ("e1") });
        }
        XMUtil::setInChat(c.inChat);
        QTest::mouseClick(dialog->btnOK(), Qt::LeftButton);
        EXPECT_TRUE(hudTexts().contains(c.error)) << c.error.toStdString() << " / " << hudTexts().join(u'|').toStdString();
        // The count covers the whole test so far, so a request slipped out by an earlier row would
        // show here as well.
        EXPECT_EQ(requests(QStringLiteral("caas/action/startCall")), 0) << c.error.toStdString();
        EXPECT_TRUE(dialog->isVisible());
    }
}

// Without a window manager the dialogs have no title bar: their own × and Esc close them,
// starting nothing.
TEST_F(StartDialogsTest, TheCloseButtonAndEscCloseEitherDialog)
{
    for (const bool byKey : { false, true }) {
        for (const bool asConference : { false, true }) {
            // The casts give both branches one type; pointers to two sibling classes do not
            // convert to each other.
            MCCreateMeetingBaseVC* dialog = asConference ? static_cast<MCCreateMeetingBaseVC*>(openConference())
                                                         : static_cast<MCCreateMeetingBaseVC*>(openVideo());
            // Closing may hide the window or delete it. The guarded pointer lets the wait below
            // accept either without touching a dead object.
            QPointer<QWidget> window = dialog->window();
            ASSERT_TRUE(window->isVisible());
            dialog->txtSubject()->setText(QStringLiteral("周会"));
            if (byKey) {
                // The key goes to the subject field, where a user would be typing, so Esc must
                // close the dialog from inside a line edit.
                window->activateWindow();
                dialog->txtSubject()->setFocus();
                QTest::keyClick(dialog->txtSubject(), Qt::Key_Escape);
            } else {
                QTest::mouseClick(dialog->btnClose(), Qt::LeftButton);
            }
            QTRY_VERIFY(!window || !window->isVisible());
        }
    }
    EXPECT_EQ(requests(QStringLiteral("caas/action/startCall")), 0);
}

// Runs the whole way twice, first as video and then as voice. The call is ended at the foot of the
// loop, so that the second round starts with none under way.
TEST_F(StartDialogsTest, AVideoOrVoiceMeetingStartsAndHandsOver)
{
    for (const bool asVideo : { true, false }) {
        SCOPED_TRACE(asVideo);
        // Emptied so that the comparison below proves exactly one window opened in this round, and
        // of the right kind.
        windows.clear();
        MCCreateVideoMeetingVC* dialog = openVideo();
        QPointer<QWidget> frame = dialog->window();
        (asVideo ? dialog->btnTypeVideo() : dialog->btnTypeAudio())->click();
        EXPECT_EQ(dialog->labTitle()->text(), asVideo ? QStringLiteral("创建视频会议") : QStringLiteral("创建语音会议"));
        // The longest subject allowed, here seen to pass all the way to the server.
        dialog->txtSubject()->setText(QString(100, QChar(u'议')));
        // e1 is picked twice but kept once, at its first place, so the request names e1 and then
        // e2.
        dialog->addPickedEmploys({ employ("e1"), employ("e2"), employ("e1") });
        EXPECT_EQ(dialog->members().size(), 2);
        // The server's record runs on over both rounds, so the new request is counted against the
        // number before the click.
        const int before = requests(QStringLiteral("caas/action/startCall"));
        QTest::mouseClick(dialog->btnOK(), Qt::LeftButton);
        QTRY_COMPARE(windows, QStringList { asVideo ? QStringLiteral("video") : QStringLiteral("audio") });
        EXPECT_EQ(requests(QStringLiteral("caas/action/startCall")), before + 1);
        const auto request = sent(QStringLiteral("caas/action/startCall"));
        EXPECT_EQ(request.param(QStringLiteral("callType")), asVideo ? QStringLiteral("102") : QStringLiteral("101"));
        EXPECT_EQ(call_test::listParam(request, QStringLiteral("calleds")), (QStringList { "e1", "e2" }));
        // 36 characters is the length of a UUID written without braces: 32 hex digits and 4
        // hyphens. The letters must be upper case.
        const QString channel = request.param(QStringLiteral("channelid"));
        EXPECT_EQ(channel, channel.toUpper());
        EXPECT_EQ(channel.size(), 36);
        // After the hand-over the call is held by XMUtil and no longer depends on the dialog,
        // which goes away next.
        EXPECT_TRUE(XMUtil::currentTel());
        EXPECT_TRUE(XMUtil::isInChat());
        QTRY_VERIFY(frame.isNull() || !frame->isVisible());
        // Ending the call is finished in the event loop, so the instance must be gone before the
        // next round. The in-call flag is cleared too: left set, it would have the next OK
        // refused.
        XMUtil::terimateCall();
        QTRY_VERIFY(XMUtil::existingInstance() == nullptr);
        XMUtil::setInChat(false);
    }
}

// Follows the attendee list through two picks and a removal, using the picker's static state to
// see how the dialog set it up.
TEST_F(StartDialogsTest, AttendeesArePickedAndRemovedByAClick)
{
    MCCreateVideoMeetingVC* dialog = openVideo();
    QTest::mouseClick(dialog->btnAddMember(), Qt::LeftButton);
    ASSERT_TRUE(MCSelectWC::current());
    EXPECT_EQ(MCSelectWC::getModules(), QStringList { "sys_3" });
    EXPECT_EQ(MCSelectWC::excludeEmployIds(), QStringList { "me" });
    EXPECT_EQ(MCSelectWC::excludeErrMsg(), QStringLiteral("不能选择自己"));
    // e2 comes before e1 on purpose: the grid keeps the order of picking, which the row checks
    // below rely on.
    MCSelectWC::finishSelectedWithItems({ { employ("e2"), nullptr }, { employ("e1"), nullptr } });
    QTRY_COMPARE(dialog->members().size(), 2);
    // Picking again keeps those already there once, and the picker starts from them.
    QTest::mouseClick(dialog->btnAddMember(), Qt::LeftButton);
    ASSERT_EQ(MCSelectWC::initValues().size(), 2);
    MCSelectWC::finishSelectedWithItems({ { employ("e1"), nullptr } });
    // The list held two people before this pick as well, so waiting for the size would pass at
    // once. The picker's closing is what shows that the pick was handled.
    QTRY_VERIFY(!MCSelectWC::current() || !MCSelectWC::current()->isVisible());
    EXPECT_EQ(dialog->members().size(), 2);

    QListView* grid = dialog->colMembers();
    // The grid must be shown and laid out before a row has a place that can be clicked.
    dialog->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->window()));
    const QRect first = grid->visualRect(grid->model()->index(0, 0));
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("李四"));
    // The rectangle is in viewport coordinates, so the click goes to the viewport. It removes e2
    // in row 0, and e1 moves up into that row.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_EQ(dialog->members().size(), 1);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("张三"));
}

// Numbers are entered with Return, as a user would, and then people are added to the same list, so
// that both kinds of attendee stand side by side.
TEST_F(StartDialogsTest, ConferenceNumbersAndPeopleWithoutANumber)
{
    MCCreateAudioMeetingVC* dialog = openConference();
    struct Case {
        QString number;
        QString error; // empty: accepted
    };
    // The order matters: the second "+12345678" is a duplicate only because the first was
    // accepted. "1234 5678" has eight digits but fails for its space, and "1234567" is one digit
    // short.
    const QList<Case> cases {
        { "1234 5678", "不是有效的电话号码" },
        { "1234567", "不是有效的电话号码" },
        { "+12345678", "" },
        { "+12345678", "电话号码已经存在" },
        { "13700000000", "" },
    };
    for (const Case& c : cases) {
        dialog->txtTel()->setText(c.number);
        QTest::keyClick(dialog->txtTel(), Qt::Key_Return);
        if (c.error.isEmpty()) {
            // An accepted number empties the field for the next one; a refused number stays there
            // to be corrected.
            EXPECT_TRUE(dialog->txtTel()->text().isEmpty()) << c.number.toStdString();
        } else {
            EXPECT_TRUE(hudTexts().contains(c.error)) << c.number.toStdString();
            EXPECT_EQ(dialog->txtTel()->text(), c.number);
        }
    }
    // Numbers are kept as plain strings and people as employee pointers, in one list in the order
    // added. "13700000000" stays as typed, without a country prefix.
    EXPECT_EQ(dialog->members(), (QVariantList { QStringLiteral("+12345678"), QStringLiteral("13700000000") }));

    // e2 has no number: refused, while e1 of the same pick is added.
    dialog->addPickedEmploys({ employ("e2"), employ("e1") });
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("用户没有登记电话号码")));
    ASSERT_EQ(dialog->members().size(), 3);
    EXPECT_EQ(dialog->members().at(2).value<EmployEntityPtr>()->employId(), QStringLiteral("e1"));
}

// A conference makes no in-call check; the numbers go as typed (with "+86" where no "+"), the
// type by the radio, and the conference window opens with the new session.
TEST_F(StartDialogsTest, AConferenceStartsAndOpensItsWindow)
{
    for (const bool domestic : { true, false }) {
        SCOPED_TRACE(domestic);
        // Removes the window of the previous round; otherwise the wait for a window and its panel
        // would be met before this conference had started.
        MCTelWC::destory();
        MCCreateAudioMeetingVC* dialog = openConference();
        (domestic ? dialog->btnTypeCAAS() : dialog->btnTypeTwillio())->click();
        // The refusal leaves the dialog open, so the same one is filled in and used again below.
        QTest::mouseClick(dialog->btnOK(), Qt::LeftButton);
        EXPECT_TRUE(hudTexts().contains(QStringLiteral("请填写会议主题")));
        dialog->txtSubject()->setText(QStringLiteral("周会"));
        dialog->addPickedEmploys({ employ("e1") });
        dialog->txtTel()->setText(QStringLiteral("87654321"));
        ASSERT_TRUE(dialog->clickAtAddTelNumber());
        // With this flag set, a video or voice meeting is refused.
        XMUtil::setInChat(true);
        const int before = requests(QStringLiteral("caas/action/startCall"));
        QTest::mouseClick(dialog->btnOK(), Qt::LeftButton);
        QTRY_VERIFY(MCTelWC::existingInstance() && MCTelWC::existingInstance()->panel());
        EXPECT_EQ(requests(QStringLiteral("caas/action/startCall")), before + 1);
        const auto request = sent(QStringLiteral("caas/action/startCall"));
        EXPECT_EQ(request.param(QStringLiteral("callType")), domestic ? QStringLiteral("301") : QStringLiteral("201"));
        // e1 is sent as the employee's registered number and "87654321" gains the prefix, becoming
        // "+8687654321".
        EXPECT_EQ(call_test::listParam(request, QStringLiteral("calledNums")), (QStringList { "+8613900000001", "+8687654321" }));
        const CAASTelPtr tel = MCTelWC::existingInstance()->panel()->tel();
        ASSERT_TRUE(tel);
        EXPECT_EQ(tel->callType(), domestic ? kCAASCallTypeTel : kCAASCallTypeTwilioTel);
        // Two were called, and the caller has a row too, which makes three.
        EXPECT_EQ(MCTelWC::existingInstance()->panel()->memberList()->model()->rowCount(), 3);
        XMUtil::setInChat(false);
    }
}

} // namespace

// The call's name, which the other side sees, is the caller's name and the localised words
// after it: joined directly in Chinese, with a space between in English, whatever script the
// name is in.
TEST_F(StartDialogsTest, TheCallNameReadsAsASentenceInEitherLanguage)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    // A failed ASSERT returns from the test at once. The guard takes the translator out on that
    // way as well, so later tests see the Chinese texts.
    const auto scope = qScopeGuard([&english] { QCoreApplication::removeTranslator(&english); });
    const struct {
        QString ownName;
        bool inEnglish;
        QString callName;
    } cases[] = {
        { QStringLiteral("本人"), false, QStringLiteral("本人发起的通话") },
        { QStringLiteral("Zhang Wei"), false, QStringLiteral("Zhang Wei发起的通话") },
        { QStringLiteral("本人"), true, QStringLiteral("本人 started a call") },
        { QStringLiteral("Zhang Wei"), true, QStringLiteral("Zhang Wei started a call") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callName.toStdString());
        if (c.inEnglish) {
            QCoreApplication::installTranslator(&english);
        } else {
            QCoreApplication::removeTranslator(&english);
        }
        // Writes the name straight into the contact database, behind the back of the employee
        // cache. The cache must therefore be cleared before the new name can be read.
        const corvanel::DbResult renamed = CLNContactDBUtil::queue4Create()->inDatabase([&](corvanel::Database& db) {
            SQLite::Statement st(db.raw(), "UPDATE employ SET name = ? WHERE employId = 'me'");
            st.bind(1, c.ownName.toStdString());
            st.exec();
        });
        ASSERT_TRUE(renamed.ok()) << renamed.message.toStdString();
        C2Biz::clearEmployCache();
        // Makes sure the rename took hold, so that a wrong call name below cannot come from a
        // stale caller name.
        ASSERT_EQ(C2Biz::findEmployById(QStringLiteral("me"))->name(), c.ownName);
        ASSERT_TRUE(startSession(kCAASCallTypeVideo));
        EXPECT_EQ(sent(QStringLiteral("caas/action/startCall")).param(QStringLiteral("callName")), c.callName);
    }
}

// The attendee grid and the call's member list draw pictures from the avatar cache: a row
// whose picture was not in yet is announced changed once it arrives, so it is drawn again.
TEST_F(StartDialogsTest, AttendeesAndCallMembersAreDrawnAgainWhenTheirPictureArrives)
{
    const QUrl attendeePhoto = server.baseUrl().resolved(QUrl(QStringLiteral("pics/attendee.png")));
    const QUrl memberPhoto = server.baseUrl().resolved(QUrl(QStringLiteral("pics/member.png")));
    server.setReply(QStringLiteral("pics/attendee.png"),
        corvanel::testserver::HttpReply::raw(corvanel::test::pngOf(Qt::green), "image/png"));
    server.setReply(QStringLiteral("pics/member.png"),
        corvanel::testserver::HttpReply::raw(corvanel::test::pngOf(Qt::blue), "image/png"));
    // The cache is one shared instance. A picture left in it would make the first request succeed,
    // and no change would be announced.
    MCAvatarCache::instance().clear();

    auto attendee = std::make_shared<EmployEntity>();
    attendee->setPhotoUrl(attendeePhoto.toString());
    MCMeetingMembersModel attendees;
    // The plain number takes row 0 and the person row 1, so a model that simply announced its
    // first row would be caught. The member rows below are arranged the same way.
    attendees.setMembers({ QStringLiteral("10086"), QVariant::fromValue<EmployEntityPtr>(attendee) });
    MCMemberRowsModel members;
    MCMemberRow phoneRow;
    phoneRow.phone = true;
    MCMemberRow member;
    member.avatar = memberPhoto;
    members.setRows({ phoneRow, member });

    struct Case {
        QAbstractItemModel* model;
        QUrl url;
        QColor color;
    };
    for (const Case& c : { Case { &attendees, attendeePhoto, Qt::green }, Case { &members, memberPhoto, Qt::blue } }) {
        // The spy must listen before the picture is asked for, since that request is what leads to
        // the signal.
        QSignalSpy changed(c.model, &QAbstractItemModel::dataChanged);
        // As the delegate does while drawing: the picture is not in yet and is asked for.
        ASSERT_TRUE(MCAvatarCache::instance().image(c.url).isNull());
        // The wait runs the event loop, in which the download arrives and the model hears of it.
        ASSERT_TRUE(changed.wait(corvanel::test::kPatienceMs)) << c.url.toString().toStdString();
        EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 1) << "the row of that picture, not the phone's";
        const QImage arrived = MCAvatarCache::instance().image(c.url);
        ASSERT_FALSE(arrived.isNull());
        // PNG keeps colours exactly, so one pixel is enough to tell the green attendee picture
        // from the blue member one.
        EXPECT_EQ(arrived.pixelColor(1, 1), c.color);
    }
}
