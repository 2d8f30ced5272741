#include "booking-screens/AIMHomeVC.h"
#include "booking-screens/AIMMessageListVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMSidebarTVC.h"
#include "booking-screens/BookingScreensArea.h"

#include "shell/AppNotifications.h"
#include "shell/HomeRegistry.h"

#include "BookingScreensFixture.h"
#include "CardListSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <platform/NotificationCenter.h>

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QPointer>
#include <QListView>

#include <gtest/gtest.h>

#include <functional>

using namespace corvanel;
using namespace corvanel::test;

namespace {

const QString kListPath = QStringLiteral("notice/msg/getUserMessages");
const QString kPutPath = QStringLiteral("notice/msg");

AIMMeetingMsgPtr message(qint64 type, qint64 state, bool accept, bool refuse, const QString& text)
{
    auto msg = std::make_shared<AIMMeetingMsg>();
    msg->setType(type);
    msg->setState(state);
    msg->setContent(text);
    if (accept) {
        msg->setAcceptURL(QUrl(QStringLiteral("https://127.0.0.1/a")));
    }
    if (refuse) {
        msg->setRefuseURL(QUrl(QStringLiteral("https://127.0.0.1/r")));
    }
    return msg;
}

// One row of the server's list: a notice (type 2) in the given state.
QVariantMap noticeRow(int id, int state, const QString& text)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("state"), state },
        { QStringLiteral("message"),
            QVariantMap { { QStringLiteral("content"), QString::fromLatin1(text.toUtf8().toBase64()) },
                { QStringLiteral("timeStamp"), 1765600000000LL }, { QStringLiteral("type"), 2 } } } };
}

testserver::HttpReply listReply(const QVariantList& rows)
{
    return bookingReply(QVariantMap { { QStringLiteral("rows"), rows }, { QStringLiteral("total"), rows.size() } });
}

QVariantMap sentMsg(const testserver::HttpRequestRecord& request)
{
    return QJsonDocument::fromJson(request.param(QStringLiteral("msg")).toUtf8()).toVariant().toMap();
}

} // namespace

class MessagesTest : public CardListPageFixture<AIMMessageListVC> {
protected:
    int kindOf(int row) const { return page->model()->rowAt(row).kind; }

    // Answers the seeded invitation with button 0 (refuse) or 1 (accept).
    void answerTheInvitation(int button, const char* answer)
    {
        openList();
        ASSERT_EQ(kindOf(0), AIMMessageListVC::ReplyRow);
        const AIMMeetingMsgPtr msg = page->displayMessages().first();
        server.clearRequests();
        server.setDelay(kPutPath, 300);
        clickCardButton(page->tableView(), 0, button, 2);
        EXPECT_EQ(hudTexts(), QStringList { QStringLiteral("回执中") });
        ASSERT_TRUE(waitUntil([&] { return hudTexts() == QStringList { QStringLiteral("操作成功") }; }));

        const QVariantMap body = sentMsg(*server.lastRequest(kPutPath));
        EXPECT_EQ(body.value(QStringLiteral("action")).toInt(), 1);
        EXPECT_EQ(body.value(QStringLiteral("id")).toString(), msg->msgId().toString());
        const QString url = body.value(QStringLiteral("url")).toString();
        EXPECT_TRUE(url.contains(QString::fromLatin1(answer))) << url.toStdString();
        EXPECT_TRUE(url.contains(QStringLiteral("&lang="))) << url.toStdString();
        EXPECT_TRUE(url.endsWith(QStringLiteral("&token=") + session.token)) << url.toStdString();

        // The answered invitation comes back read, with no row of buttons.
        ASSERT_TRUE(waitUntil([&] { return kindOf(0) == AIMMessageListVC::NoRow; }));
    }
};

TEST_F(MessagesTest, EachMessageGetsTheRowItsStateAsksFor)
{
    const QString shortText = QStringLiteral("会议提醒");
    const struct {
        AIMMeetingMsgPtr msg;
        int kind;
        QStringList buttons;
    } cases[] = {
        { message(1, 1, true, true, shortText), AIMMessageListVC::ReplyRow,
            { QStringLiteral("拒绝"), QStringLiteral("参加") } },
        // An invitation that lacks a link can only be acknowledged.
        { message(1, 1, true, false, shortText), AIMMessageListVC::AcknowledgeRow, { QStringLiteral("知道了") } },
        { message(1, 1, false, true, shortText), AIMMessageListVC::AcknowledgeRow, { QStringLiteral("知道了") } },
        { message(2, 1, false, false, shortText), AIMMessageListVC::AcknowledgeRow, { QStringLiteral("知道了") } },
        { message(1, 2, true, true, shortText), AIMMessageListVC::NoRow, {} },
        { message(2, 4, false, false, shortText), AIMMessageListVC::OptionRow, {} },
    };
    for (const auto& c : cases) {
        const AIMCardRow row = AIMMessageListVC::rowFor(*c.msg);
        EXPECT_EQ(row.kind, c.kind) << "type " << c.msg->type() << " state " << c.msg->state();
        EXPECT_EQ(buttonTitles(row), c.buttons) << "type " << c.msg->type() << " state " << c.msg->state();
        EXPECT_TRUE(row.optionText.isEmpty());
    }
}

TEST_F(MessagesTest, RowsAreTheTextHeightPlus120WithButtonsOr70WithoutAtLeast120)
{
    openList();
    const int width = page->tableView()->viewport()->width();
    const int textWidth = width - 20 - 82;
    const QString longText = QString(QStringLiteral("会议室变更通知，")).repeated(60);
    const int tall = AIMCardDelegate::textHeight(longText, textWidth);
    ASSERT_GT(tall, 120);
    const struct {
        AIMMeetingMsgPtr msg;
        int expected;
    } cases[] = {
        { message(1, 1, true, true, longText), tall + 120 },
        { message(2, 1, false, false, longText), tall + 120 },
        { message(2, 4, false, false, longText), tall + 70 },
        { message(2, 2, false, false, longText), tall + 70 },
        { message(2, 4, false, false, QStringLiteral("短")), 120 },
        { message(1, 1, true, true, QStringLiteral("短")),
            AIMCardDelegate::textHeight(QStringLiteral("短"), textWidth) + 120 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page->delegate()->rowHeight(AIMMessageListVC::rowFor(*c.msg), width), c.expected)
            << c.msg->content().size() << " state " << c.msg->state();
    }
}

TEST_F(MessagesTest, TheLoadingRowGivesWayToTheMessagesOrTheEmptyText)
{
    server.setDelay(kListPath, 400);
    openList(false);
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->index(0).data().toString(), QStringLiteral("正在加载数据"));
    EXPECT_EQ(page->tableView()->sizeHintForRow(0), 255);
    ASSERT_TRUE(waitUntil([&] { return page->model()->cardCount() == 1; }));
    // The seeded invitation, shown as plain text and not marked read by being shown.
    EXPECT_EQ(kindOf(0), AIMMessageListVC::ReplyRow);
    EXPECT_TRUE(page->model()->rowAt(0).text.startsWith(QStringLiteral("邀请您参加会议")));
    EXPECT_EQ(server.requestCount(kPutPath), 0);

    server.setDelay(kListPath, 0);
    server.enqueueReply(kListPath, listReply({}));
    page->_downloadData();
    ASSERT_TRUE(waitUntil([&] { return page->model()->isEmpty(); }));
    EXPECT_EQ(page->model()->index(0).data().toString(), QStringLiteral("尚无会议消息"));
    EXPECT_EQ(page->tableView()->sizeHintForRow(0), 255);
}

TEST_F(MessagesTest, AcceptSendsTheAcceptLinkAndTheListReloads)
{
    answerTheInvitation(1, "answer=1");
}

TEST_F(MessagesTest, RefuseSendsTheRefuseLink)
{
    answerTheInvitation(0, "answer=2");
}

TEST_F(MessagesTest, AnInvitationToACancelledMeetingIsMarkedDoneButALostAnswerIsNot)
{
    // The answer never arrives: the invitation keeps asking, so it can be answered again.
    openList();
    server.enqueueReply(kPutPath, testserver::HttpReply::httpStatus(500));
    server.clearRequests();
    clickCardButton(page->tableView(), 0, 1, 2);
    ASSERT_TRUE(waitUntil([&] { return hudTexts() == QStringList { QStringLiteral("操作失败") }; }));
    ASSERT_TRUE(server.waitForRequest(kListPath));
    EXPECT_EQ(kindOf(0), AIMMessageListVC::ReplyRow);
    EXPECT_EQ(server.requestCount(kPutPath), 1);

    // The meeting is cancelled meanwhile: the server refuses the answer in its own words, and
    // the invitation stops asking (and counting as unread) instead of failing for ever.
    server.enqueueReply(kPutPath, bookingReply({}, 1, QStringLiteral("会议已取消")));
    FNHUD::hide();
    server.clearRequests();
    clickCardButton(page->tableView(), 0, 1, 2);
    ASSERT_TRUE(waitUntil([&] { return hudTexts() == QStringList { QStringLiteral("会议已取消") }; }));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(kListPath) > 0 && kindOf(0) == AIMMessageListVC::NoRow; }));
    const QList<testserver::HttpRequestRecord> puts = server.requests(kPutPath);
    ASSERT_EQ(puts.size(), 2);
    EXPECT_EQ(sentMsg(puts.at(1)).value(QStringLiteral("action")).toInt(), 0);
    bool counted = false;
    qint64 unread = -1;
    AIMBiz::findUnreadCount([&](bool ok, const QString&, qint64 count) {
        counted = ok;
        unread = count;
    });
    ASSERT_TRUE(waitUntil([&] { return counted; }));
    EXPECT_EQ(unread, 0);
}

TEST_F(MessagesTest, AcknowledgingSendsOneRequestWhileTheButtonIsOff)
{
    server.enqueueReply(kListPath, listReply({ noticeRow(77, 1, QStringLiteral("会议已延时 15 分钟")) }));
    server.enqueueReply(kListPath, listReply({ noticeRow(77, 2, QStringLiteral("会议已延时 15 分钟")) }));
    openList();
    ASSERT_EQ(kindOf(0), AIMMessageListVC::AcknowledgeRow);
    EXPECT_EQ(buttonTitles(page->model()->rowAt(0)), QStringList { QStringLiteral("知道了") });
    const AIMMeetingMsgPtr msg = page->displayMessages().first();

    server.setDelay(kPutPath, 400);
    clickCardButton(page->tableView(), 0, 0, 1);
    EXPECT_EQ(buttonTitles(page->model()->rowAt(0)), QStringList { QStringLiteral("知道了(off)") });
    clickCardButton(page->tableView(), 0, 0, 1);
    ASSERT_TRUE(waitUntil([&] { return msg->state() == 2; }));
    EXPECT_EQ(server.requestCount(kPutPath), 1);
    const QVariantMap body = sentMsg(*server.lastRequest(kPutPath));
    EXPECT_EQ(body.value(QStringLiteral("action")).toInt(), 0);
    EXPECT_EQ(body.value(QStringLiteral("id")).toInt(), 77);
    EXPECT_FALSE(body.contains(QStringLiteral("url")));
    ASSERT_TRUE(waitUntil([&] { return kindOf(0) == AIMMessageListVC::NoRow && server.requestCount(kListPath) == 2; }));
}

TEST_F(MessagesTest, AFailedAcknowledgementTurnsTheButtonBackOn)
{
    server.enqueueReply(kListPath, listReply({ noticeRow(78, 1, QStringLiteral("会议室已变更")) }));
    openList();
    server.clearRequests();
    server.enqueueReply(kPutPath, testserver::HttpReply::httpStatus(500));
    clickCardButton(page->tableView(), 0, 0, 1);
    ASSERT_TRUE(waitUntil([&] { return buttonTitles(page->model()->rowAt(0)) == QStringList { QStringLiteral("知道了") }; }));
    EXPECT_EQ(hudTexts(), QStringList { QStringLiteral("操作失败") });
    EXPECT_EQ(page->displayMessages().first()->state(), 1);
    EXPECT_EQ(server.requestCount(kListPath), 0);
}

TEST_F(MessagesTest, TheSideMenuBadgeFollowsAnAnswerAtItsNextPoll)
{
    BookingScreensArea::install();
    Clock::setTimeScale(0.05);
    auto tab = std::make_unique<AIMHomeVC>();
    tab->resize(1100, 720);
    tab->show();
    AIMSidebarModel* menu = tab->sidebar()->model();
    const auto badge = [&] { return menu->index(AIMSidebarModel::kMessagesRow).data(AIMSidebarModel::BadgeRole).toInt(); };
    ASSERT_TRUE(waitUntil([&] { return badge() == 1; }));

    QListView* list = tab->sidebar()->tableView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
        list->visualRect(menu->index(AIMSidebarModel::kMessagesRow)).center());
    auto* messages = qobject_cast<AIMMessageListVC*>(tab->content()->visibleNavigation()->rootPage());
    ASSERT_TRUE(messages);
    ASSERT_TRUE(waitUntil([&] { return messages->model()->cardCount() == 1; }));
    // Showing a message marks nothing read: later polls still count it.
    const int polls = server.requestCount(kUnreadPath);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(kUnreadPath) > polls + 1; }));
    EXPECT_EQ(badge(), 1);

    clickCardButton(messages->tableView(), 0, 1, 2);
    ASSERT_TRUE(waitUntil([&] { return badge() == 0; }));
    tab.reset();
    HomeRegistry::instance().clear();
}

TEST_F(MessagesTest, AnInvitationToACancelledMeetingOffersNoAnswerBeforeAnyClick)
{
    // Before its meeting begins, whatever the hour of the run.
    ManualClock clock(QDateTime(QDate::currentDate(), QTime(8, 0)));
    openList();
    ASSERT_EQ(kindOf(0), AIMMessageListVC::ReplyRow);
    const AIMMeetingMsgPtr invitation = page->displayMessages().first();
    ASSERT_GT(invitation->meetingId(), 0);

    // Its host cancels the meeting.
    const testserver::Session host = server.createSession(QStringLiteral("u1003"));
    CLNCommonConfig::setUserInfo(host.userId, host.token, host.tokenSN,
        QString::fromLatin1(testserver::kDemoAccount.domain), {}, {}, {}, 0);
    bool cancelled = false;
    AIMBiz::cancelMeetingWithId(invitation->meetingId(), [&](bool ok, const QString&) { cancelled = ok; });
    ASSERT_TRUE(waitUntil([&] { return cancelled; }));
    CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN,
        QString::fromLatin1(testserver::kDemoAccount.domain), {}, {}, {}, 0);

    // The host's cancellation brings the user a notice too: the invitation is found by its id.
    auto invitationRow = [&] {
        const QList<AIMMeetingMsgPtr> shown = page->displayMessages();
        for (int i = 0; i < shown.size(); ++i) {
            if (shown.at(i) && shown.at(i)->msgId() == invitation->msgId()) {
                return i;
            }
        }
        return -1;
    };
    const struct {
        bool historyFails;
        int kind;
        const char* badge;
        int buttons;
    } cases[] = {
        // The list of past meetings says it was cancelled: a notice to acknowledge.
        { false, AIMMessageListVC::AcknowledgeRow, "会议已取消", 1 },
        // Not known: the answer is offered, and the server's refusal says why.
        { true, AIMMessageListVC::ReplyRow, "", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.historyFails ? "history fails" : "history answers");
        if (c.historyFails) {
            server.enqueueReply(QStringLiteral("smart/third/findAllMeetings"), testserver::HttpReply::httpStatus(500));
        }
        server.clearRequests();
        NotificationCenter::defaultCenter().post(kNotifyAIMMessageNeedUpdate);
        ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("smart/third/findAllMeetings")) > 0; }));
        // The invitation's row changes once, to what the meeting's state asks for.
        ASSERT_TRUE(waitUntil([&] {
            const int at = invitationRow();
            return at >= 0 && page->displayMessages().size() > 1 && kindOf(at) == c.kind
                && page->model()->rowAt(at).badge == QString::fromUtf8(c.badge);
        })) << invitationRow();
        const AIMCardRow row = page->model()->rowAt(invitationRow());
        EXPECT_EQ(row.buttons.size(), c.buttons);
        EXPECT_EQ(row.badge.toStdString(), c.badge);
    }

    // "知道了" marks it read: the badge stops counting it.
    NotificationCenter::defaultCenter().post(kNotifyAIMMessageNeedUpdate);
    ASSERT_TRUE(waitUntil([&] { return kindOf(invitationRow()) == AIMMessageListVC::AcknowledgeRow; }));
    const AIMMeetingMsgPtr acknowledged = page->displayMessages().at(invitationRow());
    clickCardButton(page->tableView(), invitationRow(), 0, 1);
    ASSERT_TRUE(waitUntil([&] { return kindOf(invitationRow()) == AIMMessageListVC::NoRow; }));

    // Read, it still says its meeting was cancelled wherever it shows: at once, once the list
    // is read again, and on the page opened afresh.
    const struct {
        const char* where;
        std::function<void()> reach;
    } places[] = {
        { "at once", [] {} },
        { "read again",
            [&] {
                ASSERT_TRUE(waitUntil([&] {
                    return invitationRow() >= 0 && page->displayMessages().at(invitationRow()) != acknowledged;
                }));
            } },
        { "a new page",
            [&] {
                tester.reset();
                delete stack;
                openList();
            } },
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.where);
        place.reach();
        ASSERT_GE(invitationRow(), 0);
        const AIMCardRow row = page->model()->rowAt(invitationRow());
        EXPECT_EQ(row.kind, AIMMessageListVC::NoRow);
        EXPECT_TRUE(row.buttons.isEmpty());
        EXPECT_EQ(row.badge.toStdString(), "会议已取消");
        EXPECT_EQ(page->displayMessages().at(invitationRow())->state(), 2);
    }
}
