#pragma once

namespace corvanel::testserver {

class TestServer;

// The classic meeting face of the application server (paths under "smart/third/"): areas with
// rooms, meetings with their replies and approvals, and each user's outside attendees, in
// memory. Requests carry the session as the "token" parameter and get the application
// envelope {"result", "msg", "resObj"}. Three paths are shared with the booking server on the
// same address; a request with the booking server's "token" header, or without the session
// parameter, goes to that face instead.
//
// Seeded: the area "总部" with the rooms 801 (interval 10 min), 802 (interval 30 min, bookings
// approved by the demo user) and the online rooms 803 and 805, under it "分部" with room 804;
// tomorrow meeting 345 hosted by u1003 with the demo user invited (no reply yet) and meeting
// 347 created and hosted by the demo user, the day after meeting 346 awaiting approval,
// yesterday meeting 348; and one outside attendee (601) of the demo user.
class ClassicMeetingService {
public:
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
