#pragma once

// Incoming messages as the server sends them, and storing them the way the link does.

#include "TestSupport.h"

#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Json.h>

#include <gtest/gtest.h>

// A plain text message in the server's form (through JSON text, as it arrives), sent at
// `seconds` since 1970.
inline MCMessagePtr serverMessage(const QVariant& id, const QString& from, const QString& to, int chatType,
    double seconds, const QString& text, const QVariantMap& extra = {})
{
    QVariantMap raw{{"userMsgId", id}, {"senderId", from}, {"target", to}, {"msgType", chatType},
        {"timeStamp", static_cast<qint64>(seconds * 1000)}, {"contentType", "TEXT_PLAIN"}, {"content", text}};
    raw.insert(extra);
    return MCMessage::messageWithMinaRaw(corvanel::json::parse(corvanel::json::toCompactJson(raw)).toMap());
}

// Stores the messages as received and waits for the store to finish.
inline void store(const QList<MCMessagePtr>& messages)
{
    bool done = false;
    MCChatBiz::insertNewMsgs(messages, [&done] { done = true; });
    ASSERT_TRUE(corvanel::test::waitUntil([&done] { return done; }, 5000));
}
