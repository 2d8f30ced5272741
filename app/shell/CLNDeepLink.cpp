#include "shell/CLNDeepLink.h"

#include "shell/AccountBiz.h"
#include "shell/AppNotifications.h"
#include "shell/IsolatedText.h"

#include "shell/MCGlobal.h"
#include "shell/MCHomeWC.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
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

// Asks before anything is joined; `agreed` runs only when the user chose to join, `declined`
// when the user said no or closed the question (not when a newer link replaced it).
void confirm(const QString& text, std::function<void()> agreed, std::function<void()> declined)
{
    if (QMessageBox* previous = openConfirmation()) {
        previous->setProperty("replaced", true);
        previous->close(); // the newest link is the one the user just clicked
        previous->deleteLater();
    }
    QWidget* parent = MCHomeWC::homeWindow() ? static_cast<QWidget*>(MCHomeWC::homeWindow()) : UICommon::currentWindow();
    auto* box = new QMessageBox(QMessageBox::Question, tr("加入会议"), text, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("deepLinkConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText); // names come from the call server
    QPushButton* join = box->addButton(tr("加入"), QMessageBox::AcceptRole);
    join->setObjectName(QStringLiteral("deepLinkJoin"));
    QPushButton* cancel = box->addButton(tr("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("deepLinkCancel"));
    box->setDefaultButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box,
        [box, join, agreed = std::move(agreed), declined = std::move(declined)] {
            if (box->clickedButton() == join) {
                agreed();
            } else if (!box->property("replaced").toBool() && declined) {
                declined();
            }
        });
    openConfirmation() = box;
    if (parent) {
        parent->show();
        parent->raise();
        parent->activateWindow();
    }
    box->open();
}

// Says why a link's join ends here (nothing when `words` is empty). The guest session the link
// began ends with it, and the words are said on the login window its logout leaves: a message
// shown before the logout would go with its window unread.
void endJoin(bool asGuest, const QString& words)
{
    if (asGuest && UserConfig::isGuestUser()) {
        // Only a null text leaves the login window without a message.
        UserConfig::logoutWithErrMsg(words.isEmpty() ? QString() : words);
    } else if (!words.isEmpty()) {
        UICommon::showError(words);
    }
}

// Reads the session from the call server, then asks the question that names its host; a
// session that cannot be read is said without a question. `asGuest`: the guest session this
// link began, ended again unless the user joins.
void askAbout(const DeepLinkAction& action, bool asGuest)
{
    const auto& describe = ShellHooks::instance().describeMeeting;
    if (!describe) {
        corvanel::logInfo(QStringLiteral("join link: no call windows in this build"));
        endJoin(asGuest, tr("无法加入会议"));
        return;
    }
    UICommon::showLoading(tr("正在加入会议"));
    describe(action.sessionId, [action, asGuest](bool ok, const QString& hostName, qint64) {
        UICommon::hideLoading();
        if (!ok) {
            endJoin(asGuest, tr("无法加入会议"));
            return;
        }
        confirm(CLNDeepLink::confirmationText(action, asGuest, hostName),
            [action, asGuest] {
                CLNDeepLink::_joinAgoraMeetingWithSessionId(action.sessionId, action.callType,
                    [asGuest](const QString& words) { endJoin(asGuest, words); });
            },
            [asGuest] { endJoin(asGuest, QString()); });
    });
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

QString CLNDeepLink::confirmationText(const DeepLinkAction& action, bool asGuest, const QString& hostName)
{
    // The host's name is the call server's: kept apart from the words around it.
    const QString host = IsolatedText::isolated(hostName);
    QString text;
    if (hostName.isEmpty()) {
        text = action.isVideo() ? tr("是否加入视频会议？加入后将打开麦克风和摄像头。") : tr("是否加入语音会议？加入后将打开麦克风。");
    } else {
        text = action.isVideo() ? tr("是否加入%1的视频会议？加入后将打开麦克风和摄像头。").arg(host)
                                : tr("是否加入%1的语音会议？加入后将打开麦克风。").arg(host);
    }
    if (asGuest) {
        text += QLatin1Char('\n') + tr("您尚未登录，将以访客身份加入。");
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
        if (step.asGuest) {
            _guestJoinAgoraMeetingWithSessionId(action.sessionId, action.callType);
        } else {
            askAbout(action, false);
        }
        return;
    }
}

void CLNDeepLink::_joinAgoraMeetingWithSessionId(const QString& sessionId, qint64 callType,
    std::function<void(const QString& words)> failed)
{
    const auto fail = [failed](const QString& words) {
        if (failed) {
            failed(words);
        } else if (!words.isEmpty()) {
            UICommon::showError(words);
        }
    };
    const auto& join = ShellHooks::instance().joinMeeting;
    if (!join) {
        corvanel::logInfo(QStringLiteral("join link: no call windows in this build"));
        fail(tr("无法加入会议"));
        return;
    }
    UICommon::showLoading(tr("正在加入会议"));
    join(sessionId, callType, [fail](ShellHooks::JoinResult result, const QString& error) {
        UICommon::hideLoading();
        if (result == ShellHooks::JoinResult::Joined) {
            return;
        }
        // One message per failure: the call windows' own, the service's, or ours.
        fail(result == ShellHooks::JoinResult::Failed ? (error.isEmpty() ? tr("无法加入会议") : error) : QString());
    });
}

void CLNDeepLink::_guestJoinAgoraMeetingWithSessionId(const QString& sessionId, qint64 callType)
{
    const QString deviceCode = UICommon::deviceIdentityCode();
    // The guest login comes first and takes a moment: the user sees that the join is under way.
    // Nothing is joined yet: the meeting is read with it, then the user is asked.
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
            // The login window's QR code can log nobody in while the guest's session lasts.
            corvanel::NotificationCenter::defaultCenter().post(kNotifyLoginQRCodeNeedChanged);
            // The link logs in as the guest, as after an account login: a link still open from an
            // earlier session (a guest logged out with its call) would otherwise stay logged out.
            CLNMessageSocketMgr::sharedInstance().sendTokenSN();
            // The call's events (someone joins, the host removes the guest, the call ends) reach
            // the call windows as they do a colleague's.
            DataSetup::installMessagingDelegate();
            UserConfig::loadServerConfig([sessionId, callType](bool loaded, const QString&) {
                if (loaded) {
                    DeepLinkAction action;
                    action.kind = DeepLinkAction::Kind::JoinMeeting;
                    action.sessionId = sessionId;
                    action.callType = callType;
                    askAbout(action, true);
                } else {
                    endJoin(true, tr("加载服务器配置错误，请重试"));
                }
            });
        });
}
