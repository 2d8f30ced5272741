/*
 * Encrypts and decrypts text with a key looked up in the user settings on each call, or a built-in
 * one when none is stored. decodeText() hands back unchanged any text marked with another type.
 */
#include <CLNCommon/EncryptUtil.h>

#include <CLNCommon/FBEncryptorAES.h>

#include <platform/Logger.h>
#include <platform/UserDefaults.h>

namespace {

const QString kKeySetting = QStringLiteral("CLNCommon/textCipherKey");
const QString kDefaultKey = QStringLiteral("quokka47quokka47");
const QString kEncryptType = QStringLiteral("AES128CBC");

} // namespace

QString EncryptUtil::textCipherKey()
{
    const QString key = corvanel::UserDefaults::standard().stringValue(kKeySetting);
    return key.isEmpty() ? kDefaultKey : key;
}

QString EncryptUtil::encodeText(const QString& text)
{
    const QString cipher = FBEncryptorAES::encryptBase64String(text, textCipherKey(), false);
    if (cipher.isNull()) {
        corvanel::logError(QStringLiteral("EncryptUtil: the text cipher key is not 16 bytes long"));
    }
    return cipher;
}

QString EncryptUtil::decodeText(const QString& text, const QString& encryptType)
{
    if (encryptType != kEncryptType) {
        return text;
    }
    const QString plain = FBEncryptorAES::decryptBase64String(text, textCipherKey());
    // Null means the text could not be deciphered, so it is returned as it came; an empty plain
    // text is not null and stays empty.
    return plain.isNull() ? text : plain;
}

QString EncryptUtil::currentEncryptType()
{
    return kEncryptType;
}
