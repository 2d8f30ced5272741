/*
 * Fills a copy of the caller's map with the user, device and language fields that go out with
 * requests. Values the caller has already set win over the configured ones. The CAAS form builds
 * on the common request form, while the connection object has its own shorter set of fields.
 */
#include <CLNCommon/DictionaryUtil.h>

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>

namespace corvanel {

namespace {

void addIfAbsent(QVariantMap& map, const QString& key, const QString& value)
{
    // The test is for the key, not its value: a caller who passes "token" with an empty string
    // keeps it empty.
    if (!value.isEmpty() && !map.contains(key)) {
        map.insert(key, value);
    }
}

} // namespace

QVariantMap dictionaryWithRequestParam(const QVariantMap& parameters)
{
    QVariantMap result = parameters;
    addIfAbsent(result, QStringLiteral("token"), CLNCommonConfig::currentUserToken());
    addIfAbsent(result, QStringLiteral("tokenSN"), CLNCommonConfig::currentUserTokenSN());
    addIfAbsent(result, QStringLiteral("loginUserId"), CLNCommonConfig::currentUserId());
    addIfAbsent(result, QStringLiteral("loginDomain"), CLNCommonConfig::currentUserDomain());
    addIfAbsent(result, QStringLiteral("deviceId"), CLNCommonConfig::deviceId());
    addIfAbsent(result, QStringLiteral("clientType"), QStringLiteral("MAC"));
    addIfAbsent(result, QStringLiteral("lang"), I18NUtil::localeStr());
    return result;
}

QVariantMap dictionaryWithRequestParam4CAAS(const QVariantMap& parameters)
{
    QVariantMap result = dictionaryWithRequestParam(parameters);
    const qint64 agoraId = CLNCommonConfig::currentUserAgoraId();
    // Zero stands for no id. It has to be caught as a number, because as the string "0" it would
    // pass the check for empty values.
    if (agoraId != 0) {
        addIfAbsent(result, QStringLiteral("agoraId"), QString::number(agoraId));
    }
    return result;
}

QVariantMap dictionary4MinaConnect(const QVariantMap& object)
{
    // Unlike the request parameters these fields go out even when empty: the message server
    // expects every field of the connection object.
    QVariantMap result = object;
    auto put = [&result](const QString& key, const QString& value) {
        if (!result.contains(key)) {
            result.insert(key, value);
        }
    };
    put(QStringLiteral("userId"), CLNCommonConfig::currentUserId());
    put(QStringLiteral("tokenSN"), CLNCommonConfig::currentUserTokenSN());
    put(QStringLiteral("lang"), I18NUtil::localeStr());
    put(QStringLiteral("clientVersion"), CLNCommonConfig::clientVersion());
    return result;
}

} // namespace corvanel
