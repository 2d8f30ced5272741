#include "chat/ChatArea.h"

#include "chat/MCMsgHomeVC.h"
#include "shell/HomeRegistry.h"

void ChatArea::install()
{
    HomeRegistry::instance().registerTab(
        QStringLiteral("dialog"), [](QWidget* parent) -> QWidget* { return new MCMsgHomeVC(parent); });
}
