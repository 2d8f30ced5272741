#include "CompanyService.h"

#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

namespace corvanel::testserver {

void CompanyService::install(TestServer& server)
{
    TestServer* s = &server;
    server.registerPrefixHandler(QStringLiteral("avatar/"), [s](const HttpRequestRecord& request) {
        QString id = request.path.mid(int(qstrlen("avatar/")));
        if (!id.endsWith(QLatin1String(".png"))) {
            return HttpReply::httpStatus(404);
        }
        id.chop(4);
        if (!s->company().employee(id)) {
            return HttpReply::httpStatus(404);
        }
        return HttpReply::raw(demoAvatarPng(), "image/png");
    });
}

} // namespace corvanel::testserver
