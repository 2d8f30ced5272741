#pragma once

#include <QString>

namespace corvanel::testserver {

class TestServer;

// Resources of the company model: employee avatars under "avatar/<id>.png".
class CompanyService {
public:
    static void install(TestServer& server);
    // The employee whose avatar the request's path ("avatar/<id>.png") names; empty for none.
    static QString avatarOwner(const TestServer& server, const QString& path);
};

} // namespace corvanel::testserver
