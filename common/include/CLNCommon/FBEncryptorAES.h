#pragma once

#include "clncommondevezorur_export.h"

#include <QByteArray>
#include <QString>

// AES-128-CBC with PKCS#7 padding and a random IV written before the cipher text (see
// docs/protocol.md, "Text cipher"). The key is the UTF-8 bytes of a 16-byte key text; any
// other key length fails.
class CLNCOMMONDEVEZORUR_EXPORT FBEncryptorAES {
public:
    // Base64 of IV + cipher text of the UTF-8 text; a null QString on failure.
    static QString encryptBase64String(const QString& text, const QString& keyString, bool separateLines);
    // The plain text; a null QString when the text does not decipher under the key.
    static QString decryptBase64String(const QString& base64Text, const QString& keyString);

    // IV + cipher text; empty on failure.
    static QByteArray encryptData(const QByteArray& data, const QByteArray& key);
    // The plain bytes; empty with `ok` false on failure.
    static QByteArray decryptData(const QByteArray& data, const QByteArray& key, bool* ok = nullptr);
};
