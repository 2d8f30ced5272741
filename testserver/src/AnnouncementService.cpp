/*
 * Serves a group's announcements: listing them by page, and saving, editing and deleting them. The
 * handlers share one in-memory state that keeps a newest-first list per group, filled on first use
 * from the text the company data holds. Listing takes a group member, while changes take the owner
 * or an admin. A change follows a fixed order: alter the list, copy the first entry's content back
 * to the group, then have GroupService tell of it.
 */
#include "AnnouncementService.h"
#include "GroupService.h"
#include "ServiceSupport.h"

#include <testserver/Company.h>
#include <testserver/TestServer.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace corvanel::testserver {

namespace {

const QString kNotAdmin = QStringLiteral("只有群主或管理员可以管理群公告");
const QString kNoNotice = QStringLiteral("公告不存在");
const QString kEmpty = QStringLiteral("公告标题和内容不能都为空");

// A page asks for this many when it names no size.
constexpr qint64 kDefaultRows = 20;

// The sender's name is stored with the announcement, so a later change of the employee's name does
// not alter it.
struct Notice {
    qint64 id = 0;
    QString groupId;
    QString title;
    QString content;
    QString picUrl;
    QString senderId;
    QString senderName;
    qint64 sendTime = 0; // ms
};

// One id counter runs across all groups, so an id alone is enough to find an announcement. The
// first one made gets 8001.
struct AnnouncementState {
    QHash<QString, QList<Notice>> byGroup; // newest first; a group appears once it was read or written
    qint64 nextId = 8001;
};

QVariantMap record(const Notice& notice)
{
    bool numeric = false;
    // A group id that reads as an int goes out as a number, and any other stays text: "12" becomes
    // 12, while "g12" or a value too large for an int is sent as the string.
    const int groupNumber = notice.groupId.toInt(&numeric);
    return {{QStringLiteral("noticeId"), notice.id}, {QStringLiteral("groupId"), numeric ? QVariant(groupNumber) : QVariant(notice.groupId)},
        {QStringLiteral("title"), notice.title}, {QStringLiteral("content"), notice.content},
        {QStringLiteral("picUrl"), notice.picUrl}, {QStringLiteral("senderId"), notice.senderId},
        {QStringLiteral("senderName"), notice.senderName}, {QStringLiteral("sendTime"), notice.sendTime}};
}

// The group's list, made on first use from the announcement text the company data holds.
QList<Notice>& noticesOf(AnnouncementState& state, const Group& group, const Company& company)
{
    auto found = state.byGroup.find(group.id);
    if (found != state.byGroup.end()) {
        return *found;
    }
    // An empty list is stored too, so the company text is taken over only once and a list emptied
    // by deletions is not filled again.
    QList<Notice> notices;
    if (!group.announcement.isEmpty()) {
        const Employee* owner = company.employee(group.ownerId);
        const QString title = group.announcementTitle.isEmpty() ? QStringLiteral("群公告") : group.announcementTitle;
        // The text taken over counts as the owner's, written when the group was created. An owner
        // who is not among the employees is shown by id.
        notices.append(Notice{state.nextId++, group.id, title, group.announcement, QString(),
            group.ownerId, owner ? owner->name : group.ownerId, group.createTime});
    }
    // The reference points into the hash, and adding another group's list may move it, so use it
    // before the next call and do not keep it.
    return *state.byGroup.insert(group.id, notices);
}

bool canManage(const Group& group, const QString& userId)
{
    return group.ownerId == userId || group.adminIds.contains(userId);
}

// An announcement with its group and the group's list.
struct Found {
    // These point into the live list and the company data. They are set only when findManaged
    // returns no refusal, and moving or removing entries changes what notice points at.
    Notice* notice = nullptr;
    Group* group = nullptr;
    QList<Notice>* list = nullptr;
};

} // namespace

void AnnouncementService::install(TestServer& server)
{
    TestServer* s = &server;
    // Each handler holds a share of this state, so it lives as long as they do; another install
    // starts with a fresh one.
    auto state = std::make_shared<AnnouncementState>();

    // The group's latest text follows its newest announcement.
    const auto syncGroup = [](Group& group, const QList<Notice>& notices) {
        // Reads the first entry, so it must run after the list has its new order. Deleting the
        // last announcement clears the group's text.
        group.announcement = notices.isEmpty() ? QString() : notices.first().content;
    };

    // The announcement of "noticeId" when the user may manage it; else the refusal.
    const auto findManaged = [s, state](const HttpRequestRecord& request, const QString& userId, Found& found)
        -> std::optional<HttpReply> {
        // A missing or non-numeric id becomes 0, which matches nothing because ids start at 8001,
        // and ends in the "no such announcement" refusal.
        const qint64 id = request.param(QStringLiteral("noticeId")).toLongLong();
        // Only lists already made are searched. A group whose list was never made has given out no
        // ids, so there is nothing of it to find.
        for (auto it = state->byGroup.begin(); it != state->byGroup.end(); ++it) {
            for (Notice& notice : *it) {
                if (notice.id != id) {
                    continue;
                }
                // The list is kept apart from the company data, so its group has to be looked up
                // again and may no longer be there.
                Group* group = s->company().group(it.key());
                if (!group) {
                    return HttpReply::failure(kNoGroup);
                }
                if (!canManage(*group, userId)) {
                    return HttpReply::failure(kNotAdmin);
                }
                found = {&notice, group, &*it};
                return std::nullopt;
            }
        }
        return HttpReply::failure(kNoNotice);
    };

    server.registerHandler(QStringLiteral("vclient/groupNotice/getNoticeList"), [s, state](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        HttpReply refusal;
        // Membership is enough for reading. When no group comes back, the refusal holds the answer
        // to send.
        const Group* group = memberGroup(*s, request.param(QStringLiteral("groupId")), userId, &refusal);
        if (!group) {
            return refusal;
        }
        const qint64 startId = request.param(QStringLiteral("startId")).toLongLong();
        const qint64 startTime = request.param(QStringLiteral("startTime")).toLongLong();
        qint64 rows = request.param(QStringLiteral("rows")).toLongLong();
        // A missing, non-numeric, zero or negative size falls back to the default.
        if (rows <= 0) {
            rows = kDefaultRows;
        }
        QVariantList records;
        for (const Notice& notice : noticesOf(*state, *group, s->company())) {
            // Only accepted records count, so entries skipped below do not use up the page: with
            // rows 2 and three entries skipped, the next two are still returned.
            if (records.size() >= rows) {
                break;
            }
            // A start id or time pages towards older announcements.
            if ((startId > 0 && notice.id >= startId) || (startTime > 0 && notice.sendTime >= startTime)) {
                continue;
            }
            records.append(record(notice));
        }
        return HttpReply::ok({{QStringLiteral("resObjs"), records}});
    });

    server.registerHandler(QStringLiteral("vclient/groupNotice/saveNotice"), [s, state, syncGroup](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        Group* group = s->company().group(request.param(QStringLiteral("groupId")));
        if (!group) {
            return HttpReply::failure(kNoGroup);
        }
        if (!canManage(*group, userId)) {
            return HttpReply::failure(kNotAdmin);
        }
        const QString title = request.param(QStringLiteral("title"));
        const QString content = request.param(QStringLiteral("content"));
        // Either one may be blank, but not both. Trimming serves this test only; the texts are
        // stored as they came.
        if (title.trimmed().isEmpty() && content.trimmed().isEmpty()) {
            return HttpReply::failure(kEmpty);
        }
        // Fetched before the new id is drawn, so a text taken over from the company data gets the
        // lower id and ends up below: on a fresh state it is 8001 and the new one 8002.
        QList<Notice>& notices = noticesOf(*state, *group, s->company());
        const Employee* sender = s->company().employee(userId);
        Notice notice{state->nextId++, group->id, title, content, request.param(QStringLiteral("picUrl")), userId,
            sender ? sender->name : userId, QDateTime::currentMSecsSinceEpoch()};
        notices.prepend(notice);
        syncGroup(*group, notices);
        GroupService::tellAnnouncementChanged(*s, group->id, userId, QStringLiteral("发布了群公告"));
        return HttpReply::ok({{QStringLiteral("resObj"), record(notice)}});
    });

    server.registerHandler(QStringLiteral("vclient/groupNotice/updateNotice"),
        [s, findManaged, syncGroup](const HttpRequestRecord& request) {
            const QString userId = s->sessionForRequest(request);
            if (userId.isEmpty()) {
                return HttpReply::failure(kNotLoggedIn);
            }
            Found found;
            if (const std::optional<HttpReply> refused = findManaged(request, userId, found)) {
                return *refused;
            }
            const QString title = request.param(QStringLiteral("title"));
            const QString content = request.param(QStringLiteral("content"));
            // Checked before any field is written, so a refused edit leaves the announcement as it
            // was.
            if (title.trimmed().isEmpty() && content.trimmed().isEmpty()) {
                return HttpReply::failure(kEmpty);
            }
            found.notice->title = title;
            found.notice->content = content;
            found.notice->picUrl = request.param(QStringLiteral("picUrl"));
            // An edited announcement is the editor's, of the day it was edited.
            const Employee* editor = s->company().employee(userId);
            found.notice->senderId = userId;
            found.notice->senderName = editor ? editor->name : userId;
            found.notice->sendTime = QDateTime::currentMSecsSinceEpoch();
            // Now the newest: the list stays newest first, as its pages by time expect.
            const qsizetype at = found.notice - found.list->data();
            // With the edited entry at index 2, A, B, C becomes C, A, B. From here on found.notice
            // points at a slot holding another announcement, so the field changes have to come
            // before the move.
            found.list->move(at, 0);
            syncGroup(*found.group, *found.list);
            GroupService::tellAnnouncementChanged(*s, found.group->id, userId, QStringLiteral("修改了群公告"));
            return HttpReply::ok();
        });

    server.registerHandler(QStringLiteral("vclient/groupNotice/deleteNotice"),
        [s, findManaged, syncGroup](const HttpRequestRecord& request) {
            const QString userId = s->sessionForRequest(request);
            if (userId.isEmpty()) {
                return HttpReply::failure(kNotLoggedIn);
            }
            Found found;
            if (const std::optional<HttpReply> refused = findManaged(request, userId, found)) {
                return *refused;
            }
            // Copied out first, because removal shifts the entries that found.notice points into.
            const qint64 id = found.notice->id;
            found.list->removeIf([id](const Notice& notice) { return notice.id == id; });
            // If the newest was deleted, the next one's content becomes the group's text.
            syncGroup(*found.group, *found.list);
            GroupService::tellAnnouncementChanged(*s, found.group->id, userId, QStringLiteral("删除了群公告"));
            return HttpReply::ok();
        });
}

} // namespace corvanel::testserver
