/*
 * Checks the popup that lists who has read a group message and who has not: where it is placed,
 * what it loads, how it fails and which click opens it. The placement tests call static functions
 * and need no server. The list tests record a message's readers on a local test server and follow
 * one load from the request through the loaded signal to the two lists, their labels and the
 * unread count kept on the message. The last test comes in through a real chat dialog, by a click
 * on the read-state label of a stored message.
 */
#include "chat/MCChatCellDelegates.h"
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatRow.h"
#include "chat/MCChatTableView.h"
#include "chat/MCGroupMsgUnreadListVC.h"

#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"

#include "LinkedClientFixture.h"

#include "../../../testserver/src/GroupService.h"

#include <CLNMessage/MCChatBiz.h>
#include <platform/NotificationCenter.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One placement case: a click point and the wanted edge go in, the anchor rectangle and the edge
// really used come out. The two edges differ when the popup has to turn to another side.
struct PlacementCase {
    const char* name;
    QPoint point;
    int edge;
    QRect rect;
    int placedEdge;
};

// GoogleTest finds this overload through the namespace of its argument and prints a failing case
// by name instead of as raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class ReadReceiptPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

} // namespace

TEST_P(ReadReceiptPlacementTest, PointsFromTheClickOrTheViewsOrigin)
{
    const PlacementCase& c = GetParam();
    const auto placed = MCGroupMsgUnreadListVC::placement(c.point, c.edge);
    EXPECT_EQ(placed.rect, c.rect);
    EXPECT_EQ(placed.edge, c.placedEdge);
}

// The rectangle is 480 by 310 and starts 20 left of the click and 155, half its height, above it:
// (300, 400) gives 280 and 245. At y 156 the top is 1 and still fits; at 155 it would be 0, so the
// edge turns to 1 and the rectangle becomes (100, -135), which ends 20 under the click. The point
// (0, 0) is a case of its own and stays at the origin.
INSTANTIATE_TEST_SUITE_P(Cases, ReadReceiptPlacementTest,
    ::testing::Values(PlacementCase {"ViewOrigin", QPoint(0, 0), 0, QRect(0, 0, 480, 310), 0},
        PlacementCase {"RoomAbove", QPoint(300, 400), 0, QRect(280, 245, 480, 310), 0},
        PlacementCase {"JustEnoughRoom", QPoint(300, 156), 2, QRect(280, 1, 480, 310), 2},
        PlacementCase {"TooNearTheTopOpensBelow", QPoint(300, 155), 0, QRect(100, -135, 480, 310), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadReceiptFrameTest, ThePopupSitsOnTheChosenEdge)
{
    // QRect counts its right and bottom inclusively: here right() is 579 and bottom() is 409. A
    // popup that touches without overlapping ends at 99 on edges 0 and 3, and starts at 580 on
    // edge 2 and 410 on edge 1.
    const QRect r(100, 100, 480, 310);
    const QSize s(400, 310);
    EXPECT_EQ(MCGroupMsgUnreadListVC::frameFor({r, 0}, s).right(), r.left() - 1);
    EXPECT_EQ(MCGroupMsgUnreadListVC::frameFor({r, 2}, s).left(), r.right() + 1);
    EXPECT_EQ(MCGroupMsgUnreadListVC::frameFor({r, 1}, s).top(), r.bottom() + 1);
    EXPECT_EQ(MCGroupMsgUnreadListVC::frameFor({r, 3}, s).bottom(), r.top() - 1);
}

// Who has read a group message, asked of the local server.
class ReadReceiptListTest : public LinkedClientTest {};

TEST_F(ReadReceiptListTest, ShowsWhoHasReadAndWhoHasNot)
{
    corvanel::testserver::GroupService::recordGroupMessage(server, "880", "2001", {"u1002", "u1004"});
    MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("周会改到三点"), MCChatType::Group, "2001");
    message->setMsgId(880);
    // A value the load has to replace, so the 5 expected below proves that this load wrote it. It
    // is put back at the end of the pass so that the second opening has to prove it again.
    message->setRemoteUnread(-1);
    QWidget anchor;
    anchor.resize(600, 500);
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));

    for (int opening = 0; opening < 2; ++opening) { // fetched anew each time
        MCGroupMsgUnreadListVC popup(message, 2001, &anchor);
        QAbstractItemModelTester readTester(popup.readModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester unreadTester(popup.unreadModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy loaded(&popup, &MCGroupMsgUnreadListVC::loaded);
        // The class has a static show() of its own that hides the inherited one, so the base is
        // named here. The spy is attached before, so the signal cannot slip by.
        popup.QWidget::show();
        EXPECT_TRUE(popup.viewLoading()->isVisible());
        ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
        EXPECT_TRUE(loaded.first().first().toBool());
        QStringList read;
        for (const MCReadStateRow& row : popup.readModel()->rows()) {
            read.append(row.employId);
        }
        // The server counts the sender (the user) among the readers; the list does not.
        EXPECT_EQ(read, QStringList({"u1004"}));
        EXPECT_EQ(popup.unreadModel()->rowCount(), 5);
        for (const MCReadStateRow& row : popup.unreadModel()->rows()) {
            EXPECT_NE(row.employId, session.userId);
        }
        EXPECT_FALSE(popup.readModel()->index(0).data().toString().isEmpty());
        EXPECT_EQ(popup.labRead()->text(), QStringLiteral("已读 (1)"));
        EXPECT_EQ(popup.labUnread()->text(), QStringLiteral("未读 (5)"));
        EXPECT_EQ(popup.labRead()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(popup.viewLoading()->isVisible());
        EXPECT_EQ(message->remoteUnread(), 5);
        message->setRemoteUnread(-1);
        // Only the request for this message reached the server.
        EXPECT_EQ(server.lastRequest("vclient/group/unreadList")->param("userMsgId"), "880");
    }
}

TEST_F(ReadReceiptListTest, AFailureShowsTheServersTextAndCloses)
{
    MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("x"), MCChatType::Group, "2001");
    message->setMsgId(999); // the server knows no such message
    message->setRemoteUnread(3);
    QWidget anchor;
    anchor.resize(600, 500);
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    // The popup deletes itself after the failure; QPointer then turns null, which is what the wait
    // below looks for. A raw pointer would dangle there.
    QPointer<MCGroupMsgUnreadListVC> popup = MCGroupMsgUnreadListVC::show(message, 2001, &anchor, QPoint(300, 100), 0);
    ASSERT_TRUE(popup);
    QSignalSpy loaded(popup.data(), &MCGroupMsgUnreadListVC::loaded);
    ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
    EXPECT_FALSE(loaded.first().first().toBool());
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return popup.isNull(); }, kWaitMs)) << "closed and gone";
    EXPECT_EQ(message->remoteUnread(), 3);
    // The HUD is shared by the whole process: one left up by the failure would still be there for
    // the next test.
    FNHUD::hide();
}

TEST_F(ReadReceiptListTest, AClickOnAGroupMessagesReadStateOpensItsReceipts)
{
    corvanel::testserver::GroupService::recordGroupMessage(server, "881", "2001", {"u1003"});
    MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("下午三点开会"), MCChatType::Group, "2001");
    message->setMsgId(881);
    // Waits until the conversation can be found by its id, and gives null after the time limit.
    // EXPECT is used because ASSERT cannot leave a lambda that returns a value; the caller asserts
    // on both results.
    const auto conversationOf = [](const QString& id) {
        MCConversationPtr conversation;
        EXPECT_TRUE(corvanel::test::waitUntil(
            [&] { return (conversation = MCChatBiz::findConversationById(id)) != nullptr; }, kWaitMs));
        return conversation;
    };
    const MCConversationPtr group = conversationOf(MCChatBiz::createOrUpdateConversationWithGroupId(2001));
    const MCConversationPtr person = conversationOf(MCChatBiz::createOrUpdateConversationWithEmployId("u1003"));
    ASSERT_TRUE(group && person);

    // Posts the notification of a read-state click directly, with the point in screen coordinates,
    // so that the sending view can be chosen freely.
    const auto clickReadState = [&](QWidget* fromView) {
        corvanel::NotificationCenter::defaultCenter().post(kNotifyChatClickAtUnreadMsg,
            {{kNotifyKeyChatMessage, QVariant::fromValue(message)},
                {kNotifyKeyFromView, QVariant::fromValue<QObject*>(fromView)},
                {kNotifyKeyPoint, fromView->mapToGlobal(QPoint(200, 250))}});
        return fromView->findChild<MCGroupMsgUnreadListVC*>();
    };

    // A private chat asks no group; a view outside the dialog is another dialog's business.
    MCChatDialogVC privateDialog(person);
    privateDialog.resize(700, 500);
    privateDialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&privateDialog));
    EXPECT_FALSE(clickReadState(privateDialog.tableView()->viewport()));

    MCChatDialogVC dialog(group);
    dialog.resize(700, 500);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget elsewhere;
    elsewhere.resize(300, 300);
    EXPECT_FALSE(clickReadState(&elsewhere));

    // The user's own message of the group, stored, and a click on its read-state label.
    message->setFrom(session.userId);
    message->setDirection(MCDirection::Outgoing);
    message->setMsgSendState(MCSendState::Sent);
    // One more than the reply leaves once the sender is taken out: the count must go from 6 to 5,
    // both in the message and in the chat's row.
    message->setRemoteUnread(6);
    bool stored = false;
    MCChatBiz::insertNewMsgs({message}, [&] { stored = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return stored; }, kWaitMs));
    MCChatTableView* table = dialog.tableView();
    QModelIndex index;
    // The stored message reaches the table's model through the event loop, so the row is searched
    // for again until it turns up.
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            if (table->model()->index(r, 0).data(MCChatDialogModel::MessageIdRole).toString() == QLatin1String("881")) {
                index = table->model()->index(r, 0);
            }
        }
        return index.isValid();
    }, kWaitMs));
    table->scrollTo(index);
    const MCChatRow* row = (index.data(MCChatDialogModel::RowPointerRole).value<const MCChatRow*>());
    ASSERT_TRUE(row);
    const QRect cell = table->visualRect(index);
    const auto* delegate = static_cast<MCAbstractCellDelegate*>(table->itemDelegateForIndex(index));
    // The delegate gives the label's place relative to the cell, so it is moved by the cell's
    // corner into viewport coordinates, where the click goes. An empty rectangle would mean that
    // the row has no such label.
    const QRectF label = delegate->readStateRect(*row, cell.size()).translated(cell.topLeft());
    ASSERT_FALSE(label.isEmpty());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, label.center().toPoint());
    QPointer<MCGroupMsgUnreadListVC> popup = dialog.findChild<MCGroupMsgUnreadListVC*>();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return popup && popup->labRead()->isVisible(); }, kWaitMs));
    EXPECT_EQ(popup->labRead()->text(), QStringLiteral("已读 (1)"));
    // The server lists the sender among those who have not read it: neither the list nor the
    // stored count does.
    EXPECT_EQ(popup->labUnread()->text(), QStringLiteral("未读 (5)"));
    for (const MCReadStateRow& entry : popup->unreadModel()->rows()) {
        EXPECT_NE(entry.employId, session.userId);
    }
    EXPECT_EQ(message->remoteUnread(), 5);
    EXPECT_EQ(server.lastRequest("vclient/group/unreadList")->param("userMsgId"), "881");
    // The row is looked up anew on each try, since an update of the model may replace the row
    // object an earlier pointer led to.
    EXPECT_TRUE(corvanel::test::waitUntil([&] {
        const MCChatRow* shown = nullptr;
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            const QModelIndex i = table->model()->index(r, 0);
            if (i.data(MCChatDialogModel::MessageIdRole).toString() == QLatin1String("881")) {
                shown = i.data(MCChatDialogModel::RowPointerRole).value<const MCChatRow*>();
            }
        }
        return shown && shown->remoteUnread == 5;
    }, kWaitMs)) << "the chat's row shows the count without the sender";
    popup->close();
}
