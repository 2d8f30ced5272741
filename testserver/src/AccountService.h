#pragma once

namespace corvanel::testserver {

class TestServer;

// vclient/account/*: password, guest and QR-code login, logout, password rule.
class AccountService {
public:
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
