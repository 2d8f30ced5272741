/*
 * Turns an enciphered password back into text with OpenSSL, passing it through decoding,
 * decryption and a check of the characters. Whichever step fails, the caller gets the same empty
 * result and cannot tell which one it was.
 */
#include "PasswordCipher.h"

#include <QStringDecoder>

#include <openssl/evp.h>

#include <memory>

namespace corvanel::testserver {

std::optional<QString> decipherPassword(const QByteArray& base64, const QByteArray& key)
{
    constexpr int kBlock = 16;
    if (key.size() != kBlock) {
        return std::nullopt;
    }
    QByteArray compact = base64;
    compact.replace('\n', QByteArray()).replace('\r', QByteArray());
    // Without this option Qt skips characters that are not Base64, and damaged input would decode
    // to different bytes instead of failing.
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const QByteArray& data = *decoded;
    // The least is 32 bytes, the IV and one block, because padding fills a whole block even for an
    // empty password.
    if (data.size() < 2 * kBlock || data.size() % kBlock != 0) {
        return std::nullopt;
    }

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) {
        return std::nullopt;
    }
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(data.constData());
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, keyBytes, iv) != 1) {
        return std::nullopt;
    }
    // One block larger than the cipher text, which leaves room for what both decrypt calls write.
    QByteArray plain(data.size(), Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData() + kBlock);
    // Update holds back the last block until Final has checked and removed its padding. For a
    // five-byte password written is 0 and tail is 5.
    if (EVP_DecryptUpdate(ctx.get(), out, &written, in, int(data.size() - kBlock)) != 1
        || EVP_DecryptFinal_ex(ctx.get(), out + written, &tail) != 1) {
        return std::nullopt;
    }
    plain.truncate(written + tail);
    // Under a wrong key the padding still holds about once in 256 texts; what is no UTF-8 text
    // did not decipher.
    QStringDecoder toText(QStringDecoder::Utf8);
    QString text = toText(plain);
    if (toText.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace corvanel::testserver
