/*
 * Checks the process-wide state behind CLNCommonConfig: what a login stores, what a logout clears
 * or keeps, and how this reaches the logger's redaction and diagnostics. It also reads the session
 * from a second thread during writes, and checks which source decides the interface language. As
 * this state is static and outlives a test, TearDown puts back the session, debug mode and
 * language; a test that changes more has to restore it itself.
 */
#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>

#include <platform/Logger.h>
#include <platform/UserDefaults.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class ConfigTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setDebugMode(false);
        I18NUtil::setLanguage({});
    }
    corvanel::test::ScopedTestRoot root;
};

TEST_F(ConfigTest, SessionIsStoredAndLogoutClearsItButKeepsTheSetup)
{
    CLNCommonConfig::setServerURL(QStringLiteral("http://127.0.0.1:1/"));
    CLNCommonConfig::setDeviceId(QStringLiteral("dev"));
    // Set before setUserInfo on purpose: the check below that a new session clears it would prove
    // nothing if it were still false.
    CLNCommonConfig::setForceLogoutMode(true);
    CLNCommonConfig::setUserInfo(QStringLiteral("u7"), QStringLiteral("T0KEN-abcdef"), QStringLiteral("SN-778899"),
                                 QStringLiteral("d"), QStringLiteral("E"), QStringLiteral("logo"),
                                 QStringLiteral("010"), 0);
    CLNCommonConfig::setCurrentUserName(QStringLiteral("张三"));
    // A value other than 0, so that the 0 expected after logout shows it was cleared and not
    // merely left unset.
    CLNCommonConfig::setCurrentUserAgoraId(42);
    CLNAccountBiz::setPcLogin(true);

    EXPECT_FALSE(CLNCommonConfig::forceLogoutMode()) << "a new session clears the latch";
    EXPECT_TRUE(CLNCommonConfig::isLoggedIn());
    EXPECT_EQ(CLNCommonConfig::currentUserTokenSN(), QStringLiteral("SN-778899"));
    EXPECT_EQ(CLNCommonConfig::currentMainLine(), QStringLiteral("010"));
    EXPECT_TRUE(CLNAccountBiz::pcLoginIsWindows());

    CLNCommonConfig::onLogout();
    EXPECT_FALSE(CLNCommonConfig::isLoggedIn());
    EXPECT_TRUE(CLNCommonConfig::currentUserToken().isEmpty());
    EXPECT_TRUE(CLNCommonConfig::currentUserName().isEmpty());
    EXPECT_EQ(CLNCommonConfig::currentUserAgoraId(), 0);
    EXPECT_FALSE(CLNAccountBiz::pcLogin());
    EXPECT_EQ(CLNCommonConfig::serverURL(), QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_EQ(CLNCommonConfig::deviceId(), QStringLiteral("dev"));
    // Logout keeps the device id and TearDown does not touch it, so it is reset here to keep "dev"
    // out of later tests.
    CLNCommonConfig::setDeviceId({});
}

TEST_F(ConfigTest, ReportUserInfoAndLogsNeverShowTheToken)
{
    const QString token = QStringLiteral("T0KEN-abcdef");
    const QString serial = QStringLiteral("SN-778899");
    CLNCommonConfig::setUserInfo(QStringLiteral("u7"), token, serial, {}, {}, {}, {}, 0);

    const QVariantMap report = CLNCommonConfig::reportUserInfo();
    EXPECT_EQ(report.value(QStringLiteral("userId")), QStringLiteral("u7"));
    // Goes through the values of the whole report instead of known keys, so a field added later is
    // checked for the token and serial too.
    for (auto it = report.cbegin(); it != report.cend(); ++it) {
        EXPECT_FALSE(it.value().toString().contains(token)) << it.key().toStdString();
        EXPECT_FALSE(it.value().toString().contains(serial)) << it.key().toStdString();
    }

    const QString line = QStringLiteral("sent with %1 and %2").arg(token, serial);
    // Nothing here registers the secrets with the logger: storing the session by setUserInfo has
    // to be enough for redact to remove both.
    const QString redacted = corvanel::Logger::instance().redact(line);
    EXPECT_FALSE(redacted.contains(token));
    EXPECT_FALSE(redacted.contains(serial));

    CLNCommonConfig::onLogout();
    // The same line has to come back unchanged, which shows that logout made the logger forget
    // both values.
    EXPECT_EQ(corvanel::Logger::instance().redact(line), line) << "secrets are dropped at logout";
}

TEST_F(ConfigTest, DebugModeSwitchesDiagnostics)
{
    CLNCommonConfig::setDebugMode(true);
    EXPECT_TRUE(CLNCommonConfig::getDebugMode());
    EXPECT_TRUE(corvanel::Logger::instance().diagnosticsEnabled());
    CLNCommonConfig::setDebugMode(false);
    EXPECT_FALSE(corvanel::Logger::instance().diagnosticsEnabled());
}

TEST_F(ConfigTest, SessionReadsFromOtherThreadsSeeWholeValues)
{
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const QString id = CLNCommonConfig::currentUserId();
            // The two ids differ in length as well as letters, so a mix such as "aaaabbbb" or a
            // cut "bbbb" counts as torn. An empty id is allowed because the reader may run before
            // the first write.
            if (!id.isEmpty() && id != QLatin1String("aaaa") && id != QLatin1String("bbbbbbbb")) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        CLNCommonConfig::setUserInfo(i % 2 ? QStringLiteral("aaaa") : QStringLiteral("bbbbbbbb"),
                                     QStringLiteral("tok"), {}, {}, {}, {}, {}, 0);
    }
    // Has to come before join, since the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

struct LanguageCase {
    const char* setting;
    const char* overrideLanguage;
    bool chinese;
    const char* localeStr;
    const char* iso;
};

TEST_F(ConfigTest, InterfaceLanguageFromOverrideThenSetting)
{
    // The last two rows set the sources against each other: with the setting "zh_CN" and the
    // override "en", the result is English, "en_US" and "en".
    const LanguageCase cases[] = {
        {"zh", "", true, "zh_CN", "zh"},
        {"en", "", false, "en_US", "en"},
        {"en", "zh", true, "zh_CN", "zh"},
        {"zh_CN", "en", false, "en_US", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + "/" + c.overrideLanguage);
        // Each row writes both the setting and the override, so none inherits a language from the
        // row before.
        corvanel::UserDefaults::standard().setValue(QStringLiteral("CLNCommon/language"), QString::fromLatin1(c.setting));
        I18NUtil::setLanguage(QString::fromLatin1(c.overrideLanguage));
        EXPECT_EQ(I18NUtil::isChinese(), c.chinese);
        EXPECT_EQ(I18NUtil::isEnglish(), !c.chinese);
        EXPECT_EQ(I18NUtil::localeStr(), QString::fromLatin1(c.localeStr));
        EXPECT_EQ(I18NUtil::isoLocaleString(), QString::fromLatin1(c.iso));
    }
}

} // namespace
