// A mention of a member whose name has words ("Zhang Jing" led by a right-to-left override,
// "דוד כהן", "فاطمة الزهراء") isolated only its first word: the bubble read "@gnahZ Jing" and the
// right-to-left names came out with their words left to right. A search row cut a name at the
// keyword and isolated the pieces apart ("gnahZ Jing"). Each name now reads as it does on its
// own, wherever a mention or a highlighted name is drawn.

#include "chat/MCChatDialogVC.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCCollectionDetailVC.h"
#include "chat/MCCollectionHomeVC.h"
#include "chat/MCDialogListModel.h"
#include "chat/MCDialogListVC.h"
#include "chat/MCHistoryMessagesVC.h"
#include "chat/MCMsgMainSearchVC.h"
#include "chat/MCMsgSearchModel.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include "DrawnText.h"
#include "ChatScreensFixture.h"
#include "../../../testserver/src/HistoryService.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCTextMessageBody.h>

#include <testserver/ChatService.h>
#include <testserver/Company.h>

#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QTextBrowser>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using corvanel::testserver::ChatService;

const QString kOverride = QStringLiteral("\u202EZhang Jing"); // shows as "gniJ gnahZ"
const QString kHebrew = QStringLiteral("\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF"); // דוד כהן
const QString kArabic = QStringLiteral("\u0641\u0627\u0637\u0645\u0629 \u0627\u0644\u0632\u0647\u0631\u0627\u0621"); // فاطمة الزهراء

// What a reader sees of a name on its own, left to right.
QString seen(const QString& name)
{
    if (name == kOverride) {
        return QStringLiteral("gniJ gnahZ");
    }
    QString reversed; // the right-to-left names: their characters from the last to the first
    for (auto c = name.crbegin(); c != name.crend(); ++c) {
        reversed += *c;
    }
    return reversed;
}

// The characters of one line as a reader sees them, left to right, drawn as Qt lays out a line
// (the runs it draws, each turned round where it is laid right to left); the direction
// controls, which take no room, are left out.
QString visualText(const QString& text)
{
    const auto layout = corvanel::test::DrawnText::oneLine(text);
    return corvanel::test::DrawnText::visualLinesPainted(QSize(10000, 100), [&](QPainter& painter) {
        layout->draw(&painter, QPointF(0, 0));
    }).join(QString());
}

} // namespace

// The text of a shown message and of a preview, laid out as a line: each picked name, spaces
// and all, reads as on its own, and the words after it stay after it. A name the conversation
// does not know falls back to the first word, and the override still ends there.
TEST(MentionNames, APickedNameIsIsolatedWhole)
{
    const QStringList members { kOverride, kHebrew, kArabic, QStringLiteral("王芳") };
    const struct {
        const char* name;
        QString text;
        QString seen;
    } cases[] = {
        { "override", QStringLiteral("@") + kOverride + QStringLiteral(" 好的"), QStringLiteral("@") + seen(kOverride) + QStringLiteral(" 好的") },
        { "hebrew", QStringLiteral("@") + kHebrew + QStringLiteral(" 好的"), QStringLiteral("@") + seen(kHebrew) + QStringLiteral(" 好的") },
        { "arabic", QStringLiteral("@") + kArabic + QStringLiteral(" 好的"), QStringLiteral("@") + seen(kArabic) + QStringLiteral(" 好的") },
        { "threeInALine",
            QStringLiteral("请 @") + kOverride + QStringLiteral(" @") + kHebrew + QStringLiteral(" @") + kArabic + QStringLiteral(" 看看"),
            QStringLiteral("请 @") + seen(kOverride) + QStringLiteral(" @") + seen(kHebrew) + QStringLiteral(" @") + seen(kArabic)
                + QStringLiteral(" 看看") },
        { "everyone", QStringLiteral("@全体成员 开会"), QStringLiteral("@全体成员 开会") },
        { "notAMember", QStringLiteral("@\u202ELi Lei 好的"), QStringLiteral("@iL Lei 好的") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visualText(MCChatMention::isolatedMentions(c.text, members + MCChatMention::everyoneNames())), c.seen);
        QTextDocument document;
        document.setPlainText(c.text);
        MCChatMention::isolateMentions(document, members + MCChatMention::everyoneNames());
        EXPECT_EQ(visualText(document.toPlainText()), c.seen);
        // The marks come out again: what is copied or sent is the text as written.
        MCChatMention::removeMarks(document);
        EXPECT_EQ(document.toPlainText(), c.text);
    }
}

// A search row lays its line out as one text: the name reads as on its own, and the keyword is
// coloured where it lands in it (for a name turned round, at its left).
TEST(MentionNames, ASearchRowHighlightsInsideTheWholeName)
{
    const QColor red = UICommon::colorWithHex(QStringLiteral("FB4F4B"));
    const struct {
        const char* name;
        MCSearchHit::Kind kind;
        QString text; // the person's name, or the message text of a chat hit
        QString keyword;
        QString line; // how the drawn line starts, as seen (a suffix may follow)
        QString red; // the coloured part, as seen
        int redAt; // where it starts in the line
    } cases[] = {
        { "overrideName", MCSearchHit::Kind::Employ, kOverride, QStringLiteral("Jing"), QStringLiteral("gniJ gnahZ"),
            QStringLiteral("gniJ"), 0 },
        { "hebrewName", MCSearchHit::Kind::Employ, kHebrew, QStringLiteral("\u05DB\u05D4\u05DF"), seen(kHebrew),
            seen(QStringLiteral("\u05DB\u05D4\u05DF")), 0 },
        { "plainName", MCSearchHit::Kind::Employ, QStringLiteral("Zhang Jing"), QStringLiteral("Jing"),
            QStringLiteral("Zhang Jing"), QStringLiteral("Jing"), 6 },
        { "mentionInAMessage", MCSearchHit::Kind::Chat, QStringLiteral("@") + kOverride + QStringLiteral(" 好的"),
            QStringLiteral("Jing"), QStringLiteral("@gniJ gnahZ 好的"), QStringLiteral("gniJ"), 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MCSearchHit hit;
        hit.kind = c.kind;
        if (c.kind == MCSearchHit::Kind::Employ) {
            hit.name = c.text;
            hit.suffix = QStringLiteral(" (市场部)");
        } else {
            hit.name = QStringLiteral("午餐群");
            hit.text = c.text;
            hit.mentionNames = { kOverride };
        }
        MCSearchResult result;
        result.keyword = c.keyword;
        (c.kind == MCSearchHit::Kind::Chat ? result.chat : result.contact).append(hit);
        MCMsgSearchModel model;
        model.setResult(result);
        QListView view;
        view.setModel(&model);
        view.setItemDelegate(new MCMsgSearchDelegate(&view));
        view.resize(500, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QStringList lines = corvanel::test::DrawnText::visualLinesOf(view.viewport());
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(c.line); }))
            << lines.join(u'|').toStdString();
        // The coloured runs of that line.
        QString line;
        QString coloured;
        int colouredAt = -1;
        for (const auto& runs : corvanel::test::DrawnText::runsOf(view.viewport())) {
            QString seenLine;
            QString seenRed;
            int redAt = -1;
            for (const auto& run : runs) {
                QString text = run.text;
                text.removeIf([](QChar ch) { return ch.category() == QChar::Other_Format; });
                if (run.rightToLeft) {
                    std::reverse(text.begin(), text.end());
                }
                if (run.color == red) {
                    redAt = redAt < 0 ? int(seenLine.size()) : redAt;
                    seenRed += text;
                }
                seenLine += text;
            }
            if (seenLine.startsWith(c.line)) {
                line = seenLine.left(c.line.size());
                coloured = seenRed;
                colouredAt = redAt;
            }
        }
        ASSERT_EQ(line, c.line);
        EXPECT_EQ(coloured, c.red);
        EXPECT_EQ(colouredAt, c.redAt);
    }
}

namespace {

// Three colleagues named with words that run right to left, members of the lunch group on the
// server and in the client's store; one of them writes to the group.
class MentionScreensTest : public ChatScreensTest {
protected:
    void SetUp() override
    {
        LinkedClientTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        corvanel::testserver::Group* lunch = server.company().group(QStringLiteral("2002"));
        ASSERT_TRUE(lunch);
        const QString department = server.company().employee(QStringLiteral("u1026"))->departmentId;
        const QString names[] = { kOverride, kHebrew, kArabic };
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("u58%1").arg(i + 11);
            C2Biz::addTempEmploy(EmployEntity::employWithId(id, names[i], QString(), QString(), QString()));
            corvanel::testserver::Employee colleague;
            colleague.id = id;
            colleague.departmentId = department;
            colleague.name = colleague.nameEn = names[i];
            server.company().employees.append(colleague);
            lunch->memberIds.append(id);
        }
        bool stored = false;
        MCGroupBiz::downloadAllGroupAndSave2DB([&](bool, const QList<ChatGroupEntityPtr>&) { stored = true; });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return stored; }, kWaitMs));
    }
};

} // namespace

// The chat's bubble, the history panel's row, the conversation list's preview and the search's
// row draw the three names of one message each as it reads on its own.
TEST_F(MentionScreensTest, EveryScreenDrawsTheWholeNames)
{
    const QString text = QStringLiteral("@") + kOverride + QStringLiteral(" @") + kHebrew + QStringLiteral(" @") + kArabic
        + QStringLiteral(" 好的");
    const QString shown = QStringLiteral("@") + seen(kOverride) + QStringLiteral(" @") + seen(kHebrew) + QStringLiteral(" @")
        + seen(kArabic) + QStringLiteral(" 好的");
    const QString conversationId = MCConversation::conversationIdWithGroupId(2002);
    const qint64 id = ChatService::deliver(server, session.userId,
        { { QStringLiteral("senderId"), QStringLiteral("u5811") }, { QStringLiteral("target"), QStringLiteral("2002") },
            { QStringLiteral("msgType"), 61 }, { QStringLiteral("contentType"), QStringLiteral("TEXT_PLAIN") },
            { QStringLiteral("content"), text } });
    ASSERT_GT(id, 0);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return rows(QString::number(id)) == 1; }, kWaitMs));
    corvanel::testserver::HistoryService::addGroupMessage(
        server, QStringLiteral("u5811"), QStringLiteral("2002"), text, QDateTime::currentMSecsSinceEpoch());

    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } cases[] = {
        { "bubble",
            [&]() -> QWidget* {
                const MCConversationPtr conversation = MCChatBiz::findConversationById(conversationId);
                EXPECT_TRUE(conversation);
                return conversation ? keep(std::make_unique<MCChatDialogVC>(conversation)) : nullptr;
            } },
        { "history_row",
            [&]() -> QWidget* {
                const MCConversationPtr conversation = MCChatBiz::findConversationById(conversationId);
                EXPECT_TRUE(conversation);
                return conversation ? keep(std::make_unique<MCHistoryMessagesVC>(conversation)) : nullptr;
            } },
        { "conversation_list",
            [&]() -> QWidget* {
                auto* list = keep(std::make_unique<MCDialogListVC>());
                list->reloadAllConversation(false);
                return list;
            } },
        { "search_row",
            [&]() -> QWidget* {
                auto* view = keep(std::make_unique<MCMsgMainSearchVC>());
                corvanel::NotificationCenter::defaultCenter().post(
                    kNotifyMsgMainSearchKeywordChanged, { { kNotifyKeyKeyword, QStringLiteral("好的") } });
                return view;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* screen = c.open();
        ASSERT_NE(screen, nullptr);
        screen->resize(900, 600);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
        QStringList lines;
        EXPECT_TRUE(corvanel::test::waitUntil(
            [&] {
                lines = corvanel::test::DrawnText::visualLinesOf(screen).filter(QStringLiteral("好的"));
                return !lines.filter(shown).isEmpty();
            },
            kWaitMs))
            << lines.join(u'|').toStdString();
        screens.clear();
    }
}

// A collected text that starts with a right-to-left mention reads in the direction of its words
// in My Favorites, in the list and in its detail, with the message's mention data and without
// it (the group's members name it); what is copied from the detail holds the text as written.
TEST_F(MentionScreensTest, AFavouriteStartingWithANameReadsInItsWordsDirection)
{
    const QString text = QStringLiteral("@") + kHebrew + QStringLiteral(" please sign the release form");
    const QString shown = QStringLiteral("@") + seen(kHebrew) + QStringLiteral(" please sign the release form");
    const struct {
        const char* name;
        QList<MCMention> mentions;
    } cases[] = {
        { "withMentionData", { { QStringLiteral("u5812"), kHebrew } } },
        { "withoutMentionData", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MCMessagePtr message = MCMessage::buildTextMsgWithString(text, MCChatType::Group, QStringLiteral("2002"));
        message->setMsgId(QStringLiteral("9901"));
        message->setFrom(QStringLiteral("u5811"));
        std::dynamic_pointer_cast<MCTextMessageBody>(message->body())->setMentions(c.mentions);

        MCCollectionListModel model;
        model.setMessages({ message });
        auto* list = keep(std::make_unique<QListView>());
        list->setModel(&model);
        list->setItemDelegate(new MCCollectionCellDelegate(nullptr, list));
        list->resize(600, 300);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
        QStringList lines = corvanel::test::DrawnText::visualLinesOf(list->viewport()).filter(QStringLiteral("please"));
        EXPECT_EQ(lines, QStringList { shown });

        auto* detail = keep(std::make_unique<MCCollectionTextDetailVC>(message));
        detail->resize(600, 300);
        detail->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(detail));
        lines = corvanel::test::DrawnText::visualLinesOf(detail->textView()->viewport()).filter(QStringLiteral("please"));
        EXPECT_EQ(lines, QStringList { shown });
        detail->textView()->selectAll();
        detail->textView()->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), text);
        screens.clear();
    }
}
