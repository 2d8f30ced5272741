#pragma once

namespace corvanel::testserver {

class TestServer;

// The meeting-room booking server (paths under "smart/", "iwork/" and "notice/"): zones with
// floors, rooms with their devices and bookable windows, bookings, templates, outside
// attendees and meeting messages, in memory. Every request must carry a session in the header
// "token". Replies use the booking envelope {"status": 0 or 1, "msg", "data"}.
//
// Seeded for the demo company: two buildings with three floors, four rooms, four bookings
// around the day the server starts (one awaiting approval), one template, one outside
// attendee and an invitation to the demo user; the demo user is a booking administrator.
class BookingService {
public:
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
