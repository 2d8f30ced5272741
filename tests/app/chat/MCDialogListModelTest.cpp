#include "chat/MCDialogListModel.h"

#include "shell/AppNotifications.h"

#include "LinkedClientFixture.h"

#include <CLNMessage/MCConversationCache.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Dispatch.h>
#include <testserver/ChatService.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

MCDialogRow row(const QString& id, const QString& preview = QString())
{
    MCDialogRow r;
    r.conversationId = id;
    r.title = id.toUpper();
    r.preview = preview.isEmpty() ? id : preview;
    return r;
}

QList<MCDialogRow> rows(const QStringList& ids)
{
    QList<MCDialogRow> out;
    for (const QString& id : ids) {
        // "c*" marks a changed row: same conversation, new preview.
        out.append(id.endsWith(u'*') ? row(id.chopped(1), QStringLiteral("new")) : row(id));
    }
    return out;
}

QStringList idsOf(const MCDialogListModel& model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i) {
        ids.append(model.index(i).data(MCDialogListModel::ConversationIdRole).toString());
    }
    return ids;
}

// The private conversations, in list order (the store adds its own service rows).
QStringList privateIdsOf(const MCDialogListModel& model)
{
    return idsOf(model).filter(QRegularExpression(QStringLiteral("^prv_")));
}

struct SnapshotCase {
    const char* name;
    QStringList before;
    QStringList after;
    int inserted;
    int removed;
    int moved;
    int changed;
};

void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class DialogListSnapshotTest : public ::testing::TestWithParam<SnapshotCase> {};

} // namespace

TEST_P(DialogListSnapshotTest, AppliesASnapshotAsInsertsMovesRemovalsAndChanges)
{
    const SnapshotCase& c = GetParam();
    MCDialogListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.applySnapshot(rows(c.before));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A view's current row follows its conversation wherever it goes.
    const QString followed = c.before.isEmpty() ? QString() : c.before.first();
    const QPersistentModelIndex current = c.before.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(model.index(0));

    model.applySnapshot(rows(c.after));

    QStringList expected;
    for (const QString& id : c.after) {
        const QString plain = id.endsWith(u'*') ? id.chopped(1) : id;
        if (!expected.contains(plain)) {
            expected.append(plain);
        }
    }
    EXPECT_EQ(idsOf(model), expected);
    EXPECT_EQ(inserted.count(), c.inserted);
    EXPECT_EQ(removed.count(), c.removed);
    EXPECT_EQ(moved.count(), c.moved);
    EXPECT_EQ(changed.count(), c.changed);
    EXPECT_EQ(reset.count(), 0);
    if (!followed.isEmpty() && expected.contains(followed)) {
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(current.data(MCDialogListModel::ConversationIdRole).toString(), followed);
    }
    for (int i = 0; i < model.rowCount(); ++i) {
        EXPECT_EQ(model.rowOf(expected[i]), i);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogListSnapshotTest,
    ::testing::Values(
        SnapshotCase {"FirstLoadIsOneInsert", {}, {"a", "b", "c"}, 1, 0, 0, 0},
        SnapshotCase {"NothingChanged", {"a", "b", "c"}, {"a", "b", "c"}, 0, 0, 0, 0},
        SnapshotCase {"NewMessageMovesARowToTheTop", {"a", "b", "c"}, {"c*", "a", "b"}, 0, 0, 1, 1},
        SnapshotCase {"NewConversationOnTop", {"a", "b"}, {"d", "a", "b"}, 1, 0, 0, 0},
        SnapshotCase {"ChangeInPlace", {"a", "b", "c"}, {"a", "b*", "c"}, 0, 0, 0, 1},
        SnapshotCase {"RemovalsAtBothEndsAndInside", {"a", "b", "c", "d", "e"}, {"b", "d"}, 0, 3, 0, 0},
        SnapshotCase {"Mixed", {"a", "b", "c", "d"}, {"d*", "e", "b"}, 1, 2, 1, 1},
        SnapshotCase {"Reversed", {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, 0, 0, 3, 0},
        SnapshotCase {"Emptied", {"a", "b"}, {}, 0, 1, 0, 0},
        SnapshotCase {"ARepeatedConversationIsShownOnce", {}, {"a", "b", "a"}, 1, 0, 0, 0},
        SnapshotCase {"NewRowsAroundKeptOnes", {"b", "d"}, {"a", "b", "c", "x", "d", "e"}, 3, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The store's list, fed by messages arriving over the link; the model follows it on the GUI
// thread while the store works on its own threads.
class DialogListOverLinkTest : public LinkedClientTest {};

TEST_F(DialogListOverLinkTest, FollowsTheStoreWhileMessagesArrive)
{
    using corvanel::testserver::ChatService;
    MCDialogListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    bool offGuiThread = false;
    QObject::connect(&model, &MCDialogListModel::reloaded, [&] { offGuiThread |= !corvanel::Dispatch::isMainThread(); });

    for (const char* peer : {"u1003", "u1004", "u1005"}) {
        ASSERT_GT(ChatService::deliverText(server, QString::fromLatin1(peer), session.userId, QStringLiteral("你好")), 0);
    }
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return privateIdsOf(model).size() == 3; }, kWaitMs))
        << idsOf(model).join(u',').toStdString();
    // Three messages within a few milliseconds may share a time stamp: their order is not asserted.
    QStringList arrived = privateIdsOf(model);
    arrived.sort();
    EXPECT_EQ(arrived, QStringList({"prv_u1003", "prv_u1004", "prv_u1005"}));
    const int rowsBefore = model.rowCount();

    // A new message from a conversation further down brings it to the top, with its unread count.
    const QString lower = privateIdsOf(model).last();
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    ASSERT_GT(ChatService::deliverText(server, lower.mid(4), session.userId, QStringLiteral("还在吗")), 0);
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] { return model.rowAt(model.rowOf(lower)).preview.contains(QStringLiteral("还在吗")); }, kWaitMs));
    EXPECT_EQ(privateIdsOf(model).first(), lower);
    EXPECT_GE(moved.count(), 1);
    EXPECT_EQ(model.rowCount(), rowsBefore);
    const MCDialogRow& top = model.rowAt(model.rowOf(lower));
    EXPECT_EQ(top.unread, 2);
    EXPECT_EQ(top.presence, MCDialogRow::Presence::Offline);

    // Removing a conversation from the list takes its row away at the next reload.
    MCConversationCache::removeConversationFromCacheWithConversationId(QStringLiteral("prv_u1004"));
    corvanel::NotificationCenter::defaultCenter().post(kNotifyDialogListJustReload);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return model.rowCount() == rowsBefore - 1; }, kWaitMs));
    EXPECT_EQ(model.rowOf(QStringLiteral("prv_u1004")), -1);

    // A presence push reaches the row of that peer.
    ChatService::pushPresence(server, session.userId, {{QStringLiteral("u1005"), 2}});
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] { return model.rowAt(model.rowOf(QStringLiteral("prv_u1005"))).presence == MCDialogRow::Presence::Desktop; },
        kWaitMs));
    EXPECT_FALSE(offGuiThread);

    // Logging out empties the list.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyOnLogout);
    EXPECT_EQ(model.rowCount(), 0);
}
