#pragma once

#include "clnmessagedevezorur_export.h"

#include <QByteArray>
#include <QString>

// Digests and URL encodings used by the messaging HTTP client.
class CLNMESSAGEDEVEZORUR_EXPORT CLNMessageEncoding {
public:
    // The 16-byte MD5 digest of the bytes.
    static QByteArray MD5Digest(const QByteArray& data);
    // The digest as 32 lower-case hex digits: the token that names an uploaded file.
    static QString MD5HexDigest(const QByteArray& data);

    // Percent-encodes (UTF-8, upper-case hex) the reserved characters
    // ! * ' ( ) ; : @ & = + $ , / ? % # [ ], the double quote, the space and everything
    // outside 7-bit ASCII; other ASCII characters stay.
    static QString utf8Encoder(const QString& text);
    // "&" -> "%26", "+" -> "%2B".
    static QString simpleEncoder(const QString& text);
    // Percent-escapes decoded, then simpleEncoder().
    static QString urlEncodeUsingEncoding(const QString& text);
};
