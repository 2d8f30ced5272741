#include "chat/ChatArea.h"

#include "chat/MCChatPrivateFrameVC.h"
#include "chat/MCCollectionHomeVC.h"
#include "chat/MCHistoryMessagesVC.h"
#include "chat/MCMsgHomeVC.h"
#include "shell/HomeRegistry.h"

void ChatArea::install()
{
    MCMsgHomeVC::setChatFrameFactory([](const MCConversationPtr& conversation, QWidget* parent) -> QWidget* {
        return new MCChatPrivateFrameVC(conversation, parent);
    });
    HomeRegistry::instance().registerTab(
        QStringLiteral("dialog"), [](QWidget* parent) -> QWidget* { return new MCMsgHomeVC(parent); });
    HomeRegistry::instance().registerPanel(HomePanel::HistoryMessage, &MCHistoryMessagesVC::create);
    HomeRegistry::instance().registerTab(
        QStringLiteral("myCollection"), [](QWidget* parent) -> QWidget* { return new MCCollectionHomeVC(parent); });
}
