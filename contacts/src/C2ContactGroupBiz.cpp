/*
 * Carries out the contact group operations on the server and keeps the last downloaded list in a
 * file per account. A download publishes the raw list in memory and queues its write; reads answer
 * from memory while that write is pending and from the file afterwards. Member listing and search
 * work on this stored list alone. Creating, changing or deleting does not touch it, so a caller
 * sees such changes there only after the next downloadAllGroup().
 */
#include "ContactSupport.h"
#include "PinyinKeys.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/HanziUtil.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNContact/CLNContactNetwork.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>
#include <platform/SerialQueue.h>

#include <QCoreApplication>
#include <QMutex>

#include <optional>

namespace json = corvanel::json;

namespace {

QString cacheFilePath()
{
    return CLNContactCacheMgr::path4relative(C2ContactGroupBiz::_saveFilePath());
}

// The groups' file is written off the GUI thread (a write waits for the disk), in the order the
// lists came. What is queued at quit is written before the program ends.
corvanel::SerialQueue& cacheWrites()
{
    // Allocated and not deleted, so the queue is still there while other static objects are being
    // destroyed.
    static corvanel::SerialQueue* queue = [] {
        auto* made = new corvanel::SerialQueue(QStringLiteral("contactGroupCache"));
        if (QCoreApplication::instance()) {
            // An empty sync on a serial queue returns once all the work queued before it has run,
            // which is what flushes the pending writes when the application object goes.
            qAddPostRoutine([] { cacheWrites().sync([] {}); });
        }
        return made;
    }();
    return *queue;
}

// The last list given while its write is queued: a read answers from it instead of waiting for
// the disk.
struct QueuedList {
    QString path;
    QVariantList groups;
    // Tells which save this list belongs to, so that a finished write can see whether a newer one
    // has replaced it.
    quint64 serial = 0;
};

// The lock guards both the list and the counter, which are used by the callers' threads and by the
// write queue.
struct Queued {
    QMutex lock;
    std::optional<QueuedList> last;
    quint64 serial = 0;
};

Queued& queued()
{
    static Queued q;
    return q;
}

// The reply's "msg", else the operation's own text, else the no-reply text.
QString failureText(const QVariant& reply, const char* ownText)
{
    if (reply.typeId() != QMetaType::QVariantMap) {
        return contacts::text("服务端通讯错误");
    }
    const QVariant msg = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("msg"));
    if (!json::isNull(msg)) {
        return json::toString(msg);
    }
    return contacts::text(ownText);
}

// A completion that only reports success or the failure text.
CLNContactResult plain(C2ContactGroupBiz::Block block, const char* ownText)
{
    // ownText is kept as a bare pointer until the reply arrives, so it has to be a string literal
    // or live as long.
    return [block, ownText](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!block) {
            return;
        }
        // Against its name, checkErrorAbsent() answers true for a failed reply; the handlers here
        // all rely on that.
        if (CLNContactNetwork::checkErrorAbsent(reply)) {
            block(false, failureText(reply, ownText));
        } else {
            block(true, QString());
        }
    };
}

// Shared by both ways of adding a contact: the reply's resObj describes the new member in the same
// form as an entry of a group's "users".
CLNContactResult withMember(C2ContactGroupBiz::MemberBlock block)
{
    return [block](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!block) {
            return;
        }
        if (CLNContactNetwork::checkErrorAbsent(reply)) {
            block(false, failureText(reply, "添加联系人分组失败"), nullptr);
            return;
        }
        const QVariantMap resObj = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
        block(true, QString(), C2ContactGroupMember::groupMemberWithRaw(resObj));
    };
}

} // namespace

// User and domain are part of the name, so accounts do not read each other's groups, and the path
// changes with the login.
QString C2ContactGroupBiz::_saveFilePath()
{
    const auto part = [](const QString& value) { return value.isNull() ? QStringLiteral("(null)") : value; };
    return CLNContactCacheMgr::path4relative(QStringLiteral("C2ContactGroupCacheFile_%1_%2")
                                                 .arg(part(CLNCommonConfig::currentUserId()),
                                                     part(CLNCommonConfig::currentUserDomain())));
}

void C2ContactGroupBiz::_cacheSaveGroups(const QVariantList& groups)
{
    // Worked out now and not in the queued work, because another account may be logged in by the
    // time the write runs.
    const QString path = cacheFilePath();
    quint64 serial = 0;
    {
        const QMutexLocker locker(&queued().lock);
        // The list is published before its write is queued, so a read right after this call
        // already gets the new groups.
        serial = ++queued().serial;
        queued().last = QueuedList { path, groups, serial };
    }
    cacheWrites().async([path, groups, serial] {
        // Written without the lock, so a reader does not wait for the disk.
        CLNContactCacheMgr::writeFile(path, groups);
        const QMutexLocker locker(&queued().lock);
        // With saves 1 and 2 queued, the end of write 1 finds serial 2 and leaves the list in
        // place; write 2 then clears it. Without the check, reads would turn to the file while it
        // still held the older list.
        if (queued().last && queued().last->serial == serial) {
            queued().last.reset();
        }
    });
}

void C2ContactGroupBiz::downloadAllGroup(GroupsBlock block)
{
    CLNContactNetwork::contactGroupFindAll([block](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (CLNContactNetwork::checkErrorAbsent(reply)) {
            if (block) {
                block(false, failureText(reply, "获取联系人分组信息失败"), {});
            }
            return;
        }
        const QVariant raws = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("resObjs"));
        QList<C2ContactGroupPtr> groups;
        // A reply without a list still reports success with no groups, but leaves the stored list
        // as it was. An empty list, in contrast, replaces it.
        if (raws.typeId() == QMetaType::QVariantList) {
            _cacheSaveGroups(raws.toList());
            for (const QVariant& raw : raws.toList()) {
                groups.append(C2ContactGroup::groupWithRaw(raw.toMap()));
            }
        }
        if (block) {
            block(true, QString(), groups);
        }
    });
}

void C2ContactGroupBiz::createGroupWithName(const QString& name, GroupIdBlock block)
{
    CLNContactNetwork::contactGroupCreateGroupWithName(name, [block](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!block) {
            return;
        }
        if (CLNContactNetwork::checkErrorAbsent(reply)) {
            block(false, failureText(reply, "创建联系人分组失败"), 0);
            return;
        }
        const QVariantMap resObj = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
        block(true, QString(), json::toInt(corvanel::objectForKeyNullSafe(resObj, QStringLiteral("groupId"))));
    });
}

// Without an employee no request is sent, and the block is called before this method returns.
void C2ContactGroupBiz::addEmploy(const EmployEntityPtr& employ, int toGroupId, MemberBlock block)
{
    if (!employ) {
        if (block) {
            block(false, contacts::text("添加联系人分组失败"), nullptr);
        }
        return;
    }
    CLNContactNetwork::contactGroupAddEmploy(employ, toGroupId, withMember(block));
}

void C2ContactGroupBiz::addName(
    const QString& name, const QString& mobile, const QString& email, int toGroupId, MemberBlock block)
{
    CLNContactNetwork::contactGroupAddName(name, mobile, email, toGroupId, withMember(block));
}

void C2ContactGroupBiz::deleteMember(const QString& contactId, int fromGroupId, Block block)
{
    CLNContactNetwork::contactGroupRemoveContacts({ contactId }, fromGroupId, plain(block, "删除联系人失败"));
}

// Names no group, unlike the overload above, which removes the contact from a single one.
void C2ContactGroupBiz::deleteMember(const QString& contactId, Block block)
{
    CLNContactNetwork::contactGroupDeleteByContactId(contactId, plain(block, "删除联系人失败"));
}

void C2ContactGroupBiz::deleteGroup(int groupId, Block block)
{
    CLNContactNetwork::contactGroupDeleteGroup(groupId, plain(block, "删除联系人分组失败"));
}

void C2ContactGroupBiz::renameGroup(int groupId, const QString& newName, Block block)
{
    CLNContactNetwork::contactGroupUpdateGroupWithName(groupId, newName, plain(block, "修改联系人分组失败"));
}

void C2ContactGroupBiz::moveMember(const QString& contactId, int toNewGroupId, Block block)
{
    CLNContactNetwork::contactGroupMoveMember(contactId, toNewGroupId, plain(block, "修改联系人分组失败"));
}

// A missing order fails at once without a request, while an empty one is still sent.
void C2ContactGroupBiz::groupResort(const std::optional<QList<int>>& groupIds, Block block)
{
    if (!groupIds) {
        if (block) {
            block(false, contacts::text("服务端通讯错误"));
        }
        return;
    }
    CLNContactNetwork::contactGroupResortGroups(groupIds, plain(block, "联系人分组排序失败"));
}

// No value means that nothing has been stored for this account; an empty list means that it is
// known to have no groups.
std::optional<QList<C2ContactGroupPtr>> C2ContactGroupBiz::loadGroupsFromCache()
{
    const QString path = cacheFilePath();
    std::optional<QVariantList> raws;
    bool writing = false;
    {
        const QMutexLocker locker(&queued().lock);
        // The pending list may belong to the account logged in before, so it answers only for the
        // same path.
        if (queued().last && queued().last->path == path) {
            raws = queued().last->groups;
        }
        writing = queued().last.has_value();
    }
    if (!raws) {
        // The wait happens after the lock is released. The queued write takes the same lock at its
        // end, so waiting while holding it would never finish.
        if (writing) {
            cacheWrites().sync([] {}); // another account's list is last: this file's may be queued before it
        }
        if (!CLNContactCacheMgr::fileExist(path)) {
            return std::nullopt;
        }
        raws = CLNContactCacheMgr::loadArrayFromFile(path);
    }
    QList<C2ContactGroupPtr> groups;
    if (raws) {
        for (const QVariant& raw : *raws) {
            groups.append(C2ContactGroup::groupWithRaw(raw.toMap()));
        }
    }
    return groups;
}

// Finds members by part of the name, by pinyin or by part of the mobile number, without regard to
// case in the name. A contact who is in two groups is returned twice.
QList<C2ContactGroupMemberPtr> C2ContactGroupBiz::searchWithKey(const QString& key)
{
    QList<C2ContactGroupMemberPtr> found;
    if (key.isEmpty()) {
        return found;
    }
    for (const C2ContactGroupMemberPtr& member : findAllMembers()) {
        // Members without a directory record are left out, even when their stored name would
        // match.
        if (!member->employ()) {
            continue;
        }
        const QString name = member->name();
        // The plain comparison comes first, so the name is converted to pinyin only when it does
        // not contain the key.
        if (name.contains(key, Qt::CaseInsensitive) || HanziUtil::matchesPinyin(key, contacts::fastHz2pyWithUmlaut(name))
            || member->mobile().contains(key, Qt::CaseInsensitive)) {
            found.append(member);
        }
    }
    return found;
}

// Joins the members in the order of the groups and keeps repeats. A missing stored list and one
// without groups both give an empty result.
QList<C2ContactGroupMemberPtr> C2ContactGroupBiz::findAllMembers()
{
    QList<C2ContactGroupMemberPtr> members;
    const std::optional<QList<C2ContactGroupPtr>> groups = loadGroupsFromCache();
    if (!groups) {
        return members;
    }
    for (const C2ContactGroupPtr& group : *groups) {
        members.append(group->members());
    }
    return members;
}
