/*
 * Drives the template list, detail and editor pages against a scripted server and checks both what
 * the user sees and what is sent. The tests open the list with openList, reach the other pages by
 * clicking buttons and cards, and read the page now in front from the navigation stack. Delays and
 * queued replies must be in place before the click or load that sends the request, because they
 * decide how that request is answered. Expected employee names come from the same directory lookup
 * as the employees themselves, so the texts hold whatever the directory calls them.
 */
#include "booking-screens/AIMAuditListTVC.h"
#include "booking-screens/AIMHomeVC.h"
#include "booking-screens/AIMMessageListVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMSidebarTVC.h"
#include "booking-screens/BookingScreensArea.h"
#include "booking-screens/AIMTemplateDetailVC.h"
#include "booking-screens/AIMTemplateEditorVC.h"
#include "booking-screens/AIMTemplateListTVC.h"
#include "shell/AppNotifications.h"
#include "shell/HomeRegistry.h"

#include "BookingScreensFixture.h"
#include "CardListSupport.h"

#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// These paths select both the scripted answers and the counted requests. A path that differs from
// what the pages ask for would make a check for zero requests pass without proving anything.
const QString kListPath = QStringLiteral("smart/meetingTemp/findTempByPage");
const QString kSavePath = QStringLiteral("smart/meetingTemp/saveOrUpdate");
const QString kDeletePath = QStringLiteral("smart/meetingTemp/delete");

MeetingRoomEntityPtr room(int id, const char* name)
{
    auto r = std::make_shared<MeetingRoomEntity>();
    r->setRoomId(id);
    r->setName(QString::fromUtf8(name));
    return r;
}

EmployEntityPtr person(const char* id, const char* name)
{
    return EmployEntity::employWithId(QString::fromLatin1(id), QString::fromUtf8(name), {}, {}, {});
}

// Gives an empty string when the lookup returns nothing, so an unknown id shows up as a text
// mismatch and not as a crash.
QString nameOf(const char* id)
{
    const EmployEntityPtr e = C2Biz::findEmployByIdNullSafe(QString::fromLatin1(id));
    return e ? e->name() : QString();
}

} // namespace

class TemplatesTest : public CardListPageFixture<AIMTemplateListTVC> {
protected:
    void SetUp() override
    {
        CardListPageFixture::SetUp();
        openDirectory();
    }
    // Null when the page in front is of another type, so the tests also use it to check which page
    // is showing.
    template<typename T>
    T* top() const
    {
        return qobject_cast<T*>(stack->topPage());
    }
    // The editor of a new template with a subject, rooms and attendees chosen.
    AIMTEmplateEditorVC* newEditor(const QString& subject)
    {
        // The list must be open already, since the editor is reached through its button. Callers
        // assert on the result because another page in front yields null.
        page->btnCreate()->click();
        auto* editor = top<AIMTEmplateEditorVC>();
        if (!editor) {
            return nullptr;
        }
        editor->txtName()->setText(subject);
        editor->roomsChosen({ room(101, "星河会议室"), room(102, "晨曦会议室") });
        // Three people are chosen with the host, u1002, in the middle. Callers therefore expect
        // two attendees, u1003 and u1004, in this order.
        editor->membersChosen({ C2Biz::findEmployByIdNullSafe(QStringLiteral("u1003")),
            C2Biz::findEmployByIdNullSafe(QStringLiteral("u1002")),
            C2Biz::findEmployByIdNullSafe(QStringLiteral("u1004")) });
        return editor;
    }
};

TEST_F(TemplatesTest, TheListShowsTheLoadingRowThenTheTemplates)
{
    // The delay keeps the reply outstanding, so the placeholder row can be checked before the
    // first template arrives.
    server.setDelay(kListPath, 400);
    openList(false);
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->index(0).data().toString(), QStringLiteral("正在加载数据"));
    EXPECT_EQ(page->tableView()->sizeHintForRow(0), 255);

    // Waits on the card count because the row count is 1 in both states: one loading row before,
    // one template after.
    ASSERT_TRUE(waitUntil([&] { return page->model()->cardCount() == 1; }));
    const AIMCardRow row = page->model()->rowAt(0);
    EXPECT_EQ(row.text,
        QStringLiteral("主题: 产品周会\n地点: 星河会议室\n参会人: %1、%2").arg(nameOf("u1003"), nameOf("u1004")));
    EXPECT_EQ(buttonTitles(row), QStringList { QStringLiteral("发起会议") });
    EXPECT_FALSE(row.timeText.isEmpty());
    const int width = page->tableView()->viewport()->width();
    EXPECT_EQ(page->tableView()->sizeHintForRow(0), page->delegate()->rowHeight(row, width));
    // The text is wrapped to the viewport width less 50, and 110 is added to its height with a
    // floor of 120. A text 40 high gives a row of 150, while one 5 high would give 115 and is
    // raised to 120.
    EXPECT_EQ(page->delegate()->rowHeight(row, width),
        std::max(120, AIMCardDelegate::textHeight(row.text, width - 20 - 30) + 110));
}

TEST_F(TemplatesTest, AnEmptyListSaysSoAndItsRowOpensNothing)
{
    // Queued before the list opens, so the first load gets this empty list in place of the usual
    // single template.
    server.enqueueReply(kListPath, bookingReply(QVariantMap { { QStringLiteral("list"), QVariantList() } }));
    openList();
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->index(0).data().toString(), QStringLiteral("尚无会议模版"));
    EXPECT_EQ(page->tableView()->sizeHintForRow(0), 255);
    // The placeholder is a real row of the view and receives the click. A depth of 1 afterwards
    // means that no page was pushed.
    QTest::mouseClick(page->tableView()->viewport(), Qt::LeftButton, {}, cardRect(page->tableView(), 0).center());
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(TemplatesTest, ARefusedFirstLoadShowsTheEmptyTextQuietly)
{
    // The refusal carries a message, yet a failed first load must look like an empty list: neither
    // a HUD text nor an alert may repeat that message.
    server.enqueueReply(kListPath, bookingReply({}, 1, QStringLiteral("忙")));
    openList();
    EXPECT_TRUE(page->model()->isEmpty());
    EXPECT_EQ(page->model()->index(0).data().toString(), QStringLiteral("尚无会议模版"));
    EXPECT_TRUE(hudTexts().isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(TemplatesTest, AttendeeTextsShortenFromTheThirdName)
{
    // Up to two names are simply joined. From three on, the first three are followed by the total,
    // so five names give the first three and a count of 5, and exactly three names still carry
    // their count.
    const struct {
        QStringList names;
        int total;
        QString expected;
    } cases[] = {
        { {}, 0, QString() },
        { { QStringLiteral("甲") }, 1, QStringLiteral("甲") },
        { { QStringLiteral("甲"), QStringLiteral("乙") }, 2, QStringLiteral("甲、乙") },
        { { QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙") }, 3, QStringLiteral("甲、乙、丙等3人") },
        { { QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁"), QStringLiteral("戊") },
            5, QStringLiteral("甲、乙、丙等5人") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aimcards::attendeeText(c.names, c.total), c.expected) << c.names.join(QLatin1Char(',')).toStdString();
    }
    // A template without a subject still names the label.
    MeetingEntity empty;
    EXPECT_TRUE(AIMTemplateListTVC::meetingDesc(empty).startsWith(QStringLiteral("主题: \n")));
}

TEST_F(TemplatesTest, StartPostsTheTemplateItselfAndARowOpensItsDetails)
{
    openList();
    MeetingEntityPtr posted;
    // The handler writes to the local variable above, so the observer has to be removed before the
    // test returns. A later notification would otherwise write to a dead variable.
    NotificationCenter::defaultCenter().observe(kNotifyAIMTemplateCreate, page,
        [&](const Notification& n) { posted = n.userInfo.value(kNotifyKeyMeeting).value<MeetingEntityPtr>(); });
    clickCardButton(page->tableView(), 0, 0, 1);
    ASSERT_TRUE(posted);
    // Compares shared pointers, so this asks for the very object the list holds and not for a copy
    // with equal values.
    EXPECT_EQ(posted, page->displayMeetings().first());
    // The list page itself only posts the notification. Opening the booking form is left to
    // whoever listens, so the stack stays as it was.
    EXPECT_EQ(stack->depth(), 1);

    clickCardBody(page->tableView(), 0);
    ASSERT_EQ(stack->depth(), 2);
    auto* detail = top<AIMTemplateDetailVC>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->meeting(), posted);
    EXPECT_EQ(detail->labName()->text(), QStringLiteral("产品周会"));
    EXPECT_EQ(detail->labRooms()->text(), QStringLiteral("星河会议室"));
    EXPECT_EQ(detail->labMemberCount()->text(), QStringLiteral("2人"));
    EXPECT_EQ(detail->txtMembers()->text(), nameOf("u1003") + QStringLiteral("、") + nameOf("u1004"));
    // Subjects are typed by users. Under Qt's automatic format a subject that looks like markup
    // would be rendered as rich text instead of shown as written.
    EXPECT_EQ(detail->labName()->textFormat(), Qt::PlainText);

    // Cleared so that the comparison after the click can hold only if a second notification
    // arrived.
    posted.reset();
    detail->btnCreate()->click();
    EXPECT_EQ(posted, detail->meeting());
    NotificationCenter::defaultCenter().removeObservers(page);
}

TEST_F(TemplatesTest, TheEditorChecksInOrderAndSendsNothingOnAFailure)
{
    // Fills just the fields the rules depend on. The subject is passed to validate separately, as
    // the editor has it in a text field.
    const auto with = [](const QString& holdId, QList<EmployEntityPtr> members, QList<MeetingRoomEntityPtr> rooms) {
        auto meeting = std::make_shared<MeetingEntity>();
        meeting->setHoldId(holdId);
        meeting->setMembers(members);
        meeting->setRooms(rooms);
        return meeting;
    };
    const EmployEntityPtr host = C2Biz::findEmployByIdNullSafe(QStringLiteral("u1002"));
    const EmployEntityPtr other = person("u1003", "李四");
    const QList<MeetingRoomEntityPtr> rooms { room(101, "星河会议室") };
    // The order is subject missing, emoji in the subject, host among the attendees, no room. In
    // the third case the host comes second in the list, so checking the first attendee alone would
    // not do. The last case expects no error: a subject of three spaces counts as given, because
    // it is not trimmed.
    const struct {
        QString subject;
        MeetingEntityPtr meeting;
        QString expected;
    } cases[] = {
        // Each case also breaks every later rule: the first failing one wins.
        { QString(), with(QStringLiteral("u1002"), { host }, {}), QStringLiteral("请输入会议主题") },
        { QStringLiteral("周会😀"), with(QStringLiteral("u1002"), { host }, {}), QStringLiteral("会议主题不能包含表情字符") },
        { QStringLiteral("周会"), with(QStringLiteral("u1002"), { other, host }, {}),
            QStringLiteral("%1 是主持人，不能同时作为参会人").arg(host->name()) },
        { QStringLiteral("周会"), with(QStringLiteral("u1002"), { other }, {}), QStringLiteral("请选择会议室") },
        { QStringLiteral("   "), with(QStringLiteral("u1002"), {}, rooms), QString() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AIMTEmplateEditorVC::validate(c.subject, *c.meeting), c.expected) << c.subject.toStdString();
    }

    openList();
    page->btnCreate()->click();
    auto* editor = top<AIMTEmplateEditorVC>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->labMemberCount()->text(), QStringLiteral("请选择"));
    editor->txtName()->setText(QStringLiteral("周会"));
    editor->btnSave()->click();
    // The failure appears within the click itself, so no waiting is needed before the texts and
    // the request count are read.
    EXPECT_EQ(hudTexts(), QStringList { QStringLiteral("请选择会议室") });
    EXPECT_EQ(server.requestCount(kSavePath), 0);
}

TEST_F(TemplatesTest, ANewTemplateIsSentOnceAndItsDetailsReplaceTheEditor)
{
    openList();
    // The spaces around the subject are deliberate. They must reach the server and the detail page
    // unchanged.
    AIMTEmplateEditorVC* editor = newEditor(QStringLiteral(" 评审会 "));
    ASSERT_TRUE(editor);
    // The host is never an attendee of a template.
    EXPECT_EQ(editor->labMemberCount()->text(), QStringLiteral("2人"));
    EXPECT_EQ(editor->labRooms()->text(), QStringLiteral("星河会议室、晨曦会议室"));

    // Holds the save open long enough for the second click to fall while the first request is
    // still running.
    server.setDelay(kSavePath, 300);
    editor->btnSave()->click();
    EXPECT_FALSE(editor->btnSave()->isEnabled());
    // A disabled button ignores click(), which is what keeps the request count at 1 below.
    editor->btnSave()->click();
    // The depth alone proves nothing, since list and editor already make 2. The type of the page
    // in front shows that the editor was replaced.
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 2 && top<AIMTemplateDetailVC>(); }));
    EXPECT_EQ(server.requestCount(kSavePath), 1);

    const auto sent = server.lastRequest(kSavePath);
    ASSERT_TRUE(sent);
    // An id of 0 stands for a template that does not exist yet; saving an existing one sends its
    // own id.
    EXPECT_EQ(sent->param(QStringLiteral("tempId")), QStringLiteral("0"));
    // The subject travels as Base64 of its UTF-8 bytes, so it is decoded before the comparison.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(sent->param(QStringLiteral("meetingName")).toLatin1())),
        QStringLiteral(" 评审会 "));
    EXPECT_EQ(sent->param(QStringLiteral("roomIds")), QStringLiteral("101;102"));
    EXPECT_EQ(sent->param(QStringLiteral("roomNames")), QStringLiteral("星河会议室;晨曦会议室"));
    EXPECT_EQ(sent->param(QStringLiteral("members")), QStringLiteral("u1003;u1004"));
    EXPECT_EQ(sent->param(QStringLiteral("holdId")), QStringLiteral("u1002"));

    EXPECT_EQ(stack->rootPage(), page);
    auto* detail = top<AIMTemplateDetailVC>();
    EXPECT_EQ(detail->labName()->text(), QStringLiteral(" 评审会 "));
    // The template was sent with id 0, so a positive id here shows that the details display the
    // saved one.
    EXPECT_GT(detail->meeting()->meetingId(), 0);
    EXPECT_EQ(detail->labMemberCount()->text(), QStringLiteral("2人"));
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("保存成功")));
}

TEST_F(TemplatesTest, LeavingTheEditorChangesNothingAndASaveEditsTheSameTemplate)
{
    openList();
    // Keeps hold of the list's own object, to show later that choices made in the editor did not
    // reach it.
    const MeetingEntityPtr original = page->displayMeetings().first();
    clickCardBody(page->tableView(), 0);
    auto* detail = top<AIMTemplateDetailVC>();
    ASSERT_TRUE(detail);
    detail->btnEdit()->click();
    auto* editor = top<AIMTEmplateEditorVC>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->txtName()->text(), QStringLiteral("产品周会"));
    editor->roomsChosen({ room(102, "晨曦会议室") });
    // An empty choice of attendees is accepted and clears them, unlike the empty choice of rooms
    // below.
    editor->membersChosen({});
    editor->roomsChosen({}); // an empty choice keeps the rooms
    EXPECT_EQ(editor->labRooms()->text(), QStringLiteral("晨曦会议室"));
    EXPECT_EQ(editor->labMemberCount()->text(), QStringLiteral("请选择"));
    // Leaves the editor without saving. The same detail page must come back, with its room and
    // both attendees intact.
    stack->pop(true);
    EXPECT_EQ(top<AIMTemplateDetailVC>(), detail);
    EXPECT_EQ(original->rooms().size(), 1);
    EXPECT_EQ(original->rooms().first()->roomId(), 101);
    EXPECT_EQ(original->members().size(), 2);
    EXPECT_EQ(detail->labRooms()->text(), QStringLiteral("星河会议室"));

    detail->btnEdit()->click();
    editor = top<AIMTEmplateEditorVC>();
    ASSERT_TRUE(editor);
    editor->txtName()->setText(QStringLiteral("产品双周会"));
    editor->btnSave()->click();
    // The old detail page is also at depth 2, so the pointers are compared too: a save must bring
    // a new detail page.
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 2 && top<AIMTemplateDetailVC>() != detail; }));
    EXPECT_EQ(server.lastRequest(kSavePath)->param(QStringLiteral("tempId")), QString::number(original->meetingId()));
    EXPECT_EQ(top<AIMTemplateDetailVC>()->labName()->text(), QStringLiteral("产品双周会"));

    // Back on the list, the change shows.
    stack->pop(true);
    // The list held one card before the edit as well, so the wait looks for the new subject and
    // not just for the count.
    ASSERT_TRUE(waitUntil([&] {
        return page->model()->cardCount() == 1 && page->model()->rowAt(0).text.contains(QStringLiteral("产品双周会"));
    }));
}

TEST_F(TemplatesTest, ARefusedSaveKeepsTheEditorAndItsInput)
{
    openList();
    AIMTEmplateEditorVC* editor = newEditor(QStringLiteral("评审会"));
    ASSERT_TRUE(editor);
    // Queued right before the click, so that it answers this save.
    server.enqueueReply(kSavePath, bookingReply({}, 1, QStringLiteral("模版名称重复")));
    editor->btnSave()->click();
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts, QStringList { QStringLiteral("模版名称重复") });
    EXPECT_EQ(top<AIMTEmplateEditorVC>(), editor);
    // The button was disabled for the running request and must come back, or the user could not
    // correct the name and try again.
    EXPECT_TRUE(editor->btnSave()->isEnabled());
    EXPECT_EQ(editor->txtName()->text(), QStringLiteral("评审会"));
}

TEST_F(TemplatesTest, DeleteAsksFirstAndThenReturnsToTheList)
{
    openList();
    // Read now because the list is empty once the delete has gone through.
    const qint64 id = page->displayMeetings().first()->meetingId();
    clickCardBody(page->tableView(), 0);
    auto* detail = top<AIMTemplateDetailVC>();
    ASSERT_TRUE(detail);

    detail->btnDelete()->click();
    QMessageBox* alert = detail->deleteAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("删除模版"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("确定删除这个模版?"));
    QAbstractButton* cancel = nullptr;
    QAbstractButton* ok = nullptr;
    // The buttons are told apart by their text, so their order in the box does not matter.
    for (QAbstractButton* button : alert->buttons()) {
        (button->text() == QStringLiteral("取消") ? cancel : ok) = button;
    }
    ASSERT_TRUE(cancel && ok);
    cancel->click();
    EXPECT_EQ(server.requestCount(kDeletePath), 0);
    EXPECT_EQ(top<AIMTemplateDetailVC>(), detail);

    // This refusal answers one request. The first confirmed delete therefore fails, and the second
    // one further down gets the server's normal answer.
    server.enqueueReply(kDeletePath, bookingReply({}, 1, QStringLiteral("模板不存在")));
    // The closed box may take a moment to go away. Clicking delete earlier could leave the test
    // holding the cancelled box.
    ASSERT_TRUE(waitUntil([&] { return !detail->deleteAlert(); }));
    detail->btnDelete()->click();
    ASSERT_TRUE(detail->deleteAlert());
    for (QAbstractButton* button : detail->deleteAlert()->buttons()) {
        if (button->text() == QStringLiteral("确定")) {
            button->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return hudTexts().contains(QStringLiteral("模板不存在")); }));
    // After a refusal the details stay open, so the delete can be tried again from the same page.
    EXPECT_EQ(top<AIMTemplateDetailVC>(), detail);

    ASSERT_TRUE(waitUntil([&] { return !detail->deleteAlert(); }));
    detail->btnDelete()->click();
    for (QAbstractButton* button : detail->deleteAlert()->buttons()) {
        if (button->text() == QStringLiteral("确定")) {
            button->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    EXPECT_EQ(server.lastRequest(kDeletePath)->param(QStringLiteral("tempId")), QString::number(id));
    // Waits for loading to end as well, because the placeholder row shows a different text while a
    // request is running.
    ASSERT_TRUE(waitUntil([&] { return page->model()->isEmpty() && !page->loading(); }));
    EXPECT_EQ(page->model()->index(0).data().toString(), QStringLiteral("尚无会议模版"));
}

TEST_F(TemplatesTest, TheTabShowsTheThreePagesAndAStartOpensTheBookingForm)
{
    BookingScreensArea::install();
    auto tab = std::make_unique<AIMHomeVC>();
    tab->resize(1100, 720);
    tab->show();
    QListView* menu = tab->sidebar()->tableView();
    // The approvals entry comes with the administrator flag of the registration.
    ASSERT_TRUE(waitUntil([&] { return menu->model()->rowCount() == 6; }));
    // Clicks a sidebar row and returns the root page it brings up. Null is passed through, since
    // qobject_cast turns it into a failed expectation and not a crash.
    const auto pick = [&](int row) {
        QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualRect(menu->model()->index(row, 0)).center());
        AIMNavigationController* nvc = tab->content()->visibleNavigation();
        return nvc ? nvc->rootPage() : nullptr;
    };
    EXPECT_TRUE(qobject_cast<AIMMessageListVC*>(pick(3)));
    EXPECT_TRUE(qobject_cast<AIMAuditListTVC*>(pick(5)));
    // Picked last so that the template page is the one in front for the steps below.
    auto* templates = qobject_cast<AIMTemplateListTVC*>(pick(4));
    ASSERT_TRUE(templates);
    ASSERT_TRUE(waitUntil([&] { return templates->model()->cardCount() == 1; }));
    const MeetingEntityPtr templ = templates->displayMeetings().first();
    const qint64 id = templ->meetingId();

    clickCardButton(templates->tableView(), 0, 0, 1);
    AIMNavigationController* nvc = tab->content()->visibleNavigation();
    // With the whole tab in place the start button leads on to the booking form, whereas the list
    // on its own stayed at depth 1.
    ASSERT_EQ(nvc->depth(), 2);
    auto* bar = nvc->topPage()->findChild<AIMNavigationBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->title(), QStringLiteral("预订会议"));
    EXPECT_EQ(templ->meetingId(), id) << "the booking works on a copy";
    // The tab is destroyed before the registry is emptied. The registry is a single shared
    // instance, so its entries would otherwise still be there for later tests.
    tab.reset();
    HomeRegistry::instance().clear();
}
