// Schedule events: the detail record's rules, the answer shown per event, and the window's
// load, accept and refuse against the local server.

#include "WorkspaceFixture.h"
#include "shell/CSEvent.h"
#include "shell/MCEventDetailVC.h"

#include <testserver/WorkspaceService.h>

#include <CLNCommon/I18NUtil.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace corvanel;
using namespace corvanel::test;
using testserver::HttpReply;
using testserver::WorkspaceService;

namespace {

// Records carry times as milliseconds since the epoch, so a local QDateTime goes in through here
// and should come back equal in whatever time zone the test runs.
qint64 ms(const QDateTime& time)
{
    return time.toMSecsSinceEpoch();
}

// One entry of a record's share list. The tests below use state 0 for no answer yet, 1 for
// accepted and 2 for refused.
QVariantMap share(const QString& userId, int state)
{
    return { { "userId", userId }, { "userState", state }, { "shareId", 7 } };
}

// The begin is fixed because the window test compares whole lines of text: 2026-03-09 is a Monday,
// and 3600 seconds after 14:30 gives the 15:30 it expects as the end. Changing the subject or the
// times here means changing those lines too.
QVariantMap eventRecord(qint64 id, const QVariantList& shares)
{
    const QDateTime begin(QDate(2026, 3, 9), QTime(14, 30));
    return { { "scheduleId", id }, { "subject", QStringLiteral("预算评审") }, { "startTime", ms(begin) },
        { "endTime", ms(begin.addSecs(3600)) }, { "createTime", ms(begin.addDays(-1)) }, { "isShareSchedule", 1 },
        { "createUserId", "u1003" }, { "share", shares } };
}

// The expected labels and HUD texts are Chinese, so each test runs with the language set to zh.
// The setting is static and would outlive the test, which is why TearDown clears it before the
// base fixture is taken down.
class ScheduleEventTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        I18NUtil::setLanguage(QStringLiteral("zh"));
    }
    void TearDown() override
    {
        I18NUtil::setLanguage({});
        WorkspaceFixture::TearDown();
    }

    // A window for the event, loaded.
    std::unique_ptr<MCEventDetailVC> openLoaded(qint64 id)
    {
        auto window = std::make_unique<MCEventDetailVC>(id);
        // Attached before show(), so that no signal sent from then on is missed. wait() succeeds
        // only on a signal that arrives while it runs, so the load has to finish from the event
        // loop, not inside show().
        QSignalSpy loaded(window.get(), &MCEventDetailVC::loadFinished);
        window->show();
        // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that
        // returns a value. A caller therefore gets the window even when the load timed out.
        EXPECT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
        return window;
    }
};

} // namespace

TEST_F(ScheduleEventTest, DetailRecordRules)
{
    const QDateTime day(QDate(2026, 3, 9), QTime(10, 15));
    struct Case {
        const char* name;
        QVariantMap fields;
        QDateTime begin;
        QDateTime end;
        qint64 eventType;
    };
    // Traced from 10:15 on 9 March: an end of 10:05 lies before the begin and is replaced by
    // 10:15, while an all-day event ending on the 11th at 09:00 is widened to 00:00 on the 9th
    // until 23:59:59 on the 11th. isShareSchedule 3 gives event type 2; 0 or no such field gives
    // 1.
    const Case cases[] = {
        { "begin after end shows the begin twice", { { "startTime", ms(day) }, { "endTime", ms(day.addSecs(-600)) } }, day,
            day, 1 },
        { "all day spans whole days",
            { { "startTime", ms(day) }, { "endTime", ms(QDateTime(QDate(2026, 3, 11), QTime(9, 0))) }, { "isAllDay", true } },
            QDateTime(QDate(2026, 3, 9), QTime(0, 0)), QDateTime(QDate(2026, 3, 11), QTime(23, 59, 59)), 1 },
        { "shared with 3", { { "startTime", ms(day) }, { "endTime", ms(day) }, { "isShareSchedule", 3 } }, day, day, 2 },
        { "not shared", { { "startTime", ms(day) }, { "endTime", ms(day) }, { "isShareSchedule", 0 } }, day, day, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CSEventPtr event = CSEvent::initEventDic(c.fields);
        EXPECT_EQ(event->beginTime, c.begin);
        EXPECT_EQ(event->endTime, c.end);
        EXPECT_EQ(event->eventType, c.eventType);
    }

    const CSEventPtr repeating = CSEvent::initEventDic({ { "scheduleId", 3 }, { "isRecurrence", true },
        { "scheduleRecurrence",
            QVariantMap { { "type", 3 }, { "rangeType", 1 }, { "dayOfMonth", 15 }, { "recurrenceInterval", 2 },
                { "startDate", ms(day) } } } });
    EXPECT_EQ(repeating->recurrence.repeaterMode, 3);
    // The record's rangeType and endType count differently: 1 in the record is 0 here.
    EXPECT_EQ(repeating->recurrence.endType, 0);
    EXPECT_EQ(repeating->recurrence.recurrenceInterval, 2);
    EXPECT_EQ(repeating->recurrence.repeaterStartDate, day);
    // No month from the server: only the day is kept.
    EXPECT_EQ(repeating->recurrence.month, (QVariantMap { { "d", 15 } }));
    // The text names the mode alone; the interval of 2 does not show in it.
    EXPECT_EQ(repeating->repeatNewModeDescription(), QStringLiteral("每月"));
    // Without the recurrence flag the recurrence is not read.
    EXPECT_EQ(CSEvent::initEventDic({ { "scheduleRecurrence", QVariantMap { { "type", 2 } } } })->recurrence.repeaterMode, 0);

    // The third share has an empty user id and is dropped, which leaves two. A user who is not
    // listed, such as u1099, reads as state 0, the same as one who has not answered.
    const CSEventPtr shared = CSEvent::initEventDic(eventRecord(9, { share("u1002", 2), share("u1004", 1), share("", 1) }));
    EXPECT_EQ(shared->userStateFor("u1002"), 2);
    EXPECT_EQ(shared->userStateFor("u1004"), 1);
    EXPECT_EQ(shared->userStateFor("u1099"), 0);
    EXPECT_EQ(shared->shares().size(), 2);
    EXPECT_EQ(shared->createUserId, QStringLiteral("u1003"));
    EXPECT_TRUE(shared->creator);
    EXPECT_FALSE(shared->canEdit());
}

TEST_F(ScheduleEventTest, WindowShowsThisEventsOwnAnswer)
{
    WorkspaceService::setEvent(server, 801, eventRecord(801, { share(session.userId, 2) }));
    WorkspaceService::setEvent(server, 802, eventRecord(802, { share("u1004", 1) }));
    WorkspaceService::setEvent(server, 803, eventRecord(803, { share(session.userId, 1) }));
    struct Case {
        qint64 id;
        bool buttons;
        const char* lastLine;
    };
    // The second window follows the first: an event that does not list the user is unanswered.
    const Case cases[] = { { 801, false, "是否接受: 已拒绝" }, { 802, true, "" }, { 803, false, "是否接受: 已接受" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto window = openLoaded(c.id);
        // The buttons are offered only while the user's own state is 0. In event 802 another user
        // has accepted, which must not count as this user's answer.
        EXPECT_EQ(window->viewBottom()->isVisibleTo(window.get()), c.buttons);
        const QString text = window->labAllText()->text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("日程内容: 预算评审\n\n开始时间: 2026-03-09 周一 14:30\n\n结束时间: 2026-03-09 周一 15:30")))
            << text.toStdString();
        // An empty lastLine means that the answer line must be absent altogether, not merely
        // blank.
        if (*c.lastLine) {
            EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n") + QString::fromUtf8(c.lastLine))) << text.toStdString();
        } else {
            EXPECT_FALSE(text.contains(QStringLiteral("是否接受")));
        }
        EXPECT_EQ(server.lastRequest("sps/helper/schedule/getScheduleDetail")->param("scheduleId"), QString::number(c.id));
    }
}

TEST_F(ScheduleEventTest, AcceptAndRefuse)
{
    // The member pointer lets both buttons go through the same steps. The code is expected twice:
    // as the responseType sent and as the userState the server then stores.
    struct Case {
        const char* name;
        QPushButton* (MCEventDetailVC::*button)() const;
        int code;
    };
    const Case cases[] = { { "accept", &MCEventDetailVC::btnAgree, 1 }, { "refuse", &MCEventDetailVC::btnDeny, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case: the accept of the first round is stored on the server, and a
        // window opened on it would have no buttons to click.
        WorkspaceService::setEvent(server, 810, eventRecord(810, { share(session.userId, 0) }));
        auto window = openLoaded(810);
        ASSERT_TRUE(window->viewBottom()->isVisibleTo(window.get()));
        QSignalSpy answered(window.get(), &MCEventDetailVC::answerFinished);

        // A refused answer keeps the window and its buttons, with the HUD text.
        server.enqueueReply("sps/helper/schedule/responseShare", HttpReply::failure("忙"));
        QTest::mouseClick((window.get()->*c.button)(), Qt::LeftButton);
        // While the answer is on its way neither button sends another.
        EXPECT_FALSE(window->btnAgree()->isEnabled());
        EXPECT_FALSE(window->btnDeny()->isEnabled());
        // The disabled buttons have to be checked before this wait, since it runs the event loop
        // that brings the answer and enables them again.
        ASSERT_TRUE(answered.wait(corvanel::test::kPatienceMs));
        EXPECT_FALSE(answered.takeFirst().first().toBool());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->viewBottom()->isVisible());
        EXPECT_TRUE((window.get()->*c.button)()->isEnabled());
        EXPECT_TRUE(hudTexts().contains(QStringLiteral("提交失败")));

        // The queued failure was used up by the first click, so this one is answered by the server
        // itself. takeFirst() has emptied the spy, so the next result read is this click's.
        QTest::mouseClick((window.get()->*c.button)(), Qt::LeftButton);
        ASSERT_TRUE(answered.wait(corvanel::test::kPatienceMs));
        EXPECT_TRUE(answered.takeFirst().first().toBool());
        EXPECT_FALSE(window->isVisible());
        const auto request = server.lastRequest("sps/helper/schedule/responseShare");
        EXPECT_EQ(request->param("scheduleId"), QStringLiteral("810"));
        EXPECT_EQ(request->param("responseType"), QString::number(c.code));
        // The record has a single share, so the first entry is the user's own.
        const QVariantMap stored = WorkspaceService::event(server, 810).value("share").toList().first().toMap();
        EXPECT_EQ(stored.value("userState").toInt(), c.code);
    }
}

TEST_F(ScheduleEventTest, FailedLoadClosesTheWindow)
{
    auto window = std::make_unique<MCEventDetailVC>(99999);
    // openLoaded() keeps its spy to itself, and here the signal's argument is needed to tell a
    // failed load from a good one.
    QSignalSpy loaded(window.get(), &MCEventDetailVC::loadFinished);
    window->show();
    ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
    EXPECT_FALSE(loaded.first().first().toBool());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("日程加载失败")));
    EXPECT_FALSE(window->event());
}

// The subject is the organiser's text: markup in it is shown as written, never drawn.
TEST_F(ScheduleEventTest, TheSubjectIsShownAsPlainText)
{
    QVariantMap record = eventRecord(811, { share(session.userId, 0) });
    record.insert("subject", QStringLiteral("<b>预算</b><img src=x>"));
    WorkspaceService::setEvent(server, 811, record);
    auto window = openLoaded(811);
    QLabel* text = window->labAllText();
    // The format has to be checked as well, because text() returns the same string even when a
    // label draws it as rich text.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("日程内容: <b>预算</b><img src=x>\n\n"))) << text->text().toStdString();
}
