#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/MCMessage.h>
#include <CLNMessage/PAPublicAccount.h>

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

// Built-in account identifiers.
inline constexpr char kPAAccountEnterpriseNotice[] = "EntNotice";
inline constexpr char kPAAccountMarketNews[] = "MarketNews";

// The public-account server: account list, follow, receive switch, articles and details,
// with cache files that let lists and details appear without the server. Cache files belong
// to the signed-in user and domain (CLNMessageCacheMgr::path4userRelative). Completions run
// on the main thread; a missing completion is skipped.
class CLNMESSAGEDEVEZORUR_EXPORT PABiz {
public:
    using ListBlock = std::function<void(
        bool success, bool fromCache, const QList<PAPublicAccountPtr>& accounts, const QString& failure)>;
    using FollowBlock = std::function<void(bool success, qint64 state)>;
    using ResultBlock = std::function<void(bool success)>;
    // The server's article records as messages (MCMessage::publicAccountMessageWithRaw), in
    // reply order.
    using ArticlesBlock = std::function<void(bool success, const QList<MCMessagePtr>& messages, const QString& failure)>;
    using AccountBlock = std::function<void(bool success, const PAPublicAccountPtr& account)>;

    static constexpr char kCacheAllAccounts[] = "FILE_CACHE_PUBLIC_ACCOUNT.json";
    static constexpr char kCacheLastArticles[] = "FILE_CACHE_ACCOUNT_LAST_ARTICLE.json";

    // The server's prefix (address-list item "SPS"); "/" appended when missing; a null text clears it.
    static void saveServerPrefix(const QString& prefix);
    // The prefix in force: memory, then the user default "__pzServerPrefix", else derived from
    // the server base URL (same scheme and host, path "sps/"), kept in memory only.
    static QString _serverPrefix();
    static QString absURLFromPath(const QString& path);

    static void remoteAllAccount(ListBlock block);
    static void remoteFollowAccount(const QString& account, FollowBlock block);
    static void remoteUnfollowAccount(const QString& account, ResultBlock block);
    static void remoteChangeAccount(const QString& account, bool receive, ResultBlock block);
    static void remoteMyLastAccountMsgs(ListBlock block);
    static void remoteAccountMsgs(const QString& account, qint32 offset, ArticlesBlock block);
    static void remoteHistoryMsgs(const QString& account, qint32 offset, ArticlesBlock block);
    static void remoteFindAccountById(const QString& account, AccountBlock block);
    // Local: the stored detail file, else a built-in account, else nullptr.
    static PAPublicAccountPtr findAccountById(const QString& account);

    static void _saveArray(const QList<PAPublicAccountPtr>& accounts, const QString& path);
    static QList<PAPublicAccountPtr> _loadArrayFrom(const QString& path);
    static QString _path4cacheAccount(const QString& account);
    // Tests: forget the prefix held in memory.
    static void _resetServerPrefix();
};
