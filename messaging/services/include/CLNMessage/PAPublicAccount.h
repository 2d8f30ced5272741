#pragma once

#include "clnmessagedevezorur_export.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class PAPublicAccount;
using PAPublicAccountPtr = std::shared_ptr<PAPublicAccount>;

// One public service account. Plain value: every factory makes a new object.
class CLNMESSAGEDEVEZORUR_EXPORT PAPublicAccount {
public:
    // From a server record ("id", "account", "type", "name", "icon", "intro", "focus",
    // "receive", "source", "mesCount", "latestMsgTitle", "latestMsgTime").
    static PAPublicAccountPtr accountWithRaw(const QVariantMap& raw);
    static PAPublicAccountPtr accountWithEnterpriseNotice();
    static PAPublicAccountPtr accountWithMarketNews();
    // From a message record ("senderId", "senderName", "ext"."image", "timeStamp"); nothing
    // gives the enterprise-notice account. May start a detail fetch that fills in more later.
    static PAPublicAccountPtr accountWithMessage(const QVariantMap& message);

    // The archived form kept in the list cache files (intro and unread count are not kept).
    QVariantMap encode() const;
    static PAPublicAccountPtr decode(const QVariantMap& archive);

    qint32 paId = 0;
    QString paAccount;
    qint64 type = 0;
    QString name;
    QUrl iconURL;
    QString intro;
    QString fromSource;
    bool followed = true;
    bool allowReceiveMsg = true;
    qint32 unreadMsgCount = 0;
    QString lastArticleTitle;
    QDateTime pubTime;
};
