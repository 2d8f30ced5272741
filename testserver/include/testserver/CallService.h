#pragma once

#include <media/JanusRooms.h>

#include <QString>

#include <functional>
#include <optional>

namespace corvanel::testserver {

class TestServer;

// caas/*: the call server. Sessions live in memory; every change of a participant goes out as
// a "CAS" transparent event on the message link to the participants that are logged in.
// Failures answer result 1 with the call server's error code as "msg" ("404" no such session,
// "504" no such participant, "401" bad parameters, "407" removed by the host). The host (who
// started the session) alone invites, removes or mutes others and stops the session; anyone else
// is refused with a text. Someone the host removed stays out of that call: joining by its link
// is answered "407" until the host adds them again. A guest is a new account at each login, so a
// removed guest is known by its account and by the device code its login named. A guest the host
// calls again stays a guest under its name, and coming back by the link from that device under a
// new account it takes the place of that call: a guest's rows carry "person", the same for every
// account it has taken part under. Whoever is called into an in-app call is rung on its client
// ("numType" "MAC"), whatever number type the request named.
// A member who logs out (on the link or by HTTP), whose last message link closes and stays away,
// or whose call heartbeats stop for three periods, is taken out of the call (status "OUT") the
// way a removal takes them out, and the others are told.
//
// Session ids are 128 random bits: a meeting link carries one, and whoever holds it may join by
// themselves ("initiativeJoin"), counted in and told to every member at once.
//
// With a media server, each in-app call gets a room with a random id, PIN and secret; the host,
// and each member on answering or joining by link (never while rung), gets a token of their
// own, and the session data handed to a member carries "mediaKey" {room, pin, token}. Whoever
// leaves, refuses or is removed loses the token, and before the request is answered every media
// session opened with it ends, and so does every handle in the room that is not a remaining
// member's own (another call's token, no token, or a feed under an id not the member's); the
// room gets a new PIN, which the remaining members find in their next reply about the call; the
// room goes when the call ends. The call server keeps a picture of the media server from the
// events its event handler posts (kMediaEventsPath: sessions, handles with their tokens, joins
// and feeds) and ends from it, on threads of its own, whatever enters a room that is not a
// member's own and every session beyond the few a token may hold; a removal ends what the
// picture says the leaver holds, never going through every session. Without events, exits go
// through every session; a look through all of them also runs every few seconds, off the thread
// that answers clients. A media server that answers none of the call server's looks for a while
// (10 s) is gone: every call with a room there ends, its members told with "Destroyed" and
// "reason" "MEDIA_LOST".
class CallService {
public:
    // Where the media server's HTTP event handler posts, with basic authentication as "janus"
    // and JanusAdminSettings::eventsSecret.
    static constexpr const char* kMediaEventsPath = "caas/media/events";
    static void install(TestServer& server);
    // The media server whose rooms and tokens this call server keeps (none: no "mediaKey").
    static void setMediaServer(TestServer& server, const media::JanusAdminSettings& settings);
    // The "mediaKey" a member of the in-app call on `channelId` holds (compact JSON), or empty.
    static QString mediaKeyOf(TestServer& server, const QString& channelId, const QString& userId);
    // How often the call server goes through every room of the media server, in case one of its
    // events was lost (5 s; 0: never), on a thread of its own. Call after setMediaServer.
    static void setRoomKeepingMs(TestServer& server, int ms);
    // How long the media server may leave the call server's looks unanswered before its calls
    // end (10 s). Call after setMediaServer.
    static void setMediaServerLostMs(TestServer& server, int ms);
    // How often clients send a call heartbeat (30 s); a member silent for three periods is out.
    // Silence is measured on a monotonic clock, so that a step of the wall clock (or of
    // TestServer::setClock) takes nobody out. The server looks every third of a period.
    static void setHeartbeatPeriodMs(TestServer& server, int ms);
    // Moves the heartbeat clock on by `ms`, as if that much time had passed.
    static void advanceHeartbeatClock(TestServer& server, qint64 ms);
    // Looks now, rather than at the next look, for members silent too long: a test that moves
    // the heartbeat clock on sees who is out at once.
    static void checkHeartbeats(TestServer& server);
    // How long a member whose message link closed may be away before being taken out.
    static void setLinkGraceMs(TestServer& server, int ms);
    // Demo mode: a callee nobody is logged in as answers ("IN") `delayMs` after being called,
    // so a meeting started against the demo company fills with participants.
    // A demo person already in an in-app call, or any once this many feeds are going, keeps
    // ringing instead.
    static void setDemoAnswers(TestServer& server, bool on, int delayMs = 2500);
    static constexpr int kMaxDemoFeeds = 16;
    // Demo mode: told when a demo person answers a call (in true) and when that person's part of
    // the call is over (in false: removed, the call stopped, or no real participant left in it),
    // so the program can send and stop a feed for them.
    using DemoMediaHook = std::function<void(const QString& channelId, const QString& userId, bool in)>;
    static void setDemoMediaHook(TestServer& server, DemoMediaHook hook);
    // Told when the room of the in-app call on `channelId` got a new PIN (someone left it), so
    // the program's own members in it take the new "mediaKey" (mediaKeyOf).
    using KeyRenewedHook = std::function<void(const QString& channelId)>;
    static void setKeyRenewedHook(TestServer& server, KeyRenewedHook hook);
    // Forgets a session without telling anyone (as a restarted call server would): every later
    // request about it, heartbeats included, is answered "404". False when there was none.
    static bool dropSession(TestServer& server, const QString& sessionId);

    // What the page behind a meeting link may say about a session: its call type and the host's
    // name. Nothing unless `sessionId` is a running voice or video call.
    struct LinkFacts {
        int callType = 0;
        QString hostName;
    };
    static std::optional<LinkFacts> linkFacts(TestServer& server, const QString& sessionId);
};

} // namespace corvanel::testserver
