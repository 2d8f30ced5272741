/*
 * Checks how server records turn into MeetingEntity objects and what those objects then answer
 * about editing, replying, copying, control buttons, reminders and fees. Tests hand a QVariantMap
 * to a static factory, or start from a default meeting, and compare the getters with fixed values.
 * Cases that differ only in data sit in tables, and a loop reports the failing row. The logged-in
 * user is shared state that decides the host, edit and reply results, so login precedes parsing.
 */
#include "booking/MeetingEntity.h"

#include "AppFixture.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Clock.h>

#include <functional>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Only id and name are filled in, so a parsed room takes its remaining fields from the parser's
// handling of absent keys.
QVariantMap room(int id, const QString& name)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name } };
}

// One row of a meeting's "users" list. In the cases below, status -1 on the current user's row
// marks a reply that is still open.
QVariantMap reply(const QString& userId, int status)
{
    return { { QStringLiteral("userId"), userId }, { QStringLiteral("status"), status } };
}

} // namespace

// The demo user (u1002) is logged in for every test.
class MeetingEntityTest : public AppFixture {
protected:
    // The base fixture is set up before the login, so a test body already starts with u1002 as the
    // current user.
    void SetUp() override
    {
        AppFixture::SetUp();
        logIn();
    }
    void TearDown() override
    {
        // Clock is reached through static calls, so its state would outlive the test object. It is
        // put back before the base fixture goes down.
        Clock::reset();
        AppFixture::TearDown();
    }
};

TEST_F(MeetingEntityTest, ParsesMeetingRecordsByTheTable)
{
    // A row carries its own expectations: raw goes through the parser, check receives the finished
    // entity, and name labels a failure.
    struct Case {
        const char* name;
        QVariantMap raw;
        std::function<void(const MeetingEntity&)> check;
    };
    const QString me = QStringLiteral("u1002");
    const Case cases[] = {
        { "absent keys give the 1970 instant, channel code 0 and no host", {},
            [](const MeetingEntity& m) {
                // An absent time reads as 0 seconds since 1970 and is still a valid QDateTime.
                // Code that tests isValid() can't detect a missing start this way.
                EXPECT_EQ(m.beginTime().toSecsSinceEpoch(), 0);
                EXPECT_EQ(m.endTime().toSecsSinceEpoch(), 0);
                // 0 is not "no reminder": comboRemindFlag2Array(0) switches all three channels on.
                // A parsed record also loses the 4 that new meetings start with.
                EXPECT_EQ(m.remindFlag(), 0);
                EXPECT_TRUE(m.holdId().isEmpty());
                EXPECT_TRUE(m.rooms().isEmpty());
                EXPECT_TRUE(m.members().isEmpty());
                EXPECT_TRUE(m.inviters().isEmpty());
                EXPECT_FALSE(m.isNeedConfirm());
                EXPECT_FALSE(m.allowEdit());
                EXPECT_EQ(m.reminderTime1(), 30); // kept from the new-meeting defaults
                EXPECT_EQ(m.repeatMode(), 0);
            } },
        { "milliseconds are cut to the second below",
            { { QStringLiteral("startTime"), qint64(1700000000999) },
                { QStringLiteral("endTime"), QStringLiteral("1700003600500") } },
            [](const MeetingEntity& m) {
                // The value is cut, not rounded: 1700000000999 ms becomes 1700000000 s, and so
                // 1700000000000 ms. The end time arrives as text and is treated the same, its 500
                // ms dropped.
                EXPECT_EQ(m.beginTime().toMSecsSinceEpoch(), qint64(1700000000000));
                EXPECT_EQ(m.endTime().toMSecsSinceEpoch(), qint64(1700003600000));
            } },
        { "outside ids and names pair up to the shorter list",
            { { QStringLiteral("fuIds"), QStringLiteral("11;12;13") },
                { QStringLiteral("fuNames"), QStringLiteral("甲;乙") } },
            [](const MeetingEntity& m) {
                // Three ids meet two names, so id 13 is dropped. The fatal assertion also keeps
                // at(1) below from reading past a shorter list.
                ASSERT_EQ(m.inviters().size(), 2);
                EXPECT_EQ(m.inviters().at(0)->userId(), 11);
                EXPECT_EQ(m.inviters().at(1)->name(), QStringLiteral("乙"));
                EXPECT_TRUE(m.inviters().at(1)->phone().isEmpty());
            } },
        { "outside ids without names give nobody", { { QStringLiteral("fuIds"), QStringLiteral("11") } },
            [](const MeetingEntity& m) { EXPECT_TRUE(m.inviters().isEmpty()); } },
        { "a trailing ; in members gives a placeholder with an empty id",
            { { QStringLiteral("members"), QStringLiteral("u1003;u7777;") } },
            [](const MeetingEntity& m) {
                // The text splits into u1003, u7777 and an empty piece, and that last piece is
                // kept as a member. Code walking members() must therefore expect an empty
                // employId.
                ASSERT_EQ(m.members().size(), 3);
                EXPECT_EQ(m.members().at(1)->employId(), QStringLiteral("u7777"));
                // An employee who can't be looked up shows the id as the name, so the list still
                // has something to display.
                EXPECT_EQ(m.members().at(1)->name(), QStringLiteral("u7777"));
                EXPECT_EQ(m.members().at(2)->employId(), QString());
            } },
        { "device names split at ; and device ids at ,",
            { { QStringLiteral("roomDevices"), QStringLiteral("") },
                { QStringLiteral("roomDeviceID"), QStringLiteral("d1,d2") } },
            [](const MeetingEntity& m) {
                EXPECT_TRUE(m.roomDevices().isEmpty());
                EXPECT_EQ(m.roomDeviceID(), (QStringList { QStringLiteral("d1"), QStringLiteral("d2") }));
            } },
        { "reply rows naming the user ask for a reply",
            { { QStringLiteral("users"), QVariantList { reply(QStringLiteral("u1003"), 1), reply(me, -1) } },
                { QStringLiteral("holdId"), QStringLiteral("u1003") } },
            [](const MeetingEntity& m) {
                // The second row belongs to u1002 and is open, which raises isNeedConfirm. The
                // host is u1003, so the user may also answer.
                EXPECT_TRUE(m.isNeedConfirm());
                EXPECT_TRUE(m.allowConfirm());
            } },
        { "the host may not reply even with an open row",
            { { QStringLiteral("users"), QVariantList { reply(me, -1) } }, { QStringLiteral("holdId"), me } },
            [](const MeetingEntity& m) {
                // The two answers part here: isNeedConfirm depends on the open row, while
                // allowConfirm also requires that holdId is someone else.
                EXPECT_TRUE(m.isNeedConfirm());
                EXPECT_FALSE(m.allowConfirm());
            } },
        { "rooms in order, their names joined",
            { { QStringLiteral("rooms"),
                  QVariantList { room(101, QStringLiteral("星河")), room(103, QStringLiteral("远航")) } },
                { QStringLiteral("roomNames"), QStringLiteral("旧名") } },
            [](const MeetingEntity& m) {
                // Room rows keep the order of the raw list. Once rooms exist, their own names are
                // joined with a comma and a space, and the "roomNames" text is ignored.
                ASSERT_EQ(m.rooms().size(), 2);
                EXPECT_EQ(m.rooms().at(1)->roomId(), 103);
                EXPECT_EQ(m.meetingRoomNames(), QStringLiteral("星河, 远航"));
            } },
        { "without rooms the server's room names show",
            { { QStringLiteral("roomNames"), QStringLiteral("星河,远航") } },
            [](const MeetingEntity& m) { EXPECT_EQ(m.meetingRoomNames(), QStringLiteral("星河,远航")); } },
        { "documents without a name are called Noname",
            { { QStringLiteral("docs"),
                QVariantList { QVariantMap { { QStringLiteral("id"), 5 },
                    { QStringLiteral("filePath"), QStringLiteral("https://f.example/a.pdf") },
                    { QStringLiteral("size"), 10 } } } } },
            [](const MeetingEntity& m) {
                ASSERT_EQ(m.attachments().size(), 1);
                EXPECT_EQ(m.attachments().at(0)->serverId(), 5);
                // The fallback name is set while parsing, so fileName() is never blank for such a
                // document.
                EXPECT_EQ(m.attachments().at(0)->fileName(), QStringLiteral("Noname"));
                EXPECT_EQ(m.attachments().at(0)->url().toString(), QStringLiteral("https://f.example/a.pdf"));
                // A document that came from the server is already stored there. An attachment made
                // from a local file answers true instead.
                EXPECT_FALSE(m.attachments().at(0)->needUpload());
            } },
        { "numbers are read the lenient way",
            { { QStringLiteral("id"), QStringLiteral("8a") },
                { QStringLiteral("status"), QStringLiteral("1") }, { QStringLiteral("sysEndTime"), 15 },
                { QStringLiteral("isSign"), QStringLiteral("true") } },
            [](const MeetingEntity& m) {
                // Reading stops at the first character that is not a digit, so "8a" gives 8 rather
                // than a failure.
                EXPECT_EQ(m.meetingId(), 8);
                EXPECT_EQ(m.status(), 1);
                // "sysEndTime" feeds the number of minutes before the end at which the extend
                // button appears.
                EXPECT_EQ(m.controlDisplayDelayMins(), 15);
                EXPECT_TRUE(m.isSign());
            } },
    };
    // A fatal assertion inside check only leaves that lambda, so the later rows still run. The one
    // on the pointer ends the whole test, because the next line dereferences it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeetingEntityPtr meeting = MeetingEntity::meetingWithDictionary(c.raw);
        ASSERT_TRUE(meeting);
        c.check(*meeting);
    }
}

// Two separate ways lead to the edit right: the server's allowEdit flag, which is enough by
// itself, or being the creator while the status is 0, 4 or 5.
TEST_F(MeetingEntityTest, TheCreatorMayEditWhileTheMeetingCanStillChange)
{
    struct Case {
        int status;
        bool serverFlag;
        bool creatorIsMe;
        bool expected;
    };
    // Status 1 shows both ways: the creator is refused without the flag and accepted with it. In
    // the last row the flag wins although the status is 2 and the creator is u1003.
    const Case cases[] = {
        { 0, false, true, true },
        { 4, false, true, true },
        { 5, false, true, true },
        { 1, false, true, false },
        { 2, false, true, false },
        { 3, false, true, false },
        { 6, false, true, false },
        { 1, true, true, true },
        { 0, false, false, false },
        { 2, true, false, true },
    };
    for (const Case& c : cases) {
        const MeetingEntityPtr meeting = MeetingEntity::meetingWithDictionary({
            { QStringLiteral("status"), c.status },
            { QStringLiteral("allowEdit"), c.serverFlag },
            { QStringLiteral("creatorId"),
                c.creatorIsMe ? QStringLiteral("u1002") : QStringLiteral("u1003") },
        });
        EXPECT_EQ(meeting->allowEdit(), c.expected) << "status " << c.status << " flag " << c.serverFlag;
    }
    // Nobody logged in: an absent creator is nobody's meeting.
    CLNCommonConfig::onLogout();
    // The rows above need u1002 as the current user, so the logout has to stay behind the loop.
    EXPECT_FALSE(MeetingEntity::meetingWithDictionary({})->allowEdit());
}

TEST_F(MeetingEntityTest, NewMeetingsAndTemplatesStartFromTheDefaults)
{
    // The employee must be registered before the meeting is made, because the default contact is
    // taken from this record's mobile number. The spaces and newline around it are there to show
    // that the contact gets trimmed.
    C2Biz::addTempEmploy(EmployEntity::employWithId(QStringLiteral("u1002"), QStringLiteral("演示"), {},
        QString::fromLatin1(kPhoneCodeMobile), QStringLiteral(" 13900001111\n")));
    const MeetingEntityPtr fresh = MeetingEntity::newDefaultMeeting();
    EXPECT_EQ(fresh->holdId(), QStringLiteral("u1002"));
    EXPECT_EQ(fresh->contact(), QStringLiteral("13900001111"));
    // Code 4 stands for the first and third channel, as the reminder test below spells out.
    EXPECT_EQ(fresh->remindFlag(), 4);
    EXPECT_TRUE(fresh->isNeedConfirm());
    EXPECT_EQ(fresh->reminderTime1(), 30);
    EXPECT_EQ(fresh->repeatStartDate(), fresh->beginTime());
    // The begin time is taken from the clock during creation and the clock runs on until this
    // line, so two seconds of difference are allowed.
    EXPECT_LE(qAbs(fresh->beginTime().secsTo(Clock::now())), 2);

    // A template names its rooms in two parallel lists instead of room rows, and its creator is
    // deliberately not the logged-in user.
    const MeetingEntityPtr fromTemplate = MeetingEntity::meetingWithTemplateRaw({
        { QStringLiteral("id"), 301 },
        { QStringLiteral("roomIds"), QStringLiteral("101;102") },
        { QStringLiteral("roomNames"), QStringLiteral("星河") },
        { QStringLiteral("createTime"), qint64(1700000000999) },
        { QStringLiteral("meetingName"), QStringLiteral("周会") },
        { QStringLiteral("members"), QStringLiteral("u1003;u1004") },
        { QStringLiteral("creatorId"), QStringLiteral("u1003") },
    });
    EXPECT_EQ(fromTemplate->meetingId(), 301);
    // Two ids and one name pair up to the shorter list, so room 102 disappears.
    ASSERT_EQ(fromTemplate->rooms().size(), 1);
    EXPECT_EQ(fromTemplate->rooms().at(0)->roomId(), 101);
    EXPECT_EQ(fromTemplate->rooms().at(0)->name(), QStringLiteral("星河"));
    EXPECT_EQ(fromTemplate->serverMeetingRoomNames(), QStringLiteral("星河"));
    // The begin time comes from the template's "createTime", cut to the full second like other
    // times.
    EXPECT_EQ(fromTemplate->beginTime().toMSecsSinceEpoch(), qint64(1700000000000));
    EXPECT_EQ(fromTemplate->members().size(), 2);
    // Whoever uses the template becomes host. The creator u1003 has no say in it.
    EXPECT_EQ(fromTemplate->holdId(), QStringLiteral("u1002"));
    EXPECT_EQ(fromTemplate->remindFlag(), 4);
    // Unlike meetingWithDictionary, which gives the 1970 instant, this factory leaves the end time
    // invalid. Callers have to set one before they compute with it.
    EXPECT_FALSE(fromTemplate->endTime().isValid());
}

// A copy holds the same shared element objects in lists of its own. Editing a member record would
// show in both meetings, while adding or removing a member stays in one.
TEST_F(MeetingEntityTest, CopiesShareElementsButNotListsRoomOrRepeat)
{
    const MeetingEntityPtr original = MeetingEntity::meetingWithDictionary({
        { QStringLiteral("id"), 7001 },
        { QStringLiteral("members"), QStringLiteral("u1003") },
        { QStringLiteral("rooms"), QVariantList { room(101, QStringLiteral("星河")) } },
        { QStringLiteral("status"), 5 },
    });
    // The repeat rule and the chosen room get real values first. Otherwise the empty values
    // expected from the copy would prove nothing.
    original->setRepeatMode(1);
    original->setRepeatByWeeks({ QStringLiteral("2"), QStringLiteral("4") });
    original->setRepeatByMonthDay(9);
    original->setRoom(original->rooms().constFirst());

    const MeetingEntityPtr copy = original->copy();
    EXPECT_EQ(copy->meetingId(), 7001);
    EXPECT_EQ(copy->status(), 5);
    ASSERT_EQ(copy->members().size(), 1);
    EXPECT_EQ(copy->members().at(0), original->members().at(0)); // the same record
    EXPECT_EQ(copy->rooms().at(0), original->rooms().at(0));
    EXPECT_EQ(copy->repeatMode(), 0);
    EXPECT_TRUE(copy->repeatByWeeks().isEmpty());
    EXPECT_EQ(copy->repeatByMonthDay(), 0);
    EXPECT_FALSE(copy->repeatStartDate().isValid());
    EXPECT_FALSE(copy->room());

    // A new booking from the copy leaves the original as it was.
    copy->setMeetingId(0);
    // This is a local list. Appending detaches it from the entity's data, so the copy changes only
    // when setMembers puts the list back.
    QList<EmployEntityPtr> members = copy->members();
    members.append(C2Biz::findEmployByIdNullSafe(QStringLiteral("u1004")));
    copy->setMembers(members);
    EXPECT_EQ(original->meetingId(), 7001);
    EXPECT_EQ(original->members().size(), 1);
    EXPECT_EQ(original->repeatMode(), 1);
}

TEST_F(MeetingEntityTest, ExtendAndEndButtonsFollowTheClock)
{
    // A one-hour meeting that began `sinceBegin` seconds ago; extend from 15 minutes before its end.
    struct Case {
        // Negative values mean that the meeting has not begun yet.
        int sinceBegin;
        bool extend;
        bool end;
    };
    // The extend window opens at 3600 - 15 * 60 = 2700 seconds: 2698 is still outside, 2702
    // inside. Rows keep a second or more away from each edge because the clock moves between
    // computing begin and asking for the buttons.
    const Case cases[] = {
        { -60, false, false },
        { 1, false, true },
        { 44 * 60 + 58, false, true },
        { 45 * 60 + 2, true, true },
        { 59 * 60 + 58, true, true },
        { 60 * 60 + 2, false, false },
    };
    for (const Case& c : cases) {
        const QDateTime begin = Clock::now().addSecs(-c.sinceBegin);
        const MeetingEntityPtr meeting = MeetingEntity::newDefaultMeeting();
        meeting->setBeginTime(begin);
        meeting->setEndTime(begin.addSecs(3600));
        meeting->setControlDisplayDelayMins(15);
        // With 0 here the end button is already offered one second after the begin, and it goes
        // away once the meeting is over.
        meeting->setControlDisplayEndMins(0);
        EXPECT_EQ(meeting->canDisplayDelayButton(), c.extend) << c.sinceBegin;
        EXPECT_EQ(meeting->canDisplayEndButton(), c.end) << c.sinceBegin;
    }
}

// A reminder code packs three on/off channels into one number, where 0 means all of them and -1
// none.
TEST_F(MeetingEntityTest, ReminderCodesAndDurations)
{
    EXPECT_EQ(MeetingEntity::comboRemindFlag2Array(4), (QList<bool> { true, false, true }));
    EXPECT_EQ(MeetingEntity::comboRemindFlag2Array(0), (QList<bool> { true, true, true }));
    // A code out of range decodes to no channel. It would come back as -1, which is why the round
    // trip below stops at 6.
    EXPECT_EQ(MeetingEntity::comboRemindFlag2Array(7), (QList<bool> { false, false, false }));
    EXPECT_EQ(MeetingEntity::comboRemindFlag2Array(-1), (QList<bool> { false, false, false }));
    EXPECT_EQ(MeetingEntity::comboArray2RemindFlag({ true, false, true }), 4);
    EXPECT_EQ(MeetingEntity::comboArray2RemindFlag({ false, true, true }), 6);
    EXPECT_EQ(MeetingEntity::comboArray2RemindFlag({ true, true, true }), 0);
    EXPECT_EQ(MeetingEntity::comboArray2RemindFlag({ false, false, false }), -1);
    for (int code = -1; code <= 6; ++code) {
        EXPECT_EQ(MeetingEntity::comboArray2RemindFlag(MeetingEntity::comboRemindFlag2Array(code)), code);
    }
    // Two names appear, so 5 is the pair that 4 and 6 leave over: the first and second channel.
    EXPECT_EQ(MeetingEntity::remindFlag2Str(5), QStringLiteral("邮件, 短信"));

    // The second argument is the unit: 2 counts days (2 * 24 * 60 = 2880), 1 counts hours (3 * 60
    // = 180), and the unknown unit 3 gives 0.
    EXPECT_EQ(MeetingEntity::minute4time(2, 2), 2880);
    EXPECT_EQ(MeetingEntity::minute4time(3, 1), 180);
    EXPECT_EQ(MeetingEntity::minute4time(5, 3), 0);

    // A remainder of exactly 60 minutes is not turned into an hour: 1500 is 1440 + 60 and reads as
    // one day and 60 minutes. Only above 60 does the hour part appear, as 1530 shows. A full day
    // does convert at exactly 1440.
    const std::pair<qint64, const char*> readable[] = {
        { 0, "" },
        { 60, "60分钟" },
        { 90, "1小时30分钟" },
        { 1440, "1天" },
        { 1500, "1天60分钟" },
        { 1530, "1天1小时30分钟" },
    };
    for (const auto& [minutes, text] : readable) {
        EXPECT_EQ(MeetingEntity::_readableTime(minutes), QString::fromUtf8(text)) << minutes;
    }
}

TEST_F(MeetingEntityTest, FeeRoundsBookedMinutesUpToHours)
{
    const MeetingEntityPtr meeting = MeetingEntity::meetingWithDictionary({
        { QStringLiteral("rooms"),
            QVariantList { QVariantMap { { QStringLiteral("id"), 1 }, { QStringLiteral("rates"), 100 } },
                QVariantMap {
                    { QStringLiteral("id"), 2 }, { QStringLiteral("rates"), QStringLiteral("50.5") } } } },
        { QStringLiteral("startTime"), qint64(1700000000000) },
        { QStringLiteral("endTime"), qint64(1700000000000 + 61 * 60000) },
    });
    // The room rates add up first, 100 + 50.5 = 150.5, with the second one read from text. 61
    // minutes count as 2 started hours, which makes 301.
    EXPECT_FLOAT_EQ(meeting->meetingFee(), 2 * 150.5F);
    // The fee follows the current times, so a new end changes it at once. 59 seconds hold no full
    // minute, hence zero hours and no fee.
    meeting->setEndTime(meeting->beginTime().addSecs(59));
    EXPECT_FLOAT_EQ(meeting->meetingFee(), 0);
}
