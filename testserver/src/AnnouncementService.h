#pragma once

namespace corvanel::testserver {

class TestServer;

// vclient/groupNotice/*: announcements of the company's groups, newest first. Members read
// them; the owner and the administrators publish, change and delete them. A group's
// announcement text in the company data becomes its first announcement. Each change is told
// to the members as a change of the group.
class AnnouncementService {
public:
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
