// A chat message object from the network straight to the message object (every content kind,
// the AES text decipher included), then through the stored form and back. The first byte picks
// whether the rest is a JSON object or the ciphered text of a "TEXT_CYBER_AES" message.
// Seeds: fuzz/corpus/message_json (run: fuzz_message_json fuzz/corpus/message_json).
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/EncryptUtil.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Json.h>

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_message_json";
    static char* argv[] = {name, nullptr};
    static bool ready = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QGuiApplication(argc, argv);
        CLNCommonConfig::setUserInfo(QStringLiteral("u1"), QStringLiteral("tok"), QStringLiteral("sn"), {}, {}, {}, {}, 0);
        return true;
    }();
    (void)ready;
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QVariantMap raw;
    if (data[0] & 1) {
        const QString text = QString::fromUtf8(bytes);
        EncryptUtil::decodeText(text, EncryptUtil::currentEncryptType());
        raw = {{QStringLiteral("senderId"), QStringLiteral("u2")}, {QStringLiteral("target"), QStringLiteral("u1")},
               {QStringLiteral("msgType"), 10}, {QStringLiteral("userMsgId"), 1},
               {QStringLiteral("contentType"), QStringLiteral("TEXT_CYBER_AES")}, {QStringLiteral("content"), text}};
    } else {
        raw = corvanel::json::parse(bytes).toMap();
    }
    const MCMessagePtr message = MCMessage::messageWithMinaRaw(raw);
    if (!message) {
        return 0;
    }
    const QVariantMap stored = message->rawFromMessage4Saving();
    message->rawFromMessage4Sending();
    if (const MCMessagePtr again = MCMessage::messageWithMinaRaw(stored, MCRawOrigin::Store)) {
        again->rawFromMessage4Saving();
    }
    return 0;
}
