/*
 * Sends announcement requests through one shared post path and keeps an in-memory text per group
 * beside them. Queries go through requestList, which turns the reply into announcement objects and
 * caches the first one's text; changes go through postChange, which runs a cache step and then the
 * caller's completion. Each operation takes a ticket before it posts, and its reply handler hands
 * that ticket back to the cache, so a late reply is matched to the session that asked. A logout
 * empties the cache and makes the outstanding tickets useless for storing.
 */
#include "ServiceSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNCommon/DateUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNAnnounceBiz.h>
#include <platform/NotificationCenter.h>

#include <QHash>
#include <QStringList>

#include <mutex>

namespace {

const QString kGroupId = QStringLiteral("groupId");
const QString kNoticeId = QStringLiteral("noticeId");
const QString kListPath = QStringLiteral("vclient/groupNotice/getNoticeList");

QVariant field(const QVariantMap& map, const char* key)
{
    return corvanel::objectForKeyNullSafe(map, QString::fromLatin1(key));
}

QString failureText(const QVariant& reply)
{
    return messaging::failureMessage(reply, messaging::networkFailureText());
}

// The latest announcement text per group, per signed-in user and domain. The one lock keeps
// it sound should a caller leave the main thread.
class LastAnnouncements {
public:
    // Built on first use, which is also when the logout observer is registered. A logout before
    // that has nothing to clear.
    static LastAnnouncements& instance()
    {
        static LastAnnouncements cache;
        return cache;
    }

    // The signed-in user and domain as a request starts: a reply that lands after a logout or
    // a change of account must not fill any cache.
    struct Ticket {
        QString account;
        quint64 generation = 0;
    };
    // Take the ticket before sending the request. Taken inside the reply handler it would describe
    // whoever is signed in by then, and the generation check in set() would prove nothing.
    Ticket ticket()
    {
        std::lock_guard lock(m_lock);
        return {account(), m_generation};
    }

    QString value(qint64 groupId)
    {
        std::lock_guard lock(m_lock);
        // Both lookups fall back to defaults without inserting, so an unknown account or group
        // yields a null string and leaves the map as it was.
        return m_byAccount.value(account()).value(groupId);
    }
    void set(const Ticket& ticket, qint64 groupId, const QString& content)
    {
        std::lock_guard lock(m_lock);
        // Example: a request starts at generation 3, a logout raises it to 4, and the reply's text
        // is then dropped because 3 != 4. This holds even if the same user has signed in again,
        // which comparing account names alone would miss.
        if (ticket.generation == m_generation) {
            m_byAccount[ticket.account].insert(groupId, content);
        }
    }
    // Needs no generation check: forgetting a text too often only leaves the group without a
    // cached one, whereas storing an outdated one would show it.
    void remove(const Ticket& ticket, qint64 groupId)
    {
        std::lock_guard lock(m_lock);
        const auto found = m_byAccount.find(ticket.account);
        if (found != m_byAccount.end()) {
            found->remove(groupId);
        }
    }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_byAccount.clear();
        // Raised under the same lock as the clearing, so no set() can slip in between and refill
        // the emptied map with an old ticket.
        ++m_generation;
    }

private:
    LastAnnouncements()
    {
        corvanel::NotificationCenter::defaultCenter().addObserver(
            kNotifyOnLogout, [](const corvanel::Notification&) { CLNAnnounceBiz::_clearCache(); });
    }

    static QString account()
    {
        // The line break keeps the two parts apart: user "a" with domain "bc" and user "ab" with
        // domain "c" would otherwise share one key.
        return CLNCommonConfig::currentUserId() + QLatin1Char('\n') + CLNCommonConfig::currentUserDomain();
    }

    std::mutex m_lock;
    QHash<QString, QHash<qint64, QString>> m_byAccount;
    quint64 m_generation = 0; // raised by every clear
};

// The comma-separated form that announcementWithRaw splits again; no images give an empty text.
QString picUrlText(const QList<QUrl>& images)
{
    QStringList texts;
    for (const QUrl& image : images) {
        texts.append(image.toString(QUrl::FullyEncoded));
    }
    return texts.join(QLatin1Char(','));
}

void post(const QString& path, const QVariantMap& parameters, CLNMessageNetwork::Result result)
{
    CLNMessageNetwork::commonPostRequest(CLNAnnounceBiz::_absURLFromPath(path), parameters, std::move(result));
}

void requestList(qint64 groupId, const QVariantMap& parameters, CLNAnnounceBiz::ListBlock block)
{
    const LastAnnouncements::Ticket account = LastAnnouncements::instance().ticket();
    post(kListPath, parameters, [account, groupId, block](const CLNRequestTaskPtr&, const QVariant& reply) {
        // Going by its use here, a true result means the reply is a failure, despite the
        // function's name.
        if (CLNMessageNetwork::checkErrorAbsent(reply)) {
            if (block) {
                block(false, failureText(reply), {});
            }
            return;
        }
        QList<CLNAnnouncementPtr> announcements;
        for (const QVariant& record : corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("resObjs"))) {
            announcements.append(CLNAnnouncement::announcementWithRaw(record.toMap()));
        }
        // The cache is filled before the completion runs, so the completion can already read the
        // new text, and it is filled even when no completion was given. An empty list leaves the
        // cached text alone.
        if (!announcements.isEmpty()) {
            LastAnnouncements::instance().set(account, groupId, announcements.first()->content);
        }
        if (block) {
            block(true, QString(), announcements);
        }
    });
}

// On success the cache changes first, then the completion runs.
void postChange(const QString& path, const QVariantMap& parameters, std::function<void()> onSuccess,
    CLNAnnounceBiz::ResultBlock block)
{
    // onSuccess is called unchecked, so callers must pass a real function; only the completion may
    // be missing.
    post(path, parameters, [onSuccess = std::move(onSuccess), block](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (CLNMessageNetwork::checkErrorAbsent(reply)) {
            if (block) {
                block(false, failureText(reply));
            }
            return;
        }
        onSuccess();
        if (block) {
            block(true, QString());
        }
    });
}

} // namespace

CLNAnnouncementPtr CLNAnnouncement::announcementWithRaw(const QVariantMap& raw)
{
    auto announcement = std::make_shared<CLNAnnouncement>();
    announcement->identity = field(raw, "noticeId");
    announcement->title = corvanel::json::toString(field(raw, "title"));
    announcement->content = corvanel::json::toString(field(raw, "content"));
    announcement->groupId = corvanel::json::toInt64(field(raw, "groupId"));
    const QString pictures = corvanel::json::toString(field(raw, "picUrl")).trimmed();
    // Splitting an empty text would still give one empty piece, hence the check before the loop.
    if (!pictures.isEmpty()) {
        for (const QString& piece : pictures.split(QLatin1Char(','))) {
            const QUrl url = messaging::remoteURL(piece);
            // Pieces that do not resolve to a usable address are skipped one by one, so the others
            // in the list survive.
            if (url.isValid() && !url.isEmpty()) {
                announcement->images.append(url);
            }
        }
    }
    // The name is looked up once, while the record is read; a later change in the directory does
    // not reach this object.
    const EmployEntityPtr sender = C2Biz::findEmployById(corvanel::json::toString(field(raw, "senderId")));
    announcement->author = sender ? sender->name() : corvanel::json::toString(field(raw, "senderName"));
    announcement->sendTime = corvanel::json::toInt64(field(raw, "sendTime"));
    announcement->pubTime = DateUtil::dateFromTimeMilles(announcement->sendTime);
    return announcement;
}

// Hands the path on unchanged. post() sends every request of this class through here, so a change
// affects them all.
QString CLNAnnounceBiz::_absURLFromPath(const QString& path)
{
    return path;
}

void CLNAnnounceBiz::_clearCache()
{
    LastAnnouncements::instance().clear();
}

QString CLNAnnounceBiz::lastAnnouncementContentFromCacheWithGroupId(qint64 groupId)
{
    const QString content = LastAnnouncements::instance().value(groupId);
    // Turns the null string of a cache miss into an empty, non-null one.
    return content.isEmpty() ? QStringLiteral("") : content;
}

void CLNAnnounceBiz::lastAnnouncementContentFromRemoteWithGroupId(qint64 groupId, ContentBlock block)
{
    requestList(groupId, {{kGroupId, groupId}, {QStringLiteral("startId"), 0}, {QStringLiteral("rows"), 1}},
        [block](bool success, const QString& failure, const QList<CLNAnnouncementPtr>& announcements) {
            // requestList always receives this wrapper, never an empty function, so the caller's
            // missing completion has to be caught here. The text is cached all the same.
            if (!block) {
                return;
            }
            if (!success) {
                block(false, failure, QString());
            } else {
                block(true, QString(), announcements.isEmpty() ? QStringLiteral("") : announcements.first()->content);
            }
        });
}

void CLNAnnounceBiz::findAllAnnouncementsWithGroupId(qint64 groupId, ListBlock block)
{
    // One request for up to 100000 rows from startId 0, not a loop over pages.
    findAnnouncementsWithGroupId(groupId, 0, 100000, std::move(block));
}

void CLNAnnounceBiz::findAnnouncementsWithGroupId(qint64 groupId, qint64 startId, qint64 size, ListBlock block)
{
    requestList(groupId, {{kGroupId, groupId}, {QStringLiteral("startId"), startId}, {QStringLiteral("rows"), size}},
        std::move(block));
}

void CLNAnnounceBiz::findAnnouncementsWithGroupIdStartTime(qint64 groupId, qint64 startTime, qint64 size, ListBlock block)
{
    requestList(groupId,
        {{kGroupId, groupId}, {QStringLiteral("startTime"), startTime}, {QStringLiteral("rows"), size}},
        std::move(block));
}

void CLNAnnounceBiz::createAnnouncement(const CLNAnnouncement& announcement, qint64 groupId, ResultBlock block)
{
    // Copied because the reply handler runs after this call has returned, when the caller's
    // announcement may be gone.
    const QString content = announcement.content;
    const LastAnnouncements::Ticket account = LastAnnouncements::instance().ticket();
    postChange(QStringLiteral("vclient/groupNotice/saveNotice"),
        {{kGroupId, groupId}, {QStringLiteral("title"), announcement.title}, {QStringLiteral("content"), content},
            {QStringLiteral("picUrl"), picUrlText(announcement.images)}},
        [account, groupId, content] { LastAnnouncements::instance().set(account, groupId, content); }, std::move(block));
}

void CLNAnnounceBiz::editAnnouncement(const CLNAnnouncement& announcement, ResultBlock block)
{
    // The group id is not sent; it only selects the cached text to drop, so it must be filled in
    // the announcement passed. The text is dropped rather than replaced because the cache does not
    // record which announcement it came from, and the edited one may be older.
    const qint64 groupId = announcement.groupId;
    const LastAnnouncements::Ticket account = LastAnnouncements::instance().ticket();
    postChange(QStringLiteral("vclient/groupNotice/updateNotice"),
        {{kNoticeId, announcement.identity}, {QStringLiteral("title"), announcement.title},
            {QStringLiteral("content"), announcement.content},
            {QStringLiteral("picUrl"), picUrlText(announcement.images)}},
        [account, groupId] { LastAnnouncements::instance().remove(account, groupId); }, std::move(block));
}

void CLNAnnounceBiz::deleteAnnouncement(const CLNAnnouncement& announcement, ResultBlock block)
{
    const qint64 groupId = announcement.groupId;
    const LastAnnouncements::Ticket account = LastAnnouncements::instance().ticket();
    postChange(QStringLiteral("vclient/groupNotice/deleteNotice"), {{kNoticeId, announcement.identity}},
        [account, groupId] { LastAnnouncements::instance().remove(account, groupId); }, std::move(block));
}
