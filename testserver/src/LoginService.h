#pragma once

#include <QString>

namespace corvanel::testserver {

class TestServer;

// The login's other calls: the server address list (naming this server's own addresses for
// the call, resource, public-account and meeting servers) and the mobile client's side of a
// QR-code login, which grants the code and pushes "PCPERMISSION" to the device on the link.
class LoginService {
public:
    static void install(TestServer& server);
    // Sends the device message "PCPERMISSION" {ext: {sessionId: uuid}} to every link
    // connection whose device id begins the uuid ("<device id>_..."); answers how many.
    static int pushPermission(TestServer& server, const QString& uuid);
};

} // namespace corvanel::testserver
