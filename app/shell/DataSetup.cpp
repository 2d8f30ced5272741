// The post-login data set-up and the move into the home screen.

#include "shell/AccountBiz.h"

#include "shell/HelperClient.h"
#include "shell/HomePlaceholderView.h"
#include "shell/MCHomeWC.h"
#include "shell/SettingsKeys.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/M2MessageBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/UserDefaults.h>

#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>

namespace {

bool& historyFlag()
{
    static bool flag = false;
    return flag;
}

void diagnostic(const QString& line)
{
    corvanel::Logger::instance().diagnostic(line);
}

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
    // The conversation list is built when the message database opens and cleared at logout.
    MCChatBiz::installStoreHooks();
    ShellHooks& hooks = ShellHooks::instance();
    hooks.flushConversationCache = [] { MCChatBiz::flushConversationCache(); };
    hooks.updateTimeDisplayForANewDay = [] { MCChatBiz::updateTimeDisplayForANewDay(); };
    historyFlag() = CLNMessageDBUtil::initDB();
    CLNMessageDBUtil::markSendingMessagesFailed();
    if (reloadConfig) {
        UserConfig::loadServerConfig({});
    }
    diagnostic(QStringLiteral("智能下载通讯录"));
    C2Biz::downloadContactWithForce(false, [] {
        C2Biz::updateEmployStateAndNotifyUI();
        if (C2Biz::findRootDeptId().isEmpty()) {
            C2Biz::downloadContactWithForce(true, [] { C2Biz::updateEmployStateAndNotifyUI(); },
                [] { diagnostic(QStringLiteral("强制下载通讯录失败")); });
        }
    }, [] { diagnostic(QStringLiteral("智能下载通讯录失败")); });
    MCGroupBiz::downloadAllGroupAndSave2DB([](bool success, const auto&) {
        if (!success) {
            diagnostic(QStringLiteral("下载群组信息失败"));
        }
    });
    if (historyFlag()) {
        // A database created at this login starts empty: the recent sessions come from the server.
        M2MessageBiz::loadHistoryConversation();
    }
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
    corvanel::logInfo(QStringLiteral("messaging call-back object not installed (call controller not in this build)"));
}

void DataSetup::setupAgoraId()
{
    if (const auto& refresh = ShellHooks::instance().refreshMediaAppId) {
        refresh();
        return;
    }
    corvanel::logInfo(QStringLiteral("media-engine application id not refreshed (call controller not in this build)"));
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
        home = new HomePlaceholderView;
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
    const QRect frame = window ? window->geometry() : QRect();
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
