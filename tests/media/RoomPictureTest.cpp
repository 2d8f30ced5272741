// The call server's picture of the media server, drawn from the events its event handler posts
// (in the form Janus posts them), and what it says has to end.

#include <media/RoomPicture.h>

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

using media::HandleId;
using media::RoomPicture;

namespace {

constexpr qint64 kRoom = 4242;
constexpr qint64 kOtherRoom = 5353;
const QString kHostToken = QStringLiteral("host-token");
const QString kMemberToken = QStringLiteral("member-token");
// The member's token of a call of its own.
const QString kOtherCallToken = QStringLiteral("other-call-token");
constexpr qint64 kHostFeed = 1002;
constexpr qint64 kMemberFeed = 1003;

QJsonObject created(qint64 session)
{
    return { { QStringLiteral("type"), 1 }, { QStringLiteral("session_id"), session },
        { QStringLiteral("event"), QJsonObject { { QStringLiteral("name"), QStringLiteral("created") } } } };
}

QJsonObject destroyed(qint64 session)
{
    return { { QStringLiteral("type"), 1 }, { QStringLiteral("session_id"), session },
        { QStringLiteral("event"), QJsonObject { { QStringLiteral("name"), QStringLiteral("destroyed") } } } };
}

QJsonObject attached(qint64 session, qint64 handle, const QString& token)
{
    return { { QStringLiteral("type"), 2 }, { QStringLiteral("session_id"), session }, { QStringLiteral("handle_id"), handle },
        { QStringLiteral("event"),
            QJsonObject { { QStringLiteral("name"), QStringLiteral("attached") }, { QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom") },
                { QStringLiteral("token"), token } } } };
}

QJsonObject plugin(qint64 session, qint64 handle, const QJsonObject& data)
{
    return { { QStringLiteral("type"), 64 }, { QStringLiteral("session_id"), session }, { QStringLiteral("handle_id"), handle },
        { QStringLiteral("event"), QJsonObject { { QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom") }, { QStringLiteral("data"), data } } } };
}

QJsonObject published(qint64 session, qint64 handle, qint64 room, qint64 feed)
{
    return plugin(session, handle, { { QStringLiteral("event"), QStringLiteral("joined") }, { QStringLiteral("room"), room }, { QStringLiteral("id"), feed } });
}

QJsonObject subscribed(qint64 session, qint64 handle, qint64 room)
{
    return plugin(session, handle, { { QStringLiteral("event"), QStringLiteral("subscribing") }, { QStringLiteral("room"), room } });
}

// The host and the member in one call; the member also in a call of its own.
media::KeptRooms rooms()
{
    return {
        { kRoom, { { kHostToken, { kHostFeed } }, { kMemberToken, { kMemberFeed } } } },
        { kOtherRoom, { { kOtherCallToken, { kMemberFeed } } } },
    };
}

template <typename T>
QList<T> sorted(QList<T> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

enum Outcome { Stays, HandleEnds, SessionEnds, AskTheServer };

// What enters a kept room is judged by the token its handle was attached with and, for a feed,
// the id it publishes under; the join's own words count for nothing.
TEST(RoomPictureTest, WhatJoinsAKeptRoomStaysOnlyAsAMembersOwn)
{
    const struct {
        const char* name;
        QString token;
        bool publisher;
        qint64 feed;
        qint64 room;
        Outcome outcome;
    } cases[] = {
        { "the member's subscription", kMemberToken, false, 0, kRoom, Stays },
        { "the member's feed", kMemberToken, true, kMemberFeed, kRoom, Stays },
        { "the member's feed under the host's id", kMemberToken, true, kHostFeed, kRoom, HandleEnds },
        { "a subscription on the member's other call's token", kOtherCallToken, false, 0, kRoom, HandleEnds },
        { "a feed on the member's other call's token", kOtherCallToken, true, kMemberFeed, kRoom, HandleEnds },
        // A token taken away, or never given: all of the session was its holder's.
        { "a subscription on a token no call holds", QStringLiteral("withdrawn"), false, 0, kRoom, SessionEnds },
        { "the call server's own handle", QString(), false, 0, kRoom, Stays },
        { "a room nobody keeps", kOtherCallToken, false, 0, 777, Stays },
        { "a join whose attach was never seen", QStringLiteral("unseen"), false, 0, kRoom, AskTheServer },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoomPicture picture;
        constexpr qint64 session = 11;
        constexpr qint64 handle = 21;
        QJsonArray events { created(session) };
        if (c.outcome != AskTheServer) {
            events.append(attached(session, handle, c.token));
        }
        events.append(c.publisher ? published(session, handle, c.room, c.feed) : subscribed(session, handle, c.room));
        const RoomPicture::Ending ending = picture.take(events, rooms());
        const QList<HandleId> named { { session, handle } };
        EXPECT_EQ(ending.handles, c.outcome == HandleEnds ? named : QList<HandleId>());
        EXPECT_EQ(ending.sessions, c.outcome == SessionEnds ? QList<qint64> { session } : QList<qint64>());
        EXPECT_EQ(ending.unknown, c.outcome == AskTheServer ? named : QList<HandleId>());
        // Each is named once: the same events again end nothing more.
        EXPECT_TRUE(picture.take(events, rooms()).isEmpty());
    }
}

// A token holds a few sessions; each further one ends as it appears, and one that ends makes
// room for the next. Attaching more handles within a session it holds costs nothing.
TEST(RoomPictureTest, ATokenHoldsAFewSessionsAndTheRestEndAsTheyAppear)
{
    constexpr int kFew = 3;
    constexpr int kFlood = 500;
    RoomPicture picture(kFew);
    QJsonArray flood;
    for (qint64 session = 1; session <= kFlood; ++session) {
        flood.append(created(session));
        flood.append(attached(session, 10000 + session, kMemberToken));
    }
    flood.append(attached(1, 20001, kMemberToken));
    const RoomPicture::Ending ending = picture.take(flood, rooms());
    QList<qint64> beyond;
    for (qint64 session = kFew + 1; session <= kFlood; ++session) {
        beyond.append(session);
    }
    EXPECT_EQ(sorted(ending.excess), beyond);
    EXPECT_TRUE(ending.sessions.isEmpty());
    EXPECT_EQ(picture.excessCount(), kFlood - kFew);
    EXPECT_EQ(sorted(picture.sessionsOf(kMemberToken)), (QList<qint64> { 1, 2, 3 }));
    // Another member is not held back by the flood.
    EXPECT_TRUE(picture.take({ created(900), attached(900, 901, kHostToken) }, rooms()).isEmpty());

    EXPECT_TRUE(picture.take({ destroyed(2) }, rooms()).isEmpty());
    EXPECT_TRUE(picture.take({ created(600), attached(600, 601, kMemberToken) }, rooms()).isEmpty());
    EXPECT_EQ(picture.take({ created(700), attached(700, 701, kMemberToken) }, rooms()).excess, QList<qint64> { 700 });
    EXPECT_EQ(sorted(picture.sessionsOf(kMemberToken)), (QList<qint64> { 1, 3, 600 }));
}

// A session holds the handles its member's client needs in the member's call (its own two, two
// for each other member, a few spare): the first handle past them ends the session, ahead of the
// rest, once however many more follow; one waiting to end in bulk that goes on attaching ends
// now instead. The call server's own handles carry no token and are never counted.
TEST(RoomPictureTest, ASessionPastTheHandlesItsClientNeedsEndsAtOnce)
{
    constexpr qint64 kBigRoom = 6464;
    const QString bigRoomToken = QStringLiteral("big-room-token");
    media::KeptRooms kept = rooms();
    media::RoomMembers big;
    for (int i = 0; i < 9; ++i) {
        big.insert(i == 0 ? bigRoomToken : QStringLiteral("other-%1").arg(i), { 3000 + i });
    }
    kept.insert(kBigRoom, big);
    const struct {
        const char* name;
        QString token;
        // Sessions the token holds before, each with one handle: beyond the few, this one waits in bulk.
        int before;
        int handles;
        int endsAt;
    } cases[] = {
        { "a member of a call of two", kMemberToken, 0, RoomPicture::handlesPerSession(2), RoomPicture::handlesPerSession(2) + 1 },
        { "a member of a call of nine", bigRoomToken, 0, RoomPicture::handlesPerSession(9), RoomPicture::handlesPerSession(9) + 1 },
        { "a session waiting to end in bulk", kMemberToken, RoomPicture::kSessionsPerToken, RoomPicture::handlesPerSession(2),
            RoomPicture::handlesPerSession(2) + 1 },
        { "the call server's own", QString(), 0, 500, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoomPicture picture;
        for (int i = 0; i < c.before; ++i) {
            ASSERT_TRUE(picture.take({ attached(100 + i, 1000 + i, c.token) }, kept).isEmpty());
        }
        constexpr qint64 session = 7;
        const RoomPicture::Ending first = picture.take({ attached(session, 70000, c.token) }, kept);
        EXPECT_EQ(first.excess, c.before > 0 ? QList<qint64> { session } : QList<qint64>());
        const int flood = std::max(c.endsAt, c.handles) + 50;
        QList<qint64> endedNow;
        int endedAt = 0;
        for (int handle = 2; handle <= flood; ++handle) {
            const RoomPicture::Ending ending = picture.take({ attached(session, 70000 + handle, c.token) }, kept);
            EXPECT_TRUE(ending.handles.isEmpty() && ending.unknown.isEmpty() && ending.excess.isEmpty());
            if (!ending.sessions.isEmpty() && endedAt == 0) {
                endedAt = handle;
            }
            endedNow += ending.sessions;
        }
        EXPECT_EQ(endedAt, c.endsAt);
        EXPECT_EQ(endedNow, c.endsAt > 0 ? QList<qint64> { session } : QList<qint64>());
        EXPECT_EQ(picture.excessCount(), 0);
        // Ended, its place under the token is free again.
        if (!c.token.isEmpty()) {
            EXPECT_FALSE(picture.sessionsOf(c.token).contains(session));
        }
    }
}

// A session beyond a token's few waits to end in bulk; if it joins a kept room meanwhile as what
// may not be there, it is named again, to end ahead of the rest, and only once. Joining as the
// token holder's own leaves it to the bulk.
TEST(RoomPictureTest, ASessionWaitingToEndInBulkThatJoinsFalselyEndsNow)
{
    const struct {
        const char* name;
        bool publisher;
        qint64 feed;
        qint64 room;
        bool endsNow;
    } cases[] = {
        { "a feed under the host's id", true, kHostFeed, kRoom, true },
        { "the member's own feed", true, kMemberFeed, kRoom, false },
        { "the member's subscription", false, 0, kRoom, false },
        { "a room of another call", false, 0, kOtherRoom, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoomPicture picture(1);
        ASSERT_TRUE(picture.take({ created(1), attached(1, 11, kMemberToken) }, rooms()).isEmpty());
        ASSERT_EQ(picture.take({ created(2), attached(2, 21, kMemberToken) }, rooms()).excess, QList<qint64> { 2 });
        const QJsonArray join { c.publisher ? published(2, 21, c.room, c.feed) : subscribed(2, 21, c.room) };
        const RoomPicture::Ending ending = picture.take(join, rooms());
        EXPECT_EQ(ending.sessions, c.endsNow ? QList<qint64> { 2 } : QList<qint64>());
        EXPECT_TRUE(ending.handles.isEmpty() && ending.excess.isEmpty());
        EXPECT_EQ(picture.excessCount(), c.endsNow ? 0 : 1);
        EXPECT_TRUE(picture.take(join, rooms()).isEmpty());
        // Its end, as the media server tells it, leaves nothing waiting.
        EXPECT_TRUE(picture.take({ destroyed(2) }, rooms()).isEmpty());
        EXPECT_EQ(picture.excessCount(), 0);
    }
}

// The media server need not post sessions: a session is known from its handles, and one whose
// handles are all detached (as when it ends) is forgotten, its place under the token free.
TEST(RoomPictureTest, ASessionGoesWithItsLastHandle)
{
    RoomPicture picture(1);
    ASSERT_TRUE(picture.take({ attached(1, 11, kMemberToken), attached(1, 12, kMemberToken) }, rooms()).isEmpty());
    ASSERT_EQ(picture.take({ attached(2, 21, kMemberToken) }, rooms()).excess, QList<qint64> { 2 });
    EXPECT_EQ(picture.sessionCount(), 2);
    const QJsonObject gone { { QStringLiteral("type"), 2 }, { QStringLiteral("session_id"), 2 }, { QStringLiteral("handle_id"), 21 },
        { QStringLiteral("event"), QJsonObject { { QStringLiteral("name"), QStringLiteral("detached") } } } };
    EXPECT_TRUE(picture.take({ gone }, rooms()).isEmpty());
    EXPECT_EQ(picture.sessionCount(), 1);
    EXPECT_EQ(picture.excessCount(), 0);
    QJsonObject first = gone;
    first.insert(QStringLiteral("session_id"), 1);
    first.insert(QStringLiteral("handle_id"), 11);
    EXPECT_TRUE(picture.take({ first }, rooms()).isEmpty());
    EXPECT_EQ(picture.sessionsOf(kMemberToken), QList<qint64> { 1 });
    QJsonObject second = first;
    second.insert(QStringLiteral("handle_id"), 12);
    EXPECT_TRUE(picture.take({ second }, rooms()).isEmpty());
    EXPECT_EQ(picture.sessionCount(), 0);
    EXPECT_TRUE(picture.sessionsOf(kMemberToken).isEmpty());
    // The token's place is free for a new session.
    EXPECT_TRUE(picture.take({ attached(3, 31, kMemberToken) }, rooms()).isEmpty());
}

// When a member leaves, the picture names what the removal ends: the sessions its token holds,
// and whatever stays joined to the room that is no longer a remaining member's own, without
// going through anything else.
TEST(RoomPictureTest, ALeaversSessionsAndWhatNoLongerBelongsAreNamed)
{
    RoomPicture picture;
    const QJsonArray events {
        created(1), attached(1, 11, kHostToken), published(1, 11, kRoom, kHostFeed),
        created(2), attached(2, 21, kMemberToken), subscribed(2, 21, kRoom), attached(2, 22, kMemberToken), published(2, 22, kRoom, kMemberFeed),
        created(3), attached(3, 31, kMemberToken),
        // The member's other call's session, with a handle in that call's room only.
        created(4), attached(4, 41, kOtherCallToken), subscribed(4, 41, kOtherRoom),
    };
    ASSERT_TRUE(picture.take(events, rooms()).isEmpty());
    EXPECT_EQ(sorted(picture.sessionsOf(kMemberToken)), (QList<qint64> { 2, 3 }));

    const media::RoomMembers remaining { { kHostToken, { kHostFeed } } };
    EXPECT_EQ(sorted(picture.strangersIn(kRoom, remaining)), (QList<HandleId> { { 2, 21 }, { 2, 22 } }));
    EXPECT_TRUE(picture.strangersIn(kOtherRoom, rooms().value(kOtherRoom)).isEmpty());
    picture.ending(2);
    picture.ending(3);
    EXPECT_TRUE(picture.sessionsOf(kMemberToken).isEmpty());
    // A late event of a session the removal ended names it no more.
    EXPECT_TRUE(picture.take({ subscribed(3, 31, kRoom) }, { { kRoom, remaining } }).isEmpty());
}

} // namespace
