// On a new device the messages of a group can come before the client knows the group's
// members, and before its directory. A mention of a name with spaces or right-to-left words
// then read "@live name" and "@محمد" + "علي حسن", and the list named the sender by a bare id
// until a new message came. Each name reads whole from the first drawing on, and the list
// names the sender as soon as the directory knows them, in the interface's own direction.

#include "chat/MCChatDialogVC.h"
#include "chat/MCChatInputVC.h"
#include "chat/MCChatPrivateFrameVC.h"
#include "chat/MCChatTextView.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCDialogListModel.h"
#include "chat/MCDialogListVC.h"
#include "chat/MCDirectoryNames.h"
#include "shell/AppNotifications.h"
#include "shell/IsolatedText.h"

#include "DrawnText.h"
#include "ChatScreensFixture.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/NotificationCenter.h>

#include <testserver/ChatService.h>
#include <testserver/Company.h>
#include <testserver/DirectoryArchive.h>

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using corvanel::testserver::ChatService;
using corvanel::test::waitUntil;

const QString kSpaced = QStringLiteral("Third live name");
const QString kArabic = QStringLiteral("\u0645\u062D\u0645\u062F \u0639\u0644\u064A \u062D\u0633\u0646"); // محمد علي حسن
const QString kHebrew = QStringLiteral("\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF \u05DC\u05D5\u05D9"); // דוד כהן לוי
const QString kMixedHebrew = QStringLiteral("\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF"); // דוד כהן
const QString kMixed = QStringLiteral("Mary Ann \u5468 ") + kMixedHebrew;
const QString kOverride = QStringLiteral("\u202EZhang Jing"); // shows as "gniJ gnahZ"
const QString kChinese = QStringLiteral("\u5468\u660E\u8F69"); // 周明轩

QString reversed(const QString& text)
{
    QString out;
    for (auto c = text.crbegin(); c != text.crend(); ++c) {
        out += *c;
    }
    return out;
}

// What a reader sees of a name on its own, left to right.
QString seen(const QString& name)
{
    if (name == kOverride) {
        return QStringLiteral("gniJ gnahZ");
    }
    if (name == kMixed) {
        return QStringLiteral("Mary Ann \u5468 ") + reversed(kMixedHebrew);
    }
    if (name == kArabic || name == kHebrew) {
        return reversed(name);
    }
    return name;
}

// The demo user's client logged in on a device that holds neither the directory nor the lunch
// group's members; the server has colleagues with the names above in that group.
class FirstLoginNamesTest : public ChatScreensTest {
protected:
    void SetUp() override
    {
        LinkedClientTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(server.company().group(QStringLiteral("2002")));
        ASSERT_FALSE(MCGroupBiz::findGroupFromDBWithGroupId(2002)) << "the store holds no member of the group";
    }

    void TearDown() override
    {
        screens.clear();
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
        ChatScreensTest::TearDown();
    }

    // A colleague of the lunch group on the server, named `name` in both languages.
    void addColleague(const QString& id, const QString& name)
    {
        corvanel::testserver::Employee colleague;
        colleague.id = id;
        colleague.departmentId = server.company().employee(QStringLiteral("u1026"))->departmentId;
        colleague.name = colleague.nameEn = name;
        server.company().employees.append(colleague);
        server.company().group(QStringLiteral("2002"))->memberIds.append(id);
    }

    // The directory as the server has it now arrives, and the screens are told, as at login.
    void directoryArrives()
    {
        CLNContactDBUtil::initDB();
        ASSERT_TRUE(C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(server.company(), {})));
        C2Biz::clearEmployCache();
        corvanel::NotificationCenter::defaultCenter().post(kNotifyContactUpdated);
    }

    // A text to the lunch group from `from`, stored by the client; `mentions` as the server's
    // form carries them (none when empty).
    qint64 sendToLunch(const QString& from, const QString& text, const QVariantList& mentions = {})
    {
        QVariantMap form { { QStringLiteral("senderId"), from }, { QStringLiteral("target"), QStringLiteral("2002") },
            { QStringLiteral("msgType"), 61 }, { QStringLiteral("contentType"), QStringLiteral("TEXT_PLAIN") },
            { QStringLiteral("content"), text } };
        if (!mentions.isEmpty()) {
            form.insert(QStringLiteral("mentions"), mentions);
        }
        const qint64 id = ChatService::deliver(server, session.userId, form);
        EXPECT_GT(id, 0);
        EXPECT_TRUE(waitUntil([&] { return rows(QString::number(id)) == 1; }, kWaitMs));
        return id;
    }

    MCDialogListVC* openList()
    {
        auto* list = keep(std::make_unique<MCDialogListVC>());
        list->resize(900, 600);
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list));
        list->reloadAllConversation(false);
        return list;
    }

    // Waits until a line drawn by `screen` holds `wanted`; answers the lines drawn last.
    static QStringList waitForLine(QWidget* screen, const QString& wanted)
    {
        QStringList lines;
        waitUntil(
            [&] {
                lines = corvanel::test::DrawnText::visualLinesOf(screen);
                return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(wanted); });
            },
            kWaitMs);
        return lines;
    }
};

QVariantMap mention(const QString& id, const QString& name)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name } };
}

} // namespace

// Two names of one message, each read whole in the chat's bubble and in the list's preview
// although the store has never held the group's members: told by the message's own mention
// data (ids with the texts, the texts alone, ids the directory knows) or, for a message that
// carries none, by the directory's names.
TEST_F(FirstLoginNamesTest, MentionedNamesReadWholeBeforeTheGroupIsKnown)
{
    const QString ids[] = { QStringLiteral("u5901"), QStringLiteral("u5902"), QStringLiteral("u5903"), QStringLiteral("u5904"),
        QStringLiteral("u5905") };
    const QString names[] = { kSpaced, kArabic, kHebrew, kMixed, kOverride };
    for (int i = 0; i < 5; ++i) {
        addColleague(ids[i], names[i]);
    }
    const struct {
        const char* name;
        int first;
        int second;
        bool directory; // the directory is in before the message
        QVariantList mentions;
    } cases[] = {
        { "idsAndTexts", 0, 1, false, { mention(ids[0], kSpaced), mention(ids[1], kArabic) } },
        { "textsOnly", 2, 3, false, { mention(QString(), kHebrew), mention(QString(), kMixed) } },
        { "overrideByText", 4, 0, false, { mention(ids[4], kOverride), mention(ids[0], kSpaced) } },
        { "idsTheDirectoryKnows", 1, 3, true, { mention(ids[1], QString()), mention(ids[3], QString()) } },
        { "noMentionData", 2, 0, true, {} },
    };
    const QString conversationId = MCConversation::conversationIdWithGroupId(2002);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.directory) {
            directoryArrives();
        }
        const QString tail = QStringLiteral(" \u597D\u7684 %1").arg(QLatin1String(c.name)); // 好的
        const QString text = QStringLiteral("@") + names[c.first] + QStringLiteral(" @") + names[c.second] + tail;
        const QString shown = QStringLiteral("@") + seen(names[c.first]) + QStringLiteral(" @") + seen(names[c.second]) + tail;
        sendToLunch(QStringLiteral("u1026"), text, c.mentions);
        ASSERT_FALSE(MCGroupBiz::findGroupFromDBWithGroupId(2002));

        // Without mention data the names are the directory's, read on a worker: a line drawn
        // before they are in is drawn again once they are.
        QStringList lines = waitForLine(openList(), shown);
        EXPECT_FALSE(lines.filter(shown).isEmpty()) << "preview: " << lines.filter(tail).join(u'|').toStdString();

        const MCConversationPtr conversation = MCChatBiz::findConversationById(conversationId);
        ASSERT_TRUE(conversation);
        auto* dialog = keep(std::make_unique<MCChatDialogVC>(conversation));
        dialog->resize(900, 600);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        lines = waitForLine(dialog, shown);
        EXPECT_FALSE(lines.filter(shown).isEmpty()) << "bubble: " << lines.join(u'|').toStdString();
        screens.clear();
    }
}

// Without mention data, the name after "@" is the longest name of the directory that the text
// goes on with, whatever follows it: the input's own picker puts no space after a name, so a
// right-to-left name followed by Chinese read scrambled when a letter had to end the name.
// Longest wins where one name begins another; a name of one character is not taken.
TEST_F(FirstLoginNamesTest, TheLongestDirectoryNameIsTakenWhateverFollowsIt)
{
    const QString liWei = QStringLiteral("\u674E\u4F1F"); // 李伟
    const QString liWeiMing = QStringLiteral("\u674E\u4F1F\u660E"); // 李伟明
    const QString anna = QStringLiteral("Anna Maria \u674E"); // Anna Maria 李
    const QString please = QStringLiteral("\u8BF7\u786E\u8BA4\u4E00\u4E0B"); // 请确认一下
    addColleague(QStringLiteral("u5941"), liWei);
    addColleague(QStringLiteral("u5942"), liWeiMing);
    addColleague(QStringLiteral("u5943"), QStringLiteral("\u674E")); // 李
    addColleague(QStringLiteral("u5944"), kHebrew);
    addColleague(QStringLiteral("u5945"), anna);
    addColleague(QStringLiteral("u5946"), kArabic);
    directoryArrives();
    MCDirectoryNames::reload();
    MCDirectoryNames::waitForReload();

    const struct {
        const char* name;
        QString text;
        QString mentioned; // what the run after "@" holds
        QString seen; // the line as drawn, left to right
    } cases[] = {
        { "hebrewThenChinese", QStringLiteral("@") + kHebrew + please, kHebrew, QStringLiteral("@") + reversed(kHebrew) + please },
        { "hebrewThenLatin", QStringLiteral("@") + kHebrew + QStringLiteral("please check"), kHebrew,
            QStringLiteral("@") + reversed(kHebrew) + QStringLiteral("please check") },
        { "hebrewThenSpace", QStringLiteral("@") + kHebrew + QStringLiteral(" ") + please, kHebrew,
            QStringLiteral("@") + reversed(kHebrew) + QStringLiteral(" ") + please },
        { "arabicThenChinese", QStringLiteral("@") + kArabic + please, kArabic, QStringLiteral("@") + reversed(kArabic) + please },
        { "longestWins", QStringLiteral("@") + liWeiMing + please, liWeiMing, QStringLiteral("@") + liWeiMing + please },
        { "shorterName", QStringLiteral("@") + liWei + please, liWei, QStringLiteral("@") + liWei + please },
        { "nameWithSpaces", QStringLiteral("@") + anna + please, anna, QStringLiteral("@") + anna + please },
        { "oneCharacterNotTaken", QStringLiteral("@\u674E") + please + QStringLiteral(" ok"),
            QStringLiteral("\u674E") + please, QStringLiteral("@\u674E") + please + QStringLiteral(" ok") },
        { "notInTheDirectory", QStringLiteral("@Nobody here"), QStringLiteral("Nobody"), QStringLiteral("@Nobody here") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto runs = MCChatMention::mentionRuns(c.text);
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(c.text.mid(runs.first().first, runs.first().second - runs.first().first), c.mentioned);
        const auto layout = corvanel::test::DrawnText::oneLine(MCChatMention::isolatedMentions(c.text));
        const QString drawn = corvanel::test::DrawnText::visualLinesPainted(QSize(10000, 100), [&](QPainter& painter) {
            layout->draw(&painter, QPointF(0, 0));
        }).join(QString());
        EXPECT_EQ(drawn, c.seen);
    }
}

// The directory's names are read on a worker: until they are in, a lookup finds nothing at once
// (the mention is isolated as the text shows it) and the screens are told when they arrive; a
// change of the directory is followed, and a logout lets the names go.
TEST_F(FirstLoginNamesTest, DirectoryNamesArriveOffTheDrawingThreadAndFollowTheDirectory)
{
    MCDirectoryNames::follow();
    addColleague(QStringLiteral("u5951"), kHebrew);
    directoryArrives();
    MCDirectoryNames::waitForReload();
    const QString text = kHebrew + QStringLiteral("\u8BF7"); // 请
    EXPECT_EQ(MCDirectoryNames::longestAt(text), kHebrew);

    // Renamed: the screens are told once the new names are in, and draw with them.
    QObject watcher;
    const std::uint64_t before = MCDirectoryNames::generation();
    bool told = false; // a notice delivered with the new names in
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyDirectoryNamesChanged, &watcher,
        [&](const corvanel::Notification&) { told = told || MCDirectoryNames::generation() > before; });
    server.company().employee(QStringLiteral("u5951"))->name = kArabic;
    server.company().employee(QStringLiteral("u5951"))->nameEn = kArabic;
    directoryArrives();
    ASSERT_TRUE(waitUntil([&] { return told; }, kWaitMs));
    EXPECT_EQ(MCDirectoryNames::longestAt(kArabic + QStringLiteral("\u8BF7")), kArabic);
    EXPECT_EQ(MCDirectoryNames::longestAt(text), QString());

    // Another directory opened (a logout and a login): nothing is answered from the names of
    // the one closed, and the new one is read when first asked for, off this thread.
    CLNContactDBUtil::onLogout();
    EXPECT_EQ(MCDirectoryNames::longestAt(kArabic), QString());
    CLNContactDBUtil::initDB();
    const std::uint64_t closed = MCDirectoryNames::generation();
    EXPECT_EQ(MCDirectoryNames::longestAt(kArabic + QStringLiteral(" ")), QString()) << "not read yet: nothing, at once";
    ASSERT_TRUE(waitUntil([&] { return MCDirectoryNames::generation() > closed; }, kWaitMs));
    EXPECT_EQ(MCDirectoryNames::longestAt(kArabic + QStringLiteral(" ")), kArabic);
}

// What the input sends names whom the user picked, as the text holds the names between their
// marks: a name the user shortened afterwards is sent as it now reads, one emptied is not.
TEST(FirstLoginMentions, TheInputSaysWhomItsTextMentions)
{
    QTextDocument input;
    QTextCursor cursor(&input);
    cursor.insertText(QStringLiteral("@"));
    MCChatMention::insertName(cursor, kArabic, QStringLiteral("u5902"));
    cursor.insertText(QStringLiteral(" @"));
    MCChatMention::insertName(cursor, kMixed, QStringLiteral("u5904"));
    cursor.insertText(QStringLiteral(" @"));
    MCChatMention::insertName(cursor, QStringLiteral("Gone"), QStringLiteral("u5906"));
    cursor.insertText(QStringLiteral(" \u597D\u7684"));
    // The user empties the last name.
    const QString plain = input.toPlainText();
    QTextCursor gone(&input);
    gone.setPosition(int(plain.indexOf(QStringLiteral("Gone"))));
    gone.setPosition(int(plain.indexOf(QStringLiteral("Gone"))) + 4, QTextCursor::KeepAnchor);
    gone.removeSelectedText();

    const QList<MCMention> expected { { QStringLiteral("u5902"), kArabic }, { QStringLiteral("u5904"), kMixed } };
    EXPECT_EQ(MCChatMention::mentionsIn(input), expected);
    // The text that goes holds no marks, and each name is there after its "@".
    const QString sent = MCChatMention::withoutMarks(input)->toPlainText();
    for (const MCMention& m : expected) {
        EXPECT_TRUE(sent.contains(QLatin1Char('@') + m.name));
    }
}

// The list names the sender of a group's last message by the directory's name as soon as the
// directory knows them, whichever came first at the login, and keeps its line left to right
// with the name set apart, whatever script the name and the message start with.
TEST_F(FirstLoginNamesTest, ThePreviewNamesTheSenderOnceTheDirectoryKnowsThem)
{
    const QString message = QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u65B0\u7248\u672C\u7684\u8BF4\u660E"); // שלום 新版本的说明
    const QString messageSeen = reversed(QStringLiteral("\u05E9\u05DC\u05D5\u05DD")) + QStringLiteral(" \u65B0\u7248\u672C\u7684\u8BF4\u660E");
    const struct {
        const char* name;
        bool directoryFirst;
        QString sender;
    } cases[] = {
        { "messagesFirst_chinese", false, kChinese },
        { "messagesFirst_spaced", false, kSpaced },
        { "messagesFirst_rightToLeft", false, kArabic },
        { "directoryFirst_chinese", true, kChinese },
        { "directoryFirst_spaced", true, kSpaced },
        { "directoryFirst_rightToLeft", true, kArabic },
    };
    const QString conversationId = MCConversation::conversationIdWithGroupId(2002);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("u59%1").arg(20 + n++);
        addColleague(id, c.sender);
        if (c.directoryFirst) {
            directoryArrives();
        }
        MCDialogListVC* list = openList();
        sendToLunch(id, message);
        if (!c.directoryFirst) {
            ASSERT_TRUE(waitUntil(
                [&] {
                    const int row = list->model()->rowOf(conversationId);
                    return row >= 0 && list->model()->rowAt(row).preview.contains(IsolatedText::isolated(id) + QStringLiteral(": "));
                },
                kWaitMs))
                << "before the directory, the sender is known by id only";
            directoryArrives();
        }
        const QString expected = IsolatedText::isolated(c.sender) + QStringLiteral(": ") + message;
        EXPECT_TRUE(waitUntil(
            [&] {
                const int row = list->model()->rowOf(conversationId);
                return row >= 0 && list->model()->rowAt(row).preview.endsWith(expected);
            },
            kWaitMs))
            << list->model()->rowAt(list->model()->rowOf(conversationId)).preview.toStdString();
        // Drawn left to right: the name first, then the message, each in its own order.
        const QString line = seen(c.sender) + QStringLiteral(": ") + messageSeen;
        const QStringList lines = waitForLine(list, line);
        EXPECT_FALSE(lines.filter(line).isEmpty()) << lines.join(u'|').toStdString();
        screens.clear();
    }
}

// A group chat open while the directory arrives or renames one of its members: the names the
// input offers after "@" are the directory's as it has them now.
TEST_F(FirstLoginNamesTest, TheMembersToMentionFollowTheDirectory)
{
    const QString id = QStringLiteral("u5971");
    addColleague(id, QStringLiteral("李明")); // 李明
    sendToLunch(QStringLiteral("u1026"), QStringLiteral("吃饭")); // 吃饭
    const MCConversationPtr lunch = MCChatBiz::findConversationById(MCConversation::conversationIdWithGroupId(2002));
    ASSERT_TRUE(lunch);
    auto* frame = keep(std::make_unique<MCChatPrivateFrameVC>(lunch));
    frame->show();
    const auto offered = [&] {
        for (const EmployEntityPtr& member : frame->inputBar()->textView()->allMembers()) {
            if (member->employId() == id) {
                return member->name();
            }
        }
        return QString();
    };
    const struct {
        const char* name;
        QString newName; // renamed on the server first; empty: as the server has them
        QString expected;
    } cases[] = {
        { "firstArrival", {}, QStringLiteral("李明") },
        { "renamed", QStringLiteral("李明轩"), QStringLiteral("李明轩") }, // 李明轩
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.newName.isEmpty()) {
            corvanel::testserver::Employee* colleague = server.company().employee(id);
            colleague->name = colleague->nameEn = c.newName;
        }
        directoryArrives();
        EXPECT_TRUE(waitUntil([&] { return offered() == c.expected; }, kWaitMs)) << offered().toStdString();
    }
}
