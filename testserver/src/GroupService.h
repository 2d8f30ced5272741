#pragma once

#include <QString>
#include <QStringList>

namespace corvanel::testserver {

class TestServer;

// vclient/group/*: the session user's groups from company().groups (ids are decimal texts),
// their pictures, read lists of group messages and shared files.
class GroupService {
public:
    static void install(TestServer& server);

    // A group message whose read list "vclient/group/unreadList" answers: readers have read it,
    // the other members of the group have not.
    static void recordGroupMessage(
        TestServer& server, const QString& msgId, const QString& groupId, const QStringList& readerIds);
    // One shared file of a group ("picPre" given for pictures).
    static void addSharedFile(TestServer& server, const QString& groupId, const QString& list, const QString& name,
        const QString& url, qint64 size, qint64 timeStampMs, const QString& picPre = {});
};

} // namespace corvanel::testserver
