#include "shell/AppNotifications.h"
#include "shell/MCWebBrowserVC.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCMessage.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTimer>

namespace {

// The side bar switches to the messages tab at once; the list selects the row once it shows.
void highlightAndSelect(const QString& conversationId)
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.post(kNotifySidebarShouldHighlightDialog);
    QTimer::singleShot(UICommon::kChatSelectDelayMs, QCoreApplication::instance(), [conversationId] {
        if (!conversationId.isEmpty()) {
            corvanel::NotificationCenter::defaultCenter().post(kNotifyDialogSelectConversationById,
                { { kNotifyKeyConversationId, conversationId } });
        }
    });
}

} // namespace

void UICommon::startPrivateChatWithEmployId(const QString& employId)
{
    if (employId.isEmpty() || employId == CLNCommonConfig::currentUserId()) {
        return;
    }
    highlightAndSelect(MCChatBiz::createOrUpdateConversationWithEmployId(employId));
}

void UICommon::startGroupChatWithGroupId(qint32 groupId)
{
    highlightAndSelect(MCChatBiz::createOrUpdateConversationWithGroupId(groupId));
}

void UICommon::startEnterpriseNotice()
{
    highlightAndSelect(QString(GroupKey_ServerAccount_Prefix) + QStringLiteral("EntNotice"));
}

void UICommon::startMarketNews()
{
    highlightAndSelect(QString(GroupKey_ServerAccount_Prefix) + QStringLiteral("MarketNews"));
}

void UICommon::openURLByInnerBrowser(const QUrl& url)
{
    MCWebBrowserVC::showInParent(currentWindow(), url);
}

void UICommon::openURLByOtherApp(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty() || !QDesktopServices::openUrl(url)) {
        showError(QCoreApplication::translate("UICommon", "无关联程序可以打开这个文档"));
    }
}

void UICommon::openURLBySystemBrowser(const QUrl& url)
{
    openURLByOtherApp(url);
}
