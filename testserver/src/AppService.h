#pragma once

namespace corvanel::testserver {

class TestServer;

// The application's own calls: password reset by e-mail and SMS, password change, device
// report, version check, self-registration, guest account, server-side message deletion and
// reading, public-account replies and the user's own picture.
//
// The SMS code the local server "sends" is always kAppSmsCode.
class AppService {
public:
    static constexpr char kAppSmsCode[] = "246810";
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
