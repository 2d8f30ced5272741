#pragma once

// A fresh world for each application test: temporary standard folders, the secret store's
// file fallback, a local server with the demo company, and a session state at rest.

#include "shell/HelperClient.h"
#include "shell/MCGlobal.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <platform/NotificationCenter.h>
#include <platform/SecretStore.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <TestSupport.h>

namespace corvanel::test {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A secret service of its own; tests of the case without one switch it off.
        SecretStore::instance().setFileFallbackOnly(true);
        SecretStore::instance().setInMemoryServiceForTesting(true);
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.seedDemo();
        CLNCommonConfig::onLogout();
        UserConfig::clearSessionInMemory();
        MCGlobal::clearServerURL();
        MCGlobal::setForceLogoutMode(false);
        HelperClient::setServerURL(baseUrl());
        UICommon::setAlertHandler([this](const QString& text) { alerts.append(text); });
        forceLogoutObserver = NotificationCenter::defaultCenter().addObserver(
            QString(kNotifyForceLogout), [this](const Notification& n) {
                forceLogoutTexts.append(n.userInfo.value(QStringLiteral("msg")).toString());
            });
    }

    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(forceLogoutObserver);
        UICommon::setAlertHandler({});
        CLNCommonConfig::onLogout();
        MCGlobal::setForceLogoutMode(false);
    }

    QString baseUrl() const { return server.baseUrl().toString(); }

    // A server session for the demo user, handed to the common library as a login would.
    testserver::Session logIn()
    {
        const testserver::Session session
            = server.createSession(QString::fromLatin1(testserver::kDemoAccount.userId));
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN,
            QString::fromLatin1(testserver::kDemoAccount.domain), {}, {}, {}, 0);
        UserConfig::setLoginAccout(session.userId, QStringLiteral("演示"),
            QString::fromLatin1(testserver::kDemoAccount.password), session.token, session.tokenSN, {},
            QString::fromLatin1(testserver::kDemoAccount.domain), false, {}, {}, {}, {}, false);
        return session;
    }

    ScopedTestRoot root;
    testserver::TestServer server;
    QStringList alerts;
    QStringList forceLogoutTexts;
    NotificationCenter::Token forceLogoutObserver = 0;
};

// Collects one completion of a request.
struct Completion {
    bool called = false;
    CLNRequestTaskPtr task;
    QVariant reply;

    HelperClient::Result callback()
    {
        return [this](const CLNRequestTaskPtr& t, const QVariant& r) {
            called = true;
            task = t;
            reply = r;
        };
    }
    bool wait(int timeoutMs = 5000)
    {
        return waitUntil([this] { return called; }, timeoutMs);
    }
};

} // namespace corvanel::test
