// The post-login data set-up and the move into the home screen.

#include "shell/AppNotifications.h"
#include "shell/AccountBiz.h"

#include "shell/HelperClient.h"
#include "shell/MCHomeVC.h"
#include "shell/MCHomeWC.h"
#include "shell/SettingsKeys.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CLNAgoraConfig.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Notifications.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNMessage/CLNActionDelegate.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/M2MessageBiz.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace {

bool& historyFlag()
{
    static bool flag = false;
    return flag;
}

// The session (by its token) told that the server's directory is too large to load (GUI thread).
QString& tooLargeToldTo()
{
    static QString session;
    return session;
}

void diagnostic(const QString& line)
{
    corvanel::Logger::instance().diagnostic(line);
}

// The messaging library's call-back object until the call controller takes its place: the
// directory changes reach the directory; call events have no window to go to yet. Called on
// the link's read queue.
class SessionActionDelegate : public CLNActionDelegate {
public:
    void agoraIncomingCall(const Employ&, const QString&, const QString& sessionId, bool, const QVariantMap&) override
    {
        skipped("incoming call", sessionId);
    }
    void agoraEmployIn(const Employ&, const QVariant&, const QString& sessionId, const QVariantMap&) override
    {
        skipped("member in", sessionId);
    }
    void agoraEmployOut(const Employ&, const QString& sessionId, const QVariantMap&) override
    {
        skipped("member out", sessionId);
    }
    void agoraEmployReject(const Employ&, const QString& sessionId, const QVariantMap&) override
    {
        skipped("member refused", sessionId);
    }
    void agoraEmployMuted(const Employ&, const QString& sessionId, const QVariantMap&) override
    {
        skipped("member muted", sessionId);
    }
    void agoraEmployUnmuted(const Employ&, const QString& sessionId, const QVariantMap&) override
    {
        skipped("member unmuted", sessionId);
    }
    void agoraEmployNeedOut(const Employ&, const QString& sessionId, const QVariantMap&) override
    {
        skipped("member leaving", sessionId);
    }
    void agoraEnded(const QString& sessionId, const QVariantMap&) override { skipped("call ended", sessionId); }
    void telEmployNoAnswer(const Employ&, const QString& sessionId, const QVariantMap&) override
    {
        skipped("no answer", sessionId);
    }
    void telEmployRinging(const Employ&, const QString& sessionId, const QVariantMap&) override
    {
        skipped("ringing", sessionId);
    }
    void telEmployFailed(const Employ&, const QString& sessionId, const QVariantMap&) override
    {
        skipped("call failed", sessionId);
    }

    void contactUpdated() override { DataSetup::directoryChanged(); }

private:
    static void skipped(const char* what, const QString& sessionId)
    {
        corvanel::logInfo(QStringLiteral("call event (%1) of session %2 not shown: no call windows in this build")
                              .arg(QLatin1String(what), sessionId));
    }
};

} // namespace

void DataSetup::downloadData4login()
{
    _downloadWithoutConfig(false);
}

void DataSetup::_downloadWithoutConfig(bool reloadConfig)
{
    if (!UserConfig::getUserAlreadyLogin()) {
        return;
    }
    CLNContactDBUtil::initDB();
    C2Biz::warmUpSearchIndex();
    followDirectory();
    // The conversation list is built when the message database opens and cleared at logout.
    MCChatBiz::installStoreHooks();
    ShellHooks& hooks = ShellHooks::instance();
    hooks.flushConversationCache = [] { MCChatBiz::flushConversationCache(); };
    hooks.updateTimeDisplayForANewDay = [] { MCChatBiz::updateTimeDisplayForANewDay(); };
    historyFlag() = CLNMessageDBUtil::initDB();
    CLNMessageDBUtil::markSendingMessagesFailed();
    if (hooks.userStoreOpened) {
        hooks.userStoreOpened();
    }
    if (reloadConfig) {
        UserConfig::loadServerConfig({});
    }
    // A database created at this login starts empty: the recent sessions come from the server,
    // once the directory and the groups are in, so their titles and senders read as names.
    // (What was listed before the directory came follows it when it comes: followDirectory.)
    auto pending = std::make_shared<std::atomic<int>>(2);
    const auto oneReady = [pending, fresh = historyFlag()] {
        if (--*pending == 0 && fresh) {
            M2MessageBiz::loadHistoryConversation();
        }
    };
    diagnostic(QStringLiteral("智能下载通讯录"));
    // A failed check that leaves the directory without a department would show an empty
    // directory and no word: the user is told, and where to fetch it again.
    // A download that a logout cut short failed for no one: the session it was for is over.
    const auto directoryFailed = [session = UserConfig::getUserToken()](const char* what) {
        corvanel::logWarning(QStringLiteral("DataSetup: %1").arg(QLatin1String(what)));
        // A directory too large to load was told as such: downloading it again will not help.
        if (!C2Biz::findRootDeptId().isEmpty() || tooLargeToldTo() == session) {
            return;
        }
        corvanel::Dispatch::main([session] {
            if (!UserConfig::getUserAlreadyLogin() || UserConfig::getUserToken() != session) {
                return;
            }
            UICommon::showError(QCoreApplication::translate("DataSetup", "通讯录下载失败，请稍后在通讯录中重新下载"));
        });
    };
    C2Biz::downloadContactWithForce(false, [oneReady, directoryFailed] {
        C2Biz::updateEmployStateAndNotifyUI();
        if (C2Biz::findRootDeptId().isEmpty()) {
            C2Biz::downloadContactWithForce(true, [oneReady] {
                C2Biz::updateEmployStateAndNotifyUI();
                oneReady();
            }, [oneReady, directoryFailed] {
                diagnostic(QStringLiteral("强制下载通讯录失败"));
                directoryFailed("the forced directory download failed");
                oneReady();
            });
            return;
        }
        oneReady();
    }, [oneReady, directoryFailed] {
        diagnostic(QStringLiteral("智能下载通讯录失败"));
        directoryFailed("the directory check failed");
        oneReady();
    });
    MCGroupBiz::downloadAllGroupAndSave2DB([oneReady](bool success, const auto&) {
        if (!success) {
            diagnostic(QStringLiteral("下载群组信息失败"));
        }
        oneReady();
    });
    setupAgoraId();
    HelperClient::recordDeviceInfo();
}

bool DataSetup::needLoadHistoryMessage()
{
    return historyFlag();
}

void DataSetup::installMessagingDelegate()
{
    if (const auto& install = ShellHooks::instance().installActionDelegate) {
        install();
        return;
    }
    MCMessageConfig::setActionDelegate(std::make_shared<SessionActionDelegate>());
}

void DataSetup::directoryChanged()
{
    followDirectory();
    C2Biz::downloadContactWithForce(false, {}, {});
}

namespace {

// One pass over the conversations at a time; changes that come during a pass make one more.
struct DirectoryFollow {
    std::mutex lock;
    bool running = false;
    bool again = false;
};

void followPasses(const std::shared_ptr<DirectoryFollow>& follow)
{
    while (true) {
        MCConversationCache::followDirectory();
        std::lock_guard guard(follow->lock);
        if (!std::exchange(follow->again, false)) {
            follow->running = false;
            break;
        }
    }
    corvanel::NotificationCenter::defaultCenter().postOnMain(kNotifyContactUpdated);
}

} // namespace

void DataSetup::followDirectory()
{
    static const bool following = [] {
        // A new directory that could not be loaded leaves the old one on the screen: the user
        // is told so (the library tells once for a run of failures and logs why).
        corvanel::NotificationCenter::defaultCenter().addObserver(kNotifyDirectoryUpdateFailed, [](const corvanel::Notification&) {
            UICommon::showError(QCoreApplication::translate("DataSetup", "新的通讯录未能载入，当前显示的是原来的通讯录"));
        });
        corvanel::NotificationCenter::defaultCenter().addObserver(kNotifyDirectoryTooLarge, [](const corvanel::Notification&) {
            tooLargeToldTo() = UserConfig::getUserToken();
            UICommon::showError(C2Biz::findRootDeptId().isEmpty()
                    ? QCoreApplication::translate("DataSetup", "通讯录过大，本机无法载入，请联系管理员")
                    : QCoreApplication::translate("DataSetup", "新的通讯录过大，未能载入，当前显示的是原来的通讯录"));
        });
        auto follow = std::make_shared<DirectoryFollow>();
        corvanel::NotificationCenter::defaultCenter().addObserver(kNotifyDirectoryChanged, [follow](const corvanel::Notification&) {
            {
                std::lock_guard guard(follow->lock);
                if (follow->running) {
                    follow->again = true;
                    return;
                }
                follow->running = true;
            }
            // Each private chat's colleague is read anew (the change emptied the employee
            // cache): at thousands of chats that is no work for the GUI thread.
            corvanel::Dispatch::global([follow] { followPasses(follow); });
        });
        return true;
    }();
    Q_UNUSED(following);
}

void DataSetup::setupAgoraId()
{
    // The call controller, when built in, asks the call server itself and keeps the call-service
    // configuration in step; one request either way.
    if (const auto& refresh = ShellHooks::instance().refreshMediaAppId) {
        refresh();
        return;
    }
    CLNAgoraConfig::refreshAgoraAppId();
}

// ---- NCLoginHelper --------------------------------------------------------------------------

void NCLoginHelper::comeInHomeWithUserId(const QString&)
{
    const ShellHooks& hooks = ShellHooks::instance();
    if (hooks.addHotKeyMonitor) {
        hooks.addHotKeyMonitor();
    }
    QMainWindow* window = MCHomeWC::homeWindow();
    if (!window) {
        window = qobject_cast<QMainWindow*>(UICommon::currentWindow());
    }
    if (!window) {
        corvanel::logWarning(QStringLiteral("no main window for the home screen"));
        return;
    }
    QWidget* home = hooks.createHomeView ? hooks.createHomeView() : nullptr;
    if (!home) {
        home = new MCHomeVC;
    }
    window->setCentralWidget(home);
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->menuBar()->setVisible(true);

    const QVariantMap frame = corvanel::UserDefaults::standard().mapValue(
        _saveKeyWithUserId(CLNCommonConfig::currentUserId()));
    QSize size;
    if (!frame.isEmpty()) {
        using corvanel::json::toDouble;
        size = QSize(qRound(toDouble(frame.value(QStringLiteral("width")))),
            qRound(toDouble(frame.value(QStringLiteral("height")))));
        window->resize(size);
        window->move(qRound(toDouble(frame.value(QStringLiteral("x")))), qRound(toDouble(frame.value(QStringLiteral("y")))));
    } else {
        size = QSize(qRound(0.83 * UICommon::screenWidth()), qRound(0.83 * UICommon::screenHeight()));
        window->resize(size);
        if (const QScreen* screen = window->screen()) {
            const QRect area = screen->availableGeometry();
            window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
    window->setMinimumSize(std::min(878, size.width()), std::min(500, size.height()));
}

void NCLoginHelper::saveUserWindowFrame(QWidget* window)
{
    // The frame's origin (where move() puts a window) with the content's size (what resize()
    // sets): restored the same way, the window stays where it was.
    const QRect frame = window ? QRect(window->pos(), window->size()) : QRect();
    auto& store = corvanel::UserDefaults::standard();
    store.setValue(_saveKeyWithUserId(CLNCommonConfig::currentUserId()),
        QVariantMap { { QStringLiteral("x"), double(frame.x()) }, { QStringLiteral("y"), double(frame.y()) },
            { QStringLiteral("width"), double(frame.width()) }, { QStringLiteral("height"), double(frame.height()) } });
    store.synchronize();
}

QString NCLoginHelper::_saveKeyWithUserId(const QString& userId)
{
    return QString::fromLatin1(settings::kMainWindowRectFormat).arg(userId);
}
