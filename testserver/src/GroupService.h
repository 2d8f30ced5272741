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
    // The group a recorded group message went to; empty when none was recorded.
    static QString groupOfMessage(TestServer& server, const QString& msgId);
    // Adds a reader to a recorded group message's read list. Answers how many members have
    // not read it now, or -1 when the reader had read it already or the message is unknown.
    static int markGroupMessageRead(TestServer& server, const QString& msgId, const QString& readerId);
    // Tells the group's members that `actorId` changed its announcements (`deed`, such as
    // "发布了群公告"): the group-changed action with its notice, as for any change of the group,
    // so that a member's open group settings show the new latest announcement.
    static void tellAnnouncementChanged(
        TestServer& server, const QString& groupId, const QString& actorId, const QString& deed);
    // One shared file of a group ("picPre" given for pictures).
    static void addSharedFile(TestServer& server, const QString& groupId, const QString& list, const QString& name,
        const QString& url, qint64 size, qint64 timeStampMs, const QString& picPre = {});
};

} // namespace corvanel::testserver
