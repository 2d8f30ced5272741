#pragma once

#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <testserver/TestServer.h>

#include <gtest/gtest.h>

// The bytes at `url` through the library's download; empty when it failed or took too long.
inline QByteArray downloadedBytes(const QUrl& url)
{
    QByteArray bytes;
    bool done = false;
    CLNMessageNetwork::downloadByGet(
        url, nullptr,
        [&](const CLNRequestTaskPtr&, const QByteArray& b) {
            bytes = b;
            done = true;
        },
        [&](const CLNRequestTaskPtr&, const QString&) { done = true; });
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return done; }, 10000));
    return bytes;
}

// What a file server answers for `file`: from "Range: bytes=N-" the rest (206), else the
// whole file (200); one that ignores ranges always sends the whole file.
inline corvanel::testserver::HttpHandler rangedFile(const QByteArray& file, bool honoursRange = true)
{
    return [file, honoursRange](const corvanel::testserver::HttpRequestRecord& request) {
        using corvanel::testserver::HttpReply;
        const QByteArray range = request.header("Range");
        if (!honoursRange || !range.startsWith("bytes=") || !range.endsWith('-')) {
            return HttpReply::raw(file, "application/octet-stream");
        }
        const qint64 first = range.mid(6, range.size() - 7).toLongLong();
        HttpReply reply = HttpReply::raw(file.mid(first), "application/octet-stream", 206);
        reply.headers.append({ QByteArray("Content-Range"),
            "bytes " + QByteArray::number(first) + '-' + QByteArray::number(file.size() - 1) + '/'
                + QByteArray::number(file.size()) });
        return reply;
    };
}

// A logged-in session against the local server, which also plays the resource server.
class MessagingServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setRecording(true); // the tests read back what the client sent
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
