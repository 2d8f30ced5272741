#pragma once

namespace corvanel::testserver {

class TestServer;

// Resources of the company model: employee avatars under "avatar/<id>.png".
class CompanyService {
public:
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
