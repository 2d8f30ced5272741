/*
 * Follows a media server's sessions and handles through its events and works out which must end,
 * because their token, feed id or number does not fit the kept rooms. take() turns the rooms into
 * an allowance per token, then passes the events in order to onSession(), onHandle() and
 * onPlugin(). Attaching is checked at once, what a handle does in a kept room in judge(). Nothing
 * is ended here: the results go into the lists of Ending, and what is listed there stays marked
 * until an event says it is gone.
 */
#include "media/RoomPicture.h"

#include <QJsonObject>

#include <algorithm>

namespace media {

namespace {

// The event handler's types of event.
constexpr int kSessionEvent = 1;
constexpr int kHandleEvent = 2;
constexpr int kPluginEvent = 64;

// The VideoRoom's events that name the feed a handle publishes under ("id").
bool isPublisherEvent(const QString& name)
{
    return name == QLatin1String("joined") || name == QLatin1String("published") || name == QLatin1String("configured");
}

} // namespace

RoomPicture::RoomPicture(int sessionsPerToken)
    : m_sessionsPerToken(sessionsPerToken)
{
}

RoomPicture::Ending RoomPicture::take(const QJsonArray& events, const KeptRooms& rooms)
{
    Held held;
    for (const RoomMembers& members : rooms) {
        const int handles = handlesPerSession(int(members.size()));
        for (auto it = members.cbegin(); it != members.cend(); ++it) {
            // A token kept in several rooms gets the largest allowance any of them gives, whatever
            // order the rooms come in.
            held[it.key()] = std::max(held.value(it.key()), handles);
        }
    }
    Ending out;
    for (const QJsonValue& value : events) {
        const QJsonObject event = value.toObject();
        const qint64 session = event.value(QLatin1String("session_id")).toInteger();
        const qint64 handle = event.value(QLatin1String("handle_id")).toInteger();
        const QJsonObject body = event.value(QLatin1String("event")).toObject();
        // A value that is no object, or has no session id, reads as 0 and is passed over.
        if (session == 0) {
            continue;
        }
        switch (event.value(QLatin1String("type")).toInt()) {
        case kSessionEvent:
            onSession(session, body.value(QLatin1String("name")).toString());
            break;
        case kHandleEvent:
            if (handle != 0) {
                onHandle(session, handle, body.value(QLatin1String("name")).toString(), body.value(QLatin1String("token")).toString(), held, out);
            }
            break;
        case kPluginEvent:
            if (handle != 0) {
                onPlugin(session, handle, body.value(QLatin1String("data")).toObject(), rooms, held, out);
            }
            break;
        default:
            break;
        }
    }
    return out;
}

void RoomPicture::onSession(qint64 session, const QString& name)
{
    if (name == QLatin1String("created")) {
        m_sessions[session];
    } else if (name == QLatin1String("destroyed") || name == QLatin1String("timeout")) {
        forgetSession(session);
    }
}

void RoomPicture::onHandle(qint64 session, qint64 handleId, const QString& name, const QString& token, const Held& held, Ending& out)
{
    if (name == QLatin1String("detached")) {
        forgetHandle(handleId);
        return;
    }
    if (name != QLatin1String("attached")) {
        return;
    }
    Session& owner = m_sessions[session];
    owner.handles.insert(handleId);
    Handle& handle = m_handles[handleId];
    handle.session = session;
    handle.token = token;
    handle.attachSeen = true;
    // The call server's own requests carry the API secret and no token; every client's carry one.
    if (token.isEmpty()) {
        return;
    }
    // A token that is not held has an allowance of 0, so the first handle attached with it is
    // already too many.
    const bool tooMany = owner.handles.size() > held.value(token);
    if (owner.ending) {
        // Waiting to end in bulk as an idle one, it attaches handle after handle: now instead.
        if (tooMany && m_excess.remove(session)) {
            out.sessions.append(session);
        }
        return;
    }
    if (!held.contains(token)) {
        // A token taken away since (or never given): all of the session was its holder's.
        endSession(session, out);
        return;
    }
    QSet<qint64>& sessions = m_sessionsByToken[token];
    // With a limit of 2, a token's third session ends in bulk and is never entered in the set; a
    // session already in it may go on attaching handles.
    if (!sessions.contains(session) && sessions.size() >= m_sessionsPerToken) {
        endSession(session, out, Lane::InBulk);
        return;
    }
    // Entered before the check, as endSession() takes it out again through ending(). That may
    // erase the token's whole entry, so the reference must not be used afterwards.
    sessions.insert(session);
    if (tooMany) {
        endSession(session, out);
    }
}

void RoomPicture::onPlugin(qint64 session, qint64 handleId, const QJsonObject& data, const KeptRooms& rooms, const Held& held, Ending& out)
{
    const qint64 room = data.value(QLatin1String("room")).toInteger();
    if (room == 0) {
        return;
    }
    const QString name = data.value(QLatin1String("event")).toString();
    // The handle is recorded even when its attaching was never seen; attachSeen then stays false,
    // and judge() lists it as unknown.
    m_sessions[session].handles.insert(handleId);
    Handle& handle = m_handles[handleId];
    handle.session = session;
    if (name == QLatin1String("leaving")) {
        m_handlesByRoom[handle.room].remove(handleId);
        handle.room = 0;
        return;
    }
    if (handle.room != room) {
        if (handle.room != 0) {
            m_handlesByRoom[handle.room].remove(handleId);
        }
        handle.room = room;
        m_handlesByRoom[room].insert(handleId);
    }
    if (isPublisherEvent(name) && data.contains(QLatin1String("id"))) {
        handle.publisher = true;
        handle.feed = data.value(QLatin1String("id")).toInteger();
    }
    // Handles in other rooms are only recorded, so strangersIn() can still find them later.
    if (rooms.contains(room)) {
        judge(handleId, handle, rooms, held, out);
    }
}

void RoomPicture::judge(qint64 handleId, const Handle& handle, const KeptRooms& rooms, const Held& held, Ending& out)
{
    if (m_excess.contains(handle.session)) {
        // A session waiting to end in bulk that joins as what it may not be ends now instead.
        if (!handle.token.isEmpty() && !mayStay(handle, rooms.value(handle.room))) {
            m_excess.remove(handle.session);
            out.sessions.append(handle.session);
        }
        return;
    }
    // Already listed, itself or with its session: each is handed out for ending once, however many
    // events follow.
    if (m_endingHandles.contains(handleId) || m_sessions.value(handle.session).ending) {
        return;
    }
    if (!handle.attachSeen) {
        m_endingHandles.insert(handleId);
        out.unknown.append({ handle.session, handleId });
        return;
    }
    if (handle.token.isEmpty() || mayStay(handle, rooms.value(handle.room))) {
        return;
    }
    if (!held.contains(handle.token)) {
        endSession(handle.session, out);
        return;
    }
    // Another call's token: the rest of the session may be the same person's part there.
    m_endingHandles.insert(handleId);
    out.handles.append({ handle.session, handleId });
}

// The token must belong to a member of the room, and a handle that publishes must do so under one
// of that member's ids.
bool RoomPicture::mayStay(const Handle& handle, const RoomMembers& members)
{
    const auto member = members.constFind(handle.token);
    if (member == members.cend()) {
        return false;
    }
    // A feed is shown as its publisher's by its id: one under an id not the holder's would pass
    // for another member.
    return !handle.publisher || member->contains(handle.feed);
}

void RoomPicture::endSession(qint64 session, Ending& out, Lane lane)
{
    Session& ended = m_sessions[session];
    if (ended.ending) {
        return;
    }
    // This has to come before the insert below, since ending() takes the session out of m_excess.
    ending(session);
    if (lane == Lane::InBulk) {
        m_excess.insert(session);
        out.excess.append(session);
    } else {
        out.sessions.append(session);
    }
}

// Marks the session and frees its place under each token it attached with, so a new session of the
// same holder is not counted against it. The entry itself stays until its handles detach or the
// session is reported gone.
void RoomPicture::ending(qint64 session)
{
    m_excess.remove(session);
    Session& ended = m_sessions[session];
    ended.ending = true;
    for (qint64 handleId : std::as_const(ended.handles)) {
        const QString token = m_handles.value(handleId).token;
        if (const auto sessions = m_sessionsByToken.find(token); sessions != m_sessionsByToken.end()) {
            sessions->remove(session);
            if (sessions->isEmpty()) {
                m_sessionsByToken.erase(sessions);
            }
        }
    }
}

QList<qint64> RoomPicture::sessionsOf(const QString& token) const
{
    // Sessions marked as ending are not among these, as ending() has taken them out. The order is
    // arbitrary.
    return m_sessionsByToken.value(token).values();
}

// Reads without marking, so asking again gives the same handles until events change the picture.
// Handles without a token, or whose attaching was not seen, are left out.
QList<HandleId> RoomPicture::strangersIn(qint64 room, const RoomMembers& members) const
{
    QList<HandleId> strangers;
    for (qint64 handleId : m_handlesByRoom.value(room)) {
        const Handle handle = m_handles.value(handleId);
        if (handle.attachSeen && !handle.token.isEmpty() && !mayStay(handle, members)) {
            strangers.append({ handle.session, handleId });
        }
    }
    return strangers;
}

void RoomPicture::forgetHandle(qint64 handleId)
{
    const auto found = m_handles.find(handleId);
    if (found == m_handles.end()) {
        return;
    }
    // Copied because the erase invalidates the entry, while its room, session and token are still
    // needed below.
    const Handle handle = *found;
    m_handles.erase(found);
    m_endingHandles.remove(handleId);
    if (handle.room != 0) {
        if (const auto inRoom = m_handlesByRoom.find(handle.room); inRoom != m_handlesByRoom.end()) {
            inRoom->remove(handleId);
            if (inRoom->isEmpty()) {
                m_handlesByRoom.erase(inRoom);
            }
        }
    }
    const auto session = m_sessions.find(handle.session);
    if (session == m_sessions.end()) {
        return;
    }
    session->handles.remove(handleId);
    // The session holds the token as long as one of its handles was attached with it.
    const bool stillHolds = std::any_of(session->handles.cbegin(), session->handles.cend(),
        [&](qint64 other) { return m_handles.value(other).token == handle.token; });
    if (!stillHolds) {
        if (const auto sessions = m_sessionsByToken.find(handle.token); sessions != m_sessionsByToken.end()) {
            sessions->remove(handle.session);
            if (sessions->isEmpty()) {
                m_sessionsByToken.erase(sessions);
            }
        }
    }
    // A session is known by its handles: the media server need not post sessions themselves,
    // and one that ends detaches them all.
    if (session->handles.isEmpty()) {
        m_excess.remove(handle.session);
        m_sessions.erase(session);
    }
}

void RoomPicture::forgetSession(qint64 session)
{
    const auto found = m_sessions.find(session);
    if (found == m_sessions.end()) {
        return;
    }
    // Walks a copy: forgetHandle() takes each handle out of the session's own set, and with the
    // last one erases the session.
    for (qint64 handleId : QSet<qint64>(found->handles)) {
        forgetHandle(handleId);
    }
    // Removed by key, as the iterator may be stale by now; this also covers a session that never
    // had a handle.
    m_sessions.remove(session);
    m_excess.remove(session);
}

} // namespace media
