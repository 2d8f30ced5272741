#pragma once

#include "clncommondevezorur_export.h"

#include <QString>

// The chat-text cipher ("TEXT_CYBER_AES"). The key is the setting "CLNCommon/textCipherKey"
// (default "quokka47quokka47").
class CLNCOMMONDEVEZORUR_EXPORT EncryptUtil {
public:
    // The enciphered text; a null QString when the configured key is unusable.
    static QString encodeText(const QString& text);
    // The plain text; the text unchanged for another cipher type or when it does not decipher.
    static QString decodeText(const QString& text, const QString& encryptType);
    // "AES128CBC".
    static QString currentEncryptType();

    static QString textCipherKey();
};
