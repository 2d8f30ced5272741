/*
 * Checks the chat's decision functions directly, with no window, server or running client: row
 * arithmetic, read labels, whisper countdowns, display sizes, click decisions, and which links and
 * files may open. Time and application state go in as arguments, so a case can name an exact
 * second and get the same answer on every run. Most tests walk a table of inputs and expected
 * results, and their failure messages name the case; the read-label table is a parameterised suite
 * instead. The message tests start from the row builder and then overwrite the fields they are
 * about. Only the last test touches the disk.
 */
#include "chat/MCChatCellActions.h"
#include "chat/MCChatLinkOpener.h"
#include "chat/MCChatRow.h"

#include "TestSupport.h"

#include <CLNMessage/CLNMessageCacheMgr.h>

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// A fixed instant, so the gaps measured from it do not depend on when the test runs.
const QDateTime kT0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);

// With the kind alone this gives an incoming message of a private chat, already received.
MCChatRow row(qint64 kind, qint64 direction = MCDirection::Incoming, qint64 chatType = MCChatType::Private)
{
    MCChatRow r;
    r.mimeType = kind;
    r.direction = direction;
    r.chatType = chatType;
    // The state follows the direction, so a caller needs to set it only for a state such as
    // sending or failed.
    r.sendState = direction == MCDirection::Outgoing ? MCSendState::Sent : MCSendState::Received;
    return r;
}

} // namespace

// n messages take 2n + 1 rows: row 0 for loading more, then for message i its separator at 2i + 1
// and its cell at 2i + 2. Three messages give 7 rows, and message 2 has rows 5 and 6. Row 0
// belongs to no message, hence the index -1.
TEST(ChatRowMapping, RowsAreLoadMoreThenSeparatorAndCellPerMessage)
{
    EXPECT_EQ(MCChatRules::rowCountForMessages(0), 1);
    EXPECT_EQ(MCChatRules::rowCountForMessages(3), 7);
    const struct {
        int row;
        int message;
        bool separator;
    } cases[] = { { 0, -1, false }, { 1, 0, true }, { 2, 0, false }, { 3, 1, true }, { 4, 1, false }, { 6, 2, false } };
    for (const auto& c : cases) {
        EXPECT_EQ(MCChatRules::messageIndexForRow(c.row), c.message) << "row " << c.row;
        EXPECT_EQ(MCChatRules::isSeparatorRow(c.row), c.separator) << "row " << c.row;
    }
    EXPECT_EQ(MCChatRules::separatorRowOf(2), 5);
    EXPECT_EQ(MCChatRules::cellRowOf(2), 6);
}

// The limit is inclusive: 179 s after the previous message shows no time, 180 s does.
TEST(ChatRowMapping, SeparatorShowsFrom180SecondsAfterThePreviousMessage)
{
    const struct {
        qint64 gap;
        bool shown;
    } cases[] = { { 0, false }, { 179, false }, { 180, true }, { 3600, true } };
    for (const auto& c : cases) {
        EXPECT_EQ(MCChatRules::separatorShows(kT0, kT0.addSecs(c.gap)), c.shown) << c.gap << " s";
    }
    // An invalid QDateTime stands for "no previous message".
    EXPECT_TRUE(MCChatRules::separatorShows(QDateTime(), kT0)) << "the first message always has its time";
}

// Direction 0 asks for the sent cell and 1 for the received one. Kinds 3 and 4 share their cells,
// while 10, 14, 15 and 90000 look the same from both sides. Kinds without a cell (5, 6, 42) give
// an empty identifier.
TEST(ChatRowMapping, CellIdentifierByKindAndDirection)
{
    const struct {
        qint64 kind;
        const char* sent;
        const char* received;
    } cases[] = {
        { 0, "cellTextSend", "cellTextRec" }, { 1, "cellImageSend", "cellImageRec" },
        { 2, "cellVoiceSend", "cellVoiceRec" }, { 3, "cellAgoraSend", "cellAgoraRec" },
        { 4, "cellAgoraSend", "cellAgoraRec" }, { 7, "cellArticleSend", "cellArticleRec" },
        { 8, "cellGPSSend", "cellGPSRec" }, { 9, "cellURLSend", "cellURLRec" },
        { 10, "cellGroupSystem", "cellGroupSystem" }, { 15, "cellGroupSystem", "cellGroupSystem" },
        { 11, "cellFileSend", "cellFileRec" }, { 12, "cellVoteSend", "cellVoteRec" },
        { 13, "cellUnsupportedSend", "cellUnsupportedRec" }, { 14, "cellRevoke", "cellRevoke" },
        { 16, "cellVideoSend", "cellVideoRec" }, { 90000, "cellLocalNetworkError", "cellLocalNetworkError" },
        { 5, "", "" }, { 6, "", "" }, { 42, "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCChatRules::cellIdentifier(c.kind, 0), QString::fromLatin1(c.sent)) << "kind " << c.kind;
        EXPECT_EQ(MCChatRules::cellIdentifier(c.kind, 1), QString::fromLatin1(c.received)) << "kind " << c.kind;
    }
}

// One row of the label table. When `visible` is false, the text, colour and click target are not
// compared, so those cases leave them empty.
struct ReadStateCase {
    const char* name;
    qint64 chatType;
    qint64 sendState;
    // -1: no count is known, and no label shows; 0: everyone has read it; above 0: how many have
    // not.
    qint64 remoteUnread;
    bool secret;
    double snapBegin; // seconds before now; 0: not started
    // Whether the application is active. It decides the label only for a received whisper whose
    // countdown has not started.
    bool active;
    bool visible;
    const char* text;
    const char* color;
    bool clickable;
};

// googletest finds this by argument-dependent lookup and prints the case's name on failure. The
// suite has no name generator, so its tests are numbered and the name appears only through here.
void PrintTo(const ReadStateCase& c, std::ostream* os) { *os << c.name; }

class ChatReadStateTest : public ::testing::TestWithParam<ReadStateCase> {};

TEST_P(ChatReadStateTest, LabelTextColourAndClickTarget)
{
    const ReadStateCase& c = GetParam();
    const double now = 1'700'000'000;
    // Only the received state means an incoming message; sent, sending and failed are all the
    // user's own.
    MCChatRow r = row(MCMimeType::Text, c.sendState == MCSendState::Received ? MCDirection::Incoming : MCDirection::Outgoing,
        c.chatType);
    // Replaces the state the builder chose, which cannot be sending or failed.
    r.sendState = c.sendState;
    r.remoteUnread = c.remoteUnread;
    r.isSecret = c.secret;
    // The row holds an absolute start time, the case an age. An age of 18 leaves 30 - 18 = 12
    // seconds, shown as 12″; an age of 5.5 leaves 24.5, shown rounded up as 25″.
    r.snapBegin = c.snapBegin > 0 ? now - c.snapBegin : 0;
    const MCReadStateLabel label = MCChatRules::readStateLabel(r, now, c.active);
    EXPECT_EQ(label.visible, c.visible);
    if (c.visible) {
        EXPECT_EQ(label.text, QString::fromUtf8(c.text));
        EXPECT_EQ(label.colorHex, QString::fromLatin1(c.color));
        EXPECT_EQ(label.clickable, c.clickable);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatReadStateTest,
    ::testing::Values(
        ReadStateCase { "private_no_count", 10, 0, -1, false, 0, true, false, "", "", false },
        ReadStateCase { "private_unread", 10, 0, 1, false, 0, true, true, "未读", "1A85FF", false },
        ReadStateCase { "private_read", 10, 0, 0, false, 0, true, true, "已读", "999999", false },
        ReadStateCase { "private_read_whisper_12s_left", 10, 0, 0, true, 18, true, true, "已读 12″", "999999", false },
        ReadStateCase { "group_no_count", 61, 0, -1, false, 0, true, false, "", "", false },
        ReadStateCase { "group_four_unread", 61, 0, 4, false, 0, true, true, "4人未读", "1A85FF", true },
        ReadStateCase { "group_all_read", 61, 0, 0, false, 0, true, true, "全部已读", "999999", true },
        ReadStateCase { "public_account", 82, 0, 0, false, 0, true, false, "", "", false },
        ReadStateCase { "sending", 10, 2, 0, false, 0, true, false, "", "", false },
        ReadStateCase { "failed", 10, 3, 0, false, 0, true, false, "", "", false },
        ReadStateCase { "received_plain", 10, 1, 0, false, 0, true, false, "", "", false },
        ReadStateCase { "received_whisper_running", 10, 1, 0, true, 5.5, false, true, "25″", "999999", false },
        ReadStateCase { "received_whisper_not_started_active", 10, 1, 0, true, 0, true, true, "30″", "999999", false },
        ReadStateCase { "received_whisper_not_started_inactive", 10, 1, 0, true, 0, false, false, "", "", false }));

// A whisper lasts 30 s and what remains is rounded up, so 0 appears only once the time is really
// over: after 12.2 s, 17.8 is left and 18 shows; after 29.01 s, 0.99 still shows as 1. Past the
// end it stays at 0 (95 s) and does not go negative.
TEST(ChatCountdown, RemainingSecondsAndWhenItStarts)
{
    const struct {
        double elapsed;
        int remaining;
    } cases[] = { { 0, 30 }, { 0.4, 30 }, { 12.2, 18 }, { 29.01, 1 }, { 30, 0 }, { 95, 0 } };
    for (const auto& c : cases) {
        EXPECT_EQ(MCChatRules::countdownRemaining(1000, 1000 + c.elapsed), c.remaining) << c.elapsed;
    }

    MCChatRow received = row(MCMimeType::Text);
    received.isSecret = true;
    EXPECT_TRUE(MCChatRules::countdownStartsNow(received, true));
    EXPECT_FALSE(MCChatRules::countdownStartsNow(received, false)) << "not while the application is inactive";
    MCChatRow voice = row(MCMimeType::Voice);
    voice.isSecret = true;
    // This flag alone holds the countdown back: the received text above, with the application
    // active, starts at once.
    voice.neverPlayed = true;
    EXPECT_FALSE(MCChatRules::countdownStartsNow(voice, true)) << "a whisper voice counts from its first play";
    EXPECT_FALSE(MCChatRules::readStateLabel(voice, 0, true).visible);
    MCChatRow sent = row(MCMimeType::Text, MCDirection::Outgoing);
    sent.isSecret = true;
    sent.remoteUnread = 1;
    EXPECT_FALSE(MCChatRules::countdownStartsNow(sent, true)) << "a sent whisper waits for the peer to read it";
    sent.remoteUnread = 0;
    // Starts even with the application inactive: for a sent whisper the peer's reading counts, not
    // what the user is looking at.
    EXPECT_TRUE(MCChatRules::countdownStartsNow(sent, false));
    sent.snapBegin = 1000;
    // Half a second is left at 1029.5; at exactly 30 s the whisper is burnt.
    EXPECT_FALSE(MCChatRules::burnt(sent, 1029.5));
    EXPECT_TRUE(MCChatRules::burnt(sent, 1030));
    // A row already deleted is not reported as burnt, even 100 s after its start.
    sent.deleted = true;
    EXPECT_FALSE(MCChatRules::burnt(sent, 1100));
}

// Pictures shrink to fit and are never enlarged. The expected widths match the available width
// divided by 2.3: 900 gives 391.3, and 4000x3000 keeps its shape at 293.5 high. The tall 1000x3000
// is held by a height of 600 instead, which makes it 200 wide.
TEST(ChatCellSizes, PictureDisplaySizes)
{
    const struct {
        QSizeF picture;
        double width;
        QSizeF shown;
    } cases[] = {
        { { 4000, 3000 }, 900, { 391.3, 293.5 } },
        { { 4000, 3000 }, 500, { 217.4, 163.0 } },
        { { 1000, 3000 }, 900, { 200, 600 } },
        { { 100, 80 }, 900, { 100, 80 } },
    };
    for (const auto& c : cases) {
        // The expected sizes are written to one decimal, so up to 0.05 of the difference is only
        // their rounding; the tolerance of 0.06 allows for that.
        const QSizeF shown = MCChatRules::pictureDisplaySize(c.picture, c.width);
        EXPECT_NEAR(shown.width(), c.shown.width(), 0.06) << c.picture.width() << "x" << c.picture.height() << " in " << c.width;
        EXPECT_NEAR(shown.height(), c.shown.height(), 0.06) << c.picture.width() << "x" << c.picture.height() << " in " << c.width;
    }
}

// From 0 to 30 s the bubble grows by 100. At that rate 90 s would give 350, so the expected 250
// shows that the width has a ceiling.
TEST(ChatCellSizes, VoiceBubbleAndVideoLength)
{
    EXPECT_DOUBLE_EQ(MCChatRules::voiceBubbleWidth(0), 50);
    EXPECT_DOUBLE_EQ(MCChatRules::voiceBubbleWidth(30), 150);
    EXPECT_DOUBLE_EQ(MCChatRules::voiceBubbleWidth(90), 250);
    EXPECT_EQ(MCChatRules::videoLengthText(125), QStringLiteral("2:05"));
    // Part seconds are dropped, not rounded: 7.9 shows as 7, padded to two digits.
    EXPECT_EQ(MCChatRules::videoLengthText(7.9), QStringLiteral("0:07"));
}

TEST(ChatCellRules, SenderNameOnlyAboveReceivedGroupMessages)
{
    MCChatRow r = row(MCMimeType::Text, MCDirection::Incoming, MCChatType::Group);
    r.from = QStringLiteral("u1003");
    r.senderName = QStringLiteral("李雷");
    EXPECT_EQ(MCChatRules::senderNameShown(r), QStringLiteral("李雷"));
    r.senderName.clear();
    EXPECT_EQ(MCChatRules::senderNameShown(r), QStringLiteral("u1003")) << "a sender missing from the directory shows the id";
    r.chatType = MCChatType::Private;
    // The name is put back so that the private chat alone explains the empty result.
    r.senderName = QStringLiteral("李雷");
    EXPECT_TRUE(MCChatRules::senderNameShown(r).isEmpty());
    r.chatType = MCChatType::Group;
    r.direction = MCDirection::Outgoing;
    EXPECT_TRUE(MCChatRules::senderNameShown(r).isEmpty());
}

// The first argument wins over a download and means one is already under way; the second says
// whether a complete copy exists.
TEST(ChatCellRules, FileClickOpensACompleteCopyElseDownloads)
{
    using F = MCChatCellActions::FileClick;
    EXPECT_EQ(MCChatCellActions::decideFileClick(false, true), F::Open);
    EXPECT_EQ(MCChatCellActions::decideFileClick(false, false), F::Download);
    EXPECT_EQ(MCChatCellActions::decideFileClick(true, false), F::Busy);
}

// The application id is tried before the kind of body: a missed call with the id "workflow.base"
// still opens the workflow, and it counts as a missed call only when its id matches nothing. Ids
// match from their start, so "newmeeting.audit.x" is taken and "xworkflow.base" is not.
TEST(ChatCellRules, ExternalAppMessagesOpenByTheFirstRuleThatMatches)
{
    using A = MCChatCellActions::ThirdPartyAction;
    const struct {
        const char* appId;
        bool missedCall;
        A action;
    } cases[] = { { "workflow.base.approve", false, A::Workflow }, { "workflow.base", true, A::Workflow },
        { "schedule.cal.event", false, A::CalendarEvent }, { "newmeeting.view", false, A::MeetingView },
        { "newmeeting.audit.x", true, A::MeetingAudit }, { "", true, A::MissedCall },
        { "attendance.check", false, A::None }, { "xworkflow.base", false, A::None } };
    for (const auto& c : cases) {
        std::shared_ptr<MC3rdPartyMessageBody> body;
        if (c.missedCall) {
            body = MC3rdMissingCallMessageBody::bodyWithParam(QStringLiteral("userid=u1003"));
        } else {
            body = MC3rdPartyMessageBody::create();
        }
        // Set on both kinds of body, so a case can combine any id with a missed call.
        body->setAppId(QString::fromLatin1(c.appId));
        EXPECT_EQ(MCChatCellActions::thirdPartyAction(*body), c.action) << c.appId << " missed " << c.missedCall;
    }
}

TEST(ChatLinks, OnlyWebLinksOpen)
{
    const struct {
        const char* url;
        bool web;
    } cases[] = { { "https://example.com/a", true }, { "HTTP://example.com", true }, { "file:///etc/passwd", false },
        { "javascript:alert(1)", false }, { "ftp://example.com/x", false }, { "http://", false },
        { "corvanel://login", false } };
    for (const auto& c : cases) {
        EXPECT_EQ(MCChatLinkOpener::isWebLink(QUrl(QString::fromLatin1(c.url))), c.web) << c.url;
    }
}

TEST(ChatLinks, MapMarkerEncodesEveryValue)
{
    const QString address = QStringLiteral("北京市 A&B=1#top+more?x");
    const QString title = QStringLiteral("李&雷");
    const QUrl url = MCChatLinkOpener::mapMarkerURL({ 39.9, 116.4 }, title, address);
    const QString query = url.query(QUrl::FullyEncoded);
    // Four separators mean five parameters. The address and the title each hold a "&" of their
    // own; left unencoded, they would make it six.
    EXPECT_EQ(query.count(QLatin1Char('&')), 4) << "values cannot add parameters: " << query.toStdString();
    // A bare "#" would end the query and push the rest of the address into the fragment.
    EXPECT_FALSE(query.contains(QLatin1Char('#')));
    // Many servers read a bare "+" in a query as a space.
    EXPECT_FALSE(query.contains(QLatin1Char('+')));
    const QUrlQuery items(url);
    // Decoding must give back exactly what went in, so encoding a value twice would fail here too.
    EXPECT_EQ(items.queryItemValue(QStringLiteral("content"), QUrl::FullyDecoded), address);
    EXPECT_EQ(items.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded), title);
    EXPECT_EQ(items.queryItemValue(QStringLiteral("location"), QUrl::FullyDecoded), QStringLiteral("39.900000,116.400000"));
    EXPECT_EQ(items.queryItemValue(QStringLiteral("output")), QStringLiteral("html"));
    EXPECT_TRUE(url.fragment().isEmpty());
}

TEST(ChatLinks, FilesOpenOnlyFromOurDownloadFoldersAndNeverPrograms)
{
    corvanel::test::ScopedTestRoot root;
    const QString downloads = CLNMessageCacheMgr::downloadAttachmentDir();
    ASSERT_TRUE(QDir().mkpath(downloads));
    // Returns the path so that the table below can create each file while it is being built. It
    // uses EXPECT because a failing ASSERT returns nothing, which a function with a result cannot
    // do.
    const auto write = [](const QString& path, const QByteArray& bytes, bool executable = false) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (executable) {
            // Added to the permissions the file already has, after it is closed; the "executable
            // bit" case differs from an ordinary data file in this alone.
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        }
        return path;
    };
    const QString outside = write(root.path() + QStringLiteral("/elsewhere.pdf"), "%PDF-1.4\n");
    const QString link = downloads + QStringLiteral("/link.pdf");
    // The link lies in the downloads folder and its target does not: the file it leads to decides,
    // not where the link stands.
    ASSERT_TRUE(QFile::link(outside, link));
    // Refusals come from the suffix (app.desktop, run.sh), the first bytes (a "#!" line, an ELF
    // header named photo.jpg), the execute bit or the place. The ELF literal is split after \x7f
    // because a hex escape would otherwise swallow the E as another digit.
    const struct {
        const char* name;
        QString path;
        bool allowed;
    } cases[] = {
        { "pdf in downloads", write(downloads + QStringLiteral("/报告.pdf"), "%PDF-1.4\n"), true },
        { "text in downloads", write(downloads + QStringLiteral("/notes.txt"), "hello\n"), true },
        { "launcher", write(downloads + QStringLiteral("/app.desktop"), "[Desktop Entry]\nExec=x\n"), false },
        { "script by suffix", write(downloads + QStringLiteral("/run.sh"), "echo hi\n"), false },
        { "script by content", write(downloads + QStringLiteral("/readme.txt.x"), "#!/bin/sh\nrm -rf ~\n"), false },
        { "executable bit", write(downloads + QStringLiteral("/tool.dat"), "data", true), false },
        { "elf by content", write(downloads + QStringLiteral("/photo.jpg"), QByteArray("\x7f" "ELF\x02\x01\x01", 7)), false },
        { "outside our folders", outside, false },
        { "link out of our folders", link, false },
        { "missing", downloads + QStringLiteral("/none.pdf"), false },
    };
    for (const auto& c : cases) {
        // An empty answer means the file may open; otherwise it holds the reason. Only the verdict
        // is compared, not the wording.
        EXPECT_EQ(MCChatLinkOpener::refusalForFile(c.path).isEmpty(), c.allowed) << c.name;
    }
}
