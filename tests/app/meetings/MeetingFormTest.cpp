/*
 * Drives the meeting-room chooser and the booking form, largely through simulated mouse clicks,
 * and checks what the user sees and what reaches the test server. Both windows open through static
 * entry points and are then found through current(), which is null once a window has closed. Their
 * callbacks append to lists in the fixture, so a test can tell whether a window answered, how
 * often and with what. Texts shown to the user are read through hudTexts() and alerts, and the
 * booking request is read back field by field with sent().
 */
#include "MeetingsTestSupport.h"

#include "meetings/MCCreateMeetingWC.h"
#include "meetings/MCMeetingMemberGrid.h"
#include "meetings/MCMeetingSelectWC.h"
#include "meetings/MeetingBiz.h"
#include "shell/ShellHooks.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>

#include <QAbstractItemModelTester>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace meetings_test;
using corvanel::test::waitUntil;
using corvanel::testserver::HttpReply;

namespace {

// Builds a time on tomorrow's date, so a booking lies in the future whatever hour the tests run:
// at(11) is 11:00 tomorrow.
QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate::currentDate().addDays(1), QTime(hour, minute));
}

// Sets nothing but id and name; the other fields keep their defaults.
MeetingRoomEntityPtr room(int id, const QString& name)
{
    auto r = std::make_shared<MeetingRoomEntity>();
    r->setRoomId(id);
    r->setName(name);
    return r;
}

class MeetingFormTest : public MeetingsTest {
protected:
    void TearDown() override
    {
        // A failed ASSERT leaves a test with its window still open, so the closing happens here
        // and not in the tests. It comes before the base teardown because the window callbacks
        // hold this fixture's this pointer.
        MCCreateMeetingWC::exit();
        MCMeetingSelectWC::exitSelect();
        MeetingsTest::TearDown();
    }

    // Opens the chooser and waits for its tree.
    MCMeetingSelectWC* openChooser(const QList<MeetingRoomEntityPtr>& initial)
    {
        // The answers pile up in chooserCalls, while chosen is replaced and holds the ids of the
        // latest answer in the order received.
        MCMeetingSelectWC::showSelect(initial, [this](bool ok, const QList<MeetingRoomEntityPtr>& rooms) {
            chooserCalls.append(ok);
            chosen.clear();
            for (const auto& r : rooms) {
                chosen.append(r->roomId());
            }
        });
        MCMeetingSelectWC* chooser = MCMeetingSelectWC::current();
        // The ASSERT macros need a void function, so a missing chooser is recorded with EXPECT and
        // null is returned; callers must check the pointer. The null test inside the wait keeps
        // the lambda from dereferencing it.
        EXPECT_TRUE(chooser);
        EXPECT_TRUE(waitUntil([&] { return chooser && !chooser->isLoading(); }, 5000));
        return chooser;
    }

    // Clicks a room or area row by its text, below the expanded first area.
    static void clickRow(MCMeetingSelectWC* chooser, const QString& text)
    {
        QTreeView* tree = chooser->roomTV();
        // The search starts at the first top-level row and descends into children. It stops at one
        // hit, so a size of 1 proves that the text exists, not that it is unique.
        const QModelIndexList found = chooser->roomModel()->match(
            chooser->roomModel()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        tree->scrollTo(found.first());
        // visualRect() is empty until the row is laid out, and a click at its centre would then
        // miss. Its coordinates belong to the viewport, so the click is sent there and not to the
        // tree itself.
        ASSERT_TRUE(waitUntil([&] { return tree->visualRect(found.first()).isValid(); }, 5000)) << text.toStdString();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(found.first()).center());
    }

    // Returns null when no window came up, so callers assert on the result before using it.
    MCCreateMeetingVC* openForm(const QList<MeetingRoomEntityPtr>& rooms)
    {
        MCCreateMeetingWC::createWithRooms(rooms, [this](bool ok, const QVariant&) { formCalls.append(ok); });
        return MCCreateMeetingWC::current() ? MCCreateMeetingWC::current()->content() : nullptr;
    }

    // Comparing the whole list checks value and count together: { true } means one answer, and it
    // was an acceptance.
    QList<bool> chooserCalls;
    QList<int> chosen;
    // An entry means that the form has ended. The flag does not tell a booking from a cancel,
    // since both tests that check it expect false.
    QList<bool> formCalls;
};

TEST_F(MeetingFormTest, TheRoomChooserShowsTheAreaTreeAndChecksTheTickedRooms)
{
    struct Case {
        const char* what;
        QStringList ticks;
        QString error; // empty: accepted
        QList<int> rooms;
    };
    // Expected ids follow the order of the ticks, and the comparison is sensitive to order:
    // 远程Webex, 一号, 三号 gives 803, 801, 804. In the last case 二号 is ticked, 一号 is ticked and 二号 is
    // clicked again, which leaves 801 alone.
    const QList<Case> cases {
        { "nothing ticked", {}, QStringLiteral("请选择会议室"), {} },
        { "two online rooms", { QStringLiteral("远程Webex会议室"), QStringLiteral("全时会议室") },
            QStringLiteral("只能选择一个在线会议室"), {} },
        { "one online room and others", { QStringLiteral("远程Webex会议室"), QStringLiteral("一号会议室"), QStringLiteral("三号会议室") },
            {}, { 803, 801, 804 } },
        { "ticked twice is unticked", { QStringLiteral("二号会议室"), QStringLiteral("一号会议室"), QStringLiteral("二号会议室") },
            {}, { 801 } },
    };
    for (const Case& c : cases) {
        // The loop shares one fixture, and the rejected cases expect this list to be empty, so
        // answers from the previous case must go first.
        chooserCalls.clear();
        MCMeetingSelectWC* chooser = openChooser({});
        ASSERT_TRUE(chooser) << c.what;
        // Watches the model through the clicks below and aborts the run if its structure or
        // signals become inconsistent.
        QAbstractItemModelTester tester(chooser->roomModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(chooser->titleLabel()->text(), QStringLiteral("选择会议室"));
        EXPECT_EQ(chooser->nextButton()->text(), QStringLiteral("下一步"));
        const QModelIndex head = chooser->roomModel()->index(0, 0);
        EXPECT_EQ(head.data().toString(), QStringLiteral("总部"));
        EXPECT_TRUE(chooser->roomTV()->isExpanded(head));
        // The sub-area first, then the area's own rooms.
        ASSERT_EQ(chooser->roomModel()->rowCount(head), 5);
        EXPECT_EQ(chooser->roomModel()->index(0, 0, head).data().toString(), QStringLiteral("分部"));
        // 三号会议室 is reached through the sub-area, so that row is clicked before any ticking; the
        // other cases leave it alone.
        if (c.ticks.contains(QStringLiteral("三号会议室"))) {
            clickRow(chooser, QStringLiteral("分部"));
        }
        for (const QString& tick : c.ticks) {
            clickRow(chooser, tick);
        }
        QTest::mouseClick(chooser->nextButton(), Qt::LeftButton);
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(hudTexts().contains(c.error)) << c.what;
            EXPECT_TRUE(chooserCalls.isEmpty()) << c.what;
            EXPECT_EQ(MCMeetingSelectWC::current(), chooser) << c.what;
            // A refused choice leaves the chooser open, so it is closed by hand before the next
            // case opens its own.
            MCMeetingSelectWC::exitSelect();
            continue;
        }
        EXPECT_EQ(chooserCalls, QList<bool> { true }) << c.what;
        EXPECT_EQ(chosen, c.rooms) << c.what;
        // Read straight after the click without waiting: an accepted choice answers and closes
        // within the click itself.
        EXPECT_EQ(MCMeetingSelectWC::current(), nullptr) << c.what;
    }
}

TEST_F(MeetingFormTest, TheChooserStartsFromTheRoomsAlreadyChosen)
{
    // A non-empty starting list turns the chooser into an edit: title and button read 修改会议室 and 确定
    // instead of 选择会议室 and 下一步.
    MCMeetingSelectWC* chooser = openChooser({ room(801, QStringLiteral("一号会议室")) });
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->titleLabel()->text(), QStringLiteral("修改会议室"));
    EXPECT_EQ(chooser->nextButton()->text(), QStringLiteral("确定"));
    const QModelIndexList first = chooser->roomModel()->match(chooser->roomModel()->index(0, 0), Qt::DisplayRole,
        QStringLiteral("一号会议室"), 1, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first.first().data(MCMeetingRoomTreeModel::kTickedRole).toBool());
    // Unticking the only room leaves nothing to confirm.
    clickRow(chooser, QStringLiteral("一号会议室"));
    // The index found before the click is read again, so this relies on the tick changing in
    // place, without the model being reset or its rows moved.
    EXPECT_FALSE(first.first().data(MCMeetingRoomTreeModel::kTickedRole).toBool());
    QTest::mouseClick(chooser->nextButton(), Qt::LeftButton);
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("请选择会议室")));
    QTest::mouseClick(chooser->closeButton(), Qt::LeftButton);
    // The refused confirmation added no entry; the single false comes from the close button.
    EXPECT_EQ(chooserCalls, QList<bool> { false });
    EXPECT_EQ(MCMeetingSelectWC::current(), nullptr);
}

TEST_F(MeetingFormTest, TheFormChecksTopicHostAndDuplicatesBeforeSending)
{
    MCCreateMeetingVC* form = openForm({ room(801, QStringLiteral("一号会议室")) });
    ASSERT_TRUE(form);
    EXPECT_EQ(form->roomsLabel()->text(), QStringLiteral("一号会议室"));
    EXPECT_EQ(form->hostLabel()->text(), QStringLiteral("演示"));
    // The end time starts out unset, and the request at the end of this test depends on that.
    EXPECT_FALSE(form->meeting()->endTime().isValid());
    // With no members the row collapses to 0.001 rather than to zero; it must exceed 1 once people
    // are added.
    EXPECT_DOUBLE_EQ(form->rowHeight(MCCreateMeetingVC::RowInnerMembers), 0.001);

    // Picked people: the host and a second copy are skipped, the rest stay.
    const auto employ = [](const char* id) { return C2Biz::findEmployByIdNullSafe(QString::fromLatin1(id)); };
    // Four people go in and two stay: u1002 is the host and the second u1003 is a copy, which
    // leaves u1003 and u1004 in that order.
    form->addInnerMembers({ employ("u1003"), employ("u1002"), employ("u1004"), employ("u1003") });
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("已经忽略了重复参会人")));
    ASSERT_EQ(form->meeting()->members().size(), 2);
    EXPECT_EQ(form->innerGrid()->model()->rowCount(), 2);
    EXPECT_GT(form->rowHeight(MCCreateMeetingVC::RowInnerMembers), 1.0);
    // A chip clicked away.
    const QModelIndex second = form->innerGrid()->model()->index(1, 0);
    ASSERT_TRUE(waitUntil([&] { return form->innerGrid()->visualRect(second).isValid(); }, 5000));
    QTest::mouseClick(form->innerGrid()->viewport(), Qt::LeftButton, {}, form->innerGrid()->visualRect(second).center());
    ASSERT_EQ(form->meeting()->members().size(), 1);
    EXPECT_EQ(form->meeting()->members().first()->employId(), QStringLiteral("u1003"));

    auto outside = MCMeetingOutsideMember::memberWithId(QStringLiteral("601"), QStringLiteral("陈先生"));
    form->addOutterMembers({ outside });
    // The same notice was already shown for the inner members. Hiding it first ensures that the
    // text found below comes from the second addition.
    FNHUD::hide();
    // A separate object with the same id and name, so the duplicate has to be recognised by
    // content and not by pointer.
    form->addOutterMembers({ MCMeetingOutsideMember::memberWithId(QStringLiteral("601"), QStringLiteral("陈先生")) });
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("已经忽略了重复参会人")));
    EXPECT_EQ(form->meeting()->inviters().size(), 1);

    // A host without a mobile number keeps the contact number; one with a number gives it.
    const QString contact = form->meeting()->contact();
    form->setHost(employ("u1004"));
    EXPECT_EQ(form->meeting()->holdId(), QStringLiteral("u1004"));
    EXPECT_EQ(form->meeting()->contact(), contact);
    EXPECT_EQ(form->hostLabel()->text(), QStringLiteral("李四"));
    // u1003 is still among the members, and setHost() does not remove them. The clash is caught
    // when OK is clicked, which the second case below relies on.
    form->setHost(employ("u1003"));
    EXPECT_EQ(form->meeting()->contact(), QStringLiteral("13900000001"));

    struct Case {
        const char* what;
        QString topic;
        QString error;
    };
    // u1003 hosts and attends.
    const QList<Case> cases {
        { "no topic", QString(), QStringLiteral("请输入会议主题") },
        { "host among the attendees", QStringLiteral("周会"), QStringLiteral("主持人张三不能同时作为参会人") },
    };
    for (const Case& c : cases) {
        FNHUD::hide();
        // insert() adds to the existing text instead of replacing it, so the field is emptied
        // first.
        form->topicField()->clear();
        form->topicField()->insert(c.topic);
        QTest::mouseClick(form->okButton(), Qt::LeftButton);
        EXPECT_TRUE(hudTexts().contains(c.error)) << c.what;
        EXPECT_EQ(MCCreateMeetingWC::current()->content(), form) << c.what;
    }
    // Nothing was sent: the first request of the form's window is the one now made.
    form->setHost(employ("u1002"));
    // The topic 周会 is left from the last case and the new host is not an attendee, so the form's
    // own checks now pass and the refusal has to come from the server.
    server.setReply(QStringLiteral("smart/third/synMeeting"), HttpReply::failure(QStringLiteral("结束时间必须晚于开始时间")));
    QTest::mouseClick(form->okButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 5000));
    // A count of 1 also shows that the two refused clicks above sent no request.
    EXPECT_EQ(server.requestCount(QStringLiteral("smart/third/synMeeting")), 1);
    // The end was never chosen: nothing is sent for it, and the server's refusal is shown.
    EXPECT_EQ(sent(QStringLiteral("smart/third/synMeeting")).param(QStringLiteral("endTime")), QStringLiteral("0"));
    EXPECT_EQ(alerts, QStringList { QStringLiteral("结束时间必须晚于开始时间") });
    EXPECT_TRUE(MCCreateMeetingWC::current());
    // The progress text may outlast the alert for a moment, so its removal is waited for.
    EXPECT_TRUE(waitUntil([&] { return !hudTexts().contains(QStringLiteral("正在预订会议……")); }, 5000));
    // After a server refusal the form stays open and its callback is not called, so the user can
    // correct the entries and try again.
    EXPECT_TRUE(formCalls.isEmpty());
}

TEST_F(MeetingFormTest, ASubmittedBookingIsSentAndTheFormCloses)
{
    MCCreateMeetingVC* form = openForm({ room(801, QStringLiteral("一号会议室")), room(804, QStringLiteral("三号会议室")) });
    ASSERT_TRUE(form);
    form->startPicker()->setDateTime(at(11));
    form->endPicker()->setDateTime(at(12));
    form->topicField()->insert(QStringLiteral("季度评审"));
    // The topic reaches the meeting object as the field changes, before OK is clicked.
    EXPECT_EQ(form->meeting()->meetingName(), QStringLiteral("季度评审"));
    form->addInnerMembers({ C2Biz::findEmployByIdNullSafe(QStringLiteral("u1003")) });
    QTest::mouseClick(form->okButton(), Qt::LeftButton);
    // The alerts are printed on failure, so a server refusal shows its reason instead of a bare
    // timeout.
    ASSERT_TRUE(waitUntil([&] { return !formCalls.isEmpty(); }, 5000)) << alerts.join(u'|').toStdString();
    // The flag is false even though the booking went through; the posted refresh notification
    // below is what marks the success.
    EXPECT_EQ(formCalls, QList<bool> { false });
    EXPECT_EQ(postsOf(kNotifyMeetingChangedAndNeedRefresh).size(), 1);
    EXPECT_FALSE(MCCreateMeetingWC::current());
    const auto write = sent(QStringLiteral("smart/third/synMeeting"));
    // A new booking goes out with id 0, while an edit carries the meeting's own id.
    EXPECT_EQ(write.param(QStringLiteral("meetingId")), QStringLiteral("0"));
    EXPECT_EQ(write.param(QStringLiteral("roomIds")), QStringLiteral("801;804"));
    // Member ids carry a leading separator, unlike the room ids above, which are only joined by
    // one.
    EXPECT_EQ(write.param(QStringLiteral("members")), QStringLiteral(";u1003"));
    EXPECT_EQ(write.param(QStringLiteral("holdId")), kMe);
    // Times travel as decimal text in milliseconds since the epoch.
    EXPECT_EQ(write.param(QStringLiteral("startTime")), QString::number(at(11).toMSecsSinceEpoch()));
    EXPECT_EQ(write.param(QStringLiteral("endTime")), QString::number(at(12).toMSecsSinceEpoch()));

    // The booking is on the server now, and its room is taken in the timeline of another form.
    QVariant reply;
    // 901 is the id under which the test server files this new booking. The answer arrives later,
    // and a valid reply is the sign that it has.
    MeetingBiz::meetingFindById(901, [&](const CLNRequestTaskPtr&, const QVariant& r) { reply = r; });
    ASSERT_TRUE(waitUntil([&] { return reply.isValid(); }, 5000));
    EXPECT_EQ(reply.toMap().value(QStringLiteral("resObj")).toMap().value(QStringLiteral("name")).toString(),
        QStringLiteral("季度评审"));
}

TEST_F(MeetingFormTest, EditingSendsTheMeetingsIdUnderItsOwnTitle)
{
    QVariant reply;
    MeetingBiz::meetingFindById(347, [&](const CLNRequestTaskPtr&, const QVariant& r) { reply = r; });
    ASSERT_TRUE(waitUntil([&] { return reply.isValid(); }, 5000));
    // The form is given this same shared pointer, which is why edits to the topic can be checked
    // on it directly.
    const MeetingEntityPtr meeting = MeetingEntity::meetingWithDictionary(reply.toMap().value("resObj").toMap());
    MCCreateMeetingWC::editWithMeeting(meeting, [this](bool ok, const QVariant&) { formCalls.append(ok); });
    MCCreateMeetingVC* form = MCCreateMeetingWC::current()->content();
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("修改会议"));
    EXPECT_EQ(form->okButton()->text(), QStringLiteral("修改"));
    EXPECT_EQ(form->topicField()->text(), QStringLiteral("周例会"));
    EXPECT_EQ(form->innerGrid()->model()->rowCount(), 2);
    EXPECT_EQ(form->outterGrid()->model()->rowCount(), 1);
    form->topicField()->clear();
    form->topicField()->insert(QStringLiteral("周例会（改）"));
    // The form edits the list row's own meeting object.
    EXPECT_EQ(meeting->meetingName(), QStringLiteral("周例会（改）"));
    QTest::mouseClick(form->okButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !formCalls.isEmpty(); }, 5000)) << alerts.join(u'|').toStdString();
    const auto write = sent(QStringLiteral("smart/third/synMeeting"));
    EXPECT_EQ(write.param(QStringLiteral("meetingId")), QStringLiteral("347"));
    EXPECT_EQ(write.param(QStringLiteral("fuIds")), QStringLiteral("601"));
    // The name is sent as Base64 of its UTF-8 bytes, so it is decoded before comparing.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(write.param(QStringLiteral("name")).toLatin1())),
        QStringLiteral("周例会（改）"));
}

TEST_F(MeetingFormTest, ClosingTheFormSendsNothing)
{
    MCCreateMeetingVC* form = openForm({});
    ASSERT_TRUE(form);
    form->topicField()->insert(QStringLiteral("草稿"));
    form->_clickAtClose();
    // Closing answers the callback once, with false, and the window is gone as soon as the call
    // returns.
    EXPECT_EQ(formCalls, QList<bool> { false });
    EXPECT_FALSE(MCCreateMeetingWC::current());
}

} // namespace

TEST_F(MeetingFormTest, TheOutsideAttendeeButtonOpensThePickerTheShellNames)
{
    MCCreateMeetingVC* form = openForm({ room(801, QStringLiteral("一号会议室")) });
    ASSERT_TRUE(form);
    // The button is looked up by its object name, so renaming it in the form makes this test fail
    // at the next check.
    auto* button = form->findChild<QPushButton*>(QStringLiteral("btnAddOutter"));
    ASSERT_TRUE(button);
    // Without a picker (the booking screens not installed) the click does nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(form->meeting()->inviters().isEmpty());

    // The booking screens' picker stands behind the shell's entry; here it answers at once.
    QList<QWidget*> parents;
    // The hook sits on a shared instance that outlives this test, while the lambda refers to the
    // local parents list; it is therefore emptied again at the end.
    ShellHooks::instance().pickOutsideMembers
        = [&parents](QWidget* parent, std::function<void(const QList<MCMeetingOutsideMemberPtr>&)> done) {
              parents.append(parent);
              done({ MCMeetingOutsideMember::memberWithId(QStringLiteral("501"), QStringLiteral("陈先生")),
                  MCMeetingOutsideMember::memberWithId(QStringLiteral("502"), QStringLiteral("李女士")) });
          };
    QTest::mouseClick(button, Qt::LeftButton);
    // The picker answers inside the click, so the results can be read without waiting.
    ASSERT_EQ(parents.size(), 1);
    // The picker is parented to the form's top-level window and not to the form itself.
    EXPECT_EQ(parents.first(), form->window());
    ASSERT_EQ(form->meeting()->inviters().size(), 2);
    EXPECT_EQ(form->meeting()->inviters().at(1)->name(), QStringLiteral("李女士"));
    // The same people again are merged away, and the user is told.
    FNHUD::hide();
    QTest::mouseClick(button, Qt::LeftButton);
    // The picker builds new objects on each click, so two more people with ids 501 and 502 arrive
    // and the count still stays at 2.
    EXPECT_EQ(form->meeting()->inviters().size(), 2);
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("已经忽略了重复参会人")));
    ShellHooks::instance().pickOutsideMembers = {};
}
