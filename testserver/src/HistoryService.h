#pragma once

#include <QString>
#include <QVariantMap>

namespace corvanel::testserver {

class TestServer;

// vclient/msg/dateSearch and vclient/msg/hisSearch: the history of private and group chats,
// in memory: every chat message the message link delivered, and what was added by hand. The
// demo company's user u1002 has history with u1003 (25 messages over two UTC days) and in
// groups 2001 and 2002.
class HistoryService {
public:
    static void install(TestServer& server);

    // Adds one text message to the history; answers its server id (ids rise in adding order).
    static qint64 addPrivateMessage(
        TestServer& server, const QString& from, const QString& to, const QString& text, qint64 timeStampMs);
    static qint64 addGroupMessage(TestServer& server, const QString& from, const QString& groupId,
        const QString& text, qint64 timeStampMs);
    // Keeps a message the message link delivered, in the form it went out, in the history of
    // its private chat or group (once per server id). Whispers and what the history form cannot
    // show (group notices, call records, recalls) are not kept.
    static void keep(TestServer& server, const QVariantMap& form);
    // A recalled message leaves the history.
    static void forget(TestServer& server, qint64 msgId);
    // Each conversation keeps its newest `count` messages (20,000 unless set) and forgets older ones.
    static void setKeptPerConversation(TestServer& server, int count);
    // Forgets every message, the demo ones included.
    static void clear(TestServer& server);
};

} // namespace corvanel::testserver
