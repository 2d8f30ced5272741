/*
 * Sends chat group requests to the server and keeps the local chatgroup table in line with the
 * replies. A change to members, admins or name is posted first and then followed by findGroupById,
 * which fetches the group again and rewrites its row, so the stored copy comes from the server and
 * not from the request. Quitting or dissolving only flags the row, and the list query leaves
 * flagged rows out. Reads and writes go through the database queues of CLNMessageDBUtil, which can
 * be null while the store is closed; the local step is then skipped. Completion blocks are
 * optional and are tested before they are called.
 */
#include "ServiceSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/HanziUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Dispatch.h>
#include <platform/Files.h>
#include <platform/NotificationCenter.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>

namespace {

const QString kGroupId = QStringLiteral("groupId");
const QString kUserId = QStringLiteral("userId");

// Set from the reply callback of downloadAllGroupAndSave2DB and read through groupDownloadFailed()
// without a lock, hence atomic. It is false until a download has failed, and goes back to false
// with the next readable reply.
std::atomic<bool> g_groupDownloadFailed { false };

// A true from checkErrorAbsent means that the request failed. The reply callbacks below test this
// first and return before they touch the database.
bool failed(const QVariant& reply)
{
    return CLNMessageNetwork::checkErrorAbsent(reply);
}

QString failureText(const QVariant& reply)
{
    return messaging::failureMessage(reply, messaging::networkFailureText());
}

// Joins ids for both the request parameters and the adminId and memberIDs columns: ids 7 and 9
// give "7,9". An empty list gives an empty string, which saveGroup2DB later reads as "no members
// stored". Entries are dereferenced unchecked, so callers must not pass null ones.
QString joinedIds(const QList<EmployEntityPtr>& employs)
{
    QStringList ids;
    for (const EmployEntityPtr& employ : employs) {
        ids.append(employ->employId());
    }
    return ids.join(QLatin1Char(','));
}

// Saves one group in a step on `queue` (under the store lock); nothing while closed.
void saveOnQueue(const CLNMessageDBQueuePtr& queue, const ChatGroupEntityPtr& group, bool override)
{
    if (!queue) {
        return;
    }
    // The lambda captures by reference, which holds only because inDatabase runs the step before
    // it returns. The result is dropped here, as saveGroup2DB logs its own insert errors.
    queue->inDatabase([&](corvanel::Database& db) { MCGroupBiz::saveGroup2DB(db, group, override); });
}

// After a successful change: read the group again (rewriting its row), then complete with the
// refreshed group, or nothing when the refresh failed.
void refreshThenComplete(qint32 groupId, const MCGroupBiz::GroupBlock& block)
{
    MCGroupBiz::findGroupById(groupId, [block](bool success, const QString&, const ChatGroupEntityPtr& group) {
        if (block) {
            // The change has already been accepted by the server, so success stays true even if
            // the read fails. Callers have to be ready for success together with a null group.
            block(true, QString(), success ? group : nullptr);
        }
    });
}

// Shared path of addEmploys, removeEmploy and changeGroupAdmins. A failed post completes at once
// with the error text; a successful one completes only after a second request, so the block can be
// handed the group as it stands after the change.
void postGroupChange(const QString& path, const QVariantMap& parameters, qint32 groupId, MCGroupBiz::GroupBlock block)
{
    CLNMessageNetwork::commonPostRequest(path, parameters, [groupId, block](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (failed(reply)) {
            if (block) {
                block(false, failureText(reply), nullptr);
            }
            return;
        }
        refreshThenComplete(groupId, block);
    });
}

// For changes that need no second read. onSuccess does the local work and runs before block, so a
// caller that reads the database inside block already finds it done. After a failed request
// onSuccess is not run and the local data stays as it was.
void postSimple(const QString& path, const QVariantMap& parameters, std::function<void()> onSuccess,
    MCGroupBiz::ResultBlock block)
{
    CLNMessageNetwork::commonPostRequest(
        path, parameters, [onSuccess = std::move(onSuccess), block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (failed(reply)) {
                if (block) {
                    block(false, failureText(reply));
                }
                return;
            }
            if (onSuccess) {
                onSuccess();
            }
            if (block) {
                block(true, QString());
            }
        });
}

EmployEntityPtr readStateEntry(const QVariantMap& element)
{
    const QString userId = corvanel::json::toString(corvanel::objectForKeyNullSafe(element, kUserId));
    // The locally known employee wins over the name and avatar in the reply. Only an id that is
    // not found gets an entry built from the reply, so that the person can still be shown.
    if (EmployEntityPtr employ = C2Biz::findEmployById(userId)) {
        return employ;
    }
    return EmployEntity::employWithId(userId,
        corvanel::json::toString(corvanel::objectForKeyNullSafe(element, QStringLiteral("userName"))),
        messaging::remoteURL(corvanel::objectForKeyNullSafe(element, QStringLiteral("avaterURL"))).toString(),
        QString(), QString());
}

// Runs a SELECT on chatgroup with at most one text argument. A null argument means that the SQL
// has no placeholder; the test is isNull, so an empty but non-null string would still be bound.
QList<ChatGroupEntityPtr> readGroups(const CLNMessageDBQueuePtr& queue, const char* sql, const QString& argument)
{
    QList<ChatGroupEntityPtr> groups;
    if (!queue) {
        return groups;
    }
    const corvanel::DbResult result = queue->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(), sql);
        if (!argument.isNull()) {
            select.bind(1, argument.toStdString());
        }
        while (select.executeStep()) {
            // The list lives outside the step, so rows appended before an error are still
            // returned; the error itself is only logged.
            groups.append(ChatGroupEntity::groupWithResultSet(select));
        }
    });
    if (!result.ok()) {
        messaging::diagnostic(QStringLiteral("消息框架: 读取群失败 %1").arg(result.message));
    }
    return groups;
}

} // namespace

bool MCGroupBiz::groupDownloadFailed()
{
    return g_groupDownloadFailed;
}

void MCGroupBiz::downloadAllGroupAndSave2DB(ListBlock block)
{
    CLNMessageNetwork::groupFindMyGroups([block](const CLNRequestTaskPtr&, const QVariant& reply) {
        // A list that cannot be read is a failure, not an empty list: the stored groups stay.
        const QVariant list = reply.toMap().value(QStringLiteral("resObjs"));
        // A map whose resObjs is missing or null counts as "no groups" and empties the table. A
        // reply that is no map, or a resObjs of another type such as a string, counts as a
        // failure.
        const bool readable = reply.typeId() == QMetaType::QVariantMap
            && (!list.isValid() || list.isNull() || list.typeId() == QMetaType::QVariantList);
        if (failed(reply) || !readable) {
            g_groupDownloadFailed = true;
            if (block) {
                block(false, {});
            }
            return;
        }
        // The flag speaks of the reply alone. If saving fails further down, that is logged, the
        // flag stays false and block still receives the groups that were read.
        g_groupDownloadFailed = false;
        const QVariantList records = corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("resObjs"));
        QList<ChatGroupEntityPtr> groups;
        groups.reserve(records.size());
        for (const QVariant& record : records) {
            if (record.typeId() == QMetaType::QVariantMap) {
                groups.append(ChatGroupEntity::groupWithDictionary(record.toMap()));
            }
        }
        // One step and one transaction: the table is never seen half replaced.
        if (const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::findAllGroupQueue()) {
            const corvanel::DbResult result = queue->inTransaction([&groups](corvanel::Database& db) {
                db.exec("DELETE FROM chatgroup");
                for (const ChatGroupEntityPtr& group : groups) {
                    // With the table just emptied, override = false matters only for an id that
                    // occurs twice in the list: the first record stays if it had members,
                    // otherwise the later one replaces it.
                    saveGroup2DB(db, group, false);
                }
                return true;
            });
            if (!result.ok()) {
                corvanel::logError(QStringLiteral("消息框架: 保存群列表失败 %1").arg(result.message));
            }
        }
        if (block) {
            block(true, groups);
        }
    });
}

// Fetches one group and stores it before block runs, so block can rely on the row if the store is
// open. The changes above and changeGroupName use this call for their refresh.
void MCGroupBiz::findGroupById(qint32 groupId, GroupBlock block)
{
    CLNMessageNetwork::commonPostRequest(QStringLiteral("vclient/group/getGroupInfoById"), {{kGroupId, groupId}},
        [block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (failed(reply)) {
                if (block) {
                    block(false, failureText(reply), nullptr);
                }
                return;
            }
            const ChatGroupEntityPtr group = ChatGroupEntity::groupWithDictionary(
                corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj")));
            // Override is true because this reply is the newer state: it has to replace the row
            // even when that already has members, or a removed member would stay in the table.
            saveOnQueue(CLNMessageDBUtil::groupQueue(), group, true);
            if (block) {
                block(true, QString(), group);
            }
        });
}

void MCGroupBiz::createGroupWithName(
    const QString& name, const QList<std::shared_ptr<C2SelectItem>>& members, GroupBlock block)
{
    QList<EmployEntityPtr> employs;
    for (const std::shared_ptr<C2SelectItem>& item : members) {
        // A selection can hold items of other kinds. The cast gives null for those and for null
        // items, and they are left out without an error.
        if (auto employ = std::dynamic_pointer_cast<EmployEntity>(item)) {
            employs.append(employ);
        }
    }
    createGroupWithName(name, employs, std::move(block));
}

// Unlike the member changes, this builds the group from the reply plus the chosen members and
// makes no second request.
void MCGroupBiz::createGroupWithName(const QString& name, const QList<EmployEntityPtr>& members, GroupBlock block)
{
    QList<EmployEntityPtr> kept;
    for (const EmployEntityPtr& employ : members) {
        if (employ) {
            // Null entries have to go before joinedIds and the later save, since both dereference
            // each employee.
            kept.append(employ);
        }
    }
    QVariantMap parameters{{kUserId, joinedIds(kept)}};
    // An empty name is left out of the request instead of being sent empty; createGroupWithMembers
    // relies on this.
    if (!name.isEmpty()) {
        parameters.insert(QStringLiteral("groupName"), name);
    }
    CLNMessageNetwork::commonPostRequest(QStringLiteral("vclient/group/addGroup"), parameters,
        [kept, block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (failed(reply)) {
                if (block) {
                    block(false, failureText(reply), nullptr);
                }
                return;
            }
            const QVariantMap record = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
            auto group = std::make_shared<ChatGroupEntity>();
            group->setGroupId(corvanel::json::toInt(corvanel::objectForKeyNullSafe(record, QStringLiteral("id"))));
            group->setName(corvanel::json::toString(corvanel::objectForKeyNullSafe(record, QStringLiteral("name"))));
            group->setGroupIcon(messaging::remoteURL(corvanel::objectForKeyNullSafe(record, QStringLiteral("icon"))));
            const EmployEntityPtr me = C2Biz::findEmployByIdNullSafe(CLNCommonConfig::currentUserId());
            group->setAdmins({me});
            // The current user is put in front of the chosen members and is the only admin. Three
            // chosen members therefore give a list of four and a memberCount of 4.
            QList<EmployEntityPtr> all{me};
            all.append(kept);
            group->setMembers(all);
            group->setMemberCount(all.size());
            // With override = false, a row that already has members under this id is kept; the
            // group passed to block is still the one built here.
            saveOnQueue(CLNMessageDBUtil::groupQueue(), group, false);
            if (block) {
                block(true, QString(), group);
            }
        });
}

void MCGroupBiz::createGroupWithMembers(const QList<EmployEntityPtr>& members, GroupBlock block)
{
    createGroupWithName(QString(), members, std::move(block));
}

void MCGroupBiz::addEmploys(const QStringList& employIds, qint32 intoGroup, GroupBlock block)
{
    postGroupChange(QStringLiteral("vclient/group/invite"),
        {{kUserId, employIds.join(QLatin1Char(','))}, {kGroupId, intoGroup}}, intoGroup, std::move(block));
}

void MCGroupBiz::removeEmploy(const QString& employId, qint32 fromGroup, GroupBlock block)
{
    postGroupChange(
        QStringLiteral("vclient/group/kick"), {{kUserId, employId}, {kGroupId, fromGroup}}, fromGroup, std::move(block));
}

void MCGroupBiz::changeGroupAdmins(const QStringList& employIds, qint32 withGroupId, GroupBlock block)
{
    postGroupChange(QStringLiteral("vclient/group/updateGroupAdmin"),
        {{kUserId, employIds.join(QLatin1Char(','))}, {kGroupId, withGroupId}}, withGroupId, std::move(block));
}

// Goes through findGroupById so that the stored name, and the pinyin derived from it, follow the
// change. The outcome of that read is ignored: once the rename is accepted, block gets success,
// only later.
void MCGroupBiz::changeGroupName(const QString& name, qint32 withGroupId, ResultBlock block)
{
    CLNMessageNetwork::commonPostRequest(QStringLiteral("vclient/group/updateGroupName"),
        {{QStringLiteral("groupName"), name}, {kGroupId, withGroupId}},
        [withGroupId, block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (failed(reply)) {
                if (block) {
                    block(false, failureText(reply));
                }
                return;
            }
            findGroupById(withGroupId, [block](bool, const QString&, const ChatGroupEntityPtr&) {
                if (block) {
                    block(true, QString());
                }
            });
        });
}

void MCGroupBiz::changeGroupIconpath(const QString& iconURL, qint32 withGroupId, ResultBlock block)
{
    // The null onSuccess becomes an empty std::function, which postSimple skips. Nothing is
    // written locally, so the row keeps its iconURL until the group is next saved.
    postSimple(QStringLiteral("vclient/group/updateGroupIcon"), {{QStringLiteral("icon"), iconURL}, {kGroupId, withGroupId}},
        nullptr, std::move(block));
}

void MCGroupBiz::dismissGroupWithGroupId(qint32 groupId, ResultBlock block)
{
    postSimple(QStringLiteral("vclient/group/dissolve"), {{kGroupId, groupId}},
        [groupId] { _makeGroupRecordDeleted(groupId); }, std::move(block));
}

void MCGroupBiz::quitGroup(qint32 groupId, ResultBlock block)
{
    postSimple(QStringLiteral("vclient/group/quit"), {{kGroupId, groupId}},
        [groupId] { _makeGroupRecordDeleted(groupId); }, std::move(block));
}

void MCGroupBiz::unreadWithMsgId(const QVariant& msgId, qint32 groupId, ReadStateBlock block)
{
    Q_UNUSED(groupId) // the server knows the group from the message
    CLNMessageNetwork::commonPostRequest(QStringLiteral("vclient/group/unreadList"), {{QStringLiteral("userMsgId"), msgId}},
        [msgId, block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (failed(reply)) {
                if (block) {
                    block(false, failureText(reply), {}, {});
                }
                return;
            }
            const QVariantMap record = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
            const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
            // A server may list the sender among the members: nobody reads or misses their own message.
            QString sender;
            // With the store closed or the message not stored, sender stays empty and the filter
            // below is off: the lists are then passed on as the server sent them.
            if (queue) {
                queue->inDatabase([&](corvanel::Database& db) {
                    SQLite::Statement query(db.raw(), "SELECT `from` FROM message WHERE msgId = ? LIMIT 1");
                    query.bind(1, corvanel::json::toString(msgId).toStdString());
                    if (query.executeStep()) {
                        sender = QString::fromStdString(query.getColumn(0).getString());
                    }
                });
            }
            QList<EmployEntityPtr> unread;
            QList<EmployEntityPtr> read;
            const auto collect = [&sender](const QVariantList& entries, QList<EmployEntityPtr>& into) {
                for (const QVariant& element : entries) {
                    EmployEntityPtr entry = readStateEntry(element.toMap());
                    // Example: an unreadList of three people that includes the sender yields two
                    // entries, and 2 is also the count written to the message below.
                    if (!sender.isEmpty() && entry && entry->employId() == sender) {
                        continue;
                    }
                    into.append(entry);
                }
            };
            collect(corvanel::objectForKeyNullSafeArray(record, QStringLiteral("unreadList")), unread);
            collect(corvanel::objectForKeyNullSafeArray(record, QStringLiteral("readList")), read);
            // The caller gets its lists before the count is stored. Code in block that reads
            // remoteUnread from the database may still see the old value.
            if (block) {
                block(true, QString(), unread, read);
            }
            // The message's remote unread count, as the chat service's read-receipt update does.
            if (queue) {
                const qint64 count = unread.size();
                const corvanel::DbResult result = queue->inDatabase([&](corvanel::Database& db) {
                    SQLite::Statement& update = db.cached("UPDATE message SET remoteUnread = ? WHERE msgId = ?");
                    update.bind(1, static_cast<int64_t>(count));
                    update.bind(2, corvanel::json::toString(msgId).toStdString());
                    update.exec();
                });
                if (!result.ok()) {
                    messaging::diagnostic(QStringLiteral("消息框架: 更新消息未读数失败 %1").arg(result.message));
                }
            }
            // Posted after the update, so that listeners who read the message again find the new
            // count. It is sent even if the store was closed or the update failed.
            corvanel::NotificationCenter::defaultCenter().postOnMain(
                kNotifyGroupMessageRemoteUnreadChanged);
        });
}

MCFileRecord MCGroupBiz::_convertFile(const QVariantMap& file)
{
    MCFileRecord record;
    const QVariant picPre = corvanel::objectForKeyNullSafe(file, QStringLiteral("picPre"));
    // Without a preview the thumbnail URL keeps its default value, so an empty string is never
    // turned into a remote URL.
    if (!corvanel::json::toString(picPre).isEmpty()) {
        record.thumbFileURL = messaging::remoteURL(picPre);
    }
    // Bidirectional control characters can make a name display in another order than it is stored,
    // for instance with a false extension at its end. They are removed before the name is shown.
    record.displayName = corvanel::files::withoutBidiControls(
        corvanel::json::toString(corvanel::objectForKeyNullSafe(file, QStringLiteral("name"))));
    record.fileURL = messaging::remoteURL(corvanel::objectForKeyNullSafe(file, QStringLiteral("url")));
    record.fileLength = corvanel::json::toInt64(corvanel::objectForKeyNullSafe(file, QStringLiteral("size")));
    const qint64 millis = corvanel::json::toInt64(corvanel::objectForKeyNullSafe(file, QStringLiteral("timeStamp")));
    // The server sends milliseconds, and integer division drops the fraction: 1700000000123
    // becomes 1700000000 seconds. Files from the same second therefore compare as equal in
    // groupShareFiles.
    record.createTime = QDateTime::fromSecsSinceEpoch(millis / 1000);
    return record;
}

void MCGroupBiz::groupShareFiles(qint32 groupId, SharedFilesBlock block)
{
    CLNMessageNetwork::commonGetRequest(QStringLiteral("vclient/group/getGroupShared"), {{kGroupId, groupId}},
        [block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (failed(reply)) {
                if (block) {
                    block(false, failureText(reply), {}, {}, {}, {});
                }
                return;
            }
            const QVariantMap record = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
            // Turns one list of the reply into records, in the server's order. It holds record by
            // reference and so must not outlive this callback.
            auto convert = [&record](const char* key) {
                QList<MCFileRecord> files;
                for (const QVariant& element : corvanel::objectForKeyNullSafeArray(record, QString::fromLatin1(key))) {
                    files.append(_convertFile(element.toMap()));
                }
                return files;
            };
            const QList<MCFileRecord> documents = convert("docList");
            const QList<MCFileRecord> pictures = convert("picList");
            const QList<MCFileRecord> others = convert("otherList");
            QList<MCFileRecord> all = documents + pictures + others;
            // Newest first, in the combined list only. The sort is stable, so files with equal
            // times stay in the order documents, pictures, others.
            std::stable_sort(all.begin(), all.end(),
                [](const MCFileRecord& a, const MCFileRecord& b) { return a.createTime > b.createTime; });
            if (block) {
                block(true, QString(), all, documents, pictures, others);
            }
        });
}

// Contacts come first and groups after them, each in the order of its own source; the two are not
// sorted together.
QList<MCGroupBiz::ContactOrGroup> MCGroupBiz::findContactAndGroup()
{
    QList<ContactOrGroup> found;
    for (const C2ContactGroupMemberPtr& member : C2ContactGroupBiz::findAllMembers()) {
        found.append(member);
    }
    for (const ChatGroupEntityPtr& group : findAllGroupFromDB()) {
        found.append(group);
    }
    return found;
}

QList<ChatGroupEntityPtr> MCGroupBiz::findAllGroupFromDB()
{
    // Flag 1 marks groups that were quit or dissolved. In SQL a NULL flag fails this test too,
    // which is why saveGroup2DB writes an explicit 0.
    return readGroups(CLNMessageDBUtil::findAllGroupQueue(),
        "SELECT * FROM chatgroup WHERE flag != 1 ORDER BY namePinyin", QString());
}

// Does not look at flag, so a group that was quit or dissolved is still found by its id, for
// example to show its name. Returns null if there is no row.
ChatGroupEntityPtr MCGroupBiz::findGroupFromDBWithGroupId(qint32 groupId)
{
    const QList<ChatGroupEntityPtr> groups
        = readGroups(CLNMessageDBUtil::groupQueue(), "SELECT * FROM chatgroup WHERE groupId = ?", QString::number(groupId));
    return groups.isEmpty() ? nullptr : groups.first();
}

QList<ChatGroupEntityPtr> MCGroupBiz::searchWithKey(const QString& key)
{
    QList<ChatGroupEntityPtr> kept;
    // The stored reading writes "ü" as "u"; a key that may type it otherwise ("v", "ü") reads
    // the name again with it.
    const bool umlaut = key.contains(QLatin1Char('v'), Qt::CaseInsensitive) || key.contains(QChar(0x00FC), Qt::CaseInsensitive);
    for (const ChatGroupEntityPtr& group : findAllGroupFromDB()) {
        // An empty key is contained in every name and so returns all listed groups. The umlaut
        // reading is worked out only if the two cheaper tests have failed.
        if (group->name().contains(key, Qt::CaseInsensitive) || HanziUtil::matchesPinyin(key, group->pinyinName())
            || (umlaut && HanziUtil::matchesPinyin(key, HanziUtil::hz2pyWithUmlaut(group->name())))) {
            kept.append(group);
        }
    }
    // Compares without regard to case, so "Beijing" and "beijing" rank as equal and keep the order
    // the database gave them.
    std::stable_sort(kept.begin(), kept.end(), [](const ChatGroupEntityPtr& a, const ChatGroupEntityPtr& b) {
        return a->pinyinName().compare(b->pinyinName(), Qt::CaseInsensitive) < 0;
    });
    return kept;
}

// Writes the group as a whole row. With override = false an existing row that has members is left
// alone, while a missing row or one without members is written; with true it is replaced in any
// case. Must be called from within a queue step that owns db. An error while deleting or inserting
// is logged here and not passed on to the caller.
void MCGroupBiz::saveGroup2DB(corvanel::Database& db, const ChatGroupEntityPtr& group, bool override)
{
    if (!group) {
        return;
    }
    const QString name = group->name().isNull() ? QString(QLatin1String("")) : group->name();
    const QString icon = group->groupIcon().isEmpty() ? QString() : group->groupIcon().toString();

    bool exists = false;
    bool hasMembers = false;
    // A group that does not name its owner keeps the one stored.
    QString ownerId = group->ownerId();
    {
        // The block around this query ends the SELECT before the same row is deleted. The owner
        // has to be read now, because the DELETE below takes it away. A NULL column reads as an
        // empty string.
        SQLite::Statement select(db.raw(), "SELECT memberIDs, ownerId FROM chatgroup WHERE groupId = ?");
        select.bind(1, group->groupId());
        if (select.executeStep()) {
            exists = true;
            hasMembers = !select.getColumn(0).getString().empty();
            if (ownerId.isEmpty()) {
                ownerId = QString::fromStdString(select.getColumn(1).getString());
            }
        }
    }
    if (!override && exists && hasMembers) {
        return;
    }
    bool inserted = false;
    try {
        if (exists) {
            // Replacing by DELETE and INSERT also sets flag back to 0, so a group that was marked
            // deleted appears in the list again once it is saved.
            SQLite::Statement remove(db.raw(), "DELETE FROM chatgroup WHERE groupId = ?");
            remove.bind(1, group->groupId());
            remove.exec();
        }
        SQLite::Statement insert(db.raw(),
            "INSERT INTO chatgroup(groupId, adminId, iconURL, memberCount, name, memberIDs, namePinyin, flag, ownerId) "
            "VALUES(?,?,?,?,?,?,?,0,?)");
        insert.bind(1, group->groupId());
        insert.bind(2, joinedIds(group->admins()).toStdString());
        if (icon.isNull()) {
            insert.bind(3);
        } else {
            insert.bind(3, icon.toStdString());
        }
        // Stored as the group reports it and not counted from memberIDs, so the two columns may
        // differ.
        insert.bind(4, static_cast<int64_t>(group->memberCount()));
        insert.bind(5, name.toStdString());
        insert.bind(6, joinedIds(group->members()).toStdString());
        insert.bind(7, HanziUtil::hz2py(name).toStdString());
        if (ownerId.isEmpty()) {
            // A bind without a value stores NULL. The index is 8 although ownerId is the ninth
            // column, because flag is a literal 0 and uses no placeholder.
            insert.bind(8);
        } else {
            insert.bind(8, ownerId.toStdString());
        }
        inserted = insert.exec() == 1;
    } catch (const SQLite::Exception& e) {
        messaging::diagnostic(QStringLiteral("消息框架: 保存群[%1]到数据库失败 %2").arg(name, QString::fromUtf8(e.what())));
        return;
    }
    messaging::diagnostic((inserted ? QStringLiteral("消息框架: 保存群[%1]到数据库成功")
                                    : QStringLiteral("消息框架: 保存群[%1]到数据库失败"))
                              .arg(name));
}

// Marks the row and does not delete it, so findAllGroupFromDB drops the group while a lookup by id
// still works. An id without a row changes nothing and is no error.
void MCGroupBiz::_makeGroupRecordDeleted(qint32 groupId)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::findAllGroupQueue();
    if (!queue) {
        return;
    }
    const corvanel::DbResult result = queue->inDatabase([groupId](corvanel::Database& db) {
        SQLite::Statement& update = db.cached("UPDATE chatgroup set flag = 1 WHERE groupId = ?");
        update.bind(1, groupId);
        update.exec();
    });
    if (!result.ok()) {
        messaging::diagnostic(QStringLiteral("消息框架: 标记群删除失败 %1").arg(result.message));
    }
}
