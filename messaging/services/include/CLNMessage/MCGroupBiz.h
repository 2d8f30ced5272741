#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNContact/ContactTypes.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCNotifications.h>
#include <CLNMessage/MCFileCacheMgr.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <variant>

class C2SelectItem;

namespace corvanel {
class Database;
}


// The group-chat service: the server's group API ("vclient/group/...") and the chatgroup
// table of the message database. Completions run once on the main thread, unless the reply
// forces a logout. Failures carry the reply's "msg" or the fixed network-failure text.
class CLNMESSAGEDEVEZORUR_EXPORT MCGroupBiz {
public:
    using ListBlock = std::function<void(bool success, const QList<ChatGroupEntityPtr>& groups)>;
    using GroupBlock = std::function<void(bool success, const QString& msg, const ChatGroupEntityPtr& group)>;
    using ResultBlock = std::function<void(bool success, const QString& msg)>;
    using ReadStateBlock = std::function<void(bool success, const QString& msg,
        const QList<EmployEntityPtr>& unread, const QList<EmployEntityPtr>& read)>;
    // Shared files as file records (an image when thumbFileURL is set).
    using SharedFilesBlock = std::function<void(bool success, const QString& msg, const QList<MCFileRecord>& all,
        const QList<MCFileRecord>& documents, const QList<MCFileRecord>& pictures, const QList<MCFileRecord>& others)>;

    // ---- server operations ---------------------------------------------------------------------
    static void downloadAllGroupAndSave2DB(ListBlock block);
    // Whether the last download of the user's groups failed or could not be read (the stored
    // groups were kept): an empty list then says the loading failed, not that there are none.
    static bool groupDownloadFailed();
    static void findGroupById(qint32 groupId, GroupBlock block);
    // Only directory entries of `members` count; the name is sent only when not empty.
    static void createGroupWithName(
        const QString& name, const QList<std::shared_ptr<C2SelectItem>>& members, GroupBlock block);
    static void createGroupWithName(const QString& name, const QList<EmployEntityPtr>& members, GroupBlock block);
    static void createGroupWithMembers(const QList<EmployEntityPtr>& members, GroupBlock block);
    static void addEmploys(const QStringList& employIds, qint32 intoGroup, GroupBlock block);
    static void removeEmploy(const QString& employId, qint32 fromGroup, GroupBlock block);
    static void changeGroupAdmins(const QStringList& employIds, qint32 withGroupId, GroupBlock block);
    static void changeGroupName(const QString& name, qint32 withGroupId, ResultBlock block);
    static void changeGroupIconpath(const QString& iconURL, qint32 withGroupId, ResultBlock block);
    static void dismissGroupWithGroupId(qint32 groupId, ResultBlock block);
    static void quitGroup(qint32 groupId, ResultBlock block);
    // `msgId` as the message holds it (number or text); the group id is not sent.
    static void unreadWithMsgId(const QVariant& msgId, qint32 groupId, ReadStateBlock block);
    static void groupShareFiles(qint32 groupId, SharedFilesBlock block);

    // ---- local --------------------------------------------------------------------------------
    // Stored groups not marked dismissed, by pinyin.
    static QList<ChatGroupEntityPtr> findAllGroupFromDB();
    // The stored group, dismissed or not; nullptr when there is none.
    static ChatGroupEntityPtr findGroupFromDBWithGroupId(qint32 groupId);
    // Everyone in the user's personal contact groups, in their groups' order, then the stored
    // groups of findAllGroupFromDB().
    using ContactOrGroup = std::variant<C2ContactGroupMemberPtr, ChatGroupEntityPtr>;
    static QList<ContactOrGroup> findContactAndGroup();
    // Groups whose name or pinyin contains the key (any case), by pinyin (any case).
    static QList<ChatGroupEntityPtr> searchWithKey(const QString& key);
    // Writes one row inside a step on a message-database queue. Without `override`, an
    // existing row that has members stays as it is.
    static void saveGroup2DB(corvanel::Database& db, const ChatGroupEntityPtr& group, bool override);
    static void _makeGroupRecordDeleted(qint32 groupId);
    // One shared-file object of the server as a record.
    static MCFileRecord _convertFile(const QVariantMap& file);
};
