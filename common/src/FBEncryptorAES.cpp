/*
 * Encrypts and decrypts with AES-128-CBC through OpenSSL, on bytes or on text carried as Base64.
 * The encrypted form is a 16-byte IV followed by the cipher blocks, so decryption needs only that
 * buffer and the key. The key is used as given and must be exactly 16 bytes, counted in UTF-8 for
 * the string methods. Failure is an empty array or a null string.
 */
#include <CLNCommon/FBEncryptorAES.h>

#include <CLNCommon/Base64.h>

#include <QStringDecoder>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

constexpr int kKeySize = 16;
constexpr int kBlockSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

// Strict UTF-8: a wrong key that happens to leave valid padding must not pass as text.
QString strictUtf8(const QByteArray& bytes, bool* ok)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *ok = !decoder.hasError();
    return text;
}

} // namespace

QByteArray FBEncryptorAES::encryptData(const QByteArray& data, const QByteArray& key)
{
    // OpenSSL gets a bare pointer and reads 16 bytes from it, so a shorter key would be read past
    // its end.
    if (key.size() != kKeySize) {
        return {};
    }
    // Room for the IV, the data and up to one block of padding: 20 bytes of data reserve 52, of
    // which 16 + 32 = 48 are used.
    QByteArray out(kBlockSize + data.size() + kBlockSize, Qt::Uninitialized);
    auto* iv = reinterpret_cast<unsigned char*>(out.data());
    // A new IV for each call makes equal texts encrypt to different results.
    if (RAND_bytes(iv, kBlockSize) != 1) {
        return {};
    }
    CipherContext ctx = newContext();
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key.constData()), iv) != 1) {
        return {};
    }
    auto* cipher = iv + kBlockSize;
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptUpdate(ctx.get(), cipher, &written,
                          reinterpret_cast<const unsigned char*>(data.constData()), int(data.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), cipher + written, &finalWritten) != 1) {
        return {};
    }
    out.truncate(kBlockSize + written + finalWritten);
    return out;
}

QByteArray FBEncryptorAES::decryptData(const QByteArray& data, const QByteArray& key, bool* ok)
{
    bool dummy = false;
    // Cleared up front so that each early return reports failure, with or without a caller's flag.
    // The flag matters because an empty result can also be a success.
    bool& success = ok ? *ok : dummy;
    success = false;
    // The shortest valid input is 32 bytes, the IV and one block, since padding turns even empty
    // data into a full block.
    if (key.size() != kKeySize || data.size() < 2 * kBlockSize || data.size() % kBlockSize != 0) {
        return {};
    }
    const auto* iv = reinterpret_cast<const unsigned char*>(data.constData());
    CipherContext ctx = newContext();
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key.constData()), iv) != 1) {
        return {};
    }
    const int cipherSize = int(data.size()) - kBlockSize;
    QByteArray out(cipherSize + kBlockSize, Qt::Uninitialized);
    auto* plain = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int finalWritten = 0;
    // The final call checks the padding. A wrong key usually fails there, though not every time.
    if (EVP_DecryptUpdate(ctx.get(), plain, &written, iv + kBlockSize, cipherSize) != 1
        || EVP_DecryptFinal_ex(ctx.get(), plain + written, &finalWritten) != 1) {
        return {};
    }
    out.truncate(written + finalWritten);
    success = true;
    return out;
}

QString FBEncryptorAES::encryptBase64String(const QString& text, const QString& keyString, bool separateLines)
{
    const QByteArray cipher = encryptData(text.toUtf8(), keyString.toUtf8());
    // Empty can only mean failure here, because a successful result holds at least the IV and one
    // block.
    if (cipher.isEmpty()) {
        return {};
    }
    return corvanel::base64EncodedString(cipher, separateLines);
}

QString FBEncryptorAES::decryptBase64String(const QString& base64Text, const QString& keyString)
{
    bool ok = false;
    const QByteArray cipher = corvanel::base64DecodedData(base64Text, &ok);
    if (!ok) {
        return {};
    }
    const QByteArray plain = decryptData(cipher, keyString.toUtf8(), &ok);
    if (!ok) {
        return {};
    }
    QString text = strictUtf8(plain, &ok);
    if (!ok) {
        return {};
    }
    // An empty plain text deciphers to "" rather than to the failure value.
    return text.isNull() ? QString(QLatin1String("")) : text;
}
