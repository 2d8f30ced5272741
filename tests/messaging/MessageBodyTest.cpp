/*
 * Builds message bodies from raw records or typed text and checks what the chat derives from them:
 * descriptions, links, app data, sizes, and map and vote addresses. Bodies come from the static
 * factories create, bodyWithRaw and bodyWithStringText, and the getters are then compared with
 * fixed values. Special back keys and content types make a factory return a subclass, which the
 * tests reach through a dynamic cast. The map and vote tests also change process-wide settings:
 * user defaults, the debug switch and the logger.
 */
#include "MessageModelFixture.h"

#include <CLNMessage/MCTextMessageBody.h>
#include <platform/Logger.h>
#include <platform/UserDefaults.h>

#include <QTextDocument>
#include <QUrlQuery>

class MessageBodyTest : public MessageModelTest { };

TEST_F(MessageBodyTest, CallRecordText)
{
    // Durations are in seconds: 3725 is 1 * 3600 + 2 * 60 + 5, hence 01:02:05. The hour part
    // appears from 3600 on, and 59.9 is cut to 59 rather than rounded up to a minute. An
    // unsuccessful call ignores its duration.
    struct Case {
        bool success;
        double duration;
        const char* text;
    };
    const Case cases[] = {
        { true, 3725, "通话时长 01:02:05" },
        { true, 59.9, "通话时长 00:59" },
        { true, 3600, "通话时长 01:00:00" },
        { false, 3725, "未接通" },
    };
    for (const Case& c : cases) {
        auto body = MCAgoraAudioMessageBody::create();
        body->setSuccess(c.success);
        body->setDuration(c.duration);
        EXPECT_EQ(body->description(), QString::fromUtf8(c.text)) << c.duration;
    }
}

TEST_F(MessageBodyTest, SearchTexts)
{
    // 600 characters is the longest text kept whole. One more and the description is the first 600
    // plus three dots.
    const QString six(600, u'字');
    EXPECT_EQ(MCTextMessageBody::bodyWithStringText(six)->description(), six);
    EXPECT_EQ(MCTextMessageBody::bodyWithStringText(six + "x")->description(), six + "...");
    // External-app texts are not cut.
    EXPECT_EQ(
        MC3rdPartyMessageBody::bodyWithStringText(six + "x", "https://a.example")->description(), six + "x");
    EXPECT_EQ(MCRevokeMessageBody::create()->description(), "被用户撤回的消息");
    EXPECT_EQ(MCURLMessageBody::create()->description(), "网址");
    // A null QString compares equal to "", so this line accepts null or empty text. The isNull
    // check after it is stricter: a record without content must leave the text null.
    EXPECT_EQ(MCTextMessageBody::bodyWithStringText(QString())->stringText(), "");
    EXPECT_TRUE(MCTextMessageBody::bodyWithRaw({})->stringText().isNull());
}

TEST_F(MessageBodyTest, ExternalAppBackKeys)
{
    // The name after the scheme selects the subclass and is also the appId. The query then fills
    // the subclass's own fields.
    auto meeting = MC3rdPartyMessageBody::bodyWithStringText("t", "corvanel://meeting?id=12&x=1&id=13");
    ASSERT_TRUE(std::dynamic_pointer_cast<MC3rdMeetingMessageBody>(meeting));
    EXPECT_EQ(
        std::dynamic_pointer_cast<MC3rdMeetingMessageBody>(meeting)->meetingId(), 13); // the later piece wins
    EXPECT_EQ(meeting->appId(), "meeting");
    EXPECT_EQ(meeting->title(), "会议");

    // The name alone is enough to select the subclass; without a query the caller id is simply
    // empty.
    auto missed = MC3rdPartyMessageBody::bodyWithStringText("t", "corvanel://misscall");
    ASSERT_TRUE(std::dynamic_pointer_cast<MC3rdMissingCallMessageBody>(missed));
    EXPECT_TRUE(std::dynamic_pointer_cast<MC3rdMissingCallMessageBody>(missed)->callerEmployId().isEmpty());

    auto check
        = MC3rdPartyMessageBody::bodyWithStringText("t", "corvanel://attendance.sign/checkin?action=out");
    ASSERT_TRUE(std::dynamic_pointer_cast<MC3rdCheckMessageBody>(check));
    EXPECT_EQ(std::dynamic_pointer_cast<MC3rdCheckMessageBody>(check)->checkAction(), "out");

    auto other = MC3rdPartyMessageBody::bodyWithStringText("t", "corvanel://other?a=1");
    // typeid compares the exact dynamic type. A cast to the base would succeed for a subclass too,
    // so it could not show that an unknown name gets the plain body.
    EXPECT_EQ(typeid(*other), typeid(MC3rdPartyMessageBody));
    EXPECT_EQ(other->appId(), "other");
    EXPECT_EQ(other->title(), "第三方消息");
    EXPECT_TRUE(other->httpURL4backkey().isEmpty());

    // A web address is no app link: appId stays null and the whole address is kept. The upper-case
    // scheme shows that case does not matter.
    auto web = MC3rdPartyMessageBody::bodyWithStringText("t", "HTTPS://a.example/x");
    EXPECT_TRUE(web->appId().isNull());
    EXPECT_EQ(web->httpURL4backkey(), QUrl("HTTPS://a.example/x"));

    // Reading the id stops at the first character that is no digit, so 42abc gives 42. A body that
    // is not a calendar message answers 0.
    auto calendar = MC3rdPartyMessageBody::bodyWithStringText("t", "corvanel://schedule.cal?id=42abc");
    EXPECT_TRUE(calendar->isCalendarMessage());
    EXPECT_EQ(calendar->eventId4Calendar(), 42);
    EXPECT_EQ(other->eventId4Calendar(), 0);
    // No face conversion for these bodies: the document shows the codes as typed.
    auto faces = MC3rdPartyMessageBody::bodyWithStringText("[微笑]", "x");
    EXPECT_EQ(faces->attrText()->toPlainText(), "[微笑]");
}

TEST_F(MessageBodyTest, TextDocumentAndSize)
{
    auto body = MCTextMessageBody::bodyWithStringText("see https://example.com now");
    ASSERT_TRUE(body->attrText());
    EXPECT_EQ(body->attrText()->toPlainText(), "see https://example.com now");
    EXPECT_TRUE(body->linkURLS().isEmpty());
    body->setStringText("other");
    EXPECT_EQ(body->attrText()->toPlainText(), "other"); // the old document is not kept

    // A box smaller than 17 x 23 reports 17 x 23.
    auto tinyBody = MCTextMessageBody::bodyWithStringText(".");
    // Supplying a document with a 4 pixel font makes the text smaller than the minimum box
    // whatever the machine's default font is.
    auto tinyDocument = std::make_shared<QTextDocument>();
    QFont tinyFont;
    tinyFont.setPixelSize(4);
    tinyDocument->setDefaultFont(tinyFont);
    tinyDocument->setPlainText(".");
    tinyBody->setAttrText(tinyDocument);
    EXPECT_EQ(tinyBody->textSize4Width(300), QSizeF(17, 23));
    // Text measures differ between installed fonts, so from here on only bounds are checked, not
    // exact sizes.
    const QSizeF line = MCTextMessageBody::bodyWithStringText("one line")->textSize4Width(300);
    EXPECT_GT(line.width(), 17);
    EXPECT_GE(line.height(), 23);
    const QSizeF wrapped = MCTextMessageBody::bodyWithStringText(QString(400, u'字'))->textSize4Width(200);
    EXPECT_LE(wrapped.width(), 200);
    EXPECT_GT(wrapped.height(), 23);
    // Equal to its own ceiling means the width is a whole number.
    EXPECT_EQ(wrapped.width(), std::ceil(wrapped.width()));
}

TEST_F(MessageBodyTest, ArticleHeight)
{
    auto article = MCArticleMessageBody::create();
    article->setTitle("T");
    article->setSubtitle("S");
    EXPECT_DOUBLE_EQ(article->height4message(469), 35 + 35); // short texts count 35 each, no picture
    article->setImageURL(QUrl("https://a.example/p.png"));
    // The picture adds 0.53333 * 300 = 159.999 to the two text parts, 229.999 in all. The product
    // is not exact in binary, hence the tolerance.
    EXPECT_NEAR(article->height4message(469), 70 + 0.53333 * 300, 1e-6);

    const auto record = MCArticleMessageBody::bodyWithRaw({ { "title", "T" }, { "subTitle", "S" },
        { "picUrl", "http://p.example/c.png" }, { "detailUrl", "http://p.example/d" } });
    EXPECT_EQ(record->imageURL(), QUrl("http://p.example/c.png"));
    EXPECT_EQ(record->webLink(), QUrl("http://p.example/d"));
    EXPECT_EQ(record->description(), "T");

    // Only web pages open from an article, from a service account's record and from a chat.
    for (const char* link : { "file:///etc/passwd", "javascript:alert(1)", "smb://h/s", "FILE:/x" }) {
        const auto hostile = MCArticleMessageBody::bodyWithRaw({ { "title", "T" }, { "detailUrl", link } });
        EXPECT_TRUE(hostile->webLink().isEmpty()) << link;
        // A chat record carries the link in source instead of detailUrl, so it takes another path
        // to the body and the scheme rule has to hold there as well. FILE:/x checks that the
        // scheme's case makes no difference.
        const MCMessagePtr chat = MCMessage::messageWithMinaRaw({ { "senderId", "u2" }, { "target", "u1" },
            { "msgType", 10 }, { "userMsgId", 9 }, { "contentType", "ARTICLE" }, { "content", "T" }, { "source", link } });
        const auto body = std::dynamic_pointer_cast<MCArticleMessageBody>(chat->body());
        ASSERT_TRUE(body) << link;
        EXPECT_TRUE(body->webLink().isEmpty()) << link;
    }
}

TEST_F(MessageBodyTest, LocationTextAndMap)
{
    // The last pair of parentheses holds latitude, then longitude. Earlier parentheses belong to
    // the address, and the leading tag is dropped.
    auto record = MCGPSMessageBody::bodyWithRaw({ { "content", "[位置]深圳湾(公园)(22.5,114.25)" } });
    EXPECT_EQ(record->address(), "深圳湾(公园)");
    EXPECT_DOUBLE_EQ(record->gps().latitude, 22.5);
    EXPECT_DOUBLE_EQ(record->gps().longitude, 114.25);
    // Text without coordinates is kept whole as the address, and the position stays at its
    // default.
    auto odd = MCGPSMessageBody::bodyWithRaw({ { "content", "no coordinates" } });
    EXPECT_EQ(odd->address(), "no coordinates");
    EXPECT_EQ(odd->gps(), MCCoordinate());

    // No map service is configured by default: no picture, the card shows the address.
    EXPECT_TRUE(record->url4baiduMap(QSizeF(300, 200)).isEmpty());
    auto& defaults = corvanel::UserDefaults::standard();
    // The same record gave an empty address just before, so the settings must be read at each call
    // and not when the body is built.
    defaults.setValue("CLNMessage/staticMapHost", "maps.example");
    defaults.setValue("CLNMessage/staticMapKey", "k123");
    // Sizes are cut to whole pixels: 300.7 becomes 300, where rounding would give 301.
    const QUrl map = record->url4baiduMap(QSizeF(300.7, 200.2));
    EXPECT_EQ(map.scheme(), "https");
    EXPECT_EQ(map.host(), "maps.example");
    EXPECT_EQ(map.path(), "/staticimage/v2");
    const QUrlQuery query(map);
    EXPECT_EQ(query.queryItemValue("ak"), "k123");
    // The map address wants longitude first, the reverse of the order in the record.
    EXPECT_EQ(query.queryItemValue("center"), "114.250000,22.500000");
    EXPECT_EQ(query.queryItemValue("markers"), "114.250000,22.500000");
    EXPECT_EQ(query.queryItemValue("width"), "300");
    EXPECT_EQ(query.queryItemValue("height"), "200");
    EXPECT_EQ(query.queryItemValue("zoom"), "15");
}

TEST_F(MessageBodyTest, VoteAddressCarriesTheTokenButTheLogDoesNot)
{
    auto vote = MCVoteMessageBody::bodyWithRaw({ { "content", "午饭?" }, { "extAttr0", 17 } });
    CLNCommonConfig::setDebugMode(true);
    corvanel::Logger::instance().setDiagnosticsEnabled(true);
    // Reading the captured output ends the capture, so it happens before the checks and their
    // failure messages still reach the console.
    testing::internal::CaptureStdout();
    const QUrl url = vote->voteURLWithGroupId(35);
    const std::string printed = testing::internal::GetCapturedStdout();
    CLNCommonConfig::setDebugMode(false);
    EXPECT_EQ(url.toString(),
        "https://srv.example/questionMobile/mobile/detail?tokenSn=sn-secret&groupId=35"
        "&questionnaireId=17&token=tok-secret");
    // The line must really have been printed; with no output the two checks for absent secrets
    // would pass without proving anything.
    EXPECT_NE(printed.find("投票地址"), std::string::npos);
    EXPECT_EQ(printed.find("tok-secret"), std::string::npos);
    EXPECT_EQ(printed.find("sn-secret"), std::string::npos);
}

TEST_F(MessageBodyTest, LotteryRecords)
{
    auto lottery = MCLotteryMessageBody::bodyWithRaw({ { "content", "年会" }, { "extAttr0", 5 },
        { "extAttr1", "3" }, { "extAttr2", "1700000000999" }, { "source", "https://l.example/p.png" } });
    EXPECT_EQ(lottery->awardCount(), 3);
    // The record holds milliseconds as text; 1700000000999 is cut to 1700000000 seconds. That
    // moment is past, so the lottery counts as expired.
    EXPECT_EQ(lottery->openTime().toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(lottery->lotteryImageURL(), QUrl("https://l.example/p.png"));
    EXPECT_TRUE(lottery->expired());
    // A null count falls back to 1, not to 0.
    EXPECT_EQ(
        MCLotteryMessageBody::bodyWithRaw({ { "extAttr1", QVariant::fromValue(nullptr) } })->awardCount(), 1);
    EXPECT_FALSE(MCLotteryMessageBody::create()->expired()); // no draw time yet
    lottery->setOpenTime(QDateTime::currentDateTime().addDays(1));
    EXPECT_FALSE(lottery->expired());
}

TEST_F(MessageBodyTest, RootFactoriesReadNothing)
{
    EXPECT_FALSE(MCMessageBody::bodyWithRaw({ { "content", "x" } }));
    EXPECT_FALSE(MCAgoraAbstractMessageBody::bodyWithRaw({}));
    // This factory does return a body but takes nothing from the record: content 5 leaves success
    // false and duration 0.
    auto call = MCAgoraCAASMessageBody::bodyWithRaw({ { "content", 5 } });
    EXPECT_FALSE(call->success());
    EXPECT_EQ(call->duration(), 0);
    EXPECT_TRUE(MCRevokeMessageBody::create()->raw().isEmpty());
}
