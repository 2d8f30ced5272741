/*
 * Checks which session values are merged into the parameters of a request, and that a key the
 * caller already set wins. SetUp fills the global session, device id and language, the tests build
 * parameter maps from them, and TearDown clears them again because this state outlives a single
 * test. Three builders are covered: the plain one, the CAAS one and the one for the Mina connect
 * object.
 */
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNCommon/I18NUtil.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class RequestParamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CLNCommonConfig::setUserInfo(QStringLiteral("u1"), QStringLiteral("tok-123"), QStringLiteral("sn-9"),
                                     QStringLiteral("corp"), QStringLiteral("企业"), {}, {}, 0);
        CLNCommonConfig::setDeviceId(QStringLiteral("dev-1"));
        CLNCommonConfig::setCurrentUserAgoraId(4711);
        I18NUtil::setLanguage(QStringLiteral("zh"));
    }
    void TearDown() override
    {
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setDeviceId({});
        I18NUtil::setLanguage({});
    }
    corvanel::test::ScopedTestRoot root;
};

TEST_F(RequestParamTest, AddsTheSessionAndKeepsTheCallersKeys)
{
    const QVariantMap sent = corvanel::dictionaryWithRequestParam({{QStringLiteral("token"), QStringLiteral("mine")},
                                                                   {QStringLiteral("x"), 1}});
    // The whole map is compared, so an extra key fails as well: the agoraId set in SetUp must not
    // show up here. The caller's "mine" replaces "tok-123", and the language "zh" is sent as
    // "zh_CN".
    const QVariantMap expected{
        {QStringLiteral("token"), QStringLiteral("mine")},   {QStringLiteral("x"), 1},
        {QStringLiteral("tokenSN"), QStringLiteral("sn-9")}, {QStringLiteral("loginUserId"), QStringLiteral("u1")},
        {QStringLiteral("loginDomain"), QStringLiteral("corp")}, {QStringLiteral("deviceId"), QStringLiteral("dev-1")},
        {QStringLiteral("clientType"), QStringLiteral("MAC")}, {QStringLiteral("lang"), QStringLiteral("zh_CN")},
    };
    EXPECT_EQ(sent, expected);
}

TEST_F(RequestParamTest, ApplyingTheStepTwiceGivesTheSameResult)
{
    const QVariantMap input{{QStringLiteral("groupId"), 7}};
    const QVariantMap once = corvanel::dictionaryWithRequestParam(input);
    // Keys already present are kept, so a second pass finds its own output and has nothing to add.
    EXPECT_EQ(corvanel::dictionaryWithRequestParam(once), once);
    EXPECT_EQ(once.value(QStringLiteral("token")), QStringLiteral("tok-123"));

    const QVariantMap caas = corvanel::dictionaryWithRequestParam4CAAS(input);
    EXPECT_EQ(corvanel::dictionaryWithRequestParam4CAAS(caas), caas);
    EXPECT_EQ(caas.value(QStringLiteral("agoraId")), QStringLiteral("4711"));
}

TEST_F(RequestParamTest, EmptySessionValuesAreLeftOut)
{
    CLNCommonConfig::onLogout();
    const QVariantMap sent = corvanel::dictionaryWithRequestParam();
    EXPECT_FALSE(sent.contains(QStringLiteral("token")));
    EXPECT_FALSE(sent.contains(QStringLiteral("tokenSN")));
    EXPECT_FALSE(sent.contains(QStringLiteral("loginDomain")));
    // The client type does not come from the session and therefore survives the logout.
    EXPECT_EQ(sent.value(QStringLiteral("clientType")), QStringLiteral("MAC"));
    EXPECT_FALSE(corvanel::dictionaryWithRequestParam4CAAS().contains(QStringLiteral("agoraId")));
}

TEST_F(RequestParamTest, MinaConnectFields)
{
    CLNCommonConfig::setClientVersion(QStringLiteral("2.4.0"));
    I18NUtil::setLanguage(QStringLiteral("en"));
    // The caller's "d" must win over the "dev-1" from SetUp.
    const QVariantMap object = corvanel::dictionary4MinaConnect({{QStringLiteral("deviceId"), QStringLiteral("d")}});
    EXPECT_EQ(object.value(QStringLiteral("userId")), QStringLiteral("u1"));
    EXPECT_EQ(object.value(QStringLiteral("tokenSN")), QStringLiteral("sn-9"));
    EXPECT_EQ(object.value(QStringLiteral("lang")), QStringLiteral("en_US"));
    EXPECT_EQ(object.value(QStringLiteral("clientVersion")), QStringLiteral("2.4.0"));
    EXPECT_EQ(object.value(QStringLiteral("deviceId")), QStringLiteral("d"));
    // This object carries tokenSN but leaves the token itself out.
    EXPECT_FALSE(object.contains(QStringLiteral("token")));
    // TearDown does not reset the client version, so the test that sets it clears it.
    CLNCommonConfig::setClientVersion({});
}

} // namespace
