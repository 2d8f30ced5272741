#pragma once

#include "StoreFixture.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <testserver/TestServer.h>

// The demo company on the local server, its user u1002 signed in with an open message
// database, and a directory that knows some of the company's people.
class ServicesTest : public StoreTest {
protected:
    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.seedDemo();
        session = server.createSession(QStringLiteral("u1002"));
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"),
            QString(), QString(), QString(), 0);
        CLNMessageNetwork::setServerURL(server.baseUrl().toString());
        for (const char* id : {"u1002", "u1003", "u1004", "u1005", "u1026"}) {
            C2Biz::addTempEmploy(EmployEntity::employWithId(
                QString::fromLatin1(id), QStringLiteral("员工") + QString::fromLatin1(id), QString(), QString(), QString()));
        }
        ASSERT_TRUE(CLNMessageDBUtil::initDB());
    }

    void TearDown() override
    {
        StoreTest::TearDown();
        CLNCommonConfig::setForceLogoutMode(false);
    }

    // Runs the event loop until `done` is set.
    static bool wait(const bool& done) { return corvanel::test::waitUntil([&] { return done; }, 10000); }

    corvanel::testserver::TestServer server;
    corvanel::testserver::Session session;
};
