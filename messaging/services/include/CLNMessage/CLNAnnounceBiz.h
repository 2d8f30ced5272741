#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/CLNAnnouncement.h>

#include <QList>
#include <QString>

#include <functional>

// Announcements of group chats: list, create, edit and delete on the server, and the latest
// announcement text of each group kept in memory so the group settings can show it at once.
// That cache belongs to the signed-in user and domain and is emptied at every logout
// ("notifyOnLogout"). Completions run on the main thread; a missing one is skipped.
class CLNMESSAGEDEVEZORUR_EXPORT CLNAnnounceBiz {
public:
    using ResultBlock = std::function<void(bool success, const QString& failure)>;
    using ContentBlock = std::function<void(bool success, const QString& failure, const QString& content)>;
    using ListBlock = std::function<void(
        bool success, const QString& failure, const QList<CLNAnnouncementPtr>& announcements)>;

    // The cached text of the group's latest announcement, "" when none is cached.
    static QString lastAnnouncementContentFromCacheWithGroupId(qint64 groupId);
    // The newest announcement's text ("" when the group has none); cached when there is one.
    static void lastAnnouncementContentFromRemoteWithGroupId(qint64 groupId, ContentBlock block);
    static void findAllAnnouncementsWithGroupId(qint64 groupId, ListBlock block);
    static void findAnnouncementsWithGroupId(qint64 groupId, qint64 startId, qint64 size, ListBlock block);
    static void findAnnouncementsWithGroupIdStartTime(qint64 groupId, qint64 startTime, qint64 size, ListBlock block);
    // Uses title, content and images; the new announcement's text becomes the cached one.
    static void createAnnouncement(const CLNAnnouncement& announcement, qint64 groupId, ResultBlock block);
    // Uses identity, title, content and images; drops the cached text of its group.
    static void editAnnouncement(const CLNAnnouncement& announcement, ResultBlock block);
    // Uses identity; drops the cached text of its group.
    static void deleteAnnouncement(const CLNAnnouncement& announcement, ResultBlock block);

    static QString _absURLFromPath(const QString& path);
    // Forgets every cached text (at logout).
    static void _clearCache();
};
