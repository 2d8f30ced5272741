// A name with a right-to-left override ("刘洋" U+202E "gnp.exe") showed as "刘洋exe.png" and
// ran into the words after it ("午餐(人5) 小分队"): the chat screens isolate names wherever
// they draw them, and the marks neither show nor take room.

#include "chat/MCChatDialogVC.h"
#include "chat/MCDialogListModel.h"
#include "chat/MCDialogListVC.h"
#include "chat/MCDialogUpdates.h"
#include "chat/MCHistoryMessagesVC.h"
#include "chat/MCMsgMainSearchVC.h"
#include "shell/AppNotifications.h"
#include "shell/IsolatedText.h"
#include "shell/UICommon.h"

#include "DrawnText.h"
#include "ChatScreensFixture.h"
#include "../../../testserver/src/HistoryService.h"

#include <FormPost.h>

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <platform/DesktopNotifier.h>

#include <testserver/ChatService.h>
#include <testserver/Company.h>

#include <QFontMetrics>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using corvanel::testserver::ChatService;

const QString kFsi(IsolatedText::kFirstStrongIsolate);
const QString kPdi(IsolatedText::kPopDirectionalIsolate);
const QString kGroupConversation = MCConversation::conversationIdWithGroupId(2002);
// Named below with a direction control; an id no other test knows, as the name stays.
const QString kColleague = QStringLiteral("u5801");
const QString kPrivateConversation = QStringLiteral("prv_u5801");

// Where each character of the text lands, left to right, laid out as a screen lays out
// one line.
QList<qreal> xOfEachCharacter(const QString& text)
{
    const auto layout = corvanel::test::DrawnText::oneLine(text);
    const QTextLine line = layout->lineAt(0);
    QList<qreal> xs;
    for (int i = 0; i < text.size(); ++i) {
        xs.append(line.cursorToX(i));
    }
    return xs;
}

// The words after the name stay after it, whatever the name holds; the name keeps its own
// characters together. Checked on Qt's own line layout, which the screens draw with.
TEST(NameIsolation, TheWordsAfterANameStayAfterIt)
{
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        { "override", QStringLiteral("午餐\u202E小分队") },
        { "overrideLatin", QStringLiteral("刘洋\u202Egnp.exe") },
        { "strayPop", QStringLiteral("刘洋\u2069\u202Egnp.exe") },
        { "embedding", QStringLiteral("刘洋\u202Bgnp.exe") },
        { "rightToLeftName", QStringLiteral("\u05D3\u05E0\u05D9") },
    };
    const QString after = QStringLiteral(" (5人)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = IsolatedText::isolated(c.text);
        const QString line = shown + after;
        const QList<qreal> xs = xOfEachCharacter(line);
        const qreal wordsStart = xs.at(shown.size() + 1); // the "(" of our own words
        for (int i = 0; i < shown.size(); ++i) {
            EXPECT_LT(xs.at(i), wordsStart) << "character " << i << " of the name";
        }
        // Our words read left to right as written.
        for (int i = shown.size() + 1; i + 1 < line.size(); ++i) {
            EXPECT_LT(xs.at(i), xs.at(i + 1)) << i;
        }
        // Without the isolation the override would take our words along.
        if (QString(c.name).startsWith(QLatin1String("override"))) {
            const QString bare = c.text + after;
            const QList<qreal> bareXs = xOfEachCharacter(bare);
            EXPECT_GT(bareXs.at(c.text.size() + 1), bareXs.at(c.text.size() + 2)) << "the fault this guards against";
        }
    }
}

// The marks take no room: measured and cut with an ellipsis, an isolated name looks exactly
// like the bare one.
TEST(NameIsolation, TheMarksTakeNoRoomWhenMeasuredOrElided)
{
    const QFontMetrics metrics { QFont() };
    const QString name = QStringLiteral("张伟Zhang Wei 市场部华东区域销售经理");
    const QString shown = IsolatedText::isolated(name);
    EXPECT_EQ(metrics.horizontalAdvance(shown), metrics.horizontalAdvance(name));
    for (const int width : { 40, 90, 160, metrics.horizontalAdvance(name) + 4 }) {
        QString elided = metrics.elidedText(shown, Qt::ElideRight, width);
        EXPECT_LE(metrics.horizontalAdvance(elided), width) << width;
        EXPECT_EQ(elided.remove(kFsi).remove(kPdi), metrics.elidedText(name, Qt::ElideRight, width)) << width;
    }
    EXPECT_EQ(IsolatedText::isolated(QString()), QString()) << "nothing to show, nothing added";
}

// Isolates a text already holds in pairs stay (a group the server named after its members);
// marks that do not pair up go, so ours always close what they open. Names a notice holds bare
// are isolated, the longest first, and never twice.
TEST(NameIsolation, PairedIsolatesStayAndBareKnownNamesAreIsolated)
{
    const QString a = QStringLiteral("李伟\u202Egnp.exe");
    const QString b = QStringLiteral("王芳");
    const struct {
        const char* name;
        QString text;
        QString isolated;
    } texts[] = {
        { "paired", kFsi + a + kPdi + QStringLiteral("、") + kFsi + b + kPdi,
            kFsi + kFsi + a + kPdi + QStringLiteral("、") + kFsi + b + kPdi + kPdi },
        { "strayClose", QStringLiteral("刘洋\u2069\u202Egnp"), kFsi + QStringLiteral("刘洋\u202Egnp") + kPdi },
        { "leftOpen", QStringLiteral("刘洋\u2067gnp"), kFsi + QStringLiteral("刘洋gnp") + kPdi },
        { "closeBeforeOpen", QStringLiteral("\u2069刘\u2066洋\u2069\u2068"), kFsi + QStringLiteral("刘\u2066洋\u2069") + kPdi },
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(IsolatedText::isolated(t.text), t.isolated);
    }
    const struct {
        const char* name;
        QString text;
        QStringList names;
        QString shown;
    } notices[] = {
        { "bare", a + QStringLiteral("将") + b + QStringLiteral("移出了群组"), { b, a },
            kFsi + a + kPdi + QStringLiteral("将") + kFsi + b + kPdi + QStringLiteral("移出了群组") },
        { "alreadyIsolated", kFsi + a + kPdi + QStringLiteral("解散了群组"), { a }, kFsi + a + kPdi + QStringLiteral("解散了群组") },
        { "longestFirst", QStringLiteral("王芳芳退出了群组"), { b, QStringLiteral("王芳芳") },
            kFsi + QStringLiteral("王芳芳") + kPdi + QStringLiteral("退出了群组") },
        { "oneCharacterNames", QStringLiteral("王退出了群组"), { QStringLiteral("王"), QString() }, QStringLiteral("王退出了群组") },
    };
    for (const auto& n : notices) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(IsolatedText::withNamesIsolated(n.text, n.names), n.shown);
    }
}

class NameIsolationScreensTest : public ChatScreensTest {
protected:
    // The chat of the stored conversation, shown; nullptr when there is none.
    QWidget* openChat(const QString& conversationId)
    {
        const MCConversationPtr conversation = MCChatBiz::findConversationById(conversationId);
        EXPECT_TRUE(conversation) << conversationId.toStdString();
        return conversation ? openChat(conversation) : nullptr;
    }

    // The lines the screen draws with the name ("…小分队") once each of `awaited` shows in one.
    static QStringList linesWithName(QWidget* screen, const QStringList& awaited)
    {
        QStringList lines;
        EXPECT_TRUE(corvanel::test::waitUntil(
            [&] {
                lines = corvanel::test::DrawnText::linesOf(screen).filter(QStringLiteral("小分队"));
                return std::all_of(awaited.cbegin(), awaited.cend(),
                    [&](const QString& text) { return !lines.filter(text).isEmpty(); });
            },
            30000))
            << lines.join(u'|').toStdString();
        return lines;
    }

    QWidget* openChat(const MCConversationPtr& conversation)
    {
        auto* dialog = keep(std::make_unique<MCChatDialogVC>(conversation));
        dialog->resize(700, 500);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        return dialog;
    }
};

struct ChatScreenCase {
    const char* name;
    // Shows a conversation titled with the name; answers the widget that draws it.
    std::function<QWidget*(const MCConversationPtr& conversation)> open;
    // Drawn once the screen shows what the case is about.
    QString awaited = QStringLiteral("小分队");
};

TEST_F(NameIsolationScreensTest, TheListAndTheChatHeaderIsolateTheName)
{
    const QString name = QStringLiteral("午餐\u202E小分队");
    // A colleague of that name writes to the user, privately.
    C2Biz::addTempEmploy(EmployEntity::employWithId(kColleague, name, QString(), QString(), QString()));
    const auto fromColleague = [this](const QString& text) {
        const qint64 id = ChatService::deliverText(server, kColleague, session.userId, text);
        EXPECT_GT(id, 0);
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return rows(QString::number(id)) == 1; }, 30000));
        return id;
    };
    const auto revokedByColleague = [this, fromColleague] {
        const qint64 id = fromColleague(QStringLiteral("说错了"));
        EXPECT_EQ(ChatService::pushRevoke(server, session.userId, id, kColleague), 1);
        EXPECT_TRUE(corvanel::test::waitUntil(
            [&] {
                const MCConversationPtr c = MCChatBiz::findConversationById(kPrivateConversation);
                return c && c->lastMsgStringContent().contains(QStringLiteral("撤回"));
            },
            30000));
    };
    const auto openList = [this]() -> QWidget* {
        auto* list = keep(std::make_unique<MCDialogListVC>());
        list->resize(300, 600);
        list->show();
        QSignalSpy reloaded(list, &MCDialogListVC::reloaded);
        list->reloadAllConversation(false);
        EXPECT_TRUE(corvanel::test::waitUntil(
            [&] { return !reloaded.isEmpty() && !list->model()->isLoading() && list->model()->rowOf(kGroupConversation) >= 0; },
            30000));
        return list;
    };
    const auto openPrivateChat = [this]() -> QWidget* { return openChat(kPrivateConversation); };
    const QList<ChatScreenCase> cases {
        { "conversation_list", [&](const MCConversationPtr&) { return openList(); } },
        { "chat_header", [this](const MCConversationPtr& conversation) -> QWidget* { return openChat(conversation); } },
        { "revoke_in_the_list",
            [&](const MCConversationPtr&) -> QWidget* {
                revokedByColleague();
                return openList();
            },
            QStringLiteral("撤回") },
        { "revoke_in_the_chat",
            [&](const MCConversationPtr&) -> QWidget* {
                revokedByColleague();
                return openPrivateChat();
            },
            QStringLiteral("撤回") },
        { "mention_in_the_list",
            [&](const MCConversationPtr&) -> QWidget* {
                fromColleague(QStringLiteral("@") + name + QStringLiteral(" 好的"));
                return openList();
            },
            QStringLiteral("好的") },
        { "mention_in_a_bubble",
            [&](const MCConversationPtr&) -> QWidget* {
                fromColleague(QStringLiteral("@") + name + QStringLiteral(" 好的"));
                return openPrivateChat();
            },
            QStringLiteral("好的") },
    };
    for (const ChatScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        MCConversationPtr conversation = MCConversation::create();
        conversation->setConversationId(kGroupConversation);
        conversation->setType(MCChatType::Group);
        conversation->setDisplayTitle(name);
        // The last message came from a member of the same name: the list's "name: text" too.
        conversation->setLastMsgStringContent(name + QStringLiteral(": 最后一条"));
        conversation->setLastMsgSenderName(name);
        conversation->setDisplayTime(QStringLiteral("10:30"));
        conversation->setLastTimestamp(corvanel::Clock::nowSeconds());
        MCConversationCache::insertConversation(conversation);
        QWidget* screen = c.open(conversation);
        // A row that fails leaves the next rows to be tried.
        ASSERT_NE(screen, nullptr);
        ASSERT_FALSE(HasFatalFailure());
        const QStringList lines = linesWithName(screen, { c.awaited });
        for (const QString& line : lines) {
            EXPECT_EQ(line.count(kFsi), 1) << line.toStdString();
            EXPECT_EQ(line.count(kPdi), 1) << line.toStdString();
            EXPECT_LT(line.indexOf(kFsi), line.indexOf(QStringLiteral("午餐"))) << line.toStdString();
            // The words after the name come after its end.
            for (const QString& after : { QStringLiteral("撤回"), QStringLiteral("好的"), QStringLiteral("最后一条") }) {
                if (line.contains(after)) {
                    EXPECT_LT(line.indexOf(kPdi), line.indexOf(after)) << line.toStdString();
                }
            }
        }
        if (c.name == std::string("conversation_list")) {
            EXPECT_FALSE(lines.filter(QStringLiteral("最后一条")).isEmpty()) << lines.join(u'|').toStdString();
        }
        // Shown, not stored: the conversation keeps its title and preview as they came.
        EXPECT_EQ(conversation->displayTitle(), name);
        EXPECT_EQ(conversation->lastMsgStringContent(), name + QStringLiteral(": 最后一条"));
        screens.clear();
    }
}

// A desktop notice names the sender apart, in its title and where the body joins the name
// with the text; the message keeps its text as it came.
TEST_F(NameIsolationScreensTest, ANoticeIsolatesTheSendersName)
{
    const QString name = QStringLiteral("午餐\u202E小分队");
    C2Biz::addTempEmploy(EmployEntity::employWithId(kColleague, name, QString(), QString(), QString()));
    auto fake = std::make_unique<corvanel::FakeDesktopNotifier>();
    corvanel::FakeDesktopNotifier* notifier = fake.get();
    corvanel::DesktopNotifier::setShared(std::move(fake));
    UICommon::resetSysNotifyHistory();
    MCNewMessageNotifier::setPresentationRule([] { return true; });
    const struct {
        const char* name;
        qint64 chatType;
        QString to;
        QString body;
    } cases[] = {
        { "private", MCChatType::Private, session.userId, QStringLiteral("开会了") },
        { "group", MCChatType::Group, QStringLiteral("2002"), IsolatedText::isolated(name) + QStringLiteral(": 开会了") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifier->delivered.clear();
        UICommon::resetSysNotifyHistory();
        MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("开会了"), c.chatType, c.to);
        message->setDirection(MCDirection::Incoming);
        message->setFrom(kColleague);
        message->setLocalRead(false);
        MCNewMessageNotifier::notify({ message });
        ASSERT_EQ(notifier->delivered.size(), 1);
        EXPECT_EQ(notifier->delivered.first().title, IsolatedText::isolated(name));
        EXPECT_EQ(notifier->delivered.first().body, c.body);
        EXPECT_EQ(message->bodyAs<MCTextMessageBody>()->stringText(), QStringLiteral("开会了"));
    }
    MCNewMessageNotifier::setPresentationRule({});
    corvanel::DesktopNotifier::setShared(nullptr);
}

// Texts that hold a name and come whole from a server (a group notice, a history page) or
// from a search: the history panel's rows, the search's rows and the group notices in the chat
// draw the name apart from the words after it. The local server isolates the names of its
// notices; a notice whose names come bare still shows the names the client knows isolated.
TEST_F(NameIsolationScreensTest, HistorySearchAndGroupNoticesIsolateTheName)
{
    const QString name = QStringLiteral("午餐\u202E小分队");
    C2Biz::addTempEmploy(EmployEntity::employWithId(kColleague, name, QString(), QString(), QString()));
    // The colleague is also a member (and an administrator) of the lunch group on the server.
    corvanel::testserver::Employee colleague;
    colleague.id = kColleague;
    colleague.departmentId = server.company().employee(QStringLiteral("u1026"))->departmentId;
    colleague.name = colleague.nameEn = name;
    server.company().employees.append(colleague);
    corvanel::testserver::Group* lunch = server.company().group(QStringLiteral("2002"));
    ASSERT_TRUE(lunch);
    lunch->memberIds.append(kColleague);
    lunch->adminIds.append(kColleague);
    bool stored = false;
    MCGroupBiz::downloadAllGroupAndSave2DB([&](bool, const QList<ChatGroupEntityPtr>&) { stored = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return stored; }, 30000));
    QNetworkAccessManager nam;

    const QString mention = QStringLiteral("@") + name + QStringLiteral(" 好的");
    const auto noticeCount = [this] {
        return scalar("SELECT COUNT(1) FROM message WHERE cid = ? AND `from` = 'group_system'", kGroupConversation).toInt();
    };
    const auto noticeThen = [&](const std::function<void()>& send) -> QWidget* {
        const int before = noticeCount();
        send();
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return noticeCount() == before + 1; }, 30000));
        return openChat(kGroupConversation);
    };
    const struct {
        const char* name;
        std::function<QWidget*()> open;
        QStringList after; // our words, drawn after the name
    } cases[] = {
        { "history_row",
            [&]() -> QWidget* {
                corvanel::testserver::HistoryService::addPrivateMessage(
                    server, kColleague, session.userId, mention, QDateTime::currentMSecsSinceEpoch());
                MCChatBiz::createOrUpdateConversationWithEmployId(kColleague);
                const MCConversationPtr conversation = MCChatBiz::findConversationById(kPrivateConversation);
                EXPECT_TRUE(conversation);
                if (!conversation) {
                    return nullptr;
                }
                auto* window = keep(std::make_unique<QWidget>());
                window->resize(300, 600);
                auto* panel = new MCHistoryMessagesVC(conversation, window);
                panel->setGeometry(0, 0, 300, 600);
                window->show();
                EXPECT_TRUE(corvanel::test::waitUntil([&] { return !panel->model()->rows().isEmpty(); }, 30000));
                return window;
            },
            { QStringLiteral("好的") } },
        { "search_row",
            [&]() -> QWidget* {
                const qint64 id = ChatService::deliverText(server, kColleague, session.userId, mention);
                EXPECT_TRUE(corvanel::test::waitUntil([&] { return rows(QString::number(id)) == 1; }, 30000));
                auto* view = keep(std::make_unique<MCMsgMainSearchVC>());
                view->resize(300, 400);
                view->show();
                QSignalSpy finished(view, &MCMsgMainSearchVC::searchFinished);
                corvanel::NotificationCenter::defaultCenter().post(
                    kNotifyMsgMainSearchKeywordChanged, { { kNotifyKeyKeyword, QStringLiteral("好的") } });
                EXPECT_TRUE(!finished.isEmpty() || finished.wait(corvanel::test::kPatienceMs));
                return view;
            },
            { QStringLiteral("好的") } },
        { "notice_of_the_local_server",
            [&]() -> QWidget* {
                return noticeThen([&] {
                    const QVariantMap reply = corvanel::test::postForm(nam, server.baseUrl(),
                        server.createSession(kColleague).token, QStringLiteral("vclient/group/updateGroupName"),
                        { { QStringLiteral("groupId"), QStringLiteral("2002") },
                            { QStringLiteral("groupName"), QStringLiteral("午餐会") } },
                        30000);
                    EXPECT_EQ(reply.value(QStringLiteral("result")).toInt(), 0);
                });
            },
            { QStringLiteral("将群名称改为") } },
        { "notice_with_the_name_bare",
            [&]() -> QWidget* {
                return noticeThen([&] {
                    QVariantMap form { { QStringLiteral("senderId"), QStringLiteral("group_system") },
                        { QStringLiteral("target"), QStringLiteral("2002") }, { QStringLiteral("msgType"), 61 },
                        { QStringLiteral("contentType"), QStringLiteral("ACTION") },
                        { QStringLiteral("content"), name + QStringLiteral("更换了群头像") },
                        { QStringLiteral("extAttr0"), 0 } };
                    EXPECT_GT(ChatService::deliverToEach(server, { session.userId }, form), 0);
                });
            },
            { QStringLiteral("更换了群头像") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* screen = c.open();
        ASSERT_NE(screen, nullptr);
        ASSERT_FALSE(HasFatalFailure());
        const QStringList lines = linesWithName(screen, c.after);
        for (const QString& line : lines) {
            EXPECT_GE(line.count(kFsi), 1) << line.toStdString();
            EXPECT_EQ(line.count(kFsi), line.count(kPdi)) << line.toStdString();
            EXPECT_LT(line.indexOf(kFsi), line.indexOf(QStringLiteral("午餐"))) << line.toStdString();
            EXPECT_LT(line.indexOf(QStringLiteral("小分队")), line.indexOf(kPdi)) << line.toStdString();
            for (const QString& after : c.after) {
                if (line.contains(after)) {
                    EXPECT_LT(line.indexOf(kPdi), line.indexOf(after)) << line.toStdString();
                }
            }
        }
        screens.clear();
    }
}

} // namespace
