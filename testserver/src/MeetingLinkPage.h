#pragma once

#include <QString>

namespace corvanel::testserver {

class TestServer;

// caas/join/<session id>: the page behind the meeting link the call server hands out
// ("joinConferenceUrl"). For a running voice or video call it names the host and the kind of
// meeting and carries the client's join link ("corvanel://<join host>/enter?…"), opened at once
// and shown to copy. A malformed, unknown or ended id gets one and the same "no such meeting"
// page (404), so the page tells nobody whether an id ever was a call.
class MeetingLinkPage {
public:
    static void install(TestServer& server);
    // The host word of the client's join links (its setting "meetingLinkHost" by default).
    static QString joinHost() { return QStringLiteral("meeting.corvanel.com"); }
    // The client's join link for a session and call type.
    static QString clientLink(const QString& sessionId, int callType);
};

} // namespace corvanel::testserver
