/*
 * Builds a message object from one server row and decides whether it still awaits an answer.
 * msgWithRaw takes id and state from the row itself and the rest from the nested message map,
 * decoding the Base64 content and picking the answer links out of a JSON text. isNeedConfirm looks
 * only at the stored fields, so a later setter call changes its result.
 */
#include "booking/AIMMeetingMsg.h"

#include "booking/BookingRead.h"

#include <QJsonDocument>
#include <QVariantList>

namespace {

// Base64 with every character outside its alphabet left out, read as UTF-8; null when
// nothing decodes.
QString decodedContent(const QVariantMap& message)
{
    const QString text = booking::read::text(message, QStringLiteral("content"));
    if (text.isNull()) {
        return {};
    }
    // Filtering comes first because the strict decoding below rejects the whole text on one
    // foreign character, such as a line break in wrapped Base64.
    QByteArray alphabet;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/'
            || u == '=') {
            alphabet.append(static_cast<char>(u));
        }
    }
    const auto decoded = QByteArray::fromBase64Encoding(alphabet, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    return QString::fromUtf8(*decoded);
}

} // namespace

AIMMeetingMsgPtr AIMMeetingMsg::msgWithRaw(const QVariantMap& row)
{
    using namespace booking;
    auto msg = std::make_shared<AIMMeetingMsg>();
    msg->m_msgId = corvanel::objectForKeyNullSafe(row, QStringLiteral("id"));
    msg->m_raw = row;
    const QVariantMap message = corvanel::objectForKeyNullSafeDictionary(row, QStringLiteral("message"));
    msg->m_content = decodedContent(message);
    // An absent state becomes 2, which keeps isNeedConfirm false.
    msg->m_state = read::integer(row, QStringLiteral("state"), 2);
    msg->m_type = read::integer(message, QStringLiteral("type"), 2);
    msg->m_timestamp = QDateTime::fromMSecsSinceEpoch(read::integer(message, QStringLiteral("timeStamp")));
    msg->m_meetingId = read::integer(message, QStringLiteral("meetingId"));

    const QVariant urls = corvanel::objectForKeyNullSafe(message, QStringLiteral("urls"));
    // The links arrive as a string holding JSON; another type, or text that does not parse to a
    // list, leaves both URLs empty.
    if (urls.typeId() == QMetaType::QString) {
        const QVariant entries = QJsonDocument::fromJson(urls.toString().toUtf8()).toVariant();
        if (entries.typeId() == QMetaType::QVariantList) {
            for (const QVariant& item : entries.toList()) {
                const QVariantMap entry = item.toMap();
                const QString name = read::text(entry, QStringLiteral("name"));
                const QUrl url = _takeUrlFromStr(read::text(entry, QStringLiteral("url")));
                // Two names fill the same link, and the last matching entry wins.
                if (name == QLatin1String("re_accept") || name == QLatin1String("re_agree")) {
                    msg->m_acceptURL = url;
                } else if (name == QLatin1String("re_refuse")) {
                    msg->m_refuseURL = url;
                }
            }
        }
    }
    return msg;
}

QUrl AIMMeetingMsg::_takeUrlFromStr(const QString& text)
{
    QString replaced = text;
    // "x?a=1%26b=2" becomes "x?a=1&b=2", so b turns into a parameter of its own.
    replaced.replace(QStringLiteral("%26"), QStringLiteral("&"));
    return replaced.isEmpty() ? QUrl() : QUrl(replaced);
}

bool AIMMeetingMsg::isNeedConfirm() const
{
    return m_type == 1 && m_state == 1 && !m_acceptURL.isEmpty() && !m_refuseURL.isEmpty();
}
