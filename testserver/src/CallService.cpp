#include <testserver/CallService.h>

#include <testserver/TestServer.h>

#include <media/RoomAccess.h>
#include <media/RoomPicture.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QPointer>
#include <QTimer>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QVariantList>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace corvanel::testserver {

namespace {

const QString kAppId = QStringLiteral("corvanel-local-media-app");
// The media server's event handler posts here, as this user with the events secret.
const QByteArray kEventsUser = QByteArrayLiteral("janus");
// How often the call server looks whether the media server still has its rooms.
constexpr int kRoomWatchMs = 1000;
// How long the media server may leave the call server's looks unanswered before its calls end:
// as long as a member's client tries to get back into its room by itself.
constexpr int kMediaServerLostMs = 10000;
// Media ids the call server gives out itself start here, above the directory's; all stay below
// 2^51, where a shared screen's feed id is told apart from its sharer's.
constexpr quint64 kFirstGivenMediaId = 1000000000;
constexpr quint64 kMediaIdLimit = quint64(1) << 51;
// How often the rooms are gone through handle by handle, in case an event of the media server
// was lost.
constexpr int kKeepRoomsMs = 5000;
// A client sends a call heartbeat this often; a member whose heartbeats stop for this many
// periods is taken out of the call.
constexpr int kHeartbeatPeriodMs = 30000;
constexpr int kMissedHeartbeats = 3;
// Why a member is out, where nobody removed it: the call server lost it.
const QString kLostReason = QStringLiteral("LOST");
// Why a call ended that nobody ended: its media server went away.
const QString kMediaLostReason = QStringLiteral("MEDIA_LOST");
// The answer to someone the host removed who tries to join again by themselves.
const char* const kRemovedByHostCode = "407";

struct Participant {
    QString userId;
    QString name;
    QString num;
    QString numType;
    QString status;
    // Joined from a meeting link without an account of the company.
    bool guest = false;
    // Who a guest is in this call, whichever of its logins it takes part under: a guest is a new
    // account at each login, and one the host removed and called again comes back as another.
    QString person {};
};

struct CallSession {
    QString id;
    int callType = 101;
    QString callName;
    QString callerId;
    QString channelId;
    qint64 startTime = 0;
    QStringList calleds;
    QList<Participant> participants;
    // Demo people who answered this call by themselves.
    QStringList demoAnswered;
    qint64 unattendedSince = -1;  // on the heartbeat clock: demo people in it and nobody else
    // Why a participant refused, as the refusal said, by user id.
    QHash<QString, QString> refusals;
    // The call's room on the media server, and each member's token (by user id).
    std::optional<media::RoomSecrets> room;
    QHash<QString, QString> tokens;
    // When each active member last showed a sign of life (a call heartbeat, or coming in), by
    // user id, on the call server's monotonic heartbeat clock (CallServer::beatNow).
    QHash<QString, qint64> lastBeat;
    // Members taken out because the call server lost them (heartbeats stopped, or their
    // device's link stayed away), not removed by anyone: told so, as "reason" kLostReason.
    QSet<QString> lost;
    // The login session (token) each member takes part from: the device whose link going away
    // takes the member out, whatever other devices of the account are logged in.
    QHash<QString, QString> devices;
    // Whom the host removed, by user id, until the host adds them again: they may not join by
    // themselves. With the device code a removed guest's login named (empty for a colleague):
    // a guest logging in again is a new account, but not a new device.
    QHash<QString, QString> removedByHost;
    // Guests the host removed, as they were, by user id: called again, they are that guest.
    QHash<QString, Participant> removedGuests;
    // Guests the host removed and called again, by the device code their login named: a guest
    // logging in again from it comes back as the guest called.
    QHash<QString, QString> awaitedGuests;
};

struct CallState {
    QHash<QString, CallSession> sessions;
};

// A session id is what a meeting link carries and all that lets someone outside the call join
// it: 128 random bits, so that nobody reaches a call by counting or guessing.
QString newSessionId()
{
    return QStringLiteral("cs") + media::JanusRooms::randomText(16);
}

bool isActive(const Participant& p)
{
    return p.status == QLatin1String("IN") || p.status == QLatin1String("MUTE");
}

bool isTelephone(int callType)
{
    return callType == 201 || callType == 301;
}

// A parameter sent as a list ("key[]=a&key[]=b") or as one value.
QStringList listParam(const HttpRequestRecord& request, const QString& key)
{
    QStringList values;
    for (const auto& item : QUrlQuery(request.query).queryItems(QUrl::FullyDecoded)) {
        if (item.first == key + QStringLiteral("[]")) {
            values.append(item.second);
        }
    }
    if (values.isEmpty() && request.params.contains(key)) {
        values.append(request.param(key));
    }
    return values;
}

// The access a member enters the call's media room with; nobody else's replies carry it.
QVariantMap mediaKeyFor(const CallSession& session, const QString& userId)
{
    const QString token = session.tokens.value(userId);
    if (!session.room || token.isEmpty()) {
        return {};
    }
    return { { QStringLiteral("room"), session.room->room }, { QStringLiteral("pin"), session.room->pin }, { QStringLiteral("token"), token } };
}

QVariantMap sessionData(const CallSession& session, const QUrl& base, const QString& forUserId)
{
    QVariantList callees;
    for (const Participant& p : session.participants) {
        QVariantMap row { { QStringLiteral("userid"), p.userId }, { QStringLiteral("name"), p.name }, { QStringLiteral("num"), p.num },
            { QStringLiteral("numType"), p.numType }, { QStringLiteral("status"), p.status } };
        if (p.guest) {
            row.insert(QStringLiteral("guest"), true);
        }
        if (!p.person.isEmpty()) {
            row.insert(QStringLiteral("person"), p.person);
        }
        if (p.status == QLatin1String("OUT") && session.lost.contains(p.userId)) {
            row.insert(QStringLiteral("reason"), kLostReason);
        }
        callees.append(row);
    }
    QVariantMap info {
        { QStringLiteral("sessionid"), session.id },
        { QStringLiteral("caller"), session.callerId },
        { QStringLiteral("userId"), session.callerId },
        { QStringLiteral("startTime"), session.startTime },
        { QStringLiteral("displayNbrMode"), 0 },
        { QStringLiteral("joinConferenceUrl"), base.resolved(QUrl(QStringLiteral("caas/join/") + session.id)).toString() },
        { QStringLiteral("callType"), session.callType },
        { QStringLiteral("callName"), session.callName },
        { QStringLiteral("calleds"), QVariant(session.calleds) },
        { QStringLiteral("channelId"), session.channelId },
    };
    if (const QVariantMap key = mediaKeyFor(session, forUserId); !key.isEmpty()) {
        info.insert(QStringLiteral("mediaKey"), key);
    }
    return { { QStringLiteral("conferenceinfo"), info }, { QStringLiteral("callees"), callees },
        { QStringLiteral("channelId"), session.channelId } };
}

HttpReply codeFailure(const char* code)
{
    return HttpReply::failure(QString::fromLatin1(code));
}

// Whether someone the host removed from the session, and has not added again, asks to join by
// themselves: the same account, or a guest logged in again from a removed guest's device.
bool removedByHost(const CallSession& session, const QString& userId, const std::optional<Session>& login)
{
    if (session.removedByHost.contains(userId)) {
        return true;
    }
    const QString device = login && login->guest ? login->device : QString();
    return !device.isEmpty()
        && std::any_of(session.removedByHost.cbegin(), session.removedByHost.cend(), [&device](const QString& d) { return d == device; });
}

// Ending the session and changing other participants belong to its host (the caller).
HttpReply hostOnlyFailure()
{
    return HttpReply::failure(QStringLiteral("只有主持人可以进行此操作"));
}

bool isHost(const CallSession& session, const QString& userId)
{
    return !userId.isEmpty() && session.callerId == userId;
}

class CallServer {
public:
    explicit CallServer(TestServer* server) : m_server(server) { beatClock.start(); }

    // Now on the heartbeat clock: monotonic, so that a step of the wall clock takes nobody out;
    // a test moves it on by `beatClockStepMs`.
    qint64 beatNow() const { return beatClock.elapsed() + beatClockStepMs; }

    static void warn(const QString& what, const QString& error)
    {
        std::fprintf(stderr, "call server: %s: %s\n", qPrintable(what), qPrintable(error));
    }

    // ---- the call's room on the media server -----------------------------------------------

    // A room with a token for its host alone: whoever is called gets one on answering, so that
    // nobody listens while shown as ringing.
    void openRoom(CallSession& session)
    {
        if (!rooms || isTelephone(session.callType)) {
            return;
        }
        QString error;
        const QString token = media::JanusRooms::randomText();
        if (!rooms->addToken(token, &error)) {
            warn(QStringLiteral("no media token for the host"), error);
            return;
        }
        session.tokens.insert(session.callerId, token);
        session.room = rooms->createRoom(session.tokens.values(), &error);
        if (!session.room) {
            warn(QStringLiteral("no media room for call %1").arg(session.id), error);
            for (const QString& token : std::as_const(session.tokens)) {
                rooms->removeToken(token);
            }
            session.tokens.clear();
        }
    }

    void grant(CallSession& session, const QString& userId)
    {
        if (!session.room || session.tokens.contains(userId)) {
            return;
        }
        const QString token = media::JanusRooms::randomText();
        QString error;
        if (!rooms->addToken(token, &error) || !rooms->allow(*session.room, token, true, &error)) {
            warn(QStringLiteral("no media token for a member of call %1").arg(session.id), error);
            rooms->removeToken(token);
            return;
        }
        session.tokens.insert(userId, token);
    }

    // Who may hold a handle in the call's room: each member holding a token, publishing under
    // the media id given here ("num") or that id's screen.
    media::RoomMembers membersOf(const CallSession& session) const
    {
        media::RoomMembers members;
        for (auto it = session.tokens.cbegin(); it != session.tokens.cend(); ++it) {
            QList<qint64> feeds;
            for (const Participant& p : session.participants) {
                bool isNumber = false;
                const quint64 id = p.num.toULongLong(&isNumber);
                if (p.userId == it.key() && isNumber && id > 0) {
                    feeds = { qint64(id), media::screenFeedIdOf(id) };
                }
            }
            members.insert(it.value(), feeds);
        }
        return members;
    }

    media::KeptRooms keptRooms() const
    {
        media::KeptRooms kept;
        for (const CallSession& session : state.sessions) {
            if (session.room) {
                kept.insert(session.room->room, membersOf(session));
            }
        }
        return kept;
    }

    // The member is cut off before anyone is answered: the token stops working first, so that
    // nothing new opens with it, then every media session holding it ends, and everything else
    // in the room that is not a remaining member's own (what the member opened with a token of
    // another call, or under another's id). The room gets a new PIN too, so that the old one
    // with a token of another call opens nothing.
    void revoke(CallSession& session, const QString& userId)
    {
        const QString token = session.tokens.take(userId);
        if (!session.room) {
            return;
        }
        QString error;
        if (!token.isEmpty()) {
            if (!rooms->removeToken(token, &error)) {
                warn(QStringLiteral("a removed member's media token of call %1 stays").arg(session.id), error);
            }
            rooms->allow(*session.room, token, false);
        }
        if (!endWhatIsNoLongerOwn(session, token, &error)) {
            warn(QStringLiteral("a removed member may keep media sessions of call %1").arg(session.id), error);
        }
        if (token.isEmpty()) {
            return;
        }
        // The remaining members learn the new PIN from their next reply about the call (the push
        // that tells them of the departure follows); with nobody remaining there is nothing to renew.
        if (session.tokens.isEmpty()) {
            return;
        }
        if (!rooms->renewPin(*session.room, &error)) {
            warn(QStringLiteral("the media room of call %1 keeps its PIN").arg(session.id), error);
        } else if (keyRenewed) {
            keyRenewed(session.channelId);
        }
    }

    // The leaver's sessions and whatever else in the room is not a remaining member's own end.
    // With the media server's events, the picture names them: the few sessions the token holds
    // and the handles joined to the room, however many other sessions the media server has.
    // Without them, every session is gone through.
    bool endWhatIsNoLongerOwn(const CallSession& session, const QString& token, QString* error)
    {
        if (eventsSecret.isEmpty()) {
            return rooms->keepRooms({ { session.room->room, membersOf(session) } }, token.isEmpty() ? QStringList() : QStringList { token }, error);
        }
        const QList<qint64> sessions = token.isEmpty() ? QList<qint64>() : picture.sessionsOf(token);
        for (qint64 ending : sessions) {
            picture.ending(ending);
        }
        return rooms->end(sessions, picture.strangersIn(session.room->room, membersOf(session)), error);
    }

    void closeRoom(CallSession& session)
    {
        if (!session.room) {
            return;
        }
        for (const QString& token : std::as_const(session.tokens)) {
            rooms->removeToken(token);
        }
        session.tokens.clear();
        QString error;
        if (!rooms->destroyRoom(*session.room, &error)) {
            warn(QStringLiteral("the media room of call %1 stays").arg(session.id), error);
        }
        session.room.reset();
    }

    // A media server that restarted has lost every room and token: they are made again as they
    // were, so the members' clients, which join again by themselves, find them. Whether a room is
    // still there is asked on a thread of its own: a media server under a flood answers slowly,
    // and a look through all of it may be under way on the looker's. A media server that has
    // answered none of these looks for kMediaServerLostMs is gone: its calls end.
    static void watchMediaServer(const std::weak_ptr<CallServer>& weak)
    {
        const auto calls = weak.lock();
        if (!calls) {
            return;
        }
        const auto kept = std::find_if(calls->state.sessions.cbegin(), calls->state.sessions.cend(), [](const CallSession& session) { return session.room.has_value(); });
        if (kept == calls->state.sessions.cend()) {
            // Nothing to lose: the time without an answer counts from the first room on.
            calls->mediaServerAnswered.restart();
            return;
        }
        if (calls->mediaServerAnswered.elapsed() > calls->mediaServerLostMs) {
            calls->mediaServerLost();
            return;
        }
        if (calls->askingForRooms) {
            return;
        }
        calls->askingForRooms = true;
        calls->watcher->run([weak, rooms = calls->rooms.get(), server = calls->m_server, room = *kept->room] {
            const std::optional<bool> exists = rooms->exists(room);
            QMetaObject::invokeMethod(server, [weak, exists, room = room.room] {
                const auto calls = weak.lock();
                if (!calls) {
                    return;
                }
                calls->askingForRooms = false;
                if (!exists) {
                    return;
                }
                calls->mediaServerAnswered.restart();
                // A room that went with its call meanwhile says nothing of the others.
                const bool stillKept = std::any_of(calls->state.sessions.cbegin(), calls->state.sessions.cend(),
                    [room](const CallSession& session) { return session.room && session.room->room == room; });
                if (!*exists && stillKept) {
                    calls->restoreRooms();
                }
            }, Qt::QueuedConnection);
        });
    }

    // The media server went away and stayed away: no member of a call in it sends or receives
    // anything. Every such call ends, each member told why, rather than go on showing everyone
    // in. What the media server may still hold of them is let go of on a thread of its own, in
    // case it was only slow and comes back.
    void mediaServerLost()
    {
        warn(QStringLiteral("the media server has not answered for %1 ms").arg(mediaServerAnswered.elapsed()),
            QStringLiteral("its calls end"));
        picture = media::RoomPicture();
        for (const QString& id : state.sessions.keys()) {
            const auto found = state.sessions.find(id);
            if (found == state.sessions.end() || !found->room) {
                continue;
            }
            watcher->run([rooms = rooms.get(), room = *found->room, tokens = found->tokens.values()] {
                for (const QString& token : tokens) {
                    rooms->removeToken(token);
                }
                rooms->destroyRoom(room);
            });
            found->room.reset();
            found->tokens.clear();
            Participant ended { found->callerId, QString(), QString(), QString(), QStringLiteral("Destroyed") };
            push(*found, ended, ended.status, found->callerId, false, kMediaLostReason);
            endSession(*found);
        }
        mediaServerAnswered.restart();
    }

    void restoreRooms()
    {
        // None of what the picture holds is there any longer.
        picture = media::RoomPicture();
        for (CallSession& session : state.sessions) {
            QString error;
            if (session.room && !rooms->restore(*session.room, session.tokens.values(), &error)) {
                warn(QStringLiteral("the media room of call %1 cannot be made again").arg(session.id), error);
            }
        }
    }

    // The backstop of the media server's events: each room is gone through, on the looker's
    // thread, so that however many sessions the media server holds, nobody waits for the look.
    void keepAllRooms()
    {
        const media::KeptRooms kept = keptRooms();
        if (!kept.isEmpty()) {
            looker->keepRooms(kept);
        }
    }

    void endSession(CallSession& session)
    {
        endDemoMedia(session);
        closeRoom(session);
        state.sessions.remove(QString(session.id));
    }

    // A member leaves the call: out, told to the others; the call ends with its last member.
    void leave(CallSession& session, Participant& p)
    {
        revoke(session, p.userId);
        setStatus(session, p, QStringLiteral("OUT"), p.userId);
        const bool anyoneRealLeft = std::any_of(session.participants.cbegin(), session.participants.cend(),
            [&session](const Participant& e) { return isActive(e) && !session.demoAnswered.contains(e.userId); });
        if (!anyoneRealLeft) {
            endDemoMedia(session);
        }
        const bool anyoneLeft = std::any_of(session.participants.cbegin(), session.participants.cend(), isActive);
        if (!anyoneLeft) {
            Participant ended = p;
            ended.status = QStringLiteral("Destroyed");
            push(session, ended, ended.status, p.userId);
            endSession(session);
        }
    }

    // ---- members whose client went away ---------------------------------------------------

    // Members whose call heartbeats stopped for kMissedHeartbeats periods leave the call, the
    // way a removal takes them out. A demo person answers without a client and sends none.
    void takeOutSilent()
    {
        const qint64 now = beatNow();
        const qint64 limit = qint64(heartbeatPeriodMs) * kMissedHeartbeats;
        for (const QString& id : state.sessions.keys()) {
            const auto found = state.sessions.find(id);
            if (found == state.sessions.end() || isTelephone(found->callType)) {
                continue;
            }
            // Demo people left alone in a call (its host started it and never joined) stop
            // sending once a silent member would have been taken out.
            const bool unattended = !found->demoAnswered.isEmpty()
                && std::none_of(found->participants.cbegin(), found->participants.cend(), [&](const Participant& p) {
                       return isActive(p) && !found->demoAnswered.contains(p.userId);
                   });
            if (!unattended) {
                found->unattendedSince = -1;
            } else if (found->unattendedSince < 0) {
                found->unattendedSince = now;
            } else if (now - found->unattendedSince > limit) {
                found->unattendedSince = -1;
                endDemoMedia(*found);
            }
            QStringList silent;
            for (const Participant& p : std::as_const(found->participants)) {
                if (!isActive(p) || found->demoAnswered.contains(p.userId)) {
                    continue;
                }
                const qint64 last = found->lastBeat.value(p.userId, -1);
                if (last < 0) {
                    found->lastBeat.insert(p.userId, now);
                } else if (now - last > limit) {
                    silent.append(p.userId);
                }
            }
            for (const QString& userId : std::as_const(silent)) {
                const auto still = state.sessions.find(id);
                if (still == state.sessions.end()) {
                    break;
                }
                if (Participant* p = find(*still, userId); p && isActive(*p)) {
                    still->lost.insert(userId);
                    leave(*still, *p);
                }
            }
        }
    }

    void watchHeartbeats()
    {
        heartbeatWatch->setInterval(std::clamp(heartbeatPeriodMs / 3, 10, 10000));
        heartbeatWatch->start();
    }

    // ---- what the media server tells of its rooms ---------------------------------------------

    // What the media server's event handler posts: sessions, handles, and joins, subscriptions
    // and feeds. The picture drawn from them says what has to end (a handle in a kept room that
    // is not a remaining member's own, a session opened with a token nobody holds, a session
    // beyond the few a token may hold); the keeper ends it, and the post is answered at once.
    // What entered a room ends ahead of everything else; a flood's sessions end in bulk behind it.
    HttpReply onMediaEvents(const HttpRequestRecord& request)
    {
        if (!rooms || eventsSecret.isEmpty() || !sameSecret(request.header("Authorization"), eventsAuthorization())) {
            return HttpReply::httpStatus(403);
        }
        const QJsonDocument posted = QJsonDocument::fromJson(request.body);
        const QJsonArray events = posted.isArray() ? posted.array() : QJsonArray { posted.object() };
        const media::KeptRooms kept = keptRooms();
        const media::RoomPicture::Ending ending = picture.take(events, kept);
        keeper->end(ending.sessions, ending.handles);
        keeper->endInBulk(ending.excess);
        for (const media::HandleId& handle : ending.unknown) {
            keeper->keepHandle(handle.first, handle.second, kept);
        }
        return HttpReply::httpStatus(200);
    }

    QByteArray eventsAuthorization() const
    {
        return "Basic " + (kEventsUser + ':' + eventsSecret.toUtf8()).toBase64();
    }

    // Compared in full whatever the first difference, so that the time taken tells nothing.
    static bool sameSecret(const QByteArray& given, const QByteArray& expected)
    {
        unsigned char diff = given.size() == expected.size() ? 0 : 1;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            diff |= static_cast<unsigned char>(expected.at(i) ^ (i < given.size() ? given.at(i) : 0));
        }
        return diff == 0;
    }

    // Logged out, or the link closed and did not come back (`lost`): out of every in-app call
    // the user takes part in from that device (login session `device`). The same account on
    // another device stays in its calls.
    void takeOut(const QString& userId, const QString& device, bool lost = false)
    {
        for (const QString& id : state.sessions.keys()) {
            const auto found = state.sessions.find(id);
            if (found == state.sessions.end() || isTelephone(found->callType)) {
                continue;
            }
            Participant* p = find(*found, userId);
            const QString from = found->devices.value(userId);
            if (p && isActive(*p) && (from.isEmpty() || device.isEmpty() || from == device)) {
                if (lost) {
                    found->lost.insert(userId);
                }
                leave(*found, *p);
            }
        }
    }

    void onLinkFrame(int connection, const QString& intent)
    {
        if (intent == QLatin1String("DEVICELOGOUT")) {
            const auto [userId, device] = linkUsers.take(connection);
            if (!userId.isEmpty()) {
                takeOut(userId, device);
            }
            return;
        }
        const QString userId = m_server->linkLoginUserId(connection);
        if (!userId.isEmpty()) {
            linkUsers.insert(connection, { userId, m_server->linkSessionToken(connection) });
        }
    }

    // A link that drops for a moment comes back: only one that stays away ends the user's
    // calls on that device; a link of another device of the account does not hold them.
    static void onLinkClosed(const std::weak_ptr<CallServer>& weak, int connection)
    {
        const auto calls = weak.lock();
        const auto [userId, device] = calls ? calls->linkUsers.take(connection) : QPair<QString, QString>();
        if (userId.isEmpty()) {
            return;
        }
        QTimer::singleShot(calls->linkGraceMs, calls->m_server, [weak, userId, device] {
            if (const auto calls = weak.lock(); calls && !calls->loggedInOnTheLink(userId, device)) {
                calls->takeOut(userId, device, true);
            }
        });
    }

    // The event to every logged-in connection of the session's employees. An invitation
    // ("PREPAREIN") goes to the invited person alone and names who calls: a client takes every
    // PREPAREIN it receives as a call to itself. The others hear of the invitation as the
    // invited person ringing (`othersOfInvitation`), so that nobody holds the call's media key
    // unseen. The member's name and guest mark come along: a guest is in no directory.
    void push(const CallSession& session, const Participant& callee, const QString& action, const QString& actorId,
              bool othersOfInvitation = false, const QString& reason = QString())
    {
        const bool invitation = action == QLatin1String("PREPAREIN") && !othersOfInvitation;
        QVariantMap about { { QStringLiteral("userid"), callee.userId }, { QStringLiteral("status"), callee.status },
            { QStringLiteral("numType"), callee.numType }, { QStringLiteral("name"), callee.name }, { QStringLiteral("num"), callee.num },
            { QStringLiteral("msg"), callee.status == QLatin1String("REJECT") ? session.refusals.value(callee.userId) : QString() } };
        if (callee.guest) {
            about.insert(QStringLiteral("guest"), true);
        }
        if (!callee.person.isEmpty()) {
            about.insert(QStringLiteral("person"), callee.person);
        }
        QVariantMap event {
            { QStringLiteral("action"), othersOfInvitation ? QStringLiteral("RINGING") : action },
            { QStringLiteral("callee"), about },
            { QStringLiteral("userid"), actorId },
            { QStringLiteral("sessionid"), session.id },
            { QStringLiteral("channelid"), session.channelId },
            { QStringLiteral("callType"), session.callType },
        };
        if (invitation) {
            event.remove(QStringLiteral("callee"));
        }
        if (callee.status == QLatin1String("OUT") && session.lost.contains(callee.userId)) {
            event.insert(QStringLiteral("reason"), kLostReason);
        }
        if (!reason.isEmpty()) {
            event.insert(QStringLiteral("reason"), reason);
        }
        const QVariantMap object {
            { QStringLiteral("cloudMsgType"), 1 },
            { QStringLiteral("modle"), QStringLiteral("CAS") },
            { QStringLiteral("ext"), QString::fromUtf8(QJsonDocument::fromVariant(event).toJson(QJsonDocument::Compact)) },
        };
        QStringList recipients;
        if (invitation) {
            recipients.append(callee.userId);
        } else {
            recipients.append(session.callerId);
            for (const Participant& p : session.participants) {
                recipients.append(p.userId);
            }
        }
        if (othersOfInvitation) {
            recipients.removeAll(callee.userId);
        }
        for (int connection : m_server->connectionIds()) {
            const QString user = m_server->linkLoginUserId(connection);
            if (!user.isEmpty() && recipients.contains(user)) {
                m_server->sendLinkFrame(connection, QStringLiteral("PORTAL2APP"), object);
            }
        }
    }

    Participant* find(CallSession& session, const QString& userId)
    {
        for (Participant& p : session.participants) {
            if (p.userId == userId) {
                return &p;
            }
        }
        return nullptr;
    }

    Participant& participant(CallSession& session, const QString& userId, const QString& name, const QString& num,
                             const QString& numType, bool guest = false)
    {
        if (Participant* found = find(session, userId)) {
            return *found;
        }
        const QString id = mediaIdFor(session, userId, num, guest);
        session.participants.append(Participant { userId, nameFor(userId, name, guest), id, numType, QString() });
        return session.participants.last();
    }

    // The name a member is shown under: a colleague's is the directory's, whatever a request
    // claimed, so that nobody appears to the others under a colleague's name.
    QString nameFor(const QString& userId, const QString& claimed, bool guest) const
    {
        const Employee* employee = guest ? nullptr : m_server->company().employee(userId);
        return employee ? employee->name : claimed;
    }

    // The id a member publishes under in the call's media room ("num" of the member's row),
    // which the member's tile is matched by: decided here, never taken on a client's word where
    // it could be another member's. A colleague's is the directory's; anyone else (a guest, or
    // someone the directory does not hold) keeps the one already given, else gets what the
    // client proposed when it is free, else the first free one. A guest proposes nothing.
    QString mediaIdFor(const CallSession& session, const QString& userId, const QString& proposed, bool guest) const
    {
        // A telephone call's "num" is a phone number.
        if (isTelephone(session.callType)) {
            return proposed;
        }
        const Company& company = m_server->company();
        const Employee* employee = guest ? nullptr : company.employee(userId);
        if (employee && employee->agoraId > 0) {
            return QString::number(employee->agoraId);
        }
        const auto freeFor = [&](const QString& id) {
            bool isNumber = false;
            const quint64 value = id.toULongLong(&isNumber);
            if (!isNumber || value == 0 || value >= kMediaIdLimit || id != QString::number(value)) {
                return false;
            }
            const bool another = std::any_of(session.participants.cbegin(), session.participants.cend(),
                [&](const Participant& p) { return p.userId != userId && p.num == id; });
            const bool colleagues = std::any_of(company.employees.cbegin(), company.employees.cend(),
                [&](const Employee& e) { return e.id != userId && quint64(e.agoraId) == value; });
            return !another && !colleagues;
        };
        if (const auto known = std::find_if(session.participants.cbegin(), session.participants.cend(),
                [&](const Participant& p) { return p.userId == userId; });
            known != session.participants.cend() && freeFor(known->num)) {
            return known->num;
        }
        if (!guest && freeFor(proposed)) {
            return proposed;
        }
        quint64 id = kFirstGivenMediaId;
        while (!freeFor(QString::number(id))) {
            ++id;
        }
        return QString::number(id);
    }

    // Someone who holds the session id joins by themselves: in at once, every member told (the
    // joiner's other clients too, as a member and not as a call to answer), and only then given
    // the media key. The name is the directory's where there is one, so that nobody enters under
    // a colleague's name; a guest is marked as one. A guest the host removed and called again
    // who comes back under a new account, from the device its login named (`device`), is that
    // guest: it takes the place of the call that waited for it, as the same person.
    void joinByLink(CallSession& session, const QString& userId, const QString& name, const QString& num, bool guest,
                    const QString& device = QString())
    {
        Participant* known = find(session, userId);
        if (known && isActive(*known)) {
            return;
        }
        QString person = known && !known->person.isEmpty() ? known->person : userId;
        const QString awaited = guest && !device.isEmpty() ? session.awaitedGuests.take(device) : QString();
        if (const Participant* called = awaited.isEmpty() || awaited == userId ? nullptr : find(session, awaited);
            called && !isActive(*called)) {
            person = called->person.isEmpty() ? awaited : called->person;
            session.participants.removeIf([&awaited](const Participant& e) { return e.userId == awaited; });
            session.calleds.removeAll(awaited);
        }
        // An account the directory does not hold is an outsider like a guest, shown under its
        // account and never under the name its request claimed.
        QString shown = nameFor(userId, name, guest);
        const bool outsider = !guest && !m_server->company().employee(userId);
        if (outsider) {
            shown = userId;
        }
        if (guest && shown.isEmpty()) {
            shown = QStringLiteral("访客");
        }
        Participant& p = participant(session, userId, shown, num, QStringLiteral("MAC"), guest);
        p.name = shown;
        p.guest = guest || outsider;
        p.person = guest ? person : QString();
        // Someone who was in the call before keeps the id, unless it now is another's.
        p.num = mediaIdFor(session, userId, p.num, guest);
        if (!session.calleds.contains(userId)) {
            session.calleds.append(userId);
        }
        setStatus(session, p, QStringLiteral("IN"), userId);
        grant(session, userId);
    }

    void setStatus(CallSession& session, Participant& p, const QString& status, const QString& actorId)
    {
        if (!isActive(p) && (status == QLatin1String("IN") || status == QLatin1String("MUTE"))) {
            session.lastBeat.insert(p.userId, beatNow());
        }
        if (status == QLatin1String("IN") || status == QLatin1String("MUTE")) {
            session.lost.remove(p.userId);
        }
        p.status = status;
        push(session, p, status, actorId);
    }

    // On any device, or on the device with the login session `device` when one is named.
    bool loggedInOnTheLink(const QString& userId, const QString& device = QString()) const
    {
        for (int connection : m_server->connectionIds()) {
            if (m_server->linkLoginUserId(connection) == userId
                && (device.isEmpty() || m_server->linkSessionToken(connection) == device)) {
                return true;
            }
        }
        return false;
    }

    // Demo mode: the called people who are not really there pick up a moment later.
    void answerLater(const QString& sessionId, const QStringList& userIds)
    {
        if (!demoAnswers) {
            return;
        }
        QTimer::singleShot(demoAnswerMs, m_server, [this, sessionId, userIds] {
            const auto found = state.sessions.find(sessionId);
            if (found == state.sessions.end()) {
                return;
            }
            for (const QString& userId : userIds) {
                Participant* p = find(*found, userId);
                const bool ringing = p && (p->status == QLatin1String("RINGING") || p->status == QLatin1String("PREPAREIN"));
                // A telephone conference rings the host's phone too; an in-app call needs the host's
                // client, and a guest is nobody of the demo company.
                const bool answers = isTelephone(found->callType) || (p && !p->guest && userId != found->callerId && !loggedInOnTheLink(userId));
                if (ringing && answers && freeToAnswer(*found, userId)) {
                    setStatus(*found, *p, QStringLiteral("IN"), userId);
                    grant(*found, userId);
                    if (!isTelephone(found->callType) && !found->demoAnswered.contains(userId)) {
                        found->demoAnswered.append(userId);
                        if (demoMedia) {
                            demoMedia(found->channelId, userId, true);
                        }
                    }
                }
            }
        });
    }

    // A demo person is in one in-app call at a time, and the feeds sent at once are bounded:
    // each costs the server an encoder, which a caller must not be able to multiply at will.
    // Whoever is not free keeps ringing.
    bool freeToAnswer(const CallSession& session, const QString& userId) const
    {
        if (isTelephone(session.callType) || session.demoAnswered.contains(userId)) {
            return true;
        }
        qsizetype feeds = 0;
        for (const CallSession& other : state.sessions) {
            if (other.demoAnswered.contains(userId)) {
                return false;
            }
            feeds += other.demoAnswered.size();
        }
        return feeds < CallService::kMaxDemoFeeds;
    }

    // The demo people's part of a call ends: one of them, or all of them.
    void endDemoMedia(CallSession& session, const QString& userId = QString())
    {
        const QStringList ending = userId.isEmpty() ? session.demoAnswered : QStringList { userId };
        for (const QString& id : ending) {
            if (session.demoAnswered.removeAll(id) > 0 && demoMedia) {
                demoMedia(session.channelId, id, false);
            }
        }
    }

    TestServer* m_server;
    CallState state;
    std::unique_ptr<media::JanusRooms> rooms;
    // The media server as its events tell it, and the threads that end what it says has to end.
    media::RoomPicture picture;
    std::unique_ptr<media::JanusKeeper> keeper;
    // Looks through the whole media server, apart from the ending.
    std::unique_ptr<media::JanusKeeper> looker;
    // Asks whether the media server is there and still has the rooms, apart from any look.
    std::unique_ptr<media::JanusKeeper> watcher;
    bool askingForRooms = false;
    // Since the media server last answered whether a room is there.
    QElapsedTimer mediaServerAnswered;
    int mediaServerLostMs = kMediaServerLostMs;
    // Message-link connection → the user logged in on it, and the login session (device).
    QHash<int, QPair<QString, QString>> linkUsers;
    int linkGraceMs = 5000;
    int heartbeatPeriodMs = kHeartbeatPeriodMs;
    QElapsedTimer beatClock;
    qint64 beatClockStepMs = 0;
    QTimer* heartbeatWatch = nullptr;
    QTimer* keepWatch = nullptr;
    QString eventsSecret;
    CallService::DemoMediaHook demoMedia;
    CallService::KeyRenewedHook keyRenewed;
    bool demoAnswers = false;
    int demoAnswerMs = 2500;
};

QHash<const TestServer*, std::weak_ptr<CallServer>>& callServers()
{
    static QHash<const TestServer*, std::weak_ptr<CallServer>> servers;
    return servers;
}

} // namespace

void CallService::install(TestServer& server)
{
    auto calls = std::make_shared<CallServer>(&server);
    callServers().insert(&server, calls);
    // The media server sends its events in batches; a flood of sessions makes them long.
    server.setBodyLimit(QString::fromLatin1(kMediaEventsPath), 4 * 1024 * 1024);
    TestServer* s = &server;
    const std::weak_ptr<CallServer> weak = calls;
    QObject::connect(&server, &TestServer::frameReceived, &server, [weak](int connection, const QString& intent) {
        if (const auto calls = weak.lock()) {
            calls->onLinkFrame(connection, intent);
        }
    });
    QObject::connect(&server, &TestServer::clientDisconnected, &server,
        [weak](int connection) { CallServer::onLinkClosed(weak, connection); });
    // Logging out by HTTP ends the user's part in every call, as logging out on the link does.
    QObject::connect(&server, &TestServer::sessionEnded, &server, [weak](const QString& userId, const QString& token) {
        if (const auto calls = weak.lock()) {
            calls->takeOut(userId, token);
        }
    });
    calls->heartbeatWatch = new QTimer(&server);
    QObject::connect(calls->heartbeatWatch, &QTimer::timeout, &server, [weak] {
        if (const auto calls = weak.lock()) {
            calls->takeOutSilent();
        }
    });
    calls->watchHeartbeats();

    // Handlers that work on an existing session.
    using SessionHandler = std::function<HttpReply(const HttpRequestRecord&, const QString& userId, CallSession&)>;
    const auto onSession = [s, calls](SessionHandler handler) {
        return [s, calls, handler = std::move(handler)](const HttpRequestRecord& request) {
            const QString userId = s->sessionForRequest(request);
            if (userId.isEmpty()) {
                return codeFailure("401");
            }
            const auto found = calls->state.sessions.find(request.param(QStringLiteral("sessionid")));
            if (found == calls->state.sessions.end()) {
                return codeFailure("404");
            }
            return handler(request, userId, *found);
        };
    };

    server.registerHandler(QStringLiteral("caas/config/getDictionaryByName"), [](const HttpRequestRecord& request) {
        if (request.param(QStringLiteral("name")) != QLatin1String("agoraappid")) {
            return codeFailure("401");
        }
        return HttpReply::ok({ { QStringLiteral("resObj"), kAppId } });
    });

    server.registerHandler(QStringLiteral("caas/action/startCall"), [s, calls](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return codeFailure("401");
        }
        const QStringList ids = listParam(request, QStringLiteral("calleds"));
        const QStringList names = listParam(request, QStringLiteral("calledNames"));
        const QStringList nums = listParam(request, QStringLiteral("calledNums"));
        const QStringList types = listParam(request, QStringLiteral("calledNumTypes"));
        if (ids.isEmpty() || names.size() != ids.size() || nums.size() != ids.size()) {
            return codeFailure("401");
        }
        CallSession session;
        do {
            session.id = newSessionId();
        } while (calls->state.sessions.contains(session.id));
        session.callType = request.param(QStringLiteral("callType")).toInt();
        session.callName = request.param(QStringLiteral("callName"));
        // The host is whoever starts the session, whatever the request names.
        session.callerId = userId;
        session.channelId = request.param(QStringLiteral("channelid"));
        session.startTime = QDateTime::currentMSecsSinceEpoch();
        session.calleds = ids;
        const bool telephone = isTelephone(session.callType);
        // Each member's media id is the call server's to give, whatever the caller proposed.
        session.participants.append(Participant { session.callerId, calls->nameFor(session.callerId, request.param(QStringLiteral("callerName")), false),
            calls->mediaIdFor(session, session.callerId, request.param(QStringLiteral("callerNum")), false),
            request.param(QStringLiteral("callerNumType")), telephone ? QStringLiteral("RINGING") : QStringLiteral("NEW") });
        // A host the directory does not hold is an outsider, shown under its account and marked,
        // never under the name its request claimed.
        if (!s->company().employee(userId)) {
            session.participants.first().name = userId;
            session.participants.first().guest = true;
        }
        for (int i = 0; i < ids.size(); ++i) {
            session.participants.append(Participant { ids.at(i), calls->nameFor(ids.at(i), names.at(i), false),
                calls->mediaIdFor(session, ids.at(i), nums.at(i), false),
                types.value(i, telephone ? QStringLiteral("PSTN") : QStringLiteral("MAC")),
                telephone ? QStringLiteral("RINGING") : QStringLiteral("PREPAREIN") });
        }
        session.devices.insert(userId, request.param(QStringLiteral("token")));
        CallSession& stored = calls->state.sessions[session.id] = session;
        calls->openRoom(stored);
        for (const Participant& p : std::as_const(stored.participants).mid(1)) {
            calls->push(stored, p, p.status, stored.callerId);
        }
        calls->answerLater(stored.id, telephone ? QStringList { stored.callerId } + ids : ids);
        return HttpReply::ok({ { QStringLiteral("resObj"), sessionData(stored, s->baseUrl(), userId) } });
    });

    server.registerHandler(QStringLiteral("caas/action/addCall"),
        onSession([calls, s](const HttpRequestRecord& request, const QString& userId, CallSession& session) {
            const QStringList ids = listParam(request, QStringLiteral("userid"));
            const QStringList names = listParam(request, QStringLiteral("name"));
            const QStringList nums = listParam(request, QStringLiteral("num"));
            if (ids.isEmpty()) {
                return codeFailure("401");
            }
            // Whoever holds the session id (a meeting link) may join by themselves; only the host
            // invites others. A client adds its own user on joining from a link with
            // "initiativeJoin" "false" as well: adding oneself is a join, whatever the flag says.
            const bool joinsSelf = ids == QStringList { userId };
            if (joinsSelf) {
                const auto login = s->sessionForToken(request.param(QStringLiteral("token")));
                const bool guest = login && login->guest;
                if (removedByHost(session, userId, login)) {
                    return codeFailure(kRemovedByHostCode);
                }
                session.devices.insert(userId, request.param(QStringLiteral("token")));
                // A guest is shown under the name its login was given, never one it claims.
                calls->joinByLink(session, userId, guest ? login->name : names.value(0), nums.value(0), guest, guest ? login->device : QString());
                return HttpReply::ok();
            }
            if (!isHost(session, userId)) {
                return hostOnlyFailure();
            }
            const bool telephone = isTelephone(session.callType);
            for (int i = 0; i < ids.size(); ++i) {
                // The host's adding lets someone it removed in again.
                const QString removedDevice = session.removedByHost.take(ids.at(i));
                // An in-app call rings the member's client, however the host's client asked.
                const QString numType = telephone && request.params.contains(QStringLiteral("numType"))
                    ? request.param(QStringLiteral("numType"))
                    : QStringLiteral("MAC");
                // A guest called again stays that guest, under the name its login was given, until
                // it comes back by the link (as another account, when it logged out meanwhile).
                std::optional<Participant> removedGuest;
                if (session.removedGuests.contains(ids.at(i))) {
                    removedGuest = session.removedGuests.take(ids.at(i));
                }
                Participant& p = calls->participant(session, ids.at(i), removedGuest ? removedGuest->name : names.value(i), nums.value(i),
                    numType, removedGuest.has_value());
                if (removedGuest) {
                    p.guest = true;
                    p.person = removedGuest->person;
                    if (!removedDevice.isEmpty()) {
                        session.awaitedGuests.insert(removedDevice, p.userId);
                    }
                }
                if (!session.calleds.contains(p.userId)) {
                    session.calleds.append(p.userId);
                }
                p.status = telephone ? QStringLiteral("RINGING") : QStringLiteral("PREPAREIN");
                // The others see the invited person ringing; the media key comes with the answer.
                if (!telephone) {
                    calls->push(session, p, p.status, userId, true);
                }
                calls->push(session, p, p.status, userId);
            }
            calls->answerLater(session.id, ids);
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("caas/action/removeCall"),
        onSession([calls, s](const HttpRequestRecord& request, const QString& userId, CallSession& session) {
            const QString target = request.param(QStringLiteral("userid"));
            if (!isHost(session, userId) && target != userId) {
                return hostOnlyFailure();
            }
            Participant* p = calls->find(session, target);
            if (!p) {
                return codeFailure("504");
            }
            // The host removed someone else (whoever removes themselves only leaves): they stay
            // out until the host adds them again. A guest's device is known by its login, which
            // its client ends on hearing of the removal.
            if (target != userId) {
                const auto login = s->sessionForToken(session.devices.value(target));
                session.removedByHost.insert(target, login && login->guest ? login->device : QString());
            }
            calls->revoke(session, target);
            Participant removed = *p;
            removed.status = QStringLiteral("OUT");
            if (removed.guest && target != userId) {
                session.removedGuests.insert(target, removed);
            }
            calls->push(session, removed, removed.status, userId);
            session.participants.removeIf([&removed](const Participant& e) { return e.userId == removed.userId; });
            session.calleds.removeAll(removed.userId);
            calls->endDemoMedia(session, removed.userId);
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("caas/action/successAddCall"),
        onSession([calls, s](const HttpRequestRecord& request, const QString& userId, CallSession& session) {
            // Only someone called or joined by link is in the call: nobody enters by reporting it.
            Participant* p = calls->find(session, userId);
            if (!p) {
                return codeFailure("504");
            }
            session.devices.insert(userId, request.param(QStringLiteral("token")));
            // Everyone hears of the answer before the answerer holds the media key.
            calls->setStatus(session, *p, QStringLiteral("IN"), userId);
            calls->grant(session, userId);
            return HttpReply::ok({ { QStringLiteral("resObj"), sessionData(session, s->baseUrl(), userId) } });
        }));

    server.registerHandler(QStringLiteral("caas/action/rejectCall"),
        onSession([calls](const HttpRequestRecord& request, const QString& userId, CallSession& session) {
            Participant* p = calls->find(session, userId);
            if (!p) {
                return codeFailure("504");
            }
            session.refusals.insert(userId, request.param(QStringLiteral("msg")));
            calls->revoke(session, userId);
            calls->setStatus(session, *p, QStringLiteral("REJECT"), userId);
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("caas/action/successRemoveCall"),
        onSession([calls](const HttpRequestRecord&, const QString& userId, CallSession& session) {
            Participant* p = calls->find(session, userId);
            if (!p) {
                return codeFailure("504");
            }
            calls->leave(session, *p);
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("caas/action/heartBeat"),
        onSession([calls](const HttpRequestRecord&, const QString& userId, CallSession& session) {
            // Each member's own heartbeats count, whichever session of the call they name.
            const Participant* p = calls->find(session, userId);
            if (p && isActive(*p)) {
                session.lastBeat.insert(userId, calls->beatNow());
            }
            // Someone removed or taken out who still beats (a client that was frozen, or missed
            // the event) learns that it is no longer in the call.
            if (!p || p->status == QLatin1String("OUT")) {
                // "reason" tells a member the call server lost from one removed.
                return p && session.lost.contains(userId)
                    ? HttpReply::failure(QStringLiteral("504"), { { QStringLiteral("reason"), kLostReason } })
                    : codeFailure("504");
            }
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("caas/action/muteCall"),
        onSession([calls](const HttpRequestRecord& request, const QString& userId, CallSession& session) {
            const QString target = request.param(QStringLiteral("userid"));
            if (!isHost(session, userId) && target != userId) {
                return hostOnlyFailure();
            }
            Participant* p = calls->find(session, target);
            // Only a member in the call has a mute state: ringing, refused or out is not let in by it.
            if (!p || !isActive(*p)) {
                return codeFailure("504");
            }
            const bool mute = request.param(QStringLiteral("muteType")) == QLatin1String("1");
            p->status = mute ? QStringLiteral("MUTE") : QStringLiteral("IN");
            calls->push(session, *p, mute ? QStringLiteral("MUTE") : QStringLiteral("UNMUTE"), userId);
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("caas/search/callState"),
        onSession([s](const HttpRequestRecord&, const QString& userId, CallSession& session) {
            return HttpReply::ok({ { QStringLiteral("resObj"), sessionData(session, s->baseUrl(), userId) } });
        }));

    server.registerHandler(QStringLiteral("caas/action/stopCall"),
        onSession([calls](const HttpRequestRecord&, const QString& userId, CallSession& session) {
            if (!isHost(session, userId)) {
                return hostOnlyFailure();
            }
            Participant ended { userId, QString(), QString(), QString(), QStringLiteral("Destroyed") };
            calls->push(session, ended, ended.status, userId);
            calls->endSession(session);
            return HttpReply::ok();
        }));
}

void CallService::setDemoAnswers(TestServer& server, bool on, int delayMs)
{
    if (const auto calls = callServers().value(&server).lock()) {
        calls->demoAnswers = on;
        calls->demoAnswerMs = delayMs;
    }
}

void CallService::setDemoMediaHook(TestServer& server, DemoMediaHook hook)
{
    if (const auto calls = callServers().value(&server).lock()) {
        calls->demoMedia = std::move(hook);
    }
}

bool CallService::dropSession(TestServer& server, const QString& sessionId)
{
    const auto calls = callServers().value(&server).lock();
    if (!calls) {
        return false;
    }
    const auto found = calls->state.sessions.find(sessionId);
    if (found == calls->state.sessions.end()) {
        return false;
    }
    calls->closeRoom(*found);
    calls->state.sessions.erase(found);
    return true;
}

void CallService::setKeyRenewedHook(TestServer& server, KeyRenewedHook hook)
{
    if (const auto calls = callServers().value(&server).lock()) {
        calls->keyRenewed = std::move(hook);
    }
}

void CallService::setMediaServer(TestServer& server, const media::JanusAdminSettings& settings)
{
    const auto calls = callServers().value(&server).lock();
    if (!calls) {
        return;
    }
    calls->rooms = std::make_unique<media::JanusRooms>(settings);
    calls->keeper = std::make_unique<media::JanusKeeper>(settings, &CallServer::warn);
    calls->looker = std::make_unique<media::JanusKeeper>(settings, &CallServer::warn, 1);
    calls->watcher = std::make_unique<media::JanusKeeper>(settings, &CallServer::warn, 1);
    calls->eventsSecret = settings.eventsSecret;
    calls->mediaServerAnswered.start();
    auto* watch = new QTimer(&server);
    watch->setInterval(kRoomWatchMs);
    QObject::connect(watch, &QTimer::timeout, &server, [weak = std::weak_ptr<CallServer>(calls)] {
        CallServer::watchMediaServer(weak);
    });
    watch->start();
    calls->keepWatch = new QTimer(&server);
    QObject::connect(calls->keepWatch, &QTimer::timeout, &server, [weak = std::weak_ptr<CallServer>(calls)] {
        if (const auto calls = weak.lock(); calls && calls->rooms) {
            calls->keepAllRooms();
        }
    });
    calls->keepWatch->start(kKeepRoomsMs);
    server.registerHandler(QString::fromLatin1(kMediaEventsPath), [weak = std::weak_ptr<CallServer>(calls)](const HttpRequestRecord& request) {
        const auto calls = weak.lock();
        return calls ? calls->onMediaEvents(request) : HttpReply::httpStatus(404);
    });
}

QString CallService::mediaKeyOf(TestServer& server, const QString& channelId, const QString& userId)
{
    const auto calls = callServers().value(&server).lock();
    if (!calls) {
        return {};
    }
    for (const CallSession& session : std::as_const(calls->state.sessions)) {
        if (session.channelId == channelId && !isTelephone(session.callType)) {
            const QVariantMap key = mediaKeyFor(session, userId);
            return key.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument::fromVariant(key).toJson(QJsonDocument::Compact));
        }
    }
    return {};
}

void CallService::setRoomKeepingMs(TestServer& server, int ms)
{
    const auto calls = callServers().value(&server).lock();
    if (!calls || !calls->keepWatch) {
        return;
    }
    if (ms > 0) {
        calls->keepWatch->start(ms);
    } else {
        calls->keepWatch->stop();
    }
}

void CallService::setMediaServerLostMs(TestServer& server, int ms)
{
    if (const auto calls = callServers().value(&server).lock()) {
        calls->mediaServerLostMs = std::max(ms, 1);
    }
}

void CallService::setHeartbeatPeriodMs(TestServer& server, int ms)
{
    if (const auto calls = callServers().value(&server).lock()) {
        calls->heartbeatPeriodMs = std::max(ms, 1);
        calls->watchHeartbeats();
    }
}

void CallService::advanceHeartbeatClock(TestServer& server, qint64 ms)
{
    if (const auto calls = callServers().value(&server).lock()) {
        calls->beatClockStepMs += ms;
    }
}

void CallService::checkHeartbeats(TestServer& server)
{
    if (const auto calls = callServers().value(&server).lock()) {
        calls->takeOutSilent();
    }
}

void CallService::setLinkGraceMs(TestServer& server, int ms)
{
    if (const auto calls = callServers().value(&server).lock()) {
        calls->linkGraceMs = ms;
    }
}

std::optional<CallService::LinkFacts> CallService::linkFacts(TestServer& server, const QString& sessionId)
{
    const auto calls = callServers().value(&server).lock();
    if (!calls) {
        return std::nullopt;
    }
    const auto found = calls->state.sessions.constFind(sessionId);
    if (found == calls->state.sessions.cend() || (found->callType != 101 && found->callType != 102)) {
        return std::nullopt;
    }
    QString hostName;
    for (const Participant& p : found->participants) {
        if (p.userId == found->callerId) {
            hostName = p.name;
        }
    }
    return LinkFacts { found->callType, hostName };
}

} // namespace corvanel::testserver
