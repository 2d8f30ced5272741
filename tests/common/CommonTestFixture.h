/*
 * Base fixture for tests that talk to a local server: SetUp starts it and makes it the configured
 * server, and TearDown logs out and clears that process-wide setup for the next test. A derived
 * fixture that overrides either method has to call the base version as well.
 */
#pragma once

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>

#include <platform/NotificationCenter.h>

#include <testserver/TestServer.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include <memory>

// A local server as the session's server, and a record of forced-logout notifications.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        CLNCommonConfig::setServerURL(server.baseUrl().toString());
        CLNCommonConfig::setForceLogoutMode(false);
        corvanel::NotificationCenter::defaultCenter().addObserver(
            QString(kNotifyForceLogout),
            [this](const corvanel::Notification& n) {
                forceLogoutTexts.append(n.userInfo.value(QString(kNotifyKeyMsg)).toString());
            },
            &observerContext);
    }

    void TearDown() override
    {
        // The observer's lambda captures this, so it has to be removed before the fixture is
        // destroyed, or a later notification would append to a dead list.
        corvanel::NotificationCenter::defaultCenter().removeObservers(&observerContext);
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setServerURL({});
        CLNCommonConfig::setForceLogoutMode(false);
    }

    corvanel::test::ScopedTestRoot root;
    corvanel::testserver::TestServer server;
    QObject observerContext;
    QStringList forceLogoutTexts;
};
