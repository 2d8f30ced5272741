#include "directory/DirectoryArea.h"

#include "directory/MCEntContactHomeVC.h"
#include "directory/MCGroupHomeVC.h"
#include "directory/MCGroupSettingVC.h"
#include "directory/MCGroupSharedFileVC.h"
#include "shell/HomeRegistry.h"

#include <CLNMessage/MCNotifications.h>

namespace {

ChatGroupEntityPtr groupOf(const QVariantMap& userInfo)
{
    return userInfo.value(kNotifyKeyGroup).value<ChatGroupEntityPtr>();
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
}
