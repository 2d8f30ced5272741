/*
 * Checks how a CAASTel call session is built from server data, how updates, merges and additions
 * change its participants, and how channel ids are formed. Most tests make a session from callee()
 * records through session(), change it, then read callerStatus(), members() and phoneNumbers()
 * back. Those lists are filled from different inputs: the callees give status entries, the calleds
 * give members, and addPhoneNumbers() gives numbers, so a participant can be in one and not in
 * another. The lookups rely on the fixture having signed in "me" and seeded e1 and e2 first.
 */
#include "CallTestSupport.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <platform/Logger.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using call_test::DirectoryTest;

// With numType null the key is left out altogether, so the record looks like one in which the
// server named no number type. The status defaults to IN, which lets a test spell out a state just
// where it matters.
QVariantMap callee(const char* userId, const char* numType = nullptr, const char* status = "IN")
{
    QVariantMap record { { "userid", userId }, { "status", status } };
    if (numType) {
        record.insert(QStringLiteral("numType"), numType);
    }
    return record;
}

// The caller and the user id are both "me", the signed-in user, so the session counts as one's own
// call. The start time goes in as text and the call type as a number. Leaving calleds out gives a
// session with status entries but no members.
CAASTelPtr session(const QVariantList& callees, const QVariantList& calleds = {})
{
    return CAASTel::telWith3_0ServerData({ { "conferenceinfo",
                                               QVariantMap { { "sessionid", "s1" }, { "caller", "me" }, { "userId", "me" },
                                                   { "startTime", "1700000000000" }, { "callType", 301 },
                                                   { "callName", "电话会议" }, { "calleds", calleds } } },
        { "callees", callees } });
}

TEST_F(DirectoryTest, BuiltFromTheServersSessionForm)
{
    // The two lists overlap in e1 alone, which shows where each result comes from: 5550000 is just
    // a callee and turns up in callerStatus(), ghost is just a called and turns up in members().
    // As 5550000 is not in the directory, its entry gets the phone type.
    const auto tel = session({ callee("e1"), callee("5550000") }, { "e1", "ghost" });
    EXPECT_EQ(tel->sessionId(), QStringLiteral("s1"));
    EXPECT_EQ(tel->callType(), 301);
    EXPECT_EQ(tel->callBeginTime().toMSecsSinceEpoch(), 1700000000000);
    // The record carries the id "me" and no name, so this text can come from nowhere but the
    // seeded directory entry.
    EXPECT_EQ(tel->callerName(), QStringLiteral("本人"));
    EXPECT_TRUE(tel->mainCallerIsMe());
    ASSERT_EQ(tel->members().size(), 2);
    EXPECT_EQ(tel->members().at(1)->employId(), QStringLiteral("ghost")) << "a placeholder for an unknown id";
    EXPECT_EQ(tel->members().at(1)->name(), QStringLiteral("ghost"));
    ASSERT_EQ(tel->callerStatus().size(), 2);
    EXPECT_EQ(tel->callerStatus().at(1)->type(), kCAASMemberPhone);

    // Without conferenceinfo a session object still comes back, with an empty id, a null caller
    // and no members. The callees are read independently of it, hence the one status entry.
    const auto bare = CAASTel::telWith3_0ServerData({ { "callees", QVariantList { callee("e2") } } });
    EXPECT_TRUE(bare->sessionId().isEmpty());
    EXPECT_FALSE(bare->caller());
    EXPECT_TRUE(bare->members().isEmpty());
    EXPECT_EQ(bare->callerStatus().size(), 1);
}

TEST_F(DirectoryTest, SpeakingMovesTheMarkAndKeepsDurations)
{
    // e2 starts muted so that the update has a mute to clear.
    const auto tel = session({ callee("e1"), callee("e2", nullptr, "MUTE") });
    // The list holds shared pointers, so setting a value on an entry read from it changes the
    // session's own entry.
    tel->callerStatus().at(0)->setSpeaking(true);
    tel->callerStatus().at(1)->setDuration(7);
    // SPEAKING is not stored as a status. It moves the speaking mark from e1 to e2, puts e2 back
    // to IN and lifts its mute. The 99 passed along is not taken over: e2 keeps its 7, unlike MUTE
    // in the next test, which does set the duration.
    tel->updateCallStatus(QStringLiteral("e2"), 99, QStringLiteral("SPEAKING"), QString());
    EXPECT_FALSE(tel->callerStatus().at(0)->speaking());
    EXPECT_TRUE(tel->callerStatus().at(1)->speaking());
    EXPECT_EQ(tel->callerStatus().at(1)->status(), QStringLiteral("IN"));
    EXPECT_FALSE(tel->callerStatus().at(1)->meetingMute());
    EXPECT_EQ(tel->callerStatus().at(1)->duration(), 7);
}

TEST_F(DirectoryTest, MuteReachesEveryEntryOfTheEmployee)
{
    // One employee can hold several entries, here one for each of two number types. The update
    // names just the employee and leaves its last argument empty, so both entries have to change
    // while e2 keeps its state.
    const auto tel = session({ callee("e1", "PSTN"), callee("e1", "MAC"), callee("e2") });
    for (const auto& s : tel->callerStatus()) {
        // Marked beforehand so that the check below proves the mute cleared the mark, rather than
        // finding it was never set.
        s->setSpeaking(true);
    }
    tel->updateCallStatus(QStringLiteral("e1"), 12, QStringLiteral("MUTE"), QString());
    for (int i : { 0, 1 }) {
        EXPECT_EQ(tel->callerStatus().at(i)->status(), QStringLiteral("MUTE"));
        EXPECT_TRUE(tel->callerStatus().at(i)->meetingMute());
        EXPECT_FALSE(tel->callerStatus().at(i)->speaking());
        EXPECT_EQ(tel->callerStatus().at(i)->duration(), 12);
    }
    EXPECT_EQ(tel->callerStatus().at(2)->status(), QStringLiteral("IN"));
}

TEST_F(DirectoryTest, RemovedTakesDuplicatesMembersAndNumbersOut)
{
    const auto tel = session({ callee("e1"), callee("e1", "DEFAULT"), callee("e2"), callee("5550000") }, { "e1", "e2" });
    // The number already has a status entry from the server, so this adds it to phoneNumbers()
    // without a second entry: the list read next still counts 4.
    tel->addPhoneNumbers({ QStringLiteral("5550000") });
    // A copy of the list, not of its entries: removing from the session must leave this copy's
    // length alone, though both point to the same status objects.
    const auto before = tel->callerStatus();
    // Both entries of e1 go, whatever their number type, which takes the list from 4 to 2, and e1
    // leaves members() as well.
    tel->updateCallStatus(QStringLiteral("e1"), 0, QStringLiteral("REMOVED"), QString());
    ASSERT_EQ(tel->callerStatus().size(), 2);
    EXPECT_EQ(tel->members().size(), 1);
    EXPECT_EQ(tel->members().at(0)->employId(), QStringLiteral("e2"));
    EXPECT_EQ(before.size(), 4) << "a list read earlier stays as it was";

    // For a number the id is the number itself. Removing it has to clear phoneNumbers() too, or
    // the session would go on counting someone who has left.
    tel->updateCallStatus(QStringLiteral("5550000"), 0, QStringLiteral("REMOVED"), QString());
    EXPECT_TRUE(tel->phoneNumbers().isEmpty());
    ASSERT_EQ(tel->callerStatus().size(), 1);

    tel->updateCallStatus(QStringLiteral("nobody"), 5, QStringLiteral("OUT"), QString());
    EXPECT_EQ(tel->callerStatus().size(), 1) << "an update never creates an entry";
    EXPECT_EQ(tel->callerStatus().at(0)->status(), QStringLiteral("IN"));
}

TEST_F(DirectoryTest, ReplacingAndAddingParticipants)
{
    // With no calleds the session has two status entries but no members, the starting point for
    // the addMembers() checks below.
    const auto tel = session({ callee("e1"), callee("e2") }, {});
    const auto replacement = CAASCallStatus::callStatusWithRaw(callee("e2", nullptr, "OUT"));
    // This overload takes a whole entry. The object passed in becomes the list's own entry at the
    // old one's position, so the comparison below is one of pointers, not of contents.
    tel->updateCallStatus(replacement);
    ASSERT_EQ(tel->callerStatus().size(), 2);
    EXPECT_EQ(tel->callerStatus().at(1), replacement);

    // e1 has a server entry but is no member yet: joins members, no second entry.
    tel->addMembers({ C2Biz::findEmployById(QStringLiteral("e1")), C2Biz::findEmployById(QStringLiteral("me")) });
    ASSERT_EQ(tel->members().size(), 1) << "the caller is never added";
    EXPECT_EQ(tel->callerStatus().size(), 2);
    tel->addMembers({ C2Biz::findEmployById(QStringLiteral("e1")) });
    EXPECT_EQ(tel->members().size(), 1);

    // In an empty session nobody has a server entry, so each participant added gets a new one with
    // the status NEW, in the order of adding.
    const auto fresh = session({}, {});
    fresh->addMembers({ C2Biz::findEmployById(QStringLiteral("e1")) });
    // The repeated number counts once: e1 plus two distinct numbers make 3 entries.
    fresh->addPhoneNumbers({ QStringLiteral("+441234"), QStringLiteral("010-1") , QStringLiteral("010-1") });
    ASSERT_EQ(fresh->callerStatus().size(), 3);
    EXPECT_EQ(fresh->callerStatus().at(0)->status(), QStringLiteral("NEW"));
    // Numbers without a leading plus get +86 in front: e1's directory mobile 13900000001 becomes
    // +8613900000001 and 010-1 becomes +86010-1, while +441234 keeps its own code.
    EXPECT_EQ(fresh->callerStatus().at(0)->clientNumber(), QStringLiteral("+8613900000001"));
    EXPECT_EQ(fresh->callerStatus().at(1)->clientNumber(), QStringLiteral("+441234"));
    EXPECT_EQ(fresh->callerStatus().at(2)->clientNumber(), QStringLiteral("+86010-1"));
    EXPECT_TRUE(fresh->isATelMember(QStringLiteral("e1")));
    // Membership is asked with the number as it was added, without the +86 that clientNumber()
    // shows.
    EXPECT_TRUE(fresh->isATelMember(QStringLiteral("010-1")));
    EXPECT_FALSE(fresh->isATelMember(QStringLiteral("e2")));
}

// An in-app call's list holds each person once: a state about someone already listed, under
// another number type (called again as for a telephone) or another login of the same guest (the
// call server's "person"), takes that person's place, in place, and drops any second entry.
TEST_F(DirectoryTest, AMembersStateTakesThatPersonsPlaceWhateverInvitationOrLoginItCameBy)
{
    // Builds on callee() and adds the guest mark. An empty person leaves that key out of the
    // record instead of sending an empty text.
    const auto guestRecord = [](const char* userId, const char* person, const char* status) {
        QVariantMap record = callee(userId, "MAC", status);
        record.insert(QStringLiteral("guest"), true);
        if (*person) {
            record.insert(QStringLiteral("person"), person);
        }
        return record;
    };
    // Positions count in the list as it stood before the merge. The first case puts the new state
    // at 1 and drops 4, turning five entries into four. The guest returning as guest-9 still
    // carries the person guest-7 and so takes position 2, whereas guest-8 is a different person
    // and becomes a sixth entry.
    const struct {
        const char* name;
        QVariantMap state;
        int at; // the entry it replaces, -1: appended
        int dropped; // the entry that goes, -1: none
    } cases[] = {
        { "the colleague called again as for a telephone", callee("e1", "PSTN", "PREPAREIN"), 1, 4 },
        { "the guest back under a new login", guestRecord("guest-9", "guest-7", "IN"), 2, -1 },
        { "the guest's first login", guestRecord("guest-7", "guest-7", "OUT"), 2, -1 },
        { "another guest", guestRecord("guest-8", "guest-8", "IN"), -1, -1 },
        { "a number", callee("5550000", "PSTN", "RINGING"), 3, -1 },
        { "someone new", callee("e2", "MAC", "PREPAREIN"), -1, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host, the colleague twice (as two invitations left it), the guest, a number.
        const auto tel = session({ callee("me", "MAC"), callee("e1", "MAC", "OUT"), guestRecord("guest-7", "guest-7", "OUT"),
            callee("5550000", "PSTN", "OUT"), callee("e1", "PSTN", "RINGING") });
        const QList<CAASCallStatusPtr> before = tel->callerStatus();
        const auto state = CAASCallStatus::callStatusWithRaw(c.state);
        tel->mergeMemberStatus(state);
        // The expected list is made from the session's own pointers, so the final comparison
        // checks that untouched entries are the same objects in the same order. Replacing comes
        // before removing because both positions refer to the old list.
        QList<CAASCallStatusPtr> expected = before;
        if (c.at < 0) {
            expected.append(state);
        } else {
            expected[c.at] = state;
        }
        if (c.dropped >= 0) {
            expected.removeAt(c.dropped);
        }
        EXPECT_EQ(tel->callerStatus(), expected);
    }
}

TEST_F(DirectoryTest, MediaIdLookupAndMemberText)
{
    // e2 is a member without a status entry, so its media id has to be resolved by another way
    // than e1's.
    const auto tel = session({ callee("e1") }, { "e1", "e2" });
    EXPECT_EQ(tel->findEmployByAgoraUID(501)->employId(), QStringLiteral("e1"));
    EXPECT_EQ(tel->findEmployByAgoraUID(502)->employId(), QStringLiteral("e2")) << "from the directory";
    EXPECT_FALSE(tel->findEmployByAgoraUID(999));
    // The caller comes first, then the members. Three people are all named. With the phone number
    // there are four, so the names stop at three and the total follows, counting the caller and
    // the number too.
    EXPECT_EQ(tel->desc4members(), QStringLiteral("参会人: 本人,张三,李四"));
    tel->addPhoneNumbers({ QStringLiteral("5550000") });
    EXPECT_EQ(tel->desc4members(), QStringLiteral("参会人: 本人,张三,李四等4人"));
}

TEST_F(DirectoryTest, ChannelIds)
{
    // Both sides must arrive at the same channel name on their own, so the two ids are put in a
    // fixed order whoever calls. The order is by character, not by value: 1002 comes before 987
    // because "1" sorts before "9". The second login swaps the roles and expects the same name.
    contacts_test::login(QStringLiteral("987"), QStringLiteral("d.com"));
    const auto peer = EmployEntity::dummyEmploy(QStringLiteral("1002"));
    EXPECT_EQ(CLNAgoraBiz::channelIdWithEmploy(peer, 102), QStringLiteral("1v1_Video_1002_987"));
    EXPECT_EQ(CLNAgoraBiz::channelIdWithEmploy(peer, 101), QStringLiteral("1v1_Audio_1002_987"));
    contacts_test::login(QStringLiteral("1002"), QStringLiteral("d.com"));
    EXPECT_EQ(CLNAgoraBiz::channelIdWithEmploy(EmployEntity::dummyEmploy(QStringLiteral("987")), 102),
        QStringLiteral("1v1_Video_1002_987"));
    // A call type other than 102, here 999, falls back to the audio name.
    EXPECT_EQ(CLNAgoraBiz::channelIdWithEmploy(EmployEntity::dummyEmploy(QStringLiteral("abc")), 999),
        QStringLiteral("1v1_Audio_1002_abc"));
    contacts_test::login(QStringLiteral("abc"), QStringLiteral("d.com"));
    EXPECT_EQ(CLNAgoraBiz::channelIdWithEmploy(EmployEntity::dummyEmploy(QStringLiteral("Abc")), 101),
        QStringLiteral("1v1_Audio_Abc_abc")) << "upper case sorts first";

    auto group = std::make_shared<ChatGroupEntity>();
    group->setGroupId(1234);
    EXPECT_EQ(CLNAgoraBiz::channelIdWithGroup(group, 101), QStringLiteral("Group_Audio_1234"));
    EXPECT_EQ(CLNAgoraBiz::channelIdWithGroup(group, 102), QStringLiteral("Group_Video_1234"));
    const QString uuid = CLNAgoraBiz::channelIdRandomUUID();
    // 32 hex digits and 4 hyphens make 36, so the id comes without braces.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
}

} // namespace

// The key to the call's media comes only in a member's reply; once read, its token and PIN are
// kept out of every log line.
TEST_F(DirectoryTest, AMembersReplyCarriesTheMediaKeyKeptOutOfTheLog)
{
    // The room is 2^52 + 1, too large for 32 bits but still exact in a double, which JSON numbers
    // commonly pass through. A narrowing on the way would change its last digit.
    const QVariantMap key { { QStringLiteral("room"), 4503599627370497LL }, { QStringLiteral("pin"), QStringLiteral("pin-Zq81") },
        { QStringLiteral("token"), QStringLiteral("tok-Xr7Bq") } };
    const CAASTelPtr member = CAASTel::telWith3_0ServerData(
        { { QStringLiteral("conferenceinfo"), QVariantMap { { QStringLiteral("sessionid"), QStringLiteral("s1") }, { QStringLiteral("mediaKey"), key } } } });
    // The key is handed on as JSON text. Parsing it back compares the values without depending on
    // key order or spacing.
    const QVariantMap back = QJsonDocument::fromJson(member->channelKey().toUtf8()).object().toVariantMap();
    EXPECT_EQ(back.value(QStringLiteral("room")).toLongLong(), 4503599627370497LL);
    EXPECT_EQ(back.value(QStringLiteral("pin")), key.value(QStringLiteral("pin")));
    EXPECT_EQ(back.value(QStringLiteral("token")), key.value(QStringLiteral("token")));
    // Building the session above is what makes the logger know these two values, so the line has
    // to be redacted after it.
    const QString line = corvanel::Logger::instance().redact(QStringLiteral("reply: tok-Xr7Bq pin-Zq81"));
    EXPECT_FALSE(line.contains(QLatin1String("tok-Xr7Bq"))) << qPrintable(line);
    EXPECT_FALSE(line.contains(QLatin1String("pin-Zq81"))) << qPrintable(line);

    const CAASTelPtr other = CAASTel::telWith3_0ServerData(
        { { QStringLiteral("conferenceinfo"), QVariantMap { { QStringLiteral("sessionid"), QStringLiteral("s1") } } } });
    // Without a mediaKey the text is empty, not an empty JSON object, so callers can test for a
    // missing key with isEmpty().
    EXPECT_TRUE(other->channelKey().isEmpty());
}
