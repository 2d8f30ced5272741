/*
 * Reads a bridge address into a type and a data map, and runs the request behind the configuration
 * type. JSStationParser::initUrl matches the address against three markers: the configuration data
 * comes from the address itself, the login data from the local session and employee record,
 * without a request made here. dloadConfig takes a map with the keys subString would produce and
 * passes two of its values to JSStationService, whose answer comes back through a chain of
 * completions.
 */
#include "shell/JSStationParser.h"

#include "shell/HelperClient.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>

#include <QCoreApplication>
#include <QJsonDocument>

namespace {

constexpr QLatin1String kConfigMarker("cln3browser://config?");
constexpr QLatin1String kLoginMarker("cln3browser://login");
constexpr QLatin1String kCaptureMarker("cln3browser://captureqr");

void addPair(QVariantMap& map, const QString& piece)
{
    // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c", and "a=" gives an empty
    // value.
    const qsizetype equals = piece.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return;
    }
    map.insert(piece.left(equals), piece.mid(equals + 1));
}

} // namespace

JSStationParser JSStationParser::initUrl(const QString& address)
{
    JSStationParser parser;
    if (address.startsWith(kConfigMarker, Qt::CaseInsensitive)) {
        parser.type = Config;
        // Letter case is ignored only for the match; the rest is cut from the address as it came,
        // so keys and values keep their case.
        parser.data = subString(address.mid(kConfigMarker.size()));
    } else if (address.startsWith(kLoginMarker, Qt::CaseInsensitive)) {
        parser.type = Login;
        parser.data = loginIdentity();
    } else if (address.startsWith(kCaptureMarker, Qt::CaseInsensitive)) {
        parser.type = CaptureQR;
    }
    return parser;
}

QVariantMap JSStationParser::subString(const QString& text)
{
    QVariantMap map;
    if (text.contains(QLatin1Char('&'))) {
        for (const QString& piece : text.split(QLatin1Char('&'))) {
            addPair(map, piece);
        }
    } else {
        addPair(map, text);
    }
    return map;
}

QByteArray JSStationParser::jsonData(const QVariant& object)
{
    // Only a map or list at the top makes a document; a bare text or number gives empty bytes.
    return QJsonDocument::fromVariant(object).toJson(QJsonDocument::Compact);
}

QVariantMap JSStationParser::loginIdentity()
{
    const QString currentId = CLNCommonConfig::currentUserId();
    QString name;
    QString photo;
    if (!currentId.isEmpty()) {
        // Without a user id or a found employee, name and photo stay empty, but the map below
        // still has all its keys.
        if (EmployEntityPtr employee = C2Biz::findEmployByIdNullSafe(currentId)) {
            name = employee->name();
            photo = employee->photoUrl();
        }
    }
    return {
        { QStringLiteral("userId"), UserConfig::getUserId() },
        { QStringLiteral("userName"), name },
        { QStringLiteral("tokenSn"), UserConfig::getUserTokenSn() },
        { QStringLiteral("userPhoto"), photo },
        { QStringLiteral("domain"), CLNCommonConfig::currentUserDomain() },
        { QStringLiteral("lang"), I18NUtil::isoLocaleString() },
    };
}

void JSStationParser::dloadConfig(const QVariantMap& parameters, ConfigCompletion completion)
{
    // The completion is not called on this path, so a caller must not wait for it.
    if (parameters.isEmpty()) {
        return;
    }
    JSStationService::dloadConfigResult(parameters.value(QStringLiteral("clientid")).toString(),
        parameters.value(QStringLiteral("clientsecret")).toString(),
        [completion = std::move(completion)](bool success, const QString& message, const QVariant& reply) {
            if (completion) {
                // Passes on either the message or the reply: the message is dropped on success,
                // the reply on failure.
                completion(success, success ? QString() : message, success ? reply : QVariant());
            }
        });
}

void JSStationService::dloadConfigResult(
    const QString& clientId, const QString& secret, JSStationParser::ConfigCompletion completion)
{
    // Absent values go as empty texts: the server refuses them like any wrong client.
    const QVariantMap parameters {
        { QStringLiteral("client_id"), clientId },
        { QStringLiteral("client_secret"), secret },
        { QStringLiteral("grant_type"), QStringLiteral("implicit") },
        { QStringLiteral("scope"), QStringLiteral("read") },
    };
    HelperClient::commonPostRequest(QStringLiteral("oauth/token"), parameters,
        [completion = std::move(completion)](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (!completion) {
                return;
            }
            const QVariantMap map = reply.toMap();
            // The type is checked as well because toMap() turns a list or an invalid reply into an
            // empty map, which carries no "result" of 1. A reply with "result" 1 and "msg" "x"
            // ends as (false, "x", nothing).
            if (reply.typeId() != QMetaType::QVariantMap
                || corvanel::json::toInt(map.value(QStringLiteral("result"))) == 1) {
                const QVariant msg = corvanel::objectForKeyNullSafe(map, QStringLiteral("msg"));
                completion(false,
                    msg.isValid() ? corvanel::json::toString(msg)
                                  : QCoreApplication::translate("JSStationService", "网络连接失败，请检查网络设置"),
                    {});
                return;
            }
            completion(true, {}, reply);
        });
}
