#pragma once

#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/EncryptUtil.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Json.h>

#include <gtest/gtest.h>

// A signed-in user "u1" of domain "ent" on a server that is never contacted: the message
// model needs the session (user id, domain, base URL) but no network.
class MessageModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CLNCommonConfig::setUserInfo(QStringLiteral("u1"), QStringLiteral("tok-secret"),
            QStringLiteral("sn-secret"), QStringLiteral("ent"), QString(), QString(), QString(), 0);
        CLNCommonConfig::setServerURL(QStringLiteral("https://srv.example/"));
    }

    void TearDown() override { CLNCommonConfig::onLogout(); }

    // The dictionary as it comes off the wire: through JSON text, as the link decodes it.
    static QVariantMap wire(const QVariantMap& map)
    {
        return corvanel::json::parse(corvanel::json::toCompactJson(map)).toMap();
    }

    static QString cipher(const QString& text) { return EncryptUtil::encodeText(text); }

    corvanel::test::ScopedTestRoot root;
};
