/*
 * Runs the application from launch to quit, and relays message notifications while a user is
 * logged in. launch builds the home window first, because the tray item, badge, chat menu and
 * timers set up afterwards work on it. Quit requests, including those from signals, go through
 * requestQuit, which ends the session before the program; the final clean-up hangs on aboutToQuit
 * and on the destructor and runs once. Parts talk to each other mainly through the default
 * notification centre and the optional ShellHooks functions. MCNotifyCenter, at the end, is a
 * single object created by onLogin and deleted by onLogout.
 */
#include "shell/AppDelegate.h"

#include "shell/DockBadge.h"
#include "shell/LoginHooks.h"
#include "shell/MCHomeWC.h"
#include "shell/MenubarController.h"
#include "shell/ShellHooks.h"
#include "shell/ShellMessageLink.h"
#include "shell/UICommon.h"
#include "shell/AccountBiz.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNCommon/DateUtil.h>
#include <platform/Clock.h>
#include <platform/DesktopNotifier.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/SingleInstance.h>
#include <platform/SleepMonitor.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>
#include "shell/AppNotifications.h"
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCNotifications.h>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Used only for the upper limit of a day timer's wait, which is two days or 172,800,000 ms and so
// still fits an int.
constexpr qint64 kDayMs = 86'400'000;

// A QPointer clears itself when the delegate is destroyed, so instance() then returns null and not
// a dangling pointer.
QPointer<AppDelegate>& theDelegate()
{
    static QPointer<AppDelegate> delegate;
    return delegate;
}

void diagnostic(const QString& line)
{
    corvanel::Logger::instance().diagnostic(line);
}

// The signal handler only writes a byte; the event loop reads it and quits in order.
int g_quitPipe[2] = { -1, -1 };

// Runs in signal context, where only async-signal-safe calls such as write are allowed; logging or
// Qt calls here could deadlock. The result is ignored because a full pipe already holds bytes that
// will wake the event loop.
void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_quitPipe[1], &byte, 1);
}

// The title is kept untranslated and looked up when the menu is built, since the table is a
// compile-time constant and no translator exists at that point.
struct ChatCommand {
    const char* title;
    QLatin1String notification;
};

// The five conversation commands of the menu; the conversation list applies them to its
// selected conversation.
constexpr ChatCommand kChatCommands[] = {
    { QT_TRANSLATE_NOOP("AppDelegate", "会话置顶"), kNotifyAppMenuChatOnTop },
    { QT_TRANSLATE_NOOP("AppDelegate", "查看信息"), kNotifyAppMenuChatViewDetail },
    { QT_TRANSLATE_NOOP("AppDelegate", "消息免打扰"), kNotifyAppMenuChatNoInterrupt },
    { QT_TRANSLATE_NOOP("AppDelegate", "从会话列表移除"), kNotifyAppMenuChatRemove },
    { QT_TRANSLATE_NOOP("AppDelegate", "清空聊天记录"), kNotifyAppMenuChatClear },
};

} // namespace

AppDelegate::AppDelegate(ShellEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    theDelegate() = this;
}

// The clean-up comes first, while the home window still exists. The badge observer and the notice
// fallback hold a raw pointer to this object, so both must be replaced by empty functions before
// it goes.
AppDelegate::~AppDelegate()
{
    applicationShouldTerminate();
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    DockBadge::setObserver({});
    corvanel::DesktopNotifier::shared().setFallback({});
    delete m_homeWC;
}

AppDelegate* AppDelegate::instance()
{
    return theDelegate();
}

// The login hooks are installed before the home window is created and loaded. When the window
// refuses to load, marking the delegate as terminated makes the destructor skip the flush of the
// conversation cache, and the caller gets false.
bool AppDelegate::launch()
{
    applicationWillFinishLaunching();
    LoginHooks::install();
    m_homeWC = new MCHomeWC(m_environment);
    if (!m_homeWC->windowDidLoad()) {
        m_terminated = true; // a second copy: nothing to flush or remove
        return false;
    }
    applicationDidFinishLaunching();
    if (!m_environment.launchURL.isEmpty()) {
        const QString url = m_environment.launchURL;
        // The URL is handled through the main queue, and the guarded pointer is tested because the
        // delegate may be gone by the time the block runs.
        corvanel::Dispatch::main([this, self = QPointer<AppDelegate>(this), url] {
            if (self) {
                handleGetURLEvent(url);
            }
        });
    }
    return true;
}

void AppDelegate::applicationWillFinishLaunching()
{
    StartupTrace::step(QStringLiteral("urlHandler"));
    if (m_environment.singleInstance) {
        connect(m_environment.singleInstance.get(), &corvanel::SingleInstance::messageReceived, this,
            &AppDelegate::handleGetURLEvent);
    }
}

void AppDelegate::applicationDidFinishLaunching()
{
    StartupTrace::step(QStringLiteral("launched:notices"));
    corvanel::DesktopNotifier::shared().removeAllDelivered();

    StartupTrace::step(QStringLiteral("launched:statusItem"));
    m_menubarController = new MenubarController(this);
    connect(m_menubarController, &MenubarController::activateRequested, this, [this] {
        if (m_homeWC) {
            m_homeWC->showNormal();
            m_homeWC->raise();
            m_homeWC->activateWindow();
        }
    });
    // Without a tray controller the fallback returns false, which tells the notifier that the
    // notice was not shown.
    corvanel::DesktopNotifier::shared().setFallback([this](const corvanel::DesktopNotice& notice) {
        return m_menubarController && m_menubarController->showMessage(notice.title, notice.body);
    });
    connect(m_menubarController, &MenubarController::messageClicked, this,
        [] { corvanel::DesktopNotifier::shared().fallbackActivated(); });
    // The observer hears of later changes only, so the label already set is applied by hand right
    // after it.
    DockBadge::setObserver([this](const QString& label) { applyBadge(label); });
    applyBadge(DockBadge::label());

    StartupTrace::step(QStringLiteral("launched:activate"));
    if (m_homeWC) {
        m_homeWC->raise();
        m_homeWC->activateWindow();
    }

    StartupTrace::step(QStringLiteral("launched:dayTimer"));
    armDayTimer();

    StartupTrace::step(QStringLiteral("launched:sleepWake"));
    fileNotifications();

    StartupTrace::step(QStringLiteral("launched:chatMenu"));
    setupChatMenu();

    // The last notice of a session must not keep the next session's first one away.
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyOnLogout, this, [](const auto&) { UICommon::resetSysNotifyHistory(); });
    // A screenshot selection ends when the application is left.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationInactive || state == Qt::ApplicationHidden) {
            corvanel::NotificationCenter::defaultCenter().post(kNotifyScreenSnapCancel);
        }
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationShouldTerminate);
}

void AppDelegate::requestQuit()
{
    // What the workers still do gets what is left of a quit's seconds, not seconds of its own.
    corvanel::Dispatch::endBy(QDeadlineTimer(UserConfig::kQuitEndMs));
    // With no session to end, or with a logout already under way, the event loop is left at once.
    // A second quit request during a slow logout therefore does not start another logout.
    if (!UserConfig::getUserAlreadyLogin() || UserConfig::logoutInProgress()) {
        QCoreApplication::exit(0);
        return;
    }
    if (MCHomeWC* home = MCHomeWC::homeWindow()) {
        // The frame is saved while the session still exists, because it is stored per user.
        NCLoginHelper::saveUserWindowFrame(home);
        // Hidden before the session ends: the open chat hands its typed text over as a draft,
        // which the list written back at the end of the session keeps for the next start.
        home->hide();
    }
    UserConfig::logoutAndTernimate();
}

// The handlers are installed last, once the pipe and its notifier exist, so a signal cannot write
// to an unopened pipe. Both ends are non-blocking: the handler must not hang on a full pipe, and
// the read loop must end on an empty one. The close-on-exec flag keeps child processes from
// inheriting the descriptors.
void AppDelegate::handleQuitSignals()
{
    if (g_quitPipe[0] < 0 && ::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        corvanel::logWarning(QStringLiteral("quit signals: no pipe; SIGINT and SIGTERM end the program at once"));
        return;
    }
    auto* notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        char bytes[16];
        // Drains the pipe, so several signals that arrived together lead to one quit and the
        // notifier does not fire again for old bytes.
        while (::read(g_quitPipe[0], bytes, sizeof bytes) > 0) {
        }
        diagnostic(QStringLiteral("收到退出信号"));
        requestQuit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// Reached from aboutToQuit and again from the destructor; the flag lets the first call do the work
// and turns the second into a no-op. It is set before the flush, so a call made from within the
// flush returns too.
void AppDelegate::applicationShouldTerminate()
{
    if (m_terminated) {
        return;
    }
    m_terminated = true;
    diagnostic(QStringLiteral("App将要退出"));
    if (const auto& flush = ShellHooks::instance().flushConversationCache) {
        flush();
    }
    delete m_menubarController; // removes the tray item
}

// Takes URLs from the launch arguments and from messages of the single-instance channel alike.
// Text without a scheme is not accepted: "abc" parses as a relative URL and becomes an empty QUrl.
// The notification is still posted and the hook still called in that case, so the hook must cope
// with an empty URL.
void AppDelegate::handleGetURLEvent(const QString& urlText)
{
    const QUrl url(urlText, QUrl::StrictMode);
    const QUrl valid = url.isValid() && !url.scheme().isEmpty() ? url : QUrl();
    diagnostic(QStringLiteral("Corvanel通过URL唤起 %1").arg(valid.toString()));
    corvanel::NotificationCenter::defaultCenter().post(kNotifyHandleOpenURL);
    if (const auto& handle = ShellHooks::instance().handleDeepLink) {
        handle(valid);
    } else {
        corvanel::logInfo(QStringLiteral("deep links are not handled in this build"));
    }
}

QDateTime AppDelegate::nextMidnight(const QDateTime& now)
{
    return DateUtil::dateWithoutHourMinuteSecond(now.addSecs(86400));
}

qint64 AppDelegate::msecsToNextMidnight(const QDateTime& now)
{
    return now.msecsTo(nextMidnight(now));
}

void AppDelegate::armDayTimer()
{
    m_timerOnDay1 = new QTimer(this);
    m_timerOnDay1->setSingleShot(true);
    m_timerOnDay1->setTimerType(Qt::PreciseTimer); // a coarse day timer may be off by an hour
    connect(m_timerOnDay1, &QTimer::timeout, this, [this] { dayChanged(true); });
    startAtNextMidnight(m_timerOnDay1, corvanel::Clock::now());
}

// The two terms of the wait add up to the time from the present to the midnight that follows
// `from`. If a timer fires at 23:59:59, dayChanged passes 00:00:59 of the next day: 86,341 s to
// the midnight after it plus the 60 s of margin make 86,401 s on a day of 24 hours. Measured from
// 23:59:59 itself, the wait would be one second and the same midnight would be handled twice. A
// wait of zero or less becomes 1 ms.
void AppDelegate::startAtNextMidnight(QTimer* timer, const QDateTime& from)
{
    // Rule time, so tests can shrink a day (and move the clock).
    const qint64 wait = msecsToNextMidnight(from) + corvanel::Clock::now().msecsTo(from);
    timer->start(corvanel::Clock::scaled(static_cast<int>(std::clamp<qint64>(wait, 1, kDayMs * 2))));
}

// The first midnight posts a different notification from the later ones. The first timer is
// single-shot and not started again; the second is created here once and re-armed after each
// firing, so the chain goes on as long as this method reaches its end.
void AppDelegate::dayChanged(bool first)
{
    if (const auto& update = ShellHooks::instance().updateTimeDisplayForANewDay) {
        update();
    }
    const QString name
        = first ? kNotifyDialogListDraftChanged : kNotifyDialogListJustReload;
    corvanel::NotificationCenter::defaultCenter().postOnMain(name);
    // Every later day is armed at its own local midnight rather than 86,400 s on, so days of
    // 23 or 25 hours stay right. A minute's margin keeps a timer that fired a moment early
    // from firing twice for one midnight.
    if (!m_timerOnDay2) {
        m_timerOnDay2 = new QTimer(this);
        m_timerOnDay2->setSingleShot(true);
        m_timerOnDay2->setTimerType(Qt::PreciseTimer);
        connect(m_timerOnDay2, &QTimer::timeout, this, [this] { dayChanged(false); });
    }
    startAtNextMidnight(m_timerOnDay2, corvanel::Clock::now().addSecs(60));
}

// The signals are connected before the monitor starts, so an event right after the start is not
// missed.
void AppDelegate::fileNotifications()
{
    if (!m_environment.sleepMonitor) {
        return;
    }
    connect(m_environment.sleepMonitor.get(), &corvanel::SleepMonitor::willSleep, this, &AppDelegate::receiveSleepNote);
    connect(m_environment.sleepMonitor.get(), &corvanel::SleepMonitor::didWake, this, &AppDelegate::receiveWakeNote);
    if (!m_environment.sleepMonitor->start()) {
        corvanel::logInfo(QStringLiteral("no sleep and wake events on this system"));
    }
}

// The link is cut on purpose with reconnecting turned off, so receiveWakeNote has to call connect
// to bring it back.
void AppDelegate::receiveSleepNote()
{
    diagnostic(QStringLiteral("receiveSleepNote: %1").arg(QStringLiteral("PrepareForSleep")));
    corvanel::logInfo(QStringLiteral("发现系统休眠，主动断开MINA链接"));
    ShellMessageLink::disConnectAndNotReConnect();
}

void AppDelegate::receiveWakeNote()
{
    diagnostic(QStringLiteral("receiveWakeNote: %1").arg(QStringLiteral("PrepareForSleep")));
    ShellMessageLink::connect();
}

void AppDelegate::setIncomingPanelVisible(bool visible)
{
    if (m_menubarController) {
        m_menubarController->setHasActiveIcon(visible);
    }
}

// Clearing first keeps a second call from doubling the entries. The notification name is captured
// by value because it is a local of the loop, while the action outlives it.
void AppDelegate::setupChatMenu()
{
    if (!m_homeWC) {
        return;
    }
    QMenu* menu = m_homeWC->chatMenu();
    menu->clear();
    for (const ChatCommand& command : kChatCommands) {
        QAction* action = menu->addAction(QCoreApplication::translate("AppDelegate", command.title));
        const QString name = command.notification;
        connect(action, &QAction::triggered, this,
            [name] { corvanel::NotificationCenter::defaultCenter().post(name); });
    }
}

// A label of "3" gives the window title "Corvanel (3)"; an empty label takes the brackets away
// again.
void AppDelegate::applyBadge(const QString& label)
{
    if (m_menubarController) {
        m_menubarController->setBadgeLabel(label);
    }
    if (m_homeWC) {
        m_homeWC->setWindowTitle(label.isEmpty() ? QStringLiteral("Corvanel")
                                                 : QStringLiteral("Corvanel (%1)").arg(label));
    }
}

// ---- MCNotifyCenter -------------------------------------------------------------------------

namespace {

// Returned as a reference to the pointer, so onLogin and onLogout can set it. It is null whenever
// no session is established, which is what exists() reports.
MCNotifyCenter*& relay()
{
    static MCNotifyCenter* instance = nullptr;
    return instance;
}

} // namespace

// The observers live exactly as long as this object: deleting it at logout removes them, so a
// kick-off that arrives without a session triggers no logout here.
MCNotifyCenter::MCNotifyCenter()
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyCLNMessageIncomingNewMessage, this, [](const auto&) {
        corvanel::NotificationCenter::defaultCenter().post(kNotifyMessageUpdated);
    });
    // Posted once each time the link starts waiting for the store: said once, not per batch.
    center.observe(kNotifyMessageStoreFailed, this, [](const auto&) {
        UICommon::xalert(tr("磁盘空间不足，收到的消息暂时无法保存。请释放磁盘空间，之后消息会继续收到，不会丢失。"
                            "如果在此之前退出，可打开相应的聊天，点击输入框右上方的“历史消息”找到这些消息。"));
    });
    // Posted once per run of refused attempts, so the link's retries do not repeat it.
    center.observe(kNotifyConnectCertificateRefused, this, [](const corvanel::Notification& n) {
        sayCertificateRefused(n.userInfo.value(kNotifyKeyReason).toString());
    });
    center.observe(kNotifyMessageUserKickOff, this, [](const auto&) {
        if (const auto& logout = ShellHooks::instance().logout) {
            logout();
        } else {
            corvanel::logWarning(QStringLiteral("kick-off received, but no logout is installed"));
        }
    });
}

MCNotifyCenter::~MCNotifyCenter()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

void MCNotifyCenter::sayCertificateRefused(const QString& reason)
{
    UICommon::xalert(tr("消息服务器的证书未通过验证，连接已被拒绝，暂时无法收发消息。请联系管理员。")
        + (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason));
}

// A repeated call while the relay exists does nothing, so observers are not registered twice and a
// past refusal is not announced again.
void MCNotifyCenter::onLogin()
{
    if (!relay()) {
        relay() = new MCNotifyCenter;
        // The link starts before anyone logs in: a refusal it announced then reached no one.
        const QString refusal = CLNMessageSocketMgr::sharedInstance().certificateRefusal();
        if (!refusal.isEmpty()) {
            sayCertificateRefused(refusal);
        }
    }
}

// Deleting a null pointer is harmless, so this may be called without a login. The pointer must be
// reset, or the next onLogin would take the deleted relay for a live one.
void MCNotifyCenter::onLogout()
{
    delete relay();
    relay() = nullptr;
}

bool MCNotifyCenter::exists()
{
    return relay() != nullptr;
}
