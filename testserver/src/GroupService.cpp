/*
 * Answers the group chat requests (creating, inviting, removing, renaming, dissolving, read lists,
 * shared files) on the groups of the server's company. Most handlers run inside a wrapper that
 * checks the session and the membership first and then hands over a reference to the stored group,
 * which they change in place. After a change the members are sent a notice as a chat message, so
 * the order of changing and telling decides who receives it and what it can name. Icons, shared
 * files and read lists are not part of a group; they sit in a state object owned by the server,
 * which the static helpers and the handlers share.
 */
#include "GroupService.h"
#include "ServiceSupport.h"

#include "TestServerPrivate.h"

#include <testserver/ChatService.h>
#include <testserver/Company.h>
#include <testserver/DemoData.h>

#include <QDateTime>
#include <QHash>
#include <QVariantList>

namespace corvanel::testserver {

namespace {

const QString kNotAdmin = QStringLiteral("只有群主或管理员可以操作");
const QString kNotOwner = QStringLiteral("只有群主可以解散群组");
const QString kMissingField = QStringLiteral("参数不完整");
const QString kNoMessage = QStringLiteral("消息不存在");
const QString kAdminCount = QStringLiteral("管理员人数须在1到5人之间");
const QString kKickOwner = QStringLiteral("不能移除群主");
const QString kNotInGroup = QStringLiteral("该成员不在群里");
// The sender of the notices, which also goes into the id of the session they appear in.
const QString kGroupSystemSender = QStringLiteral("group_system");
// The owner counts towards this limit. The text of kAdminCount names the same number, so the two
// must change together.
constexpr int kMaxAdmins = 5;

// The record goes to the client as stored; list is the key in getGroupShared's reply under which
// it appears.
struct SharedFile {
    QString list; // "docList", "picList" or "otherList"
    QVariantMap record;
};

// Holds who has read a message, not who has not: the unread members are worked out from the
// group's present members when asked for.
struct ReadList {
    QString groupId;
    QStringList readerIds;
};

// Kept as a child object of the server so the static helpers can reach it.
class GroupState : public QObject {
public:
    // stateOf finds the object by this name, so the two strings must stay equal.
    explicit GroupState(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("GroupServiceState")); }
    // Holds just the pictures that were changed; groupIcon makes up the address for the other
    // groups.
    QHash<QString, QString> icons; // group id -> picture address
    QHash<QString, QList<SharedFile>> files;
    QHash<QString, ReadList> readLists; // message id -> read list
    // Number of the next group created by addGroup.
    int nextId = 3001;
};

// Creates the state on first use, so a message can be recorded before or after install. The server
// as parent deletes it. The cast relies on no other direct child bearing this name.
GroupState* stateOf(TestServer& server)
{
    if (auto* state = server.findChild<QObject*>(QStringLiteral("GroupServiceState"), Qt::FindDirectChildrenOnly)) {
        return static_cast<GroupState*>(state);
    }
    return new GroupState(&server);
}

// "u1, u2,," gives u1 and u2. Repeated ids are kept; the callers drop them while they check
// membership.
QStringList idList(const QString& joined)
{
    QStringList ids;
    for (const QString& part : joined.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ids.append(part.trimmed());
    }
    return ids;
}

// Group 2001 without a picture of its own gets resources/groupicon/corvanel/group_2001.jpg.
QString groupIcon(const GroupState* state, const Group& group)
{
    return state->icons.value(group.id, QStringLiteral("resources/groupicon/corvanel/group_%1.jpg").arg(group.id));
}

// The id is sent as a number, so group ids have to be numeric text; toInt would turn others into
// 0. The owner is marked as administrator even when adminIds does not list them.
QVariantMap groupRecord(const GroupState* state, const Group& group)
{
    QVariantList members;
    for (const QString& id : group.memberIds) {
        members.append(QVariantMap{{QStringLiteral("userId"), id},
            {QStringLiteral("isAdmin"), group.adminIds.contains(id) || id == group.ownerId}});
    }
    return {{QStringLiteral("id"), group.id.toInt()}, {QStringLiteral("name"), group.name},
        {QStringLiteral("icon"), groupIcon(state, group)}, {QStringLiteral("memberCount"), group.memberIds.size()},
        {QStringLiteral("ownerId"), group.ownerId}, {QStringLiteral("members"), members}};
}

// The owner is tested apart from adminIds, because a member who became owner through another's
// quitting need not be in that list.
bool canManage(const Group& group, const QString& userId)
{
    return group.ownerId == userId || group.adminIds.contains(userId);
}

// A name as it goes into a text the server composes (a notice, a default group name): between
// FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE, so a direction control the name holds ends
// with it and cannot reorder our words or the next name. Isolate controls inside are dropped,
// as a stray closing one would end the isolate early.
QString isolatedName(const QString& name)
{
    // No isolates around nothing, so that an empty name stays recognisable as empty.
    if (name.isEmpty()) {
        return name;
    }
    QString inner = name;
    // The range covers the three opening isolate controls and the closing one, U+2066 to U+2069.
    inner.removeIf([](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
    return QChar(0x2068) + inner + QChar(0x2069);
}

// An id without an employee stands in for the name, so a notice has no gap.
QString nameOf(const TestServer& server, const QString& userId)
{
    const Employee* employee = server.company().employee(userId);
    return isolatedName(employee ? employee->name : userId);
}

// Each name is isolated by itself and the separators stand outside, so one name's direction does
// not spread to the next.
QString namesOf(const TestServer& server, const QStringList& userIds)
{
    QStringList names;
    for (const QString& id : userIds) {
        names.append(nameOf(server, id));
    }
    return names.join(QStringLiteral("、"));
}

// The group's administrators as its members see them: the owner among them.
QStringList adminsOf(const Group& group)
{
    // Works on a copy; the group itself is not changed. The owner is put first when the list lacks
    // them.
    QStringList admins = group.adminIds;
    if (!group.ownerId.isEmpty() && !admins.contains(group.ownerId)) {
        admins.prepend(group.ownerId);
    }
    return admins;
}

// What the members are told of a change of administrators: who became one and who is one no
// longer, nothing when the administrators stayed the same.
QString adminChangeNotice(const TestServer& server, const QString& actorId, const QStringList& before, const QStringList& after)
{
    // From u1, u2 to u1, u3 the added list holds u3 and the removed list u2, which gives the
    // combined sentence. The same people in another order give two empty lists and so no text.
    QStringList added;
    for (const QString& id : after) {
        if (!before.contains(id)) {
            added.append(id);
        }
    }
    QStringList removed;
    for (const QString& id : before) {
        if (!after.contains(id)) {
            removed.append(id);
        }
    }
    const QString actor = nameOf(server, actorId);
    // Has to come before the two single cases, as either of them would report just half of such a
    // change.
    if (!added.isEmpty() && !removed.isEmpty()) {
        // All values go into one arg call, which fills the places in a single pass: a name
        // containing "%2" is not taken for a place to fill. Chained calls would lose that.
        return QStringLiteral("%1将%2设为管理员，并取消了%3的管理员身份").arg(actor, namesOf(server, added), namesOf(server, removed));
    }
    if (!added.isEmpty()) {
        return QStringLiteral("%1将%2设为管理员").arg(actor, namesOf(server, added));
    }
    if (!removed.isEmpty()) {
        return QStringLiteral("%1取消了%2的管理员身份").arg(actor, namesOf(server, removed));
    }
    return {};
}

// What the group's members' devices are told of a change: an "ACTION" group message from the
// server itself, whose text the chat shows as a notice. It asks clients to fetch the group
// again, or (readOnly) to close its conversation to input, for those no longer in it. It names
// the group (as "sessionName"), which those no longer in it cannot fetch. The notice is also the
// newest message of the group's session in each recipient's list. The one who made the change
// has read it already.
void tellMembers(TestServer& server, const QString& groupId, const QString& actorId, const QStringList& userIds,
    const QString& text, bool readOnly = false)
{
    // Happens when the last member quits: nobody is left to tell.
    if (userIds.isEmpty()) {
        return;
    }
    // Made from the same sender and group id as the form below.
    const QString sessionId
        = ChatService::sessionIdByRule(QString::fromLatin1(kDemoAccount.domain), 61, kGroupSystemSender, groupId);
    QVariantMap form{{QStringLiteral("senderId"), kGroupSystemSender}, {QStringLiteral("target"), groupId},
        {QStringLiteral("msgType"), 61}, {QStringLiteral("contentType"), QStringLiteral("ACTION")},
        {QStringLiteral("content"), text}, {QStringLiteral("extAttr0"), readOnly ? 1 : 0},
        {QStringLiteral("sessionId"), sessionId}, {QStringLiteral("timeStamp"), QDateTime::currentMSecsSinceEpoch()}};
    // Looked up at sending time, so the group must still be in the company for the notice to carry
    // its name. A renamed group is sent with its new name if the change came first.
    if (const Group* group = server.company().group(groupId)) {
        form.insert(QStringLiteral("sessionName"), group->name);
    }
    ChatService::deliverToEach(server, userIds, form, {actorId});
}

using GroupHandler = std::function<HttpReply(const HttpRequestRecord&, const QString& userId, Group& group)>;

// The session's user and the group of "groupId", of which the user must be a member.
HttpHandler forMember(TestServer* server, GroupHandler handler)
{
    // The checks run on every request, in this order: session, then group and membership, then the
    // handler. A handler wrapped in this needs no login check of its own, but rights beyond
    // membership are its own matter.
    return [server, handler = std::move(handler)](const HttpRequestRecord& request) {
        const QString userId = server->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        HttpReply refusal;
        // A null result comes with the reply to send in refusal.
        Group* group = memberGroup(*server, request.param(QStringLiteral("groupId")), userId, &refusal);
        if (!group) {
            return refusal;
        }
        // The reference points into the company's list of groups. A handler that adds or removes
        // groups must not use it afterwards.
        return handler(request, userId, *group);
    };
}

} // namespace

void GroupService::recordGroupMessage(
    TestServer& server, const QString& msgId, const QString& groupId, const QStringList& readerIds)
{
    // The given readers count as having read from the start. Recording the same message id again
    // replaces the earlier list.
    stateOf(server)->readLists.insert(msgId, ReadList{groupId, readerIds});
}

QString GroupService::groupOfMessage(TestServer& server, const QString& msgId)
{
    // Empty for a message that was not recorded, as value() then returns an empty ReadList.
    return stateOf(server)->readLists.value(msgId).groupId;
}

int GroupService::markGroupMessageRead(TestServer& server, const QString& msgId, const QString& readerId)
{
    // Returns how many members have still not read the message, or -1 when there is no new count
    // to report.
    const auto found = stateOf(server)->readLists.find(msgId);
    // An unknown message and a second reading by the same person both end here, so a repeat does
    // not yield the count again.
    if (found == stateOf(server)->readLists.end() || found->readerIds.contains(readerId)) {
        return -1;
    }
    // Noted before the group is looked up, so the reading is kept even when the group no longer
    // exists.
    found->readerIds.append(readerId);
    const Group* group = server.company().group(found->groupId);
    if (!group) {
        return -1;
    }
    int unread = 0;
    for (const QString& id : group->memberIds) {
        // Counts the present members: with u1, u2, u3 in the group and u1, u2 among the readers
        // the result is 1. Readers who have left do not lower it, and those who joined later count
        // as unread.
        unread += found->readerIds.contains(id) ? 0 : 1;
    }
    return unread;
}

void GroupService::tellAnnouncementChanged(
    TestServer& server, const QString& groupId, const QString& actorId, const QString& deed)
{
    // An unknown group is passed over in silence. The deed is put straight behind the actor's
    // name, so it must be the rest of a sentence.
    if (const Group* group = server.company().group(groupId)) {
        tellMembers(server, group->id, actorId, group->memberIds, nameOf(server, actorId) + deed);
    }
}

void GroupService::addSharedFile(TestServer& server, const QString& groupId, const QString& list, const QString& name,
    const QString& url, qint64 size, qint64 timeStampMs, const QString& picPre)
{
    QVariantMap record{{QStringLiteral("name"), name}, {QStringLiteral("url"), url}, {QStringLiteral("size"), size},
        {QStringLiteral("timeStamp"), timeStampMs}};
    // Left out when empty, so a client sees the key just for files that have a preview.
    if (!picPre.isEmpty()) {
        record.insert(QStringLiteral("picPre"), picPre);
    }
    // Creates the group's list with its first file and keeps the order of adding. The group itself
    // is not looked up.
    stateOf(server)->files[groupId].append(SharedFile{list, record});
}

void GroupService::install(TestServer& server)
{
    TestServer* s = &server;
    // Creates the state if nothing has yet. The handlers below keep the plain pointer, which is
    // valid as long as the server that owns the state.
    GroupState* state = stateOf(server);

    // Demo: a few shared files in the project group, served at their addresses with the sizes
    // the list gives, so that they can be opened and saved.
    const qint64 base = QDateTime(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    // The line has 28 bytes; 1800 of them make 50400, cut to 48213.
    const QByteArray document = QByteArray("Demo requirements document.\n").repeated(1800).left(48213);
    const QByteArray sketch = demoAvatarPng();
    // The size is taken from the very bytes served below, so the list and the download cannot
    // disagree.
    addSharedFile(server, QStringLiteral("2001"), QStringLiteral("docList"), QStringLiteral("需求说明.docx"),
        QStringLiteral("storage/file/demo/requirements.docx"), document.size(), base);
    addSharedFile(server, QStringLiteral("2001"), QStringLiteral("picList"), QStringLiteral("界面草图.png"),
        QStringLiteral("storage/file/demo/sketch.png"), sketch.size(), base + 3600000,
        QStringLiteral("storage/file/demo/sketch_thumb.png"));
    // Captured by value, because the local variable is gone when the first request arrives;
    // QByteArray shares the data, so this costs little.
    server.registerHandler(QStringLiteral("storage/file/demo/requirements.docx"), [document](const HttpRequestRecord&) {
        return HttpReply::raw(document, "application/octet-stream");
    });
    // The picture and its preview are the same bytes at two addresses.
    for (const QString& path : { QStringLiteral("storage/file/demo/sketch.png"), QStringLiteral("storage/file/demo/sketch_thumb.png") }) {
        server.registerHandler(path, [sketch](const HttpRequestRecord&) { return HttpReply::raw(sketch, "image/png"); });
    }

    server.registerHandler(QStringLiteral("vclient/group/getMyGroups"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        QVariantList groups;
        for (const Group& group : s->company().groups) {
            // Groups the user is not in are left out without a word; a user without groups gets an
            // empty list and not a failure.
            if (group.memberIds.contains(userId)) {
                groups.append(groupRecord(state, group));
            }
        }
        return HttpReply::ok({{QStringLiteral("resObjs"), groups}});
    });

    server.registerHandler(QStringLiteral("vclient/group/getGroupInfoById"),
        forMember(s, [state](const HttpRequestRecord&, const QString&, Group& group) {
            return HttpReply::ok({{QStringLiteral("resObj"), groupRecord(state, group)}});
        }));

    // Not wrapped in forMember, as there is no group yet to be a member of.
    server.registerHandler(QStringLiteral("vclient/group/addGroup"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        Group group;
        group.id = QString::number(state->nextId++);
        group.ownerId = userId;
        // The creator comes first, which also puts them first in a name made from the members.
        group.memberIds = {userId};
        for (const QString& id : idList(request.param(QStringLiteral("userId")))) {
            // Unknown ids and repeats are dropped without an error, and so is the creator's own id
            // if the client sends it along.
            if (s->company().employee(id) && !group.memberIds.contains(id)) {
                group.memberIds.append(id);
            }
        }
        group.adminIds = {userId};
        group.name = request.param(QStringLiteral("groupName"));
        // Up to three names are used, so a group of two is named after both. They come from
        // namesOf, hence such a stored name contains isolate controls.
        if (group.name.isEmpty()) {
            // Named after its first members, as the server does when no name is given.
            group.name = namesOf(*s, group.memberIds.mid(0, 3));
        }
        group.createTime = QDateTime::currentMSecsSinceEpoch();
        // Must come before tellMembers, which looks the group up by id to name it in the notice.
        // The company gets a copy; the local group is still used for the reply.
        s->company().groups.append(group);
        tellMembers(*s, group.id, userId, group.memberIds,
            QStringLiteral("%1创建了群组，成员：%2").arg(nameOf(*s, userId), namesOf(*s, group.memberIds)));
        return HttpReply::ok({{QStringLiteral("resObj"),
            QVariantMap{{QStringLiteral("id"), group.id.toInt()}, {QStringLiteral("name"), group.name},
                {QStringLiteral("icon"), groupIcon(state, group)}}}});
    });

    // Any member may invite; there is no canManage check here.
    server.registerHandler(QStringLiteral("vclient/group/invite"),
        forMember(s, [s](const HttpRequestRecord& request, const QString& userId, Group& group) {
            const QStringList ids = idList(request.param(QStringLiteral("userId")));
            // Refused when no id was sent at all. Ids that are unknown or already in the group
            // still give a success, just without a notice.
            if (ids.isEmpty()) {
                return HttpReply::failure(kMissingField);
            }
            QStringList added;
            for (const QString& id : ids) {
                if (s->company().employee(id) && !group.memberIds.contains(id)) {
                    // Added inside the loop, so an id listed twice fails the membership test the
                    // second time and appears once in the notice.
                    group.memberIds.append(id);
                    added.append(id);
                }
            }
            if (!added.isEmpty()) {
                // Sent after the adding, so the newcomers are among those told.
                tellMembers(*s, group.id, userId, group.memberIds,
                    QStringLiteral("%1邀请%2加入了群组").arg(nameOf(*s, userId), namesOf(*s, added)));
            }
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("vclient/group/kick"),
        forMember(s, [s](const HttpRequestRecord& request, const QString& userId, Group& group) {
            if (!canManage(group, userId)) {
                return HttpReply::failure(kNotAdmin);
            }
            // Taken as one single id; a list with commas would not match a member.
            const QString id = request.param(QStringLiteral("userId"));
            if (!group.memberIds.contains(id)) {
                return HttpReply::failure(kNotInGroup);
            }
            // Protects the owner from administrators and from themselves; leaving is what quit is
            // for. Other administrators can be removed.
            if (id == group.ownerId) {
                return HttpReply::failure(kKickOwner);
            }
            group.memberIds.removeAll(id);
            // Without this, someone invited back later would return as an administrator.
            group.adminIds.removeAll(id);
            const QString text = QStringLiteral("%1将%2移出了群组").arg(nameOf(*s, userId), nameOf(*s, id));
            // The person removed is no longer in memberIds and so gets a message of their own,
            // with readOnly set. Everyone else must not get that flag, as it closes the
            // conversation.
            tellMembers(*s, group.id, userId, group.memberIds, text);
            tellMembers(*s, group.id, userId, {id}, text, true);
            return HttpReply::ok();
        }));

    // The list sent is the complete new set, not an addition: administrators missing from it lose
    // the role, except the owner.
    server.registerHandler(QStringLiteral("vclient/group/updateGroupAdmin"),
        forMember(s, [s](const HttpRequestRecord& request, const QString& userId, Group& group) {
            if (!canManage(group, userId)) {
                return HttpReply::failure(kNotAdmin);
            }
            QStringList chosen;
            for (const QString& id : idList(request.param(QStringLiteral("userId")))) {
                // People outside the group and repeats are dropped before counting, so they do not
                // use up places.
                if (group.memberIds.contains(id) && !chosen.contains(id)) {
                    chosen.append(id);
                }
            }
            // Also the answer when ids were sent but none of them is a member.
            if (chosen.isEmpty()) {
                return HttpReply::failure(kAdminCount);
            }
            // The owner stays an administrator whatever list arrives.
            const QStringList before = adminsOf(group);
            QStringList admins = chosen;
            if (!group.ownerId.isEmpty() && !admins.contains(group.ownerId)) {
                admins.prepend(group.ownerId);
            }
            // Checked after the owner was added: five members without the owner make six and are
            // refused. Nothing has been assigned so far, so a refusal leaves the group as it was.
            if (admins.size() > kMaxAdmins) {
                return HttpReply::failure(kAdminCount);
            }
            group.adminIds = admins;
            // Both sides go through adminsOf. Otherwise an owner who was missing from the old
            // adminIds would be announced as a new administrator.
            const QString notice = adminChangeNotice(*s, userId, before, adminsOf(group));
            if (!notice.isEmpty()) {
                tellMembers(*s, group.id, userId, group.memberIds, notice);
            }
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("vclient/group/updateGroupName"),
        forMember(s, [s](const HttpRequestRecord& request, const QString& userId, Group& group) {
            if (!canManage(group, userId)) {
                return HttpReply::failure(kNotAdmin);
            }
            // Trimmed first, so a name of blanks is refused like an empty one.
            const QString name = request.param(QStringLiteral("groupName")).trimmed();
            if (name.isEmpty()) {
                return HttpReply::failure(kMissingField);
            }
            // Stored as typed; isolates are put around it in the notice alone, so they do not end
            // up in the group's name.
            group.name = name;
            tellMembers(*s, group.id, userId, group.memberIds,
                QStringLiteral("%1将群名称改为“%2”").arg(nameOf(*s, userId), isolatedName(name)));
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("vclient/group/updateGroupIcon"),
        forMember(s, [s, state](const HttpRequestRecord& request, const QString& userId, Group& group) {
            // Open to every member, unlike the name. The address is stored as it comes.
            const QString icon = request.param(QStringLiteral("icon"));
            if (icon.isEmpty()) {
                return HttpReply::failure(kMissingField);
            }
            // Kept in the state and not in the group; groupIcon looks there before falling back to
            // the default.
            state->icons.insert(group.id, icon);
            tellMembers(*s, group.id, userId, group.memberIds, QStringLiteral("%1更换了群头像").arg(nameOf(*s, userId)));
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("vclient/group/dissolve"),
        forMember(s, [s](const HttpRequestRecord&, const QString& userId, Group& group) {
            // Administrators are refused here, hence the direct comparison and not canManage.
            if (group.ownerId != userId) {
                return HttpReply::failure(kNotOwner);
            }
            // A copy, because removeIf destroys or overwrites the element that group refers to
            // while the id is still being compared, and it is needed again afterwards.
            const QString id = group.id;
            // Told while the group still is, so that the members' lists name it.
            tellMembers(*s, id, userId, group.memberIds, QStringLiteral("%1解散了群组").arg(nameOf(*s, userId)), true);
            s->company().groups.removeIf([&id](const Group& g) { return g.id == id; });
            // The id is noted apart, since the group itself is gone from the company by now.
            s->company().dissolvedGroupIds.append(id);
            return HttpReply::ok();
        }));

    server.registerHandler(QStringLiteral("vclient/group/quit"),
        forMember(s, [s](const HttpRequestRecord&, const QString& userId, Group& group) {
            // Comes before the choice of a new owner, so that first() cannot be the one who is
            // leaving.
            group.memberIds.removeAll(userId);
            group.adminIds.removeAll(userId);
            // With members u1, u2, u3 and owner u1 quitting, u2 becomes owner. adminIds is left
            // alone; canManage and adminsOf count the owner in any case.
            if (group.ownerId == userId && !group.memberIds.isEmpty()) {
                group.ownerId = group.memberIds.first();
            }
            const QString text = QStringLiteral("%1退出了群组").arg(nameOf(*s, userId));
            // As with kick, those who stay get the plain notice, and the one who left gets a
            // separate one that closes the conversation.
            tellMembers(*s, group.id, userId, group.memberIds, text);
            tellMembers(*s, group.id, userId, {userId}, text, true);
            return HttpReply::ok();
        }));

    // Not wrapped in forMember, because the request names a message and not a group; the group
    // comes from the message's read list.
    server.registerHandler(QStringLiteral("vclient/group/unreadList"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        const auto found = state->readLists.constFind(request.param(QStringLiteral("userMsgId")));
        const Group* group = found == state->readLists.constEnd() ? nullptr : s->company().group(found->groupId);
        // An unrecorded message, a group that is gone and a caller outside the group get the same
        // answer.
        if (!group || !group->memberIds.contains(userId)) {
            return HttpReply::failure(kNoMessage);
        }
        // Someone without an employee record is listed under their id and with no picture.
        auto entry = [s](const QString& id) {
            const Employee* employee = s->company().employee(id);
            return QVariantMap{{QStringLiteral("userId"), id},
                {QStringLiteral("userName"), employee ? employee->name : id},
                {QStringLiteral("avaterURL"), employee ? employee->photoPath : QString()}};
        };
        // Each present member lands in one of the two lists, in the group's order. Readers who
        // have left the group appear in neither.
        QVariantList unread;
        QVariantList read;
        for (const QString& id : group->memberIds) {
            (found->readerIds.contains(id) ? read : unread).append(entry(id));
        }
        return HttpReply::ok({{QStringLiteral("resObj"),
            QVariantMap{{QStringLiteral("unreadList"), unread}, {QStringLiteral("readList"), read}}}});
    });

    server.registerHandler(QStringLiteral("vclient/group/getGroupShared"),
        forMember(s, [state](const HttpRequestRecord&, const QString&, Group& group) {
            // The three keys are there from the start, so a group without files gets three empty
            // lists and not missing keys.
            QVariantMap lists{{QStringLiteral("docList"), QVariantList()}, {QStringLiteral("picList"), QVariantList()},
                {QStringLiteral("otherList"), QVariantList()}};
            for (const SharedFile& file : state->files.value(group.id)) {
                // toList() gives a copy, so the longer list has to be put back; appending to the
                // copy alone would change nothing in the reply.
                QVariantList list = lists.value(file.list).toList();
                list.append(file.record);
                lists.insert(file.list, list);
            }
            return HttpReply::ok({{QStringLiteral("resObj"), lists}});
        }));
}

} // namespace corvanel::testserver
