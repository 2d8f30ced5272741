#pragma once

#include <CLNMessage/CLNMinaProtocol.h>
#include <CLNMessage/MCTextUtil.h>

#include <QString>
#include <QVariant>

// What frame traffic may show in a log line: credentials and connection fields never, chat
// content only as its length. Used for frames sent and frames received alike.
namespace mina::log {

// The text cut to kLogTextLimit characters (never half a code point) followed by `marker`
// when it was longer.
inline QString cut(const QString& text, const QString& marker)
{
    if (text.size() <= kLogTextLimit) {
        return text;
    }
    return MCTextUtil::truncated(text, kLogTextLimit) + marker;
}

inline QString cutOmitted(const QString& text) { return cut(text, QStringLiteral("...省略")); }

// A copy of a frame object fit for a log line. With `connectionFrame` (the device frames)
// every value but the mark id is hidden.
QVariant redacted(const QVariant& value, bool connectionFrame = false);

// Compact JSON text of redacted(value).
QString text(const QVariant& value, bool connectionFrame = false);

// The same masking done in one pass over JSON text as received (keys keep their order, values
// their spelling): the compact text of its first value. Null when the text is not JSON.
QString maskedJson(QStringView json, bool connectionFrame = false);

} // namespace mina::log
