#pragma once

namespace corvanel::testserver {

class TestServer;

// GET company().contacts.archivePath: the directory archive of company(), built anew for
// each request with company().contacts.archive's password and encryption.
class DirectoryArchiveService {
public:
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
