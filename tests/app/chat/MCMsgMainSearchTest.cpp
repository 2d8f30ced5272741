/*
 * Exercises the main chat search from its row model up through its view, its delegate and a search
 * over stored data. The first tests hand a made-up result straight to the model or view and check
 * row layout, keyboard movement and what gets opened. The fixtures built on LinkedClientTest post
 * a keyword notification, wait for searchFinished and read the hits back from the view's model.
 * Opened conversations are seen by observing the notification the view posts, so those tests
 * depend on the shared NotificationCenter. The last test paints one row and reads the drawn text
 * back by colour.
 */
#include "chat/MCMsgMainSearchVC.h"
#include "chat/MCMsgSearchModel.h"

#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include "DrawnText.h"
#include "LinkedClientFixture.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCGroupBiz.h>
#include <testserver/ChatService.h>
#include <testserver/DirectoryArchive.h>

#include <QAbstractItemModelTester>
#include <QListView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using corvanel::NotificationCenter;
using corvanel::test::waitUntil;
using corvanel::testserver::ChatService;

namespace {

// Builds a result with the given number of hits in each section. Names and ids count from zero
// within a section, so three chat hits are c0, c1 and c2 with ids prv_c0 to prv_c2. The tests use
// these ids to tell which row was opened.
MCSearchResult resultOf(int chat, int contact, int system)
{
    MCSearchResult result;
    result.keyword = QStringLiteral("k");
    const auto fill = [](QList<MCSearchHit>& list, int n, MCSearchHit::Kind kind, const char* prefix) {
        for (int i = 0; i < n; ++i) {
            MCSearchHit hit;
            hit.kind = kind;
            hit.name = QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
            hit.conversationId = QStringLiteral("prv_%1%2").arg(QLatin1String(prefix)).arg(i);
            list.append(hit);
        }
    };
    // The middle section gets hits of kind Group, yet their ids carry the same prv_ prefix as the
    // others. The layout and key tests need only distinct ids, not ones that match the kind.
    fill(result.chat, chat, MCSearchHit::Kind::Chat, "c");
    fill(result.contact, contact, MCSearchHit::Kind::Group, "g");
    fill(result.system, system, MCSearchHit::Kind::System, "s");
    return result;
}

// One layout expectation: how many hits go into each section, whether the list is expanded, and
// the rows that must come out. headers holds the row numbers of the section headers in ascending
// order, the order in which the test collects them.
struct LayoutCase {
    const char* name;
    int chat, contact, system;
    bool displayAll;
    int rows;
    QList<int> headers;
    int expandRow; // -1: no switch
};

// GoogleTest finds this by argument lookup and prints the case name on a failure. Without it the
// parameter would be shown as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class SearchLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

} // namespace

TEST_P(SearchLayoutTest, SectionsShowHeadersAndAtMostFiveEntriesUntilExpanded)
{
    const LayoutCase& c = GetParam();
    MCMsgSearchModel model;
    // Attached before the first setResult so that the changes made by setResult and setDisplayAll
    // are checked too. In Fatal mode a breach of the item model contract aborts the run instead of
    // being logged.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setResult(resultOf(c.chat, c.contact, c.system));
    model.setDisplayAll(c.displayAll);
    // Fatal on purpose: with a wrong row count the header and switch positions gathered below
    // would mean little.
    ASSERT_EQ(model.rowCount(), c.rows);
    QList<int> headers;
    int expand = -1;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        if (model.isHeader(row)) {
            headers.append(row);
            // Headers must not be selectable.
            EXPECT_FALSE(model.flags(index) & Qt::ItemIsSelectable);
        }
        if (index.data(MCMsgSearchModel::ShowsExpandRole).toBool()) {
            EXPECT_EQ(expand, -1) << "one switch at most";
            expand = row;
        }
    }
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(expand, c.expandRow);
    // An empty result still has one row, which must be of kind NoData. This is why the NoResult
    // case expects a row count of 1 but no headers.
    if (!model.hasResult()) {
        EXPECT_EQ(MCMsgSearchModel::RowKind(model.index(0).data(MCMsgSearchModel::KindRole).toInt()),
            MCMsgSearchModel::RowKind::NoData);
    }
}

// Rows are one header per non-empty section plus its entries, at most five each until expanded.
// For 2, 7 and 1 hits that gives 1+2, 1+5 and 1+1, so 11 rows with headers at 0, 3 and 9;
// expanded, the middle section takes 1+7, which makes 13 rows and moves the last header to 11. The
// switch appears when some section has more than five hits, and it sits on the first header
// present even if that section is itself short. It stays there when expanded, so the list can be
// collapsed again.
INSTANTIATE_TEST_SUITE_P(Cases, SearchLayoutTest,
    ::testing::Values(LayoutCase {"NoResult", 0, 0, 0, false, 1, {}, -1},
        LayoutCase {"FiveShowAllWithoutSwitch", 5, 0, 0, false, 6, {0}, -1},
        LayoutCase {"SixShowFiveAndTheSwitch", 6, 0, 0, false, 6, {0}, 0},
        LayoutCase {"SixExpanded", 6, 0, 0, true, 7, {0}, 0},
        LayoutCase {"OnlyContacts", 0, 3, 0, false, 4, {0}, -1},
        LayoutCase {"SwitchOnTheFirstSectionPresent", 0, 2, 9, false, 9, {0, 3}, 0},
        LayoutCase {"AllThree", 2, 7, 1, false, 11, {0, 3, 9}, 0},
        LayoutCase {"AllThreeExpanded", 2, 7, 1, true, 13, {0, 3, 11}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// One run of key presses. rows must have one entry per key, including keys that leave the row
// where it is.
struct KeyCase {
    const char* name;
    int chat, contact, system;
    QList<int> keys;
    QList<int> rows; // the keyboard row after each key
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class SearchKeyTest : public ::testing::TestWithParam<KeyCase> {};

} // namespace

TEST_P(SearchKeyTest, ArrowsSkipHeadersAndWrap)
{
    const KeyCase& c = GetParam();
    MCMsgMainSearchVC search;
    search.showResult(resultOf(c.chat, c.contact, c.system));
    EXPECT_EQ(search.searchSelectRow(), 1) << "a new result starts on its first entry";
    QList<int> rows;
    for (int key : c.keys) {
        // Keys go directly to the view's handler, so no window has to be shown or focused here.
        search.handleKey(key);
        rows.append(search.searchSelectRow());
    }
    EXPECT_EQ(rows, c.rows);
}

// With two chat hits and one contact the entries are rows 1, 2 and 4. Down from 2 jumps over the
// header to 4, and the next Down wraps to 1 rather than to the header at 0. Up from 1 wraps to 4
// in the same way. In the collapsed list of six contacts, wrapping upwards lands on 5, the last
// row shown, not on the hidden sixth hit.
INSTANTIATE_TEST_SUITE_P(Cases, SearchKeyTest,
    ::testing::Values(
        // rows: 0 H, 1, 2, 3 H, 4
        KeyCase {"DownOverAHeaderAndRoundToTheFirstEntry", 2, 1, 0,
            {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, {2, 4, 1, 2}},
        KeyCase {"UpFromTheFirstEntryToTheLast", 2, 1, 0, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, {4, 2, 1}},
        // rows: 0 H, 1..5 (six contacts, five shown)
        KeyCase {"OnlyContactsCollapsed", 0, 6, 0, {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}, {5, 1, 2}},
        KeyCase {"OtherKeysDoNothing", 1, 0, 0, {Qt::Key_A, Qt::Key_Left}, {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchViewTest, ExpandingKeepsTheKeyboardRowAndReturnOpensWhateverHasIt)
{
    MCMsgMainSearchVC search;
    QAbstractItemModelTester tester(search.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList selected;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(
        kNotifyDialogSelectConversationById,
        [&](const corvanel::Notification& n) { selected.append(n.userInfo.value(kNotifyKeyConversationId).toString()); },
        &context);

    // No result: Return opens nothing.
    search.showResult({});
    // With no hits there is no keyboard row, although the model still has its one NoData row.
    EXPECT_EQ(search.searchSelectRow(), -1);
    search.handleKey(Qt::Key_Return);
    EXPECT_TRUE(selected.isEmpty());

    // rows: 0 H, 1..5 chat, 6 H, 7 contact
    search.showResult(resultOf(7, 1, 0));
    search.handleKey(Qt::Key_Return);
    EXPECT_EQ(selected, QStringList({"prv_c0"}));
    // Five steps down from row 1 pass 2, 3, 4 and 5, then skip the header at 6 and end on 7, the
    // contact.
    for (int i = 0; i < 5; ++i) {
        search.handleKey(Qt::Key_Down);
    }
    EXPECT_EQ(search.searchSelectRow(), 7);
    search.clickAtDisplayAll(); // now: 0 H, 1..7 chat, 8 H, 9 contact
    // The row number is kept, not the hit. Row 7 was the contact before expanding and is the
    // seventh chat hit afterwards, so Enter must now open prv_c6.
    EXPECT_EQ(search.searchSelectRow(), 7);
    search.handleKey(Qt::Key_Enter);
    EXPECT_EQ(selected.last(), QStringLiteral("prv_c6"));
    // Collapsing again brings back the eight rows 0 to 7, with a header at 6. That makes 6 and 40
    // the two kinds of row that must not open anything, and the count stays at the two ids opened
    // so far.
    search.clickAtDisplayAll();
    search.clickAtTableViewRow(6); // a header opens nothing
    search.clickAtTableViewRow(40); // nor a row past the end
    EXPECT_EQ(selected.size(), 2);

    // A click opens at once and leaves the keyboard row where it was.
    search.resize(300, 500);
    search.show();
    // The click is aimed with visualRect, which needs the list laid out at its real size, so the
    // window has to be up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&search));
    const QRect second = search.tableView()->visualRect(search.model()->index(2));
    QTest::mouseClick(search.tableView()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(selected.last(), QStringLiteral("prv_c1"));
    EXPECT_EQ(search.searchSelectRow(), 7);
}

// The searches over the store of the demo user.
class SearchOverStoreTest : public LinkedClientTest {
protected:
    void SetUp() override
    {
        LinkedClientTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked before going on.
        if (HasFatalFailure()) {
            return;
        }
        CLNContactDBUtil::initDB();
        // The employee cache is reached through static calls and is not part of this object, so it
        // is emptied before the import and again in TearDown to keep tests apart.
        C2Biz::clearEmployCache();
        ASSERT_TRUE(C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(server.company(), {})));
        bool done = false;
        // The group download reports through a callback that writes to a local variable. Waiting
        // for it here keeps that variable alive until the callback has run and lets the tests
        // start with the groups in place.
        MCGroupBiz::downloadAllGroupAndSave2DB([&](bool, const QList<ChatGroupEntityPtr>&) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, kWaitMs));
    }
    void TearDown() override
    {
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
        LinkedClientTest::TearDown();
    }

    // Delivers a text from the given user to the session user and returns once the client has its
    // row, so a search made afterwards can find it. The assertions end only this helper; a test
    // that calls it carries on after a failure.
    void store(const char* from, const QString& text)
    {
        const qint64 id = ChatService::deliverText(server, QString::fromLatin1(from), session.userId, text);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(waitUntil([&] { return rows(QString::number(id)) == 1; }, kWaitMs));
    }

    // Searches and answers the names of the hits of each section.
    QList<QStringList> search(MCMsgMainSearchVC& view, const QString& keyword)
    {
        // The spy must exist before the keyword is posted, because the answer may be emitted
        // during the post itself. In that case wait() would sit until its timeout for a second
        // signal, hence the check for an empty spy.
        QSignalSpy finished(&view, &MCMsgMainSearchVC::searchFinished);
        NotificationCenter::defaultCenter().post(kNotifyMsgMainSearchKeywordChanged, {{kNotifyKeyKeyword, keyword}});
        if (finished.isEmpty()) { // clearing answers at once
            EXPECT_TRUE(finished.wait(corvanel::test::kPatienceMs));
        }
        const MCSearchResult& result = view.model()->result();
        QList<QStringList> names;
        // The order is fixed: index 0 is chat, 1 is contact and 2 is system, and callers pick
        // sections by these numbers. Chat hits answer with their message text, the others with
        // their name.
        for (const QList<MCSearchHit>* section : {&result.chat, &result.contact, &result.system}) {
            QStringList list;
            for (const MCSearchHit& hit : *section) {
                list.append(hit.kind == MCSearchHit::Kind::Chat ? hit.text : hit.name);
            }
            names.append(list);
        }
        return names;
    }
};

TEST_F(SearchOverStoreTest, KeywordsWithWildcardsAndQuotesMatchThemselves)
{
    // The messages come in pairs that differ only at the special character. If % or _ acted as a
    // wildcard, the second message of the pair would match as well; if the quote were dropped,
    // "its ok" would be found too.
    store("u1003", QStringLiteral("进度100%完成"));
    store("u1004", QStringLiteral("进度100完成"));
    store("u1005", QStringLiteral("a_b"));
    store("u1006", QStringLiteral("axb"));
    store("u1007", QStringLiteral("it's ok"));
    store("u1008", QStringLiteral("its ok"));
    MCMsgMainSearchVC view;
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    const struct {
        QString keyword;
        QStringList chat;
    } cases[] = {
        {QStringLiteral("%"), {QStringLiteral("进度100%完成")}},
        {QStringLiteral("_"), {QStringLiteral("a_b")}},
        {QStringLiteral("'"), {QStringLiteral("it's ok")}},
        {QStringLiteral("' OR 1=1 --"), {}},
        {QStringLiteral("100"), {QStringLiteral("进度100完成"), QStringLiteral("进度100%完成")}},
    };
    for (const auto& c : cases) {
        const QList<QStringList> names = search(view, c.keyword);
        QStringList chat = names[0];
        QStringList expected = c.chat;
        // Both sides are sorted, so the test fixes which messages are found but not their order.
        chat.sort();
        expected.sort();
        EXPECT_EQ(chat, expected) << c.keyword.toStdString();
        // The contact section is checked only for the keywords with special characters, none of
        // which may match a person or group; for 100 it is left open.
        if (c.keyword != QLatin1String("100")) {
            EXPECT_TRUE(names[1].isEmpty()) << c.keyword.toStdString() << ": " << names[1].join(u',').toStdString();
        }
    }
}

TEST_F(SearchOverStoreTest, PeopleAndGroupsOpenTheirConversationButNotTheUsersOwn)
{
    MCMsgMainSearchVC view;
    QStringList selected;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(
        kNotifyDialogSelectConversationById,
        [&](const corvanel::Notification& n) { selected.append(n.userInfo.value(kNotifyKeyConversationId).toString()); },
        &context);

    const QList<QStringList> groups = search(view, QStringLiteral("午餐"));
    EXPECT_EQ(groups[1], QStringList({"午餐小分队"}));
    ASSERT_EQ(view.searchSelectRow(), 1) << "with only contacts, the first entry is row 1";
    EXPECT_EQ(view.model()->hitAt(1)->suffix, QStringLiteral(" (5人)"));
    view.handleKey(Qt::Key_Return);
    // A group hit opens an id of the form grp_ plus the group id, while a person opens prv_ plus
    // the user id, as the colleague below shows.
    EXPECT_EQ(selected, QStringList({"grp_2002"}));

    const EmployEntityPtr me = C2Biz::findEmployByIdNullSafe(session.userId);
    ASSERT_TRUE(me);
    const EmployEntityPtr colleague = C2Biz::findEmployByIdNullSafe(QStringLiteral("u1003"));
    ASSERT_TRUE(colleague);
    search(view, me->name());
    // Fatal because the next line dereferences the hit. Row 1 is the first entry, right below the
    // header.
    ASSERT_TRUE(view.model()->hitAt(1));
    EXPECT_EQ(view.model()->hitAt(1)->employId, session.userId);
    view.handleKey(Qt::Key_Return);
    EXPECT_EQ(selected.size(), 1) << "the user's own entry opens nothing";

    search(view, colleague->name());
    ASSERT_TRUE(view.model()->hitAt(1));
    EXPECT_EQ(view.model()->hitAt(1)->suffix, QStringLiteral(" (%1)").arg(colleague->deptName()));
    view.handleKey(Qt::Key_Return);
    EXPECT_EQ(selected.last(), QStringLiteral("prv_u1003"));
    // Opening a person must leave a conversation that can be looked up by its id. This test
    // delivers no message from u1003 itself.
    EXPECT_TRUE(MCChatBiz::findConversationById(QStringLiteral("prv_u1003")));

    // Clearing the field clears the results.
    search(view, QString());
    EXPECT_FALSE(view.model()->hasResult());
    EXPECT_EQ(view.searchSelectRow(), -1);
}

// People and groups are found by one rule for their reading: with or without spaces, in full,
// by initials or both; the global search lists both kinds for the same key.
TEST_F(SearchOverStoreTest, PeopleAndGroupsAreFoundByTheirReadingTypedAsPeopleTypeIt)
{
    I18NUtil::setLanguage(QStringLiteral("zh"));
    // The language is a global setting, so the guard puts it back even when a failed assertion
    // leaves the test early.
    const auto restore = qScopeGuard([] { I18NUtil::setLanguage({}); });
    MCMsgMainSearchVC view;
    const QString group = QStringLiteral("客户端项目组");
    const QString person = QStringLiteral("李伟");
    const struct {
        const char* key;
        QString found;
    } cases[] = {
        {"ke hu", group}, {"kehu", group}, {"khd", group}, {"kehud", group}, {"KE HU", group},
        {"li wei", person}, {"liwei", person}, {"lw", person}, {"liw", person}, {"lwei", person},
    };
    for (const auto& c : cases) {
        const QStringList contacts = search(view, QString::fromLatin1(c.key))[1];
        // Other people or groups may match the same short key, so the test asks only that the
        // expected one is among them.
        EXPECT_TRUE(contacts.contains(c.found)) << c.key << ": " << contacts.join(u',').toStdString();
    }
}

// The demo user at a first login: the directory database open and still empty.
class FirstDirectoryChatSearchTest : public LinkedClientTest {
protected:
    // Unlike the store fixture, this one imports no archive. It sets the server URL instead, so
    // that the test can fetch the directory itself at the moment it chooses.
    void SetUp() override
    {
        // Names follow the interface language; this reads the Chinese ones.
        I18NUtil::setLanguage(QStringLiteral("zh"));
        LinkedClientTest::SetUp();
        // Returning here still resets the language, because GoogleTest runs TearDown even after a
        // fatal failure in SetUp.
        if (HasFatalFailure()) {
            return;
        }
        CLNCommonConfig::setServerURL(server.baseUrl().toString());
        CLNContactDBUtil::initDB();
        C2Biz::clearEmployCache();
    }
    void TearDown() override
    {
        // Waits for the search index first, so that its work is over before the cache is emptied
        // and the contact database is logged out.
        C2Biz::waitForSearchIndex();
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
        CLNCommonConfig::setServerURL(QString());
        LinkedClientTest::TearDown();
        I18NUtil::setLanguage({});
    }
};

// A keyword typed before the first directory came found nobody; once the directory is in, the
// open results show the people it finds without the keyword being typed again.
TEST_F(FirstDirectoryChatSearchTest, AKeywordTypedBeforeTheFirstDirectoryShowsItsPeopleOnceItArrives)
{
    MCMsgMainSearchVC view;
    QSignalSpy finished(&view, &MCMsgMainSearchVC::searchFinished);
    NotificationCenter::defaultCenter().post(kNotifyMsgMainSearchKeywordChanged, { { kNotifyKeyKeyword, QStringLiteral("李伟") } });
    ASSERT_TRUE(finished.wait(corvanel::test::kPatienceMs));
    // Reads the model afresh at each call, so it can be polled while the results change. The
    // contact section mixes people and groups, so only hits of kind Employ are counted.
    const auto people = [&] {
        QStringList names;
        for (const MCSearchHit& hit : view.model()->result().contact) {
            if (hit.kind == MCSearchHit::Kind::Employ) {
                names.append(hit.name);
            }
        }
        return names;
    };
    EXPECT_TRUE(people().isEmpty());

    bool in = false;
    C2Biz::downloadContactWithForce(true, [&in] { in = true; }, {});
    ASSERT_TRUE(waitUntil([&] { return in; }, kWaitMs));
    // The download callback says only that the directory is in; the open view may refresh later,
    // so this is a second wait. No keyword is posted in between, so whatever appears comes from
    // the view searching again by itself.
    EXPECT_TRUE(waitUntil([&] { return !people().isEmpty(); })) << "the open results still show no one";
    EXPECT_EQ(people(), QStringList { QStringLiteral("李伟") });
    EXPECT_EQ(view.keyword(), QStringLiteral("李伟"));
}

// A message hit shows the part of its text where the keyword is, coloured, however far into
// the text it lies: a keyword past the cut moves the line to it, after an ellipsis.
TEST(SearchRowTest, AMessageHitShowsItsKeywordColouredWhereverItLies)
{
    // The colour that marks the keyword. The test recognises keyword runs by an exact match with
    // it, so it has to equal the one the delegate paints with.
    const QColor red = UICommon::colorWithHex(QStringLiteral("FB4F4B"));
    const QString filler = QStringLiteral("今天下午大家一起讨论了下一季度的安排和各自的分工，会后整理成文档发给所有人");
    const QString ellipsis(QChar(0x2026));
    const struct {
        const char* name;
        QString text;
        QString keyword;
        bool movedToTheKeyword;
    } cases[] = {
        {"at the start", QStringLiteral("plan for the week ") + filler, QStringLiteral("plan"), false},
        {"inside what fits", QStringLiteral("the plan ") + filler, QStringLiteral("PLAN"), false},
        {"past the cut", filler + QStringLiteral(" the new plan is ready"), QStringLiteral("plan"), true},
        {"at the very end", filler + filler + QStringLiteral("plan"), QStringLiteral("plan"), true},
        {"after a line break", filler + QStringLiteral("\n第二行写着 plan 的细节"), QStringLiteral("plan"), true},
        {"chinese keyword past the cut", filler + QStringLiteral("，预算表在共享盘里"), QStringLiteral("预算表"), true},
    };
    // One row as narrow as the list at its narrowest usual width.
    MCMsgSearchModel model;
    QListView view;
    view.setModel(&model);
    // A view does not take ownership of its delegate, so the delegate is given the view as parent
    // and is destroyed with it.
    view.setItemDelegate(new MCMsgSearchDelegate(&view));
    view.resize(280, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MCSearchResult result;
        result.keyword = c.keyword;
        result.chat.append(MCSearchHit { });
        result.chat.last().kind = MCSearchHit::Kind::Chat;
        result.chat.last().name = QStringLiteral("客户端项目组");
        result.chat.last().text = c.text;
        model.setResult(result);
        // Forces the layout now instead of at the next event loop pass, so the drawing read back
        // below belongs to this case and not to the previous one.
        view.doItemsLayout();
        // The line of the hit's text, as drawn, and its coloured part.
        QString line;
        QString coloured;
        for (const auto& runs : corvanel::test::DrawnText::runsOf(view.viewport())) {
            QString seenLine;
            QString seenRed;
            for (const auto& run : runs) {
                QString text = run.text;
                // Drops invisible Unicode format characters from the drawn runs, which would
                // otherwise break the comparisons with the source text.
                text.removeIf([](QChar ch) { return ch.category() == QChar::Other_Format; });
                seenLine += text;
                if (run.color == red) {
                    seenRed += text;
                }
            }
            // The row also draws the name, which holds no keyword, so the line with coloured text
            // is the one wanted. If nothing is coloured both strings stay empty and the comparison
            // with the keyword fails.
            if (!seenRed.isEmpty()) {
                line = seenLine;
                coloured = seenRed;
            }
        }
        // Case is ignored because the line keeps the spelling of the text: the keyword PLAN
        // colours "plan".
        EXPECT_EQ(coloured.compare(c.keyword, Qt::CaseInsensitive), 0) << line.toStdString();
        // Works in both directions: a keyword past the cut needs a leading ellipsis, and one that
        // already fits must not cause one. An ellipsis at the end is allowed in either case.
        EXPECT_EQ(line.startsWith(ellipsis), c.movedToTheKeyword) << line.toStdString();
        // What is shown is the text's own, in its order, cut only at the ends.
        QString inner = line;
        // With the ellipses gone, the rest must be one unbroken stretch of the text, so a line
        // pieced together from separate parts would fail. Line breaks count as spaces, since the
        // row draws them on a single line.
        inner.remove(ellipsis);
        EXPECT_TRUE(QString(c.text).replace(u'\n', u' ').contains(inner)) << line.toStdString();
    }
}

