/*
 * Drives the meeting home's list as a user would and checks what it shows, posts and asks of the
 * local server. The fixture builds a fresh home for each test; showHome starts the first load, and
 * the helpers then read the model's rows or click the buttons the delegate lays out in a cell.
 * Replies arrive later, so the tests wait for a row, post or alert before they check it. Posts and
 * alerts are gathered by the base fixture, and the chooser and form windows are reached through
 * static functions, so they must be closed between tests.
 */
#include "MeetingsTestSupport.h"

#include "meetings/MCCreateMeetingWC.h"
#include "meetings/MCMeetingListVC.h"
#include "meetings/MCMeetingSelectWC.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace meetings_test;
using corvanel::test::waitUntil;
using corvanel::testserver::HttpReply;
using Button = MCMeetingTableCellDelegate::Button;

namespace {

class MeetingListTest : public MeetingsTest {
protected:
    void SetUp() override
    {
        // The server, the login and the notification observers must be in place before the home is
        // built, since the home works against them.
        MeetingsTest::SetUp();
        home = std::make_unique<MCMeetingHomeVC>();
        home->resize(900, 700);
        // In Fatal mode a broken model rule, such as rows changed without the matching signals,
        // stops the run at once instead of showing up later as an odd view.
        tester = std::make_unique<QAbstractItemModelTester>(
            home->list()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void TearDown() override
    {
        // These windows are held by static functions, not by the fixture, so one left open would
        // still be current() in the next test.
        MCCreateMeetingWC::exit();
        MCMeetingSelectWC::exitSelect();
        // The tester watches a model reached through the home, so it goes first; the base comes
        // last because it takes down what the home was built on.
        tester.reset();
        home.reset();
        MeetingsTest::TearDown();
    }

    MCMeetingListModel* model() const { return home->list()->model(); }

    // Ids in the order of the rows. The "no data" row is not part of rows(), so an empty list
    // gives no ids although rowCount() is then 1.
    QList<qint64> shownIds() const
    {
        QList<qint64> ids;
        for (const MeetingListRow& row : model()->rows()) {
            ids.append(row.meetingId);
        }
        return ids;
    }

    // Shows the home and waits for the first list.
    void showHome()
    {
        // Showing the home is enough to start the load. ASSERT_TRUE ends only this helper, which
        // is why it and the other asserting helpers return void.
        home->show();
        ASSERT_TRUE(waitUntil([&] { return !model()->rows().isEmpty(); }, 5000));
    }

    // Gives -1 for a meeting not in the list; the cancellation test waits for exactly that.
    int rowOf(qint64 meetingId) const
    {
        const QList<qint64> ids = shownIds();
        return int(ids.indexOf(meetingId));
    }

    // Asks the delegate for its layout in a made-up cell as high as a meeting row, 130. Only which
    // buttons there are and their order matter here, so the rectangles are dropped and no view is
    // needed.
    QList<Button> buttonsOf(int row) const
    {
        QList<Button> out;
        for (const auto& [button, rect] : MCMeetingTableCellDelegate::buttons(QRect(0, 0, 300, 130), model()->rows().at(row))) {
            out.append(button);
        }
        return out;
    }

    // The buttons are areas within a cell and not widgets, so the click goes to the centre of the
    // area that the delegate computes for the row's real cell.
    void clickButton(int row, Button which)
    {
        QListView* view = home->list()->tableView();
        const QModelIndex index = model()->index(row, 0);
        // The view may not have laid out its rows yet, and without a valid cell the button areas
        // would be worthless.
        ASSERT_TRUE(waitUntil([&] { return view->visualRect(index).isValid(); }, 5000));
        const QRect cell = view->visualRect(index);
        for (const auto& [button, rect] : MCMeetingTableCellDelegate::buttons(cell, model()->rows().at(row))) {
            if (button == which) {
                // visualRect() is in viewport coordinates, so the viewport must receive the click,
                // not the list view.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
                return;
            }
        }
        FAIL() << "no such button in row " << row;
    }

    // Gives null while no alert is open. findChild() looks only below a widget and never at the
    // widget itself, so a box that is its own top-level window needs the second check.
    static QMessageBox* cancelAlert()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = top->findChild<QMessageBox*>(QStringLiteral("cancelMeetingAlert"))) {
                return box;
            }
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->objectName() == QStringLiteral("cancelMeetingAlert")) {
                return box;
            }
        }
        return nullptr;
    }

    // Runs after clickButton has returned, so it counts on the alert staying open without blocking
    // that click.
    static void answer(const QString& buttonText)
    {
        QMessageBox* box = nullptr;
        // The condition also stores the box it finds, so box is set once the wait succeeds.
        ASSERT_TRUE(waitUntil([&] { return (box = cancelAlert()) != nullptr; }, 5000));
        EXPECT_EQ(box->informativeText(), QStringLiteral("是否取消该会议？"));
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == buttonText) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no button " << buttonText.toStdString();
    }

    std::unique_ptr<MCMeetingHomeVC> home;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(MeetingListTest, TheSwitchLoadsCurrentThenPastMeetings)
{
    showHome();
    // One showing makes one load post; the cancellation tests count on from this 1 and expect 2
    // after the reload.
    EXPECT_EQ(postsOf(kNotifyNeedLoadCurrentMeetings).size(), 1);
    EXPECT_EQ(home->list()->titleLabel()->text(), QStringLiteral("当前会议"));
    // Of the seeded meetings 345 to 348 the current list has just these two; 348 turns up in the
    // past list below.
    EXPECT_EQ(shownIds(), (QList<qint64> { 345, 347 }));
    EXPECT_EQ(model()->index(0, 0).data(Qt::SizeHintRole).toSize().height(), 130);
    EXPECT_TRUE(home->typeSelect()->currentButton()->isChecked());

    QTest::mouseClick(home->typeSelect()->historyButton(), Qt::LeftButton);
    EXPECT_TRUE(home->typeSelect()->historyButton()->isChecked());
    EXPECT_FALSE(home->typeSelect()->currentButton()->isChecked());
    EXPECT_EQ(postsOf(kNotifyHomeNeedHideMeetingDetail).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return shownIds() == QList<qint64> { 348 }; }, 5000));
    EXPECT_EQ(home->list()->currentMode(), 1);
    EXPECT_EQ(home->list()->titleLabel()->text(), QStringLiteral("历史会议"));
    EXPECT_EQ(sent(QStringLiteral("smart/third/findAllMeetings")).param(QStringLiteral("type")), QStringLiteral("2"));

    // A changed booking reloads the list shown, the past one here.
    server.clearRequests();
    corvanel::NotificationCenter::defaultCenter().post(QString(kNotifyMeetingChangedAndNeedRefresh));
    // The earlier requests were cleared, so this one can only come from the refresh, and type 2
    // shows that the list did not fall back to current meetings.
    EXPECT_EQ(sent(QStringLiteral("smart/third/findAllMeetings")).param(QStringLiteral("type")), QStringLiteral("2"));
}

TEST_F(MeetingListTest, RowsShowTheirMeetingAndTheButtonsItAllows)
{
    showHome();
    const MeetingListRow& theirs = model()->rows().at(rowOf(345));
    EXPECT_EQ(theirs.title, QStringLiteral("项目启动会"));
    EXPECT_EQ(theirs.host, QStringLiteral("主持人: 张三"));
    EXPECT_EQ(theirs.room, QStringLiteral("地点: 一号会议室"));
    EXPECT_FALSE(theirs.time.isEmpty());
    // Not editable: only the past group's detail button.
    EXPECT_EQ(buttonsOf(rowOf(345)), QList<Button> { Button::Detail });
    EXPECT_EQ(buttonsOf(rowOf(347)), (QList<Button> { Button::Detail, Button::Edit, Button::Cancel }));

    // The badge stands 10 points right of the title's end; without a title, of its start.
    const QRect cell(0, 0, 300, 130);
    const QRect title = MCMeetingTableCellDelegate::titleRect(cell);
    EXPECT_EQ(MCMeetingTableCellDelegate::badgeRect(cell, QString()).left(), title.left() + 10);
    // With the 10 point gap, being more than 40 from the title's start means the measured title is
    // wider than 30 points, so the text really moves the badge.
    EXPECT_GT(MCMeetingTableCellDelegate::badgeRect(cell, QStringLiteral("项目启动会")).left(), title.left() + 40);

    // No meetings: one "no data" row, 40 high.
    server.setReply(QStringLiteral("smart/third/findAllMeetings"),
        HttpReply::ok({ { "resObj", QVariantMap { { "list", QVariantList() } } } }));
    // Posting the load notification makes the list fetch again, now with the changed reply.
    corvanel::NotificationCenter::defaultCenter().post(QString(kNotifyNeedLoadCurrentMeetings));
    ASSERT_TRUE(waitUntil([&] { return model()->rows().isEmpty(); }, 5000));
    // rows() is empty while the model still counts one row, so code that indexes rows() by a model
    // row must check for this case.
    ASSERT_EQ(model()->rowCount(), 1);
    EXPECT_TRUE(model()->index(0, 0).data(MCMeetingListModel::kNoDataRole).toBool());
    EXPECT_EQ(model()->index(0, 0).data(Qt::SizeHintRole).toSize().height(), 40);

    // A failed load keeps the rows shown and says why.
    server.setReply(QStringLiteral("smart/third/findAllMeetings"), HttpReply::failure(QStringLiteral("服务繁忙")));
    corvanel::NotificationCenter::defaultCenter().post(QString(kNotifyNeedLoadCurrentMeetings));
    ASSERT_TRUE(waitUntil([&] { return alerts.contains(QStringLiteral("服务繁忙")); }, 5000));
    // The single row is the "no data" row from the load before, left as it was.
    EXPECT_EQ(model()->rowCount(), 1);
}

TEST_F(MeetingListTest, TheDetailButtonShowsTheFetchedMeeting)
{
    showHome();
    clickButton(rowOf(345), Button::Detail);
    // The post comes only after the detail request is answered, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !postsOf(kNotifyHomeNeedShowMeetingDetail).isEmpty(); }, 5000));
    const QVariantMap info = postsOf(kNotifyHomeNeedShowMeetingDetail).first();
    EXPECT_EQ(info.value(QString(kNotifyKeyAudit)).toInt(), 0);
    // value() gives a null pointer if the entry is absent or of another type, so the check below
    // covers both.
    const MeetingEntityPtr meeting = info.value(QString(kNotifyKeyMeeting)).value<MeetingEntityPtr>();
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->meetingId(), 345);
    EXPECT_EQ(sent(QStringLiteral("smart/third/findMeetingDetail")).param(QStringLiteral("meetingId")), QStringLiteral("345"));
}

TEST_F(MeetingListTest, CancellingHidesTheButtonsAtOnceThenReloads)
{
    showHome();
    // "返回" changes nothing.
    clickButton(rowOf(347), Button::Cancel);
    answer(QStringLiteral("返回"));
    EXPECT_FALSE(model()->rows().at(rowOf(347)).cancelling);

    clickButton(rowOf(347), Button::Cancel);
    // The reply is held back 300 ms so that the state between the answer and the reload can be
    // seen; with a quick reply the row might be gone before the next check.
    server.setDelay(QStringLiteral("smart/third/cancelMeeting"), 300);
    answer(QStringLiteral("确定"));
    EXPECT_TRUE(buttonsOf(rowOf(347)).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return rowOf(347) < 0; }, 5000));
    EXPECT_EQ(sent(QStringLiteral("smart/third/cancelMeeting")).param(QStringLiteral("meetingId")), QStringLiteral("347"));
    // The first post came from showing the home, the second from the finished cancellation.
    EXPECT_EQ(postsOf(kNotifyNeedLoadCurrentMeetings).size(), 2);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(MeetingListTest, AFailedCancellationSaysWhyAndShowsTheMeetingAgain)
{
    showHome();
    server.setReply(QStringLiteral("smart/third/cancelMeeting"), HttpReply::failure(QStringLiteral("会议已开始，不能取消")));
    clickButton(rowOf(347), Button::Cancel);
    answer(QStringLiteral("确定"));
    // A refused cancellation reloads as well: one post from the showing, one from the failure.
    ASSERT_TRUE(waitUntil([&] { return postsOf(kNotifyNeedLoadCurrentMeetings).size() == 2; }, 5000));
    EXPECT_EQ(alerts, QStringList { QStringLiteral("会议已开始，不能取消") });
    // The post only starts the reload, so the row is checked until it is there and no longer
    // marked as cancelling.
    ASSERT_TRUE(waitUntil([&] { return rowOf(347) >= 0 && !model()->rows().at(rowOf(347)).cancelling; }, 5000));
    EXPECT_EQ(buttonsOf(rowOf(347)).size(), 3);
}

TEST_F(MeetingListTest, CreatingStartsWithTheRoomChooser)
{
    showHome();
    QTest::mouseClick(home->list()->createButton(), Qt::LeftButton);
    ASSERT_TRUE(MCMeetingSelectWC::current());
    EXPECT_TRUE(MCMeetingSelectWC::initValues().isEmpty());
    // Closing the chooser opens no form.
    QTest::mouseClick(MCMeetingSelectWC::current()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(MCMeetingSelectWC::current());
    EXPECT_FALSE(MCCreateMeetingWC::current());

    QTest::mouseClick(home->list()->createButton(), Qt::LeftButton);
    // Takes the place of a user's choice in the chooser. One room, even without any values, is
    // enough to go on to the form, in mode 0 for a new meeting.
    MCMeetingSelectWC::finishSelectedWithItems({ std::make_shared<MeetingRoomEntity>() });
    ASSERT_TRUE(MCCreateMeetingWC::current());
    EXPECT_EQ(MCCreateMeetingWC::current()->content()->mode(), 0);

    // Editing opens the form on the row's own meeting.
    clickButton(rowOf(347), Button::Edit);
    ASSERT_TRUE(MCCreateMeetingWC::current());
    // The form for the new meeting was not closed, so mode 1 shows that the edit form has taken
    // its place as the current one.
    EXPECT_EQ(MCCreateMeetingWC::current()->content()->mode(), 1);
    EXPECT_EQ(MCCreateMeetingWC::current()->content()->meeting(), model()->rows().at(rowOf(347)).meeting);
}

} // namespace
