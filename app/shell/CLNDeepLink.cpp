#include "shell/CLNDeepLink.h"

#include "shell/MCGlobal.h"
#include "shell/MCHomeWC.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <platform/Logger.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("CLNDeepLink", text);
}

QPointer<QMessageBox>& openConfirmation()
{
    static QPointer<QMessageBox> box;
    return box;
}

// Asks before anything is joined; `agreed` runs only when the user chose to join.
void confirm(const DeepLinkAction& action, bool asGuest, std::function<void()> agreed)
{
    if (QMessageBox* previous = openConfirmation()) {
        previous->close(); // the newest link is the one the user just clicked
        previous->deleteLater();
    }
    QWidget* parent = MCHomeWC::homeWindow() ? static_cast<QWidget*>(MCHomeWC::homeWindow()) : UICommon::currentWindow();
    auto* box = new QMessageBox(QMessageBox::Question, tr("加入会议"), CLNDeepLink::confirmationText(action, asGuest),
        QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("deepLinkConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText); // the session id comes from outside
    QPushButton* join = box->addButton(tr("加入"), QMessageBox::AcceptRole);
    join->setObjectName(QStringLiteral("deepLinkJoin"));
    QPushButton* cancel = box->addButton(tr("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("deepLinkCancel"));
    box->setDefaultButton(cancel);
    QObject::connect(join, &QPushButton::clicked, box, [agreed = std::move(agreed)] { agreed(); });
    openConfirmation() = box;
    if (parent) {
        parent->show();
        parent->raise();
        parent->activateWindow();
    }
    box->open();
}

} // namespace

void CLNDeepLink::install()
{
    ShellHooks::instance().handleDeepLink = [](const QUrl& url) { handleURL(url); };
}

QString CLNDeepLink::joinHost()
{
    return corvanel::UserDefaults::standard().stringValue(QStringLiteral("meetingLinkHost"), DeepLinkParser::defaultJoinHost());
}

DeepLinkAction CLNDeepLink::actionForURL(const QUrl& url)
{
    return DeepLinkParser::parse(url, MCGlobal::serverURL(), joinHost());
}

QMessageBox* CLNDeepLink::confirmation()
{
    return openConfirmation();
}

QString CLNDeepLink::confirmationText(const DeepLinkAction& action, bool asGuest)
{
    QString text = action.isVideo() ? tr("是否加入视频会议“%1”？加入后将打开麦克风和摄像头。").arg(action.sessionId)
                                    : tr("是否加入语音会议“%1”？加入后将打开麦克风。").arg(action.sessionId);
    if (asGuest) {
        text += QLatin1Char('\n') + tr("您尚未登录，将以访客身份登录后加入。");
    }
    return text;
}

void CLNDeepLink::handleURL(const QUrl& url)
{
    const DeepLinkAction action = actionForURL(url);
    if (action.kind == DeepLinkAction::Kind::Ignore) {
        corvanel::logInfo(QStringLiteral("link ignored: %1").arg(action.reason));
        // A meeting link the user followed and we cannot read is said, not silently dropped.
        if (url.scheme().compare(QLatin1String("corvanel"), Qt::CaseInsensitive) == 0
            && url.host().startsWith(QLatin1String("newmeeting."), Qt::CaseInsensitive)) {
            UICommon::showError(tr("会议链接无效"));
        }
        return;
    }
    const DeepLinkStep step
        = DeepLinkParser::dispatch(action, UserConfig::getUserAlreadyLogin(), UserConfig::isGuestUser());
    switch (step.kind) {
    case DeepLinkStep::Kind::Nothing:
        corvanel::logInfo(QStringLiteral("meeting link ignored: nobody is logged in"));
        return;
    case DeepLinkStep::Kind::ShowMeeting:
        if (const auto& show = ShellHooks::instance().showMeetingWithScheme) {
            show(step.meetingLink, step.audit);
        } else {
            corvanel::logInfo(QStringLiteral("meeting link ignored: no classic meetings in this build"));
        }
        return;
    case DeepLinkStep::Kind::ConfirmJoin:
        confirm(action, step.asGuest, [action, asGuest = step.asGuest] {
            if (asGuest) {
                _guestJoinAgoraMeetingWithSessionId(action.sessionId, action.callType);
            } else {
                _joinAgoraMeetingWithSessionId(action.sessionId, action.callType);
            }
        });
        return;
    }
}

void CLNDeepLink::_joinAgoraMeetingWithSessionId(const QString& sessionId, qint64 callType, std::function<void()> finishBlock)
{
    const auto& join = ShellHooks::instance().joinMeeting;
    if (!join) {
        corvanel::logInfo(QStringLiteral("join link: no call windows in this build"));
        UICommon::showError(tr("无法加入会议"));
        if (finishBlock) {
            finishBlock();
        }
        return;
    }
    UICommon::showLoading(tr("正在加入会议"));
    join(sessionId, callType, [finishBlock](ShellHooks::JoinResult result, const QString& error) {
        UICommon::hideLoading();
        if (result == ShellHooks::JoinResult::Joined) {
            return;
        }
        // One message per failure: the call windows' own, the service's, or ours.
        if (result == ShellHooks::JoinResult::Failed) {
            UICommon::showError(error.isEmpty() ? tr("无法加入会议") : error);
        }
        if (finishBlock) {
            finishBlock();
        }
    });
}

void CLNDeepLink::_guestJoinAgoraMeetingWithSessionId(const QString& sessionId, qint64 callType)
{
    const QString deviceCode = UICommon::deviceIdentityCode();
    // The guest login comes first and takes a moment: the user sees that the join is under way.
    UICommon::showLoading(tr("正在加入会议"));
    // The server knows guest clients by this operating-system name.
    CLNAccountBiz::guestLoginWithDeviceCode(deviceCode, QStringLiteral("IOS"), QCoreApplication::applicationVersion(),
        [sessionId, callType](bool success, const QString& message) {
            UICommon::hideLoading();
            if (!success) {
                UICommon::showError(message.isEmpty() ? tr("无法加入会议") : message);
                return;
            }
            const QString userId = CLNCommonConfig::currentUserId();
            UserConfig::setLoginAccout(userId, userId, QString(), CLNCommonConfig::currentUserToken(),
                CLNCommonConfig::currentUserTokenSN(), QString(), CLNCommonConfig::currentUserDomain(), false, QString(),
                QString(), QString(), QString(), false);
            UserConfig::setGuestUser(true);
            UserConfig::loadServerConfig([sessionId, callType](bool loaded, const QString&) {
                if (loaded) {
                    _joinAgoraMeetingWithSessionId(sessionId, callType, [] { _guestLogout(); });
                } else {
                    UICommon::showError(tr("加载服务器配置错误，请重试"));
                    _guestLogout();
                }
            });
        });
}

void CLNDeepLink::_guestLogout()
{
    UserConfig::logout();
}
