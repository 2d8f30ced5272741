/*
 * Talks to the public-account server and keeps its answers in per-account and list files. Requests
 * get their absolute address from one shared prefix, which is taken from memory, then from the
 * user defaults, then derived from the enterprise server. The two account lists are saved after a
 * successful reply and handed out again when a later request fails; articles are not cached.
 * remoteFindAccountById writes the file that findAccountById later reads without any network
 * access.
 */
#include "ServiceSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/PABiz.h>
#include <platform/Files.h>
#include <platform/UserDefaults.h>

#include <mutex>

namespace {

const QString kPrefixKey = QStringLiteral("__pzServerPrefix");
const QString kPubAccount = QStringLiteral("pubAccount");

// Guards g_serverPrefix together with the stored default, so the two change as a pair. The mutex
// is not recursive: derivedPrefix runs while it is held and must not call back into the prefix
// methods.
std::mutex g_prefixLock;
QString g_serverPrefix; // null until first set or read

QString failureText(const QVariant& reply)
{
    const QString msg = corvanel::json::toString(corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("msg")));
    return msg.isEmpty() ? QCoreApplication::translate("CLNMessage", "网络通讯失败") : msg;
}

// The public-account server lives beside the enterprise server when the address list names
// none: same scheme and host (and port), path "sps/".
QString derivedPrefix()
{
    const QUrl server(CLNCommonConfig::serverURL());
    if (!server.isValid() || server.host().isEmpty()) {
        return {};
    }
    QUrl prefix;
    prefix.setScheme(server.scheme());
    prefix.setHost(server.host());
    // QUrl::port() gives -1 when the address names no port, and setting -1 again leaves it out, so
    // the scheme's default port applies.
    prefix.setPort(server.port());
    // The leading slash is needed: a QUrl with a host and a relative path is invalid, and
    // toString() would return an empty string.
    prefix.setPath(QStringLiteral("/sps/"));
    return prefix.toString();
}

void post(const QString& path, const QVariantMap& parameters, CLNMessageNetwork::Result result)
{
    // The prefix is looked up for each request, so a newly saved one takes effect with the next
    // call.
    CLNMessageNetwork::commonPostRequest(PABiz::absURLFromPath(path), parameters, std::move(result));
}

void remoteList(const QString& path, const QString& cacheName, PABiz::ListBlock block)
{
    // Worked out before the request is sent, so the reply is saved to, or replaced from, the path
    // that applied at the time of the call.
    const QString cachePath = CLNMessageCacheMgr::path4userRelative(cacheName);
    post(path, {}, [cachePath, block](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (CLNMessageNetwork::checkErrorAbsent(reply)) {
            const QString failure = failureText(reply);
            if (!block) {
                return;
            }
            // The second argument tells the caller that the list comes from the cache. Success
            // stays false and the error text is passed along, so old data can be shown with a
            // notice. A file that exists but cannot be read gives an empty list, still marked as
            // cached.
            if (CLNMessageCacheMgr::fileExist(cachePath)) {
                block(false, true, PABiz::_loadArrayFrom(cachePath), failure);
            } else {
                block(false, false, {}, failure);
            }
            return;
        }
        QList<PAPublicAccountPtr> accounts;
        const QVariant data = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("data"));
        if (data.typeId() == QMetaType::QVariantMap && !data.toMap().isEmpty()) {
            const QVariant records = data.toMap().value(QStringLiteral("resObjs"));
            if (records.typeId() == QMetaType::QVariantList) {
                for (const QVariant& record : records.toList()) {
                    accounts.append(PAPublicAccount::accountWithRaw(record.toMap()));
                }
            }
        }
        // Saved even without a block, so such a call just refreshes the cache. A successful reply
        // without records saves an empty list over the earlier one.
        PABiz::_saveArray(accounts, cachePath);
        if (block) {
            block(true, false, accounts, QString());
        }
    });
}

void remoteArticles(const QVariantMap& parameters, PABiz::ArticlesBlock block)
{
    messaging::diagnostic(
        QStringLiteral("消息框架: getnewarticlelist = %1").arg(QString::fromUtf8(corvanel::json::toCompactJson(parameters))));
    post(QStringLiteral("helper/pubaccount/getNewArticleListV2"), parameters,
        [block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (!block) {
                return;
            }
            if (CLNMessageNetwork::checkErrorAbsent(reply)) {
                block(false, {}, failureText(reply));
                return;
            }
            const QVariantMap resObj = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
            QList<MCMessagePtr> messages;
            for (const QVariant& article : corvanel::objectForKeyNullSafeArray(resObj, QStringLiteral("datas"))) {
                messages.append(MCMessage::publicAccountMessageWithRaw(article.toMap()));
            }
            block(true, messages, QString());
        });
}

} // namespace

void PABiz::saveServerPrefix(const QString& prefix)
{
    std::lock_guard lock(g_prefixLock);
    if (prefix.isNull()) {
        g_serverPrefix.clear();
        corvanel::UserDefaults::standard().remove(kPrefixKey);
    } else {
        // absURLFromPath joins prefix and path with nothing in between, so the prefix has to end
        // in a slash: a value ending in "sps" is kept as "sps/".
        g_serverPrefix = prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/');
        corvanel::UserDefaults::standard().setValue(kPrefixKey, g_serverPrefix);
    }
    corvanel::UserDefaults::standard().synchronize();
}

QString PABiz::_serverPrefix()
{
    std::lock_guard lock(g_prefixLock);
    if (!g_serverPrefix.isEmpty()) {
        return g_serverPrefix;
    }
    const QString stored = corvanel::UserDefaults::standard().stringValue(kPrefixKey);
    // A derived prefix is held in memory only, so after a reset it follows the enterprise address
    // of that moment. If none can be derived the value stays empty, and the next call tries again.
    g_serverPrefix = stored.isEmpty() ? derivedPrefix() : stored;
    return g_serverPrefix;
}

// Forgets the value in memory but not the stored one, which the next request loads again.
// saveServerPrefix with a null string drops both.
void PABiz::_resetServerPrefix()
{
    std::lock_guard lock(g_prefixLock);
    g_serverPrefix.clear();
}

QString PABiz::absURLFromPath(const QString& path)
{
    return _serverPrefix() + path;
}

void PABiz::remoteAllAccount(ListBlock block)
{
    remoteList(QStringLiteral("helper/pubaccount/getpubacoount"), QString::fromLatin1(kCacheAllAccounts), std::move(block));
}

void PABiz::remoteMyLastAccountMsgs(ListBlock block)
{
    remoteList(QStringLiteral("helper/pubaccount/myordermes"), QString::fromLatin1(kCacheLastArticles), std::move(block));
}

void PABiz::remoteFollowAccount(const QString& account, FollowBlock block)
{
    post(QStringLiteral("helper/pubaccount/userapplypubaccount"), {{kPubAccount, account}},
        [block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (!block) {
                return;
            }
            if (CLNMessageNetwork::checkErrorAbsent(reply)) {
                block(false, 0);
                return;
            }
            const QVariantMap data = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("data"));
            // Here resObj sits inside data, while the detail and article replies carry it at the
            // top level.
            const QVariantMap resObj = corvanel::objectForKeyNullSafeDictionary(data, QStringLiteral("resObj"));
            block(true, corvanel::json::toInt64(corvanel::objectForKeyNullSafe(resObj, QStringLiteral("state"))));
        });
}

namespace {

// Reduces a reply to yes or no for calls whose callers get no error text. The request is sent even
// if block is empty.
void postResult(const QString& path, const QVariantMap& parameters, PABiz::ResultBlock block)
{
    post(path, parameters, [block](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (block) {
            block(!CLNMessageNetwork::checkErrorAbsent(reply));
        }
    });
}

} // namespace

void PABiz::remoteUnfollowAccount(const QString& account, ResultBlock block)
{
    postResult(QStringLiteral("helper/pubaccount/usercancelpubaccount"), {{kPubAccount, account}}, std::move(block));
}

void PABiz::remoteChangeAccount(const QString& account, bool receive, ResultBlock block)
{
    postResult(QStringLiteral("helper/pubaccount/updatereceivestate"),
        {{kPubAccount, account}, {QStringLiteral("receiveState"), receive ? 0 : 1}}, std::move(block));
}

void PABiz::remoteAccountMsgs(const QString& account, qint32 offset, ArticlesBlock block)
{
    QVariantMap parameters{{kPubAccount, account.isNull() ? QString(QLatin1String("")) : account},
        {QStringLiteral("method"), 0}};
    // An offset of 0 means no limit, so maxId is left out; 120 sends maxId = 120.
    if (offset != 0) {
        parameters.insert(QStringLiteral("maxId"), offset);
    }
    remoteArticles(parameters, std::move(block));
}

void PABiz::remoteHistoryMsgs(const QString& account, qint32 offset, ArticlesBlock block)
{
    // In contrast to remoteAccountMsgs, the offset goes out as sinceId and is sent even when it is
    // 0.
    remoteArticles({{kPubAccount, account}, {QStringLiteral("sinceId"), offset}, {QStringLiteral("method"), 1},
                       {QStringLiteral("ord"), -1}},
        std::move(block));
}

void PABiz::remoteFindAccountById(const QString& account, AccountBlock block)
{
    post(QStringLiteral("helper/pubaccount/getpubaccountdetail"), {{kPubAccount, account}},
        [account, block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (CLNMessageNetwork::checkErrorAbsent(reply)) {
                if (block) {
                    block(false, nullptr);
                }
                return;
            }
            const QVariantMap resObj = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
            const PAPublicAccountPtr fetched = PAPublicAccount::accountWithRaw(resObj);
            // The raw record is stored, because findAccountById builds the account with
            // accountWithRaw as well. It is written before block runs, so a lookup inside block
            // already finds this version.
            CLNMessageCacheMgr::writeFile(_path4cacheAccount(account), resObj);
            if (block) {
                block(true, fetched);
            }
        });
}

// A cached file comes first, so fetched details replace the two built-in accounts. An unreadable
// file is treated like a missing one. For other accounts without a cache the result is null, and
// callers have to check for it.
PAPublicAccountPtr PABiz::findAccountById(const QString& account)
{
    const QString path = _path4cacheAccount(account);
    if (CLNMessageCacheMgr::fileExist(path)) {
        if (const std::optional<QVariantMap> dict = CLNMessageCacheMgr::loadDictFromFile(path)) {
            return PAPublicAccount::accountWithRaw(*dict);
        }
    }
    if (account == QLatin1String(kPAAccountEnterpriseNotice)) {
        return PAPublicAccount::accountWithEnterpriseNotice();
    }
    if (account == QLatin1String(kPAAccountMarketNews)) {
        return PAPublicAccount::accountWithMarketNews();
    }
    return nullptr;
}

// The array is wrapped in a map under "items" because loadDictFromFile returns a map. Entries must
// not be null. A failed write is only logged, and the caller still passes on its list.
void PABiz::_saveArray(const QList<PAPublicAccountPtr>& accounts, const QString& path)
{
    QVariantList items;
    for (const PAPublicAccountPtr& account : accounts) {
        items.append(account->encode());
    }
    if (!corvanel::files::writeJson(path, QVariantMap{{QStringLiteral("items"), items}})) {
        messaging::diagnostic(QStringLiteral("消息框架: 保存信息失败！"));
    }
}

QList<PAPublicAccountPtr> PABiz::_loadArrayFrom(const QString& path)
{
    QList<PAPublicAccountPtr> accounts;
    const std::optional<QVariantMap> archive = CLNMessageCacheMgr::loadDictFromFile(path);
    if (!archive) {
        return accounts;
    }
    for (const QVariant& item : archive->value(QStringLiteral("items")).toList()) {
        // Reverses encode() from _saveArray. These files differ from the pa_ files, which hold raw
        // server records, so the two readers cannot be exchanged.
        accounts.append(PAPublicAccount::decode(item.toMap()));
    }
    return accounts;
}

QString PABiz::_path4cacheAccount(const QString& account)
{
    // Writer and reader both take the name from here: account "news" gives "pa_news.json".
    return CLNMessageCacheMgr::path4userRelative(QStringLiteral("pa_%1.json").arg(account));
}
