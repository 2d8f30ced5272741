#pragma once

#include "clnmessagedevezorur_export.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class CLNAnnouncement;
using CLNAnnouncementPtr = std::shared_ptr<CLNAnnouncement>;

// One announcement of a group chat. A value: every reply makes new ones.
class CLNMESSAGEDEVEZORUR_EXPORT CLNAnnouncement {
public:
    // From a server record. Picture addresses are kept only when they are http(s) or relative
    // to the server; the author is the directory's name of "senderId", else "senderName".
    static CLNAnnouncementPtr announcementWithRaw(const QVariantMap& raw);

    QVariant identity; // "noticeId", as received
    QString title;
    QString content;
    QList<QUrl> images;
    QString author;
    QDateTime pubTime;
    qint64 groupId = 0;
    bool ui_expand = false; // the application's list state; never set here
    qint64 sendTime = 0;    // ms since 1970
};
