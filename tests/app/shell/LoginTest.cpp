// The login service, screens, QR-code login and password reset against the local server.

#include "AppFixture.h"

#include "shell/AppNotifications.h"
#include "shell/AccountBiz.h"
#include "shell/CLNDeepLink.h"
#include "shell/CacheMgr.h"
#include "shell/LoginHooks.h"
#include "shell/LoginScreens.h"
#include "shell/PasswordScreens.h"
#include "shell/QRCodeLogin.h"
#include "shell/SettingsKeys.h"
#include "shell/ShellHooks.h"

#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/Dispatch.h>
#include <platform/UserDefaults.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <CLNCommon/CLNNotifications.h>
#include <CLNAgora/CLNAgoraConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/EmployEntity.h>
#include <testserver/Company.h>
#include <CLNMessage/CLNIncomingMessageRouter.h>
#include <CLNMessage/MCMessageConfig.h>
#include <QCloseEvent>
#include <QTimer>
#include <QTranslator>
#include <QTcpServer>
#include <QHostAddress>
#include <HudText.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

QString accountFile()
{
    return CacheMgr::path4relative(QString::fromLatin1(CacheMgr::kUserAccountFile));
}

class LoginTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ServerAddressReceivers::instance() = ServerAddressReceivers::defaults();
        onLogoutObserver = NotificationCenter::defaultCenter().addObserver(
            QString(kNotifyOnLogout), [this](const Notification& n) { logouts.append(n.userInfo); });
        window.resize(569, 337);
        window.show();
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(onLogoutObserver);
        UICommon::hideLoading();
        AppFixture::TearDown();
    }

    // Logs in by the service and waits for the outcome.
    std::pair<LoginOutcome, QString> login(const QString& account, const QString& password, bool rememberMe = true)
    {
        std::optional<std::pair<LoginOutcome, QString>> result;
        AccountBiz::loginWithOutcome(account, password, rememberMe,
            [&](LoginOutcome outcome, const QString& message) { result = { outcome, message }; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 8000));
        return result.value_or(std::pair { LoginOutcome::Failed, QStringLiteral("time-out") });
    }

    QMainWindow window;
    QList<QVariantMap> logouts;
    NotificationCenter::Token onLogoutObserver = 0;
};

} // namespace

TEST_F(LoginTest, AddressListHandsOutOnlyKnownNonEmptyEntriesAndIsStoredWhole)
{
    QStringList handed;
    auto& receivers = ServerAddressReceivers::instance();
    receivers.callServerPrefix = [&](const QString& v) { handed << QStringLiteral("CAAS=") + v; };
    receivers.publicAccountPrefix = [&](const QString& v) { handed << QStringLiteral("SPS=") + v; };
    receivers.resourceServer = [&](const QString& v) { handed << QStringLiteral("STO=") + v; };
    receivers.meetingServer = [&](const QString& v) { handed << QStringLiteral("SMT4=") + v; };
    const auto entry = [](const QString& sid, const QVariant& value) {
        return QVariantMap { { QStringLiteral("sid"), sid }, { QStringLiteral("value"), value } };
    };
    const QVariantList data { entry(QStringLiteral("BRANTEL_MESSAGE_KEY"), QStringLiteral("k")),
        entry(QStringLiteral("SMT"), QStringLiteral("http://old/")), entry(QStringLiteral("SMT4"), QStringLiteral("http://m/")),
        entry(QStringLiteral("STO"), QStringLiteral("")), entry(QStringLiteral("SPS"), QVariant::fromValue(nullptr)),
        entry(QStringLiteral("CAAS_SERVER_ADDR"), QStringLiteral("http://c/")), entry(QStringLiteral("XYZ"), QStringLiteral("x")) };
    server.enqueueReply(QStringLiteral("out/interface/getAllServiceAddressList"),
        testserver::HttpReply::envelope(0, {}, { { QStringLiteral("data"), data } }));

    std::optional<bool> ok;
    UserConfig::loadServerConfig([&](bool success, const QString&) { ok = success; });
    ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }));
    EXPECT_TRUE(*ok);
    // The path is built with its leading "/" after the base's, but Qt's HTTP stack folds the
    // repeated slash: the request line carries one.
    EXPECT_EQ(server.lastRequest(QStringLiteral("out/interface/getAllServiceAddressList"))->wirePath,
        QStringLiteral("/out/interface/getAllServiceAddressList"));
    EXPECT_EQ(HelperClient::_absURLFromPath(QStringLiteral("/out/interface/getAllServiceAddressList")),
        (baseUrl().endsWith(u'/') ? baseUrl() : baseUrl() + u'/') + QStringLiteral("/out/interface/getAllServiceAddressList"));
    EXPECT_EQ(handed, (QStringList { QStringLiteral("SMT4=http://m/"), QStringLiteral("CAAS=http://c/") }));
    EXPECT_EQ(UserDefaults::standard().listValue(QString::fromLatin1(settings::kServerConfig)).size(), data.size());

    // A refused list reports the loader's failure.
    server.enqueueReply(QStringLiteral("out/interface/getAllServiceAddressList"), testserver::HttpReply::failure(QStringLiteral("忙")));
    ok.reset();
    QString message;
    UserConfig::loadServerConfig([&](bool success, const QString& m) { ok = success; message = m; });
    ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }));
    EXPECT_FALSE(*ok);
    EXPECT_EQ(message, QStringLiteral("无法加载服务器配置！"));
}

// What the success sequence and the post-login set-up hand to the rest of the program.
TEST_F(LoginTest, PostLoginStepsReachTheirReceivers)
{
    QStringList crashUser { QStringLiteral("unset") };
    ShellHooks::instance().crashReportUser
        = [&](const QString& id, const QString& name) { crashUser = QStringList { id, name }; };
    const QString appIdKey = QString::fromLatin1(CLNAgoraConfig::kAgoraAppIdKey);
    UserDefaults::standard().remove(appIdKey);
    CLNAgoraConfig::setAgoraServerPrefix({});
    CLNAgoraConfig::setAgoraAppId({});
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("4.5.6"));
    const auto [outcome, message] = login(QStringLiteral("demo"), QStringLiteral("corvanel123"));
    QCoreApplication::setApplicationVersion(version);
    ASSERT_EQ(outcome, LoginOutcome::Success) << message.toStdString();
    ASSERT_TRUE(waitUntil([&] { return UserDefaults::standard().contains(appIdKey); }, 8000));

    const auto loginRequest = server.lastRequest(QStringLiteral("vclient/account/login"));
    ASSERT_TRUE(loginRequest);
    const testserver::Employee* me = server.company().employee(QStringLiteral("u1002"));
    ASSERT_TRUE(me);
    const struct {
        const char* step;
        QString actual;
        QString expected;
    } steps[] = {
        { "crash reporter user id", crashUser.value(0), QStringLiteral("u1002") },
        { "crash reporter user name", crashUser.value(1), me->name },
        { "call server address", CLNAgoraConfig::agoraServerPrefix(), baseUrl() },
        { "media app id in use", CLNAgoraConfig::agoraAppId(), QStringLiteral("corvanel-local-media-app") },
        { "media app id stored", UserDefaults::standard().stringValue(appIdKey), QStringLiteral("corvanel-local-media-app") },
        { "version sent with the login", loginRequest->param(QStringLiteral("clientVersion")), QStringLiteral("4.5.6") },
    };
    for (const auto& step : steps) {
        EXPECT_EQ(step.actual, step.expected) << step.step;
    }

    // The next login starts with the stored id even before the call server answers.
    CLNAgoraConfig::setAgoraAppId({});
    server.setErrorStatus(QStringLiteral("caas/config/getDictionaryByName"), 500);
    DataSetup::setupAgoraId();
    EXPECT_EQ(CLNAgoraConfig::agoraAppId(), QStringLiteral("corvanel-local-media-app"));

    UserConfig::logout();
    ASSERT_TRUE(waitUntil([&] { return !logouts.isEmpty(); }, 15000));
    EXPECT_EQ(crashUser, (QStringList { QString(), QString() }));
    ShellHooks::instance().crashReportUser = {};
}

// After a clearing logout the directory is synchronised from the start again.
TEST_F(LoginTest, ClearingLogoutForgetsTheDirectoryTimeStamp)
{
    const QString path = QStringLiteral("vclient/contacts/checkUpdate");
    ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
    const QString key = C2Biz::_saveKey4contactTimestamp();
    ASSERT_TRUE(waitUntil([&] { return UserDefaults::standard().integerValue(key, 0) != 0; }, 8000));
    UserConfig::logout();
    ASSERT_TRUE(waitUntil([&] { return !logouts.isEmpty(); }, 15000));
    EXPECT_FALSE(UserDefaults::standard().contains(key));

    const int before = server.requestCount(path);
    ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(path) > before; }, 8000));
    EXPECT_EQ(server.requests(path).value(before).param(QStringLiteral("timeStamp")), QStringLiteral("0"));
}

// A first directory download that fails is told, with where to fetch it again; one that a
// logout cut short is not (the login screen is no place for the ended session's news).
TEST_F(LoginTest, AFailedFirstDirectoryIsToldUnlessALogoutCutItShort)
{
    const QString check = QStringLiteral("vclient/contacts/checkUpdate");
    const QString failed = QStringLiteral("通讯录下载失败，请稍后在通讯录中重新下载");
    // The log tells when a failed check has been dealt with.
    Logger::Options options;
    options.directory = QDir(root.path()).filePath(QStringLiteral("logs"));
    Logger::instance().setup(options);
    const auto stopLogging = qScopeGuard([] { Logger::instance().shutdown(); });
    const auto checksFailed = [] {
        int count = 0;
        for (const QString& path : Logger::instance().files()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                count += int(QString::fromUtf8(file.readAll()).count(QStringLiteral("the directory check failed")));
            }
        }
        return count;
    };
    for (const bool logoutMeanwhile : { false, true }) {
        SCOPED_TRACE(logoutMeanwhile ? "logout meanwhile" : "still logged in");
        HudRecorder hud;
        // Every check of this login fails, as a server that cannot answer makes it.
        server.setErrorStatus(check, 500);
        server.holdReplies(check);
        const int before = server.requestCount(check);
        ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
        ASSERT_TRUE(waitUntil([&] { return server.requestCount(check) > before; }, 8000));
        const int logoutsBefore = int(logouts.size());
        const int failuresBefore = checksFailed();
        if (logoutMeanwhile) {
            UserConfig::logout();
            ASSERT_TRUE(waitUntil([&] { return int(logouts.size()) > logoutsBefore; }, 15000));
        }
        server.releaseHeldReplies(check);
        if (logoutMeanwhile) {
            // The ended session's check fails, and what it then asks of the main thread has run.
            ASSERT_TRUE(waitUntil([&] { return checksFailed() > failuresBefore; }, 15000));
            bool handled = false;
            Dispatch::main([&handled] { handled = true; });
            ASSERT_TRUE(waitUntil([&] { return handled; }, 15000));
            EXPECT_FALSE(hud.saw(failed)) << hud.seen().toStdString();
        } else {
            EXPECT_TRUE(waitUntil([&] { return hud.saw(failed); }, 8000)) << hud.seen().toStdString();
            UserConfig::logout();
            ASSERT_TRUE(waitUntil([&] { return int(logouts.size()) > logoutsBefore; }, 15000));
        }
        server.clearReplies(check);
    }
}

// A directory change pushed on the link reaches the directory through the call-back object, and
// the screens are told once it is in.
TEST_F(LoginTest, DirectoryChangeEventsSynchroniseTheDirectory)
{
    ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
    ASSERT_TRUE(MCMessageConfig::actionDelegate());
    const QString path = QStringLiteral("vclient/contacts/checkUpdate");
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(path) > 0 && C2Biz::findEmployById(QStringLiteral("u1003")); }, 8000));
    const auto renamed = [] { return C2Biz::findEmployById(QStringLiteral("u1003"))->nameChn() == QStringLiteral("李伟强"); };
    bool updated = false; // told with the change in
    const auto token = NotificationCenter::defaultCenter().addObserver(
        kNotifyContactUpdated, [&](const Notification&) { updated = updated || renamed(); });
    server.company().employee(QStringLiteral("u1003"))->name = QStringLiteral("李伟强");
    server.company().contacts.directoryTimeStamp += 60000;
    const int before = server.requestCount(path);
    CLNIncomingMessageRouter::_processSingleDictMsg(QVariantMap { { QStringLiteral("cloudMsgType"), 1 },
        { QStringLiteral("modle"), QStringLiteral("AD") },
        { QStringLiteral("ext"), QVariantMap { { QStringLiteral("type"), QStringLiteral("DEPTUPDATE") } } } });
    EXPECT_TRUE(waitUntil([&] { return updated; }, 8000));
    EXPECT_GT(server.requestCount(path), before);
    NotificationCenter::defaultCenter().removeObserver(token);
}

// A pushed change whose archive the client refuses leaves the directory it has, and the user is
// told so in the interface's language.
TEST_F(LoginTest, ARefusedNewDirectoryIsToldInTheInterfacesLanguage)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    const auto scope = qScopeGuard([&english] { QCoreApplication::removeTranslator(&english); });
    const QString check = QStringLiteral("vclient/contacts/checkUpdate");
    const QString archive = QStringLiteral("vclient/contacts/archive/refused.zip");
    const struct {
        const char* language;
        bool english;
        QString text;
    } cases[] = {
        { "Chinese", false, QStringLiteral("新的通讯录未能载入，当前显示的是原来的通讯录") },
        { "English", true, QStringLiteral("The new directory could not be loaded. The previous directory is shown.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        if (c.english) {
            QCoreApplication::installTranslator(&english);
        }
        const int archivesBefore = server.requestCount(archive);
        ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
        // The login's own synchronisation is in (its time stamp kept) before the change comes.
        const QString stampKey = C2Biz::_saveKey4contactTimestamp();
        ASSERT_TRUE(waitUntil([&] { return UserDefaults::standard().integerValue(stampKey, 0) != 0; }, 8000));
        ASSERT_TRUE(C2Biz::findEmployById(QStringLiteral("u1003")));
        const QString name = C2Biz::findEmployById(QStringLiteral("u1003"))->nameChn();
        server.enqueueReply(archive, testserver::HttpReply::raw(QByteArray("PK\x03\x04 not an archive"), "application/zip"));
        server.enqueueReply(check, testserver::HttpReply::ok({ { QStringLiteral("resObj"),
            QVariantMap { { QStringLiteral("mode"), 0 }, { QStringLiteral("timeStamp"), 99000 },
                { QStringLiteral("url"), server.baseUrl().toString() + archive } } } }));
        CLNIncomingMessageRouter::_processSingleDictMsg(QVariantMap { { QStringLiteral("cloudMsgType"), 1 },
            { QStringLiteral("modle"), QStringLiteral("AD") },
            { QStringLiteral("ext"), QVariantMap { { QStringLiteral("type"), QStringLiteral("DEPTUPDATE") } } } });
        EXPECT_TRUE(waitUntil([&] { return windowHudTexts().contains(c.text); }, 8000)) << windowHudTexts().join(u'|').toStdString();
        EXPECT_EQ(server.requestCount(archive), archivesBefore + 1);
        EXPECT_EQ(C2Biz::findEmployById(QStringLiteral("u1003"))->nameChn(), name);
        const int logoutsBefore = int(logouts.size());
        UserConfig::logout();
        ASSERT_TRUE(waitUntil([&] { return int(logouts.size()) > logoutsBefore; }, 15000));
    }
}

// A directory larger than the caps let in is told as such, in the interface's language, not as a
// download to try again (it would fail the same way): at a first login, with nothing to show, and
// at a change, the older directory staying.
TEST_F(LoginTest, ADirectoryTooLargeToLoadIsToldAsSuch)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    const C2Util::Limits saved = C2Util::limits();
    const auto restore = qScopeGuard([&english, saved] {
        QCoreApplication::removeTranslator(&english);
        C2Util::setLimits(saved);
    });
    C2Util::Limits tooSmall = saved;
    tooSmall.maxArchiveBytes = 1024; // the demo company's archive is larger
    const struct {
        const char* name;
        bool english;
        bool directoryFirst; // the login's directory is in before the archive passes the caps
        QString text;
        QString notText; // what the failure is not to be told as
    } cases[] = {
        { "first login", false, false, QStringLiteral("通讯录过大，本机无法载入，请联系管理员"),
            QStringLiteral("通讯录下载失败，请稍后在通讯录中重新下载") },
        { "first login, English", true, false,
            QStringLiteral("The directory is too large to be loaded on this computer. Please contact your administrator."),
            QStringLiteral("The directory could not be downloaded. Download it again later from the Contacts tab.") },
        { "a change", false, true, QStringLiteral("新的通讯录过大，未能载入，当前显示的是原来的通讯录"),
            QStringLiteral("新的通讯录未能载入，当前显示的是原来的通讯录") },
        { "a change, English", true, true,
            QStringLiteral("The new directory is too large to be loaded. The previous directory is shown."),
            QStringLiteral("The new directory could not be loaded. The previous directory is shown.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.english) {
            QCoreApplication::installTranslator(&english);
        }
        HudRecorder hud;
        C2Util::setLimits(c.directoryFirst ? saved : tooSmall);
        ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
        if (c.directoryFirst) {
            const QString stampKey = C2Biz::_saveKey4contactTimestamp();
            ASSERT_TRUE(waitUntil([&] { return UserDefaults::standard().integerValue(stampKey, 0) != 0; }, 8000));
            C2Util::setLimits(tooSmall);
            server.company().contacts.directoryTimeStamp += 60000;
            CLNIncomingMessageRouter::_processSingleDictMsg(QVariantMap { { QStringLiteral("cloudMsgType"), 1 },
                { QStringLiteral("modle"), QStringLiteral("AD") },
                { QStringLiteral("ext"), QVariantMap { { QStringLiteral("type"), QStringLiteral("DEPTUPDATE") } } } });
        }
        EXPECT_TRUE(waitUntil([&] { return hud.saw(c.text); }, 8000)) << hud.seen().toStdString();
        // Whatever else the failure was to show was handed to the main thread before this.
        bool through = false;
        Dispatch::main([&through] { through = true; });
        ASSERT_TRUE(waitUntil([&] { return through; }));
        EXPECT_FALSE(hud.saw(c.notText)) << hud.seen().toStdString();
        EXPECT_EQ(C2Biz::findRootDeptId().isEmpty(), !c.directoryFirst);
        const int logoutsBefore = int(logouts.size());
        UserConfig::logout();
        ASSERT_TRUE(waitUntil([&] { return int(logouts.size()) > logoutsBefore; }, 15000));
        QCoreApplication::removeTranslator(&english);
    }
}

TEST_F(LoginTest, RememberedLoginStoresAnAccountFileWithoutSecrets)
{
    const auto [outcome, message] = login(QStringLiteral("demo"), QStringLiteral("corvanel123"));
    ASSERT_EQ(outcome, LoginOutcome::Success) << message.toStdString();
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
    EXPECT_FALSE(CLNCommonConfig::currentUserToken().isEmpty());
    const auto file = CacheMgr::loadDictFromFile(accountFile());
    ASSERT_TRUE(file.has_value());
    const QByteArray bytes = json::toCompactJson(*file);
    EXPECT_FALSE(bytes.contains(CLNCommonConfig::currentUserToken().toUtf8()));
    EXPECT_FALSE(bytes.contains(CLNCommonConfig::currentUserTokenSN().toUtf8()));
    EXPECT_EQ(file->value(QStringLiteral("id")).toString(), UserConfig::getUserId());
    EXPECT_TRUE(server.waitForRequest(QStringLiteral("vclient/device/report")));
}

TEST_F(LoginTest, RefusedCredentialsAndFailedAttemptsAreToldApart)
{
    EXPECT_EQ(login(QStringLiteral("demo"), QStringLiteral("wrong")).first, LoginOutcome::Refused);
    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());

    // A failed address list rolls the session back: nothing half logged in.
    server.enqueueReply(QStringLiteral("out/interface/getAllServiceAddressList"), testserver::HttpReply::failure(QStringLiteral("忙")));
    const auto [outcome, message] = login(QStringLiteral("demo"), QStringLiteral("corvanel123"));
    EXPECT_EQ(outcome, LoginOutcome::Failed);
    EXPECT_EQ(message, QStringLiteral("加载数据失败，请稍后重试"));
    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());
    EXPECT_FALSE(CLNCommonConfig::isLoggedIn());

    // No server at all.
    HelperClient::setServerURL(QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Failed);
}

TEST_F(LoginTest, ClearingLogoutAndQuitKeepWhatTheyShould)
{
    ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
    const QString url = MCGlobal::serverURL();

    // The server's logout fails: the local teardown still runs.
    server.setErrorStatus(QStringLiteral("vclient/account/logout"), 500);
    UserConfig::logoutWithErrMsg(QStringLiteral("被踢下线"));
    ASSERT_TRUE(waitUntil([&] { return !logouts.isEmpty(); }, 15000));
    EXPECT_EQ(logouts.constLast().value(QStringLiteral("errMsg")).toString(), QStringLiteral("被踢下线"));
    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());
    EXPECT_FALSE(CacheMgr::fileExist(accountFile()));
    EXPECT_FALSE(UserDefaults::standard().contains(QString::fromLatin1(settings::kSaveUserId)));
    EXPECT_FALSE(SecretStore::instance().read(QString::fromLatin1(settings::kSaveUserPassword)).has_value());
    EXPECT_TRUE(UserDefaults::standard().contains(QString::fromLatin1(settings::kSaveUserName)));
    EXPECT_EQ(UserDefaults::standard().stringValue(QString::fromLatin1(settings::kServerURL)), url);
    server.clearReplies();

    // Without a message there is no user info; quitting keeps the stored session.
    ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
    UserConfig::_doLogoutStuff(false, QString());
    EXPECT_TRUE(logouts.constLast().isEmpty());
    EXPECT_TRUE(CacheMgr::fileExist(accountFile()));
    EXPECT_TRUE(UserDefaults::standard().contains(QString::fromLatin1(settings::kSaveUserId)));
    UserConfig::readUserInfo();
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());

    // A stored user id without the account file is no session.
    CacheMgr::deleteFile(accountFile());
    UserConfig::readUserInfo();
    EXPECT_FALSE(UserConfig::getUserAlreadyLogin());
}

// A first login on this computer fills the list from the server; quitting keeps it.
TEST_F(LoginTest, FirstLoginBringsRecentSessionsAndQuitFlushesThem)
{
    ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
    ASSERT_TRUE(waitUntil([] { return MCChatBiz::findConversationById(QStringLiteral("grp_2002")) != nullptr; }, 8000));
    EXPECT_TRUE(MCChatBiz::findConversationById(QStringLiteral("grp_2002"))->silent());
    EXPECT_TRUE(MCChatBiz::findConversationById(QStringLiteral("prv_u1003")));

    const auto& flush = ShellHooks::instance().flushConversationCache;
    ASSERT_TRUE(flush);
    flush();
    const std::optional<QList<MCConversationPtr>> snapshot = MCChatBiz::snapConversations();
    ASSERT_TRUE(snapshot);
    QStringList ids;
    for (const MCConversationPtr& conversation : *snapshot) {
        ids.append(conversation->conversationId());
    }
    EXPECT_TRUE(ids.contains(QStringLiteral("grp_2002"))) << ids.join(u' ').toStdString();
    EXPECT_TRUE(ShellHooks::instance().updateTimeDisplayForANewDay);
}

TEST_F(LoginTest, ForcedLogoutShowsTheServersTextOnce)
{
    LoginHooks::install();
    ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
    NotificationCenter::defaultCenter().post(QString(kNotifyForceLogout), { { QStringLiteral("msg"), QStringLiteral("账号在别处登录") } });
    NotificationCenter::defaultCenter().post(QString(kNotifyForceLogout), { { QStringLiteral("msg"), QStringLiteral("账号在别处登录") } });
    ASSERT_TRUE(waitUntil([&] { return !logouts.isEmpty(); }, 15000));
    // Both notices were handled on the main queue before the first logout went out. A second
    // logout would have told the server as well, and its notice follows the server's answer.
    EXPECT_TRUE(staysFalse([&] { return logouts.size() > 1 || server.requestCount(QStringLiteral("vclient/account/logout")) > 1; }, 1000))
        << logouts.size() << " logouts";
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/logout")), 1);
    EXPECT_EQ(logouts.size(), 1);
    EXPECT_EQ(logouts.constFirst().value(QStringLiteral("errMsg")).toString(), QStringLiteral("账号在别处登录"));
}

TEST_F(LoginTest, AccountScreenChecksFieldsAndSendsOneRequestPerLogin)
{
    auto* account = new MCLoginByAccountVC;
    window.setCentralWidget(account); // the home screen replaces it
    QPointer<MCLoginByAccountVC> watched(account);
    MCLoginByAccountVC& panel = *account;
    panel.txtName()->clear();
    panel.clickAtLoginBtn();
    EXPECT_TRUE(windowHudTexts().contains(QStringLiteral("请填写用户名")));
    panel.txtName()->setText(QStringLiteral("demo"));
    panel.clickAtLoginBtn();
    EXPECT_TRUE(windowHudTexts().contains(QStringLiteral("请填写密码")));
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/login")), 0);

    panel.txtPwd()->setText(QStringLiteral("corvanel123"));
    server.setDelay(QStringLiteral("vclient/account/login"), 300);
    QTest::keyClick(panel.txtPwd(), Qt::Key_Return);
    QTest::keyClick(panel.txtPwd(), Qt::Key_Return);
    EXPECT_TRUE(panel.loginInFlight());
    ASSERT_TRUE(waitUntil([&] { return window.centralWidget() && window.centralWidget()->objectName() == QLatin1String("MCHomeVC"); }, 8000));
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/login")), 1);
    EXPECT_TRUE(UserConfig::getUserAlreadyLogin());
}

TEST_F(LoginTest, QrCodeAcceptsOnlyThePendingNonceBeforeItExpires)
{
    MCLoginByQRCodeVC panel;
    panel._createQRCode();
    const QString pending = panel.pendingSessionId();
    ASSERT_FALSE(pending.isEmpty());
    EXPECT_TRUE(pending.startsWith(UICommon::deviceIdentityCode() + QLatin1Char('_')));
    EXPECT_EQ(panel.qrCodeContent(), MCLoginByQRCodeVC::contentFor(pending, MCGlobal::serverURL()));
    EXPECT_FALSE(panel.imgQRCode()->pixmap().isNull());
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/account/saveQRCodeUUID")));

    // A new code means a new nonce.
    panel._createQRCode();
    EXPECT_NE(panel.pendingSessionId(), pending);
    const QString current = panel.pendingSessionId();

    const auto permission = [](const QVariant& ext) {
        return QVariantMap { { QStringLiteral("cloudMsgType"), 2 }, { QStringLiteral("type"), QStringLiteral("PCPERMISSION") },
            { QStringLiteral("ext"), ext } };
    };
    // The old nonce, a missing ext (device code only) and a non-string id are ignored.
    server.approveQRCode(pending, QString::fromLatin1(testserver::kDemoAccount.userId));
    panel.notifyDeviceMsgPermission(permission(QVariantMap { { QStringLiteral("sessionId"), pending } }));
    panel.notifyDeviceMsgPermission(permission(QVariant()));
    panel.notifyDeviceMsgPermission(permission(QVariantMap { { QStringLiteral("sessionId"), 7 } }));

    // The code on show logs in once granted; the check it sends is the only one, so the
    // permissions above sent none.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("vclient/account/saveQRCodeUUID")) == 2; }));
    server.approveQRCode(current, QString::fromLatin1(testserver::kDemoAccount.userId));
    panel.notifyDeviceMsgPermission(permission(QVariantMap { { QStringLiteral("sessionId"), current } }));
    ASSERT_TRUE(waitUntil([] { return UserConfig::getUserAlreadyLogin(); }, 8000));
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/checkLoginState")), 1);
    EXPECT_EQ(server.lastRequest(QStringLiteral("vclient/account/checkLoginState"))->param(QStringLiteral("uuid")), current);
    // A QR login stores neither session keys nor the account file.
    EXPECT_FALSE(CacheMgr::fileExist(accountFile()));
    EXPECT_FALSE(UserDefaults::standard().contains(QString::fromLatin1(settings::kSaveUserId)));
}

// With the server out of reach the code on show cannot be approved: the panel says so, and
// the next code the server learns takes the notice away.
TEST_F(LoginTest, QrCodeSaysWhenTheServerCannotBeReached)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    HelperClient::setServerURL(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    MCLoginByQRCodeVC panel;
    panel.resize(400, 337);
    panel.show();
    EXPECT_TRUE(waitUntil([&] { return panel.labUnreachable()->isVisible(); }, 5000));
    EXPECT_TRUE(panel.labUnreachable()->text().contains(QStringLiteral("无法连接服务器")));

    HelperClient::setServerURL(baseUrl());
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("btnUpdateQRCode")), Qt::LeftButton);
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/account/saveQRCodeUUID")));
    EXPECT_TRUE(waitUntil([&] { return panel.labUnreachable()->isHidden(); }, 5000));
    EXPECT_EQ(panel.imgQRCode()->graphicsEffect(), nullptr);
}

// While a guest's session holds the login window (someone in a meeting joined by its link), no QR
// code can log in: the device counts as logged in, and the server takes no code from a guest.
// The panel shows no code then and says why, instead of a code the server "cannot be reached"
// for; a fresh code is registered once the guest's session ends.
TEST_F(LoginTest, QrCodeWaitsForTheEndOfAGuestsSessionAndSaysWhy)
{
    const ShellHooks hooksBefore = ShellHooks::instance();
    const auto restoreHooks = qScopeGuard([&] { ShellHooks::instance() = hooksBefore; });
    // The guest stays in its meeting: the question about it is never answered here.
    ShellHooks::instance().describeMeeting = [](const QString&, std::function<void(bool, const QString&, qint64)>) {};
    MCLoginByQRCodeVC panel;
    panel.resize(400, 337);
    panel.show();
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/account/saveQRCodeUUID")));
    ASSERT_FALSE(panel.pendingSessionId().isEmpty());

    // A meeting link followed with nobody logged in: a guest's session begins.
    CLNDeepLink::_guestJoinAgoraMeetingWithSessionId(QStringLiteral("cs-meeting"), 102);
    ASSERT_TRUE(waitUntil([] { return UserConfig::isGuestUser(); }, 8000));
    const QString guestToken = CLNCommonConfig::currentUserToken();
    ASSERT_FALSE(guestToken.isEmpty());
    auto* guestNote = panel.findChild<QLabel*>(QStringLiteral("labGuestSession"));
    ASSERT_TRUE(guestNote);
    EXPECT_TRUE(waitUntil([&] { return guestNote->isVisible(); }, 5000));
    const int registered = server.requestCount(QStringLiteral("vclient/account/saveQRCodeUUID"));
    // Asked for a new code, as at each expiry: still none while the guest's session lasts.
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("btnUpdateQRCode")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel.imgQRCode()->graphicsEffect() == nullptr; }, 5000));
    EXPECT_TRUE(guestNote->isVisible());
    EXPECT_TRUE(panel.labUnreachable()->isHidden());
    EXPECT_TRUE(panel.pendingSessionId().isEmpty());
    EXPECT_TRUE(panel.imgQRCode()->pixmap().isNull());
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/saveQRCodeUUID")), registered);

    // The guest's session ends: a fresh code, registered without the guest's token.
    UserConfig::logout();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("vclient/account/saveQRCodeUUID")) > registered; }, 8000));
    EXPECT_FALSE(UserConfig::isGuestUser());
    EXPECT_NE(server.lastRequest(QStringLiteral("vclient/account/saveQRCodeUUID"))->param(QStringLiteral("token")), guestToken);
    EXPECT_FALSE(panel.pendingSessionId().isEmpty());
    EXPECT_TRUE(guestNote->isHidden());
    EXPECT_FALSE(panel.imgQRCode()->pixmap().isNull());
    UICommon::hideLoading();
}

TEST_F(LoginTest, QrCodeExpiresOnTheClock)
{
    MCLoginByQRCodeVC panel;
    panel._createQRCode();
    const QString pending = panel.pendingSessionId();
    Clock::advance(MCLoginByQRCodeVC::kLifetimeMs + 1000);
    server.approveQRCode(pending, QString::fromLatin1(testserver::kDemoAccount.userId));
    panel.notifyDeviceMsgPermission({ { QStringLiteral("ext"), QVariantMap { { QStringLiteral("sessionId"), pending } } } });
    Clock::reset();

    // A fresh code then logs in with the only check sent: the expired one sent none.
    panel._createQRCode();
    const QString fresh = panel.pendingSessionId();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("vclient/account/saveQRCodeUUID")) == 2; }));
    server.approveQRCode(fresh, QString::fromLatin1(testserver::kDemoAccount.userId));
    panel.notifyDeviceMsgPermission({ { QStringLiteral("ext"), QVariantMap { { QStringLiteral("sessionId"), fresh } } } });
    ASSERT_TRUE(waitUntil([] { return UserConfig::getUserAlreadyLogin(); }, 8000));
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/checkLoginState")), 1);
    EXPECT_EQ(server.lastRequest(QStringLiteral("vclient/account/checkLoginState"))->param(QStringLiteral("uuid")), fresh);
}

TEST_F(LoginTest, MobileResetChecksInOrderAndCountsDownSixtySeconds)
{
    auto* mobile = new MCForgetPwdResetByMobile2VC;
    window.setCentralWidget(mobile);
    MCForgetPwdResetByMobile2VC& panel = *mobile;
    struct Case {
        const char* password;
        const char* confirm;
        const char* error;
    };
    const Case cases[] = {
        { "ab1", "different", "密码长度不能少于6位" },
        { "abc123", "abc124", "两次输入的密码不一致" },
        { "abcdefghij1234567890x", "abcdefghij1234567890x", "密码不能超过20个字符" },
        { "123456", "123456", "密码中必须包含字母和数字" },
        { "abc-12", "abc-12", "密码中必须包含字母和数字" },
    };
    panel.notifyForgetPwdResetByMobile2WillAppear(QStringLiteral("13800000000"));
    panel.txtSMS()->setText(QStringLiteral("123456"));
    for (const Case& c : cases) {
        UICommon::hideLoading();
        panel.txtNewPass()->setText(QString::fromUtf8(c.password));
        panel.txtConfirmPass()->setText(QString::fromUtf8(c.confirm));
        panel.clickAtNext();
        EXPECT_TRUE(windowHudTexts().contains(QString::fromUtf8(c.error))) << c.password;
    }
    EXPECT_TRUE(MCForgetPwdResetByMobile2VC::_checkPassWordStrength(QStringLiteral("abc123")));
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/password/resetBySms")), 0);

    // The countdown: resend only after the sixtieth tick.
    EXPECT_EQ(panel.labSeconds()->text(), QStringLiteral("60 s"));
    for (int i = 0; i < 59; ++i) {
        panel._tick();
    }
    EXPECT_EQ(panel.labSeconds()->text(), QStringLiteral("1 s"));
    panel.clickAtResend();
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/password/sendResetInfoBySms")), 0);
    panel._tick();
    EXPECT_TRUE(panel.mayResend());
    EXPECT_FALSE(panel.btnResend()->isHidden());
    panel.clickAtResend();
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/password/sendResetInfoBySms")));
    ASSERT_TRUE(waitUntil([&] { return panel.remainingSeconds() == 60; }));
    EXPECT_FALSE(panel.mayResend());
}

TEST_F(LoginTest, PasswordChangeUpdatesTheStoredSecret)
{
    ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
    MCAccountChangePwdVC popup;
    popup.show();
    popup.txtOldPwd()->setText(QStringLiteral("corvanel123"));
    popup.txtNewPwd1()->setText(QStringLiteral("newpass456"));
    popup.txtNewPwd2()->setText(QStringLiteral("newpass456"));
    popup.saveChange();
    ASSERT_TRUE(server.waitForRequest(QStringLiteral("vclient/password/updatePwd")));
    ASSERT_TRUE(waitUntil([&] { return UserConfig::getUserPass() == QLatin1String("newpass456"); }));
    EXPECT_EQ(SecretStore::instance().read(QString::fromLatin1(settings::kSaveUserPassword)).value_or(QString()),
        QStringLiteral("newpass456"));
    // The new password logs in.
    UserConfig::_doLogoutStuff(false, QString());
    EXPECT_EQ(login(QStringLiteral("demo"), QStringLiteral("newpass456")).first, LoginOutcome::Success);
}

TEST(LoginNoticeTest, PlainHttpIsFlaggedOnlyForOtherMachines)
{
    const struct {
        const char* url;
        bool flagged;
    } cases[] = {
        { "http://chat.example.com/", true },
        { "HTTP://10.0.0.8:8080/", true },
        { "https://chat.example.com/", false },
        { "http://127.0.0.1:8080/", false },
        { "http://localhost/", false },
        { "http://[::1]:80/", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCLoginByAccountVC::isPlainTextToRemote(QString::fromLatin1(c.url)), c.flagged) << c.url;
    }
}

TEST_F(LoginTest, AccountPanelWarnsOfAPlainServerAndOnceOfAnUnkeptPassword)
{
    MCGlobal::setServerURL(baseUrl());
    {
        MCLoginByAccountVC panel;
        EXPECT_TRUE(panel.labNotice()->isHidden()) << panel.labNotice()->text().toStdString();
    }

    SecretStore::instance().setInMemoryServiceForTesting(false);
    UserConfig::setLoginAccout(QStringLiteral("u1002"), QStringLiteral("王小明"), QStringLiteral("pw-1"),
        QStringLiteral("tok"), QStringLiteral("sn"), {}, QStringLiteral("corvanel"), true, QStringLiteral("demo"), {},
        {}, {}, false);
    MCGlobal::setServerURL(QStringLiteral("http://chat.example.com/"));
    {
        // Login screens built and never seen (as a quit builds them on its way out) keep it.
        MCLoginByAccountVC unseen;
        EXPECT_TRUE(unseen.labNotice()->text().contains(QStringLiteral("密码不会被保存")));
    }
    {
        MCLoginByAccountVC panel;
        EXPECT_FALSE(panel.labNotice()->isHidden());
        EXPECT_TRUE(panel.labNotice()->text().contains(QStringLiteral("http://")));
        EXPECT_TRUE(panel.labNotice()->text().contains(QStringLiteral("密码不会被保存")));
        panel.show();
    }
    MCGlobal::setServerURL(baseUrl());
    MCLoginByAccountVC again;
    EXPECT_TRUE(again.labNotice()->isHidden()) << "each said once";
    UserConfig::removeStoredSession();
}

// The login screens open on the QR code, unless the last login could not keep the password:
// then on the account panel, which says why it must be typed again.
TEST_F(LoginTest, AnUnkeptPasswordOpensTheLoginOnTheAccountPanel)
{
    MCGlobal::setServerURL(baseUrl());
    for (const bool unkept : { false, true }) {
        SCOPED_TRACE(unkept ? "password not kept" : "password kept");
        SecretStore::instance().setInMemoryServiceForTesting(!unkept);
        UserConfig::setLoginAccout(QStringLiteral("u1002"), QStringLiteral("王小明"), QStringLiteral("pw-1"),
            QStringLiteral("tok"), QStringLiteral("sn"), {}, QStringLiteral("corvanel"), true, QStringLiteral("demo"),
            {}, {}, {}, false);
        MCLoginHomeVC home;
        home.show();
        auto* account = home.findChild<MCLoginByAccountVC*>();
        auto* qrCode = home.findChild<MCLoginByQRCodeVC*>();
        ASSERT_TRUE(account && qrCode);
        EXPECT_EQ(account->isVisible(), unkept);
        EXPECT_EQ(qrCode->isVisible(), !unkept);
        EXPECT_EQ(account->labNotice()->isVisible(), unkept);
        if (unkept) {
            EXPECT_TRUE(account->labNotice()->text().contains(QStringLiteral("密码不会被保存")));
        }
        UserConfig::removeStoredSession();
    }
    SecretStore::instance().setInMemoryServiceForTesting(true);
}

// The change-password popup closes without saving by its cancel button and by Escape.
TEST_F(LoginTest, PasswordChangeCancelsByButtonAndEscape)
{
    ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
    for (const bool escape : { false, true }) {
        SCOPED_TRACE(escape ? "Escape" : "cancel button");
        MCAccountChangePwdVC popup;
        popup.show();
        popup.txtOldPwd()->setText(QStringLiteral("corvanel123"));
        ASSERT_TRUE(popup.btnCancel());
        if (escape) {
            QTest::keyClick(popup.txtOldPwd(), Qt::Key_Escape);
        } else {
            popup.btnCancel()->click();
        }
        EXPECT_FALSE(popup.isVisible());
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/password/updatePwd")), 0);
}

// The quit entry ends the event loop also while a window answers close requests by hiding
// or minimising (as the main window does), and keeps the remembered session; a server that
// never answers the logout holds the quit only a moment, not for the request's whole time-out.
TEST_F(LoginTest, QuitEndsTheProgramEvenWhenWindowsOnlyHide)
{
    for (const bool answered : { true, false }) {
        SCOPED_TRACE(answered ? "the server answers the logout" : "the server never answers the logout");
        struct OnlyHides : QWidget {
            void closeEvent(QCloseEvent* event) override
            {
                event->ignore();
                showMinimized();
            }
        } stubborn;
        stubborn.show();
        ASSERT_EQ(login(QStringLiteral("demo"), QStringLiteral("corvanel123")).first, LoginOutcome::Success);
        if (!answered) {
            server.setReply(QStringLiteral("vclient/account/logout"), testserver::HttpReply::silent());
        }
        const int logoutsBefore = server.requestCount(QStringLiteral("vclient/account/logout"));
        QTimer::singleShot(0, [] { UserConfig::logoutAndTernimate(); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        // Under the logout request's own time-out (10 s), which the silent server would run out.
        guard.start(8000);
        EXPECT_EQ(QApplication::exec(), 0);
        guard.stop();
        EXPECT_EQ(server.requestCount(QStringLiteral("vclient/account/logout")), logoutsBefore + 1);
        EXPECT_TRUE(stubborn.isVisible());
        EXPECT_TRUE(CacheMgr::fileExist(accountFile()));
        EXPECT_TRUE(UserDefaults::standard().contains(QString::fromLatin1(settings::kSaveUserId)));
        EXPECT_FALSE(UserConfig::logoutInProgress());
        server.clearReplies(QStringLiteral("vclient/account/logout"));
    }
}
