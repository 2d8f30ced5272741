/*
 * Feeds raw frame bodies to the incoming decoder and checks what leaves it: objects handed to a
 * recording router, notifications and login state from confirmations, and log lines. Small
 * builders produce the frame kinds, and since each returns plain bytes, one frame can be wrapped
 * in another. Decoder, router and settings are static, so the fixture resets them around each test
 * and the table-driven tests do so between cases as well. The last tests compare two ways of
 * masking a frame for the log and look for private text in the log file.
 */
#include "../../messaging/transport/src/MinaFrameLog.h"
#include "RecordingRouter.h"
#include "TestSupport.h"

#include <CLNCommon/Base64.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/CLNMinaProtocol.h>
#include <CLNMessage/LFCGzipUtility.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QFile>
#include <QObject>

#include <gtest/gtest.h>
#include <CLNCommon/CLNNotifications.h>

namespace {

QByteArray json(const QVariantMap& object) { return corvanel::json::toCompactJson(object); }

// A negative time leaves the key out altogether, which is how a message without a time is made; 0
// would be written as a real time.
QByteArray app(const QString& markId, qint64 timeStamp = -1)
{
    QVariantMap object{{QStringLiteral("markId"), markId}, {QStringLiteral("cloudMsgType"), 0}};
    if (timeStamp >= 0) {
        object.insert(QStringLiteral("timeStamp"), timeStamp);
    }
    return "PORTAL2APP" + json(object);
}

// One part of a split frame: `uuid` ties the parts together, `size` is their number and `order`
// counts from 0. `body` is a slice of Base64 text, not of raw bytes.
QByteArray piece(const QString& uuid, int size, int order, const QString& body)
{
    return "SPLITMSGPACKET"
        + json({{QStringLiteral("uuid"), uuid}, {QStringLiteral("size"), size}, {QStringLiteral("order"), order},
            {QStringLiteral("body"), body}});
}

// The pieces of a body cut into `count` equal Base64 slices.
QStringList slices(const QByteArray& body, int count)
{
    // The whole body is encoded first and its text cut afterwards, so a slice need not be valid
    // Base64 by itself; the parts have to be joined before decoding.
    const QString text = corvanel::base64EncodedString(body);
    // Rounds up so that no rest is lost: 10 characters in 3 parts give a step of 4 and slices of
    // 4, 4 and 2. mid() shortens the last one at the end of the text.
    const qsizetype step = (text.size() + count - 1) / count;
    QStringList out;
    for (int i = 0; i < count; ++i) {
        out.append(text.mid(i * step, step));
    }
    return out;
}

QByteArray gzipFrame(const QByteArray& inner)
{
    // Packing runs with the switch on and then restores it, so a compressed frame can also be
    // built for a case that decodes with compression off.
    const bool was = MCMessageConfig::messageGZipEnable();
    MCMessageConfig::setMessageGZipEnable(true);
    const QByteArray packed = LFCGzipUtility::gzipData(inner).value();
    MCMessageConfig::setMessageGZipEnable(was);
    return "GZIP" + json({{QStringLiteral("body"), corvanel::base64EncodedString(packed)}});
}

class IncomingDecodingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pieces of split frames are kept between calls, so leftovers of another test must go
        // before this one feeds anything.
        CLNIncomingMessageProcess::resetState();
        CLNIncomingMessageProcess::setRouter(router);
        CLNMessageSocketMgr::sharedInstance().setTokenSNSent(false);
    }
    void TearDown() override
    {
        // Takes the recorder out of the static decoder before the fixture goes. The settings below
        // are process-wide too and would otherwise reach the next test.
        CLNIncomingMessageProcess::setRouter(nullptr);
        CLNIncomingMessageProcess::resetState();
        CLNMessageSocketMgr::sharedInstance().setTokenSNSent(false);
        MCMessageConfig::setMessageGZipEnable(false);
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setForceLogoutMode(false);
    }

    // Decodes on the calling thread, one body after another, so the recorder can be read as soon
    // as this returns.
    static void feed(const QList<QByteArray>& bodies)
    {
        for (const QByteArray& body : bodies) {
            CLNIncomingMessageProcess::incomingData(body);
        }
    }

    corvanel::test::ScopedTestRoot root;
    std::shared_ptr<RecordingRouter> router = std::make_shared<RecordingRouter>();
};

struct DecodeCase {
    const char* name;
    QList<QByteArray> bodies;
    // Whether compression is switched on while the bodies are fed, not whether they are
    // compressed.
    bool gzip;
    QStringList routed; // mark ids in routing order
};

TEST_F(IncomingDecodingTest, FramesDecodeToRoutedObjectsInOrder)
{
    const QByteArray inner = app(QStringLiteral("S"));
    const QStringList three = slices(inner, 3);
    // The entries are deliberately out of order. "t20" has its time as a string and must still
    // land between 10 and 30, while the entry without a time goes to the front.
    const QByteArray apps = "PORTAL2APPS"
        + json({{QStringLiteral("body"),
            QVariantList{QVariantMap{{QStringLiteral("markId"), QStringLiteral("t30")}, {QStringLiteral("timeStamp"), 30}},
                QVariantMap{{QStringLiteral("markId"), QStringLiteral("t10")}, {QStringLiteral("timeStamp"), 10}},
                QVariantMap{{QStringLiteral("markId"), QStringLiteral("none")}},
                QVariantMap{{QStringLiteral("markId"), QStringLiteral("t20")}, {QStringLiteral("timeStamp"), QStringLiteral("20")}}}}});
    const QByteArray gz = gzipFrame(app(QStringLiteral("G")));
    // Cuts the complete frame, intent word included, so the joined pieces form a frame that has to
    // be decoded again.
    const QStringList gzSlices = slices(gz, 2);
    // Three wrappings, one more than the decoder accepts. A split frame counts as a level too,
    // which is why compression inside a split frame is a two-level case.
    const QByteArray deep = gzipFrame(gzipFrame(gzipFrame(app(QStringLiteral("D")))));

    // In the case beyond the slot count, a size of 3 permits orders 0 to 2; order 3 is dropped,
    // slot 2 stays empty and nothing is routed. Cases with an empty list expect the frame to
    // vanish without an object reaching the router.
    const QList<DecodeCase> cases{
        {"multi-message frame sorted by time, missing time first", {apps}, false, {"none", "t10", "t20", "t30"}},
        {"single message", {app(QStringLiteral("A"))}, false, {"A"}},
        {"one stray character after the JSON", {app(QStringLiteral("A")) + "\n"}, false, {"A"}},
        {"single-message intent without JSON", {"PORTAL2APP"}, false, {}},
        {"list in a single-message frame routed unsorted", {"PORTAL2APP[{\"markId\":\"b\",\"timeStamp\":2},{\"markId\":\"a\",\"timeStamp\":1}]"}, false, {"b", "a"}},
        {"multi-message intent is never read as the single one", {"PORTAL2APPS{\"markId\":\"X\"}"}, false, {}},
        {"frames one after another keep their order", {app(QStringLiteral("1")), app(QStringLiteral("2"))}, false, {"1", "2"}},
        {"pieces out of order decode once, at the last", {piece("u", 3, 2, three[2]), piece("u", 3, 0, three[0]), piece("u", 3, 1, three[1])}, false, {"S"}},
        {"a piece repeated after completion decodes nothing", {piece("u", 3, 2, three[2]), piece("u", 3, 0, three[0]), piece("u", 3, 1, three[1]), piece("u", 3, 1, three[1])}, false, {"S"}},
        {"a one-piece frame repeated decodes once", {piece("one", 1, 0, slices(inner, 1)[0]), piece("one", 1, 0, slices(inner, 1)[0])}, false, {"S"}},
        {"a piece beyond the slot count is dropped", {piece("u", 3, 3, three[0]), piece("u", 3, 0, three[0]), piece("u", 3, 1, three[1])}, false, {}},
        {"a piece without uuid is dropped", {piece("", 1, 0, slices(inner, 1)[0])}, false, {}},
        {"more pieces than allowed are refused", {piece("big", mina::kMaxSplitPieces + 1, 0, slices(inner, 1)[0])}, false, {}},
        {"gzip on", {gz}, true, {"G"}},
        {"gzip off leaves the frame undecodable", {gz}, false, {}},
        {"gzip inside gzip (two levels)", {gzipFrame(gz)}, true, {"G"}},
        {"gzip inside a split frame (two levels)", {piece("g", 2, 1, gzSlices[1]), piece("g", 2, 0, gzSlices[0])}, true, {"G"}},
        {"three levels of wrapping are refused", {deep}, true, {}},
        {"unknown intent", {"HELLO{\"markId\":\"x\"}"}, false, {}},
        {"invalid UTF-8", {QByteArray("PORTAL2APP{\"markId\":\"\xff\"}")}, false, {}},
        {"confirmation is not routed", {"MINACONFIRM{\"state\":\"OTHER\"}"}, false, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases use the same uuid "u", so what the decoder remembers of one could change
        // the result of the next.
        CLNIncomingMessageProcess::resetState();
        // A new recorder for each case, as mark ids add up over the life of one.
        router = std::make_shared<RecordingRouter>();
        CLNIncomingMessageProcess::setRouter(router);
        MCMessageConfig::setMessageGZipEnable(c.gzip);
        feed(c.bodies);
        EXPECT_EQ(router->markIds(), c.routed);
    }
}

TEST_F(IncomingDecodingTest, PendingSplitFramesAreBounded)
{
    // Starts ten frames more than may be pending, each with its own uuid and only the first of two
    // pieces, so that none can complete and free its place.
    for (int i = 0; i < mina::kMaxPendingSplitFrames + 10; ++i) {
        feed({piece(QStringLiteral("p%1").arg(i), 2, 0, QStringLiteral("QUJD"))});
    }
    EXPECT_EQ(CLNIncomingMessageProcess::pendingSplitFrameCount(), mina::kMaxPendingSplitFrames);
    // The oldest went; the newest can still complete.
    const QString last = QStringLiteral("p%1").arg(mina::kMaxPendingSplitFrames + 9);
    const QStringList two = slices(app(QStringLiteral("late")), 2);
    CLNIncomingMessageProcess::resetState();
    feed({piece(last, 2, 0, two[0]), piece(last, 2, 1, two[1])});
    EXPECT_EQ(router->markIds(), QStringList{"late"});
    // A completed frame no longer counts as pending.
    EXPECT_EQ(CLNIncomingMessageProcess::pendingSplitFrameCount(), 0);
}

// Checks the limit on unpacked size, both stream formats, damaged input and the switched-off
// state. qCompress() puts a four-byte length before its zlib stream, so those bytes are cut off
// before inflating.
TEST_F(IncomingDecodingTest, GzipInflationIsBounded)
{
    MCMessageConfig::setMessageGZipEnable(true);
    const QByteArray plain(4096, 'z');
    const QByteArray packed = LFCGzipUtility::gzipData(plain).value();
    EXPECT_EQ(LFCGzipUtility::ungzipData(packed).value_or(QByteArray()), plain);
    // The limit is inclusive: 4096 bytes are refused at 4095 and accepted at 4096. Too much data
    // yields no value at all, not a shortened result.
    EXPECT_FALSE(LFCGzipUtility::ungzipData(packed, 4095).has_value());
    EXPECT_EQ(LFCGzipUtility::ungzipData(packed, 4096).value_or(QByteArray()), plain);
    // A zlib stream (no gzip wrapper) inflates too; a cut stream does not.
    EXPECT_EQ(LFCGzipUtility::ungzipData(qCompress(plain).mid(4)).value_or(QByteArray()), plain);
    // Half a stream has no proper end, and the part that could be inflated is not returned as if
    // it were whole.
    EXPECT_FALSE(LFCGzipUtility::ungzipData(packed.left(packed.size() / 2)).has_value());
    // Small inputs fit the output buffer.
    EXPECT_EQ(LFCGzipUtility::ungzipData(LFCGzipUtility::gzipData("a").value()).value_or(QByteArray()), QByteArray("a"));
    MCMessageConfig::setMessageGZipEnable(false);
    // With compression off the input comes back unchanged and counts as a success, so a caller
    // cannot tell from the result that nothing was unpacked.
    EXPECT_EQ(LFCGzipUtility::ungzipData(packed).value_or(QByteArray()), packed);
}

// Notifications posted on the main thread, by name.
class NotificationRecorder {
public:
    // The observers capture `this`, so a recorder has to stay where it was built.
    explicit NotificationRecorder(const QStringList& names)
    {
        for (const QString& name : names) {
            corvanel::NotificationCenter::defaultCenter().addObserver(
                name, [this](const corvanel::Notification& n) { seen.append(n); }, &context);
        }
    }
    QList<corvanel::Notification> seen;
    // Declared after `seen` and therefore destroyed before it, so the observers lose their context
    // before the list they write to.
    QObject context;
};

TEST_F(IncomingDecodingTest, ConfirmationStates)
{
    struct Case {
        const char* name;
        QByteArray body;
        // Whether a user with a token serial is signed in before the confirmation arrives; without
        // one, SUCCESS must not mark the login as sent.
        bool hasTokenSN;
        QString notification; // expected name, empty for none
        QVariantMap userInfo;
        bool forcedLogout;
        bool loginSent;
    };
    const QString failName = QStringLiteral("M1_fail");
    // States are matched in the text of the frame, so "state": "SUCCESS" with a space is valid
    // JSON and still has no effect. Only the success with the repeat reason confirms a message;
    // the other one merely leads to the login.
    const QList<Case> cases{
        {"invalid forces a logout", R"(MINACONFIRM{"state":"INVALID","reason":"x"})", true, kNotifyForceLogout,
            {{QStringLiteral("msg"), QStringLiteral("您的登录信息已经失效，请重新登录！")}}, true, false},
        {"fail settles the send as failed", R"(MINACONFIRM{"markId":"M1","state":"FAIL"})", true, failName,
            {{QStringLiteral("success"), false}}, false, false},
        {"a refusal passes on the server's words", R"(MINACONFIRM{"markId":"M1","state":"FAIL","reason":"GROUP_REFUSED","msg":"该群已解散"})",
            true, failName, {{QStringLiteral("success"), false}, {QStringLiteral("msg"), QStringLiteral("该群已解散")}}, false, false},
        {"repeated success confirms the send and logs in", R"(MINACONFIRM{"markId":"M1","state":"SUCCESS","reason":"REPEAT_MESSAGE_STATE_SUCCESS"})",
            true, QStringLiteral("M1"), {{QStringLiteral("success"), true}}, false, true},
        {"other success only logs in", R"(MINACONFIRM{"markId":"M1","state":"SUCCESS","reason":"CONNECT"})", true, {}, {}, false, true},
        {"success without a token serial waits for one", R"(MINACONFIRM{"state":"SUCCESS"})", false, {}, {}, false, false},
        {"a space after the colon matches no state", R"(MINACONFIRM{"markId":"M1","state": "SUCCESS"})", true, {}, {}, false, false},
        {"unknown state", R"(MINACONFIRM{"markId":"M1","state":"LATER"})", true, {}, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Logout mode, sign-in and the sent flag are static, and the INVALID and SUCCESS cases
        // change them, so each case starts by clearing all three.
        CLNCommonConfig::onLogout();
        CLNCommonConfig::setForceLogoutMode(false);
        CLNMessageSocketMgr::sharedInstance().setTokenSNSent(false);
        if (c.hasTokenSN) {
            CLNCommonConfig::setUserInfo(QStringLiteral("10001"), QStringLiteral("tk-77ab"), QStringLiteral("sn-31d4"), {}, {}, {}, {}, 0);
        }
        // Created before the body is fed, and it watches all names used in the table, so a
        // notification of the wrong kind shows up as well.
        NotificationRecorder recorder({kNotifyForceLogout, QStringLiteral("M1"), failName});
        feed({c.body});
        // Posted on the main thread after the decoder returned: let the loop run once.
        if (c.notification.isEmpty()) {
            // That nothing is posted can only be shown by waiting a while; 50 ms without a
            // notification counts as none.
            EXPECT_TRUE(corvanel::test::staysFalse([&] { return !recorder.seen.isEmpty(); }, 50));
        } else {
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return !recorder.seen.isEmpty(); }));
            ASSERT_EQ(recorder.seen.size(), 1);
            EXPECT_EQ(recorder.seen.front().name, c.notification);
            EXPECT_EQ(recorder.seen.front().userInfo, c.userInfo);
        }
        EXPECT_EQ(CLNCommonConfig::forceLogoutMode(), c.forcedLogout);
        EXPECT_EQ(CLNMessageSocketMgr::sharedInstance().tokenSNSent(), c.loginSent);
        // The recorder is not replaced between these cases, so an object routed by an earlier one
        // would show here too.
        EXPECT_TRUE(router->objects().isEmpty());
    }
}

} // namespace

// Bodies that are not understood may still hold someone's chat text: the log shows their
// intent and size, never their content.
TEST_F(IncomingDecodingTest, UndecodableBodiesAreLoggedWithoutTheirContent)
{
    MCMessageConfig::setupLogging();
    // Needed for the last case: the outer frame has to be unpacked before the unknown intent
    // inside it can be met and logged.
    MCMessageConfig::setMessageGZipEnable(true);
    const QByteArray secret = "secret-chat-text-4711";
    const struct {
        const char* name;
        QByteArray body;
        const char* shown; // expected in the log
    } cases[] = {
        {"unknown intent", "WHATEVER{\"content\":\"" + secret + "\"}", "WHATEVER"},
        {"unknown intent without JSON", "NOTICE " + secret, "NOTICE"},
        {"split piece that is no JSON", "SPLITMSGPACKET{" + secret, "SPLITMSGPACKET"},
        {"gzip body that is no JSON", "GZIP[" + secret + "]", "GZIP"},
        {"gzip holding an unknown intent", gzipFrame("ODD{" + secret + "}"), "ODD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        feed({c.body});
        // Reads the entire current log file and not just its last line, so the secret is looked
        // for in everything it holds.
        QFile file(corvanel::Logger::instance().currentFilePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        EXPECT_FALSE(log.contains(secret));
        EXPECT_TRUE(log.contains(c.shown));
    }
    EXPECT_TRUE(router->objects().isEmpty());
}

TEST(FrameLogLineTest, OnePassMaskingHidesWhatTheParsedCopyHides)
{
    // The one-pass form must hide exactly what redacting the parsed frame hides and keep the
    // rest, escapes and nesting included.
    const char* const frames[] = {
        R"({"cloudMsgType":0,"markId":"M1","userMsgId":77,"content":"secret chat text","contentType":"TEXT_PLAIN","senderPic":"a.jpg","timeStamp":1700000000000})",
        R"( { "ext" : { "tokenSn" : 42, "userToken":"abc", "deviceId":"dev", "type":3 }, "body" : null, "source" : "" } )",
        R"({"content":"say \"hi\" \\ \u4e2d\u6587 \ud83d\ude00 end","extAttr0":61,"extAttr1":true,"list":[{"content":"x","n":1},"plain",2,null]})",
        R"({"body":{"content":"inner","markId":"M2"},"sessionIcon":"i","k\u0065y":"v","password":"p","gunreads":[]})",
        R"([{"content":"first"},{"content":"second","pwd":"q"}])",
    };
    for (const char* frame : frames) {
        const QString text = QString::fromUtf8(frame);
        const QVariant parsed = corvanel::json::parse(QByteArray(frame));
        // Makes sure that the sample itself is valid, so that a failure below can be blamed on the
        // masking.
        ASSERT_TRUE(parsed.isValid()) << frame;
        for (const bool connectionFrame : { false, true }) {
            const QString masked = mina::log::maskedJson(text, connectionFrame);
            // Null is the sign for text that is not JSON, so a valid frame must never produce it.
            ASSERT_FALSE(masked.isNull()) << frame;
            // Both sides are compared as parsed values, since spacing and the spelling of escapes
            // may differ. A key written with an escape must be treated like the same key written
            // plainly.
            EXPECT_EQ(corvanel::json::parse(masked.toUtf8()), mina::log::redacted(parsed, connectionFrame))
                << frame << " -> " << masked.toStdString();
        }
    }
    // Secret keys in any case and anywhere in the key; "deviceid" only as the whole key.
    EXPECT_EQ(mina::log::maskedJson(
                  uR"({"PassWord":"a","DEVICEID":"d","deviceIds":"kept","x_SECRET_y":"s","userTOKEN":"t","tok":"kept"})"),
        QStringLiteral(R"({"PassWord":"***","DEVICEID":"***","deviceIds":"kept","x_SECRET_y":"***","userTOKEN":"***","tok":"kept"})"));
    // Not JSON: nothing to show from it (the caller falls back to the parsed object).
    for (const char16_t* bad : { u"{\"content\":\"unterminated}", u"not json", u"{\"a\":1,}", u"[1 2]", u"" }) {
        // An unclosed string, a trailing comma, a missing comma and empty input must all give
        // null. A partly masked text would be worse than none, as it might show what follows the
        // error.
        EXPECT_TRUE(mina::log::maskedJson(QStringView(bad)).isNull()) << QString::fromUtf16(bad).toStdString();
    }
}

TEST_F(IncomingDecodingTest, ReceivedFrameLogLineShowsTheFrameWithoutSecretsOrChatText)
{
    auto& logger = corvanel::Logger::instance();
    // Points the logger at a folder inside the test root before the frame is fed, so the line ends
    // up in a file of this test alone.
    logger.setup({root.path() + QStringLiteral("/logs")});
    CLNIncomingMessageProcess::incomingData(
        R"(PORTAL2APP{"cloudMsgType":0,"markId":"M-log","content":"meet me at the gate","ext":{"tokenSn":"serial-55aa"}})");
    // The path is fetched while the logger is still running; it is shut down before the file is
    // read.
    const QString path = logger.currentFilePath();
    logger.shutdown();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // The chat text is replaced by its length, "meet me at the gate" being 19 characters, and the
    // serial by asterisks. Type and mark id stay readable, so a line can still be matched to its
    // message.
    EXPECT_TRUE(log.contains(QStringLiteral(R"([MINA_REC] PORTAL2APP{"cloudMsgType":0,"markId":"M-log","content":"<19 chars>","ext":{"tokenSn":"***"}})")))
        << log.toStdString();
    // These two search the whole log, because the check above would also pass if another line
    // repeated the text unmasked.
    EXPECT_FALSE(log.contains(QStringLiteral("meet me")));
    EXPECT_FALSE(log.contains(QStringLiteral("serial-55aa")));
}
