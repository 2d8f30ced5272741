/*
 * Packs a room number, pin and token into one compact JSON string and back, and derives a second
 * feed id from a user's id.
 */
#include "media/RoomAccess.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace media {

RoomAccess RoomAccess::fromKey(const QString& key)
{
    const QJsonObject object = QJsonDocument::fromJson(key.toUtf8()).object();
    RoomAccess access;
    access.room = static_cast<qint64>(object.value(QLatin1String("room")).toDouble());
    access.pin = object.value(QLatin1String("pin")).toString();
    access.token = object.value(QLatin1String("token")).toString();
    return access;
}

QString RoomAccess::toKey() const
{
    const QJsonObject object { { QStringLiteral("room"), room }, { QStringLiteral("pin"), pin }, { QStringLiteral("token"), token } };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

qint64 screenFeedIdOf(quint64 uid)
{
    // Flips bit 51 and keeps the low 53 bits, which a double holds exactly: 5 becomes
    // 2251799813685253.
    return static_cast<qint64>((uid ^ (quint64(1) << 51)) & ((quint64(1) << 53) - 1));
}

} // namespace media
