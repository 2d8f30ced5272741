#include "LoginService.h"

#include <testserver/TestServer.h>

#include <QSet>
#include <QUrl>

namespace corvanel::testserver {

namespace {

const QString kNoCode = QStringLiteral("没有等待确认的二维码");

QVariantMap address(const QString& sid, const QString& value)
{
    return {{QStringLiteral("sid"), sid}, {QStringLiteral("value"), value}};
}

} // namespace

void LoginService::install(TestServer& server)
{
    TestServer* s = &server;

    server.registerHandler(QStringLiteral("out/interface/getAllServiceAddressList"), [s](const HttpRequestRecord&) {
        const QString base = s->baseUrl().toString();
        const QVariantList data{
            // The call requests' paths start with "caas/" themselves.
            address(QStringLiteral("CAAS_SERVER_ADDR"), base),
            // The public-account server's requests are served under "sps/".
            address(QStringLiteral("SPS"), s->baseUrl().resolved(QUrl(QStringLiteral("sps/"))).toString()),
            address(QStringLiteral("STO"), base),
            address(QStringLiteral("SMT4"), base),
        };
        return HttpReply::envelope(0, {}, {{QStringLiteral("data"), data}});
    });

    // The mobile client's confirmation: the user of the request's session grants the code
    // named by "uuid" (or the newest waiting one), and the device hears of it on the link.
    server.registerHandler(QStringLiteral("mobile/qrcode/approve"), [s](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(QStringLiteral("请先登录"));
        }
        QString uuid = request.param(QStringLiteral("uuid"));
        if (uuid.isEmpty()) {
            uuid = s->newestWaitingQRCode();
        }
        if (uuid.isEmpty() || s->qrCodeState(uuid) != QrCodeState::Waiting) {
            return HttpReply::failure(kNoCode);
        }
        s->approveQRCode(uuid, userId);
        return HttpReply::ok({{QStringLiteral("resObj"), uuid}});
    });
}

int LoginService::pushPermission(TestServer& server, const QString& uuid)
{
    const QVariantMap message{
        {QStringLiteral("cloudMsgType"), 2},
        {QStringLiteral("type"), QStringLiteral("PCPERMISSION")},
        {QStringLiteral("ext"), QVariantMap{{QStringLiteral("sessionId"), uuid}}},
    };
    int sent = 0;
    for (int connectionId : server.connectionIds()) {
        const QString deviceId = server.linkDeviceId(connectionId);
        if (!deviceId.isEmpty() && uuid.startsWith(deviceId + QLatin1Char('_'))
            && server.sendLinkFrame(connectionId, QStringLiteral("PORTAL2APP"), message)) {
            ++sent;
        }
    }
    return sent;
}

} // namespace corvanel::testserver
