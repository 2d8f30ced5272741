/*
 * Drives the outside-guest picker against the fixture's local server, partly through its own
 * methods and partly through real mouse clicks. The fixture opens a picker with the people the
 * caller has ticked, waits for the guest list to load, and records what the confirm callback
 * delivers, so a test can compare the list, the ticks and the requests sent. Loading, adding,
 * saving and deleting finish when a reply arrives, so tests wait on a visible result before
 * checking further. The last test reaches the picker through the shell's hook instead, where the
 * call blocks until the picker closes.
 */
#include "booking-screens/BookingScreensArea.h"
#include "booking-screens/MCMeetingSelectOutsideMemberVC.h"
#include "shell/HomeRegistry.h"
#include "shell/ShellHooks.h"

#include "BookingScreensFixture.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

const QString kGuestsPath = QStringLiteral("iwork/external/getAllUser");
const QString kAddPath = QStringLiteral("iwork/external/saveUser");
const QString kEditPath = QStringLiteral("iwork/external/updateUser");
const QString kDeletePath = QStringLiteral("iwork/external/delUser");

} // namespace

class OutsidePickerTest : public BookingScreensFixture {
protected:
    // The picker goes first, while the base fixture it talks to still stands. The QPointer does
    // not own it, hence the explicit delete; if a test has already destroyed the picker, the
    // pointer is null and the delete does nothing.
    void TearDown() override
    {
        delete picker;
        BookingScreensFixture::TearDown();
    }
    // Returns with at least one guest loaded, so it cannot serve a test that wants an empty list.
    // It returns void because ASSERT_TRUE needs that, and a failed wait leaves this helper only.
    void open(const QList<MCMeetingOutsideMemberPtr>& selected)
    {
        picker = new MCMeetingSelectOutsideMemberVC(selected, [this](const QList<MCMeetingOutsideMemberPtr>& chosen) {
            // Counted apart from the result: an empty result alone could not tell "closed without
            // confirming" from "confirmed with nobody ticked".
            ++calls;
            result = chosen;
        });
        picker->show();
        // Checks the model on each change it signals and aborts the run on an inconsistent row
        // count or index, so breakage shows up even where a test does not look for it.
        tester = std::make_unique<QAbstractItemModelTester>(
            picker->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_TRUE(waitUntil([&] { return !picker->allMembers().isEmpty(); }));
    }
    // Replaces all three texts, so an empty argument clears what an earlier step left in that
    // field.
    void fill(const QString& name, const QString& phone, const QString& email)
    {
        picker->txtName()->setText(name);
        picker->txtPhone()->setText(phone);
        picker->txtEmail()->setText(email);
    }
    int memberCount() const { return static_cast<int>(picker->allMembers().size()); }

    QPointer<MCMeetingSelectOutsideMemberVC> picker;
    std::unique_ptr<QAbstractItemModelTester> tester;
    int calls = 0;
    QList<MCMeetingOutsideMemberPtr> result;
};

TEST_F(OutsidePickerTest, EntryChecksInOrder)
{
    const QString twenty(20, QLatin1Char('a'));
    // 31 letters plus the 9 characters of "@mail.com" make exactly 40, the longest address
    // accepted; one more letter tips it over. The name of twenty letters sits on its limit in the
    // same way.
    const QString email40 = QString(31, QLatin1Char('m')) + QStringLiteral("@mail.com");
    // Each refused row has the fields before the faulty one in order, so the message names the
    // rule meant. A phone that is too long gets the length message, not the format one. Counting
    // the plus, "+4930123456" has 11 characters and passes, while "+493012" has 7 and is refused.
    const struct {
        QString name;
        QString phone;
        QString email;
        const char* message; // null: accepted
    } cases[] = {
        { "", "13800138000", "", "请输入姓名" },
        { twenty + "a", "13800138000", "", "姓名不能超过20位" },
        { twenty, "13800138000", "", nullptr },
        { "陈", "", "", "电话和邮箱至少填写一项" },
        { "陈", "+861380013800000000000", "", "电话不能超过20位" },
        { "陈", "12345", "", "电话格式不正确" },
        { "陈", "+8613800138000", "", nullptr },
        { "陈", "+4930123456", "", nullptr }, // other country codes: longer than 10
        { "陈", "+493012", "", "电话格式不正确" },
        { "陈", "", email40 + "x", "邮箱不能超过40位" },
        { "陈", "", "not-an-address", "邮箱格式不正确" },
        { "陈", "", email40, nullptr },
    };
    for (const auto& c : cases) {
        const QString message = MCMeetingSelectOutsideMemberVC::checkEntry(c.name, c.phone, c.email);
        if (c.message) {
            EXPECT_EQ(message, c.message) << c.name.toStdString() << " " << c.phone.toStdString();
        } else {
            // Accepted means a null string, which is stricter than an empty one.
            EXPECT_TRUE(message.isNull()) << message.toStdString();
        }
    }
}

TEST_F(OutsidePickerTest, TicksAddEditDeleteAndConfirm)
{
    // The seeded guest (501 on the local server) comes ticked from the caller.
    open({ MCMeetingOutsideMember::memberWithId(QStringLiteral("501"), QStringLiteral("陈先生")) });
    ASSERT_EQ(memberCount(), 1);
    EXPECT_TRUE(picker->model()->index(0).data(AIMOutsideMemberModel::SelectedRole).toBool());

    // A refused entry sends nothing.
    fill(QString(), QStringLiteral("13800138000"), QString());
    picker->clickAtAddOk();
    EXPECT_TRUE(hudTexts().contains("请输入姓名"));
    EXPECT_EQ(server.requestCount(kAddPath), 0);

    // Added people are listed but not ticked.
    fill(QStringLiteral("李女士"), QString(), QStringLiteral("li@partner.example"));
    picker->clickAtAddOk();
    ASSERT_TRUE(waitUntil([&] { return memberCount() == 2; }));
    // The fields are cleared once the entry is accepted, ready for the next person.
    EXPECT_TRUE(picker->txtName()->text().isEmpty());
    EXPECT_EQ(picker->selection().size(), 1);
    picker->toggleRow(1);
    EXPECT_EQ(picker->selection().size(), 2);

    // Saving a ticked person moves them to the end with the new details.
    picker->editMember(picker->allMembers().at(0));
    EXPECT_EQ(picker->btnAddOk()->text(), "保存");
    EXPECT_EQ(picker->txtPhone()->text(), "13800138000");
    picker->txtName()->setText(QStringLiteral("陈总"));
    picker->clickAtAddOk();
    // Saving leaves the number of people unchanged, so the end of the edit is the sign that the
    // reply has arrived.
    ASSERT_TRUE(waitUntil([&] { return picker->editedUserId() == 0; }));
    EXPECT_EQ(picker->btnAddOk()->text(), "添加");
    // The ticks were 陈先生, 李女士 and are now 李女士, 陈总: the saved person is still ticked, but last.
    ASSERT_EQ(picker->selection().size(), 2);
    EXPECT_EQ(picker->selection().at(1)->name(), "陈总");

    // Deleting the person being edited keeps the texts and turns the button back to "添加".
    const MCMeetingOutsideMemberPtr second = picker->allMembers().at(1);
    // Only the selection was reordered by the save. In the full list index 1 is still 李女士, which
    // is why 陈总 is the one left at the end.
    picker->editMember(second);
    picker->deleteMember(second);
    ASSERT_TRUE(waitUntil([&] { return memberCount() == 1; }));
    EXPECT_EQ(picker->editedUserId(), 0);
    EXPECT_EQ(picker->btnAddOk()->text(), "添加");
    EXPECT_FALSE(picker->txtName()->text().isEmpty());
    // A deleted person loses the tick as well, so two ticks become one and the caller never
    // receives someone who is gone.
    EXPECT_EQ(picker->selection().size(), 1);

    picker->clickAtSelectOk();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result.at(0)->name(), "陈总");
}

TEST_F(OutsidePickerTest, ClosingCallsNothingAndAnEmptyListClicksNothing)
{
    open({});
    picker->clickAtClose();
    EXPECT_EQ(calls, 0);
    // The member is about to hold a second picker, so the first has to go here; TearDown would
    // only see the later one.
    delete picker;

    // Queued before the picker is built, so that its first load takes this reply instead of the
    // seeded guest.
    server.enqueueReply(kGuestsPath, bookingReply(QStringLiteral("W10="))); // "[]"
    // Built by hand because open() waits for a non-empty list.
    picker = new MCMeetingSelectOutsideMemberVC({}, [this](const QList<MCMeetingOutsideMemberPtr>&) { ++calls; });
    tester = std::make_unique<QAbstractItemModelTester>(
        picker->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Attached before the event loop runs again, so the reset caused by the reply cannot slip
    // past.
    QSignalSpy filled(picker->model(), &QAbstractItemModel::modelReset);
    ASSERT_TRUE(filled.wait(corvanel::test::kPatienceMs));
    EXPECT_EQ(picker->model()->rowCount(), 1);
    EXPECT_TRUE(picker->model()->index(0).data(AIMOutsideMemberModel::PlaceholderRole).toBool());
    // The single row is the placeholder, not a person, so toggling it must leave the selection
    // empty.
    picker->toggleRow(0);
    EXPECT_TRUE(picker->selection().isEmpty());
}

TEST_F(OutsidePickerTest, RowsAreClickedWhereTheirPartsShow)
{
    open({});
    QListView* view = picker->tableView();
    const QRect row = view->visualRect(picker->model()->index(0));
    EXPECT_EQ(row.height(), 50);
    // The edit and delete texts show on the right of a row under the pointer.
    const QPoint edit(row.right() - 142, row.top() + 25);
    const QPoint remove(row.right() - 76, row.top() + 25);
    const QPoint name(row.left() + 80, row.center().y());

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, name);
    ASSERT_EQ(picker->selection().size(), 1);
    EXPECT_EQ(picker->selection().first()->name(), "陈先生");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, name);
    EXPECT_TRUE(picker->selection().isEmpty());

    QTest::mouseMove(view->viewport(), edit);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, edit);
    EXPECT_EQ(picker->editedUserId(), 501);
    EXPECT_EQ(picker->txtName()->text(), "陈先生");
    EXPECT_EQ(picker->btnAddOk()->text(), "保存");
    EXPECT_TRUE(picker->selection().isEmpty()) << "editing ticks nobody";

    QTest::mouseMove(view->viewport(), remove);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, remove);
    // The person deleted is the one being edited, and the only one, so the list falls back to its
    // placeholder row.
    ASSERT_TRUE(waitUntil([&] { return memberCount() == 0; }));
    EXPECT_EQ(server.lastRequest(kDeletePath)->param(QStringLiteral("externalId")), "501");
    EXPECT_EQ(view->visualRect(picker->model()->index(0)).height(), 120) << "the empty-list row";
}

TEST_F(OutsidePickerTest, NamesAreTrimmedAndABlankNameIsRefused)
{
    open({});
    // Puts away any message still showing, so the text found below comes from this click.
    FNHUD::hide();
    // Three spaces are not an empty string; the name counts as missing only once trimmed. The
    // valid phone leaves the name as the sole reason for refusal.
    fill(QStringLiteral("   "), QStringLiteral("13800138000"), QString());
    QTest::mouseClick(picker->btnAddOk(), Qt::LeftButton);
    EXPECT_TRUE(hudTexts().contains("请输入姓名"));
    EXPECT_EQ(server.requestCount(kAddPath), 0);

    fill(QStringLiteral("  李女士 "), QStringLiteral(" 13800138000"), QString());
    QTest::mouseClick(picker->btnAddOk(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return memberCount() == 2; }));
    // Trimming has to happen before sending: the server gets both values without their outer
    // spaces, and the list shows the same name.
    EXPECT_EQ(server.lastRequest(kAddPath)->param(QStringLiteral("userName")), "李女士");
    EXPECT_EQ(server.lastRequest(kAddPath)->param(QStringLiteral("mobile")), "13800138000");
    EXPECT_EQ(picker->allMembers().at(1)->name(), "李女士");
}

TEST_F(OutsidePickerTest, TheShellsEntryOpensThePickerWithNobodyTicked)
{
    // How the classic booking form, built before these screens, reaches the picker.
    BookingScreensArea::install();
    ASSERT_TRUE(ShellHooks::instance().pickOutsideMembers);
    QWidget owner;
    owner.resize(600, 600);
    owner.show();
    // Stays -1 if the picker never appears, which the check for 0 below tells apart from a picker
    // with nobody ticked.
    int ticked = -1;
    // Queued before the hook is called, because that call blocks; the timer then fires inside the
    // picker's own event loop. Capturing locals by reference works since the function cannot
    // return meanwhile.
    QTimer::singleShot(0, [&] {
        MCMeetingSelectOutsideMemberVC* shown = nullptr;
        waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* found = qobject_cast<MCMeetingSelectOutsideMemberVC*>(top);
                // The picker may be a top-level widget itself or sit inside one, so both are
                // tried.
                if (!found) {
                    found = top->findChild<MCMeetingSelectOutsideMemberVC*>();
                }
                if (found && top->isVisible()) {
                    shown = found;
                }
            }
            // A picker without its people has no row to click, so being visible is not enough.
            return shown && !shown->allMembers().isEmpty();
        });
        if (!shown) {
            return;
        }
        ticked = static_cast<int>(shown->selection().size());
        QListView* view = shown->tableView();
        const QRect row = view->visualRect(view->model()->index(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 80, row.center().y()));
        QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("btnSelectOk")), Qt::LeftButton);
    });
    QList<MCMeetingOutsideMemberPtr> picked;
    // Returns once the picker has closed.
    ShellHooks::instance().pickOutsideMembers(
        &owner, [&picked](const QList<MCMeetingOutsideMemberPtr>& people) { picked = people; });
    EXPECT_EQ(ticked, 0);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first()->name(), "陈先生");
    // The hook and the registry are shared by the whole process; left filled, they would carry
    // over into later tests.
    ShellHooks::instance().pickOutsideMembers = {};
    HomeRegistry::instance().clear();
}
