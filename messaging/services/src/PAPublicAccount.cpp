/*
 * Builds public-account records from four kinds of input (a server record, a chat message, the two
 * accounts that ship with the library, and a stored archive) and turns a record back into an
 * archive map. Values are read through the small helpers below, so each factory is mostly a
 * mapping from keys to fields. Icons named by a record, message or archive pass
 * messaging::remoteURL, while built-in accounts point at local pictures and bypass it. An account
 * made from a message may be completed later, when a lookup on the server answers.
 */
#include "ServiceSupport.h"

#include <CLNMessage/PABiz.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/PAPublicAccount.h>

namespace {

QVariant field(const QVariantMap& map, const char* key)
{
    return corvanel::objectForKeyNullSafe(map, QString::fromLatin1(key));
}

QString text(const QVariantMap& map, const char* key)
{
    return corvanel::json::toString(field(map, key));
}

// "focus" and "receive": 0 (also when missing) means yes.
bool zeroMeansYes(const QVariantMap& map, const char* key)
{
    return corvanel::json::toInt64(field(map, key)) == 0;
}

PAPublicAccountPtr builtIn(const char* account, const char* name, const char* icon)
{
    auto result = std::make_shared<PAPublicAccount>();
    result->paAccount = QString::fromLatin1(account);
    // The name passed in is both the lookup key for the translation and the text shown when there
    // is none, so changing it also detaches existing translations.
    result->name = QCoreApplication::translate("CLNMessage", name);
    // A picture this library ships.
    const QString path = CLNMessageUICommon::imagePath(QString::fromLatin1(icon));
    // Qt resource paths start with ":", which QUrl can't load as such: ":/a.png" becomes
    // "qrc:/a.png". Any other path is taken as an ordinary file on disk.
    result->iconURL = path.startsWith(u':') ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
    result->followed = true;
    result->allowReceiveMsg = true;
    result->pubTime = QDateTime::currentDateTime();
    return result;
}

} // namespace

PAPublicAccountPtr PAPublicAccount::accountWithRaw(const QVariantMap& raw)
{
    auto account = std::make_shared<PAPublicAccount>();
    account->paId = corvanel::json::toInt(field(raw, "id"));
    account->paAccount = text(raw, "account");
    account->type = corvanel::json::toInt64(field(raw, "type"));
    account->name = text(raw, "name");
    account->iconURL = messaging::remoteURL(field(raw, "icon"));
    account->intro = text(raw, "intro");
    // The server's flags are inverted: focus 0 gives followed true, focus 1 gives false.
    account->followed = zeroMeansYes(raw, "focus");
    account->allowReceiveMsg = zeroMeansYes(raw, "receive");
    account->fromSource = text(raw, "source");
    account->unreadMsgCount = corvanel::json::toInt(field(raw, "mesCount"));
    account->lastArticleTitle = text(raw, "latestMsgTitle");
    const qint64 millis = corvanel::json::toInt64(field(raw, "latestMsgTime"));
    // The server sends milliseconds and the division drops the fraction: 1700000000999 becomes
    // second 1700000000.
    account->pubTime = QDateTime::fromSecsSinceEpoch(millis / 1000);
    return account;
}

PAPublicAccountPtr PAPublicAccount::accountWithEnterpriseNotice()
{
    return builtIn(kPAAccountEnterpriseNotice, "企业公告", "home_icon_EntNotice");
}

PAPublicAccountPtr PAPublicAccount::accountWithMarketNews()
{
    return builtIn(kPAAccountMarketNews, "市场新闻", "home_icon_Market");
}

// An empty message stands for the enterprise notice. Otherwise the sender's known account is used,
// or a provisional one is made and looked up remotely; in both cases name, icon and time are then
// taken from the message.
PAPublicAccountPtr PAPublicAccount::accountWithMessage(const QVariantMap& message)
{
    if (message.isEmpty()) {
        return accountWithEnterpriseNotice();
    }
    const QString senderId = text(message, "senderId");
    PAPublicAccountPtr account = PABiz::findAccountById(senderId);
    if (!account) {
        account = std::make_shared<PAPublicAccount>();
        account->paAccount = senderId;
        account->followed = true;
        account->allowReceiveMsg = true;
        // The captured pointer keeps the account alive until the reply and makes the reply fill in
        // the very object the caller received. Name, icon and time are not copied, so the
        // message's values stand; after a failed lookup the provisional flags set above remain.
        PABiz::remoteFindAccountById(senderId, [account](bool success, const PAPublicAccountPtr& fetched) {
            if (!success || !fetched) {
                return;
            }
            account->fromSource = fetched->fromSource;
            account->intro = fetched->intro;
            account->followed = fetched->followed;
            account->allowReceiveMsg = fetched->allowReceiveMsg;
            account->lastArticleTitle = fetched->lastArticleTitle;
        });
    }
    account->name = text(message, "senderName");
    account->iconURL = messaging::remoteURL(
        corvanel::objectForKeyNullSafe(corvanel::objectForKeyNullSafeDictionary(message, QStringLiteral("ext")),
            QStringLiteral("image")));
    account->pubTime = QDateTime::fromSecsSinceEpoch(corvanel::json::toInt64(field(message, "timeStamp")) / 1000);
    return account;
}

// The keys must match those decode reads. The intro and the unread count are not archived. Time is
// kept in full milliseconds, and an invalid time is written as an empty value so that decode
// leaves the field unset.
QVariantMap PAPublicAccount::encode() const
{
    return {
        {QStringLiteral("version"), 1},
        {QStringLiteral("paId"), paId},
        {QStringLiteral("paAccount"), paAccount},
        {QStringLiteral("type"), type},
        {QStringLiteral("name"), name},
        {QStringLiteral("iconURL"), iconURL.toString()},
        {QStringLiteral("followed"), followed},
        {QStringLiteral("allowReceiveMsg"), allowReceiveMsg},
        {QStringLiteral("fromSource"), fromSource},
        {QStringLiteral("lastArticleTitle"), lastArticleTitle},
        {QStringLiteral("pubTime"), pubTime.isValid() ? QVariant(pubTime.toMSecsSinceEpoch()) : QVariant()},
    };
}

PAPublicAccountPtr PAPublicAccount::decode(const QVariantMap& archive)
{
    auto account = std::make_shared<PAPublicAccount>();
    account->paId = corvanel::json::toInt(field(archive, "paId"));
    account->paAccount = text(archive, "paAccount");
    account->type = corvanel::json::toInt64(field(archive, "type"));
    account->name = text(archive, "name");
    account->iconURL = messaging::remoteURL(field(archive, "iconURL"));
    // Archives hold plain booleans, not the server's 0 for yes, so zeroMeansYes must not be used
    // here. A missing flag counts as true.
    account->followed = corvanel::json::toBool(field(archive, "followed"), true);
    account->allowReceiveMsg = corvanel::json::toBool(field(archive, "allowReceiveMsg"), true);
    account->fromSource = text(archive, "fromSource");
    account->lastArticleTitle = text(archive, "lastArticleTitle");
    const QVariant pubTime = field(archive, "pubTime");
    if (pubTime.isValid()) {
        account->pubTime = QDateTime::fromMSecsSinceEpoch(corvanel::json::toInt64(pubTime));
    }
    return account;
}
