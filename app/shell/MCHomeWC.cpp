/*
 * Runs the main window from program start to logout. windowDidLoad() goes through the start in a
 * fixed order: single-instance check, logging, crash reporter, server URL, observers, libraries
 * and message link, login screens, then the automatic login. notifyOnLogout() puts the login
 * screens up, at start as well as on the logout notification. The login, home and logout steps
 * themselves are reached through ShellHooks, whose entries may be unset and are tested before use.
 * The event handlers turn window changes into notifications, and closing only hides or minimizes
 * the window.
 */
#include "shell/MCHomeWC.h"

#include "shell/CacheMgr.h"
#include "shell/DockBadge.h"
#include "shell/FNHUD.h"
#include "shell/HelperClient.h"
#include "shell/LoginPlaceholderView.h"
#include "shell/MCGlobal.h"
#include "shell/MCKeyHelper.h"
#include "shell/ShellHooks.h"
#include "shell/ShellMessageLink.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/CrashReporter.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/SingleInstance.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include "shell/AppNotifications.h"

namespace {

constexpr int kCloseAfterFullScreenMs = 500;

// Null until windowDidLoad() has shown the window, and null again by itself once the window is
// destroyed.
QPointer<MCHomeWC>& theHomeWindow()
{
    static QPointer<MCHomeWC> window;
    return window;
}

void post(const QString& name, const QVariantMap& info = {})
{
    corvanel::NotificationCenter::defaultCenter().post(name, info);
}

void diagnostic(const QString& line)
{
    corvanel::Logger::instance().diagnostic(line);
}

QFont messageFont(int pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(pointSize);
    return font;
}

} // namespace

MCHomeWC::MCHomeWC(ShellEnvironment environment, QWidget* parent)
    : QMainWindow(parent)
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("MCHomeWC"));
    setWindowTitle(QStringLiteral("Corvanel"));
    setWindowIcon(UICommon::imageNamed(QStringLiteral("corvanel")));
    m_chatMenu = menuBar()->addMenu(tr("会话"));
    m_chatMenu->setObjectName(QStringLiteral("chatMenu"));
}

MCHomeWC::~MCHomeWC()
{
    // The observers capture this, so they must be gone before the window is.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    diagnostic(QStringLiteral("MCHomeWC [dealloc]"));
}

MCHomeWC* MCHomeWC::homeWindow()
{
    return theHomeWindow();
}

// Returns false only when another copy is already running; then no observers are set, no link is
// opened and the window is not shown.
bool MCHomeWC::windowDidLoad()
{
    if (!_checkSingleInstance()) {
        return false;
    }
    // The rolling log comes before the crash reporter, which writes its line into it.
    StartupTrace::step(QStringLiteral("logging"));
    MCMessageConfig::setupLogging();
    _setupCrashReporter();

    StartupTrace::step(QStringLiteral("serverURL"));
    const QString serverURL
        = m_environment.serverURL.isEmpty() ? HelperClient::getDefaultURL() : m_environment.serverURL;
    MCGlobal::setServerURL(serverURL);

    StartupTrace::step(QStringLiteral("observers"));
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyOnLogout, this, [this](const corvanel::Notification& n) {
        notifyOnLogout(n.userInfo.value(QStringLiteral("errMsg")).toString());
    });
    center.observe(kNotifyExitFullScreenIfNeed, this, [this](const auto&) {
        notifyExitFullScreenIfNeed();
    });
    center.observe(kNotifyHandleOpenURL, this, [this](const auto&) { notifyHandleOpenURL(); });

    _init4common();

    StartupTrace::step(QStringLiteral("window"));
    notifyOnLogout(); // the window opens on the login screens
    show();
    raise();
    activateWindow();
    // Set before the automatic login, so homeWindow() already answers when the hooks run.
    theHomeWindow() = this;

    _tryAutoLogin();
    return true;
}

bool MCHomeWC::_checkSingleInstance()
{
    StartupTrace::step(QStringLiteral("singleInstance"));
    // Without a single-instance object in the environment the check is off and this copy goes on.
    if (!m_environment.singleInstance || m_environment.singleInstance->tryBecomePrimary()) {
        return true;
    }
    diagnostic(QStringLiteral("监测到实例在运行，退出"));
    // The first copy opens the link this copy was started with; it is not brought forward
    // otherwise.
    if (!m_environment.launchURL.isEmpty() && !m_environment.singleInstance->sendToPrimary(m_environment.launchURL)) {
        corvanel::logWarning(QStringLiteral("the running copy did not take the link"));
    }
    return false;
}

void MCHomeWC::_setupCrashReporter()
{
    StartupTrace::step(QStringLiteral("crashReporter"));
    if (m_environment.crashReporter) {
        m_environment.crashReporter->start(crashReportIdentifier());
        // The hook holds its own copy of the reporter pointer rather than this, so it does not
        // depend on the window's lifetime.
        ShellHooks::instance().crashReportUser
            = [reporter = m_environment.crashReporter](const QString& userId, const QString& userName) {
                  reporter->setUserId(userId);
                  reporter->setUserName(userName);
              };
    }
}

// The order matters: device id, client version and server are set before
// ShellMessageLink::connect(), and readUserInfo() loads the session that the last line here and
// _tryAutoLogin() read.
void MCHomeWC::_init4common()
{
    StartupTrace::step(QStringLiteral("common:badge"));
    DockBadge::setLabel(QString());
    StartupTrace::step(QStringLiteral("common:hud"));
    FNHUD::setup();
    StartupTrace::step(QStringLiteral("common:commonLibrary"));
    CLNCommonConfig::setDebugMode(false);
    CLNCommonConfig::setDeviceId(UICommon::deviceIdentityCode());
    // The link's connect frame and the session parameters name this build.
    CLNCommonConfig::setClientVersion(QCoreApplication::applicationVersion());
    StartupTrace::step(QStringLiteral("common:messaging"));
    // The messaging library's logging was set up first of all, for the crash reporter.
    MCMessageConfig::setMessageGZipEnable(true);
    MCMessageConfig::setFaceAltUseChineseOnly(false);
    MCMessageConfig::setChatFont(messageFont(14), messageFont(14), messageFont(14));
    StartupTrace::step(QStringLiteral("common:session"));
    UserConfig::readUserInfo();
    StartupTrace::step(QStringLiteral("common:link"));
    ShellMessageLink::setServer(CLNCommonConfig::serverURL(), m_environment.messagePort);
    ShellMessageLink::connect();
    diagnostic(QStringLiteral("用户id = %1").arg(UserConfig::getUserId()));
}

void MCHomeWC::_tryAutoLogin()
{
    StartupTrace::step(QStringLiteral("autoLogin"));
    // Only the presence of the account file counts; its contents are not used, and id, domain and
    // password come from UserConfig. Without the file or the login flag the login screens simply
    // stay.
    const auto account = CacheMgr::loadDictFromFile(CacheMgr::path4relative(QString::fromLatin1(CacheMgr::kUserAccountFile)));
    if (!account || !UserConfig::getUserAlreadyLogin()) {
        return;
    }
    if (UserConfig::getUserPass().isEmpty()) {
        // No secret service kept the password: the user types it at the login screen.
        corvanel::logInfo(QStringLiteral("automatic login skipped: no stored password"));
        return;
    }
    const ShellHooks& hooks = ShellHooks::instance();
    if (!hooks.autoLogin) {
        corvanel::logInfo(QStringLiteral("automatic login not available in this build"));
        return;
    }
    // Shown only once the early returns are past, since it is the callback below that hides it
    // again.
    UICommon::showLoading(QStringLiteral("%1: %2").arg(tr("欢迎回来"), UserConfig::getUserName()));
    // User id 1001 in domain demo gives "1001@demo".
    const QString userAccount = QStringLiteral("%1@%2").arg(UserConfig::getUserId(), UserConfig::getUserDomain());
    QPointer<MCHomeWC> self(this);
    hooks.autoLogin(userAccount, UserConfig::getUserPass(), [self](LoginOutcome outcome, const QString& message) {
        // Comes before the check of self, so the loading display goes even if the window was
        // destroyed in the meantime.
        UICommon::hideLoading();
        if (!self) {
            return;
        }
        const ShellHooks& hooks = ShellHooks::instance();
        if (outcome == LoginOutcome::Success) {
            if (hooks.comeInHome) {
                hooks.comeInHome(UserConfig::getUserId()); // switches the hot keys on as well
            }
            return;
        }
        if (outcome == LoginOutcome::Failed) {
            // No server or no address list: the stored session and the data stay for the next
            // attempt; the login screens are already on show.
            UICommon::showError(message);
            return;
        }
        // Only refused credentials end the stored session. The logout replaces the screen
        // the message would be shown on: it comes with the login screens.
        self->m_autoLoginError = message.isEmpty() ? tr("自动登录失败，请重新登录") : message;
        // Like the text above, this must be set before the logout, because notifyOnLogout()
        // consumes both. It keeps the window where the user has it instead of centring it again.
        self->m_doNotChangeWindowOrigin = true;
        if (hooks.logout) {
            hooks.logout();
        } else {
            self->notifyOnLogout();
        }
    });
}

void MCHomeWC::notifyOnLogout(const QString& errMsg)
{
    const ShellHooks& hooks = ShellHooks::instance();
    QWidget* login = hooks.createLoginView ? hooks.createLoginView() : nullptr;
    if (!login) {
        login = new LoginPlaceholderView;
    }
    // Full screen has to end before the fixed login size is applied.
    if (isFullScreen()) {
        showNormal();
    }
    // QMainWindow owns its central widget, so this also disposes of the previous one, with all its
    // children.
    setCentralWidget(login);
    menuBar()->setVisible(false); // the login screens have no menus
    const QSize loginSize(kLoginWidth, kLoginHeight);
    // Equal minimum and maximum pin the size; a later screen cannot be resized until these limits
    // are lifted.
    setMinimumSize(loginSize);
    setMaximumSize(loginSize);
    resize(loginSize);
    // The flag is good for one call: the next logout centres the window on its screen again.
    if (m_doNotChangeWindowOrigin) {
        m_doNotChangeWindowOrigin = false;
    } else if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kLoginWidth / 2, kLoginHeight / 2));
    }
    // A text passed in takes precedence over the kept automatic-login error. The kept one is
    // cleared either way, so it cannot turn up at a later logout.
    if (!errMsg.isEmpty()) {
        UICommon::xalert(errMsg, this);
    } else if (!m_autoLoginError.isEmpty()) {
        UICommon::showError(m_autoLoginError);
    }
    m_autoLoginError.clear();
}

void MCHomeWC::notifyExitFullScreenIfNeed()
{
    if (isFullScreen()) {
        showNormal();
    }
}

void MCHomeWC::notifyHandleOpenURL()
{
    if (isMinimized() || isHidden()) {
        showNormal();
        raise();
        activateWindow();
    }
}

void MCHomeWC::closeEvent(QCloseEvent* event)
{
    // The main window never closes: it goes away until the tray item or a link brings it back.
    event->ignore();
    // Hiding waits until the window has had time to leave full screen: close() is called again
    // after the delay, comes back here and then takes the tray branch below.
    if (isFullScreen()) {
        showNormal();
        QPointer<MCHomeWC> self(this);
        corvanel::Dispatch::after(kCloseAfterFullScreenMs, [self] {
            if (self) {
                self->close();
            }
        });
        return;
    }
    // With no tray there is no tray item to bring a hidden window back, so it stays reachable as a
    // minimized one.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
    } else {
        showMinimized();
    }
}

void MCHomeWC::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    post(kNotifyWindowWidthChanged);
}

void MCHomeWC::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    post(kNotifyMainWindowDidMove, { { QStringLiteral("rect"), frameGeometry() } });
}

void MCHomeWC::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Losing activation raises ActivationChange as well; isActiveWindow() lets only the gain
    // through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        post(kNotifyMainWindowDidBecomeKey);
    } else if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Comparing with the old state reports only real transitions: normal to minimized posts
        // the first notification, minimized to maximized the second, normal to maximized neither.
        const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
        if (isMinimized() && !wasMinimized) {
            post(kNotifyMainWindowDidMiniaturize);
        } else if (!isMinimized() && wasMinimized) {
            post(kNotifyMainWindowDidDeminiaturize);
        }
    }
}

void MCHomeWC::keyPressEvent(QKeyEvent* event)
{
    // Escape reaches the window only when no focused control or popup used it (an input
    // method composing, a completer, a menu); then it puts the window away while a user is in.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !event->isAutoRepeat()
        && MCKeyHelper::sharedInstance().isMonitoring()) {
        event->accept();
        // The deferred call holds a QPointer, so it does nothing if the window is gone by the time
        // it runs.
        QPointer<MCHomeWC> self(this);
        corvanel::Dispatch::main([self] {
            if (self) {
                self->showMinimized();
            }
        });
        return;
    }
    QMainWindow::keyPressEvent(event);
}
