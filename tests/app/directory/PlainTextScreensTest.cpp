// Names, titles and texts that come from the server or from other people are shown as they
// stand on every directory and group screen: markup in them is never drawn as markup.

#include "directory/MCContactEmployDetailVC.h"
#include "directory/MCContactEntListModel.h"
#include "directory/MCEntContactHomeVC.h"
#include "directory/MCContactTreeModel.h"
#include "directory/MCGAAnnouncement.h"
#include "directory/MCGroupHomeVC.h"
#include "directory/MCGroupModels.h"
#include "directory/MCGroupSettingVC.h"

#include "shell/AppNotifications.h"
#include "shell/IsolatedText.h"
#include "shell/PlainTextPolicy.h"

#include "DrawnText.h"
#include "GroupFixture.h"

#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNMessage/CLNAnnounceBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <testserver/DirectoryArchive.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QListView>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace corvanel::test;

namespace {

void click(QAbstractItemView* view, const QModelIndex& index)
{
    // Brings the row into the visible part first, so that the point clicked lies inside the
    // viewport.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// What a label puts on the screen: its text as it stands, or what Qt makes of it as markup.
QString shownText(const QLabel* label)
{
    // For a label set to plain text the text is what is drawn, tags included.
    if (PlainTextPolicy::showsLiterally(label)) {
        return label->text();
    }
    // Otherwise the text is run through Qt's HTML reader. "<b>粗</b>" comes out as "粗", so a search
    // for the full literal fails, which is how the test notices markup being acted on.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Every place under the windows where the text could show, with what each shows.
QStringList shownPlaces(const QList<QWidget*>& windows)
{
    QStringList shown;
    for (QWidget* window : windows) {
        // Hidden windows are passed over, since a text that is not on the screen proves nothing
        // either way.
        if (!window || !window->isVisible()) {
            continue;
        }
        shown.append(window->windowTitle());
        QList<QLabel*> labels = window->findChildren<QLabel*>();
        // findChildren returns descendants and not the window itself. A window that is a label, as
        // Qt's tool tip is, has to be added by hand.
        if (auto* self = qobject_cast<QLabel*>(window)) {
            labels.append(self);
        }
        for (QLabel* label : labels) {
            if (label->isVisibleTo(window) || label->isVisible()) {
                shown.append(shownText(label));
            }
        }
        // List cells are drawn by delegates from the display text.
        for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
            QAbstractItemModel* model = view->model();
            // A view may have no model yet, and a hidden one shows nothing.
            if (!model || !view->isVisible()) {
                continue;
            }
            // Held in a std::function so that the lambda can call itself by name for the rows
            // below.
            std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
                for (int row = 0; row < model->rowCount(parent); ++row) {
                    const QModelIndex index = model->index(row, 0, parent);
                    // The display text and the cell's other texts (a delegate draws them).
                    for (int role : { int(Qt::DisplayRole), int(Qt::ToolTipRole) }) {
                        shown.append(index.data(role).toString());
                    }
                    // Delegates may draw texts kept under roles of their own, so the first 32 user
                    // roles are read too. The type check keeps numbers and other values from being
                    // turned into text.
                    for (int role = Qt::UserRole; role < Qt::UserRole + 32; ++role) {
                        if (const QVariant value = index.data(role); value.typeId() == QMetaType::QString) {
                            shown.append(value.toString());
                        }
                    }
                    // Goes down only into rows that are already loaded, and never calls fetchMore,
                    // so looking at a tree does not change it.
                    if (model->hasChildren(index) && !model->canFetchMore(index)) {
                        walk(index);
                    }
                }
            };
            // Starts at the view's own root, so rows above what the view displays are not counted
            // as shown.
            walk(view->rootIndex());
        }
    }
    return shown;
}

// Message boxes, tool tips and cards are top-level widgets too, so they are read along with the
// screens a test opened itself.
QList<QWidget*> shownWindows()
{
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            windows.append(widget);
        }
    }
    return windows;
}

bool anyShows(const QString& literal)
{
    // Contained and not equal, because a screen may put its own words around the name, as the
    // delete question does.
    for (const QString& text : shownPlaces(shownWindows())) {
        if (text.contains(literal)) {
            return true;
        }
    }
    return false;
}

// Markup in every form a label would act on: a bold tag, a local picture, a link, an entity.
const QString kMarkup = QStringLiteral("<b>粗</b><img src=\"file:///etc/hostname\"><a href=\"https://x.example\">链</a>&amp;");

// Builds the screens for both tests from a company that lives on the test server. A case changes a
// name there, brings the change into the local stores and opens the screen that shows it.
class PlainTextScreensTest : public GroupFixture {
protected:
    void TearDown() override
    {
        // A tip is a window outside screens and would otherwise be left up for the next test to
        // read.
        QToolTip::hideText();
        // The screens go before the base class takes its part down, so no widget is left using
        // what that removes.
        screens.clear();
        GroupFixture::TearDown();
    }

    // Takes ownership. The pointer returned is good until screens is next cleared, which happens
    // after each case and in TearDown.
    template <typename T>
    T* keep(T* widget)
    {
        screens.emplace_back(widget);
        return widget;
    }

    // The directory as the server now has it, in a fresh store.
    void reimportDirectory()
    {
        // Closed and opened again before the import, so that the new archive does not meet the
        // rows of the last one.
        CLNContactDBUtil::onLogout();
        CLNContactDBUtil::initDB();
        // People looked up earlier are cached under their old names; without this the screens
        // could still show those.
        C2Biz::clearEmployCache();
        // A failed ASSERT leaves this helper but not its caller. The loop over the cases finds the
        // failure through HasFatalFailure.
        ASSERT_TRUE(C2Util::importArchiveData(corvanel::testserver::buildDirectoryArchive(server.company(), {})));
    }

    // Lunch (2002) named so, picked in the groups tab with its detail open.
    void openLunchInGroupTab(const QString& name)
    {
        // The name is changed on the server before storeGroups, so that the stored groups carry
        // it.
        server.company().group(QStringLiteral("2002"))->name = name;
        storeGroups();
        auto* home = keep(new MCGroupHomeVC);
        home->resize(900, 600);
        home->show();
        // Before the list has loaded there are no rows to look through.
        ASSERT_TRUE(waitUntil([&] { return home->splitLeft()->model()->isLoaded(); }));
        MCGroupListModel* model = home->splitLeft()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            // groupAt is tested for null first, as a row need not stand for a group.
            if (model->groupAt(row) && model->groupAt(row)->groupId() == kLunch) {
                home->splitLeft()->pickRow(row);
            }
        }
        // The detail comes after the pick, not with it, and this case is about both halves of the
        // screen.
        ASSERT_TRUE(waitUntil([&] { return home->splitDetail()->detail() != nullptr; }));
    }

    // The profile card of u1004 as the server now has them.
    void openProfileCard()
    {
        // Must come before the lookup below, which has to return u1004 under the changed name.
        reimportDirectory();
        // The card needs a parent to open in. This bare widget carries no text of its own that
        // could be mistaken for the card's.
        auto* anchor = keep(new QWidget);
        anchor->resize(400, 400);
        anchor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(anchor));
        ASSERT_TRUE(MCContactEmployDetailVC::showInParent(
            anchor, C2Biz::findEmployById(QStringLiteral("u1004")), anchor, QPoint(), 2));
    }

    // Owns the windows a case opened. The profile card is not among them; the tests close it
    // through current().
    std::vector<std::unique_ptr<QWidget>> screens;
};

// One screen to check. The name labels the case in failures, and the markup test also puts it in
// front of the literal.
struct ScreenCase {
    const char* name;
    // The directory archive cannot carry ";": its rows hold the entity without one.
    bool viaDirectoryArchive;
    // Puts the literal into the company and opens the screen that shows it.
    std::function<void(const QString& literal)> open;
    // Our words (or the next name) drawn after the name, as written.
    QStringList after = {};
};

TEST_F(PlainTextScreensTest, MarkupFromOthersIsShownAsTheLiteralText)
{
    // The screens depend on this policy being installed application-wide; if it were not, the
    // failures further down would say little about their cause.
    ASSERT_TRUE(PlainTextPolicy::isInstalled());
    const QList<ScreenCase> cases {
        { "group_list_and_detail", false,
            [this](const QString& literal) {
                openLunchInGroupTab(literal);
            } },
        { "group_settings_name_and_announcement", false,
            [this](const QString& literal) {
                // One group covers two texts, its name and its announcement, on the same panel.
                auto* group = server.company().group(QStringLiteral("2001"));
                group->name = literal;
                // The fixed ending lets the wait below tell that the announcement has arrived, and
                // it is not part of the literal being looked for.
                group->announcement = literal + QStringLiteral("公告");
                storeGroups();
                auto* panel = keep(MCGroupSettingVC::createWithGroup(fetchGroup(kProject), nullptr));
                panel->resize(600, 640);
                panel->show();
                ASSERT_TRUE(waitUntil([&] { return panel->announcementContent()->text().endsWith(QStringLiteral("公告")); }));
                // And its tool tip, as the pointer would raise it.
                QToolTip::showText(panel->labGroupName()->mapToGlobal(QPoint(2, 2)), panel->labGroupName()->toolTip(),
                    panel->labGroupName());
            } },
        { "administrator_names", true,
            [this](const QString& literal) {
                // The project's administrator, in either interface language.
                auto* admin = server.company().employee(QStringLiteral("u1002"));
                // Both names are set, so the result does not depend on the interface language.
                admin->name = admin->nameEn = literal;
                reimportDirectory();
                storeGroups();
                auto* panel = keep(MCGroupSettingVC::createWithGroup(fetchGroup(kProject), nullptr));
                panel->resize(1600, 640);
                panel->show();
            } },
        { "department_path", true,
            [this](const QString& literal) {
                for (auto& department : server.company().departments) {
                    if (department.id == QStringLiteral("d1")) {
                        // As with people, the name is set for both languages.
                        department.name = department.nameEn = literal;
                    }
                }
                reimportDirectory();
                auto* home = keep(new MCEntContactHomeVC);
                home->resize(1600, 600);
                home->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(home));
                MCContactTreeModel* tree = home->splitLeft()->model();
                QTreeView* view = home->splitLeft()->tableView();
                const QModelIndex root = tree->rootIndex(QStringLiteral("sys_3"));
                click(view, root);
                // The rows for departments exist once the root has loaded. Asking for at least one
                // row as well keeps the loop below from passing over an empty list.
                ASSERT_TRUE(waitUntil([&] { return tree->isLoaded(root) && tree->rowCount(root) > 0; }));
                for (int row = 0; row < tree->rowCount(root); ++row) {
                    // Found by id, as the department's title has just been replaced.
                    if (tree->index(row, 0, root).data(MCContactRole::Id).toString() == QStringLiteral("d1")) {
                        click(view, tree->index(row, 0, root));
                    }
                }
                // The detail side changes after the click. It is the list of the department that
                // shows the path this case is about.
                ASSERT_TRUE(waitUntil([&] { return qobject_cast<MCContactEntListVC*>(home->detailScreen()) != nullptr; }));
            } },
        { "contact_group_delete_question", false,
            [this](const QString& literal) {
                auto* home = keep(new MCEntContactHomeVC);
                home->resize(900, 600);
                home->show();
                NSContactEntDeptVC* pane = home->splitLeft();
                // Created before the group is added, so that the end of the operation can't be
                // missed.
                QSignalSpy added(pane, &NSContactEntDeptVC::operationFinished);
                pane->addContactGroup(literal);
                ASSERT_TRUE(added.wait(corvanel::test::kPatienceMs));
                // Taken from the end of the list, where the group just added is expected.
                const int groupId = pane->model()->contactGroups().last().groupId;
                // The question is modal: it is read while it is open, then answered "取消".
                bool seen = false;
                QTimer::singleShot(0, [&] {
                    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }));
                    // Read before a button is pressed, since the answer takes the box and its text
                    // away.
                    seen = anyShows(literal);
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    for (QAbstractButton* button : box->buttons()) {
                        // The button is found by its caption. Cancelling leaves the group in place
                        // and lets the modal box return.
                        if (button->text() == QStringLiteral("取消")) {
                            button->click();
                        }
                    }
                });
                QModelIndex row;
                const QModelIndex root = pane->model()->rootIndex(QStringLiteral("sys_1"));
                pane->tableView()->expand(root);
                // The condition does the searching as well: once the group's row turns up it is
                // kept in row, and the wait ends when that is valid.
                ASSERT_TRUE(waitUntil([&] {
                    for (int i = 0; i < pane->model()->rowCount(root); ++i) {
                        // Compared by the number noted above and not by title, which is the very
                        // text under test.
                        if (pane->model()->index(i, 0, root).data(MCContactRole::Id).toInt() == groupId) {
                            row = pane->model()->index(i, 0, root);
                        }
                    }
                    return row.isValid();
                }));
                // The caller owns the menu, so it is deleted at the end of the case.
                std::unique_ptr<QMenu> menu(pane->menuForIndex(row));
                // Makes sure that the action at index 1 exists before it is triggered.
                ASSERT_EQ(menu->actions().size(), 2);
                // The question runs modally inside this call, so seen has its final value when the
                // call returns.
                menu->actions().at(1)->trigger(); // "删除该组"
                EXPECT_TRUE(seen) << "the question names the group as it stands";
            } },
        { "announcement_list", false,
            [this](const QString& literal) {
                // A group whose announcements nobody has read yet in this run.
                server.company().group(QStringLiteral("2002"))->announcement = literal;
                auto* list = keep(new MCGAAnnoucementListVC(kLunch, true));
                list->show();
                // The list is already on the screen, but this case starts the download itself, so
                // the spy has to stand before downloadData.
                QSignalSpy loaded(list, &MCGAAnnoucementListVC::downloadFinished);
                list->downloadData();
                ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
            } },
        { "profile_card", true,
            [this](const QString& literal) {
                auto* employee = server.company().employee(QStringLiteral("u1004"));
                employee->name = employee->nameEn = literal;
                // The title holds the literal too, with 职位 after it, so the card is checked in two
                // places by one opening.
                employee->title = employee->titleEn = literal + QStringLiteral("职位");
                openProfileCard();
            } },
    };
    // The cases share one server company, and changes made by one stay for the next. The case name
    // at the start of each literal keeps their texts apart.
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // For "profile_card" the literal begins "profile_card<b>粗</b>". The part before the markup
        // would survive even if the tags were acted on, and the check below uses that.
        QString literal = QString::fromLatin1(c.name) + kMarkup;
        if (c.viaDirectoryArchive) {
            // Takes off the last ";", so the text ends in "&amp" and comes back from the archive
            // as it went in.
            literal.chop(1);
        }
        c.open(literal);
        // An ASSERT inside a case leaves just its lambda. Without this check the loop would go on
        // with a screen that was never opened.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        // Waits, since some screens fill in after open has returned. On failure the message lists
        // what was shown instead.
        EXPECT_TRUE(waitUntil([&] { return anyShows(literal); })) << shownPlaces(shownWindows()).join(u'|').toStdString();
        // Nothing anywhere shows a part of it drawn as markup.
        for (const QString& text : shownPlaces(shownWindows())) {
            // A text with the case name but without the whole literal has lost something on the
            // way. "profile_card粗链&" would be such a text: the name is there, the tags are gone.
            EXPECT_FALSE(text.contains(QString::fromLatin1(c.name)) && !text.contains(literal)) << text.toStdString();
        }
        // Closed before screens is cleared, because the card was opened in the anchor widget that
        // is destroyed there.
        if (auto* profile = MCContactEmployDetailVC::current()) {
            profile->close();
        }
        QToolTip::hideText();
        screens.clear();
    }
}

// A name with a right-to-left override ran into the words around it ("午餐(人5) 小分队"). Every
// line a screen draws with such a name holds it isolated, with the marks balanced (a stray
// closing mark inside the name is dropped), and the marks never reach the stores.
TEST_F(PlainTextScreensTest, NamesFromOthersAreIsolatedWhereverTheyAreShown)
{
    // The two marks that must enclose a name: the first opens an isolate whose direction follows
    // its content, the second closes it.
    const QString fsi = QString(IsolatedText::kFirstStrongIsolate);
    const QString pdi = QString(IsolatedText::kPopDirectionalIsolate);
    // Shared by two cases. It returns the screen, so it reports with EXPECT; ASSERT would need a
    // void function.
    const auto openContactsRoot = [this](const QString& rootId) -> MCEntContactHomeVC* {
        auto* home = keep(new MCEntContactHomeVC);
        home->resize(900, 600);
        home->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(home));
        MCContactTreeModel* tree = home->splitLeft()->model();
        const QModelIndex root = tree->rootIndex(rootId);
        click(home->splitLeft()->tableView(), root);
        // Waits for rows and not just for the load, as the callers go on to read or click them.
        EXPECT_TRUE(waitUntil([&] { return tree->isLoaded(root) && tree->rowCount(root) > 0; }));
        return home;
    };
    const QList<ScreenCase> cases {
        { "group_list_and_detail", false,
            [this](const QString& name) {
                openLunchInGroupTab(name);
            } },
        { "group_settings_name_and_members", true,
            [this](const QString& name) {
                server.company().group(QStringLiteral("2001"))->name = name;
                // The same text serves as group name and as member name, so the panel draws it in
                // more than one place.
                auto* member = server.company().employee(QStringLiteral("u1002"));
                member->name = member->nameEn = name;
                reimportDirectory();
                storeGroups();
                auto* panel = keep(MCGroupSettingVC::createWithGroup(fetchGroup(kProject), nullptr));
                panel->resize(1600, 640);
                panel->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
            } },
        { "contacts_group_titles", false,
            [this, openContactsRoot](const QString& name) {
                server.company().group(QStringLiteral("2002"))->name = name;
                storeGroups();
                openContactsRoot(QStringLiteral("sys_2"));
            } },
        { "department_people", true,
            [this, openContactsRoot](const QString& name) {
                // u1001 is changed here because the case goes on to open d1 and expects the name
                // among its people.
                auto* employee = server.company().employee(QStringLiteral("u1001"));
                employee->name = employee->nameEn = name;
                reimportDirectory();
                MCEntContactHomeVC* home = openContactsRoot(QStringLiteral("sys_3"));
                MCContactTreeModel* tree = home->splitLeft()->model();
                const QModelIndex root = tree->rootIndex(QStringLiteral("sys_3"));
                for (int row = 0; row < tree->rowCount(root); ++row) {
                    if (tree->index(row, 0, root).data(MCContactRole::Id).toString() == QStringLiteral("d1")) {
                        click(home->splitLeft()->tableView(), tree->index(row, 0, root));
                    }
                }
                ASSERT_TRUE(waitUntil([&] {
                    auto* list = qobject_cast<MCContactEntListVC*>(home->detailScreen());
                    // The list screen can be there before its people are, so an empty list keeps
                    // the wait going.
                    return list && list->model()->rowCount() > 0;
                }));
            } },
        // The server names a group made without a name after its first members; the list shows
        // each apart.
        { "group_named_after_members", true,
            [this](const QString& name) {
                // u1002 is not in the member list passed below, yet their name is expected in the
                // group's name, followed by "、".
                auto* member = server.company().employee(QStringLiteral("u1002"));
                member->name = member->nameEn = name;
                reimportDirectory();
                bool done = false;
                // The callback writes to done by reference, so the wait below has to come before
                // done goes out of scope.
                MCGroupBiz::createGroupWithMembers(
                    { C2Biz::findEmployById(QStringLiteral("u1004")), C2Biz::findEmployById(QStringLiteral("u1005")) },
                    [&](bool success, const QString& msg, const ChatGroupEntityPtr&) {
                        EXPECT_TRUE(success) << msg.toStdString();
                        done = true;
                    });
                ASSERT_TRUE(waitUntil([&] { return done; }));
                // Must follow the creation, so that the new group is among those stored.
                storeGroups();
                auto* home = keep(new MCGroupHomeVC);
                home->resize(900, 600);
                home->show();
                ASSERT_TRUE(waitUntil([&] { return home->splitLeft()->model()->isLoaded(); }));
            },
            { QStringLiteral("、") } },
        // The announcement's author line, with the date after the name.
        { "announcement_author", true,
            [this](const QString& name) {
                auto* member = server.company().employee(QStringLiteral("u1002"));
                member->name = member->nameEn = name;
                CLNAnnouncement announcement;
                announcement.title = QStringLiteral("通知");
                announcement.content = QStringLiteral("周五团建");
                bool done = false;
                // The answer comes through a callback, and the list is opened only after it, so
                // that it has this announcement to show.
                CLNAnnounceBiz::createAnnouncement(announcement, kProject, [&](bool success, const QString&) {
                    EXPECT_TRUE(success);
                    done = true;
                });
                ASSERT_TRUE(waitUntil([&] { return done; }));
                auto* list = keep(new MCGAAnnoucementListVC(kProject, false));
                // No downloadData call is made here, unlike in the markup test: showing the list
                // starts the download, so the spy has to come before show.
                QSignalSpy loaded(list, &MCGAAnnoucementListVC::downloadFinished);
                list->show();
                ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
            },
            { QStringLiteral("发表于") } },
        { "profile_card", true,
            [this](const QString& name) {
                auto* employee = server.company().employee(QStringLiteral("u1004"));
                employee->name = employee->nameEn = name;
                openProfileCard();
            } },
    };
    // U+202E turns the direction of what follows, so "gnp.exe" reads as "exe.png" on the screen.
    // The second name also holds a closing mark, U+2069. Wrapped as it stands, it would give one
    // opening and two closing marks; dropping its own leaves one of each.
    const struct {
        const char* name;
        QString text;
    } names[] = {
        { "override", QStringLiteral("刘洋\u202Egnp.exe") },
        { "strayPop", QStringLiteral("刘洋\u2069\u202Egnp.exe") },
    };
    // Two names over seven screens make 14 runs. Renames are not undone between them, so a screen
    // may show the name in further places; those lines are held to the same rules.
    for (const auto& n : names) {
        for (const ScreenCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "/" + n.name);
            c.open(n.text);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            QStringList lines;
            // Reads the windows anew on each call and leaves the full set in lines, so a failure
            // message shows the latest state and not just the lines that matched.
            const auto drawn = [&] {
                lines.clear();
                for (QWidget* window : shownWindows()) {
                    // These are the lines as drawn, not the model's data, so marks added on the
                    // way to the screen are included.
                    lines += corvanel::test::DrawnText::linesOf(window);
                }
                // "gnp." survives where a narrow column elides the rest.
                return lines.filter(QStringLiteral("gnp."));
            };
            // Without this wait an empty result would let the loop below pass with nothing
            // checked.
            EXPECT_TRUE(waitUntil([&] { return !drawn().isEmpty(); })) << lines.join(u'|').toStdString();
            for (const QString& line : drawn()) {
                EXPECT_GE(line.count(fsi), 1) << line.toStdString();
                // An unclosed isolate would reach into the words that follow, and a surplus
                // closing mark would end an outer one early.
                EXPECT_EQ(line.count(fsi), line.count(pdi)) << line.toStdString();
                // The opening mark has to stand before the name. This also fails for a line
                // without 刘洋, as indexOf then gives -1.
                EXPECT_LT(line.indexOf(fsi), line.indexOf(QStringLiteral("刘洋"))) << line.toStdString();
            }
            for (const QString& after : c.after) {
                const QStringList with = drawn().filter(after);
                // At least one line must hold both the name and the words after it; otherwise the
                // loop below would have nothing to check.
                EXPECT_FALSE(with.isEmpty()) << after.toStdString() << " in " << lines.join(u'|').toStdString();
                for (const QString& line : with) {
                    // The name's isolate ends before them.
                    EXPECT_GT(line.indexOf(pdi), line.indexOf(QStringLiteral("gnp."))) << line.toStdString();
                    // Together with the line above this fixes the order: name, closing mark, then
                    // our words. For a group named after its members that is "gnp.exe", U+2069,
                    // "、".
                    EXPECT_GT(line.indexOf(after), line.indexOf(pdi)) << line.toStdString();
                }
            }
            if (auto* profile = MCContactEmployDetailVC::current()) {
                profile->close();
            }
            screens.clear();
        }
    }
    // Only what is shown carries our marks (the names above hold no isolate of their own):
    // each group is stored as the server names it.
    for (const ChatGroupEntityPtr& group : MCGroupBiz::findAllGroupFromDB()) {
        // The server keeps group ids as text, the store as numbers, so the id is converted for the
        // lookup.
        const auto* onServer = server.company().group(QString::number(group->groupId()));
        ASSERT_TRUE(onServer);
        // Equal and not merely free of marks: a name that holds a closing mark of its own must be
        // stored with it.
        EXPECT_EQ(group->name(), onServer->name);
    }
    // The three people whose names the cases above replaced.
    for (const char* id : { "u1001", "u1002", "u1004" }) {
        const EmployEntityPtr employee = C2Biz::findEmployById(QString::fromLatin1(id));
        ASSERT_TRUE(employee);
        // Only the opening mark is looked for. The last name tried has a closing mark of its own,
        // so finding that one in the store would prove nothing.
        EXPECT_FALSE(employee->name().contains(fsi)) << id;
    }
}

} // namespace
