#pragma once

#include <media/JanusRooms.h>

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

namespace media {

// The call server's picture of a media server, drawn from the events its HTTP event handler
// posts (handles, VideoRoom plugin events, and sessions where it posts them): which sessions
// hold handles, which token each handle was attached with, and the room, kind and feed id of
// each handle that joined a room. A session is forgotten once its last handle is detached. It says what has to end without asking the media server anything, so the cost of a
// flood of sessions is one event each, never a look through all of them.
// One thread (the call server's); no lock.
class RoomPicture {
public:
    // How many media sessions one token may hold at once: a client needs one (two while a
    // lost one times out); more are ended as they appear.
    static constexpr int kSessionsPerToken = 4;
    // How many handles one such session may hold at once: a member's client holds its own feed
    // and shared screen, and a subscription to each of the other members' two; a few more while
    // a subscription is made again before the old one is detached. A session that attaches more
    // ends as it does: each handle costs the media server, and a flood of them brought it down.
    static constexpr int kHandlesPerMember = 2;
    static constexpr int kSpareHandles = 4;
    static constexpr int handlesPerSession(int members) { return kHandlesPerMember * members + kSpareHandles; }

    explicit RoomPicture(int sessionsPerToken = kSessionsPerToken);

    // What the picture says has to end. Each session or handle is named once: it is counted
    // as ending from then on; a session beyond a token's few is named again, among `sessions`,
    // once it joins a kept room as what it may not be, since its ending in bulk may come later.
    struct Ending {
        // Whole sessions that hold what may not be in a kept room (opened with a token no member
        // holds, or joined as another), or more handles than a member's client needs: they end
        // ahead of everything else.
        QList<qint64> sessions;
        // Handles in a kept room that are not a remaining member's own; they end as `sessions`.
        QList<HandleId> handles;
        // Handles in a kept room whose attach the picture never saw: the admin API decides, as
        // soon as for `handles`.
        QList<HandleId> unknown;
        // Sessions beyond a token's few: idle so far, they end in bulk behind the rest.
        QList<qint64> excess;
        bool isEmpty() const { return sessions.isEmpty() && handles.isEmpty() && unknown.isEmpty() && excess.isEmpty(); }
    };

    // Takes events as the event handler posts them (each an object with "type", "session_id",
    // "handle_id", "event") against the rooms the call server keeps now.
    Ending take(const QJsonArray& events, const KeptRooms& rooms);

    // The sessions holding a handle attached with `token`, except those already ending.
    QList<qint64> sessionsOf(const QString& token) const;
    // The handles joined to `room` that may not stay among `members` (ending ones included:
    // a removal does not wait for the queue that ends them).
    QList<HandleId> strangersIn(qint64 room, const RoomMembers& members) const;
    // Marks a session as ending, so that nothing names it again.
    void ending(qint64 session);
    // Sessions named among `excess` and not yet gone (nor named again).
    int excessCount() const { return int(m_excess.size()); }

    int sessionCount() const { return int(m_sessions.size()); }

private:
    struct Handle {
        qint64 session = 0;
        QString token;
        bool attachSeen = false;
        qint64 room = 0;
        bool publisher = false;
        qint64 feed = 0;
    };
    struct Session {
        QSet<qint64> handles;
        bool ending = false;
    };
    enum class Lane { Now, InBulk };

    void onSession(qint64 session, const QString& name);
    // The tokens members hold, each with the handles one of its sessions may hold.
    using Held = QHash<QString, int>;
    void onHandle(qint64 session, qint64 handle, const QString& name, const QString& token, const Held& held, Ending& out);
    void onPlugin(qint64 session, qint64 handle, const QJsonObject& data, const KeptRooms& rooms, const Held& held, Ending& out);
    // Why a handle in a kept room may not stay there: nothing (it may), or what ends.
    void judge(qint64 handleId, const Handle& handle, const KeptRooms& rooms, const Held& held, Ending& out);
    void endSession(qint64 session, Ending& out, Lane lane = Lane::Now);
    void forgetHandle(qint64 handle);
    void forgetSession(qint64 session);
    static bool mayStay(const Handle& handle, const RoomMembers& members);

    int m_sessionsPerToken;
    QHash<qint64, Session> m_sessions;
    // Handle ids are unique on a media server, whatever session holds them.
    QHash<qint64, Handle> m_handles;
    QHash<QString, QSet<qint64>> m_sessionsByToken;
    QHash<qint64, QSet<qint64>> m_handlesByRoom;
    QSet<qint64> m_endingHandles;
    // Sessions named to end in bulk: one that joins a kept room meanwhile is named again to end now.
    QSet<qint64> m_excess;
};

} // namespace media
