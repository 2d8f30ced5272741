#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvanel::testserver {

// Reverses the client's password cipher: Base64 (line breaks ignored) of a 16-byte IV followed
// by AES-128-CBC cipher text with PKCS#7 padding. Empty when it does not decipher to UTF-8 text.
std::optional<QString> decipherPassword(const QByteArray& base64, const QByteArray& key);

} // namespace corvanel::testserver
