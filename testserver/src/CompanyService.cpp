/*
 * Serves avatar pictures by path: the handler asks avatarOwner for the employee the path names,
 * and answers 404 without one and otherwise the same demo picture for everybody.
 */
#include "CompanyService.h"

#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

namespace corvanel::testserver {

QString CompanyService::avatarOwner(const TestServer& server, const QString& path)
{
    QString id = path.mid(int(qstrlen("avatar/")));
    if (!path.startsWith(QLatin1String("avatar/")) || !id.endsWith(QLatin1String(".png"))) {
        return {};
    }
    // Drops ".png": "avatar/u1003.png" has become "u1003.png" above and is now "u1003". The result
    // still has to be an employee's id.
    id.chop(4);
    return server.company().employee(id) ? id : QString();
}

void CompanyService::install(TestServer& server)
{
    TestServer* s = &server;
    server.registerPrefixHandler(QStringLiteral("avatar/"), [s](const HttpRequestRecord& request) {
        if (avatarOwner(*s, request.path).isEmpty()) {
            return HttpReply::httpStatus(404);
        }
        return HttpReply::raw(demoAvatarPng(), "image/png");
    });
}

} // namespace corvanel::testserver
