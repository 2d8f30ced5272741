#include "chat/ChatArea.h"

#include "chat/MCChatOutbox.h"
#include "chat/MCChatPrivateFrameVC.h"
#include "chat/MCCollectionHomeVC.h"
#include "chat/MCDirectoryNames.h"
#include "chat/MCHistoryMessagesVC.h"
#include "chat/MCMsgHomeVC.h"
#include "chat/ScreenSnapUtil.h"
#include "shell/HomeRegistry.h"
#include "shell/ShellHooks.h"

#include <CLNMessage/MCMessage.h>
#include <platform/DesktopNotifier.h>

void ChatArea::install()
{
    MCMsgHomeVC::setChatFrameFactory([](const MCConversationPtr& conversation, QWidget* parent) -> QWidget* {
        return new MCChatPrivateFrameVC(conversation, parent);
    });
    // A click on a new-message notice brings the window back and opens its conversation.
    corvanel::DesktopNotifier::setActivationHandler(&MCMsgHomeVC::didActivateNotification);
    HomeRegistry::instance().registerTab(
        QStringLiteral("dialog"), [](QWidget* parent) -> QWidget* { return new MCMsgHomeVC(parent); });
    // The capture hot key and the input bar's screenshot button.
    ShellHooks::instance().startScreenSnap = [] { ScreenSnapUtil::sharedInstance().snap(); };
    HomeRegistry::instance().registerPanel(HomePanel::HistoryMessage, &MCHistoryMessagesVC::create);
    HomeRegistry::instance().registerTab(
        QStringLiteral("myCollection"), [](QWidget* parent) -> QWidget* { return new MCCollectionHomeVC(parent); });
    // Mentions without mention data find their names ready when the directory has changed.
    MCDirectoryNames::follow();
    // What waits for its turn or its upload, and what the link took and the server has not
    // confirmed yet.
    ShellHooks::instance().sendingUnfinished
        = [] { return !MCChatOutbox::instance().idle() || MCMessage::unsettledSendCount() > 0; };
    // Pictures readied for messages of an earlier session that no row names any more.
    ShellHooks::instance().userStoreOpened = [] { MCChatOutbox::removeUnnamedReadiedCopies(); };
}
