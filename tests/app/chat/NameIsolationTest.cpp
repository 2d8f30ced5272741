// A name with a right-to-left override ("刘洋" U+202E "gnp.exe") showed as "刘洋exe.png" and
// ran into the words after it ("午餐(人5) 小分队"): the chat screens isolate names wherever
// they draw them, and the marks neither show nor take room.

#include "chat/MCChatDialogVC.h"
#include "chat/MCDialogListModel.h"
#include "chat/MCDialogListVC.h"
#include "chat/MCDialogUpdates.h"
#include "shell/IsolatedText.h"
#include "shell/UICommon.h"

#include "DrawnText.h"
#include "LinkedClientFixture.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <platform/DesktopNotifier.h>

#include <testserver/ChatService.h>

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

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
    QTextLayout layout(text, QFont());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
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

class NameIsolationScreensTest : public LinkedClientTest {
protected:
    void TearDown() override
    {
        screens.clear();
        LinkedClientTest::TearDown();
    }

    template <typename T>
    T* keep(std::unique_ptr<T> widget)
    {
        T* raw = widget.get();
        screens.push_back(std::move(widget));
        return raw;
    }

    std::vector<std::unique_ptr<QWidget>> screens;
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
    const auto openPrivateChat = [this]() -> QWidget* {
        const MCConversationPtr conversation = MCChatBiz::findConversationById(kPrivateConversation);
        EXPECT_TRUE(conversation);
        if (!conversation) {
            return nullptr;
        }
        auto* dialog = keep(std::make_unique<MCChatDialogVC>(conversation));
        dialog->resize(700, 500);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        return dialog;
    };
    const QList<ChatScreenCase> cases {
        { "conversation_list", [&](const MCConversationPtr&) { return openList(); } },
        { "chat_header",
            [this](const MCConversationPtr& conversation) -> QWidget* {
                auto* dialog = keep(std::make_unique<MCChatDialogVC>(conversation));
                dialog->resize(700, 500);
                dialog->show();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
                return dialog;
            } },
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
        QStringList lines;
        EXPECT_TRUE(corvanel::test::waitUntil(
            [&] {
                lines = corvanel::test::DrawnText::linesOf(screen).filter(QStringLiteral("小分队"));
                return !lines.filter(c.awaited).isEmpty();
            },
            30000))
            << lines.join(u'|').toStdString();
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

} // namespace
