#pragma once

#include <QString>

namespace corvanel::testserver {

class TestServer;

// vclient/msg/dateSearch and vclient/msg/hisSearch: the history of private and group chats,
// in memory. The demo company's user u1002 has history with u1003 (25 messages over two UTC
// days) and in groups 2001 and 2002.
class HistoryService {
public:
    static void install(TestServer& server);

    // Adds one text message to the history; answers its server id (ids rise in adding order).
    static qint64 addPrivateMessage(
        TestServer& server, const QString& from, const QString& to, const QString& text, qint64 timeStampMs);
    static qint64 addGroupMessage(TestServer& server, const QString& from, const QString& groupId,
        const QString& text, qint64 timeStampMs);
    // Forgets every message, the demo ones included.
    static void clear(TestServer& server);
};

} // namespace corvanel::testserver
