// The JSON forms of a message: the server form and stored form readers, the favourites /
// history and service-account readers, and the sending and stored form writers.

#include "ModelSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNCommon/EncryptUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Json.h>
#include <platform/Logger.h>

#include <QUuid>

#include <charconv>
#include <cmath>
#include <limits>

using messaging::model::lastPathComponent;
using messaging::model::remoteOnly;
using messaging::model::textValue;

namespace {

namespace key {
// Readers and writers share these names, and stored rows hold them as well: changing one makes
// rows already saved unreadable under that key.
const QString userMsgId = QStringLiteral("userMsgId");
const QString markId = QStringLiteral("markId");
const QString operateType = QStringLiteral("operateType");
const QString userId = QStringLiteral("userId");
const QString target = QStringLiteral("target");
const QString lang = QStringLiteral("lang");
const QString msgType = QStringLiteral("msgType");
const QString domain = QStringLiteral("domain");
const QString gunread = QStringLiteral("gunread");
const QString senderPic = QStringLiteral("senderPic");
const QString senderName = QStringLiteral("senderName");
const QString senderId = QStringLiteral("senderId");
const QString timeStamp = QStringLiteral("timeStamp");
const QString sessionId = QStringLiteral("sessionId");
const QString sessionName = QStringLiteral("sessionName");
const QString sessionIcon = QStringLiteral("sessionIcon");
const QString isSecret = QStringLiteral("isSecret");
const QString interrupt = QStringLiteral("interrupt");
const QString msgState = QStringLiteral("msgState");
const QString localKey = QStringLiteral("localKey");
const QString contentType = QStringLiteral("contentType");
const QString content = QStringLiteral("content");
const QString source = QStringLiteral("source");
// The three extAttr keys have no fixed meaning; the content word decides. extAttr0 is a duration
// for WAV, a longitude for LOCATION and a file length for ANNEX, so they must be read only after
// contentType is known.
const QString extAttr0 = QStringLiteral("extAttr0");
const QString extAttr1 = QStringLiteral("extAttr1");
const QString extAttr2 = QStringLiteral("extAttr2");
const QString mentions = QStringLiteral("mentions");
const QString mentionId = QStringLiteral("id");
const QString mentionName = QStringLiteral("name");
} // namespace key

namespace word {
// Accepted when reading only: writeContent puts out ordinary text under the enciphered word, so a
// plain message comes back as TEXT_CYBER_AES once it is written again.
const QString textPlain = QStringLiteral("TEXT_PLAIN");
const QString textAes = QStringLiteral("TEXT_CYBER_AES");
const QString wav = QStringLiteral("WAV");
const QString pic = QStringLiteral("PIC");
const QString video = QStringLiteral("VIDEO");
const QString location = QStringLiteral("LOCATION");
const QString annex = QStringLiteral("ANNEX");
const QString article = QStringLiteral("ARTICLE");
const QString anchor = QStringLiteral("ANCHOR");
const QString vote = QStringLiteral("VOTE");
const QString lottery = QStringLiteral("LOTTERY");
const QString agora = QStringLiteral("AGORA");
const QString revoke = QStringLiteral("REVOKE");
const QString action = QStringLiteral("ACTION");
} // namespace word

// ---- reading -------------------------------------------------------------------------------

QVariant valueOf(const QVariantMap& raw, const QString& name)
{
    return corvanel::objectForKeyNullSafe(raw, name);
}

bool has(const QVariantMap& raw, const QString& name)
{
    return corvanel::hasNoNullKey(raw, name);
}

// A text value; null when absent.
QString text(const QVariantMap& raw, const QString& name)
{
    const QVariant value = valueOf(raw, name);
    return value.isValid() ? textValue(value) : QString();
}

qint64 int64(const QVariantMap& raw, const QString& name, qint64 fallback = 0)
{
    return corvanel::json::toInt64(valueOf(raw, name), fallback);
}

double real(const QVariantMap& raw, const QString& name)
{
    return corvanel::json::toDouble(valueOf(raw, name), 0);
}

// Milliseconds since 1970 as a date of whole seconds, in UTC (the instant; display converts to
// local time), so making a message never goes through the C library's time-zone state; null
// when absent.
QDateTime secondsFromMillis(const QVariant& value)
{
    if (corvanel::json::isNull(value)) {
        return {};
    }
    // The integer division drops the milliseconds: 1700000000999 becomes 1700000000 seconds and is
    // later written back as 1700000000000. deleteMessage relies on whole seconds when it compares
    // with the conversation's time.
    return QDateTime::fromSecsSinceEpoch(corvanel::json::toInt64(value) / 1000, Qt::UTC);
}

// "width,height" when the value is a non-empty text (one number gives a square); else 200 x 200.
QSizeF sizeFromText(const QVariant& value)
{
    // The type is tested first, so a bare number also gives the default size and only text is
    // split.
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) {
        return { 200, 200 };
    }
    // The first and last parts are used: "640,480" gives 640 x 480, while "300" has one part that
    // serves as both and gives 300 x 300.
    const QStringList parts = value.toString().split(u',');
    return { double(corvanel::json::toInt(parts.first())), double(corvanel::json::toInt(parts.last())) };
}

// The content word decides whether the text is deciphered; under any other word it is returned as
// it stands. Callers can therefore use this for both forms without testing first.
QString decipheredContent(const QVariantMap& raw)
{
    const QString content = text(raw, key::content);
    if (text(raw, key::contentType) != word::textAes) {
        return content;
    }
    return EncryptUtil::decodeText(content, EncryptUtil::currentEncryptType());
}

// A file address of a record: from the network a "file:" URL (any case) is no address at all.
QString fileText(const QVariantMap& raw, const QString& name, MCRawOrigin origin)
{
    const QString value = text(raw, name);
    // The origin matters because the stored form writes local file addresses itself, and a row
    // read back must keep them. In a record from the network such an address names a file on some
    // other machine.
    if (origin == MCRawOrigin::Network && messaging::model::isFileURLText(value)) {
        return {};
    }
    return value;
}

// Addresses of a body read from the network are kept only when they are http(s); then the
// server file id is the last part of what is left.
void finishFileBody(const std::shared_ptr<MCFileMessageBody>& body, MCRawOrigin origin)
{
    // The filter has to run before the id is taken, or an address that was just dropped would
    // still leave its file id behind.
    if (origin == MCRawOrigin::Network) {
        body->keepOnlyRemoteURLs();
    }
    // Only the path counts, so a query after it does not get into the id. This id is what the chat
    // variant of the sending form later writes in place of the address.
    body->setResourceFileId(lastPathComponent(body->fileURL().path()));
}

// Whom a text mentions: a JSON array of {"id", "name"}, enciphered as the content is when the
// content is (the names are words of the text), plain otherwise. What cannot be read is left
// out; the text itself still reads.
constexpr int kMaxMentions = 100;
// Counted in UTF-16 units, as QString does. A longer name drops the whole mention, it is not cut;
// exactly 200 units still pass.
constexpr int kMaxMentionNameLength = 200;
constexpr int kMaxMentionIdLength = 128;

// Takes the list either as JSON text or already parsed, so it works for both shapes of the raw
// map. Problems end in a shorter or empty list, not in a failed message.
QList<MCMention> readMentions(const QVariantMap& raw)
{
    QVariant value = valueOf(raw, key::mentions);
    if (value.typeId() == QMetaType::QString) {
        QString json = value.toString();
        // An already parsed list skips this step: only the text shape can be enciphered.
        if (text(raw, key::contentType) == word::textAes) {
            json = EncryptUtil::decodeText(json, EncryptUtil::currentEncryptType());
        }
        // Text that was not deciphered or is not a JSON array ends at the list test below and
        // gives no mentions.
        value = corvanel::json::parse(json.toUtf8());
    }
    QList<MCMention> mentions;
    if (value.typeId() != QMetaType::QVariantList) {
        return mentions;
    }
    for (const QVariant& entry : value.toList()) {
        // The limit counts mentions that were kept; skipped entries do not use it up.
        if (mentions.size() >= kMaxMentions) {
            break;
        }
        if (entry.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap map = entry.toMap();
        MCMention mention { text(map, key::mentionId), text(map, key::mentionName) };
        // One of id and name is enough; an entry is dropped when both are empty or when either is
        // too long.
        if ((mention.employId.isEmpty() && mention.name.isEmpty()) || mention.employId.size() > kMaxMentionIdLength
            || mention.name.size() > kMaxMentionNameLength) {
            continue;
        }
        mentions.append(mention);
    }
    return mentions;
}

QVariantList mentionsForm(const QList<MCMention>& mentions)
{
    QVariantList list;
    for (const MCMention& mention : mentions) {
        // Null texts are written as empty ones, so both keys hold text in the written form.
        list.append(QVariantMap { { key::mentionId, mention.employId.isNull() ? QStringLiteral("") : mention.employId },
            { key::mentionName, mention.name.isNull() ? QStringLiteral("") : mention.name } });
    }
    return list;
}

// Which reader a content part is read for: they differ in a few details.
enum class Reader { Chat, Collection };

// Unknown content: the message keeps kind 0 and no body. The line names the word and the id,
// never the content.
void reportUnsupported(const QVariantMap& raw)
{
    corvanel::logWarning(QStringLiteral("不支持的消息:contentType=%1 userMsgId=%2 keys=%3")
                             .arg(text(raw, key::contentType), textValue(valueOf(raw, key::userMsgId)),
                                 raw.keys().join(u',')));
}

// Sets kind and body from "contentType" and the content keys.
void readContent(MCMessage& message, const QVariantMap& raw, MCRawOrigin origin, Reader reader)
{
    const QString contentWord = text(raw, key::contentType);
    MCMessageBodyPtr body;
    // Starting value for words that no branch knows. It also stays for an AGORA record with an
    // unknown call word, so in both cases the message ends up as Text with a null body, and users
    // of body() have to allow for null.
    qint64 kind = MCMimeType::Text;

    if (contentWord == word::textPlain || contentWord == word::textAes) {
        // Plain and enciphered text end in the same body class, with the text already readable;
        // the body does not remember which form it came in.
        auto textBody = MCTextMessageBody::bodyWithStringText(
            contentWord == word::textAes ? decipheredContent(raw) : text(raw, key::content));
        textBody->setMentions(readMentions(raw));
        body = textBody;
    } else if (contentWord == word::wav) {
        kind = MCMimeType::Voice;
        // Depends on the message's read flag, so the caller must have set it before this function
        // runs. A favourites record has no such state and its voice counts as not played.
        const bool neverPlayed = reader == Reader::Collection || !message.localRead();
        auto voice = MCVoiceMessageBody::bodyWithFileURL(fileText(raw, key::source, origin),
            real(raw, key::extAttr0), int64(raw, key::extAttr1), neverPlayed);
        finishFileBody(voice, origin);
        body = voice;
    } else if (contentWord == word::pic) {
        kind = MCMimeType::Image;
        // The id is taken from the message, which therefore has to carry it already. The thumbnail
        // is in extAttr0 and the picture itself in source, the same places writeContent uses.
        auto image = MCImageMessageBody::bodyWithMsgId(message.msgId(), fileText(raw, key::extAttr0, origin),
            fileText(raw, key::source, origin), sizeFromText(valueOf(raw, key::extAttr1)),
            int64(raw, key::extAttr2));
        finishFileBody(image, origin);
        body = image;
    } else if (contentWord == word::video) {
        kind = MCMimeType::ShortVideo;
        // For a video the places are swround compared with voice and files: the video address is
        // in extAttr0 and source holds the preview picture.
        const QString videoText = fileText(raw, key::extAttr0, origin);
        auto video = MCShortVideoMessageBody::bodyWithVideoURL(videoText, fileText(raw, key::source, origin),
            real(raw, key::extAttr1), sizeFromText(valueOf(raw, key::extAttr2)), 0);
        finishFileBody(video, origin);
        // The file id is named by the video text itself.
        video->setResourceFileId(video->fileURL().isEmpty() ? QString() : lastPathComponent(videoText));
        body = video;
    } else if (contentWord == word::location) {
        kind = MCMimeType::Location;
        // source is the latitude and extAttr0 the longitude, in the order writeContent stores
        // them; swapping them would move places already saved.
        body = MCGPSMessageBody::bodyWithAddress(
            text(raw, key::content), { real(raw, key::source), real(raw, key::extAttr0) });
    } else if (contentWord == word::annex) {
        kind = MCMimeType::File;
        auto file = MCFileMessageBody::bodyWithFileURL(
            fileText(raw, key::source, origin), text(raw, key::content), int64(raw, key::extAttr0));
        finishFileBody(file, origin);
        body = file;
    } else if (contentWord == word::article) {
        kind = MCMimeType::Article;
        auto article = MCArticleMessageBody::create();
        article->setTitle(text(raw, key::content));
        const QString link = text(raw, key::source);
        // Opened in a browser on a click: a web page only, never a local file or a program.
        article->setWebLink(link.isEmpty() ? QUrl() : remoteOnly(QUrl(link.trimmed())));
        // Without the key the body keeps no picture, and height4message then leaves out the
        // picture height.
        if (has(raw, key::extAttr1)) {
            const QString picture = text(raw, key::extAttr1);
            const QUrl url = picture.isEmpty() ? QUrl() : QUrl(picture);
            // Unlike the link, a picture in a stored record may be a local address and is kept as
            // it is.
            article->setImageURL(origin == MCRawOrigin::Network ? remoteOnly(url) : url);
        }
        const QString subtitle = text(raw, key::extAttr0);
        // Only the favourites reader turns a missing subtitle into an empty text; the chat reader
        // leaves it null.
        article->setSubtitle(
            reader == Reader::Collection && subtitle.isNull() ? QStringLiteral("") : subtitle);
        body = article;
    } else if (contentWord == word::anchor) {
        kind = MCMimeType::Link;
        auto link = MCURLMessageBody::create();
        // The same key feeds both the shown text and the address. When no address can be made of
        // it, writeContent falls back to this text, so the content is not lost on saving.
        link->setStringText(text(raw, key::content));
        link->setUrlOnly(CLNMessageNetwork::url4WebStr(valueOf(raw, key::content)));
        body = link;
    } else if (contentWord == word::vote) {
        kind = MCMimeType::Vote;
        body = MCVoteMessageBody::bodyWithRaw(raw);
    } else if (contentWord == word::lottery) {
        kind = MCMimeType::Lottery;
        auto lottery = MCLotteryMessageBody::bodyWithRaw(raw);
        if (origin == MCRawOrigin::Network) {
            lottery->setLotteryImageURL(remoteOnly(lottery->lotteryImageURL()));
        }
        body = lottery;
    } else if (reader == Reader::Chat && contentWord == word::agora) {
        const QString callWord = text(raw, key::extAttr0);
        // Stays null for an unknown call word, which is why it is tested before the shared fields
        // are set.
        std::shared_ptr<MCAgoraAbstractMessageBody> call;
        if (callWord == QLatin1String("AUDIO")) {
            call = MCAgoraAudioMessageBody::create();
            kind = MCMimeType::AudioCall;
        } else if (callWord == QLatin1String("VIDEO")) {
            call = MCAgoraVideoMessageBody::create();
            kind = MCMimeType::VideoCall;
        } else if (callWord == QLatin1String("CAAS")) {
            call = MCAgoraCAASMessageBody::create();
            kind = MCMimeType::VideoCall;
        } else if (callWord == QLatin1String("TWILLIO")) {
            call = MCAgoraTWILLIOMessageBody::create();
            kind = MCMimeType::VideoCall;
        }
        if (call) {
            call->setDuration(real(raw, key::content));
            call->setSuccess(corvanel::json::toBool(valueOf(raw, key::source)));
            body = call;
        }
    } else if (reader == Reader::Chat && contentWord == word::revoke) {
        // This is how a row rewritten by revokeMessage comes back: the word alone is enough, since
        // a revoked message has no content to read.
        kind = MCMimeType::Revoked;
        body = MCRevokeMessageBody::create();
    } else if (reader == Reader::Chat && contentWord == word::action) {
        kind = MCMimeType::Action;
        // Read without deciphering, because the stored form writes action text in plain.
        body = MCTextMessageBody::bodyWithStringText(text(raw, key::content));
    } else {
        reportUnsupported(raw);
    }
    // Kind and body are set together at the single exit, so a new branch only has to fill the two
    // locals.
    message.setMimeType(kind);
    message.setBody(body);
}

// ---- writing -------------------------------------------------------------------------------

QString urlText(const QUrl& url)
{
    // Fully encoded, so the text parses back to the same URL; an empty URL gives an empty text and
    // not a null one.
    return url.isEmpty() ? QStringLiteral("") : url.toString(QUrl::FullyEncoded);
}

// An invalid time is written as 0, so the key holds a number in every case.
qint64 millisOf(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// A duration written the way a single-precision number prints: 3.2, not 3.2000000476837158.
double singlePrecision(double value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    // to_chars gives the shortest digits that read back as the same float, whatever the locale.
    // For 3.2 these are "3.2", and parsing them as a double gives the short value; widening the
    // float directly would show its rounding error.
    const float narrow = static_cast<float>(value);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, narrow);
    return QByteArray(buffer, int(result.ptr - buffer)).toDouble();
}

qint32 truncatedInt32(double value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    // Converting a double outside the integer range is undefined in C++, so the value is clamped
    // before the cast: 99.9 gives 99 and 3000000000 gives 2147483647.
    const double clamped = std::clamp(
        value, double(std::numeric_limits<qint32>::min()), double(std::numeric_limits<qint32>::max()));
    return static_cast<qint32>(clamped);
}

QString sizeText(const QSizeF& size)
{
    // The counterpart of sizeFromText: 640.7 x 480.2 is written as "640,480" and read back as 640
    // x 480.
    return QStringLiteral("%1,%2").arg(truncatedInt32(size.width())).arg(truncatedInt32(size.height()));
}

// The enciphered chat text. The plain text never goes out in its place.
QString encipheredText(const QString& plain)
{
    const QString enciphered = EncryptUtil::encodeText(plain);
    // A null result marks a failure, and the message then carries empty content. The log line
    // gives the length only, so the text does not reach the log either.
    if (enciphered.isNull()) {
        corvanel::logError(QStringLiteral("消息框架: 文本加密失败 (%1 字符)").arg(plain.size()));
        return QStringLiteral("");
    }
    return enciphered;
}

// How the file-carrying keys are written.
enum class Files {
    ServerIds, // chat variant of the sending form
    Addresses, // favourites variant and the stored form
};

// The content word and keys of a body, the classes tested in their fixed order. Answers false
// when the body is none of them.
bool writeContent(QVariantMap& out, const MCMessage& message, Files files, bool stored)
{
    // The keys already in the map stay: each branch only adds or replaces its own. A null body
    // fails every cast and ends in the last branch.
    const MCMessageBodyPtr body = message.body();
    const bool addresses = files == Files::Addresses;
    if (const auto gps = std::dynamic_pointer_cast<MCGPSMessageBody>(body)) {
        out.insert(key::contentType, word::location);
        // Only the stored form turns a null address into an empty text; the sending form passes it
        // on as it is.
        out.insert(key::content, stored && gps->address().isNull() ? QStringLiteral("") : gps->address());
        out.insert(key::source, gps->gps().latitude);
        out.insert(key::extAttr0, gps->gps().longitude);
    } else if (const auto link = std::dynamic_pointer_cast<MCURLMessageBody>(body)) {
        out.insert(key::contentType, word::anchor);
        // The parsed address wins; the text as typed is used only when there is no address, and an
        // empty text when there is neither.
        out.insert(key::content,
            !link->url().isEmpty()             ? link->url().toString(QUrl::FullyEncoded)
                : !link->stringText().isNull() ? link->stringText()
                                               : QStringLiteral(""));
    } else if (const auto textBody = std::dynamic_pointer_cast<MCTextMessageBody>(body)) {
        // An action stays plain and keeps its word only in the stored form, matching what
        // readContent expects. In the sending form it goes out like any other text.
        if (stored && message.mimeType() == MCMimeType::Action) {
            out.insert(key::contentType, word::action);
            out.insert(key::content, textBody->stringText());
        } else {
            out.insert(key::contentType, word::textAes);
            // The stored form is enciphered too, so the raw column does not hold the readable
            // text.
            out.insert(key::content, encipheredText(textBody->stringText()));
            // The key is left out when nobody is mentioned. Otherwise the list is enciphered with
            // the content, because readMentions decides by the content word whether to decipher
            // it.
            if (const QList<MCMention> mentions = textBody->mentions(); !mentions.isEmpty()) {
                out.insert(key::mentions,
                    encipheredText(QString::fromUtf8(corvanel::json::toCompactJson(mentionsForm(mentions)))));
            }
        }
    } else if (const auto voice = std::dynamic_pointer_cast<MCVoiceMessageBody>(body)) {
        out.insert(key::contentType, word::wav);
        // The receiver of a chat message gets the server file id, while favourites and stored rows
        // keep the whole address. In the first case the id must be set by now, or the record names
        // no file.
        out.insert(key::source, addresses ? urlText(voice->fileURL()) : voice->resourceFileId());
        out.insert(key::extAttr0, singlePrecision(voice->duration()));
        out.insert(key::extAttr1, voice->fileLength());
    } else if (const auto image = std::dynamic_pointer_cast<MCImageMessageBody>(body)) {
        out.insert(key::contentType, word::pic);
        out.insert(key::source, addresses ? urlText(image->fileURL()) : image->resourceFileId());
        // The chat variant carries no thumbnail key at all.
        if (addresses) {
            out.insert(key::extAttr0, urlText(image->thumbFileURL()));
        }
        out.insert(key::extAttr1, sizeText(image->imageSize()));
        out.insert(key::extAttr2, image->fileLength());
    } else if (const auto video = std::dynamic_pointer_cast<MCShortVideoMessageBody>(body)) {
        out.insert(key::contentType, word::video);
        // The stored form writes the preview key even when it is empty; the chat variant writes
        // its last path part and leaves the key out when there is no preview.
        if (addresses) {
            out.insert(key::source, urlText(video->previewURL()));
        } else if (!video->previewURL().isEmpty()) {
            out.insert(key::source, lastPathComponent(video->previewURL().path()));
        }
        out.insert(key::extAttr0, addresses ? urlText(video->fileURL()) : video->resourceFileId());
        // Written as text in whole units, so 12.9 becomes "12"; voice keeps its fraction and is
        // written as a number.
        out.insert(key::extAttr1,
            QString::number(static_cast<qint64>(std::isfinite(video->duration()) ? video->duration() : 0)));
        out.insert(key::extAttr2, sizeText(video->previewImageSize()));
    } else if (const auto file = std::dynamic_pointer_cast<MCFileMessageBody>(body)) {
        // Must stay below voice, image and video: those classes derive from MCFileMessageBody, so
        // an earlier test here would write each of them as an ordinary file.
        out.insert(key::contentType, word::annex);
        out.insert(
            key::content, stored && file->displayName().isNull() ? QStringLiteral("") : file->displayName());
        out.insert(key::source, addresses ? urlText(file->fileURL()) : file->resourceFileId());
        out.insert(key::extAttr0, file->fileLength());
    } else if (const auto article = std::dynamic_pointer_cast<MCArticleMessageBody>(body)) {
        out.insert(key::contentType, word::article);
        out.insert(key::content, article->title());
        out.insert(key::source, urlText(article->webLink()));
        out.insert(key::extAttr0, article->subtitle().isNull() ? QStringLiteral("") : article->subtitle());
        out.insert(key::extAttr1, urlText(article->imageURL()));
    } else if (const auto vote = std::dynamic_pointer_cast<MCVoteMessageBody>(body)) {
        out.insert(key::contentType, word::vote);
        out.insert(key::content, vote->voteContent());
        out.insert(key::extAttr0, vote->voteId());
    } else if (const auto lottery = std::dynamic_pointer_cast<MCLotteryMessageBody>(body)) {
        out.insert(key::contentType, word::lottery);
        out.insert(key::content, lottery->title());
        out.insert(key::source, urlText(lottery->lotteryImageURL()));
        out.insert(key::extAttr0, lottery->lotteryId());
        out.insert(key::extAttr1, lottery->awardCount());
        out.insert(key::extAttr2, millisOf(lottery->openTime()));
    } else if (const auto call = std::dynamic_pointer_cast<MCAgoraAbstractMessageBody>(body);
               call && stored) {
        // Calls are written only into the stored form. In the sending form the condition fails and
        // the function answers false without a content word.
        out.insert(key::contentType, word::agora);
        out.insert(key::content, call->duration());
        out.insert(key::source, call->success());
        out.insert(key::extAttr0, call->agoraWord());
    } else {
        // A revoke body ends here as well; rawFromMessage4Saving has set its word before the call,
        // and nothing in this function removes it.
        return false;
    }
    return true;
}

} // namespace

// ---- readers -------------------------------------------------------------------------------

MCMessagePtr MCMessage::messageWithMinaRaw(const QVariantMap& raw, MCRawOrigin origin)
{
    // Tested before anything else: such a record is a local marker, and its other keys are not
    // read.
    if (text(raw, key::localKey) == QLatin1String("networkError")) {
        return messageWithNetworkError();
    }
    auto message = std::make_shared<MCMessage>();
    message->m_sessionName = text(raw, key::sessionName);
    message->m_sessionIcon = text(raw, key::sessionIcon);
    message->m_minaRaw = raw;
    // Without a sender picture the session's icon stands in.
    message->m_senderPic = has(raw, key::senderPic) ? text(raw, key::senderPic) : text(raw, key::sessionIcon);
    message->m_senderName = text(raw, key::senderName);
    message->m_silent = int64(raw, key::interrupt, 0) == 1;
    message->m_deliver = true;

    const QString currentUser = CLNCommonConfig::currentUserId();
    message->m_from = text(raw, key::senderId);
    // The current user must be known before messages are read, since this comparison alone decides
    // between sent and received.
    const bool mine = message->m_from == currentUser;
    message->m_direction = mine ? MCDirection::Outgoing : MCDirection::Incoming;
    message->m_msgSendState = mine ? MCSendState::Sent : MCSendState::Received;
    message->m_isSecret = corvanel::json::toBool(valueOf(raw, key::isSecret), false);

    // The state gives two flags: 0 means not read here, and 2 means read by the other side of a
    // single chat. Value 7 marks a secret message and is replaced by 0 when incoming or 1 when
    // outgoing, so a received one starts unread and a sent one starts as not yet read remotely.
    // The direction has to be set before this step.
    qint64 state = int64(raw, key::msgState, 0);
    if (state == 7) {
        messaging::diagnostic(QStringLiteral("收到MINA推送来的悄悄话消息"));
        message->m_isSecret = true;
        state = message->m_direction == MCDirection::Incoming ? 0 : 1;
    }
    // Overrides the direction and send state worked out above: a system message is incoming and
    // addressed to the current user, whatever target the record names.
    if (message->m_from == GroupKey_System) {
        message->m_to = currentUser;
        message->m_direction = MCDirection::Incoming;
        message->m_msgSendState = MCSendState::Received;
    } else {
        message->m_to = text(raw, key::target);
    }
    message->m_chatType = int64(raw, key::msgType);
    // A group keeps the number of members given by the record, any other chat only 1 or 0.
    message->m_remoteUnread
        = message->m_chatType == MCChatType::Group ? int64(raw, key::gunread) : (state == 2 ? 0 : 1);
    message->m_sending = false;
    // The id is kept as the variant it came in. It has to be set before readContent, which hands
    // it to image bodies.
    message->m_msgId = valueOf(raw, key::userMsgId);
    message->m_markId = text(raw, key::markId);
    message->m_localRead = state != 0;
    message->m_sessionId = text(raw, key::sessionId);
    message->m_serverTime = secondsFromMillis(valueOf(raw, key::timeStamp));

    // Group system notes and third-party messages return early: their kind follows from the sender
    // or chat type, and the content word only tells whether the text needs deciphering.
    if (message->m_chatType == MCChatType::Group && message->m_from == kGroupSystemSender) {
        message->m_mimeType = MCMimeType::GroupSystem;
        message->m_body = MCTextMessageBody::bodyWithStringText(decipheredContent(raw));
        return message;
    }
    if (message->m_chatType == MCChatType::ThirdParty) {
        message->m_mimeType = MCMimeType::Text;
        // source holds the back key here, not a file address; rawFromMessage4Saving writes it to
        // the same place.
        message->m_body
            = MC3rdPartyMessageBody::bodyWithStringText(decipheredContent(raw), text(raw, key::source));
        return message;
    }
    // Comes last because it uses the id and the read flag set above.
    readContent(*message, raw, origin, Reader::Chat);
    return message;
}

// Fills only the sender, id, time and content. Direction, chat type and send state keep the
// defaults of a new message, so code that handles favourites must not draw conclusions from them.
MCMessagePtr MCMessage::messageWithCollectionRaw(const QVariantMap& raw, MCRawOrigin origin)
{
    auto message = std::make_shared<MCMessage>();
    message->m_minaRaw = raw;
    // Without a sender id the name takes its place, so this field may not be usable for a
    // directory lookup.
    message->m_from = has(raw, key::senderId) ? text(raw, key::senderId) : text(raw, key::senderName);
    message->m_senderName = text(raw, key::senderName);
    message->m_senderPic = has(raw, key::senderPic) ? text(raw, key::senderPic) : text(raw, key::sessionIcon);
    message->m_msgId
        = has(raw, QStringLiteral("id")) ? valueOf(raw, QStringLiteral("id")) : valueOf(raw, key::userMsgId);
    message->m_serverTime = secondsFromMillis(valueOf(raw, key::timeStamp));
    readContent(*message, raw, origin, Reader::Collection);
    return message;
}

// Service-account records have keys of their own, such as id and sendTime, and no content word, so
// this reader does not use readContent. The message is incoming and addressed to the current user.
MCMessagePtr MCMessage::publicAccountMessageWithRaw(const QVariantMap& raw)
{
    auto message = std::make_shared<MCMessage>();
    message->m_from = text(raw, key::senderId);
    message->m_senderPic = text(raw, key::sessionIcon);
    message->m_to = CLNCommonConfig::currentUserId();
    message->m_deliver = true;
    message->m_direction = MCDirection::Incoming;
    message->m_remoteUnread = 0;
    message->m_sending = false;
    message->m_msgId = valueOf(raw, QStringLiteral("id"));
    message->m_chatType = MCChatType::ServiceAccount;
    message->m_serverTime = secondsFromMillis(valueOf(raw, QStringLiteral("sendTime")));
    // An absent type is read as 0 and gives an article. Type 1 shows the title as text, and other
    // values show a fixed line saying the type is unknown.
    const qint64 type = int64(raw, QStringLiteral("type"), 0);
    if (type == 0) {
        message->m_mimeType = MCMimeType::Article;
        auto article = MCArticleMessageBody::bodyWithRaw(raw);
        article->setImageURL(remoteOnly(article->imageURL()));
        message->m_body = article;
    } else {
        message->m_mimeType = MCMimeType::Text;
        message->m_body = MCTextMessageBody::bodyWithStringText(
            type == 1 ? text(raw, QStringLiteral("title")) : QStringLiteral("未知类型消息"));
    }
    return message;
}

// ---- writers -------------------------------------------------------------------------------

QVariantMap MCMessage::_convertCommonPart()
{
    // Shared start of the sending and the stored form. It is not a pure read: the first call may
    // give the message its mark id.
    QVariantMap out;
    if (const QVariant id = msgId(); !corvanel::json::isNull(id)) {
        out.insert(key::userMsgId, id);
    }
    QString mark;
    {
        // Test and creation share one lock, so two threads writing the same message end up with
        // one mark. Later calls reuse it, which keeps the sent and the stored form, and a later
        // revoke request, under the same mark.
        std::lock_guard lock(m_fieldMutex);
        if (m_markId.isEmpty()) {
            m_markId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        }
        mark = m_markId;
    }
    out.insert(key::markId, mark);
    // Direction is tested before secrecy, so a received secret message is written as READMSG;
    // SNAPMSG is used only for one that goes out.
    out.insert(key::operateType,
        m_direction == MCDirection::Incoming ? QStringLiteral("READMSG")
            : m_isSecret                     ? QStringLiteral("SNAPMSG")
                                             : QStringLiteral("SENDMSG"));
    if (!m_from.isNull()) {
        out.insert(key::userId, m_from);
    }
    if (!m_to.isNull()) {
        out.insert(key::target, m_to);
    }
    out.insert(key::lang, I18NUtil::localeStr());
    // Written as text, while gunread below is a number; the reader converts both to integers.
    out.insert(key::msgType, QString::number(m_chatType));
    const QString domain = CLNCommonConfig::currentUserDomain();
    out.insert(key::domain, domain.isNull() ? QStringLiteral("") : domain);
    out.insert(key::gunread, m_remoteUnread.load());
    out.insert(key::senderPic, m_senderPic.isNull() ? QStringLiteral("") : m_senderPic);
    out.insert(key::senderName, m_senderName.isNull() ? QStringLiteral("") : m_senderName);
    return out;
}

QVariantMap MCMessage::rawFromMessage4Sending()
{
    return rawFromMessage4Sending(false);
}

// Both variants carry the same keys around the content and differ only in how files are named. The
// result of writeContent is not used, so a body it cannot write yields a record without a content
// word.
QVariantMap MCMessage::rawFromMessage4Sending(bool favourites)
{
    QVariantMap out = _convertCommonPart();
    writeContent(out, *this, favourites ? Files::Addresses : Files::ServerIds, false);
    out.insert(key::timeStamp, millisOf(m_serverTime));
    out.insert(key::senderId, m_from);
    // The directory's name for the sender, whatever name the message carries.
    const EmployEntityPtr sender = C2Biz::findEmployByIdNullSafe(m_from);
    // Replaces the senderName put in by _convertCommonPart, since inserting an existing key
    // overwrites it. A sender the directory does not know appears under the id.
    out.insert(key::senderName, sender ? sender->name() : m_from);
    return out;
}

// Makes the JSON that messageWithMinaRaw reads back, so keys must match on both sides. msgState is
// not among them: the read flag has a localRead column of its own, which is what revokeMessage
// updates.
QVariantMap MCMessage::rawFromMessage4Saving()
{
    QVariantMap out = _convertCommonPart();
    QString session;
    {
        // Held just long enough to copy the session id; _convertCommonPart takes the same mutex,
        // so it is called before this lock and not inside it.
        std::lock_guard lock(m_fieldMutex);
        session = m_sessionId;
    }
    if (!session.isEmpty()) {
        out.insert(key::sessionId, session);
    }
    out.insert(key::timeStamp, millisOf(m_serverTime));
    out.insert(key::senderId, m_from);
    out.insert(key::isSecret, m_isSecret);
    if (!m_sessionName.isNull()) {
        out.insert(key::sessionName, m_sessionName);
    }
    if (!m_sessionIcon.isNull()) {
        out.insert(key::sessionIcon, m_sessionIcon);
    }
    // Written as 1 or 0 because the reader treats exactly 1 as silent.
    out.insert(key::interrupt, m_silent ? 1 : 0);
    const MCMessageBodyPtr content = body();
    // writeContent has no branch for a revoke body, so the word is set here; without it the row
    // would be read back as unsupported content.
    if (std::dynamic_pointer_cast<MCRevokeMessageBody>(content)) {
        out.insert(key::contentType, word::revoke);
    }
    if (const auto app = std::dynamic_pointer_cast<MC3rdPartyMessageBody>(content)) {
        // Stays in the map because the text branch of writeContent does not write source.
        out.insert(key::source, app->backkey().isNull() ? QStringLiteral("") : app->backkey());
    }
    // Whole addresses are stored, local ones included. They survive reading only when the reader
    // is told that the record is not from the network.
    writeContent(out, *this, Files::Addresses, true);
    return out;
}
