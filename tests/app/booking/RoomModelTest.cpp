/*
 * Checks how booking-server data becomes rooms, booked stretches, zone trees, outside attendees
 * and attachments, and what an attachment sends back. Raw maps go through static factories and the
 * results are compared with fixed values, so no login or server reply is involved. The shared
 * state is the interface language, which selects the device names and is fixed around each test.
 * The cases lean on irregular input such as missing keys, stray separators and half-numeric text,
 * since the factories absorb it instead of failing.
 */
#include "AppFixture.h"
#include "booking/AIMAttachment.h"
#include "booking/AIMRoomDuration.h"
#include "booking/MCMeetingOutsideMember.h"
#include "booking/MeetingAreaEntity.h"
#include "booking/MeetingRoomEntity.h"

#include <CLNCommon/I18NUtil.h>

#include <functional>

using namespace corvanel::test;

namespace {

// The id and state sit on the outer entry and the two names in a nested "device" map, which is the
// shape the room parser reads.
QVariantMap deviceListEntry(int id, int state, const QString& name, const QString& nameEn)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("state"), state },
        { QStringLiteral("device"),
            QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("nameEn"), nameEn } } } };
}

// Room devices are plain variant maps, not typed objects. The names are collected in list order,
// so comparing the result also checks the order, and a device without the key would show up as an
// empty name.
QStringList deviceNames(const MeetingRoomEntity& room)
{
    QStringList names;
    for (const QVariant& device : room.devices()) {
        names.append(device.toMap().value(QStringLiteral("deviceName")).toString());
    }
    return names;
}

} // namespace

// The language is set through a static call and would leak into later tests, so it is fixed to
// Chinese before a test and cleared after it. The expected texts below are the Chinese ones.
class RoomModelTest : public ::testing::Test {
protected:
    void SetUp() override { I18NUtil::setLanguage(QStringLiteral("zh")); }
    void TearDown() override { I18NUtil::setLanguage({}); }
};

TEST_F(RoomModelTest, ParsesBookingServerRoomsByTheTable)
{
    struct Case {
        const char* name;
        QVariantMap raw;
        std::function<void(const MeetingRoomEntity&)> check;
    };
    // One working device and one under repair, each named in both languages, so the same data also
    // serves the English check after the loop.
    const QVariantList twoDevices { deviceListEntry(
                                        5001, 0, QStringLiteral("投影仪"), QStringLiteral("Projector")),
        deviceListEntry(5003, 1, QStringLiteral("电视"), QStringLiteral("TV")) };
    const Case cases[] = {
        { "an absent remark reads as the placeholder, size 1 class, whole day for the user", {},
            [](const MeetingRoomEntity& r) {
                EXPECT_EQ(r.remark(), QStringLiteral("暂无会议室简介"));
                // An absent size falls into the smallest class, while an explicit 0 counts as the
                // large one, as a later row shows. The two must not be merged into one default.
                EXPECT_EQ(r.capacityDesc(), QStringLiteral("1-3人"));
                EXPECT_TRUE(r.devices().isEmpty());
                EXPECT_EQ(r.roomAvailableBeginUnit(), 0);
                // Units are minutes since midnight. A missing room window stays at 0 to 0, whereas
                // a missing user window opens the whole day up to 1440.
                EXPECT_EQ(r.roomAvailableEndUnit(), 0);
                EXPECT_EQ(r.userAvailableBeginUnit(), 0);
                EXPECT_EQ(r.userAvailableEndUnit(), 1440);
            } },
        { "an empty remark too, size 2 and 3",
            { { QStringLiteral("remark"), QStringLiteral("") }, { QStringLiteral("size"), 3 } },
            [](const MeetingRoomEntity& r) {
                EXPECT_EQ(r.remark(), QStringLiteral("暂无会议室简介"));
                EXPECT_EQ(r.capacityDesc(), QStringLiteral("10人以上"));
            } },
        { "size 0 is the large class", { { QStringLiteral("size"), 0 } },
            [](const MeetingRoomEntity& r) { EXPECT_EQ(r.capacityDesc(), QStringLiteral("10人以上")); } },
        { "size 2", { { QStringLiteral("size"), QStringLiteral("2") } },
            [](const MeetingRoomEntity& r) { EXPECT_EQ(r.capacityDesc(), QStringLiteral("4-9人")); } },
        { "device ids with a trailing ; give no record for the empty id",
            { { QStringLiteral("deviceIds"), QStringLiteral("d1;d2;") },
                { QStringLiteral("deviceNames"), QStringLiteral("投影仪;白板;空") } },
            [](const MeetingRoomEntity& r) {
                // The ids split into d1, d2 and an empty piece. The third name has no usable id to
                // go with, so it is dropped too.
                EXPECT_EQ(deviceNames(r), (QStringList { QStringLiteral("投影仪"), QStringLiteral("白板") }));
                EXPECT_EQ(r.devices().at(1).toMap().value(QStringLiteral("deviceId")).toString(),
                    QStringLiteral("d2"));
            } },
        { "the device list replaces the id lists and marks devices under repair",
            { { QStringLiteral("deviceIds"), QStringLiteral("d1") },
                { QStringLiteral("deviceNames"), QStringLiteral("旧") },
                { QStringLiteral("deviceList"), twoDevices } },
            [](const MeetingRoomEntity& r) {
                EXPECT_EQ(deviceNames(r), (QStringList { QStringLiteral("投影仪"), QStringLiteral("电视") }));
                // The numeric id 5001 is turned into text, so deviceId has one type whichever
                // source it came from.
                EXPECT_EQ(r.devices().at(0).toMap().value(QStringLiteral("deviceId")).toString(),
                    QStringLiteral("5001"));
                // State 0 means in order and state 1 under repair.
                EXPECT_FALSE(r.devices().at(0).toMap().value(QStringLiteral("fixing")).toBool());
                EXPECT_TRUE(r.devices().at(1).toMap().value(QStringLiteral("fixing")).toBool());
            } },
        { "labels win over every device source",
            { { QStringLiteral("deviceIds"), QStringLiteral("d1") },
                { QStringLiteral("deviceNames"), QStringLiteral("旧") },
                { QStringLiteral("deviceList"), twoDevices },
                { QStringLiteral("labels"), QStringLiteral("安静;;朝南") } },
            [](const MeetingRoomEntity& r) {
                // The empty piece between the two semicolons is skipped, so two labels remain.
                EXPECT_EQ(deviceNames(r), (QStringList { QStringLiteral("安静"), QStringLiteral("朝南") }));
                // A label is only text shown in place of a device. Its deviceId is empty and can't
                // be used for a lookup.
                EXPECT_EQ(r.devices().at(0).toMap().value(QStringLiteral("deviceId")).toString(), QString());
            } },
        { "a room window ending at 00:00 ends at 1440",
            { { QStringLiteral("roomAvailable"),
                QStringList { QStringLiteral("08:00"), QStringLiteral("00:00") } } },
            [](const MeetingRoomEntity& r) {
                // 08:00 is 8 * 60 = 480. The end 00:00 first reads as 0, which would put it before
                // the begin, so it is taken as midnight at the close of the day.
                EXPECT_EQ(r.roomAvailableBeginUnit(), 480);
                EXPECT_EQ(r.roomAvailableEndUnit(), 1440);
            } },
        { "a single-element room window is left at 0 to 0",
            { { QStringLiteral("roomAvailable"), QStringList { QStringLiteral("08:00") } } },
            [](const MeetingRoomEntity& r) {
                // Both ends are needed. With one element the window is ignored altogether, and
                // even the readable 08:00 is not used as the begin.
                EXPECT_EQ(r.roomAvailableBeginUnit(), 0);
                EXPECT_EQ(r.roomAvailableEndUnit(), 0);
            } },
        { "an unreadable user end reads 0 and becomes 1440",
            { { QStringLiteral("userAvailable"),
                QStringList { QStringLiteral("8:30"), QStringLiteral("1830") } } },
            [](const MeetingRoomEntity& r) {
                // "8:30" gives 8 * 60 + 30 = 510 without a leading zero. "1830" has no colon and
                // gives 0, and a 0 at the end of the window turns into 1440.
                EXPECT_EQ(r.userAvailableBeginUnit(), 510);
                EXPECT_EQ(r.userAvailableEndUnit(), 1440);
            } },
        { "numbers read the lenient way",
            { { QStringLiteral("id"), QStringLiteral("101x") },
                { QStringLiteral("capacity"), QStringLiteral("12") },
                { QStringLiteral("rates"), QStringLiteral("99.5") }, { QStringLiteral("rest"), 1 },
                { QStringLiteral("logo"), QStringLiteral("https://img.example/r.png") } },
            [](const MeetingRoomEntity& r) {
                EXPECT_EQ(r.roomId(), 101);
                EXPECT_EQ(r.capacity(), 12);
                EXPECT_FLOAT_EQ(r.fee(), 99.5F);
                // The value of "rest" is exposed as service(), and a number other than a boolean
                // is accepted for it.
                EXPECT_TRUE(r.service());
                EXPECT_EQ(r.imageURL().toString(), QStringLiteral("https://img.example/r.png"));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shared pointer is a temporary that lives until the end of this statement, so the
        // reference stays valid while check runs.
        c.check(*MeetingRoomEntity::aimRoomWithRaw(c.raw));
    }

    // The same raw devices now show their English names. TearDown clears the language, so nothing
    // has to be restored here.
    I18NUtil::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(
        deviceNames(*MeetingRoomEntity::aimRoomWithRaw({ { QStringLiteral("deviceList"), twoDevices } })),
        (QStringList { QStringLiteral("Projector"), QStringLiteral("TV") }));
}

TEST_F(RoomModelTest, TimesOfDayAndBookedStretches)
{
    // The text must split at ":" into exactly two parts: "830" has one and "8:30:00" has three,
    // and both give 0. Within a part the leading digits count, so "8a:30" is 510. A result of 0
    // can mean midnight or unreadable text, and callers can't tell which.
    const std::pair<const char*, qint64> units[] = {
        { "8:30", 510 },
        { "24:00", 1440 },
        { "00:00", 0 },
        { "830", 0 },
        { "8:30:00", 0 },
        { "8a:30", 510 },
        { "", 0 },
    };
    for (const auto& [text, minutes] : units) {
        EXPECT_EQ(MeetingRoomEntity::_timeUnitFromString(QString::fromLatin1(text)), minutes) << text;
    }

    // The time 15:42 is there to show that only the date is used: the stretch starts at 9:05 on
    // that day, not relative to the afternoon.
    const QDateTime day(QDate(2030, 1, 7), QTime(15, 42));
    const AIMRoomDurationPtr stretch = AIMRoomDuration::roomDurationWithRaw(
        { { QStringLiteral("begin"), QStringLiteral("9:05") }, { QStringLiteral("duration"), 90 },
            { QStringLiteral("isSelf"), 1 }, { QStringLiteral("status"), 5 } },
        day);
    ASSERT_TRUE(stretch);
    EXPECT_EQ(stretch->beginTime(), QDateTime(QDate(2030, 1, 7), QTime(9, 5)));
    // The duration is in minutes: 9:05 plus 90 gives 10:35.
    EXPECT_EQ(stretch->endTime(), QDateTime(QDate(2030, 1, 7), QTime(10, 35)));
    EXPECT_EQ(stretch->isSelf(), 1);
    EXPECT_EQ(stretch->status(), 5);
    // A begin without a colon yields a null pointer, not a stretch at midnight. Callers have to
    // test the result before use.
    EXPECT_FALSE(
        AIMRoomDuration::roomDurationWithRaw({ { QStringLiteral("begin"), QStringLiteral("905") } }, day));
    EXPECT_FALSE(AIMRoomDuration::roomDurationWithRaw({}, day));
}

TEST_F(RoomModelTest, ZoneTreesTakeTheirDepthFromParentIds)
{
    // The floor lists its ancestors as "0,1", meaning the root and building 1. The building below
    // lists just the root.
    const QVariantMap floor { { QStringLiteral("id"), 11 }, { QStringLiteral("name"), QStringLiteral("3楼") },
        { QStringLiteral("parIds"), QStringLiteral("0,1") },
        { QStringLiteral("rooms"),
            QVariantList { QVariantMap { { QStringLiteral("id"), 101 } },
                QVariantMap { { QStringLiteral("id"), 102 } } } } };
    const QVariantMap building { { QStringLiteral("id"), 1 },
        { QStringLiteral("name"), QStringLiteral("总部大厦") },
        { QStringLiteral("parIds"), QStringLiteral("0") },
        { QStringLiteral("child"), QVariantList { floor } } };

    auto root = std::make_shared<MeetingAreaEntity>(); // the server's root, id 0
    const MeetingAreaEntityPtr top = MeetingAreaEntity::areaWithAIMRaw(building, root);
    // A parent was passed in, yet none is recorded.
    EXPECT_FALSE(top->parent());
    EXPECT_EQ(top->indentLevel(), 0);
    ASSERT_EQ(top->zones().size(), 1);
    const MeetingAreaEntityPtr child = top->zones().at(0);
    // The depth is the number of ids in "parIds" less one: "0,1" holds two, which gives 1.
    EXPECT_EQ(child->indentLevel(), 1);
    // Even below building 1 this factory leaves the parent unset, so a tree built this way can be
    // walked downwards only.
    EXPECT_FALSE(child->parent());
    ASSERT_EQ(child->rooms().size(), 2);
    EXPECT_EQ(child->rooms().at(1)->roomId(), 102);

    // "0,1,11" holds three ids and gives 2. Without a list there is nothing to count and the
    // result is -1, so code that indents by this value must expect a negative one.
    const std::pair<QVariant, qint64> depths[] = {
        { QStringLiteral("0,1,11"), 2 },
        { QStringLiteral(""), 0 },
        { QVariant(), -1 },
        { QVariant::fromValue(nullptr), -1 },
    };
    for (const auto& [parIds, depth] : depths) {
        QVariantMap raw { { QStringLiteral("id"), 5 } };
        // The invalid QVariant stands for an absent key and is left out. The nullptr variant is
        // valid, so it goes in as a null value under the key.
        if (parIds.isValid()) {
            raw.insert(QStringLiteral("parIds"), parIds);
        }
        // The parent is null here, which shows that the depth comes from the raw ids and not from
        // the parent object.
        EXPECT_EQ(MeetingAreaEntity::areaWithAIMRaw(raw, nullptr)->indentLevel(), depth)
            << parIds.toString().toStdString();
    }

    // The classic tree links children and rooms to their area, but never to an area of id 0.
    const MeetingAreaEntityPtr classic = MeetingAreaEntity::areaWithDictionary(
        { { QStringLiteral("id"), 2 },
            { QStringLiteral("rooms"), QVariantList { QVariantMap { { QStringLiteral("id"), 7 } } } },
            { QStringLiteral("child"), QVariantList { QVariantMap { { QStringLiteral("id"), 3 } } } } },
        root);
    // The root passed as parent has id 0, so it is not linked and classic becomes the top of its
    // tree.
    EXPECT_FALSE(classic->parent());
    // Unlike areaWithAIMRaw, this factory sets the link upwards, for child areas and for rooms
    // alike.
    EXPECT_EQ(classic->zones().at(0)->parent(), classic);
    EXPECT_EQ(classic->rooms().at(0)->parent(), classic);
    EXPECT_EQ(classic->rooms().at(0)->remark(), QStringLiteral("暂无会议室简介"));
}

TEST_F(RoomModelTest, OutsideAttendeesAndAttachments)
{
    // Text without leading digits gives id 0, while "12a" keeps its 12. Different unreadable ids
    // therefore all end up as 0.
    EXPECT_EQ(MCMeetingOutsideMember::memberWithId(QStringLiteral("abc"), QStringLiteral("甲"))->userId(), 0);
    EXPECT_EQ(
        MCMeetingOutsideMember::memberWithId(QStringLiteral("12a"), QStringLiteral("乙"))->userId(), 12);
    const MCMeetingOutsideMemberPtr a = MCMeetingOutsideMember::memberWithRaw(
        { { QStringLiteral("id"), 501 }, { QStringLiteral("userName"), QStringLiteral("陈先生") },
            { QStringLiteral("mobile"), QStringLiteral("13800138000") } });
    const MCMeetingOutsideMemberPtr b
        = MCMeetingOutsideMember::memberWithId(QStringLiteral("501"), QStringLiteral("别名"));
    EXPECT_EQ(a->phone(), QStringLiteral("13800138000"));
    EXPECT_TRUE(a->email().isNull());
    // The two share only the id 501. Name and phone differ, so equality rests on the id.
    EXPECT_TRUE(*a == *b);

    const AIMAttachmentPtr local
        = AIMAttachment::attachmentWithFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/季度报告")));
    EXPECT_TRUE(local->needUpload());
    // The name is the last part of the path in the URL.
    EXPECT_EQ(local->fileName(), QStringLiteral("季度报告"));
    const QVariantMap item = local->toJsonWithId(0);
    // QVariantMap keeps its keys sorted, so the expected list has to be in alphabetical order.
    EXPECT_EQ(item.keys(),
        (QStringList { QStringLiteral("fileId"), QStringLiteral("filePath"), QStringLiteral("fileType"),
            QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("size") }));
    // The name holds no dot, so there is no extension to report.
    EXPECT_EQ(item.value(QStringLiteral("fileType")).toString(), QString());
    // The name travels as Base64 of its UTF-8 bytes, so a reader of this item must decode it
    // first.
    EXPECT_EQ(item.value(QStringLiteral("name")).toString(),
        QString::fromLatin1(QStringLiteral("季度报告").toUtf8().toBase64()));
    EXPECT_EQ(item.value(QStringLiteral("fileId")).toString(), QString());

    AIMAttachment server;
    server.setUrl(QUrl(QStringLiteral("https://files.example/d/report.final.pdf")));
    server.setSize(2048);
    const QVariantMap serverItem = server.toJsonWithId(42);
    // No name was set, so the fallback goes out as plain text and not as Base64. It is also in
    // lower case, unlike the "Noname" that parsed meeting documents get.
    EXPECT_EQ(serverItem.value(QStringLiteral("name")).toString(), QStringLiteral("noname"));
    // The type is what follows the last dot, so "report.final.pdf" gives "pdf" and not
    // "final.pdf".
    EXPECT_EQ(serverItem.value(QStringLiteral("fileType")).toString(), QStringLiteral("pdf"));
    // The id in the item is the one passed as argument.
    EXPECT_EQ(serverItem.value(QStringLiteral("id")).toLongLong(), 42);
    EXPECT_EQ(serverItem.value(QStringLiteral("filePath")).toString(),
        QStringLiteral("https://files.example/d/report.final.pdf"));
    // The other attachment is built from the URL alone, without the size set above, and still
    // counts as equal.
    EXPECT_TRUE(server == *AIMAttachment::attachmentWithFileURL(server.url()));
}
