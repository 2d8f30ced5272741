#include "calls/CallsArea.h"

#include "calls/CLNActionDelegateHandler.h"
#include "calls/MCAGVideoWC.h"
#include "calls/MCAGWC.h"
#include "calls/MCCreateMeetingDialogs.h"
#include "calls/MeetingLinkJoin.h"
#include "calls/XMUtil.h"
#include "shell/ShellHooks.h"

#include <media/MediaLog.h>
#include <platform/Logger.h>

#include <CLNCommon/CLNNotifications.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>

#include <memory>
#include <utility>

namespace {

// How long logout and quit wait for the call server to take the exit report.
constexpr int kLeaveBeforeLogoutMs = 3000;

} // namespace

void CallsArea::install()
{
    ShellHooks& hooks = ShellHooks::instance();
    hooks.installActionDelegate = [] { CLNActionDelegateHandler::createDelegate(); };
    hooks.refreshMediaAppId = [] { XMUtil::setupAgoraId(); };
    hooks.showCreateVideoMeeting = [](QWidget* parent) { MCCreateVideoMeetingVC::showInParent(parent); };
    hooks.showCreateAudioMeeting = [](QWidget* parent) { MCCreateAudioMeetingVC::showInParent(parent); };
    XMUtil::setWindows({ [] { MCAGWC::showAudioControlPanel(); }, [] { MCAGVideoWC::showMakingCall(); } });
    MeetingLinkJoin::install();
    media::setLogSink([](media::LogLevel level, const QString& line) {
        if (level == media::LogLevel::Warning) {
            corvanel::logWarning(QStringLiteral("media: %1").arg(line));
        } else {
            corvanel::logInfo(QStringLiteral("media: %1").arg(line));
        }
    });
    // Logout and quit leave the call while the session still lets the exit report through, but
    // wait no longer than a moment for the call server.
    hooks.leaveCallBeforeLogout = [](std::function<void()> then) {
        auto once = std::make_shared<std::function<void()>>(std::move(then));
        auto run = [once] {
            if (auto then = std::exchange(*once, {})) {
                then();
            }
        };
        XMUtil::endForLogout(run);
        corvanel::Dispatch::after(kLeaveBeforeLogoutMs, run);
    };
    // A call does not outlive the session it belongs to.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        corvanel::NotificationCenter::defaultCenter().observe(kNotifyOnLogout, app, [](const corvanel::Notification&) {
            XMUtil::endForLogout();
        });
    }
}
