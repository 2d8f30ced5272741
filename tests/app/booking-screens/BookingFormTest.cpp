/*
 * Drives the booking form against a local test server, from opening it to the submit request it
 * sends. A test usually opens the form on a navigation stack, picks a span on the time grid, sets
 * fields through widgets or through the form's own meeting, and submits. The outcome is then read
 * from four places: the form's meeting and labels, the grid's cell states, the HUD or alert texts,
 * and the requests the server recorded. Answers arrive asynchronously, so a test has to wait for a
 * visible effect before it clicks or compares. The fixture below owns the shared state and puts
 * back what is static, since the file chooser, upload time-out and people picker outlive a single
 * test.
 */
#include "booking-screens/AIMCreateOrEditVC.h"
#include "booking-screens/AIMCreateSimpleVC.h"
#include "booking-screens/AIMHomeVC.h"
#include "booking-screens/AIMMeetingListTVC.h"
#include "booking-screens/AIMSidebarTVC.h"
#include "booking-screens/BookingScreensArea.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTemplateSelectListTVC.h"
#include "booking-screens/AIMTimeSelectView.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/HomeRegistry.h"

#include "BookingScreensFixture.h"

#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <platform/NotificationCenter.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// These paths select recorded requests as well as queued replies, so a count of zero on one of
// them means the form never reached that stage.
const QString kSubmitPath = QStringLiteral("iwork/reservation/reserSubmit");
const QString kPositionPath = QStringLiteral("storage/file/getChunkedFile");
const QString kTemplatesPath = QStringLiteral("smart/meetingTemp/findTempByPage");

// Sets id and name only. The name is decoded as UTF-8 because the tests pass Chinese literals,
// while the id is what a submit sends in roomIds.
MeetingRoomEntityPtr room(int id, const char* name)
{
    auto entity = std::make_shared<MeetingRoomEntity>();
    entity->setRoomId(id);
    entity->setName(QString::fromUtf8(name));
    return entity;
}

// The mobile number is empty unless given, and the host test depends on that: a host without a
// number must leave the contact as it was.
EmployEntityPtr person(const char* id, const char* name, const char* mobile = "")
{
    auto employ = std::make_shared<EmployEntity>();
    employ->setEmployId(QString::fromLatin1(id));
    employ->setNameChn(QString::fromUtf8(name));
    employ->setMobileNumber(QString::fromLatin1(mobile));
    return employ;
}

// The submit body carries its JSON as text in one parameter. Text that doesn't parse gives an
// empty map, so lookups yield empty or zero values and the comparisons fail instead of crashing.
// Subject, remark and file names are still Base64 inside the map, and callers decode them.
QVariantMap submittedData(const testserver::HttpRequestRecord& request)
{
    return QJsonDocument::fromJson(request.param(QStringLiteral("data")).toUtf8()).toVariant().toMap();
}

} // namespace

// Holds one form at a time: openForm() overwrites root, stack and form, so a test that opens a
// second form deletes the stack first. chooseSpan() and submitAndWaitForHud() act on whatever form
// points to, which is why tests that reach the form through the room list assign it themselves.
class BookingFormTest : public BookingScreensFixture {
protected:
    // The base class goes first because the lines after it use its server address. A fatal failure
    // here keeps the test body from running, so no test works with an unusable temporary
    // directory.
    void SetUp() override
    {
        BookingScreensFixture::SetUp();
        openDirectory();
        MCChatBiz::saveResourceServerAddress(baseUrl());
        ASSERT_TRUE(files.isValid());
        // Taken from the system date once per test. The tests with a manual clock set it to the
        // same day at 13:00, or build their own dates, so this value still lies one day ahead of
        // the clock they see.
        tomorrow = QDate::currentDate().addDays(1);
    }
    void TearDown() override
    {
        // The chooser and the time-out are static and would carry over into the next test. One
        // chooser even captures a loop variable by reference, so it must not be callable after its
        // test has ended.
        AIMCreateOrEditVC::setFileChooser({});
        AIMCreateOrEditVC::setUploadTimeoutMs(120000);
        // Ends a picker that a test left open, since its state is static too.
        MCSelectWC::exitSelect();
        // The observers' lambdas write to locals of a test body that has already returned. They
        // are removed before the stack is deleted, so a notification sent during its destruction
        // can't reach them.
        corvanel::NotificationCenter::defaultCenter().removeObservers(&observer);
        // Null when the test deleted the stack itself or never made one, and deleting null does
        // nothing.
        delete stack;
        BookingScreensFixture::TearDown();
    }

    // A new booking of room 101 tomorrow at 09:00, as the room list opens it.
    MeetingEntityPtr newMeeting()
    {
        MeetingEntityPtr meeting = MeetingEntity::newDefaultMeeting();
        // Only the begin time is set here. With no end time the form opens without a chosen span,
        // which is what the first submit check needs.
        meeting->setBeginTime(QDateTime(tomorrow, QTime(9, 0)));
        meeting->setRooms({ room(101, "星河会议室") });
        return meeting;
    }
    // The form on a stack under a root page; waits for the first schedule.
    AIMCreateOrEditVC* openForm(const MeetingEntityPtr& meeting)
    {
        // Clearing first makes the wait below see this form's schedule request and not one from an
        // earlier form. It also restarts the counts, so a later "nothing was sent" covers this
        // form alone.
        server.clearRequests();
        root = new QWidget;
        stack = new AIMNavigationController(root);
        form = AIMCreateOrEditVC::createInstanceWithMeeting(meeting);
        stack->push(form);
        // Mouse clicks are aimed by geometry, so the form needs a real size and has to be shown
        // before a test clicks in it.
        stack->resize(900, 1200);
        stack->show();
        // This waits for the request to arrive, not for its answer to be applied. Whoever needs
        // the answer, as chooseSpan() does, has to wait for its effect on the grid.
        EXPECT_TRUE(server.waitForRequest(kSchedulePath));
        return form;
    }
    // The span chosen as clicks on the grid would.
    void chooseSpan(const QTime& from, const QTime& to)
    {
        // The begin and end lie on the day held in tomorrow, so this helper fits only a form that
        // shows that day.
        AIMTimeSelectView* view = form->timeSelectView();
        // The grid takes clicks once the room's schedule has answered.
        ASSERT_TRUE(waitUntil([&] { return view->cellState(QDateTime(tomorrow, from)) == AIMTimeSelectView::CellState::Free; }));
        ASSERT_TRUE(view->clickAtCell(QDateTime(tomorrow, from)));
        // The end is exclusive while a click names a cell of 15 minutes, so the second click goes
        // to the cell 900 seconds earlier. For 11:00 to 12:00 the clicks land on 11:00 and 11:45.
        ASSERT_TRUE(view->clickAtCell(QDateTime(tomorrow, to).addSecs(-900)));
    }
    // The file is closed when the QFile goes out of scope, so its content is on disk by the time
    // the path is used. Empty content gives a file of zero bytes, and a name used twice is
    // overwritten.
    QString file(const QString& name, const QByteArray& content)
    {
        const QString path = files.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    }
    void submitAndWaitForHud(const QString& text)
    {
        // Hiding the HUD first keeps a message from the previous step from satisfying the wait. On
        // a time-out the texts that were showing are printed instead.
        FNHUD::hide();
        form->clickAtSubmit();
        EXPECT_TRUE(waitUntil([&] { return hudTexts().contains(text); })) << hudTexts().join('|').toStdString();
    }

    QDate tomorrow;
    // Serves only as the key under which a test registers its observers, so that TearDown() can
    // remove them in one call.
    QObject observer;
    QTemporaryDir files;
    // Guarded pointers turn null when their widget dies. That makes it harmless to delete the
    // stack both in a test and in TearDown(), and lets a test wait for a form to be gone.
    QPointer<QWidget> root;
    QPointer<AIMNavigationController> stack;
    QPointer<AIMCreateOrEditVC> form;
};

// Fixes the order of the submit checks: span, empty subject, emoji in the subject, host among the
// attendees, emoji in the remark, number of attachments, size of an attachment. A check moved
// ahead of another would show a different message at one of these steps.
TEST_F(BookingFormTest, SubmitChecksRunInOrderAndSendNothing)
{
    const QString big = file(QStringLiteral("big.bin"), "x");
    // Grows the file to one byte above the limit without writing that much data, which tests the
    // limit exactly.
    QFile::resize(big, AIMCreateOrEditVC::kMaxAttachmentBytes + 1);
    const QString small = file(QStringLiteral("small.txt"), "hello");
    const EmployEntityPtr me = C2Biz::findEmployByIdNullSafe(QString::fromLatin1(testserver::kDemoAccount.userId));
    ASSERT_TRUE(me);

    // Each step mends the previous failure and meets the next check.
    openForm(newMeeting());
    // The subject is empty while the span is missing as well, so the message about the time proves
    // that the span is checked first.
    form->txtTopic()->clear();
    submitAndWaitForHud("请选择时间"); // no span, empty subject too
    chooseSpan(QTime(11, 0), QTime(12, 0));
    submitAndWaitForHud("请输入会议主题");
    form->txtTopic()->setText(QStringLiteral("周会😀"));
    submitAndWaitForHud("会议主题不能包含表情字符");
    form->txtTopic()->setText(QStringLiteral("周会"));
    // Set on the meeting directly, because membersChosen() would drop the host and the check would
    // have nothing to find.
    form->meeting()->setMembers({ me, person("u1003", "王芳") });
    submitAndWaitForHud(QStringLiteral("主持人%1不能同时是参会人").arg(me->name()));
    // The same two people now pass through the form's own filter, which removes the host and
    // leaves one.
    form->membersChosen(form->meeting()->members());
    EXPECT_EQ(form->meeting()->members().size(), 1);
    form->txtRemark()->setText(QStringLiteral("带电脑🙂"));
    submitAndWaitForHud("会议备注不能包含表情字符");
    form->txtRemark()->setText(QStringLiteral("带电脑"));
    QList<AIMAttachmentPtr> eleven;
    // Eleven is one over the limit. They are put on the meeting directly, as uploadWithURLS()
    // keeps only the first ten.
    for (int i = 0; i < 11; ++i) {
        eleven.append(AIMAttachment::attachmentWithFileURL(QUrl::fromLocalFile(small)));
    }
    form->meeting()->setAttachments(eleven);
    submitAndWaitForHud("上传的附件不能超过10个");
    form->meeting()->setAttachments({ AIMAttachment::attachmentWithFileURL(QUrl::fromLocalFile(big)) });
    submitAndWaitForHud("每个附件的大小不能超过20M");
    // Neither an upload nor a booking has gone out, so the checks all run before the first
    // attachment request.
    EXPECT_EQ(server.requestCount(kSubmitPath), 0);
    EXPECT_EQ(server.requestCount(kPositionPath), 0);

    // A subject of blanks passes: it is sent as typed.
    form->meeting()->setAttachments({});
    // Three blanks are not an empty subject, and they must arrive untrimmed: the decoded name is
    // compared with the same three blanks.
    form->txtTopic()->setText(QStringLiteral("   "));
    form->clickAtSubmit();
    ASSERT_TRUE(server.waitForRequest(kSubmitPath));
    const QVariantMap data = submittedData(*server.lastRequest(kSubmitPath));
    EXPECT_EQ(QByteArray::fromBase64(data.value(QStringLiteral("name")).toByteArray()), "   ");
}

// A meeting that arrives with both times set is treated as a span taken over. Begin and end each
// move up to the next quarter, so 09:07 to 10:07 becomes 09:15 to 10:15 and stays an hour long,
// while 13:00 to 14:30 is already aligned. A span that the grid would refuse is dropped, not
// shortened.
TEST_F(BookingFormTest, TakenOverSpanIsAlignedAndCheckedLikeAClick)
{
    const struct {
        const char* name;
        int roomId;
        QTime begin;
        QTime end;
        // The aligned times that follow are read only when this is true, so refused cases leave
        // them null.
        bool kept;
        QTime alignedBegin;
        QTime alignedEnd;
    } cases[] = {
        { "free, off the grid", 101, QTime(9, 7), QTime(10, 7), true, QTime(9, 15), QTime(10, 15) },
        { "on the grid", 101, QTime(13, 0), QTime(14, 30), true, QTime(13, 0), QTime(14, 30) },
        // Room 102 is booked tomorrow from 09:30 to 10:30.
        { "over a booking", 102, QTime(9, 7), QTime(10, 7), false, {}, {} },
        // The user's window closes at 20:00.
        { "after hours", 101, QTime(19, 30), QTime(20, 30), false, {}, {} },
        { "end before begin", 101, QTime(11, 0), QTime(10, 0), false, {}, {} },
    };
    for (const auto& c : cases) {
        MeetingEntityPtr meeting = newMeeting();
        meeting->setRooms({ room(c.roomId, "会议室") });
        meeting->setBeginTime(QDateTime(tomorrow, c.begin));
        meeting->setEndTime(QDateTime(tomorrow, c.end));
        // The wait that follows looks for 1200, which is 20:00 counted in minutes (20 * 60).
        // Before the answer has set that limit, the span has not been judged yet and comparing it
        // would be too early.
        openForm(meeting);
        // The schedule's answer decides.
        ASSERT_TRUE(waitUntil([&] { return form->timeSelectView()->userAvailableEndUnit() == 1200; })) << c.name;
        if (c.kept) {
            EXPECT_EQ(form->meeting()->beginTime(), QDateTime(tomorrow, c.alignedBegin)) << c.name;
            EXPECT_EQ(form->meeting()->endTime(), QDateTime(tomorrow, c.alignedEnd)) << c.name;
            EXPECT_EQ(form->timeSelectView()->userClickEndTime(), QDateTime(tomorrow, c.alignedEnd)) << c.name;
        } else {
            // A refused span leaves three traces that must agree: no end time in the meeting, no
            // begin on the grid, and a label that asks for a choice.
            EXPECT_FALSE(form->meeting()->endTime().isValid()) << c.name;
            EXPECT_FALSE(form->timeSelectView()->userClickBeginTime().isValid()) << c.name;
            EXPECT_TRUE(form->labTime()->text().contains(QStringLiteral("请选择"))) << c.name;
        }
        // Nothing of this reaches the meeting handed in.
        EXPECT_EQ(meeting->beginTime(), QDateTime(tomorrow, c.begin)) << c.name;
        // The next round overwrites the pointer, and TearDown() would then delete only the last
        // stack.
        delete stack;
    }
}

TEST_F(BookingFormTest, HostAndAttendeePickersFollowTheirRules)
{
    MeetingEntityPtr meeting = newMeeting();
    meeting->setContact(QStringLiteral("13900000000"));
    openForm(meeting);

    // The click fills the picker's static settings, which can be read at once; no waiting is
    // needed.
    form->clickAtSelectHost();
    EXPECT_EQ(MCSelectWC::maxCount(), 1);
    EXPECT_EQ(MCSelectWC::title(), "主持人");
    EXPECT_EQ(MCSelectWC::getModules(), QStringList { "sys_3" });
    EXPECT_FALSE(MCSelectWC::showTab());
    // A host without a mobile number keeps the contact number.
    MCSelectWC::finishSelectedWithItems({ MCSelectItem { person("u1003", "王芳"), nullptr } });
    EXPECT_EQ(form->meeting()->holdId(), "u1003");
    EXPECT_EQ(form->meeting()->contact(), "13900000000");
    EXPECT_EQ(form->labHost()->text(), "王芳");
    // Called directly instead of through the picker, this time with a mobile number, which
    // replaces the contact.
    form->hostChosen(person("u1004", "李伟", "13711112222"));
    EXPECT_EQ(form->meeting()->contact(), "13711112222");

    // The excluded id is the host at the time of the click: u1004, not u1003 who was host a moment
    // before and may now be an attendee.
    form->clickAtAddMember();
    EXPECT_EQ(MCSelectWC::excludeEmployIds(), QStringList { "u1004" });
    EXPECT_EQ(MCSelectWC::excludeErrMsg(), "不能选择主持人");
    // Zero sets no upper bound here: three people are handed back below and the two who are not
    // the host are kept.
    EXPECT_EQ(MCSelectWC::maxCount(), 0);
    EXPECT_EQ(MCSelectWC::title(), "参会人");
    // The host never comes back as an attendee; the picker's order stays.
    MCSelectWC::finishSelectedWithItems({ MCSelectItem { person("u1005", "张静"), nullptr },
        MCSelectItem { person("u1004", "李伟"), nullptr }, MCSelectItem { person("u1003", "王芳"), nullptr } });
    // Three came back as u1005, u1004, u1003. Without the host u1004 two remain, and their names
    // are joined in that order.
    ASSERT_EQ(form->meeting()->members().size(), 2);
    EXPECT_EQ(form->txtMemberList()->text(), "张静、王芳");
    EXPECT_EQ(form->labMemberCount()->text(), "2人");

    // A cancelled picker changes nothing.
    form->clickAtAddMember();
    // Leaving the picker without a result must not be taken for an empty choice, which would clear
    // the list.
    MCSelectWC::exitSelect();
    EXPECT_EQ(form->meeting()->members().size(), 2);

    form->outsidesChosen({ MCMeetingOutsideMember::memberWithId(QStringLiteral("7"), QStringLiteral("陈先生")) });
    EXPECT_EQ(form->txtOutsideList()->text(), "陈先生");
    EXPECT_EQ(form->labOutsideCount()->text(), "1人");
    EXPECT_TRUE(meeting->members().isEmpty()); // the opener's meeting is untouched
}

// Follows a new booking through real key and mouse events up to the two notifications the form
// sends afterwards. Both lambdas write to locals by reference.
TEST_F(BookingFormTest, NewBookingIsSentAndTheTabShowsTheCurrentMeetings)
{
    QVariantMap selected;
    bool cleared = false;
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyAIMSidebarTVCNeedSelect, &observer, [&](const Notification& n) { selected = n.userInfo; });
    center.observe(kNotifyAIMShouldClearCreateMeetingNVC, &observer, [&](const Notification&) { cleared = true; });

    MeetingEntityPtr meeting = newMeeting();
    openForm(meeting);
    chooseSpan(QTime(15, 0), QTime(16, 30));
    QTest::keyClicks(form->txtTopic(), QStringLiteral("Launch 2027"));
    form->txtRemark()->setText(QStringLiteral("备好样机"));
    form->membersChosen({ person("u1003", "王芳") });
    QTest::mouseClick(form->btnCreate(), Qt::LeftButton);
    // The clear notification is the signal that the submit is through. The row is compared
    // straight after it, so the request to select a sidebar row must have been posted by then.
    ASSERT_TRUE(waitUntil([&] { return cleared; }));
    // Row 1 is the list of current meetings; the test that starts from a room row lands there and
    // finds that it isn't the history.
    EXPECT_EQ(selected.value(kNotifyKeyRow).toInt(), 1);

    const QVariantMap data = submittedData(*server.lastRequest(kSubmitPath));
    EXPECT_EQ(data.value(QStringLiteral("roomIds")).toString(), "101");
    // Times travel as milliseconds since the epoch, so the comparison doesn't depend on how a
    // local time would be written out.
    EXPECT_EQ(data.value(QStringLiteral("startTime")).toLongLong(), QDateTime(tomorrow, QTime(15, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(data.value(QStringLiteral("endTime")).toLongLong(), QDateTime(tomorrow, QTime(16, 30)).toMSecsSinceEpoch());
    EXPECT_EQ(QByteArray::fromBase64(data.value(QStringLiteral("name")).toByteArray()), "Launch 2027");
    EXPECT_EQ(QByteArray::fromBase64(data.value(QStringLiteral("remark")).toByteArray()), "备好样机");
    EXPECT_EQ(data.value(QStringLiteral("members")).toString(), "u1003");
    // Typing went into the form's copy, not into the room list's meeting.
    EXPECT_TRUE(meeting->meetingName().isEmpty());
    EXPECT_FALSE(meeting->endTime().isValid());
}

TEST_F(BookingFormTest, ChangeReturnsToTheFirstPageAndServerErrorsKeepTheForm)
{
    // The demo user's weekly meeting today, 10:00 to 11:00, changed to tomorrow.
    MeetingEntityPtr meeting = newMeeting();
    // A meeting id turns the form into a change: mode 1, a different button text, and the id sent
    // with both the schedule and the submit request.
    meeting->setMeetingId(7001);
    meeting->setMeetingName(QStringLiteral("产品周会"));
    meeting->setBeginTime(QDateTime(tomorrow, QTime(16, 0)));
    meeting->setEndTime(QDateTime(tomorrow, QTime(17, 0)));
    // The server answers without this meeting; the user's own other booking at 14:00 stays busy.
    const auto stretch = [](const char* begin, int minutes, int self) {
        return QVariantMap { { QStringLiteral("begin"), QString::fromLatin1(begin) },
            { QStringLiteral("duration"), minutes }, { QStringLiteral("isSelf"), self } };
    };
    // Queued before the form opens, because its first schedule request goes out while openForm()
    // runs and must meet this reply.
    server.enqueueReply(kSchedulePath,
        bookingReply(QVariantMap { { QStringLiteral("schedules"),
            QVariantList { stretch("14:00", 30, 1), stretch("15:00", 15, 0) } } }));
    openForm(meeting);
    AIMTimeSelectView* grid = form->timeSelectView();
    // 14:15 is the second quarter of the 30 minutes from 14:00, so it turns busy only if the
    // duration is applied and not just the begin. The 15-minute stretch at 15:00 fills a single
    // cell.
    EXPECT_TRUE(waitUntil([&] {
        return grid->cellState(QDateTime(tomorrow, QTime(14, 15))) == AIMTimeSelectView::CellState::Busy;
    }));
    EXPECT_EQ(grid->cellState(QDateTime(tomorrow, QTime(15, 0))), AIMTimeSelectView::CellState::Busy);
    // The meeting's own time is missing from the reply, so 16:00 is free for the grid and shows as
    // the chosen span.
    EXPECT_EQ(grid->cellState(QDateTime(tomorrow, QTime(16, 0))), AIMTimeSelectView::CellState::Selected);
    EXPECT_EQ(form->mode(), 1);
    EXPECT_EQ(form->btnCreate()->text(), "保存修改");
    // The meeting's own id goes with the schedule request.
    EXPECT_EQ(server.lastRequest(kSchedulePath)->param(QStringLiteral("meetingId")), "7001");

    // One refusal is queued. It answers the first submit, and the second gets the server's regular
    // answer.
    server.enqueueReply(kSubmitPath, bookingReply({}, 1, QStringLiteral("该时间段会议室已被预定")));
    form->clickAtSubmit();
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts.constLast(), "该时间段会议室已被预定");
    // Depth 2 is the root page plus the form, so the refusal has not closed it and the subject is
    // still there.
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_EQ(form->txtTopic()->text(), "产品周会");

    // Submitted again without touching a field, which shows that the refusal left the form able to
    // send.
    form->clickAtSubmit();
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    // The form has been popped by now, so the result is read from the server's record and not from
    // its widgets.
    const QVariantMap data = submittedData(*server.lastRequest(kSubmitPath));
    EXPECT_EQ(data.value(QStringLiteral("meetingId")).toLongLong(), 7001);
}

// Attachments are uploaded before the booking is sent, and a failed upload keeps the booking from
// being sent. Four outcomes are played through, each on a fresh form whose opening resets the
// request counts.
TEST_F(BookingFormTest, AttachmentStageOutcomes)
{
    const QString a = file(QStringLiteral("议程.txt"), "agenda");
    const QString b = file(QStringLiteral("预算.xlsx"), "budget numbers");
    // Leaves a form that is ready to submit, with one attachment already stored and the given
    // files chosen. An ASSERT in this lambda leaves the lambda only, not the test.
    auto prepare = [&](const QStringList& paths) {
        openForm(newMeeting());
        chooseSpan(QTime(15, 0), QTime(16, 0));
        form->txtTopic()->setText(QStringLiteral("评审"));
        // An attachment the meeting already has stays first and is not uploaded again.
        auto kept = std::make_shared<AIMAttachment>();
        kept->setUrl(QUrl(QStringLiteral("https://files.example/old.pdf")));
        kept->setFileName(QStringLiteral("old.pdf"));
        kept->setFileId(QStringLiteral("F1"));
        form->meeting()->setAttachments({ kept });
        // The paths are captured by value because the static chooser stays set after this lambda
        // has returned.
        AIMCreateOrEditVC::setFileChooser([paths](QWidget*) { return paths; });
        form->clickAtAddAttachments();
        // One row more than the chosen files, for the attachment the meeting had before.
        ASSERT_EQ(form->attachmentCells().size(), paths.size() + 1);
    };

    // All succeed: the old one first, then the uploaded ones.
    prepare({ a, b });
    form->clickAtSubmit();
    ASSERT_TRUE(server.waitForRequest(kSubmitPath));
    QVariantList docs = submittedData(*server.lastRequest(kSubmitPath)).value(QStringLiteral("fileData")).toList();
    ASSERT_EQ(docs.size(), 3);
    // Only the first place is fixed. The two uploaded files may come in either order, so they are
    // looked up by name.
    QStringList names;
    for (const QVariant& doc : docs) {
        names.append(QString::fromUtf8(QByteArray::fromBase64(doc.toMap().value(QStringLiteral("name")).toByteArray())));
    }
    EXPECT_EQ(names.first(), "old.pdf");
    EXPECT_TRUE(names.contains("议程.txt") && names.contains("预算.xlsx")) << names.join('|').toStdString();
    delete stack;

    // One upload fails: nothing is sent and its row is marked.
    prepare({ a });
    // Fails the one request that starts the upload of the only new file.
    server.enqueueReply(kPositionPath, testserver::HttpReply::httpStatus(500));
    submitAndWaitForHud("附件上传失败");
    EXPECT_EQ(server.requestCount(kSubmitPath), 0);
    EXPECT_EQ(form->uploadErrorFileName(), "议程.txt");
    EXPECT_FALSE(form->uploadingAttachment());
    // Row 0 is the stored attachment and row 1 the chosen file. The tool tip serves as the mark,
    // so only row 1 may carry it.
    ASSERT_TRUE(waitUntil([&] { return form->attachmentCells().size() == 2; }));
    EXPECT_EQ(form->attachmentCells().at(1)->labFileName()->toolTip(), "上传失败");
    EXPECT_TRUE(form->attachmentCells().at(0)->labFileName()->toolTip().isEmpty());
    delete stack;

    // One never answers: its time-out fails the stage.
    AIMCreateOrEditVC::setUploadTimeoutMs(500);
    prepare({ a });
    // Unlike a queued reply, this one stays in place until clearReplies() removes it below.
    server.setReply(kPositionPath, testserver::HttpReply::silent());
    form->clickAtSubmit();
    // Seeing the upload under way first gives the later check its meaning: the flag has really
    // gone from true to false.
    ASSERT_TRUE(waitUntil([&] { return form->uploadingAttachment(); }));
    ASSERT_TRUE(waitUntil([&] { return hudTexts().contains("附件上传失败"); }));
    EXPECT_FALSE(form->uploadingAttachment());
    EXPECT_EQ(server.requestCount(kSubmitPath), 0);
    server.clearReplies(kPositionPath);
    delete stack;

    // A chosen file that vanished fails the submit instead of dropping out of the booking.
    const QString gone = file(QStringLiteral("草稿.docx"), "draft");
    prepare({ gone });
    // The file exists when it is chosen and is gone when the form submits. The failure comes
    // before any request, so both counts stay at zero.
    QFile::remove(gone);
    submitAndWaitForHud("附件上传失败");
    EXPECT_EQ(form->uploadErrorFileName(), "草稿.docx");
    EXPECT_EQ(server.requestCount(kPositionPath), 0);
    EXPECT_EQ(server.requestCount(kSubmitPath), 0);
}

TEST_F(BookingFormTest, ChoosingAndRemovingAttachments)
{
    const QString a = file(QStringLiteral("a.txt"), "a");
    const QString empty = file(QStringLiteral("empty.txt"), "");
    openForm(newMeeting());

    // One bad file drops the whole choice.
    const struct {
        QStringList paths;
        const char* message;
    } refused[] = {
        { { a, files.path() }, "不能上传文件夹" },
        { { a, empty }, "不能发送空文件" },
    };
    for (const auto& c : refused) {
        FNHUD::hide();
        // Capturing the case by reference works because the chooser is called inside
        // clickAtAddAttachments(), within the same round of the loop.
        AIMCreateOrEditVC::setFileChooser([&c](QWidget*) { return c.paths; });
        form->clickAtAddAttachments();
        EXPECT_TRUE(hudTexts().contains(c.message)) << c.message;
        EXPECT_TRUE(form->meeting()->attachments().isEmpty()) << c.message;
    }

    // Nine and three more keep the first ten.
    QList<QUrl> nine;
    for (int i = 0; i < 9; ++i) {
        nine.append(QUrl::fromLocalFile(file(QStringLiteral("f%1.txt").arg(i), "x")));
    }
    form->uploadWithURLS(nine);
    FNHUD::hide();
    // Nine plus three would make twelve. The first a.txt takes the tenth place, the other two are
    // dropped and the message appears.
    form->uploadWithURLS({ QUrl::fromLocalFile(a), QUrl::fromLocalFile(a), QUrl::fromLocalFile(a) });
    EXPECT_TRUE(hudTexts().contains("上传的附件不能超过10个"));
    ASSERT_EQ(form->meeting()->attachments().size(), 10);
    EXPECT_EQ(form->meeting()->attachments().last()->fileName(), "a.txt");

    // The same file twice: deleting one removes both.
    form->uploadWithURLS({});
    // Removing f0.txt brings ten down to nine and frees a place, so a.txt can be added a second
    // time. The last two entries then stand for the same file.
    form->removeAttachment(form->meeting()->attachments().first());
    form->uploadWithURLS({ QUrl::fromLocalFile(a) });
    ASSERT_EQ(form->meeting()->attachments().size(), 10);
    QTest::mouseClick(form->attachmentCells().last()->btnDelete(), Qt::LeftButton);
    // Removal goes by the file and not by the single entry, so one click takes ten down to eight.
    // The meeting changes at once, while the rows are waited for.
    EXPECT_EQ(form->meeting()->attachments().size(), 8);
    ASSERT_TRUE(waitUntil([&] { return form->attachmentCells().size() == 8; }));
}

// Fills in the remark, an outside guest and a span first, then takes over a template, to show
// which of these survive it.
TEST_F(BookingFormTest, TemplateReplacesRoomsSubjectHostAndAttendeesOnly)
{
    MeetingEntityPtr meeting = newMeeting();
    meeting->setRemark(QStringLiteral("旧备注"));
    meeting->setInviters({ MCMeetingOutsideMember::memberWithId(QStringLiteral("7"), QStringLiteral("陈先生")) });
    openForm(meeting);
    chooseSpan(QTime(15, 0), QTime(16, 0));
    form->txtRemark()->setText(QStringLiteral("旧备注"));

    // The list shows the user's templates; a click hands one back and closes the list.
    form->clickAtChangeTemplate();
    auto* list = qobject_cast<AIMTemplateSelectListTVC*>(stack->topPage());
    ASSERT_TRUE(list);
    // Watches the model while it goes from loading to filled and aborts the run if it breaks the
    // rules for Qt item models.
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(waitUntil([&] { return !list->loading(); }));
    ASSERT_FALSE(list->model()->isEmptyList());
    // The form already asked for a schedule when it opened. Clearing that makes the wait below
    // catch the request that follows the template's rooms.
    server.clearRequests();
    list->clickAtRow(0);
    // The list has closed itself by the time the click returns, so the form is on top without
    // waiting.
    EXPECT_EQ(stack->topPage(), form.data());
    ASSERT_TRUE(server.waitForRequest(kSchedulePath));

    EXPECT_EQ(form->txtTopic()->text(), "产品周会");
    EXPECT_EQ(form->labRooms()->text(), "星河会议室");
    EXPECT_EQ(form->meeting()->holdId(), QString::fromLatin1(testserver::kDemoAccount.userId));
    EXPECT_EQ(form->meeting()->members().size(), 2);
    EXPECT_EQ(form->txtRemark()->text(), "旧备注");
    EXPECT_EQ(form->meeting()->inviters().size(), 1);
    // The span chosen before the template still ends at 16:00, although the schedule is being
    // fetched again.
    EXPECT_EQ(form->meeting()->endTime(), QDateTime(tomorrow, QTime(16, 0)));
}

TEST_F(BookingFormTest, TemplateSummaryAndEmptyList)
{
    // Takes a count from 0 to 5, the number of names in the array. The members share one id, so
    // the summary has to count entries and not distinct people.
    auto withMembers = [](int count) {
        auto meeting = std::make_shared<MeetingEntity>();
        meeting->setMeetingName(QStringLiteral("周会"));
        meeting->setRooms({ room(101, "星河会议室") });
        QList<EmployEntityPtr> members;
        const char* names[] = { "甲", "乙", "丙", "丁", "戊" };
        for (int i = 0; i < count; ++i) {
            members.append(person("u", names[i]));
        }
        meeting->setMembers(members);
        return meeting;
    };
    // Up to two names are listed in full. From three on the first three appear with the total, so
    // five members read 甲、乙、丙等5人.
    const struct {
        int members;
        const char* third;
    } cases[] = {
        { 0, "参会人: " },
        { 1, "参会人: 甲" },
        { 2, "参会人: 甲、乙" },
        { 3, "参会人: 甲、乙、丙等3人" },
        { 5, "参会人: 甲、乙、丙等5人" },
    };
    for (const auto& c : cases) {
        const QStringList lines = AIMTemplateSelectListTVC::meetingDesc(withMembers(c.members)).split('\n');
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines.at(0), "主题: 周会");
        EXPECT_EQ(lines.at(2), c.third);
    }
    // A meeting without any data still gives a subject line with its label and nothing after it.
    EXPECT_EQ(AIMTemplateSelectListTVC::meetingDesc(std::make_shared<MeetingEntity>()).split('\n').first(), "主题: ");

    // An empty list reads "尚无会议模版" after the reply; a click on it does nothing.
    openForm(newMeeting());
    // Queued before the list is shown, since showing it starts the loading.
    server.enqueueReply(kTemplatesPath, bookingReply(QVariantMap { { QStringLiteral("list"), QVariantList {} } }));
    bool picked = false;
    auto* list = AIMTemplateSelectListTVC::showWithNVC(stack, [&](const MeetingEntityPtr&) { picked = true; });
    // The model holds one row of text both while loading and when there are no templates. A row
    // count of 1 therefore doesn't mean there is something to pick, and a click has to tell the
    // difference.
    EXPECT_EQ(list->model()->index(0).data().toString(), "正在加载数据");
    ASSERT_TRUE(waitUntil([&] { return !list->loading(); }));
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0).data().toString(), "尚无会议模版");
    list->clickAtRow(0);
    EXPECT_FALSE(picked);
    EXPECT_EQ(stack->topPage(), list);
}

// A day picked late in the evening keeps the time of day, whose next quarter is past midnight.
TEST_F(BookingFormTest, ALateTimeOfDayKeepsTheFormOnTheDayChosen)
{
    MeetingEntityPtr meeting = newMeeting();
    // Rounded up to a quarter, 23:52 becomes 00:00 of the following day. The grid must still show
    // the day that was picked: chooseSpan() clicks cells of that day and fails if they aren't
    // there.
    meeting->setBeginTime(QDateTime(tomorrow, QTime(23, 52)));
    meeting->setEndTime(QDateTime(tomorrow.addDays(1), QTime(0, 52)));
    openForm(meeting);
    chooseSpan(QTime(11, 0), QTime(12, 0));
}

// Walks the whole way through the tab: sidebar, room list, form, submit, and back to the list of
// current meetings, which must then show the new booking.
TEST_F(BookingFormTest, FromARoomRowToTheCurrentMeetings)
{
    // A fixed afternoon: the span the form takes over (tomorrow, from the next quarter for an
    // hour) then lies after the one chosen below instead of around it.
    ManualClock clock(QDateTime(QDate::currentDate(), QTime(13, 0)));
    BookingScreensArea::install();
    auto* tab = new AIMHomeVC;
    tab->resize(1200, 900);
    tab->show();
    QListView* menu = tab->sidebar()->tableView();
    // Row 0 of the sidebar opens the room list. The click goes to the view's viewport, because
    // that is the widget that receives mouse events in an item view.
    QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualRect(menu->model()->index(0, 0)).center());
    auto* rooms = qobject_cast<AIMCreateSimpleVC*>(tab->content()->visibleNavigation()->rootPage());
    ASSERT_TRUE(rooms);
    // The form takes its day from the room list, so the list is moved to tomorrow before a room is
    // opened. Waiting for four rows makes sure row 0 exists.
    rooms->headerView()->dateChanged(tomorrow);
    ASSERT_TRUE(waitUntil([&] { return rooms->roomModel()->rowCount() == 4; }));
    rooms->openBookingForm(0);
    // Stored in the member so that chooseSpan() works on this form too. The stack member stays
    // null here, as the tab owns its own navigation.
    form = qobject_cast<AIMCreateOrEditVC*>(tab->content()->visibleNavigation()->topPage());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->labRooms()->text(), rooms->roomModel()->rowAt(0).name);
    chooseSpan(QTime(11, 0), QTime(12, 0));
    form->txtTopic()->setText(QStringLiteral("季度规划"));
    QTest::mouseClick(form->btnCreate(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return tab->sidebar()->selectedIndex() == 1; }));
    auto* current = qobject_cast<AIMMeetingListTVC*>(tab->content()->visibleNavigation()->rootPage());
    ASSERT_TRUE(current);
    EXPECT_FALSE(current->history());
    // The list loads on its own, so both the row count and the texts are read afresh at every
    // attempt.
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 0; row < current->model()->rowCount(); ++row) {
            if (current->model()->index(row).data().toString() == QStringLiteral("季度规划")) {
                return true;
            }
        }
        return false;
    }));
    // The registry is a singleton that outlives the test. It is emptied so that later tests don't
    // find this test's entries, and only after the tab has gone.
    delete tab;
    HomeRegistry::instance().clear();
}

// Two ways a chosen span can go stale while the form is open: someone else books it, or its start
// passes. In the first case the server refuses, in the second the form stops before sending.
TEST_F(BookingFormTest, ATakenSpanShowsBusyAndAFormLeftOpenPastItsStartSaysSo)
{
    ManualClock clock(QDateTime(QDate::currentDate(), QTime(13, 0)));
    openForm(newMeeting());
    chooseSpan(QTime(11, 0), QTime(12, 0));
    form->txtTopic()->setText(QStringLiteral("季度规划"));

    // Someone else takes the span meanwhile.
    const testserver::Session other = server.createSession(QStringLiteral("u1003"));
    // The user info is shared by the whole process, so swapping it makes the next booking go out
    // as u1003.
    CLNCommonConfig::setUserInfo(other.userId, other.token, other.tokenSN,
        QString::fromLatin1(testserver::kDemoAccount.domain), {}, {}, {}, 0);
    AIMBiz::Booking booking;
    booking.topic = QStringLiteral("抢先");
    booking.roomIds = { 101 };
    // 11:30 to 12:00 covers only the second half of the span chosen in the form, which is enough
    // for the server to refuse all of it.
    booking.startTime = QDateTime(tomorrow, QTime(11, 30));
    booking.endTime = QDateTime(tomorrow, QTime(12, 0));
    booking.hostId = other.userId;
    bool taken = false;
    AIMBiz::meetingCreate(booking, [&](const CLNRequestTaskPtr&, const QVariant& reply) {
        taken = AIMBiz::_checkErrorAndReturnMsg(reply).isNull();
    });
    // The other booking has to be stored before the form submits, and the demo user may be
    // restored only after that. Otherwise the form would send its request as u1003.
    ASSERT_TRUE(waitUntil([&] { return taken; }));
    CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN,
        QString::fromLatin1(testserver::kDemoAccount.domain), {}, {}, {}, 0);

    QTest::mouseClick(form->btnCreate(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts.constLast(), "该时间段会议室已被预定");
    // The grid shows the room as it now stands.
    AIMTimeSelectView* grid = form->timeSelectView();
    EXPECT_TRUE(waitUntil([&] {
        return grid->cellState(QDateTime(tomorrow, QTime(11, 30))) == AIMTimeSelectView::CellState::Busy;
    }));
    EXPECT_EQ(form->txtTopic()->text(), "季度规划");
    // The span taken by someone else is no longer shown as chosen.
    EXPECT_FALSE(grid->userClickBeginTime().isValid());
    EXPECT_TRUE(form->labTime()->text().contains("请选择")) << form->labTime()->text().toStdString();
    // A new, free span is chosen so that the passed start is the only thing left to object to.
    chooseSpan(QTime(14, 0), QTime(15, 0));

    // The form left open until its day has passed: nothing is sent.
    server.clearRequests();
    // Two days in milliseconds. The clock moves from today 13:00 to the day after tomorrow 13:00,
    // well past the chosen start of 14:00 tomorrow.
    Clock::advance(2LL * 24 * 3600 * 1000);
    FNHUD::hide();
    QTest::mouseClick(form->btnCreate(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return hudTexts().contains("开始时间已过，请重新选择时间"); }))
        << hudTexts().join('|').toStdString();
    EXPECT_EQ(server.requestCount(kSubmitPath), 0);
    // The layout is prepared again after the jump, so a cell that was still ahead before is now
    // judged against the new time.
    grid->prepareLayout();
    EXPECT_EQ(grid->cellState(QDateTime(tomorrow, QTime(16, 0))), AIMTimeSelectView::CellState::Unavailable);
}

// The form is left and opened again for another room. What was entered must come back with the
// second form, though the first one no longer exists.
TEST_F(BookingFormTest, GoingBackToTheRoomsKeepsWhatTheFormHeld)
{
    ManualClock clock(QDateTime(QDate::currentDate(), QTime(13, 0)));
    BookingScreensArea::install();
    MeetingEntityPtr meeting = MeetingEntity::newDefaultMeeting();
    meeting->setBeginTime(QDateTime(tomorrow, QTime(9, 0)));
    auto* rooms = AIMCreateSimpleVC::createInstanceWithMeeting(meeting);
    stack = new AIMNavigationController(rooms);
    stack->resize(900, 1100);
    stack->show();
    ASSERT_TRUE(waitUntil([&] { return rooms->roomModel()->rowCount() == 4; }));
    QListView* list = rooms->tableView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    form = qobject_cast<AIMCreateOrEditVC*>(stack->topPage());
    ASSERT_TRUE(form);
    chooseSpan(QTime(11, 0), QTime(12, 0));
    form->txtTopic()->insert(QStringLiteral("季度规划"));
    form->membersChosen({ C2Biz::findEmployByIdNullSafe(QStringLiteral("u1003")) });

    stack->pop(false);
    // An object released with deleteLater() dies only when its DeferredDelete event is delivered.
    // Sending it here and waiting for the null pointer proves that the next form is a new object
    // and not the old one shown again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
    // Row 3 is a different room from the one opened first, so the label must follow the row while
    // subject, attendees and span are kept.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(3, 0)).center());
    form = qobject_cast<AIMCreateOrEditVC*>(stack->topPage());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->txtTopic()->text(), "季度规划");
    ASSERT_EQ(form->meeting()->members().size(), 1);
    EXPECT_EQ(form->meeting()->members().first()->employId(), "u1003");
    EXPECT_EQ(form->labRooms()->text(), rooms->roomModel()->rowAt(3).name);
    AIMTimeSelectView* grid = form->timeSelectView();
    EXPECT_TRUE(waitUntil([&] {
        // 11:45 is the last quarter of 11:00 to 12:00. Nobody clicked in this form, so a selected
        // cell there means the end of the span was carried over too.
        return grid->cellState(QDateTime(tomorrow, QTime(11, 45))) == AIMTimeSelectView::CellState::Selected;
    }));
}

TEST_F(BookingFormTest, AChangeAcrossMidnightShowsItsSpanOnTheGridAndKeepsItUntilClicked)
{
    // The user in Shanghai, the enterprise in New York, whose rooms take bookings from 08:00 to
    // 20:00 there. Shanghai's 14 December holds the end of New York's 13th (until 09:00) and
    // the start of its 14th (from 21:00); the meeting runs 10:00 to 12:00 in New York, 23:00
    // to 01:00 the next day in Shanghai. It books 创新会议室, which holds none of the local
    // server's sample meetings: those lie on the machine's own day, which may be this one.
    ScopedTimeZone tz("Asia/Shanghai");
    ScopedEnterpriseZone enterprise("America/New_York");
    server.setBookingTimeZone(QTimeZone("America/New_York"));
    const QDate day(2026, 12, 14);
    // Noon on the 13th puts all of the 14th in the future, so no cell is closed just because its
    // time has passed.
    ManualClock clock(QDateTime(day.addDays(-1), QTime(12, 0)));
    AIMBiz::Booking booking;
    booking.topic = QStringLiteral("跨夜评审");
    booking.roomIds = { 201 };
    booking.startTime = QDateTime(day, QTime(23, 0));
    booking.endTime = QDateTime(day.addDays(1), QTime(1, 0));
    booking.hostId = session.userId;
    // Zero stands for "not created yet". If the server refuses, the callback returns early, the id
    // stays zero and the wait below fails.
    qint64 meetingId = 0;
    AIMBiz::meetingCreate(booking, [&](const CLNRequestTaskPtr&, const QVariant& reply) {
        ASSERT_TRUE(AIMBiz::_checkErrorAndReturnMsg(reply).isNull());
        meetingId = reply.toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("id")).toLongLong();
    });
    ASSERT_TRUE(waitUntil([&] { return meetingId != 0; }));

    // Opens the stored meeting in a fresh form, with its exact begin and end, so both rounds start
    // from the same state. The old stack is deleted first; in the first round there is none.
    auto edit = [&] {
        MeetingEntityPtr meeting = newMeeting();
        meeting->setMeetingId(meetingId);
        meeting->setMeetingName(booking.topic);
        meeting->setHoldId(session.userId);
        meeting->setRooms({ room(201, "创新会议室") });
        meeting->setBeginTime(booking.startTime);
        meeting->setEndTime(booking.endTime);
        delete stack;
        openForm(meeting);
    };
    using S = AIMTimeSelectView::CellState;
    // Until the schedule answers, the whole day is open.
    const QDateTime at2045(day, QTime(20, 45));
    edit();
    AIMTimeSelectView* grid = form->timeSelectView();
    ASSERT_TRUE(waitUntil([&] { return grid->cellState(at2045) == S::Unavailable; }));
    // The first row of the grid is hour 16, which the cell positions clicked further down are
    // counted from.
    EXPECT_EQ(grid->firstHour(), 16);
    const struct {
        QTime cell;
        S state;
    } cells[] = {
        { QTime(8, 45), S::Free },
        { QTime(9, 0), S::Unavailable },
        { QTime(20, 45), S::Unavailable },
        { QTime(21, 0), S::Free },
        { QTime(22, 45), S::Free },
        { QTime(23, 0), S::Selected },
        { QTime(23, 45), S::Selected },
    };
    for (const auto& c : cells) {
        EXPECT_EQ(grid->cellState(QDateTime(day, c.cell)), c.state) << c.cell.toString().toStdString();
    }
    // The label names the end as 01:00 of the next day, a time that has no cell on this day's
    // grid.
    EXPECT_TRUE(form->labTime()->text().contains(QStringLiteral("23:00~次日01:00"))) << form->labTime()->text().toStdString();

    // Saved untouched, the span goes back as it was.
    QTest::mouseClick(form->btnCreate(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    QVariantMap data = submittedData(*server.lastRequest(kSubmitPath));
    // The part after midnight can't be seen on this grid, yet it must be sent back unchanged and
    // not be cut off at the end of the day.
    EXPECT_EQ(data.value(QStringLiteral("startTime")).toLongLong(), booking.startTime.toMSecsSinceEpoch());
    EXPECT_EQ(data.value(QStringLiteral("endTime")).toLongLong(), booking.endTime.toMSecsSinceEpoch());

    // Clicked: 22:45 starts a new span, 23:30 stretches it to 23:45.
    edit();
    // edit() has deleted the first form and its grid with it, so the pointer has to be fetched
    // again before it is used.
    grid = form->timeSelectView();
    ASSERT_TRUE(waitUntil([&] { return grid->cellState(at2045) == S::Unavailable; }));
    // Row and column are counted from hour 16 in quarters: row 6 is hour 22 and column 3 its last
    // quarter, 22:45. Row 7 with column 2 is 23:30.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(6, 3).center().toPoint());
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(7, 2).center().toPoint());
    EXPECT_EQ(grid->userClickBeginTime(), QDateTime(day, QTime(22, 45)));
    // A clicked cell counts in full, so 23:30 gives an end of 23:45. The old span is replaced as a
    // whole, including its hour after midnight.
    EXPECT_EQ(grid->userClickEndTime(), QDateTime(day, QTime(23, 45)));
    EXPECT_TRUE(form->labTime()->text().contains(QStringLiteral("22:45~23:45"))) << form->labTime()->text().toStdString();
    QTest::mouseClick(form->btnCreate(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    data = submittedData(*server.lastRequest(kSubmitPath));
    EXPECT_EQ(data.value(QStringLiteral("startTime")).toLongLong(), QDateTime(day, QTime(22, 45)).toMSecsSinceEpoch());
    EXPECT_EQ(data.value(QStringLiteral("endTime")).toLongLong(), QDateTime(day, QTime(23, 45)).toMSecsSinceEpoch());
}
