/*
 * Converts bytes to Base64 text, optionally broken into 64-character lines, and back; decoding
 * skips whitespace, so text written with line breaks reads back to the same bytes.
 */
#include <CLNCommon/Base64.h>

namespace corvanel {

QString base64EncodedString(const QByteArray& data, bool separateLines)
{
    const QByteArray encoded = data.toBase64();
    if (!separateLines || encoded.size() <= 64) {
        return QString::fromLatin1(encoded);
    }
    QByteArray lines;
    // Room for the most breaks there can be: 130 characters become lines of 64, 64 and 2 with two
    // breaks.
    lines.reserve(encoded.size() + encoded.size() / 64);
    for (qsizetype i = 0; i < encoded.size(); i += 64) {
        if (i > 0) {
            lines.append('\n');
        }
        lines.append(encoded.mid(i, 64));
    }
    return QString::fromLatin1(lines);
}

QByteArray base64DecodedData(const QString& text, bool* ok)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace()) {
            continue;
        }
        if (c.unicode() > 0x7f) {
            if (ok) {
                *ok = false;
            }
            return {};
        }
        compact.append(char(c.unicode()));
    }
    // Without this flag Qt skips invalid characters and decodes whatever is left.
    auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (ok) {
        *ok = bool(result);
    }
    return result ? *result : QByteArray();
}

} // namespace corvanel
