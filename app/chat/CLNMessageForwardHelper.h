#pragma once

#include "directory/MCSelectWC.h"

#include <CLNMessage/MCMessage.h>

#include <QList>

// Sends copies of one message to what the user picked in the contact picker. Callers decide
// beforehand whether the message may be forwarded at all.
class CLNMessageForwardHelper {
public:
    // Items are walked in the picker's order; the current user is skipped. True when at least
    // one copy went out. A failed send later leaves that copy as failed in its conversation.
    static bool forwardMessage(const MCMessagePtr& message, const QList<MCSelectItem>& selectedItems);

    // Builds one copy addressed to the item (null for an item that is neither a person nor a
    // group), ready for sending into the returned conversation id.
    struct Copy {
        MCMessagePtr message;
        QString conversationId;
    };
    static Copy _forwardCopy(const MCMessagePtr& message, const MCSelectItem& item);
};

// Opens a group's vote page of the server in the embedded browser.
class MCVoteBiz {
public:
    static void showVoteWithGroupId(qint32 groupId);
    // The page's address, or an invalid URL when none can be formed.
    static QUrl voteURL(qint32 groupId);
};
