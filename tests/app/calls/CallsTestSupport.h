#pragma once

// The calls area's test world: the call-service fixture's directory ("me" media id 500, "e1"
// 501, "e2" 502) and local call server, the shell session of "me" and engines that record.

#include "CallTestSupport.h"
#include "CallsEngineFake.h"

#include "calls/CallTimer.h"
#include "calls/MediaEngine.h"
#include "calls/XMUtil.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CAASTel.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <utility>

namespace calls_test {

// Signed in as "me" for the shell, the call server and the directory; engines are fakes that
// write into `ops`; the server's media application id is known.
class CallsTest : public call_test::CallServerTest, protected FakeCalls {
protected:
    void SetUp() override
    {
        call_test::CallServerTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        UserConfig::setLoginAccout(QStringLiteral("me"), QStringLiteral("本人"), QStringLiteral("pw"), session.token,
            session.tokenSN, {}, QStringLiteral("d.com"), false, {}, {}, {}, {}, false);
        UserConfig::setGuestUser(false);
        install();
        // The controller's media application id lives on in the process; each test starts from
        // the setting.
        XMUtil::forgetAgoraId();
        corvanel::UserDefaults::standard().setValue(QStringLiteral("agora_app_id"), QStringLiteral("app-1"));
        UICommon::setAlertHandler([](const QString&) { });
    }

    void TearDown() override
    {
        corvanel::NotificationCenter::defaultCenter().removeObservers(&context);
        uninstall();
        XMUtil::setIncomingPrompt({});
        UICommon::setAlertHandler({});
        XMUtil::forgetAgoraId();
        call_test::CallServerTest::TearDown();
    }

    void observe(const QString& name)
    {
        corvanel::NotificationCenter::defaultCenter().addObserver(
            name, [this](const corvanel::Notification& n) { posted.append({ n.name, n.userInfo }); }, &context);
    }
    QList<QVariantMap> postsOf(const QString& name) const
    {
        QList<QVariantMap> infos;
        for (const auto& p : posted) {
            if (p.first == name) {
                infos.append(p.second);
            }
        }
        return infos;
    }
    int requests(const QString& path) const { return int(server.requests(path).size()); }

    // A session the call server knows, started by "me" with e1 as callee.
    CAASTelPtr startSession(qint64 callType)
    {
        CAASTelPtr tel;
        bool done = false;
        const auto block = [&](bool ok, const QString& text, const CAASTelPtr& t) {
            EXPECT_TRUE(ok) << text.toStdString();
            tel = t;
            done = true;
        };
        const QList<EmployEntityPtr> callees { C2Biz::findEmployById(QStringLiteral("e1")) };
        if (callType == kCAASCallTypeAudio) {
            CLNAgoraBiz::startAudioCall(callees, QStringLiteral("chan-1"), block);
        } else {
            CLNAgoraBiz::startVideoCall(callees, QStringLiteral("chan-1"), block);
        }
        EXPECT_TRUE(wait(done));
        return tel;
    }

    // `userId` answers the session on the call server, as its own client would: only then is it
    // in the call, with a mute state.
    void answerOnServer(const QString& userId, const QString& sessionId)
    {
        const auto who = server.createSession(userId);
        QUrl url = server.baseUrl().resolved(QUrl(QStringLiteral("caas/action/successAddCall")));
        url.setQuery(QUrlQuery { { QStringLiteral("token"), who.token }, { QStringLiteral("sessionid"), sessionId } });
        QNetworkAccessManager network;
        const std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("result")).toInt(-1), 0) << qPrintable(userId);
    }

    QObject context;
    QList<QPair<QString, QVariantMap>> posted;
};

} // namespace calls_test
