#pragma once

namespace corvanel::testserver {

class TestServer;

// vclient/contacts/* and helper/contacts/*: directory time stamp, presence, personal contact
// groups and favourite contacts, served from company().contacts for the session's user.
class ContactsService {
public:
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
