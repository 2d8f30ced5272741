/*
 * Checks how an MCMessage is built from key-value maps and written back to them. Reading goes
 * through messageWithMinaRaw for chat rows, which takes an origin telling the client's own
 * database from the network, and through separate readers for favourites and service accounts.
 * Writing goes through rawFromMessage4Sending, with a flag for the favourites variant, and
 * rawFromMessage4Saving for the stored row. Most tests are tables: a row of input and expected
 * values is run through one loop, with SCOPED_TRACE naming the row that failed. The expectations
 * treat "u1" as the current user, so a sender of "u1" means an outgoing message. The round-trip
 * tests at the end of the chat part join both halves: what the stored form writes, the Store
 * reader must give back.
 */
#include "MessageModelFixture.h"

#include <CLNMessage/MCTextMessageBody.h>

#include <QDateTime>

#include <functional>

namespace {

using Check = std::function<void(const MCMessage&)>;

// One row of the reader table. The loop merges content over the common keys, compares kind with
// mimeType(), and then hands the message to check for whatever is special to that body class.
struct ReadCase {
    const char* name;
    QVariantMap content; // contentType and content keys
    qint64 kind;
    Check check;
};

// Inserting one map into another replaces the values of shared keys, so a row may override a
// common key such as "msgType" as well as add its own content keys.
QVariantMap incoming(const QVariantMap& content)
{
    // The common keys mix types on purpose of the format: "userMsgId" is a number while "msgType"
    // is text. The sender is "u2" and the target "u1", which makes the message an incoming private
    // one.
    QVariantMap raw { { "userMsgId", 501 }, { "markId", "M-1" }, { "senderId", "u2" }, { "target", "u1" },
        { "msgType", "10" }, { "timeStamp", 1700000000999LL } };
    raw.insert(content);
    return raw;
}

// Fetches the body as class T and records a test failure if it is of another class. EXPECT is used
// because the ASSERT macros return without a value and so cannot stand in a function that returns
// one.
template<typename T> std::shared_ptr<T> bodyOf(const MCMessage& message)
{
    auto body = message.bodyAs<T>();
    EXPECT_TRUE(body) << "body is not of the expected class";
    return body;
}

} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own, which TEST_F takes
// from the class.
class MessageJsonTest : public MessageModelTest { };

// ---- server form reader ------------------------------------------------------------------------

TEST_F(MessageJsonTest, ReadsEveryContentWord)
{
    // Kinds are written as bare numbers, so renumbering the kind constants shows up here as a
    // failure. Numeric fields appear both as numbers and as text (3.5 beside "2048"), because the
    // reader has to accept either unless a row says otherwise.
    const std::vector<ReadCase> cases = {
        { "TEXT_PLAIN", { { "contentType", "TEXT_PLAIN" }, { "content", "hi [微笑]" } }, 0,
            [](const MCMessage& m) { EXPECT_EQ(bodyOf<MCTextMessageBody>(m)->stringText(), "hi [微笑]"); } },
        { "TEXT_CYBER_AES deciphered",
            { { "contentType", "TEXT_CYBER_AES" }, { "content", cipher("机密 text") } }, 0,
            [](const MCMessage& m) { EXPECT_EQ(bodyOf<MCTextMessageBody>(m)->stringText(), "机密 text"); } },
        { "WAV unread",
            { { "contentType", "WAV" }, { "source", "storage/v/abc.amr" }, { "extAttr0", 3.5 },
                { "extAttr1", "2048" } },
            2,
            [](const MCMessage& m) {
                auto voice = bodyOf<MCVoiceMessageBody>(m);
                EXPECT_EQ(voice->fileURL(), QUrl("https://srv.example/storage/v/abc.amr"));
                EXPECT_DOUBLE_EQ(voice->duration(), 3.5);
                EXPECT_EQ(voice->fileLength(), 2048);
                EXPECT_TRUE(voice->neverPlayed());
                EXPECT_EQ(voice->resourceFileId(), "abc.amr");
            } },
        { "WAV read", { { "contentType", "WAV" }, { "source", "storage/v/abc.amr" }, { "msgState", 1 } }, 2,
            [](const MCMessage& m) { EXPECT_FALSE(bodyOf<MCVoiceMessageBody>(m)->neverPlayed()); } },
        { "PIC with size",
            { { "contentType", "PIC" }, { "source", "http://f.example/p/big.jpg" },
                { "extAttr0", "http://f.example/p/thumb.jpg" }, { "extAttr1", "640,480" },
                { "extAttr2", "1234" } },
            1,
            [](const MCMessage& m) {
                // For a picture "source" is the full image, "extAttr0" the preview, "extAttr1" the
                // size as "width,height" and "extAttr2" the byte length. The resource id follows
                // the full image, not the preview.
                auto image = bodyOf<MCImageMessageBody>(m);
                EXPECT_EQ(image->fileURL(), QUrl("http://f.example/p/big.jpg"));
                EXPECT_EQ(image->thumbFileURL(), QUrl("http://f.example/p/thumb.jpg"));
                // The preview's cache name is the one its whole address gives.
                EXPECT_EQ(image->thumbUniqueFileName(),
                    MCImageMessageBody::bodyWithMsgId(0, "http://f.example/p/thumb.jpg", QString(), {}, 0)
                        ->thumbUniqueFileName());
                // The cache name ends in an underscore and the last path segment, so the file
                // keeps its extension.
                EXPECT_TRUE(image->thumbUniqueFileName().endsWith("_thumb.jpg"));
                EXPECT_EQ(image->imageSize(), QSizeF(640, 480));
                EXPECT_EQ(image->fileLength(), 1234);
                EXPECT_EQ(image->resourceFileId(), "big.jpg");
            } },
        { "PIC one number is a square",
            { { "contentType", "PIC" }, { "source", "p.jpg" }, { "extAttr1", "300" } }, 1,
            [](const MCMessage& m) {
                // A size text without a comma serves for both sides: "300" gives 300 by 300.
                EXPECT_EQ(bodyOf<MCImageMessageBody>(m)->imageSize(), QSizeF(300, 300));
            } },
        { "PIC empty size", { { "contentType", "PIC" }, { "source", "p.jpg" }, { "extAttr1", "" } }, 1,
            [](const MCMessage& m) {
                // An empty size text falls back to 200 by 200 rather than to an empty size.
                EXPECT_EQ(bodyOf<MCImageMessageBody>(m)->imageSize(), QSizeF(200, 200));
            } },
        { "PIC size as a number", { { "contentType", "PIC" }, { "source", "p.jpg" }, { "extAttr1", 640 } }, 1,
            [](const MCMessage& m) {
                // The size is read only from text. The number 640 is not taken as a square, as the
                // text "300" is above, but gives the 200 by 200 fallback.
                EXPECT_EQ(bodyOf<MCImageMessageBody>(m)->imageSize(), QSizeF(200, 200));
            } },
        { "VIDEO: video in extAttr0, preview in source",
            { { "contentType", "VIDEO" }, { "source", "http://f.example/prev.jpg" },
                { "extAttr0", "http://f.example/v/clip.mp4" }, { "extAttr1", "12" },
                { "extAttr2", "320,240" } },
            16,
            [](const MCMessage& m) {
                // The roles are the reverse of a picture's: the main file comes from "extAttr0"
                // and the preview from "source". The resource id therefore has to be clip.mp4 and
                // not prev.jpg. No key of this form carries a byte length, so it stays 0.
                auto video = bodyOf<MCShortVideoMessageBody>(m);
                EXPECT_EQ(video->fileURL(), QUrl("http://f.example/v/clip.mp4"));
                EXPECT_EQ(video->previewURL(), QUrl("http://f.example/prev.jpg"));
                EXPECT_DOUBLE_EQ(video->duration(), 12);
                EXPECT_EQ(video->previewImageSize(), QSizeF(320, 240));
                EXPECT_EQ(video->fileLength(), 0);
                EXPECT_EQ(video->resourceFileId(), "clip.mp4");
            } },
        { "LOCATION",
            { { "contentType", "LOCATION" }, { "content", "深圳湾" }, { "source", 22.5 },
                { "extAttr0", "114.25" } },
            8,
            [](const MCMessage& m) {
                // Latitude comes from "source" and longitude from "extAttr0". One is a number and
                // the other text here, and both must come out as exact doubles.
                auto gps = bodyOf<MCGPSMessageBody>(m);
                EXPECT_EQ(gps->address(), "深圳湾");
                EXPECT_DOUBLE_EQ(gps->gps().latitude, 22.5);
                EXPECT_DOUBLE_EQ(gps->gps().longitude, 114.25);
            } },
        { "ANNEX",
            { { "contentType", "ANNEX" }, { "content", "合同.pdf" }, { "source", "http://f.example/x/id77" },
                { "extAttr0", "99" } },
            11,
            [](const MCMessage& m) {
                // The display name comes from "content" and the resource id from the address, so
                // the two may differ: 合同.pdf is shown while the id is id77.
                auto file = bodyOf<MCFileMessageBody>(m);
                EXPECT_EQ(file->displayName(), "合同.pdf");
                EXPECT_EQ(file->fileLength(), 99);
                EXPECT_EQ(file->resourceFileId(), "id77");
            } },
        { "ARTICLE",
            { { "contentType", "ARTICLE" }, { "content", "Title" }, { "source", "http://a.example/page" },
                { "extAttr0", "Sub" }, { "extAttr1", "http://a.example/p.png" } },
            7,
            [](const MCMessage& m) {
                auto article = bodyOf<MCArticleMessageBody>(m);
                EXPECT_EQ(article->title(), "Title");
                EXPECT_EQ(article->subtitle(), "Sub");
                EXPECT_EQ(article->webLink(), QUrl("http://a.example/page"));
                EXPECT_EQ(article->imageURL(), QUrl("http://a.example/p.png"));
            } },
        { "ARTICLE without picture", { { "contentType", "ARTICLE" }, { "content", "T" } }, 7,
            [](const MCMessage& m) { EXPECT_TRUE(bodyOf<MCArticleMessageBody>(m)->imageURL().isEmpty()); } },
        { "ANCHOR", { { "contentType", "ANCHOR" }, { "content", "www.example.com/a" } }, 9,
            [](const MCMessage& m) {
                auto link = bodyOf<MCURLMessageBody>(m);
                EXPECT_EQ(link->stringText(), "www.example.com/a");
                EXPECT_EQ(link->url(), QUrl("http://www.example.com/a"));
            } },
        { "VOTE keeps a numeric id",
            { { "contentType", "VOTE" }, { "content", "午饭?" }, { "extAttr0", 17 } }, 12,
            [](const MCMessage& m) {
                // The id is a QVariant that keeps the type it arrived with. toLongLong() would
                // also turn the text "17" into 17, so the type check is what proves the number was
                // not made into text.
                auto vote = bodyOf<MCVoteMessageBody>(m);
                EXPECT_EQ(vote->voteContent(), "午饭?");
                EXPECT_EQ(vote->voteId().toLongLong(), 17);
                EXPECT_NE(vote->voteId().typeId(), QMetaType::QString);
            } },
        { "LOTTERY without prize count",
            { { "contentType", "LOTTERY" }, { "content", "年会" }, { "extAttr0", "L9" },
                { "extAttr2", 1700000000123LL }, { "source", "" } },
            13,
            [](const MCMessage& m) {
                // With "extAttr1" missing the prize count is 1, not 0. "extAttr2" is in
                // milliseconds, so 1700000000123 lies in second 1700000000. An empty "source" must
                // stay an empty URL and not resolve to the bare server address.
                auto lottery = bodyOf<MCLotteryMessageBody>(m);
                EXPECT_EQ(lottery->title(), "年会");
                EXPECT_EQ(lottery->lotteryId().toString(), "L9");
                EXPECT_EQ(lottery->awardCount(), 1);
                EXPECT_EQ(lottery->openTime().toSecsSinceEpoch(), 1700000000);
                EXPECT_TRUE(lottery->lotteryImageURL().isEmpty());
            } },
        { "AGORA AUDIO",
            { { "contentType", "AGORA" }, { "content", "61.5" }, { "source", true },
                { "extAttr0", "AUDIO" } },
            4,
            [](const MCMessage& m) {
                // For call records "extAttr0" picks the body class, "content" is the duration and
                // "source" the success flag, which may be a bool, a number or the text "0". Video,
                // CAAS and TWILLIO share kind 3, so for them the body class is the only thing that
                // tells them apart; a word outside these four gives kind 0 and no body.
                auto call = bodyOf<MCAgoraAudioMessageBody>(m);
                EXPECT_DOUBLE_EQ(call->duration(), 61.5);
                EXPECT_TRUE(call->success());
            } },
        { "AGORA VIDEO",
            { { "contentType", "AGORA" }, { "content", 5 }, { "source", "0" }, { "extAttr0", "VIDEO" } }, 3,
            [](const MCMessage& m) { EXPECT_FALSE(bodyOf<MCAgoraVideoMessageBody>(m)->success()); } },
        { "AGORA CAAS reads as kind 3",
            { { "contentType", "AGORA" }, { "content", 5 }, { "source", 1 }, { "extAttr0", "CAAS" } }, 3,
            [](const MCMessage& m) { EXPECT_TRUE(bodyOf<MCAgoraCAASMessageBody>(m)->success()); } },
        { "AGORA TWILLIO reads as kind 3",
            { { "contentType", "AGORA" }, { "content", 5 }, { "extAttr0", "TWILLIO" } }, 3,
            [](const MCMessage& m) { bodyOf<MCAgoraTWILLIOMessageBody>(m); } },
        { "AGORA of another kind", { { "contentType", "AGORA" }, { "content", 5 }, { "extAttr0", "PHONE" } },
            0, [](const MCMessage& m) { EXPECT_FALSE(m.body()); } },
        { "REVOKE", { { "contentType", "REVOKE" } }, 14,
            [](const MCMessage& m) { bodyOf<MCRevokeMessageBody>(m); } },
        { "ACTION is not deciphered", { { "contentType", "ACTION" }, { "content", "张三 已加入" } }, 15,
            [](const MCMessage& m) {
                EXPECT_EQ(bodyOf<MCTextMessageBody>(m)->stringText(), "张三 已加入");
            } },
        { "unknown word", { { "contentType", "STICKER" }, { "content", "x" } }, 0,
            [](const MCMessage& m) { EXPECT_FALSE(m.body()); } },
        { "no word", { { "content", "x" } }, 0, [](const MCMessage& m) { EXPECT_FALSE(m.body()); } },
    };
    // An unknown or missing content word ends with kind 0, the same as plain text, so code that
    // handles kind 0 must also look at whether there is a body.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MCMessagePtr message = MCMessage::messageWithMinaRaw(wire(incoming(c.content)));
        // The lines below dereference the message, so a null one has to stop the test here; the
        // remaining rows are then not run.
        ASSERT_TRUE(message);
        EXPECT_EQ(message->mimeType(), c.kind);
        EXPECT_EQ(message->msgId().toLongLong(), 501);
        EXPECT_EQ(message->markId(), "M-1");
        // A message that was read from a raw map starts out as delivered and not as being sent.
        EXPECT_TRUE(message->deliver());
        EXPECT_FALSE(message->sending());
        // Runs after the common checks, so a failure in it concerns the body and not the shared
        // keys.
        c.check(*message);
    }
}

// The sender or the chat type can outrank "contentType" in choosing the kind and the body class.
TEST_F(MessageJsonTest, GroupSystemAndExternalAppOverrideTheContentWord)
{
    // The sender "group_system" makes this a group system message. The content word still matters
    // for one thing: TEXT_CYBER_AES says that the content has to be deciphered before it becomes
    // the text.
    QVariantMap groupSystem { { "senderId", "group_system" }, { "target", "35" }, { "msgType", 61 },
        { "contentType", "TEXT_CYBER_AES" }, { "content", cipher("李四 加入了群聊") } };
    MCMessagePtr message = MCMessage::messageWithMinaRaw(wire(groupSystem));
    EXPECT_EQ(message->mimeType(), MCMimeType::GroupSystem);
    EXPECT_EQ(message->bodyAs<MCTextMessageBody>()->stringText(), "李四 加入了群聊");

    // With another sender PIC would give an image body. Here the kind stays GroupSystem, the body
    // stays text, and the content is taken as it is, since the word does not mark it as
    // enciphered.
    groupSystem["contentType"] = "PIC";
    groupSystem["content"] = "plain words";
    message = MCMessage::messageWithMinaRaw(wire(groupSystem));
    EXPECT_EQ(message->mimeType(), MCMimeType::GroupSystem);
    EXPECT_EQ(message->bodyAs<MCTextMessageBody>()->stringText(), "plain words");

    // Chat type "2000" marks an external app. PIC is ignored again: the kind is Text, and the
    // address in "source" decides which body class is made.
    const QVariantMap app { { "senderId", "app7" }, { "target", "u1" }, { "msgType", "2000" },
        { "contentType", "PIC" }, { "content", "会议即将开始" },
        { "source", "corvanel://meeting?id=12&x=1" } };
    message = MCMessage::messageWithMinaRaw(wire(app));
    EXPECT_EQ(message->mimeType(), MCMimeType::Text);
    const auto meeting = message->bodyAs<MC3rdMeetingMessageBody>();
    ASSERT_TRUE(meeting);
    // The address is split like a URL: the host part "meeting" becomes the app id and the query
    // item id=12 the meeting id. The displayed text comes from "content", not from the address.
    EXPECT_EQ(meeting->meetingId(), 12);
    EXPECT_EQ(meeting->appId(), "meeting");
    EXPECT_EQ(meeting->stringText(), "会议即将开始");
}

// Direction, send state, addressee and read state are not all sent as such; the reader derives
// them from the sender, "msgState" and "isSecret".
TEST_F(MessageJsonTest, DirectionAndStatesFollowTheSender)
{
    // One row: a sender, the keys added to a fixed private message whose target is "u2", and the
    // derived values expected.
    struct Case {
        const char* sender;
        QVariantMap extra;
        qint64 direction;
        // Compared with msgSendState(), which is 0 for the user's own messages and 1 for incoming
        // ones in these rows.
        qint64 state;
        QString to;
        // Whether this side counts as having read the message. It depends on the state and, for
        // secret messages, on the direction.
        bool localRead;
        qint64 remoteUnread;
        bool secret;
    };
    // A "msgState" of 7 means secret on its own, without "isSecret". It then leaves an incoming
    // message unread but an outgoing one read. A state of 2 marks the message read on both sides,
    // so the remote unread count drops from 1 to 0. A state of 1, even as text, sets only the
    // local read flag, and "isSecret" still makes that message secret.
    const std::vector<Case> cases = {
        { "u1", {}, 0, 0, "u2", false, 1, false },
        { "u2", {}, 1, 1, "u2", false, 1, false },
        { "system", {}, 1, 1, "u1", false, 1, false }, // addressed to the current user whatever "target" says
        { "u2", { { "msgState", 7 } }, 1, 1, "u2", false, 1, true }, // incoming secret: unread
        { "u1", { { "msgState", 7 } }, 0, 0, "u2", true, 1, true }, // outgoing secret: read
        { "u2", { { "msgState", 2 } }, 1, 1, "u2", true, 0, false }, // read by the peer
        { "u2", { { "isSecret", true }, { "msgState", "1" } }, 1, 1, "u2", true, 1, true },
    };
    for (const Case& c : cases) {
        // The sender alone does not tell the rows apart, so the extra keys go into the trace as
        // JSON.
        SCOPED_TRACE(std::string(c.sender) + " " + corvanel::json::toCompactJson(c.extra).toStdString());
        QVariantMap raw { { "senderId", c.sender }, { "target", "u2" }, { "msgType", 10 },
            { "contentType", "TEXT_PLAIN" }, { "content", "x" } };
        raw.insert(c.extra);
        const MCMessagePtr message = MCMessage::messageWithMinaRaw(wire(raw));
        EXPECT_EQ(message->direction(), c.direction);
        EXPECT_EQ(message->msgSendState(), c.state);
        EXPECT_EQ(message->to(), c.to);
        EXPECT_EQ(message->localRead(), c.localRead);
        EXPECT_EQ(message->remoteUnread(), c.remoteUnread);
        EXPECT_EQ(message->isSecret(), c.secret);
    }

    // In a group chat "gunread" alone decides.
    const MCMessagePtr group = MCMessage::messageWithMinaRaw(wire({ { "senderId", "u2" }, { "target", "35" },
        { "msgType", "61" }, { "msgState", 2 }, { "gunread", "5" }, { "contentType", "TEXT_PLAIN" } }));
    // A "msgState" of 2 would make the count 0 in a private chat, as in the table above. Here it
    // must not: the text "5" in "gunread" gives 5.
    EXPECT_EQ(group->chatType(), MCChatType::Group);
    EXPECT_EQ(group->remoteUnread(), 5);
}

TEST_F(MessageJsonTest, CommonKeysReadLeniently)
{
    // Neither "target" nor a sender picture is given, so this also shows that a message can be
    // read without them.
    const QVariantMap raw { { "senderId", "u2" }, { "msgType", 10 }, { "timeStamp", 1700000000999LL },
        { "sessionIcon", "http://i.example/s.png" }, { "sessionName", "Chat" },
        { "sessionId", "ENT#10#U1#U2" }, { "senderName", "Bob" }, { "contentType", "TEXT_PLAIN" } };
    const MCMessagePtr message = MCMessage::messageWithMinaRaw(wire(raw));
    EXPECT_EQ(message->serverTime().toSecsSinceEpoch(), 1700000000); // milliseconds dropped, not rounded
    EXPECT_EQ(message->senderPic(), "http://i.example/s.png"); // falls back to the session icon
    EXPECT_EQ(message->sessionName(), "Chat");
    EXPECT_EQ(message->senderName(), "Bob");
    EXPECT_EQ(message->sessionId(), "ENT#10#U1#U2");
    // The map a message was read from stays available from the message afterwards.
    EXPECT_EQ(message->minaRaw().value("senderName").toString(), "Bob");

    // Only 1, as a number or as text, silences a message. A 2 does not, so the flag must not be
    // read as "anything but zero".
    for (const auto& [value, silent] : std::vector<std::pair<QVariant, bool>> {
             { QVariant(), false }, { 0, false }, { 1, true }, { "1", true }, { 2, false } }) {
        QVariantMap withInterrupt = raw;
        // The invalid QVariant stands for a missing key. Inserting it would test a null value
        // instead, so that row leaves the key out.
        if (value.isValid()) {
            withInterrupt.insert("interrupt", value);
        }
        EXPECT_EQ(MCMessage::messageWithMinaRaw(wire(withInterrupt))->silent(), silent)
            << value.toString().toStdString();
    }
}

TEST_F(MessageJsonTest, NetworkErrorRowReadsAsThePlaceholder)
{
    // The marker alone is enough: a row with this "localKey" and no other key becomes the
    // placeholder, without a body or an id.
    const MCMessagePtr placeholder = MCMessage::messageWithMinaRaw({ { "localKey", "networkError" } });
    EXPECT_EQ(placeholder->mimeType(), MCMimeType::NetworkError);
    EXPECT_FALSE(placeholder->body());
    EXPECT_FALSE(placeholder->msgId().isValid());
    // Comparison gives false even against itself, so code that looks a message up with isEqual()
    // will not find the placeholder.
    EXPECT_FALSE(placeholder->isEqual(*placeholder));

    // The value of "localKey" counts, not its presence. With another value the row is read as an
    // ordinary text message.
    const MCMessagePtr other = MCMessage::messageWithMinaRaw(
        { { "localKey", "somethingElse" }, { "senderId", "u2" }, { "contentType", "TEXT_PLAIN" } });
    EXPECT_EQ(other->mimeType(), MCMimeType::Text);
}

TEST_F(MessageJsonTest, IdsAboveTwoToTheFiftyThirdStayExact)
{
    // 2^53 + 1 is the first integer a double cannot hold.
    const QByteArray frame = R"({"userMsgId":9007199254740993,"senderId":"u2","target":"u1","msgType":"10",
        "timeStamp":9007199254740993,"contentType":"TEXT_PLAIN","content":"x"})";
    // The input is JSON text and not a ready map, so the parser is covered too. If it went through
    // a double, 9007199254740993 would come out as 9007199254740992.
    const MCMessagePtr message = MCMessage::messageWithMinaRaw(corvanel::json::parse(frame).toMap());
    EXPECT_EQ(message->msgId().toLongLong(), 9007199254740993LL);
    EXPECT_EQ(message->msgIdString(), "9007199254740993");
    // Integer division drops the last three digits: 9007199254740993 milliseconds are
    // 9007199254740 whole seconds.
    EXPECT_EQ(message->serverTime().toSecsSinceEpoch(), 9007199254740993LL / 1000);

    // The writer has to keep the number exact as well, and as an unquoted number. Quoted, it would
    // come back as a text id, and a text id does not equal a numeric one.
    const QByteArray stored = corvanel::json::toCompactJson(message->rawFromMessage4Saving());
    EXPECT_TRUE(stored.contains("\"userMsgId\":9007199254740993")) << stored.toStdString();
    const MCMessagePtr back
        = MCMessage::messageWithMinaRaw(corvanel::json::parse(stored).toMap(), MCRawOrigin::Store);
    EXPECT_EQ(back->msgId().toLongLong(), 9007199254740993LL);
    EXPECT_TRUE(back->isEqual(*message));

    // A neighbour that a double would merge with it stays a different message.
    MCMessage neighbour;
    // 9007199254740992 is 2^53, the value to which a double would round the message's own id. An
    // isEqual() that compared through doubles would take the two for one message.
    neighbour.setMsgId(qint64(9007199254740992LL));
    EXPECT_FALSE(neighbour.isEqual(*message));
    // A text id never equals a number.
    neighbour.setMsgId(QStringLiteral("9007199254740993"));
    EXPECT_FALSE(neighbour.isEqual(*message));
}

TEST_F(MessageJsonTest, NetworkAddressesMayNotNameLocalFiles)
{
    // A path under the home directory has no scheme at all, so looking for "file:" is not enough
    // to recognise a local file.
    const QString home = QDir::homePath();
    // The rows cover a file URL, an upper-case scheme, bare absolute paths, and the second address
    // that pictures and videos carry. In the video row the preview and the clip are both local, in
    // the two different forms.
    const std::vector<QVariantMap> contents = {
        { { "contentType", "ANNEX" }, { "content", "passwd" }, { "source", "file:///etc/passwd" } },
        { { "contentType", "ANNEX" }, { "content", "x" }, { "source", home + "/.ssh/id_rsa" } },
        { { "contentType", "WAV" }, { "source", "FILE:///etc/passwd" } },
        { { "contentType", "PIC" }, { "source", "file:///etc/passwd" }, { "extAttr0", "file:///etc/hosts" } },
        { { "contentType", "VIDEO" }, { "source", "file:///etc/hosts" },
            { "extAttr0", QDir::tempPath() + "/v.mp4" } },
    };
    for (const QVariantMap& content : contents) {
        SCOPED_TRACE(corvanel::json::toCompactJson(content).toStdString());
        // No origin is passed, and the addresses are then held to the rule for network data.
        const MCMessagePtr message = MCMessage::messageWithMinaRaw(wire(incoming(content)));
        // Voice, image, video and attachment bodies can all be fetched as MCFileMessageBody, so
        // one check of the main address serves the four kinds.
        const auto file = message->bodyAs<MCFileMessageBody>();
        ASSERT_TRUE(file);
        // A refused address leaves an empty URL, while the message itself and its body are still
        // made. No resource id may be derived from the refused address either.
        EXPECT_TRUE(file->fileURL().isEmpty()) << file->fileURL().toString().toStdString();
        EXPECT_TRUE(file->resourceFileId().isEmpty());
        // Images and videos have a second address that is read from another key, so it has to be
        // refused on its own.
        if (const auto image = message->bodyAs<MCImageMessageBody>()) {
            EXPECT_TRUE(image->thumbFileURL().isEmpty());
        }
        if (const auto video = message->bodyAs<MCShortVideoMessageBody>()) {
            EXPECT_TRUE(video->previewURL().isEmpty());
        }
        // The same row read back from the client's own database keeps its local file.
        const MCMessagePtr stored
            = MCMessage::messageWithMinaRaw(wire(incoming(content)), MCRawOrigin::Store);
        // The content is the same and only the origin differs. Stored rows need their local
        // addresses, for instance for a picture that was picked from this machine, so passing the
        // wrong origin would lose the file.
        EXPECT_FALSE(stored->bodyAs<MCFileMessageBody>()->fileURL().isEmpty());
    }
    // Server-relative paths and http(s) addresses are fine.
    const MCMessagePtr relative = MCMessage::messageWithMinaRaw(
        wire(incoming({ { "contentType", "ANNEX" }, { "content", "a" }, { "source", "/storage/a.txt" } })));
    // "/storage/a.txt" begins with a slash, as a home path does on Unix, yet it is taken as a path
    // on the server and gets the https scheme. A leading slash alone must therefore not lead to
    // refusal.
    EXPECT_EQ(relative->bodyAs<MCFileMessageBody>()->fileURL().scheme(), "https");
}

// ---- writers -----------------------------------------------------------------------------------

TEST_F(MessageJsonTest, OperationWordFollowsDirectionAndSecret)
{
    struct Case {
        qint64 direction;
        bool secret;
        const char* word;
    };
    // Direction is decided first: an incoming message gives READMSG whether it is secret or not.
    // The secret flag matters only for outgoing ones, where it chooses between SNAPMSG and
    // SENDMSG.
    for (const Case& c : { Case { 1, false, "READMSG" }, Case { 1, true, "READMSG" },
             Case { 0, true, "SNAPMSG" }, Case { 0, false, "SENDMSG" } }) {
        // Each row builds a fresh message, so nothing that an earlier write stored in a message
        // can carry over.
        MCMessagePtr message = MCMessage::buildTextMsgWithString("x", MCChatType::Private, "u2");
        message->setDirection(c.direction);
        message->setIsSecret(c.secret);
        EXPECT_EQ(message->rawFromMessage4Sending().value("operateType").toString(), c.word);
        EXPECT_EQ(message->rawFromMessage4Saving().value("operateType").toString(), c.word);
    }
}

// Writing is not a pure read of the message: the first write creates the mark id and stores it in
// the message.
TEST_F(MessageJsonTest, MarkIdIsMadeOnceAndKept)
{
    MCMessagePtr message = MCMessage::buildTextMsgWithString("x", MCChatType::Private, "u2");
    EXPECT_TRUE(message->markId().isEmpty());
    // This call has to come first, since it makes the id that the later calls are compared with.
    const QString first = message->rawFromMessage4Sending().value("markId").toString();
    // 36 characters is the length of a UUID without braces: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(first, first.toUpper());
    EXPECT_EQ(message->markId(), first);
    // The stored row and the favourites variant must reuse the id. With a new one in each form,
    // the sent and the stored copy of a message could not be matched by it.
    EXPECT_EQ(message->rawFromMessage4Saving().value("markId").toString(), first);
    EXPECT_EQ(message->rawFromMessage4Sending(true).value("markId").toString(), first);
}

TEST_F(MessageJsonTest, SendingFormCommonKeys)
{
    MCMessagePtr message = MCMessage::buildTextMsgWithString("hello", MCChatType::Group, "35");
    // The writer keeps the full 1700000000999 milliseconds, although the readers drop the part
    // below a second.
    message->setServerTime(QDateTime::fromMSecsSinceEpoch(1700000000999LL));
    // A name that the sending form must not use. It takes the sender's name from the directory,
    // while the stored form further down keeps this one.
    message->setSenderName("Not the directory name");
    const QVariantMap raw = message->rawFromMessage4Sending();
    EXPECT_EQ(raw.value("msgType"), QVariant("61")); // text, not a number
    EXPECT_EQ(raw.value("timeStamp").toLongLong(), 1700000000999LL);
    EXPECT_EQ(raw.value("senderId").toString(), "u1");
    EXPECT_EQ(raw.value("userId").toString(), "u1");
    EXPECT_EQ(raw.value("target").toString(), "35");
    EXPECT_EQ(raw.value("domain").toString(), "ent");
    // A freshly built group message has no unread count yet and sends -1 for it.
    EXPECT_EQ(raw.value("gunread").toLongLong(), -1);
    EXPECT_EQ(raw.value("senderPic").toString(), "");
    EXPECT_EQ(raw.value("userMsgId"), message->msgId());
    // The directory does not know u1: its name is the id.
    EXPECT_EQ(raw.value("senderName").toString(), "u1");
    // These keys do not belong in the sending form. "isSecret" is written to the stored form
    // instead, and it is there even when false.
    EXPECT_FALSE(raw.contains("sessionId"));
    EXPECT_FALSE(raw.contains("isSecret"));
    // The builder was given plain text, but the text leaves enciphered and the content word says
    // so, which tells the reader to decipher it.
    EXPECT_EQ(raw.value("contentType").toString(), "TEXT_CYBER_AES");
    EXPECT_NE(raw.value("content").toString(), "hello");
    // Being different from "hello" does not prove much by itself; deciphering with the current
    // type shows that the content is the same text.
    EXPECT_EQ(
        EncryptUtil::decodeText(raw.value("content").toString(), EncryptUtil::currentEncryptType()), "hello");

    const QVariantMap stored = message->rawFromMessage4Saving();
    EXPECT_EQ(stored.value("senderName").toString(), "Not the directory name");
    EXPECT_EQ(stored.value("isSecret"), QVariant(false));
    EXPECT_EQ(stored.value("interrupt").toInt(), 0);
    EXPECT_TRUE(stored.contains("lang"));
}

TEST_F(MessageJsonTest, ActionTextIsStoredPlainAndSentEnciphered)
{
    MCMessagePtr action = MCMessage::buildTextMsgWithString("群公告已更新", MCChatType::Group, "35");
    // Only the kind changes and the body stays a text body. The stored form picks its content word
    // by the kind, while the sending form treats the message as ordinary text.
    action->setMimeType(MCMimeType::Action);
    const QVariantMap stored = action->rawFromMessage4Saving();
    EXPECT_EQ(stored.value("contentType").toString(), "ACTION");
    // ACTION content is not deciphered on reading, so it has to be stored in the clear. Enciphered
    // here, it would come back as cipher text.
    EXPECT_EQ(stored.value("content").toString(), "群公告已更新");
    const QVariantMap sent = action->rawFromMessage4Sending();
    EXPECT_EQ(sent.value("contentType").toString(), "TEXT_CYBER_AES");
    EXPECT_NE(sent.value("content").toString(), "群公告已更新");

    // The same words as an ordinary text are enciphered in the stored form too, so the plain
    // storage above comes from the Action kind alone.
    MCMessagePtr text = MCMessage::buildTextMsgWithString("群公告已更新", MCChatType::Group, "35");
    EXPECT_EQ(text->rawFromMessage4Saving().value("contentType").toString(), "TEXT_CYBER_AES");
    EXPECT_NE(text->rawFromMessage4Saving().value("content").toString(), "群公告已更新");
}

// Whom a text mentions travels with it, enciphered as its words are, through the sending form,
// the stored form and the server's form; a form that holds it badly still reads as the text.
TEST_F(MessageJsonTest, MentionsTravelWithTheText)
{
    // One name contains spaces and the other is Arabic, written as escapes. The text below names
    // only the first person, yet both must come back, so the list is carried by itself and not
    // rebuilt from the words.
    const QList<MCMention> mentions { { "u1004", "Third live name" },
        { "u1005", QStringLiteral("\u0645\u062D\u0645\u062F \u0639\u0644\u064A \u062D\u0633\u0646") } };
    MCMessagePtr message = MCMessage::buildTextMsgWithString("@Third live name hi", MCChatType::Group, "35");
    message->bodyAs<MCTextMessageBody>()->setMentions(mentions);
    for (const auto& [form, raw] : { std::pair { "sending", message->rawFromMessage4Sending() },
             std::pair { "stored", message->rawFromMessage4Saving() } }) {
        SCOPED_TRACE(form);
        // Not in the clear: the names are words of an enciphered text.
        EXPECT_FALSE(raw.value("mentions").toString().contains("Third"));
        // Both forms are read by the same reader, so the sending form and the stored form have to
        // agree on how mentions are written.
        const MCMessagePtr read = MCMessage::messageWithMinaRaw(raw, MCRawOrigin::Store);
        ASSERT_TRUE(read->bodyAs<MCTextMessageBody>());
        EXPECT_EQ(read->bodyAs<MCTextMessageBody>()->mentions(), mentions);
    }
    // Without mentions the key is left out, rather than written as an empty list.
    EXPECT_FALSE(MCMessage::buildTextMsgWithString("hi", MCChatType::Group, "35")->rawFromMessage4Sending().contains("mentions"));

    const QVariantList plainList { QVariantMap { { "id", "u7" }, { "name", "Mary Ann" } } };
    // Mentions in shapes the reader has to cope with. An entry with a name but no id is kept with
    // an empty id. Entries that are not maps, that are empty or whose name is 300 characters long
    // are dropped singly, so "Li" after them survives. A number or text that cannot be deciphered
    // in place of the list gives no mentions.
    const struct {
        const char* name;
        QVariantMap content;
        QList<MCMention> mentions;
    } cases[] = {
        { "a plain list beside a plain text", { { "contentType", "TEXT_PLAIN" }, { "mentions", plainList } }, { { "u7", "Mary Ann" } } },
        { "only a text", { { "contentType", "TEXT_PLAIN" }, { "mentions", QVariantList { QVariantMap { { "name", "Mary Ann" } } } } },
            { { "", "Mary Ann" } } },
        { "not a list", { { "contentType", "TEXT_PLAIN" }, { "mentions", 5 } }, {} },
        { "enciphered garbage", { { "contentType", "TEXT_CYBER_AES" }, { "content", cipher("hi") }, { "mentions", "%%%" } }, {} },
        { "entries that say nothing or too much",
            { { "contentType", "TEXT_PLAIN" },
                { "mentions", QVariantList { 3, QVariantMap {}, QVariantMap { { "id", "u8" }, { "name", QString(300, u'x') } },
                                  QVariantMap { { "id", "u9" }, { "name", "Li" } } } } },
            { { "u9", "Li" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap content = c.content;
        // Rows without their own "content" get this text. The enciphered row brings its own,
        // because its content word makes the reader decipher both the text and the mentions.
        if (!content.contains("content")) {
            content.insert("content", "@Mary Ann hi");
        }
        const MCMessagePtr read = MCMessage::messageWithMinaRaw(incoming(content));
        ASSERT_TRUE(read->bodyAs<MCTextMessageBody>());
        // Bad mentions must not cost the message its words.
        EXPECT_FALSE(read->bodyAs<MCTextMessageBody>()->stringText().isEmpty());
        EXPECT_EQ(read->bodyAs<MCTextMessageBody>()->mentions(), c.mentions);
    }
}

TEST_F(MessageJsonTest, FileKeysNameServerIdsInChatAndAddressesElsewhere)
{
    // One file message with what its forms should hold. In chat the main file is named by its
    // resource id; in favourites and in the stored row it is named by its address.
    struct Case {
        const char* name;
        MCMessagePtr message;
        QVariantMap chat; // keys of the chat variant
        QVariantMap addresses; // keys of the favourites variant and the stored form
        // Keys that must be absent from the chat form, which comparing the expected keys would not
        // notice.
        QStringList chatLacks;
    };
    // 3.2 has no exact binary form. As a single-precision value widened to double it would print
    // with extra digits, about 3.2000000477, which the check on "extAttr0" near the end of this
    // test would catch.
    auto voiceMsg
        = MCMessage::buildVoiceMsgWithFileURL(QUrl("https://f.example/v/a.amr"), 3.2, 2048, 10, "u2");
    // The id is set after building and differs from the last path segment, a.amr, so the check can
    // tell a real resource id from a name cut out of the address.
    voiceMsg->bodyAs<MCFileMessageBody>()->setResourceFileId("fid-voice");
    // The fractions are dropped, not rounded: 640.9 by 480.2 is written as "640,480".
    auto imageMsg = MCMessage::buildImageMsgWithFileURL(
        QUrl("https://f.example/p/big.jpg"), QSizeF(640.9, 480.2), 10, "u2");
    auto image = imageMsg->bodyAs<MCImageMessageBody>();
    image->setResourceFileId("fid-pic");
    // The preview address goes into favourites and the stored row but not into the chat form,
    // where "extAttr0" must be missing.
    image->setThumbFileURL(QUrl("https://f.example/p/thumb.jpg"));
    image->setFileLength(777);
    // A duration of 12.9 is written as the text "12". For the preview the chat form sends the last
    // path segment, prev.jpg, because the resource id belongs to the clip.
    auto videoMsg = MCMessage::buildShortVideoMsgWithVideoPath(
        "https://f.example/v/clip.mp4", "https://f.example/v/prev.jpg", 12.9, QSizeF(320, 240), 10, "u2");
    videoMsg->bodyAs<MCFileMessageBody>()->setResourceFileId("fid-video");
    auto fileMsg
        = MCMessage::buildAttachmentWithName("a.pdf", QUrl("https://f.example/x/a.pdf"), 99, 10, "u2");
    fileMsg->bodyAs<MCFileMessageBody>()->setResourceFileId("fid-file");

    const std::vector<Case> cases = {
        { "WAV", voiceMsg, { { "contentType", "WAV" }, { "source", "fid-voice" }, { "extAttr1", 2048 } },
            { { "source", "https://f.example/v/a.amr" } }, {} },
        { "PIC", imageMsg,
            { { "contentType", "PIC" }, { "source", "fid-pic" }, { "extAttr1", "640,480" },
                { "extAttr2", 777 } },
            { { "source", "https://f.example/p/big.jpg" }, { "extAttr0", "https://f.example/p/thumb.jpg" } },
            { "extAttr0" } },
        { "VIDEO", videoMsg,
            { { "contentType", "VIDEO" }, { "source", "prev.jpg" }, { "extAttr0", "fid-video" },
                { "extAttr1", "12" }, { "extAttr2", "320,240" } },
            { { "source", "https://f.example/v/prev.jpg" }, { "extAttr0", "https://f.example/v/clip.mp4" } },
            {} },
        { "ANNEX", fileMsg,
            { { "contentType", "ANNEX" }, { "content", "a.pdf" }, { "source", "fid-file" },
                { "extAttr0", 99 } },
            { { "source", "https://f.example/x/a.pdf" } }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap chat = wire(c.message->rawFromMessage4Sending());
        // Both sides are compared as text, so 2048 and "2048" count as equal here and the type of
        // the value is not checked.
        for (auto it = c.chat.cbegin(); it != c.chat.cend(); ++it) {
            EXPECT_EQ(corvanel::json::toString(chat.value(it.key())), corvanel::json::toString(it.value()))
                << it.key().toStdString();
        }
        for (const QString& absent : c.chatLacks) {
            EXPECT_FALSE(chat.contains(absent)) << absent.toStdString();
        }
        // The favourites variant and the stored row are held to the same address keys, so a change
        // to one of them has to keep the other in step.
        for (const QVariantMap& other :
            { wire(c.message->rawFromMessage4Sending(true)), wire(c.message->rawFromMessage4Saving()) }) {
            EXPECT_EQ(other.value("contentType"), chat.value("contentType"));
            for (auto it = c.addresses.cbegin(); it != c.addresses.cend(); ++it) {
                EXPECT_EQ(other.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
            }
        }
    }

    // A voice duration prints as the single-precision number it is.
    EXPECT_TRUE(
        corvanel::json::toCompactJson(voiceMsg->rawFromMessage4Sending()).contains("\"extAttr0\":3.2,"));
    // A video without a preview sends no preview key.
    auto bare = MCMessage::buildShortVideoMsgWithVideoPath(
        "https://f.example/v/clip.mp4", QString(), 1, QSizeF(), 10, "u2");
    EXPECT_FALSE(bare->rawFromMessage4Sending().contains("source"));
}

TEST_F(MessageJsonTest, WritersOfTheOtherBodies)
{
    // The pair is latitude and then longitude. The writer puts them in "source" and "extAttr0",
    // the keys from which the reader takes them.
    auto location = MCMessage::buildGPSMsgWithAddress("深圳湾", { 22.5, 114.25 }, 10, "u2");
    QVariantMap raw = location->rawFromMessage4Sending();
    EXPECT_EQ(raw.value("contentType").toString(), "LOCATION");
    EXPECT_EQ(raw.value("content").toString(), "深圳湾");
    EXPECT_DOUBLE_EQ(raw.value("source").toDouble(), 22.5);
    EXPECT_DOUBLE_EQ(raw.value("extAttr0").toDouble(), 114.25);

    auto link = MCMessage::buildURLMsgWithURL(QUrl("https://example.com/a"), 10, "u2");
    EXPECT_EQ(link->rawFromMessage4Sending().value("contentType").toString(), "ANCHOR");
    EXPECT_EQ(link->rawFromMessage4Sending().value("content").toString(), "https://example.com/a");

    // An empty picture URL still writes "source", as empty text. A video without a preview leaves
    // that key out, so the two writers differ here.
    auto lottery = MCMessage::buildLotteryWithTitle(
        "年会", 3, QDateTime::fromMSecsSinceEpoch(1700000000000LL), QUrl(), 35);
    lottery->bodyAs<MCLotteryMessageBody>()->setLotteryId("L1");
    raw = lottery->rawFromMessage4Sending();
    EXPECT_EQ(raw.value("contentType").toString(), "LOTTERY");
    EXPECT_EQ(raw.value("source").toString(), "");
    EXPECT_EQ(raw.value("extAttr1").toInt(), 3);
    EXPECT_EQ(raw.value("extAttr2").toLongLong(), 1700000000000LL);

    auto call = MCMessage::buildAgoraCAASMessageWithChatType(10, 42, true);
    EXPECT_FALSE(call->rawFromMessage4Sending().contains("contentType")); // call records are never sent
    raw = call->rawFromMessage4Saving();
    EXPECT_EQ(raw.value("contentType").toString(), "AGORA");
    EXPECT_EQ(raw.value("extAttr0").toString(), "CAAS");
    // Comparing with a QVariant that holds a bool checks that success is stored as true and not as
    // a number or text.
    EXPECT_EQ(raw.value("source"), QVariant(true));

    // Only the sender and the body are set here, not the kind, and the REVOKE word still appears
    // in the stored form. The sending form carries no content word for it.
    MCMessage revoked;
    revoked.setFrom("u1");
    revoked.setBody(MCRevokeMessageBody::create());
    EXPECT_EQ(revoked.rawFromMessage4Saving().value("contentType").toString(), "REVOKE");
    EXPECT_FALSE(revoked.rawFromMessage4Sending().contains("contentType"));
}

// ---- round trip --------------------------------------------------------------------------------

TEST_F(MessageJsonTest, EveryKindSurvivesTheStoredForm)
{
    // The kinds without a one-call builder in this test are put together by hand first; the table
    // below then treats them like the others.
    auto article = MCArticleMessageBody::create();
    article->setTitle("Title");
    article->setSubtitle("Sub");
    article->setWebLink(QUrl("https://a.example/page"));
    article->setImageURL(QUrl("https://a.example/p.png"));
    auto vote = MCVoteMessageBody::create();
    vote->setVoteContent("午饭?");
    vote->setVoteId(17);
    // An external app message needs its chat type set: when the row is read back, that type is
    // what leads to a third-party body in place of a plain text one.
    auto appMessage = std::make_shared<MCMessage>();
    appMessage->setFrom("app7");
    appMessage->setTo("u1");
    appMessage->setChatType(MCChatType::ThirdParty);
    appMessage->setBody(
        MC3rdPartyMessageBody::bodyWithStringText("请打卡", "corvanel://attendance.sign/checkin?action=in"));
    // The text builder supplies the common fields, such as sender, target and chat type; the kind
    // and the body are then replaced.
    auto voteMessage = MCMessage::buildTextMsgWithString("", 61, "35");
    voteMessage->setMimeType(MCMimeType::Vote);
    voteMessage->setBody(vote);
    auto action = MCMessage::buildTextMsgWithString("公告", 61, "35");
    action->setMimeType(MCMimeType::Action);
    auto revoked = MCMessage::buildTextMsgWithString("", 10, "u2");
    revoked->setMimeType(MCMimeType::Revoked);
    revoked->setBody(MCRevokeMessageBody::create());

    struct Case {
        const char* name;
        MCMessagePtr message;
        // The kind expected after reading back. It is listed by hand, and for the external app it
        // is 0, the same as plain text.
        qint64 kindBack;
    };
    // The image row uses a local file, which survives only because the row is read with the Store
    // origin. The file row has a percent-encoded name, so an address that was decoded or encoded
    // twice on the way would no longer be equal.
    const std::vector<Case> cases = {
        { "text", MCMessage::buildTextMsgWithString("你好 [微笑]", 10, "u2"), 0 },
        { "link", MCMessage::buildURLMsgWithURL(QUrl("https://example.com/a?b=1"), 10, "u2"), 9 },
        { "location", MCMessage::buildGPSMsgWithAddress("深圳湾", { 22.5, 114.25 }, 10, "u2"), 8 },
        { "image",
            MCMessage::buildImageMsgWithFileURL(
                QUrl::fromLocalFile(QDir::tempPath() + "/p.png"), QSizeF(640, 480), 10, "u2"),
            1 },
        { "video",
            MCMessage::buildShortVideoMsgWithVideoPath(
                "https://f.example/v.mp4", "https://f.example/p.jpg", 9, QSizeF(320, 240), 10, "u2"),
            16 },
        { "voice", MCMessage::buildVoiceMsgWithFileURL(QUrl("https://f.example/a.amr"), 4, 100, 10, "u2"),
            2 },
        { "file",
            MCMessage::buildAttachmentWithName(
                "合同 v2.pdf", QUrl("https://f.example/x/%E5%90%88.pdf"), 99, 10, "u2"),
            11 },
        { "article", MCMessage::buildArticleWithArticleBody(article, 82, "u1"), 7 },
        { "vote", voteMessage, 12 },
        { "lottery",
            MCMessage::buildLotteryWithTitle(
                "年会", 3, QDateTime::fromSecsSinceEpoch(1700000000), QUrl("https://f.example/l.png"), 35),
            13 },
        { "video call", MCMessage::buildAgoraVideoMessageWithChatType(10, 61, true), 3 },
        { "audio call", MCMessage::buildAgoraAudioMessageWithChatType(10, 5, false), 4 },
        { "conference", MCMessage::buildAgoraCAASMessageWithChatType(10, 5, true), 3 },
        { "twilio", MCMessage::buildAgoraTwillioMessageWithChatType(10, 5, true), 3 },
        { "revoked", revoked, 14 },
        { "action", action, 15 },
        { "external app", appMessage, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCMessagePtr original = c.message;
        original->setMarkId("MARK");
        original->setSessionName("会话");
        original->setSilent(true);
        original->setServerTime(QDateTime::fromMSecsSinceEpoch(1700000000456LL));
        // Messages without an id do not compare equal, so one is supplied where building left
        // none. It is text, which also takes a text id through the stored form.
        if (!original->msgId().isValid()) {
            original->setMsgId(QStringLiteral("ID-1"));
        }
        const QVariantMap stored = wire(original->rawFromMessage4Saving());
        const MCMessagePtr back = MCMessage::messageWithMinaRaw(stored, MCRawOrigin::Store);

        EXPECT_TRUE(back->isEqual(*original));
        EXPECT_EQ(back->markId(), "MARK");
        EXPECT_EQ(back->from(), original->from());
        EXPECT_EQ(back->to(), original->to());
        EXPECT_EQ(back->chatType(), original->chatType());
        EXPECT_EQ(back->sessionName(), "会话");
        EXPECT_TRUE(back->silent());
        // Compared in whole seconds, because the reader drops the 456 milliseconds that the
        // original holds.
        EXPECT_EQ(back->serverTime().toSecsSinceEpoch(), 1700000000);
        EXPECT_EQ(back->mimeType(), c.kindBack);
        // Both bodies are dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(back->body());
        ASSERT_TRUE(original->body());
        // typeid on the dereferenced pointers gives the actual class of the object. The kind alone
        // would not do: the video call, the conference and the twilio row share kind 3 and differ
        // only in class.
        EXPECT_EQ(typeid(*back->body()), typeid(*original->body()));
        EXPECT_EQ(back->body()->description(), original->body()->description());
        // These fields are compared directly for bodies that have a file; bodyAs gives null for
        // the others, so the block is skipped for them.
        if (auto file = original->bodyAs<MCFileMessageBody>()) {
            EXPECT_EQ(back->bodyAs<MCFileMessageBody>()->fileURL(), file->fileURL());
            EXPECT_EQ(back->bodyAs<MCFileMessageBody>()->fileLength(), file->fileLength());
        }
        if (auto call = original->bodyAs<MCAgoraAbstractMessageBody>()) {
            EXPECT_EQ(back->bodyAs<MCAgoraAbstractMessageBody>()->success(), call->success());
            EXPECT_DOUBLE_EQ(back->bodyAs<MCAgoraAbstractMessageBody>()->duration(), call->duration());
        }
        // And the stored form of the read message is the stored form again.
        EXPECT_EQ(wire(back->rawFromMessage4Saving()).value("contentType"), stored.value("contentType"));
    }
}

TEST_F(MessageJsonTest, ServerFormThroughStoredFormKeepsEveryField)
{
    // The addresses are relative here. The first read makes them absolute and the stored form
    // holds them so; the second read must then leave them alone and not resolve them against the
    // server again.
    const QVariantMap server { { "userMsgId", 1234567890123LL }, { "markId", "M" }, { "senderId", "u2" },
        { "target", "u1" }, { "msgType", "10" }, { "timeStamp", 1700000000999LL },
        { "sessionId", "ENT#10#U1#U2" }, { "isSecret", 1 }, { "contentType", "PIC" },
        { "source", "storage/p/big.jpg" }, { "extAttr0", "storage/p/small.jpg" }, { "extAttr1", "64,48" },
        { "extAttr2", 10 } };
    const MCMessagePtr first = MCMessage::messageWithMinaRaw(wire(server));
    const MCMessagePtr second
        = MCMessage::messageWithMinaRaw(wire(first->rawFromMessage4Saving()), MCRawOrigin::Store);
    EXPECT_EQ(second->msgId().toLongLong(), 1234567890123LL);
    EXPECT_EQ(second->sessionId(), "ENT#10#U1#U2");
    EXPECT_TRUE(second->isSecret());
    // Direction is not a matter of the sender's form alone: the stored row has to keep enough for
    // the second read to reach the same result.
    EXPECT_EQ(second->direction(), MCDirection::Incoming);
    const auto a = first->bodyAs<MCImageMessageBody>();
    const auto b = second->bodyAs<MCImageMessageBody>();
    ASSERT_TRUE(a && b);
    // Comparing with the first message, and not with a literal address, keeps this check
    // independent of the server's base address.
    EXPECT_EQ(b->fileURL(), a->fileURL());
    EXPECT_EQ(b->thumbFileURL(), a->thumbFileURL());
    EXPECT_EQ(b->imageSize(), a->imageSize());
    EXPECT_EQ(b->fileLength(), 10);
}

// ---- favourites, history and service accounts --------------------------------------------------

TEST_F(MessageJsonTest, CollectionRecords)
{
    // Favourites have their own reader with other rules for ids and for the sender. With both "id"
    // 7 and "userMsgId" 8 present, "id" wins.
    MCMessagePtr message
        = MCMessage::messageWithCollectionRaw(wire({ { "id", 7 }, { "userMsgId", 8 }, { "senderName", "Bob" },
            { "sessionIcon", "http://i.example/b.png" }, { "timeStamp", 1700000000999LL },
            { "contentType", "WAV" }, { "source", "storage/a.amr" }, { "msgState", 1 } }));
    EXPECT_EQ(message->msgId().toLongLong(), 7);
    EXPECT_EQ(message->from(), "Bob"); // the name stands in for a missing sender id
    EXPECT_EQ(message->senderPic(), "http://i.example/b.png");
    EXPECT_EQ(message->serverTime().toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(message->mimeType(), MCMimeType::Voice);
    // In a chat row a "msgState" of 1 marks a voice message as played. The favourites reader does
    // not apply it, so the voice stays unplayed and the message locally unread.
    EXPECT_TRUE(message->bodyAs<MCVoiceMessageBody>()->neverPlayed());
    // Direction, chat type and addressee keep their empty values, since a favourite is not placed
    // in a chat.
    EXPECT_EQ(message->direction(), 0);
    EXPECT_EQ(message->chatType(), 0);
    EXPECT_TRUE(message->to().isNull());
    EXPECT_FALSE(message->localRead());

    // Without "id" the reader falls back to "userMsgId", and a sender id that is present is used
    // in place of the name.
    message = MCMessage::messageWithCollectionRaw(
        { { "userMsgId", 8 }, { "senderId", "u2" }, { "contentType", "ARTICLE" }, { "content", "T" } });
    EXPECT_EQ(message->msgId().toLongLong(), 8);
    EXPECT_EQ(message->from(), "u2");
    EXPECT_EQ(message->bodyAs<MCArticleMessageBody>()->subtitle(), "");

    // These words mean something only in a chat and give a message without a body. "extAttr0" is
    // set to AUDIO so that the AGORA row would make an audio call if this reader followed the chat
    // rules.
    for (const char* chatOnly : { "AGORA", "REVOKE", "ACTION", "NEW" }) {
        message
            = MCMessage::messageWithCollectionRaw({ { "contentType", chatOnly }, { "extAttr0", "AUDIO" } });
        EXPECT_EQ(message->mimeType(), 0) << chatOnly;
        EXPECT_FALSE(message->body()) << chatOnly;
    }
}

TEST_F(MessageJsonTest, ServiceAccountMessages)
{
    // Service accounts use key names of their own: "id", "sendTime", "title", "subTitle", "picUrl"
    // and "detailUrl" in place of the chat form's names.
    const QVariantMap article { { "senderId", "EntNotice" }, { "sessionIcon", "http://i.example/n.png" },
        { "id", 99 }, { "sendTime", 1700000000999LL }, { "title", "通知" }, { "subTitle", "摘要" },
        { "picUrl", "http://i.example/c.png" }, { "detailUrl", "http://i.example/d" } };
    MCMessagePtr message = MCMessage::publicAccountMessageWithRaw(wire(article)); // no "type": an article
    EXPECT_EQ(message->mimeType(), MCMimeType::Article);
    EXPECT_EQ(message->chatType(), MCChatType::ServiceAccount);
    EXPECT_EQ(message->direction(), MCDirection::Incoming);
    // The row names no target; the message is addressed to the current user.
    EXPECT_EQ(message->to(), "u1");
    EXPECT_EQ(message->remoteUnread(), 0);
    EXPECT_TRUE(message->markId().isEmpty());
    EXPECT_EQ(message->serverTime().toSecsSinceEpoch(), 1700000000);
    const auto body = message->bodyAs<MCArticleMessageBody>();
    EXPECT_EQ(body->title(), "通知");
    EXPECT_EQ(body->subtitle(), "摘要");
    EXPECT_EQ(body->webLink(), QUrl("http://i.example/d"));
    // The row has no session id, so one is made from the parts: chat type 82 and the current user
    // in upper case, with nothing after the last mark.
    EXPECT_EQ(message->sessionId(), "ENT#82#U1#");

    QVariantMap text = article;
    // Type 1 turns the same row into a text message whose text is the title; the summary and the
    // addresses are not part of that text.
    text["type"] = 1;
    EXPECT_EQ(
        MCMessage::publicAccountMessageWithRaw(text)->bodyAs<MCTextMessageBody>()->stringText(), "通知");
    // A type that is not supported still gives a text body, with a fixed phrase saying that the
    // message type is unknown in place of the title.
    text["type"] = "2";
    EXPECT_EQ(MCMessage::publicAccountMessageWithRaw(text)->bodyAs<MCTextMessageBody>()->stringText(),
        "未知类型消息");
}
