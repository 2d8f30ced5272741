/*
 * Connects the directory's screens to the shell. install() registers factories for two tabs and
 * two panels, sets the hook that shows an employee card, and starts observing avatar clicks in the
 * chat. The panel factories read their group from the passed map through groupOf(). An avatar
 * click goes to showProfileForAvatar(), which looks up the message's sender and opens the profile
 * through a queued call.
 */
#include "directory/DirectoryArea.h"

#include "directory/MCContactEmployDetailVC.h"
#include "directory/MCEntContactHomeVC.h"
#include "directory/MCGroupHomeVC.h"
#include "directory/MCGroupSettingVC.h"
#include "directory/MCGroupSharedFileVC.h"
#include "shell/AppNotifications.h"
#include "shell/HomeRegistry.h"
#include "shell/ShellHooks.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNMessage/MCMessage.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace {

ChatGroupEntityPtr groupOf(const QVariantMap& userInfo)
{
    // A missing key or a value that cannot be converted gives a default-constructed, null pointer.
    return userInfo.value(kNotifyKeyGroup).value<ChatGroupEntityPtr>();
}

// The profile of a chat message's sender beside the clicked avatar: to the left of the user's
// own avatar at the right end of the row, to the right of another sender's at the left end.
void showProfileForAvatar(const corvanel::Notification& note)
{
    const auto message = note.userInfo.value(kNotifyKeyChatMessage).value<MCMessagePtr>();
    // Held weakly because the profile opens from a queued call, and the view may be deleted before
    // that runs.
    QPointer<QWidget> view = qobject_cast<QWidget*>(note.userInfo.value(kNotifyKeyFromView).value<QObject*>());
    const QRect avatar = note.userInfo.value(kNotifyKeyRect).toRect();
    if (!message || !view) {
        return;
    }
    const EmployEntityPtr employ = C2Biz::findEmployById(message->from());
    // A sender that the lookup does not find opens nothing.
    if (!employ) {
        return;
    }
    const bool own = message->from() == CLNCommonConfig::currentUserId();
    // After the open profile has seen the same click and closed itself.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [view, employ, avatar, own] {
            if (view) {
                MCContactEmployDetailVC::showInParent(view, employ, view, QRect(0, avatar.y(), avatar.width(), avatar.height()),
                    own ? MCContactEmployDetailVC::EdgeRight : MCContactEmployDetailVC::EdgeLeft);
            }
        },
        Qt::QueuedConnection);
}

} // namespace

void DirectoryArea::install()
{
    HomeRegistry& registry = HomeRegistry::instance();
    registry.registerTab(QStringLiteral("entContact"), [](QWidget* parent) { return new MCEntContactHomeVC(parent); });
    registry.registerTab(QStringLiteral("group"), [](QWidget* parent) { return new MCGroupHomeVC(parent); });
    registry.registerPanel(HomePanel::GroupSetting, [](const QVariantMap& userInfo, QWidget* parent) -> QWidget* {
        return MCGroupSettingVC::createWithGroup(groupOf(userInfo), parent);
    });
    registry.registerPanel(HomePanel::GroupSharedFile, [](const QVariantMap& userInfo, QWidget* parent) -> QWidget* {
        return MCGroupSharedFileVC::createWithGroup(groupOf(userInfo), parent);
    });

    ShellHooks::instance().showEmployCard = [](QWidget* anchor, const QString& employId) {
        const EmployEntityPtr employ = C2Biz::findEmployById(employId);
        // An unknown id or a null anchor is ignored, so callers of the hook need no check first.
        if (anchor && employ) {
            MCContactEmployDetailVC::showInParent(
                anchor, employ, anchor, QPoint(), MCContactEmployDetailVC::EdgeRight);
        }
    };
    // The flag outlives the call: running install() again just replaces the hook, but a second
    // observer would handle each avatar click twice.
    static bool observing = false;
    if (!observing) {
        observing = true;
        // The observer is tied to the application object because DirectoryArea has no instances.
        corvanel::NotificationCenter::defaultCenter().observe(
            kNotifyChatClickAtAvatar, QCoreApplication::instance(), showProfileForAvatar);
    }
}
