/*
 * Checks the text cipher at two levels: EncryptUtil, which takes its key from a user setting or
 * falls back to a default, and FBEncryptorAES, which is handed the key. Several tests encipher
 * through one and decipher through the other, so a change of key source shows up. The setting has
 * to be written before the EncryptUtil call that should use it.
 */
#include <CLNCommon/Base64.h>
#include <CLNCommon/EncryptUtil.h>
#include <CLNCommon/FBEncryptorAES.h>

#include <platform/UserDefaults.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

const QString kTextKeySetting = QStringLiteral("CLNCommon/textCipherKey");

class CipherTest : public ::testing::Test {
protected:
    // gtest builds a new fixture, and so a new root, for each test;
    // DefaultKeyWhenNothingIsConfigured depends on no key being left in UserDefaults by the
    // others.
    corvanel::test::ScopedTestRoot root;
};

TEST_F(CipherTest, ChatTextRoundTripsWithTheConfiguredKey)
{
    corvanel::UserDefaults::standard().setValue(kTextKeySetting, QStringLiteral("0123456789abcdef"));
    const QString text = QStringLiteral("你好, world! 🎉");

    const QString first = EncryptUtil::encodeText(text);
    const QString second = EncryptUtil::encodeText(text);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second) << "a fresh IV for every text";
    EXPECT_EQ(EncryptUtil::decodeText(first, EncryptUtil::currentEncryptType()), text);
    EXPECT_EQ(EncryptUtil::decodeText(second, EncryptUtil::currentEncryptType()), text);

    // The key really comes from the setting: under the default key it does not decipher.
    EXPECT_NE(FBEncryptorAES::decryptBase64String(first, QStringLiteral("quokka47quokka47")), text);
    EXPECT_EQ(FBEncryptorAES::decryptBase64String(first, QStringLiteral("0123456789abcdef")), text);
}

TEST_F(CipherTest, DefaultKeyWhenNothingIsConfigured)
{
    EXPECT_EQ(EncryptUtil::textCipherKey(), QStringLiteral("quokka47quokka47"));
    const QString cipher = EncryptUtil::encodeText(QStringLiteral("abc"));
    EXPECT_EQ(FBEncryptorAES::decryptBase64String(cipher, QStringLiteral("quokka47quokka47")), QStringLiteral("abc"));
}

TEST_F(CipherTest, WrongKeyOrOtherTypeDoesNotGiveTheTextBack)
{
    const QString text = QStringLiteral("secret text 机密");
    const QString cipher = FBEncryptorAES::encryptBase64String(text, QStringLiteral("aaaaaaaaaaaaaaaa"), false);
    for (int i = 0; i < 20; ++i) {
        // Fourteen letters and two zero-padded digits keep the key at 16 bytes, so i = 7 gives
        // "bbbbbbbbbbbbbb07" and only the key's value is wrong, not its length.
        const QString wrongKey = QStringLiteral("bbbbbbbbbbbbbb%1").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_NE(FBEncryptorAES::decryptBase64String(cipher, wrongKey), text);
    }
    // decodeText answers what it was given when it cannot decipher or the type is another.
    corvanel::UserDefaults::standard().setValue(kTextKeySetting, QStringLiteral("cccccccccccccccc"));
    EXPECT_EQ(EncryptUtil::decodeText(cipher, EncryptUtil::currentEncryptType()), cipher);
    EXPECT_EQ(EncryptUtil::decodeText(QStringLiteral("plain"), QStringLiteral("NONE")), QStringLiteral("plain"));
    EXPECT_EQ(EncryptUtil::decodeText(QStringLiteral("not base64 !!"), EncryptUtil::currentEncryptType()),
              QStringLiteral("not base64 !!"));
}

TEST_F(CipherTest, WireFormatIsIvThenPaddedBlocksInBase64)
{
    const QString key = QStringLiteral("0123456789abcdef");
    // Padding adds 1 to 16 bytes, a whole block when the text already fills one: with the 16-byte
    // IV, 15 bytes become 16 + 16 = 32, 16 become 16 + 32 = 48 and 100 become 16 + 112 = 128.
    struct Case {
        QString text;
        int cipherBytes; // IV + padded cipher text
    } cases[] = {{QString(QLatin1String("")), 32}, {QStringLiteral("a"), 32}, {QString(15, QLatin1Char('x')), 32},
                 {QString(16, QLatin1Char('x')), 48}, {QString(100, QLatin1Char('y')), 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        const QString cipher = FBEncryptorAES::encryptBase64String(c.text, key, false);
        bool ok = false;
        EXPECT_EQ(corvanel::base64DecodedData(cipher, &ok).size(), c.cipherBytes);
        EXPECT_TRUE(ok);
        EXPECT_FALSE(cipher.contains(QLatin1Char('\n')));
        EXPECT_EQ(FBEncryptorAES::decryptBase64String(cipher, key), c.text);
    }
    // With separate lines the text is broken every 64 characters and still deciphers.
    const QString text(200, QLatin1Char('z'));
    // 200 bytes pad to 208 and make 224 with the IV, which is 300 Base64 characters: four lines of
    // 64 and one of 44.
    const QString lines = FBEncryptorAES::encryptBase64String(text, key, true);
    EXPECT_TRUE(lines.contains(QLatin1Char('\n')));
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        EXPECT_LE(line.size(), 64);
    }
    EXPECT_EQ(FBEncryptorAES::decryptBase64String(lines, key), text);
}

TEST_F(CipherTest, KeysThatAreNot16BytesFail)
{
    EXPECT_TRUE(FBEncryptorAES::encryptBase64String(QStringLiteral("a"), QStringLiteral("short"), false).isNull());
    // Eight characters of three UTF-8 bytes each make 24 bytes; counted as UTF-16 they would be 16
    // and pass for a valid length.
    EXPECT_TRUE(FBEncryptorAES::encryptBase64String(QStringLiteral("a"), QStringLiteral("密钥密钥密钥密钥"), false).isNull());
    corvanel::UserDefaults::standard().setValue(kTextKeySetting, QStringLiteral("too short"));
    EXPECT_TRUE(EncryptUtil::encodeText(QStringLiteral("a")).isNull());
}

TEST(Base64, EncodesAndDecodesStandardText)
{
    // The bits 11111011 11111111 split into the values 62, 63 and 60, so this sample needs both +
    // and / and one = of padding.
    EXPECT_EQ(corvanel::base64EncodedString(QByteArray("\xfb\xff", 2)), QStringLiteral("+/8="));
    bool ok = false;
    EXPECT_EQ(corvanel::base64DecodedData(QStringLiteral("+/8=\n"), &ok), QByteArray("\xfb\xff", 2));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(corvanel::base64DecodedData(QStringLiteral("@@@"), &ok).isEmpty());
    EXPECT_FALSE(ok);
}

} // namespace
