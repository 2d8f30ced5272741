#pragma once

// A signed-in user with a small directory, the local server's call face and helpers to read
// what a request sent.

#include "DirectoryTestSupport.h"

#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNAgora/CLNAgoraConfig.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Clock.h>
#include <testserver/TestServer.h>

#include <QUrlQuery>

namespace call_test {

// The directory: the user "me" (media id 500, a mobile number) and two colleagues.
inline void seedDirectory()
{
    contacts_test::insertEmploy(QStringLiteral("me"), QStringLiteral("d1"), QStringLiteral("本人"),
        { { QStringLiteral("agoraId"), 500 }, { QStringLiteral("mobileNumber"), QStringLiteral("13800000000") } });
    contacts_test::insertEmploy(QStringLiteral("e1"), QStringLiteral("d1"), QStringLiteral("张三"),
        { { QStringLiteral("agoraId"), 501 }, { QStringLiteral("mobileNumber"), QStringLiteral("13900000001") } });
    contacts_test::insertEmploy(QStringLiteral("e2"), QStringLiteral("d1"), QStringLiteral("李四"),
        { { QStringLiteral("agoraId"), 502 } });
}

// A parameter sent as a list ("key[]=...").
inline QStringList listParam(const corvanel::testserver::HttpRequestRecord& record, const QString& key)
{
    QStringList values;
    for (const auto& item : QUrlQuery(record.query).queryItems(QUrl::FullyDecoded)) {
        if (item.first == key + QStringLiteral("[]")) {
            values.append(item.second);
        }
    }
    return values;
}

// The directory fixture signed in as "me".
class DirectoryTest : public contacts_test::DirectoryFixture {
protected:
    void SetUp() override
    {
        contacts_test::DirectoryFixture::SetUp();
        contacts_test::login(QStringLiteral("me"), QStringLiteral("d.com"));
        seedDirectory();
    }
};

// The directory fixture plus the local server, signed in there as "me".
class CallServerTest : public DirectoryTest {
protected:
    void SetUp() override
    {
        DirectoryTest::SetUp();
        // The media application id is process-wide; the tear-down puts back what was found.
        m_agoraAppId = CLNAgoraConfig::agoraAppId();
        server.setRecording(true); // the tests read back what the client sent
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        session = server.createSession(QStringLiteral("me"));
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("d.com"),
            QString(), QString(), QString(), 0);
        CLNAgoraConfig::setAgoraServerPrefix(server.baseUrl().toString());
    }
    void TearDown() override
    {
        CLNAgoraBiz::_stopHeartbeat();
        CLNAgoraConfig::setAgoraAppId(m_agoraAppId);
        corvanel::Clock::reset();
        DirectoryTest::TearDown();
    }

    // The last request of path, which must have arrived.
    corvanel::testserver::HttpRequestRecord sent(const QString& path)
    {
        EXPECT_TRUE(server.waitForRequest(path));
        return server.lastRequest(path).value_or(corvanel::testserver::HttpRequestRecord {});
    }

    static bool wait(const bool& done, int timeoutMs = 5000)
    {
        return corvanel::test::waitUntil([&] { return done; }, timeoutMs);
    }

    corvanel::testserver::TestServer server;
    corvanel::testserver::Session session;

private:
    QString m_agoraAppId;
};

} // namespace call_test
