/*
 * Checks the byte frames that the socket formatter builds: a four-byte length, an intent word and
 * a JSON object. The tests call the formatter's static methods and mostly hand the bytes to parse,
 * which takes them apart for checks field by field. User id, token serial and domain come from the
 * shared configuration, so the fixture signs a user in before each test and out again afterwards.
 * The last tests join the pieces of a cut frame back together and read the log that formatting
 * leaves behind.
 */
#include "TestSupport.h"

#include <CLNCommon/Base64.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageSocketFormatter.h>
#include <CLNMessage/CLNMinaProtocol.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Logger.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// One frame taken apart: the length field, the intent word and the JSON object.
struct Frame {
    // Counts the bytes after the length field, so it should equal payload.size(); parse copies it
    // without comparing the two.
    quint32 length = 0;
    QString intent;
    QJsonObject json;
    QByteArray payload;
};

// Splits at the first brace, so "HEARTBEAT{}" gives the intent HEARTBEAT and an empty object.
// Input under four bytes, such as the formatter's empty answer for a missing id, gives a default
// Frame.
Frame parse(const QByteArray& bytes)
{
    Frame frame;
    if (bytes.size() < 4) {
        return frame;
    }
    frame.length = qFromBigEndian<quint32>(bytes.constData());
    frame.payload = bytes.mid(4);
    const auto brace = frame.payload.indexOf('{');
    frame.intent = QString::fromUtf8(frame.payload.left(brace));
    frame.json = QJsonDocument::fromJson(frame.payload.mid(brace)).object();
    return frame;
}

// Sorted so that a test can compare the exact set of keys; the expected lists must be written in
// the same order.
QStringList keys(const QJsonObject& object)
{
    QStringList out = object.keys();
    out.sort();
    return out;
}

class SocketFormatterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first, third and fourth arguments come back in the frames as userId, tokenSN and
        // domain.
        CLNCommonConfig::setUserInfo(QStringLiteral("10001"), QStringLiteral("tk-51c2"), QStringLiteral("sn-9f03"),
            QStringLiteral("corvanel"), {}, {}, {}, 0);
    }
    // The configuration and the badge are reached through static calls and outlive the fixture, so
    // values left here would show up in the next test's frames.
    void TearDown() override
    {
        CLNCommonConfig::onLogout();
        MCMessageConfig::setApplicationBadge(0);
    }
    corvanel::test::ScopedTestRoot root;
};

TEST_F(SocketFormatterTest, HeartbeatIsElevenBytesOfTextAfterItsLength)
{
    // Nine letters and two braces make 11, or 0x0B. The size 15 must be given because the literal
    // starts with zero bytes, where a plain C string would end.
    EXPECT_EQ(CLNMessageSocketFormatter::heartBeat(), QByteArray("\x00\x00\x00\x0B" "HEARTBEAT{}", 15));
}

TEST_F(SocketFormatterTest, LengthFieldIsBigEndianCountOfWhatFollows)
{
    // 40000 is 0x9C40. The function returns an integer whose bytes in memory are in network order,
    // so its bytes are compared, not its value.
    const quint32 big = EndianIntConvertLToBig(40000);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&big), 4), QByteArray("\x00\x00\x9C\x40", 4));
    const quint32 max = EndianIntConvertLToBig(0xFFFFFFFEu);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&max), 4), QByteArray("\xFF\xFF\xFF\xFE", 4));

    // A frame whose payload is exactly 40,000 bytes.
    QVariantMap form{{QStringLiteral("markId"), QStringLiteral("M")}, {QStringLiteral("domain"), QStringLiteral("d")},
        {QStringLiteral("content"), QString()}};
    // Payload size with an empty content. Each added x is one byte in the JSON, so 40000 - bare of
    // them fill the payload up exactly.
    const qsizetype bare = CLNMessageSocketFormatter::dataFromSendingMessage(form).size() - 4;
    form.insert(QStringLiteral("content"), QString(40000 - bare, QLatin1Char('x')));
    const QByteArray frame = CLNMessageSocketFormatter::dataFromSendingMessage(form);
    ASSERT_EQ(frame.size(), 40004);
    EXPECT_EQ(frame.left(4), QByteArray("\x00\x00\x9C\x40", 4));
}

TEST_F(SocketFormatterTest, MarkIdAndDomainAreKeptOrAdded)
{
    const Frame logout = parse(CLNMessageSocketFormatter::deviceLogout());
    EXPECT_EQ(logout.intent, "DEVICELOGOUT");
    EXPECT_EQ(keys(logout.json), QStringList({"domain", "markId"}));
    EXPECT_EQ(logout.json.value("domain").toString(), "corvanel");
    // A generated markId is an upper-case UUID without braces, in groups of 8, 4, 4, 4 and 12 hex
    // digits.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(logout.json.value("markId").toString())
                    .hasMatch());
    EXPECT_NE(parse(CLNMessageSocketFormatter::deviceLogout()).json.value("markId"), logout.json.value("markId"));

    const Frame kept = parse(CLNMessageSocketFormatter::dataFromSendingMessage(
        {{QStringLiteral("markId"), QStringLiteral("MINE")}, {QStringLiteral("domain"), QStringLiteral("other")}}));
    EXPECT_EQ(kept.json.value("markId").toString(), "MINE");
    EXPECT_EQ(kept.json.value("domain").toString(), "other");

    // With nobody signed in there is no domain to add, and the key is left out altogether instead
    // of being sent empty.
    CLNCommonConfig::onLogout();
    EXPECT_EQ(keys(parse(CLNMessageSocketFormatter::deviceLogout()).json), QStringList({"markId"}));
}

TEST_F(SocketFormatterTest, ChatFrameTakesTheMessageIdAsMarkIdAndDropsThreeKeys)
{
    const QVariantMap form{{QStringLiteral("userMsgId"), QStringLiteral("U9")}, {QStringLiteral("markId"), QStringLiteral("M1")},
        {QStringLiteral("operateType"), QStringLiteral("SENDMSG")}, {QStringLiteral("senderPic"), QStringLiteral("p.png")},
        {QStringLiteral("timeStamp"), 1700000000000LL}, {QStringLiteral("msgType"), QStringLiteral("10")},
        {QStringLiteral("contentType"), QStringLiteral("TEXT_CYBER_AES")}, {QStringLiteral("content"), QStringLiteral("abc")},
        {QStringLiteral("domain"), QString()}};
    const Frame frame = parse(CLNMessageSocketFormatter::dataFromSendingMessage(form));
    EXPECT_EQ(frame.intent, "APP2PORTAL");
    EXPECT_EQ(frame.json.value("markId").toString(), "U9");
    EXPECT_EQ(frame.json.value("domain").toString(), "");
    for (const char* gone : {"senderPic", "timeStamp", "userMsgId"}) {
        EXPECT_FALSE(frame.json.contains(gone)) << gone;
    }
    EXPECT_EQ(frame.json.value("operateType").toString(), "SENDMSG");
    EXPECT_EQ(frame.json.value("content").toString(), "abc");

    QVariantMap withoutId = form;
    withoutId.remove(QStringLiteral("userMsgId"));
    EXPECT_EQ(parse(CLNMessageSocketFormatter::dataFromSendingMessage(withoutId)).json.value("markId").toString(), "M1");
}

TEST_F(SocketFormatterTest, ChatFrameOfAMessageGivesTheMessageItsIdAsMarkId)
{
    const MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("hello"), 10, QStringLiteral("10002"));
    ASSERT_TRUE(message);
    message->setMarkId(QStringLiteral("M-local"));
    message->setMsgId(QStringLiteral("U42"));
    const Frame frame = parse(CLNMessageSocketFormatter::dataFromSendingMessage(message));
    EXPECT_EQ(frame.json.value("markId").toString(), "U42");
    // Formatting changes the message passed in: its markId M-local has been replaced by U42. A
    // caller that needs the old markId must keep it before sending.
    EXPECT_EQ(message->markId(), "U42");
    EXPECT_EQ(frame.json.value("operateType").toString(), "SENDMSG");
    EXPECT_EQ(frame.json.value("target").toString(), "10002");
    for (const char* gone : {"senderPic", "timeStamp", "userMsgId"}) {
        EXPECT_FALSE(frame.json.contains(gone)) << gone;
    }

    // Both ids on the message are U42 by now, so the two fields carry the same value; the
    // two-argument overload tested further down tells them apart.
    const Frame revoke = parse(CLNMessageSocketFormatter::dataFromRevokeMessageWithMsg(message));
    EXPECT_EQ(revoke.json.value("userMsgId").toString(), "U42");
    EXPECT_EQ(revoke.json.value("revokeMarkId").toString(), "U42");
    // A null message gives empty bytes, not a frame with an empty object.
    EXPECT_TRUE(CLNMessageSocketFormatter::dataFromSendingMessage(MCMessagePtr()).isEmpty());
}

TEST_F(SocketFormatterTest, DeviceFramesCarryTheirFieldsOrNothing)
{
    CLNCommonConfig::setClientVersion(QStringLiteral("3.2.1"));
    const Frame connect = parse(CLNMessageSocketFormatter::appConnectWithDeviceId(QStringLiteral("dev-1")));
    EXPECT_EQ(connect.intent, "DEVICECONNECT");
    EXPECT_EQ(connect.json.value("deviceId").toString(), "dev-1");
    EXPECT_EQ(connect.json.value("clientType").toString(), "MAC");
    EXPECT_EQ(connect.json.value("userId").toString(), "10001");
    // The connect frame spells the key tokenSN while the login frame below spells it tokenSn; case
    // matters in JSON keys.
    EXPECT_EQ(connect.json.value("tokenSN").toString(), "sn-9f03");
    EXPECT_EQ(connect.json.value("clientVersion").toString(), "3.2.1");
    EXPECT_EQ(connect.length, quint32(connect.payload.size()));

    const Frame login = parse(CLNMessageSocketFormatter::deviceLoginWithTokenSN(QStringLiteral("SN7")));
    EXPECT_EQ(login.intent, "DEVICELOGIN");
    EXPECT_EQ(keys(login.json), QStringList({"domain", "markId", "tokenSn"}));
    EXPECT_EQ(login.json.value("tokenSn").toString(), "SN7");

    EXPECT_TRUE(CLNMessageSocketFormatter::appConnectWithDeviceId({}).isEmpty());
    EXPECT_TRUE(CLNMessageSocketFormatter::deviceLoginWithTokenSN({}).isEmpty());
}

TEST_F(SocketFormatterTest, PortalOperationsCarryTypedFields)
{
    // The read frame takes its badge from this shared setting; it is not an argument.
    MCMessageConfig::setApplicationBadge(7);
    const Frame secret = parse(CLNMessageSocketFormatter::dataFromReadConversationWithServerSessionId(
        QStringLiteral("S1"), QStringLiteral("U5"), 61, true));
    EXPECT_EQ(secret.json.value("operateType").toString(), "READMSG");
    EXPECT_EQ(secret.json.value("userId").toString(), "10001");
    EXPECT_EQ(secret.json.value("sessionId").toString(), "S1");
    EXPECT_EQ(secret.json.value("userMsgId").toString(), "U5");
    // isDouble is QJson's test for a number, so a msgType sent as the string "61" fails here.
    EXPECT_TRUE(secret.json.value("msgType").isDouble());
    EXPECT_EQ(secret.json.value("msgType").toInt(), 61);
    EXPECT_TRUE(secret.json.value("badge").isDouble());
    EXPECT_EQ(secret.json.value("badge").toInt(), 7);
    // The default of -1 keeps a missing or non-numeric isSnap from passing as the 0 expected in
    // the next check.
    EXPECT_EQ(secret.json.value("isSnap").toInt(-1), 1);
    EXPECT_EQ(parse(CLNMessageSocketFormatter::dataFromReadConversationWithServerSessionId(
                        QStringLiteral("S1"), QStringLiteral("U5"), 10, false))
                  .json.value("isSnap")
                  .toInt(-1),
        0);

    const Frame revoke = parse(CLNMessageSocketFormatter::dataFromRevokeMessageWithMsg(QStringLiteral("U1"), QStringLiteral("K1")));
    EXPECT_EQ(keys(revoke.json), QStringList({"domain", "markId", "operateType", "revokeMarkId", "userId", "userMsgId"}));
    EXPECT_EQ(revoke.json.value("revokeMarkId").toString(), "K1");

    const Frame lottery = parse(CLNMessageSocketFormatter::dataFromLotteryWithLotteryId(QStringLiteral("L1"), 42, 3));
    EXPECT_EQ(lottery.json.value("operateType").toString(), "LTRINTCT");
    EXPECT_EQ(lottery.json.value("groupId").toInt(), 42);
    EXPECT_EQ(lottery.json.value("score").toInt(), 3);

    EXPECT_EQ(parse(CLNMessageSocketFormatter::dataFromDeleteMessageWithMsgId(QStringLiteral("U2"))).json.value("operateType").toString(),
        "DELETEMSG");
    EXPECT_EQ(parse(CLNMessageSocketFormatter::dataFromDeleteConversationWithConversationId(QStringLiteral("S3")))
                  .json.value("sessionId")
                  .toString(),
        "S3");

    // Missing ids: nothing to send.
    EXPECT_TRUE(CLNMessageSocketFormatter::dataFromReadConversationWithServerSessionId({}, QStringLiteral("U"), 10, false).isEmpty());
    EXPECT_TRUE(CLNMessageSocketFormatter::dataFromReadConversationWithServerSessionId(QStringLiteral("S"), {}, 10, false).isEmpty());
    EXPECT_TRUE(CLNMessageSocketFormatter::dataFromDeleteMessageWithMsgId({}).isEmpty());
    EXPECT_TRUE(CLNMessageSocketFormatter::dataFromRevokeMessageWithMsg(QStringLiteral("U"), {}).isEmpty());
    EXPECT_TRUE(CLNMessageSocketFormatter::dataFromDeleteConversationWithConversationId({}).isEmpty());
}

// A frame of exactly `total` bytes, length field included.
QByteArray frameOfSize(qsizetype total)
{
    // The 10 is the length of "APP2PORTAL" and the 4 that of the length field, so total must be at
    // least 14. For 1001 there are 987 filler bytes and a payload of 997.
    QByteArray payload = "APP2PORTAL" + QByteArray(total - 4 - 10, 'a');
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

TEST_F(SocketFormatterTest, LargeFramesAreCutIntoOrderedBase64Pieces)
{
    // The limit of 1000 counts the whole frame, length field included, while the Base64 is made
    // from the payload alone: 1001 bytes leave 997, which give 1332 characters, one piece of 800
    // and one of 532.
    struct Case {
        qsizetype frameBytes;
        int pieces;
    };
    // 1000 bytes go whole; 1001 are cut; 1204 bytes give 1600 Base64 characters (2 pieces),
    // 1205 give 1604 (3 pieces).
    for (const Case c : {Case{1000, 1}, Case{1001, 2}, Case{1204, 2}, Case{1205, 3}}) {
        SCOPED_TRACE(c.frameBytes);
        const QByteArray frame = frameOfSize(c.frameBytes);
        const QList<QByteArray> pieces = CLNMessageSocketFormatter::piecesForFrame(frame);
        ASSERT_EQ(pieces.size(), c.pieces);
        if (c.pieces == 1) {
            EXPECT_EQ(pieces.front(), frame);
            continue;
        }
        QString joined;
        QString uuid;
        for (int i = 0; i < pieces.size(); ++i) {
            const Frame piece = parse(pieces[i]);
            EXPECT_EQ(piece.intent, "SPLITMSGPACKET");
            EXPECT_EQ(piece.json.value("size").toInt(), c.pieces);
            EXPECT_EQ(piece.json.value("order").toInt(), i);
            EXPECT_FALSE(piece.json.value("markId").toString().isEmpty());
            const QString body = piece.json.value("body").toString();
            if (i + 1 < pieces.size()) {
                EXPECT_EQ(body.size(), mina::kSplitPieceChars);
            }
            // The first piece's uuid is the reference that the others must repeat; it ties the
            // pieces of one frame together.
            uuid = i == 0 ? piece.json.value("uuid").toString() : uuid;
            EXPECT_EQ(piece.json.value("uuid").toString(), uuid);
            joined += body;
        }
        // Pieces are plain cuts of one Base64 string, so they are joined before decoding. The
        // result is the payload without its length field.
        EXPECT_EQ(corvanel::base64DecodedData(joined), frame.mid(4));
    }
    // The count rounds up: 1600 characters fill two pieces of 800 and one more character opens a
    // third.
    EXPECT_EQ(CLNMessageSocketFormatter::pieceCountForChars(1600), 2u);
    EXPECT_EQ(CLNMessageSocketFormatter::pieceCountForChars(1601), 3u);
    EXPECT_EQ(CLNMessageSocketFormatter::pieceCountForChars(800), 1u);
}

TEST_F(SocketFormatterTest, LogLinesHideCredentialsConnectionFieldsAndChatText)
{
    auto& logger = corvanel::Logger::instance();
    logger.setup({root.path() + QStringLiteral("/logs")});
    // The returned frames are ignored; only the log lines written while building them matter.
    CLNMessageSocketFormatter::appConnectWithDeviceId(QStringLiteral("device-7c1f"));
    CLNMessageSocketFormatter::deviceLoginWithTokenSN(QStringLiteral("serial-55aa"));
    CLNMessageSocketFormatter::dataFromSendingMessage({{QStringLiteral("userMsgId"), QStringLiteral("U77")},
        {QStringLiteral("content"), QStringLiteral("meet me at %@ the gate")}, {QStringLiteral("contentType"), QStringLiteral("TEXT_CYBER_AES")}});
    const QString path = logger.currentFilePath();
    logger.shutdown();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // The checks for text that must be there matter as much as the others: an empty log would pass
    // every check for absence.
    EXPECT_TRUE(log.contains(QStringLiteral("转换消息：意图[DEVICECONNECT]")));
    EXPECT_FALSE(log.contains(QStringLiteral("device-7c1f")));
    EXPECT_FALSE(log.contains(QStringLiteral("serial-55aa")));
    EXPECT_FALSE(log.contains(QStringLiteral("meet me")));
    EXPECT_TRUE(log.contains(QStringLiteral("U77")));
    // The chat text is replaced by its length; "meet me at %@ the gate" has 22 characters.
    EXPECT_TRUE(log.contains(QStringLiteral("<22 chars>")));
}

} // namespace
