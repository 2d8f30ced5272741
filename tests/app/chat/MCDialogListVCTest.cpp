#include "chat/MCDialogCellDelegate.h"
#include "chat/MCDialogListModel.h"
#include "chat/MCDialogListVC.h"
#include "chat/MCDialogUpdates.h"
#include "chat/ChatArea.h"
#include "chat/MCMsgHomeVC.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatPrivateFrameVC.h"
#include "chat/MCChatDialogSender.h"
#include "chat/MCChatOutbox.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCFailedSendCopies.h"

#include "calls/CallWindowSupport.h"

#include "directory/MCContactEmployDetailVC.h"

#include "shell/AppNotifications.h"
#include "shell/DockBadge.h"
#include "shell/HomeRegistry.h"
#include "shell/IsolatedText.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include "DrawnText.h"
#include "LinkedClientFixture.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/DesktopNotifier.h>
#include <platform/SecretStore.h>
#include <testserver/ChatService.h>
#include <testserver/DirectoryArchive.h>

#include <QAbstractItemModelTester>
#include <QDBusConnection>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using corvanel::NotificationCenter;
using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;

namespace {

QStringList menuTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles.append(action->text());
    }
    return titles;
}

// The conversation list on screen over the demo user's store, with the notices recorded.
class DialogListVCTest : public LinkedClientTest {
protected:
    void SetUp() override
    {
        LinkedClientTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        auto fake = std::make_unique<corvanel::FakeDesktopNotifier>();
        notifier = fake.get();
        corvanel::DesktopNotifier::setShared(std::move(fake));
        UICommon::resetSysNotifyHistory();
        MCNewMessageNotifier::setPresentationRule([] { return true; });
        DockBadge::setLabel(QString());
        list = std::make_unique<MCDialogListVC>();
        new QAbstractItemModelTester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, list.get());
        list->resize(300, 600);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        reload();
    }
    void TearDown() override
    {
        list.reset();
        MCNewMessageNotifier::setPresentationRule({});
        corvanel::DesktopNotifier::setShared(nullptr);
        MCChatBiz::setCurrentConversationId(QString());
        LinkedClientTest::TearDown();
    }

    // Reloads the list and waits for the reload to be applied.
    void reload()
    {
        QSignalSpy reloaded(list.get(), &MCDialogListVC::reloaded);
        list->reloadAllConversation(false);
        // A snapshot taken before the call may land first: wait for the one after it.
        ASSERT_TRUE(waitUntil([&] { return !reloaded.isEmpty() && !list->model()->isLoading(); }, kWaitMs));
    }

    // A conversation put straight into the store's list.
    MCConversationPtr add(const QString& id, qint64 type, const std::function<void(MCConversation&)>& fill = {})
    {
        MCConversationPtr c = MCConversation::create();
        c->setConversationId(id);
        c->setType(type);
        c->setDisplayTitle(id.toUpper());
        c->setLastMsgStringContent(QStringLiteral("最后一条"));
        c->setDisplayTime(QStringLiteral("10:30"));
        c->setLastTimestamp(corvanel::Clock::nowSeconds());
        if (fill) {
            fill(*c);
        }
        MCConversationCache::insertConversation(c);
        return c;
    }

    // A text from a colleague, stored by the client.
    void receive(const QString& from, const QString& text)
    {
        const int before = list->model()->rowCount();
        ASSERT_GT(ChatService::deliverText(server, from, session.userId, text), 0);
        const QString id = MCConversation::conversationIdWithEmployId(from);
        ASSERT_TRUE(waitUntil([&] {
            const int row = list->model()->rowOf(id);
            return row >= 0 && list->model()->rowAt(row).preview.contains(text);
        }, kWaitMs)) << before;
    }

    const MCDialogRow& rowOf(const QString& id) { return list->model()->rowAt(list->model()->rowOf(id)); }

    corvanel::FakeDesktopNotifier* notifier = nullptr;
    std::unique_ptr<MCDialogListVC> list;
};

struct RowCase {
    const char* name;
    qint64 type;
    QString id;
    std::function<void(MCConversation&)> fill;
    MCDialogCellDelegate::Mark mark;
    bool silentMark;
    bool whisperMark;
    QString previewLead; // the red lead of the preview
    bool pinned;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class DialogRowContentTest : public DialogListVCTest, public ::testing::WithParamInterface<RowCase> {};

} // namespace

TEST_P(DialogRowContentTest, ShowsWhatTheConversationHolds)
{
    const RowCase& c = GetParam();
    add(c.id, c.type, c.fill);
    reload();
    ASSERT_GE(list->model()->rowOf(c.id), 0);
    const MCDialogRow& row = rowOf(c.id);
    EXPECT_EQ(row.title, c.id.toUpper());
    EXPECT_EQ(row.time, QStringLiteral("10:30"));
    EXPECT_EQ(MCDialogCellDelegate::unreadMark(row), c.mark);
    EXPECT_EQ(MCDialogCellDelegate::showsSilentMark(row), c.silentMark);
    EXPECT_EQ(MCDialogCellDelegate::showsWhisperMark(row), c.whisperMark);
    EXPECT_EQ(row.preview.left(row.previewPrefix).trimmed(), c.previewLead);
    EXPECT_EQ(row.pinned, c.pinned);
    // Pinned conversations come first.
    if (c.pinned) {
        EXPECT_TRUE(list->model()->rowAt(0).pinned);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DialogRowContentTest,
    ::testing::Values(
        RowCase {"PrivateWithUnread", MCChatType::Private, "prv_u1003", [](MCConversation& c) { c.setUnreadCount(3); },
            MCDialogCellDelegate::Mark::Badge, false, false, "", false},
        RowCase {"GroupRead", MCChatType::Group, "grp_2001", {}, MCDialogCellDelegate::Mark::None, false, false, "", false},
        RowCase {"SilencedGroupShowsADot", MCChatType::Group, "grp_2002",
            [](MCConversation& c) {
                c.setUnreadCount(4);
                c.setSilent(true);
            },
            MCDialogCellDelegate::Mark::Dot, true, false, "", false},
        RowCase {"PublicAccountsEntryShowsADot", MCChatType::PublicOrder, "order",
            [](MCConversation& c) { c.setUnreadCount(2); }, MCDialogCellDelegate::Mark::Dot, false, false, "", false},
        RowCase {"WhisperMessagesOnly", MCChatType::Private, "prv_u1004",
            [](MCConversation& c) { c.setSecretUnreadCount(2); }, MCDialogCellDelegate::Mark::None, false, true, "",
            false},
        RowCase {"Draft", MCChatType::Private, "prv_u1005", [](MCConversation& c) { c.setDraft(QStringLiteral("明天见")); },
            MCDialogCellDelegate::Mark::None, false, false, "[草稿]", false},
        RowCase {"Mentioned", MCChatType::Group, "grp_2003",
            [](MCConversation& c) {
                c.setSomeoneAtMe(true);
                c.setUnreadCount(1);
            },
            MCDialogCellDelegate::Mark::Badge, false, false, "[有人@我]", false},
        RowCase {"Pinned", MCChatType::Private, "prv_u1006", [](MCConversation& c) { c.setOnTop(1); },
            MCDialogCellDelegate::Mark::None, false, false, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogListVCTest, PicturesPresenceAndTheEnterpriseNotice)
{
    MCDialogCellDelegate delegate;
    const QImage placeholder = ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person.png"));
    const QImage notice = ImageUtil::loadWithName(QStringLiteral("home_icon_EntNotice.png"));
    ASSERT_FALSE(notice.isNull());

    MCDialogRow row;
    row.onTop = 2;
    EXPECT_EQ(delegate.avatarOf(row), notice);
    row.onTop = 0;
    EXPECT_EQ(delegate.avatarOf(row), placeholder);
    QImage own(8, 8, QImage::Format_ARGB32);
    own.fill(Qt::red);
    row.icon = own;
    EXPECT_EQ(delegate.avatarOf(row), own);

    for (const auto& [presence, image] : {std::pair {MCDialogRow::Presence::Meeting, "icon_busy.png"},
             std::pair {MCDialogRow::Presence::Desktop, "icon_computer.png"},
             std::pair {MCDialogRow::Presence::Mobile, "icon_iphone.png"},
             std::pair {MCDialogRow::Presence::Offline, ""}, std::pair {MCDialogRow::Presence::None, ""}}) {
        row.presence = presence;
        EXPECT_EQ(MCDialogCellDelegate::presenceImage(row), QString::fromLatin1(image));
        if (*image) {
            EXPECT_FALSE(ImageUtil::loadWithName(QString::fromLatin1(image)).isNull()) << image;
        }
    }

    // A pinned row has its pale blue ground.
    add(QStringLiteral("prv_u1007"), MCChatType::Private, [](MCConversation& c) { c.setOnTop(1); });
    reload();
    const QRect rect = list->tableView()->visualRect(list->model()->index(list->model()->rowOf(QStringLiteral("prv_u1007"))));
    list->tableView()->clearSelection();
    const QImage picture = list->tableView()->viewport()->grab(rect).toImage();
    EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, 2)), UICommon::colorWithHex(QStringLiteral("E4F6FF")));
}

TEST_F(DialogListVCTest, AnEmptyListShowsItsPlaceholderAndNoBadge)
{
    for (const MCConversationPtr& c : MCChatBiz::findAllConversation()) {
        MCConversationCache::removeConversationFromCacheWithConversationId(c->conversationId());
    }
    reload();
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_TRUE(list->noDataView()->isVisible());
    EXPECT_EQ(DockBadge::label(), QString());
    receive(QStringLiteral("u1003"), QStringLiteral("你好"));
    EXPECT_TRUE(waitUntil([&] { return !list->noDataView()->isVisible(); }, kWaitMs));
}

TEST_F(DialogListVCTest, NewMessagesRaiseNoticesAndTheBadgeFollows)
{
    receive(QStringLiteral("u1003"), QStringLiteral("第一条"));
    ASSERT_TRUE(waitUntil([&] { return notifier->delivered.size() == 1; }, kWaitMs));
    EXPECT_EQ(notifier->delivered[0].body, QStringLiteral("第一条"));
    EXPECT_EQ(notifier->delivered[0].userInfo.value(QStringLiteral("conversationId")).toString(), QStringLiteral("prv_u1003"));
    EXPECT_TRUE(waitUntil([&] { return DockBadge::label() == QStringLiteral("1"); }, kWaitMs));

    receive(QStringLiteral("u1004"), QStringLiteral("第二条"));
    EXPECT_TRUE(waitUntil([&] { return DockBadge::label() == QStringLiteral("2"); }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return notifier->delivered.size() == 2; }, kWaitMs));

    // Opening a conversation reads it: its count leaves the badge.
    list->doClickAtRow(list->model()->rowOf(QStringLiteral("prv_u1003")), true);
    EXPECT_TRUE(waitUntil([&] { return DockBadge::label() == QStringLiteral("1"); }, kWaitMs));
    EXPECT_EQ(rowOf(QStringLiteral("prv_u1003")).unread, 0);
}

// A message revoked before it was read leaves the conversation's unread count and the badge
// at once, without the chat being opened; what else is unread stays counted.
TEST_F(DialogListVCTest, ARevokedUnreadMessageLeavesTheCountAndTheBadge)
{
    const QString peer = QStringLiteral("u1003");
    const QString id = QStringLiteral("prv_u1003");
    receive(peer, QStringLiteral("第一条"));
    const qint64 wrong = ChatService::deliverText(server, peer, session.userId, QStringLiteral("发错了"));
    ASSERT_GT(wrong, 0);
    ASSERT_TRUE(waitUntil([&] { return rowOf(id).unread == 2 && DockBadge::label() == QStringLiteral("2"); }, kWaitMs))
        << rowOf(id).unread << " " << DockBadge::label().toStdString();

    ASSERT_EQ(ChatService::pushRevoke(server, session.userId, wrong, peer), 1);
    EXPECT_TRUE(waitUntil([&] { return rowOf(id).unread == 1 && DockBadge::label() == QStringLiteral("1"); }, kWaitMs))
        << rowOf(id).unread << " " << DockBadge::label().toStdString();
}

// A notice is titled with the name this user's directory gives the sender, not the name the
// sender's client put into the message; a sender the directory does not know keeps that one.
TEST_F(DialogListVCTest, ANoticeIsTitledWithTheDirectorysNameOfTheSender)
{
    CLNContactDBUtil::initDB();
    C2Biz::clearEmployCache();
    const auto forgetDirectory = qScopeGuard([] {
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
    });
    ASSERT_TRUE(C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(server.company(), {})));
    const EmployEntityPtr known = C2Biz::findEmployById(QStringLiteral("u1003"));
    ASSERT_TRUE(known && !known->name().isEmpty());
    ASSERT_FALSE(C2Biz::findEmployById(QStringLiteral("u9999")));
    const struct {
        const char* from;
        QString title;
    } cases[] = {
        { "u1003", known->name() },
        { "u9999", QStringLiteral("Wei Li") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const qsizetype before = notifier->delivered.size();
        const QString from = QString::fromLatin1(c.from);
        ASSERT_GT(ChatService::deliver(server, session.userId,
                      { { QStringLiteral("senderId"), from }, { QStringLiteral("target"), session.userId },
                          { QStringLiteral("msgType"), 10 }, { QStringLiteral("contentType"), QStringLiteral("TEXT_PLAIN") },
                          { QStringLiteral("content"), QStringLiteral("在吗 %1").arg(from) },
                          { QStringLiteral("senderName"), QStringLiteral("Wei Li") } }),
            0);
        ASSERT_TRUE(waitUntil([&] { return notifier->delivered.size() > before; }, kWaitMs));
        EXPECT_EQ(notifier->delivered.last().title, IsolatedText::isolated(c.title)) << "shown apart from what surrounds it";
    }
}

// On an English client the chat with 李伟 is titled as its header shows it, and the record of a
// call in it, which names nobody, does not turn the list to the directory's English name.
TEST_F(DialogListVCTest, ACallRecordLeavesThePrivateChatsTitleAsTheHeaderShowsIt)
{
    I18NUtil::setLanguage(QStringLiteral("en"));
    const auto restore = qScopeGuard([] {
        I18NUtil::setLanguage({});
        C2Biz::clearEmployCache();
    });
    const EmployEntityPtr peer = EmployEntity::employWithId(QStringLiteral("u1003"), QStringLiteral("李伟"), {}, {}, QStringLiteral("13900000003"));
    peer->setNameEng(QStringLiteral("Wei Li"));
    C2Biz::addTempEmploy(peer);
    ASSERT_EQ(peer->name(), QStringLiteral("Wei Li"));
    const QString id = MCConversation::conversationIdWithEmployId(QStringLiteral("u1003"));
    const MCConversationPtr chat = add(id, MCChatType::Private, [](MCConversation& c) { c.setDisplayTitle(QStringLiteral("李伟")); });
    reload();
    ASSERT_EQ(rowOf(id).title, QStringLiteral("李伟"));
    MCChatPrivateFrameVC frame(chat);
    frame.resize(800, 600);
    frame.show();
    ASSERT_TRUE(frame.dialog()->titleText().contains(QStringLiteral("李伟")));

    ASSERT_TRUE(callwindows::saveCallRecord(chat, callwindows::RecordKind::Video, 65, true));
    ASSERT_TRUE(waitUntil([&] { return rowOf(id).preview != QStringLiteral("最后一条"); }, kWaitMs));
    EXPECT_EQ(rowOf(id).title, QStringLiteral("李伟"));
    EXPECT_TRUE(frame.dialog()->titleText().contains(QStringLiteral("李伟")));
}

// The enterprise notice's row reads its whole title at the list's usual width, whatever time
// stands beside it, in either language.
TEST_F(DialogListVCTest, TheNoticeTitleIsWholeAtTheListsUsualWidth)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    const auto restore = qScopeGuard([&english] {
        QCoreApplication::removeTranslator(&english);
        I18NUtil::setLanguage({});
    });
    list->resize(250, 600); // as the messages tab first lays it out
    const QString id = MCConversation::conversationIdWith4EnterpriseNotice();
    for (const bool inEnglish : {false, true}) {
        if (inEnglish) {
            I18NUtil::setLanguage(QStringLiteral("en"));
            QCoreApplication::installTranslator(&english);
        }
        const QString title = QCoreApplication::translate("CLNMessage", "企业公告");
        ASSERT_EQ(title == QStringLiteral("企业公告"), !inEnglish);
        for (const QString& time : {QStringLiteral("Wednesday"), QStringLiteral("2025/12/31"), QStringLiteral("星期三")}) {
            SCOPED_TRACE((title + QLatin1Char(' ') + time).toStdString());
            add(id, MCChatType::ServiceAccount, [&](MCConversation& c) {
                c.setDisplayTitle(title);
                c.setDisplayTime(time);
            });
            reload();
            QStringList lines = corvanel::test::DrawnText::linesOf(list->tableView()->viewport());
            for (QString& line : lines) {
                line.removeIf([](QChar ch) { return ch.category() == QChar::Other_Format; }); // the isolating marks
            }
            EXPECT_TRUE(lines.contains(title)) << lines.join(u'|').toStdString();
        }
    }
}

// A forced logout clears the badge; a list that reloads after its session ended (its load was
// under way) does not bring the old count back to the login window and the tray.
TEST_F(DialogListVCTest, AReloadAfterTheSessionEndedLeavesTheBadgeEmpty)
{
    receive(QStringLiteral("u1003"), QStringLiteral("第一条"));
    ASSERT_TRUE(waitUntil([&] { return DockBadge::label() == QStringLiteral("1"); }, kWaitMs));
    CLNCommonConfig::onLogout(); // as the logout teardown does, before it clears the badge
    DockBadge::setLabel(QStringLiteral(""));
    reload();
    EXPECT_EQ(DockBadge::label(), QString());
    CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
    reload();
    EXPECT_EQ(DockBadge::label(), QStringLiteral("1")) << "logged in again, the count is back";
}

TEST_F(DialogListVCTest, BatchesWithinOneIntervalAreAppendedAndCostOneReload)
{
    list->coalescer()->timer()->stop();
    auto messageFrom = [](const char* from, const QString& text) {
        MCMessagePtr m = MCMessage::buildTextMsgWithString(text, MCChatType::Private, QStringLiteral("u1002"));
        m->setFrom(QString::fromLatin1(from));
        m->setDirection(MCDirection::Incoming);
        m->setLocalRead(false);
        m->setSenderName(QString::fromLatin1(from));
        return m;
    };
    auto& center = NotificationCenter::defaultCenter();
    const QVariantMap first {{kNotifyKeyFrom, QStringLiteral("devezorur")},
        {kNotifyKeyMsgs, QVariant::fromValue(QList<MCMessagePtr> {messageFrom("u1003", QStringLiteral("一"))})}};
    const QVariantMap second {{kNotifyKeyFrom, QStringLiteral("devezorur")},
        {kNotifyKeyMsgs,
            QVariant::fromValue(QList<MCMessagePtr> {messageFrom("u1004", QStringLiteral("二")), messageFrom("u1005", QStringLiteral("三"))})}};
    QSignalSpy reloaded(list.get(), &MCDialogListVC::reloaded);
    center.post(kNotifyMessageUpdated, first);
    center.post(kNotifyMessageUpdated, {});
    center.post(kNotifyMessageUpdated, second);
    EXPECT_TRUE(list->coalescer()->pending());
    EXPECT_TRUE(notifier->delivered.isEmpty());

    list->coalescer()->timer()->stop();
    list->coalescer()->tick();
    ASSERT_TRUE(reloaded.wait(corvanel::test::kPatienceMs));
    QStringList bodies;
    for (const auto& notice : notifier->delivered) {
        bodies.append(notice.body);
    }
    EXPECT_EQ(bodies, QStringList({"一", "二", "三"}));
    EXPECT_EQ(reloaded.count(), 1);
    EXPECT_FALSE(list->coalescer()->pending());
}

TEST_F(DialogListVCTest, ArrowKeysWrapAroundAndOpenTheRow)
{
    receive(QStringLiteral("u1003"), QStringLiteral("一"));
    receive(QStringLiteral("u1004"), QStringLiteral("二"));
    const int count = list->model()->rowCount();
    ASSERT_GE(count, 2);
    QList<QPair<QString, QVariantMap>> clicks;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(
        kNotifyMsgListClickAtConversation,
        [&](const corvanel::Notification& n) { clicks.append({n.name, n.userInfo}); }, &context);

    list->doClickAtRow(count - 1, true);
    list->tableView()->setFocus();
    QTest::keyClick(list->tableView(), Qt::Key_Down);
    EXPECT_EQ(list->currentConversationId(), list->model()->rowAt(0).conversationId);
    EXPECT_EQ(list->tableView()->currentIndex().row(), 0);
    QTest::keyClick(list->tableView(), Qt::Key_Up);
    EXPECT_EQ(list->currentConversationId(), list->model()->rowAt(count - 1).conversationId);
    QTest::keyClick(list->tableView(), Qt::Key_Up);
    EXPECT_EQ(list->currentConversationId(), list->model()->rowAt(count - 2).conversationId);
    ASSERT_FALSE(clicks.isEmpty());
    const auto shown = clicks.last().second.value(kNotifyKeyConversation).value<MCConversationPtr>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->conversationId(), list->currentConversationId());
    EXPECT_EQ(MCChatBiz::currentConversationId(), list->currentConversationId());

    // Whisper mode: keys do nothing and the menu is empty.
    const QString before = list->currentConversationId();
    NotificationCenter::defaultCenter().post(kNotifyTurnOnSecretMode, {{kNotifyKeyConversationId, before}});
    EXPECT_TRUE(list->blurred());
    EXPECT_TRUE(list->handleKey(Qt::Key_Down));
    EXPECT_EQ(list->currentConversationId(), before);
    std::unique_ptr<QMenu> menu(list->menuForRow(0));
    EXPECT_TRUE(menu->isEmpty());
    NotificationCenter::defaultCenter().post(kNotifyTurnOffSecretMode, {{kNotifyKeyConversationId, before}});
    EXPECT_FALSE(list->blurred());
    EXPECT_TRUE(list->tableView()->isEnabled());
}

TEST_F(DialogListVCTest, SelectsAConversationByIdAndOpensItOnce)
{
    receive(QStringLiteral("u1003"), QStringLiteral("一"));
    receive(QStringLiteral("u1004"), QStringLiteral("二"));
    MCMsgHomeVC home; // shows what the list selects
    int clicks = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(
        kNotifyMsgListClickAtConversation, [&](const corvanel::Notification&) { ++clicks; }, &context);

    const QString id = QStringLiteral("prv_u1003");
    QSignalSpy reloaded(list.get(), &MCDialogListVC::reloaded);
    NotificationCenter::defaultCenter().post(kNotifyDialogSelectConversationById, {{kNotifyKeyConversationId, id}});
    ASSERT_TRUE(waitUntil([&] { return MCMsgHomeVC::currentDisplayConversationId() == id; }, kWaitMs));
    // The tab's own list may have opened it first; this one selects it after its own reload.
    EXPECT_TRUE(waitUntil(
        [&] { return list->tableView()->currentIndex().row() == list->model()->rowOf(id) && !list->model()->isLoading(); },
        kWaitMs));
    EXPECT_TRUE(list->tableView()->selectionModel()->isSelected(list->tableView()->currentIndex()));
    // Both lists (this one and the tab's own) show it read, whichever of them read it.
    EXPECT_TRUE(waitUntil([&] { return rowOf(id).unread == 0; }, kWaitMs));
    const int afterFirst = clicks;
    EXPECT_GE(afterFirst, 1);

    // The one already shown is read again but not shown anew.
    QTest::mouseClick(list->tableView()->viewport(), Qt::LeftButton, {},
        list->tableView()->visualRect(list->model()->index(list->model()->rowOf(id))).center());
    EXPECT_EQ(clicks, afterFirst);

    // An unknown id selects nothing and leaves the frame alone.
    NotificationCenter::defaultCenter().post(
        kNotifyDialogSelectConversationById, {{kNotifyKeyConversationId, QStringLiteral("prv_nobody")}});
    ASSERT_TRUE(waitUntil([&] { return list->currentConversationId() == QStringLiteral("prv_nobody"); }, kWaitMs));
    reload();
    EXPECT_EQ(clicks, afterFirst);
    EXPECT_EQ(MCMsgHomeVC::currentDisplayConversationId(), id);
}

struct MenuCase {
    const char* name;
    QString id;
    qint64 type;
    std::function<void(MCConversation&)> fill;
    QStringList titles;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class DialogMenuTest : public DialogListVCTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(DialogMenuTest, TheRowMenuFitsTheConversation)
{
    const MenuCase& c = GetParam();
    if (!c.id.startsWith(QLatin1String("server_"))) {
        add(c.id, c.type, c.fill);
    }
    reload();
    const int row = list->model()->rowOf(c.id);
    ASSERT_GE(row, 0);
    std::unique_ptr<QMenu> menu(list->menuForRow(row));
    EXPECT_EQ(menuTitles(menu.get()), c.titles);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DialogMenuTest,
    ::testing::Values(
        MenuCase {"Private", "prv_u1003", MCChatType::Private, {},
            {"会话置顶", "查看信息", "消息免打扰", "从会话列表移除", "清空聊天记录"}},
        MenuCase {"PinnedSilencedGroup", "grp_2001", MCChatType::Group,
            [](MCConversation& c) {
                c.setOnTop(1);
                c.setSilent(true);
            },
            {"取消置顶", "允许消息通知", "从会话列表移除", "清空聊天记录"}},
        MenuCase {"EnterpriseNoticeHasNone", MCConversation::conversationIdWith4EnterpriseNotice(), 0, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose upload failed keeps a copy for the resend; clearing the chat or removing the
// conversation takes it with the messages (copies of other chats stay).
TEST_F(DialogListVCTest, ClearingOrRemovingAChatDropsItsFailedSendCopies)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    MCChatOutbox::setCacheRootForTests(cache.path());
    const auto resetRoot = qScopeGuard([] { MCChatOutbox::setCacheRootForTests(QString()); });
    const QString original = QDir(cache.path()).filePath(QStringLiteral("报告.pdf"));
    QFile file(original);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'r'));
    file.close();

    // A failed file in the chat with `peer`, its copy kept; answers the message's id.
    const auto failedFileIn = [&](const QString& peer) {
        const MCMessagePtr message = MCMessage::buildAttachmentWithName(
            QStringLiteral("报告.pdf"), QUrl::fromLocalFile(original), 3000, MCChatType::Private, peer);
        MCChatBiz::saveLocalMessage(message, MCConversation::conversationIdWithEmployId(peer));
        MCChatBiz::updateSendState(MCSendState::Failed, message->msgIdString());
        EXPECT_TRUE(MCFailedSendCopies::keep(cache.path(), message->msgIdString(), original));
        return message->msgIdString();
    };
    const auto copyOf = [&](const QString& id) { return MCChatSendRules::failedUploadCopyPath(cache.path(), id); };
    for (const QString& action : { QStringLiteral("清空聊天记录"), QStringLiteral("从会话列表移除") }) {
        SCOPED_TRACE(action.toStdString());
        receive(QStringLiteral("u1003"), QStringLiteral("文件呢"));
        receive(QStringLiteral("u1004"), QStringLiteral("另一个"));
        const QString mine = copyOf(failedFileIn(QStringLiteral("u1003")));
        const QString theirId = failedFileIn(QStringLiteral("u1004"));
        const QString theirs = copyOf(theirId);
        ASSERT_TRUE(QFile::exists(mine));
        ASSERT_TRUE(QFile::exists(theirs));

        std::unique_ptr<QMenu> menu(list->menuForRow(list->model()->rowOf(QStringLiteral("prv_u1003"))));
        const QList<QAction*> actions = menu->actions();
        const auto it = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == action; });
        ASSERT_NE(it, actions.end());
        (*it)->trigger();
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(mine).absolutePath()));
        EXPECT_TRUE(QFile::exists(theirs));
        EXPECT_TRUE(QFile::exists(original)) << "the user's own file is never touched";
        MCFailedSendCopies::remove(cache.path(), theirId);
    }
}

TEST_F(DialogListVCTest, MenuAndApplicationMenuCommandsChangeTheClickedConversation)
{
    receive(QStringLiteral("u1003"), QStringLiteral("一"));
    receive(QStringLiteral("u1004"), QStringLiteral("二"));
    const QString id = QStringLiteral("prv_u1004");
    auto& center = NotificationCenter::defaultCenter();
    std::unique_ptr<QMenu> menu(list->menuForRow(list->model()->rowOf(id)));

    // Pin from the row menu.
    menu->actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return rowOf(id).onTop == 1; }, kWaitMs));
    EXPECT_EQ(list->model()->rowAt(1).conversationId, id) << "pinned rows come first, after the enterprise notice";

    // "查看信息" opens the person's card.
    std::unique_ptr<QMenu> detailMenu(list->menuForRow(list->model()->rowOf(id)));
    const QList<QAction*> actions = detailMenu->actions();
    const auto detail = std::find_if(actions.begin(), actions.end(),
        [](QAction* action) { return action->text() == QStringLiteral("查看信息"); });
    ASSERT_NE(detail, actions.end());
    ASSERT_TRUE((*detail)->isEnabled());
    (*detail)->trigger();
    QPointer<MCContactEmployDetailVC> card = MCContactEmployDetailVC::current();
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->employ());
    EXPECT_EQ(card->employ()->employId(), QStringLiteral("u1004"));
    card->clickAtClose();
    ASSERT_TRUE(waitUntil([&] { return card.isNull() || !card->isVisible(); }, kWaitMs));

    // While another tab shows, the application menu changes nothing.
    center.post(kNotifyTabbarChanged, {{kNotifyKeyTabKey, QStringLiteral("entContact")}});
    center.post(kNotifyAppMenuChatOnTop);
    center.post(kNotifyAppMenuChatNoInterrupt);
    EXPECT_EQ(MCChatBiz::findConversationById(id)->onTop(), 1);
    EXPECT_FALSE(MCChatBiz::findConversationById(id)->silent());

    center.post(kNotifyTabbarChanged, {{kNotifyKeyTabKey, QStringLiteral("dialog")}});
    center.post(kNotifyAppMenuChatOnTop);
    EXPECT_EQ(MCChatBiz::findConversationById(id)->onTop(), 0);
    center.post(kNotifyAppMenuChatNoInterrupt);
    EXPECT_TRUE(MCChatBiz::findConversationById(id)->silent());
    ASSERT_TRUE(waitUntil([&] { return rowOf(id).silent && rowOf(id).onTop == 0; }, kWaitMs));

    // Removing takes the row away, clears the selection and tells the messages tab.
    int cleared = 0;
    QObject context;
    center.addObserver(kNotifyMsgListClearSelection, [&](const corvanel::Notification&) { ++cleared; }, &context);
    center.post(kNotifyAppMenuChatRemove);
    EXPECT_EQ(cleared, 1);
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowOf(id) < 0; }, kWaitMs));
    EXPECT_TRUE(list->currentConversationId().isEmpty());
    EXPECT_TRUE(MCChatBiz::currentConversationId().isEmpty());

    // The enterprise notice ignores the application menu.
    const QString notice = MCConversation::conversationIdWith4EnterpriseNotice();
    std::unique_ptr<QMenu> none(list->menuForRow(list->model()->rowOf(notice)));
    center.post(kNotifyAppMenuChatRemove);
    EXPECT_EQ(cleared, 1);
    reload();
    EXPECT_GE(list->model()->rowOf(notice), 0);
}

TEST_F(DialogListVCTest, TheMessagesTabShowsWhatTheListSelectsStartingWithTheNotice)
{
    HomeRegistry::instance().clear();
    ChatArea::install();
    QStringList built;
    MCMsgHomeVC::setChatFrameFactory([&built](const MCConversationPtr& conversation, QWidget* parent) -> QWidget* {
        built.append(conversation->conversationId());
        auto* frame = new QLabel(conversation->conversationId(), parent);
        frame->setTextFormat(Qt::PlainText);
        return frame;
    });
    const HomeRegistry::TabFactory tab = HomeRegistry::instance().tab(QStringLiteral("dialog"));
    ASSERT_TRUE(tab);
    std::unique_ptr<QWidget> screen(tab(nullptr));
    auto* home = qobject_cast<MCMsgHomeVC*>(screen.get());
    ASSERT_TRUE(home);

    // The enterprise notice is on the right from the start.
    const QString notice = MCConversation::conversationIdWith4EnterpriseNotice();
    EXPECT_EQ(MCMsgHomeVC::currentDisplayConversationId(), notice);
    ASSERT_TRUE(home->chatFrame());
    EXPECT_EQ(built, QStringList({notice}));
    EXPECT_EQ(home->listVC()->currentConversationId(), notice);

    receive(QStringLiteral("u1003"), QStringLiteral("你好"));
    QPointer<QWidget> previous = home->chatFrame();
    auto& center = NotificationCenter::defaultCenter();
    center.post(kNotifyDialogSelectConversationById, {{kNotifyKeyConversationId, QStringLiteral("prv_u1003")}});
    ASSERT_TRUE(waitUntil([&] { return MCMsgHomeVC::currentDisplayConversationId() == QStringLiteral("prv_u1003"); }, kWaitMs));
    EXPECT_EQ(built.last(), QStringLiteral("prv_u1003"));
    EXPECT_EQ(qobject_cast<QLabel*>(home->chatFrame())->text(), QStringLiteral("prv_u1003"));
    EXPECT_TRUE(waitUntil([&] { return previous.isNull(); }, kWaitMs)) << "the frame shown before is gone";

    center.post(kNotifyMsgListClearSelection);
    EXPECT_TRUE(MCMsgHomeVC::currentDisplayConversationId().isEmpty());
    EXPECT_FALSE(home->chatFrame());
    MCMsgHomeVC::setChatFrameFactory({});
    HomeRegistry::instance().clear();
}

TEST_F(DialogListVCTest, AClickOnANoticeSelectsItsConversationOnlyWhileLoggedIn)
{
    QStringList selected;
    int highlighted = 0;
    QObject context;
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(kNotifyDialogSelectConversationById,
        [&](const corvanel::Notification& n) { selected.append(n.userInfo.value(kNotifyKeyConversationId).toString()); },
        &context);
    center.addObserver(kNotifySidebarShouldHighlightDialog, [&](const corvanel::Notification&) { ++highlighted; }, &context);
    notifier->delivered.append({QStringLiteral("t"), QStringLiteral("b"), {}, {}});

    UserConfig::clearSessionInMemory();
    MCMsgHomeVC::didActivateNotification({{kNotifyKeyConversationId, QStringLiteral("prv_u1003")}});
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_EQ(highlighted, 0);

    corvanel::SecretStore::instance().setFileFallbackOnly(true);
    corvanel::SecretStore::instance().setInMemoryServiceForTesting(true);
    UserConfig::setLoginAccout(session.userId, QStringLiteral("演示"), QStringLiteral("pw"), session.token,
        session.tokenSN, {}, QStringLiteral("corvanel"), false, {}, {}, {}, {}, false);
    const int removalsBefore = notifier->removals;
    MCMsgHomeVC::didActivateNotification({{kNotifyKeyConversationId, QStringLiteral("prv_u1003")}});
    EXPECT_EQ(highlighted, 1);
    EXPECT_EQ(selected, QStringList({"prv_u1003"}));
    EXPECT_EQ(notifier->removals, removalsBefore + 1);
    // Once more a moment later, for a list that was not on screen yet.
    ASSERT_TRUE(waitUntil([&] { return selected.size() == 2; }, kWaitMs));
    EXPECT_EQ(selected.last(), QStringLiteral("prv_u1003"));

    // A notice without a conversation selects nothing.
    MCMsgHomeVC::didActivateNotification({});
    EXPECT_EQ(highlighted, 1);
    UserConfig::clearSessionInMemory();
}


namespace {

// The desktop's notification service as seen on the bus: records each notice and answers a
// click the way a real one does, with ActionInvoked. It runs on a thread of its own, as a
// service in another process would, since the client waits for its answers.
class FakeNoticeService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Shown> snapshot()
    {
        QMutexLocker lock(&mutex);
        return shown;
    }
    QList<uint> closedIds()
    {
        QMutexLocker lock(&mutex);
        return closed;
    }
    // A click on the notice (or one of its buttons).
    void click(uint id, const QString& action)
    {
        QMetaObject::invokeMethod(this, [this, id, action] { emit ActionInvoked(id, action); });
    }
    // A click as some services report it: the notice's close first, then the action.
    void clickClosingFirst(uint id)
    {
        QMetaObject::invokeMethod(this, [this, id] {
            emit NotificationClosed(id, 2);
            emit ActionInvoked(id, QStringLiteral("default"));
        });
    }

public slots:
    QStringList GetCapabilities() { return { QStringLiteral("actions"), QStringLiteral("body") }; }
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
        const QStringList& actions, const QVariantMap&, int)
    {
        QMutexLocker lock(&mutex);
        const uint id = 100 + uint(shown.size());
        shown.append({ id, summary, body, actions });
        return id;
    }
    void CloseNotification(uint id)
    {
        QMutexLocker lock(&mutex);
        closed.append(id);
    }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QMutex mutex;
    QList<Shown> shown;
    QList<uint> closed;
};

// A session bus of the test's own, so the desktop's notices are never touched.
class PrivateSessionBus {
public:
    static constexpr int kBusWaitMs = 10000;
    bool start()
    {
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments({ QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        daemon.start();
        if (!daemon.waitForStarted(kBusWaitMs)) {
            return false;
        }
        while (!daemon.canReadLine() && daemon.waitForReadyRead(kBusWaitMs)) {
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateSessionBus()
    {
        daemon.terminate();
        daemon.waitForFinished(kBusWaitMs);
    }
    QProcess daemon;
    QString address;
};

} // namespace

TEST_F(DialogListVCTest, ClickingANewMessageNoticeRestoresTheWindowAndOpensTheChat)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << "dbus-daemon is needed: " << bus.daemon.errorString().toStdString();
    {
        QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("notice-service"));
        ASSERT_TRUE(service.isConnected());
    }
    QThread serviceThread;
    serviceThread.start();
    auto stopThread = qScopeGuard([&] {
        serviceThread.quit();
        serviceThread.wait();
    });
    FakeNoticeService fake;
    fake.moveToThread(&serviceThread);
    // Registered from its own thread, which its adaptor must live in.
    bool registered = false;
    QMetaObject::invokeMethod(&fake, [&] {
        QDBusConnection service(QStringLiteral("notice-service"));
        registered = service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && service.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(registered);
    const auto unregister = qScopeGuard([&] {
        QMetaObject::invokeMethod(&fake, [] {
            QDBusConnection service(QStringLiteral("notice-service"));
            service.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }, Qt::BlockingQueuedConnection);
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-service"));
    });
    notifier = nullptr;
    corvanel::DesktopNotifier::setShared(std::make_unique<corvanel::FreedesktopNotifier>(QStringLiteral("Corvanel"), bus.address));

    // The messages tab in a window that went down to the task bar, with a user logged in.
    HomeRegistry::instance().clear();
    ChatArea::install();
    MCMsgHomeVC::setChatFrameFactory([](const MCConversationPtr& conversation, QWidget* parent) -> QWidget* {
        return new QLabel(conversation->conversationId(), parent);
    });
    std::unique_ptr<QWidget> screen(HomeRegistry::instance().tab(QStringLiteral("dialog"))(nullptr));
    screen->resize(800, 600);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    screen->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return screen->isMinimized(); }, kWaitMs));
    corvanel::SecretStore::instance().setFileFallbackOnly(true);
    corvanel::SecretStore::instance().setInMemoryServiceForTesting(true);
    UserConfig::setLoginAccout(session.userId, QStringLiteral("演示"), QStringLiteral("pw"), session.token,
        session.tokenSN, {}, QStringLiteral("corvanel"), false, {}, {}, {}, {}, false);

    // Two notices on the desktop; the user clicks the first one.
    receive(QStringLiteral("u1003"), QStringLiteral("第一条"));
    ASSERT_TRUE(waitUntil([&] { return fake.snapshot().size() == 1; }, kWaitMs));
    receive(QStringLiteral("u1004"), QStringLiteral("第二条"));
    ASSERT_TRUE(waitUntil([&] { return fake.snapshot().size() == 2; }, kWaitMs));
    EXPECT_EQ(fake.snapshot().first().body, QStringLiteral("第一条"));
    ASSERT_GE(fake.snapshot().first().actions.size(), 2);
    EXPECT_EQ(fake.snapshot().first().actions.first(), QStringLiteral("default")) << "a notice without a default action cannot be clicked";

    // Another program's notice and another action are not ours to handle.
    fake.click(7, QStringLiteral("default"));
    fake.click(fake.snapshot().first().id, QStringLiteral("reply"));
    fake.click(fake.snapshot().first().id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return MCMsgHomeVC::currentDisplayConversationId() == QStringLiteral("prv_u1003"); }, kWaitMs))
        << MCMsgHomeVC::currentDisplayConversationId().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !screen->isMinimized() && screen->isVisible(); }, kWaitMs));
    EXPECT_EQ(qobject_cast<QLabel*>(static_cast<MCMsgHomeVC*>(screen.get())->chatFrame())->text(), QStringLiteral("prv_u1003"));

    // The click withdrew the other notice; a new one comes while the window is in the tray.
    EXPECT_TRUE(waitUntil([&] { return fake.closedIds().contains(fake.snapshot().at(1).id); }, kWaitMs));
    screen->hide();
    receive(QStringLiteral("u1004"), QStringLiteral("第三条"));
    ASSERT_TRUE(waitUntil([&] { return fake.snapshot().size() == 3; }, kWaitMs));
    fake.click(fake.snapshot().last().id, QStringLiteral("default"));
    // The window is hidden until the click comes; the earlier click's second selection (it
    // follows it after a while) may come before it.
    ASSERT_TRUE(waitUntil([&] {
        return screen->isVisible() && MCMsgHomeVC::currentDisplayConversationId() == QStringLiteral("prv_u1004");
    }, kWaitMs)) << MCMsgHomeVC::currentDisplayConversationId().toStdString();

    // A service that reports the notice closed before the click it took: the click still counts.
    screen->hide();
    receive(QStringLiteral("u1003"), QStringLiteral("第四条"));
    ASSERT_TRUE(waitUntil([&] { return fake.snapshot().size() == 4; }, kWaitMs));
    fake.clickClosingFirst(fake.snapshot().last().id);
    ASSERT_TRUE(waitUntil([&] {
        return screen->isVisible() && MCMsgHomeVC::currentDisplayConversationId() == QStringLiteral("prv_u1003");
    }, kWaitMs)) << MCMsgHomeVC::currentDisplayConversationId().toStdString();

    screen.reset();
    corvanel::DesktopNotifier::setShared(nullptr);
    MCMsgHomeVC::setChatFrameFactory({});
    HomeRegistry::instance().clear();
    UserConfig::clearSessionInMemory();
}

// The preview line once had 18 fixed pixels: in a font whose lines are taller the bottom was cut,
// and "u_peer" read "u peer". Each line is now as high as its font's, inside the row.
TEST(DialogRowLinesTest, ThePreviewKeepsTheBottomOfItsTextInEveryFont)
{
    const QFont appFont = QGuiApplication::font();
    const auto restore = qScopeGuard([&] { QGuiApplication::setFont(appFont); });
    QFont cjk(QStringLiteral("WenQuanYi Micro Hei"));
    cjk.setPointSizeF(appFont.pointSizeF());
    const struct {
        const char* name;
        QFont font;
    } cases[] = { { "applicationFont", appFont }, { "chineseFont", cjk } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::setFont(c.font);
        MCDialogCellDelegate delegate;
        const QFontMetrics title(MCDialogCellDelegate::titleFont());
        const QFontMetrics preview(MCDialogCellDelegate::previewFont());
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300, 0);
        const int height = delegate.sizeHint(option, {}).height();
        EXPECT_GE(height, 60);
        EXPECT_GE(height, title.height() + preview.height());
        const QRect row(0, 0, 300, height);
        const QRect previewLine = MCDialogCellDelegate::previewRect(row, row.right());
        EXPECT_GE(previewLine.height(), preview.height());
        EXPECT_LE(previewLine.bottom(), row.bottom());
        EXPECT_GT(previewLine.top(), MCDialogCellDelegate::titleRect(row, row.right()).bottom());
        // The row as drawn, with and without the underscore: it must show.
        const auto drawn = [&](const QString& preview) {
            MCDialogRow content;
            content.conversationId = QStringLiteral("prv_u1003");
            content.title = QStringLiteral("u_peer");
            content.preview = preview;
            QStandardItemModel model(1, 1);
            model.setData(model.index(0, 0), QVariant::fromValue(content), MCDialogListModel::RowRole);
            QImage image(row.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            QStyleOptionViewItem paintOption;
            paintOption.rect = row;
            delegate.paint(&painter, paintOption, model.index(0, 0));
            painter.end();
            return image.copy(QRect(previewLine.left(), previewLine.top(), previewLine.width(), row.height() - previewLine.top()));
        };
        EXPECT_NE(drawn(QStringLiteral("u_peer")), drawn(QStringLiteral("u peer"))) << "the underscore was cut off";
    }
}

#include "MCDialogListVCTest.moc"
