#pragma once

#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

// A logged-in session against the local server, which also plays the resource server.
class MessagingServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        session = server.createSession(QStringLiteral("10001"));
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN,
            QStringLiteral("corvanel"), QString(), QString(), QString(), 0);
        CLNMessageNetwork::setServerURL(server.baseUrl().toString());
        CLNMessageNetwork::saveResourceServerAddress(server.baseUrl().toString());
    }

    void TearDown() override
    {
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setForceLogoutMode(false);
        CLNCommonConfig::setDebugMode(false);
    }

    static constexpr int kWaitMs = 10000;

    corvanel::test::ScopedTestRoot root;
    corvanel::testserver::TestServer server;
    corvanel::testserver::Session session;
};
