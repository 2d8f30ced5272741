#pragma once

#include "clncontactdevezorur_export.h"

#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

// The user's personal contact groups on the server, with the last fetched list kept in a
// cache file per user and domain. Completions run on the main thread with (success, text,
// payload); on failure the text is the reply's "msg", else the operation's own text, else
// "服务端通讯错误" when no reply came. A reply that forces a logout calls no completion.
class CLNCONTACTDEVEZORUR_EXPORT C2ContactGroupBiz {
public:
    using Block = std::function<void(bool success, const QString& text)>;
    using GroupsBlock = std::function<void(bool success, const QString& text, const QList<C2ContactGroupPtr>& groups)>;
    using GroupIdBlock = std::function<void(bool success, const QString& text, int groupId)>;
    using MemberBlock = std::function<void(bool success, const QString& text, const C2ContactGroupMemberPtr& member)>;

    // Fetches every group with its members and, on success, rewrites the cache file.
    static void downloadAllGroup(GroupsBlock block);
    static void createGroupWithName(const QString& name, GroupIdBlock block);
    static void addEmploy(const EmployEntityPtr& employ, int toGroupId, MemberBlock block);
    static void addName(const QString& name, const QString& mobile, const QString& email, int toGroupId,
        MemberBlock block);
    // Removes the contact from one group.
    static void deleteMember(const QString& contactId, int fromGroupId, Block block);
    // Deletes the contact from every group.
    static void deleteMember(const QString& contactId, Block block);
    static void deleteGroup(int groupId, Block block);
    static void renameGroup(int groupId, const QString& newName, Block block);
    static void moveMember(const QString& contactId, int toNewGroupId, Block block);
    // No list: no request, (NO, "服务端通讯错误").
    static void groupResort(const std::optional<QList<int>>& groupIds, Block block);

    // ---- the cache file (read anew on every call) -----------------------------------------
    // Nothing when there is no cache file; an unreadable file gives an empty list.
    static std::optional<QList<C2ContactGroupPtr>> loadGroupsFromCache();
    // Members that lead to a directory employee whose name, name pinyin or mobile number
    // holds the key (ignoring case), group after group; a contact in two groups comes twice.
    static QList<C2ContactGroupMemberPtr> searchWithKey(const QString& key);
    static QList<C2ContactGroupMemberPtr> findAllMembers();
    // Caches path of "C2ContactGroupCacheFile_<user id>_<domain>" (the first of two steps).
    static QString _saveFilePath();
    static void _cacheSaveGroups(const QVariantList& groups);
};
