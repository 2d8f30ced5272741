#pragma once

#include "chat/MCChatDialogVC.h"
#include "chat/MCChatPrivateFrameVC.h"

#include "TestSupport.h"

#include <CLNMessage/MCChatBiz.h>

#include <QSignalSpy>

#include <memory>

namespace corvanel::test {

// The chat frame of a stored conversation, shown with its rows as the chat list opens it; null
// when the conversation is not stored within the wait.
inline std::unique_ptr<MCChatPrivateFrameVC> openChatFrame(const QString& conversationId)
{
    MCConversationPtr conversation;
    if (!waitUntil([&] { return (conversation = MCChatBiz::findConversationById(conversationId)) != nullptr; })) {
        return nullptr;
    }
    auto frame = std::make_unique<MCChatPrivateFrameVC>(conversation);
    frame->resize(800, 600);
    QSignalSpy shown(frame->dialog(), &MCChatDialogVC::messagesShown);
    frame->show();
    if (shown.count() == 0) {
        shown.wait(kPatienceMs);
    }
    return frame;
}

} // namespace corvanel::test
