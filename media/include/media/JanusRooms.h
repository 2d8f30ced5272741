#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <QPair>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace media {

// What the call server holds to keep a Janus media server's rooms; clients get none of it.
struct JanusAdminSettings {
    // The HTTP API and its API secret (the call server's own access).
    QUrl api;
    QString apiSecret;
    // The admin API (tokens) and its secret.
    QUrl admin;
    QString adminSecret;
    // The VideoRoom plugin's admin key (room creation).
    QString adminKey;
    // The password the media server's HTTP event handler presents when it posts events to the
    // call server (empty: no events are taken, the call server's periodic look alone keeps rooms).
    QString eventsSecret;
    int timeoutMs = 5000;
};

// Who may hold a handle in a room: each remaining member's token, with the feed ids that member
// may publish under (its own media id and its screen's).
using RoomMembers = QHash<QString, QList<qint64>>;
// Rooms the call server keeps, by room id.
using KeptRooms = QHash<qint64, RoomMembers>;
// A session and one of its handles on the media server.
using HandleId = QPair<qint64, qint64>;

// A call's room as its keeper knows it: the secret (destroy, kick, access list) never leaves the
// call server; the PIN goes to the members.
struct RoomSecrets {
    qint64 room = 0;
    QString pin;
    QString secret;
};

// The call server's side of the media server: rooms with a random id, PIN and secret, each
// entered only with a token on the room's access list; tokens added and removed through the
// admin API. Every operation waits for the media server's answer (bounded by the time-out), so
// a call server can answer its client with the room ready. Any thread; no event loop needed.
class JanusRooms {
public:
    explicit JanusRooms(JanusAdminSettings settings);

    // A new room whose access list holds `tokens`.
    std::optional<RoomSecrets> createRoom(const QStringList& tokens, QString* error = nullptr);
    // Whether the room is there (nullopt: the server did not answer).
    std::optional<bool> exists(const RoomSecrets& room, QString* error = nullptr);
    // The room and its tokens again, as they were, on a server that restarted without them.
    bool restore(const RoomSecrets& room, const QStringList& tokens, QString* error = nullptr);
    bool destroyRoom(const RoomSecrets& room, QString* error = nullptr);
    // Puts a token on the room's access list, or takes it off.
    bool allow(const RoomSecrets& room, const QString& token, bool allowed, QString* error = nullptr);
    // Gives the room a new PIN (into `room`): whoever held the old one, a member gone from the
    // call among them, can no longer subscribe with it; connections already made stay.
    bool renewPin(RoomSecrets& room, QString* error = nullptr);
    // Ends every session on the media server that holds a handle opened with `token`, and with
    // it every feed and subscription of whoever holds the token, whatever name or id they chose
    // in the room. Take the token away first, or new handles can follow. True once none is left.
    bool endSessionsOf(const QString& token, QString* error = nullptr);
    // Keeps each of `rooms` to its members: every handle joined to one of them that is not a
    // remaining member's own ends (a feed or subscription opened with another token or none, a
    // member's token from another call included, and a feed published under an id that is not
    // its holder's), and every session holding a handle opened with one of `withdrawn` ends
    // whole. Only the offending handle ends otherwise, so that the rest of its session (the same
    // person's part in another call) stays. True once every session was looked at.
    bool keepRooms(const KeptRooms& rooms, const QStringList& withdrawn = {}, QString* error = nullptr);
    // Ends `sessions` whole and `handles` alone (what is gone already counts as ended). True
    // once none of them is left.
    bool end(const QList<qint64>& sessions, const QList<HandleId>& handles, QString* error = nullptr);
    // The same for one handle, as an event of the media server names it.
    bool keepHandle(qint64 session, qint64 handle, const KeptRooms& rooms, QString* error = nullptr);
    // Whether a handle the admin API describes ("info" of handle_info) may stay in `rooms`.
    static bool mayStay(const QJsonObject& info, const KeptRooms& rooms);
    // Tokens the media server accepts (for the VideoRoom plugin only).
    bool addToken(const QString& token, QString* error = nullptr);
    bool removeToken(const QString& token, QString* error = nullptr);

    // A text of `bytes` random bytes, URL-safe.
    static QString randomText(int bytes = 24);

private:
    using Ask = std::function<QJsonObject(const QJsonObject& body)>;

    bool openRoom(const RoomSecrets& room, const QStringList& tokens, QString* error);
    static bool editPin(const Ask& ask, RoomSecrets& room);
    // The VideoRoom's answer ("plugindata"."data") to one request, or to several in one session.
    QJsonObject videoRoom(const QJsonObject& body, QString* error);
    void inVideoRoom(const std::function<void(const Ask& ask)>& work, QString* error);
    QJsonObject admin(const QJsonObject& request, QString* error);

    JanusAdminSettings m_settings;
};

class AdminAsk;

// Admin-API work handed off by the thread that answers clients, done on threads of the keeper's
// own without waiting for it, in three lanes. What must end now (a feed or join that does not
// belong, a handle to look at) is taken before anything else, and one thread takes nothing else,
// so no amount of other work sits in front of it. Other work follows in the order given. Last,
// sessions to end in bulk (those beyond a token's few): each is ended once however often it is
// named, many at a time over several connections, so a flood of them is ended about as fast as
// the media server opens them.
// Methods: any thread; the work and `report` run on the keeper's threads.
class JanusKeeper {
public:
    // Told what could not be done (on a keeper's thread): what, and the media server's words.
    using Report = std::function<void(const QString& what, const QString& error)>;

    // `threads` besides the one that only ends what must end now.
    JanusKeeper(JanusAdminSettings settings, Report report = {}, int threads = 4);
    // Drops what is still waiting and waits for what is under way.
    ~JanusKeeper();
    JanusKeeper(const JanusKeeper&) = delete;
    JanusKeeper& operator=(const JanusKeeper&) = delete;

    // Ends sessions whole and handles alone, now: ahead of all other work. A session waiting to
    // end in bulk is taken from there.
    void end(const QList<qint64>& sessions, const QList<HandleId>& handles = {});
    // Ends sessions whole in bulk, behind all other work.
    void endInBulk(const QList<qint64>& sessions);
    // Runs `work` on a keeper's thread, in turn with the rest.
    void run(std::function<void()> work);
    // Ends the handle unless the admin API's account of it says it may stay in `rooms`; now,
    // as end() does.
    void keepHandle(qint64 session, qint64 handle, const KeptRooms& rooms);
    // Goes through every session of the media server as JanusRooms::keepRooms does, in turn with
    // the rest (a keeper of its own keeps a long look from holding up the ending of what events
    // named); false (nothing started) while the last look is still waiting or under way.
    bool keepRooms(const KeptRooms& rooms);
    // Nothing waiting and nothing under way.
    bool idle() const;
    // Sessions waiting to end in bulk.
    int waitingInBulk() const;

private:
    struct Queue;
    using PostAll = std::function<QStringList(const QList<QPair<QUrl, QJsonObject>>& requests)>;
    void serve(bool nowOnly);
    void enqueue(std::function<void(const AdminAsk&)> job, bool now = false);
    void endTogether(const PostAll& postAll, const QList<qint64>& sessions) const;
    void report(const QString& what, const QString& error) const;

    JanusAdminSettings m_settings;
    Report m_report;
    std::unique_ptr<Queue> m_queue;
    std::vector<std::unique_ptr<QThread>> m_threads;
};

} // namespace media
