// The app centre: items built from the server's records, the list service and its cache, the
// click action of each module code, and the tab's tiles and pages.

#include "WorkspaceFixture.h"
#include "shell/AMModuleBiz.h"
#include "shell/AppNotifications.h"
#include "shell/CacheMgr.h"
#include "shell/MCAppManagerHomeVC.h"
#include "shell/ShellHooks.h"

#include <testserver/WorkspaceService.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTest>

#include <TestSupport.h>

using namespace corvanel;
using namespace corvanel::test;
using testserver::HttpReply;
using testserver::WorkspaceService;

namespace {

// A sourceType of 1 makes the record a module, and its uid serves as the module code. The name is
// the uid plus one character, so a tile's text can be told from its code.
QVariantMap moduleRecord(const QString& uid)
{
    return { { "uid", uid }, { "name", uid + QStringLiteral("名") }, { "sourceType", 1 }, { "icon", "/static/" + uid + ".png" } };
}

// Repeats the codes in order once they run out: there are nine, so a tenth record would be MSG
// again. The first seven all become tiles, which the paging test relies on.
QVariantList modules(int count)
{
    static const QStringList codes { "MSG", "COT", "SMT", "NTC", "WKF", "VMT", "CAS", "MNS", "SMT4" };
    QVariantList records;
    for (int i = 0; i < count; ++i) {
        records.append(moduleRecord(codes.at(i % codes.size())));
    }
    return records;
}

class AppCentreTest : public WorkspaceFixture { };

} // namespace

TEST_F(AppCentreTest, RecordsBecomeItems)
{
    // A picture path on the server is expected as this base plus the path without its leading
    // slash: "/img/a.png" becomes base + "img/a.png".
    const QString base = baseUrl();
    // With an empty kind no item may be made, and the fields after it are not looked at.
    struct Case {
        const char* name;
        QVariantMap record;
        const char* kind; // "module", "web", "app" or "" for none
        bool supportMac;
        bool allowResort;
        bool isAuth;
        bool defaultItem;
        QString icon;
    };
    // Kinds 1, 2 and 4 give a module, a mobile app and a web app, and "4" as text counts too; a
    // web app also needs a start page that is neither null nor empty. A missing or null isAuth
    // counts as true, and isDef sets the default only when it is 1, not 2. Module codes are
    // case-sensitive for supportMac: MSG has it, msg does not. A file: picture address is dropped.
    const Case cases[] = {
        { "module", { { "uid", "MSG" }, { "sourceType", 1 }, { "isDef", 1 }, { "icon", "/img/a.png" } }, "module", true,
            true, true, true, base + "img/a.png" },
        { "module code in lower case", { { "uid", "msg" }, { "sourceType", 1 } }, "module", false, true, true, false, {} },
        { "cloud module", { { "uid", "CLD" }, { "sourceType", 1 }, { "isAuth", false } }, "module", false, false, false,
            false, {} },
        { "web app, kind as text", { { "uid", "w" }, { "sourceType", "4" }, { "webAppUrl4Pc", "https://w.example/" },
            { "isDef", 2 }, { "icon", "https://cdn.example/w.png" } }, "web", true, true, true, false,
            "https://cdn.example/w.png" },
        { "web app without start page", { { "uid", "w" }, { "sourceType", 4 }, { "webAppUrl4Pc", "" } }, "", false, false,
            false, false, {} },
        { "web app with null start page", { { "uid", "w" }, { "sourceType", 4 }, { "webAppUrl4Pc", QVariant::fromValue(nullptr) } },
            "", false, false, false, false, {} },
        { "mobile app", { { "uid", "m" }, { "sourceType", 2 }, { "isAuth", QVariant::fromValue(nullptr) } }, "app", false,
            true, true, false, {} },
        { "unknown kind", { { "uid", "x" }, { "sourceType", 3 } }, "", false, false, false, false, {} },
        { "no kind", { { "uid", "x" } }, "", false, false, false, false, {} },
        { "local picture address", { { "uid", "MSG" }, { "sourceType", 1 }, { "icon", "file:///etc/passwd" } }, "module",
            true, true, true, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AMAbstractItemPtr item = AMAbstractItem::itemWithRawBrief(c.record);
        const QString kind = QString::fromLatin1(c.kind);
        if (kind.isEmpty()) {
            EXPECT_FALSE(item);
            continue;
        }
        ASSERT_TRUE(item);
        // Each cast is compared with the expected kind, so an item that is of the right class and
        // also of a wrong one would fail.
        EXPECT_EQ(kind == "module", dynamic_cast<AMModuleItem*>(item.get()) != nullptr);
        EXPECT_EQ(kind == "web", dynamic_cast<AMWebItem*>(item.get()) != nullptr);
        EXPECT_EQ(kind == "app", dynamic_cast<AMAppItem*>(item.get()) != nullptr);
        EXPECT_EQ(item->supportMac(), c.supportMac);
        EXPECT_EQ(item->allowResort, c.allowResort);
        EXPECT_EQ(item->isAuth, c.isAuth);
        EXPECT_EQ(item->defaultItem, c.defaultItem);
        EXPECT_EQ(item->icon.toString(), c.icon);
    }

    // Equality is by uid alone, whatever the kinds; no uid equals nothing.
    const auto module = AMAbstractItem::itemWithRawBrief({ { "uid", "same" }, { "sourceType", 1 } });
    const auto web = AMAbstractItem::itemWithRawBrief({ { "uid", "same" }, { "sourceType", 4 }, { "webAppUrl4Pc", "https://a/" } });
    const auto blank = AMAbstractItem::itemWithRawBrief({ { "sourceType", 1 } });
    EXPECT_TRUE(module->isEqual(*web));
    // Even the same object is not equal to itself without a uid, so a search by isEqual cannot
    // find such an item.
    EXPECT_FALSE(blank->isEqual(*blank));

    struct Install {
        qint64 type;
        const char* address;
        const char* url;
    };
    const Install installs[] = {
        { 0, "itms://apps.example/x", "https://apps.example/x" },
        { 0, "https://apps.example/y", "https://apps.example/y" },
        { 1, "https://corp.example/m.plist", "itms-services:///?action=download-manifest&url=https://corp.example/m.plist" },
        { 7, "https://corp.example/m.plist", "" },
    };
    for (const Install& i : installs) {
        auto app = AMAppItem::appWithBriefRaw(
            { { "uid", "m" }, { "sourceType", 2 }, { "installType", i.type }, { "installUrl", i.address } });
        EXPECT_EQ(app->installURL().toString(), QString::fromLatin1(i.url));
    }
    // An item built without a record has no install address either.
    AMAppItem bare;
    EXPECT_TRUE(bare.installURL().isEmpty());
}

TEST_F(AppCentreTest, ServiceCachesTheServersListAndKeepsItOnFailure)
{
    // Counts the posts that tell the rest of the client to rebuild its modules; one is expected
    // for each successful download, none for a refused one.
    Posts posts({ kNotifyRebuildNModule });
    // Mixes what this client opens (COT, w, MSG) with what it does not (the module CLD and the
    // mobile app m), so that filtering and order both show.
    const QVariantList records { moduleRecord("COT"), moduleRecord("CLD"),
        QVariantMap { { "uid", "w" }, { "sourceType", 4 }, { "webAppUrl4Pc", "https://w.example/" } },
        QVariantMap { { "uid", "m" }, { "sourceType", 2 } }, moduleRecord("MSG") };
    WorkspaceService::setApps(server, records);

    bool done = false;
    bool ok = false;
    QVariantList got;
    // Runs one download to its end. done is reset first, since otherwise the second call would
    // return at once with the results of the first.
    const auto download = [&] {
        done = false;
        AMModuleBiz::downloadAllItemAndSave2Cache([&](bool success, const QVariantList& list) {
            done = true;
            ok = success;
            got = list;
        });
        return waitUntil([&] { return done; });
    };
    ASSERT_TRUE(download());
    EXPECT_TRUE(ok);
    // The callback gets the server's list whole; the filtering happens when the cache is read.
    EXPECT_EQ(got, records);
    EXPECT_EQ(posts.seen.size(), 1);
    EXPECT_EQ(server.lastRequest("vclient/appMgr/getAppBriefs")->param("appFormat"), QStringLiteral("ios"));
    // Reads the cache anew on each call, so the same check can follow every download.
    const auto uids = [] {
        QStringList list;
        for (const auto& item : AMModuleBiz::loadAllItemFromCache()) {
            list.append(item->uid);
        }
        return list;
    };
    // Only what this client opens, in the server's order.
    EXPECT_EQ(uids(), (QStringList { "COT", "w", "MSG" }));
    // The lookup by uid covers the whole stored list: m is found although loadAllItemFromCache
    // leaves it out.
    EXPECT_TRUE(AMModuleBiz::findAppItemByUID("m"));
    EXPECT_FALSE(AMModuleBiz::findAppItemByUID("nobody"));
    EXPECT_TRUE(AMWebItem::webAppWithUID("w"));
    // COT is in the cache but is a module, and the web lookup gives web apps only.
    EXPECT_FALSE(AMWebItem::webAppWithUID("COT"));

    // A refused reply changes nothing and posts nothing.
    server.enqueueReply("vclient/appMgr/getAppBriefs", HttpReply::failure("忙"));
    ASSERT_TRUE(download());
    EXPECT_FALSE(ok);
    EXPECT_EQ(posts.seen.size(), 1);
    EXPECT_EQ(uids(), (QStringList { "COT", "w", "MSG" }));

    // A reply without a list still succeeds, and the cache keeps the last list.
    server.enqueueReply("vclient/appMgr/getAppBriefs", HttpReply::ok());
    ASSERT_TRUE(download());
    EXPECT_TRUE(ok);
    // A reply without a list still counts as a success and posts, which takes the count from 1 to
    // 2, though the cached items stay the same.
    EXPECT_EQ(posts.seen.size(), 2);
    EXPECT_EQ(uids(), (QStringList { "COT", "w", "MSG" }));

    // Each user and domain has a cache of its own.
    CLNCommonConfig::setUserInfo("u1003", "t", "s", "corvanel", {}, {}, {}, 0);
    // Only the login has changed and nothing was downloaded for it, so the list stored before must
    // not show through.
    EXPECT_TRUE(AMModuleBiz::loadAllItemFromCache().isEmpty());
}

TEST_F(AppCentreTest, ModuleClicks)
{
    QList<QWidget*> videoParents;
    QList<QWidget*> audioParents;
    // The hooks stand in for the meeting windows and note the parent they are given. They refer to
    // local lists, so they are reset once the cases are done.
    ShellHooks::instance().showCreateVideoMeeting = [&](QWidget* parent) { videoParents.append(parent); };
    ShellHooks::instance().showCreateAudioMeeting = [&](QWidget* parent) { audioParents.append(parent); };
    struct Case {
        const char* code;
        QStringList posts;
        int video;
        int audio;
        const char* hud;
    };
    // Both posts of NTC and MNS must come in this order: the sidebar turns to the dialogs before a
    // conversation is selected there. Codes are compared as written, so smt is refused while SMT
    // is not.
    const Case cases[] = {
        { "SMT", { kNotifySidebarShouldHighlightMeeting }, 0, 0, "" },
        { "SMT4", { kNotifySidebarShouldHighlightMeeting }, 0, 0, "" },
        { "MSG", { kNotifySidebarShouldHighlightDialog }, 0, 0, "" },
        { "COT", { kNotifySidebarShouldHighlightContact }, 0, 0, "" },
        { "NTC", { kNotifySidebarShouldHighlightDialog, kNotifyDialogSelectConversationById }, 0, 0, "" },
        { "MNS", { kNotifySidebarShouldHighlightDialog, kNotifyDialogSelectConversationById }, 0, 0, "" },
        { "VMT", {}, 1, 0, "" },
        { "CAS", {}, 0, 1, "" },
        { "smt", {}, 0, 0, "不支持的模块" },
        { "CLD", {}, 0, 0, "不支持的模块" },
    };
    const QStringList watched { kNotifySidebarShouldHighlightMeeting, kNotifySidebarShouldHighlightDialog,
        kNotifySidebarShouldHighlightContact, kNotifyDialogSelectConversationById };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A HUD left from the case before would be taken for this one's, so it must be gone from
        // the screen first.
        FNHUD::hide();
        ASSERT_TRUE(waitUntil([] { return FNHUD::shownHUDs().isEmpty(); }, 3000));
        videoParents.clear();
        audioParents.clear();
        // Made anew in each round, so it holds only what this click posts.
        Posts posts(watched);
        AMModuleItem::moduleWithBriefRaw(moduleRecord(QString::fromLatin1(c.code)))->clickAction();
        // The service conversations are selected half a second later.
        if (c.posts.size() > 1) {
            ASSERT_TRUE(waitUntil([&] { return posts.seen.size() == c.posts.size(); }));
        }
        EXPECT_EQ(posts.seen, c.posts);
        EXPECT_EQ(videoParents.size(), c.video);
        EXPECT_EQ(audioParents.size(), c.audio);
        for (QWidget* parent : videoParents + audioParents) {
            // A meeting window must belong to the main window, whichever hook was called.
            EXPECT_EQ(parent, &mainWindow);
        }
        EXPECT_EQ(hudTexts().contains(QString::fromUtf8(c.hud)), *c.hud != 0) << hudTexts().join('|').toStdString();
    }
    // The hooks live in a shared instance, and without this later calls would write to lists that
    // no longer exist.
    ShellHooks::instance().showCreateVideoMeeting = {};
    ShellHooks::instance().showCreateAudioMeeting = {};

    // A mobile app does nothing; a web app built without its record opens nothing either.
    Posts posts(watched);
    // Both items are built bare, without a record, so neither has an address to open.
    AMAppItem().clickAction();
    AMWebItem().clickAction();
    EXPECT_TRUE(posts.seen.isEmpty());
    // The browser would sit somewhere below a top-level window, so every one of them is searched.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(top->findChild<QWidget*>(QStringLiteral("MCWebBrowserVC")));
    }
}

TEST_F(AppCentreTest, TileLayout)
{
    struct Case {
        int count;
        int pages;
    };
    // Six tiles fill a page and a started page counts as a whole one: 12 items need 2 pages, 13
    // need 3, and none need no page.
    for (const Case c : { Case { 0, 0 }, Case { 1, 1 }, Case { 6, 1 }, Case { 7, 2 }, Case { 12, 2 }, Case { 13, 3 } }) {
        EXPECT_EQ(MCAppManagerHomeVC::pagesFor(c.count), c.pages) << c.count;
    }
    // Three tiles of 160 across.
    const int w = 480;
    struct Tile {
        int index;
        QPoint origin;
    };
    // Row 0 is the upper row; item 7 opens the second page.
    const Tile tiles[] = { { 0, { 0, 0 } }, { 2, { 320, 0 } }, { 3, { 0, 160 } }, { 5, { 320, 160 } },
        { 6, { w, 0 } }, { 10, { w + 160, 160 } }, { 12, { 2 * w, 0 } } };
    for (const Tile& t : tiles) {
        EXPECT_EQ(MCAppManagerHomeVC::tileOrigin(t.index, w), t.origin) << t.index;
    }
}

TEST_F(AppCentreTest, ScreenPagesTheServersList)
{
    // Seven is the smallest count that needs a second page.
    WorkspaceService::setApps(server, modules(7));
    MCAppManagerHomeVC screen(&mainWindow);
    QSignalSpy downloads(&screen, &MCAppManagerHomeVC::downloadFinished);
    screen.resize(900, 600);
    screen.show();
    // The load's download and the first appearance's.
    ASSERT_TRUE(waitUntil([&] { return downloads.size() >= 2; }));
    const int w = screen.pageWidth();
    ASSERT_GT(w, 0);
    ASSERT_EQ(screen.tiles().size(), 7);
    // The seventh tile starts the second page, so it stands one page width to the right, back in
    // the upper row.
    EXPECT_EQ(screen.tiles().at(6)->pos(), QPoint(w, 0));
    EXPECT_EQ(screen.tiles().at(5)->pos(), QPoint(320, 160));
    EXPECT_EQ(screen.fullView()->width(), 2 * w);
    EXPECT_EQ(screen.tiles().at(0)->nameField()->text(), QStringLiteral("MSG名"));
    EXPECT_TRUE(screen.pager()->isVisible());
    EXPECT_EQ(screen.pager()->numberOfPages(), 2);

    // A dot scrolls to its page; moving the view moves the current dot.
    QTest::mouseRelease(screen.pager(), Qt::LeftButton, {}, screen.pager()->dotCenter(1));
    EXPECT_EQ(screen.scrollview()->horizontalScrollBar()->value(), w);
    EXPECT_EQ(screen.pager()->currentPage(), 1);
    // A third of a page is nearer to page 0 than to page 1, so the dot changes back although the
    // view is not at 0 yet.
    screen.scrollview()->horizontalScrollBar()->setValue(w / 3);
    EXPECT_EQ(screen.pager()->currentPage(), 0);
    // A view left between pages settles on the nearest one.
    QTRY_COMPARE(screen.scrollview()->horizontalScrollBar()->value(), 0);

    // Fewer items: six make one page without dots, and the page is limited to it.
    screen.pager()->setCurrentPage(1);
    WorkspaceService::setApps(server, modules(6));
    // Hiding and showing again makes the screen download once more. The spy is cleared in between,
    // so the wait below is for the new download.
    screen.hide();
    downloads.clear();
    screen.show();
    ASSERT_TRUE(downloads.wait(corvanel::test::kPatienceMs));
    EXPECT_EQ(screen.tiles().size(), 6);
    EXPECT_FALSE(screen.pager()->isVisible());
    EXPECT_EQ(screen.pager()->currentPage(), 0);

    // A failed download leaves what is shown.
    server.enqueueReply("vclient/appMgr/getAppBriefs", HttpReply::failure("忙"));
    screen.hide();
    downloads.clear();
    screen.show();
    ASSERT_TRUE(downloads.wait(corvanel::test::kPatienceMs));
    // The signal's first argument tells whether the download succeeded; it is sent for failures
    // too, which is what ends the wait.
    EXPECT_EQ(downloads.first().first().toBool(), false);
    EXPECT_EQ(screen.tiles().size(), 6);

    // An empty list removes every tile.
    WorkspaceService::setApps(server, {});
    screen.hide();
    downloads.clear();
    screen.show();
    ASSERT_TRUE(downloads.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(screen.tiles().isEmpty());
}

TEST_F(AppCentreTest, TileOpensOnReleaseWithinItsEdges)
{
    WorkspaceService::setApps(server, { moduleRecord("COT") });
    MCAppManagerHomeVC screen(&mainWindow);
    QSignalSpy downloads(&screen, &MCAppManagerHomeVC::downloadFinished);
    screen.show();
    // Tiles exist only once a download has been answered.
    ASSERT_TRUE(waitUntil([&] { return !screen.tiles().isEmpty(); }));
    MCAppItemView* tile = screen.tiles().first();
    struct Case {
        const char* name;
        QPoint release;
        bool opens;
    };
    // The tile is 160 by 160 and its far edges count as inside: a release at x = 160 opens it, one
    // at 161 does not. On the near side -1 is already outside.
    const Case cases[] = {
        { "inside", { 80, 80 }, true },
        { "on the right edge", { 160, 80 }, true },
        { "on the bottom edge", { 80, 160 }, true },
        { "one point right of the tile", { 161, 80 }, false },
        { "above the tile", { 80, -1 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Posts posts({ kNotifySidebarShouldHighlightContact });
        // The press is at the centre in every case, so the place of the release alone decides.
        QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(80, 80));
        QTest::mouseRelease(tile, Qt::LeftButton, {}, c.release);
        // The tile is the COT module, whose click posts the contact highlight; that post is the
        // sign that the tile opened.
        EXPECT_EQ(posts.seen.size(), c.opens ? 1 : 0);
    }
}

// A tile's name is the server's text: shown as written in the tile and in its tool tip.
TEST_F(AppCentreTest, TileNamesAreShownAsPlainText)
{
    QVariantList apps = modules(1);
    // toMap() gives a copy, so the changed record has to be put back into the list.
    QVariantMap first = apps.first().toMap();
    first.insert("name", QStringLiteral("<b>审批</b><a href='x'>链接</a>"));
    apps[0] = first;
    WorkspaceService::setApps(server, apps);
    MCAppManagerHomeVC screen(&mainWindow);
    QSignalSpy downloads(&screen, &MCAppManagerHomeVC::downloadFinished);
    screen.resize(900, 600);
    screen.show();
    // Both downloads of a first showing are waited for, so the tile is read from the finished
    // list.
    ASSERT_TRUE(waitUntil([&] { return downloads.size() >= 2; }));
    ASSERT_EQ(screen.tiles().size(), 1);
    QLabel* name = screen.tiles().first()->nameField();
    // Without this format a QLabel guesses from the text and would draw these tags as bold type
    // and a link.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), QStringLiteral("<b>审批</b><a href='x'>链接</a>"));
    // The tool tip, drawn as rich text, shows the same characters.
    QTextDocument tip;
    // A tool tip has no such format setting, so its text must be escaped. Reading it as HTML
    // undoes that: "&lt;b&gt;" comes back as "<b>", while unescaped tags would be missing from the
    // plain text.
    tip.setHtml(name->toolTip());
    EXPECT_EQ(tip.toPlainText(), name->text());
}
