#include "ModelSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCMessage.h>
#include <CLNMessage/PABiz.h>
#include <CLNMessage/PAPublicAccount.h>
#include <CLNMessage/RichTextUtil.h>
#include <platform/Clock.h>
#include <platform/Json.h>

#include <QUuid>

#include <algorithm>
#include <cmath>

using messaging::model::localized;

namespace {

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Message ids compare by value: texts as texts, numbers as numbers (integers exactly, never
// through a double), and a text never equals a number.
bool sameId(const QVariant& a, const QVariant& b)
{
    if (corvanel::json::isNull(a) || corvanel::json::isNull(b)) {
        return false;
    }
    const auto isText = [](const QVariant& v) {
        return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
    };
    // QVariant would read a text as a number; an id is one or the other.
    return isText(a) == isText(b) && a == b;
}

QUrl urlFromText(const QString& text)
{
    return text.isEmpty() ? QUrl() : QUrl(text);
}

// The resource picture as a URL: "qrc:" for built-in resources, a file URL otherwise.
QUrl resourceImageURL(const QString& name)
{
    const QString path = CLNMessageUICommon::imagePath(name);
    if (path.isEmpty()) {
        return {};
    }
    return path.startsWith(u':') ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
}

// The other party of a private chat.
QString otherParty(const MCMessage& message)
{
    return message.from() == CLNCommonConfig::currentUserId() ? message.to() : message.from();
}

} // namespace

MCMessage::MCMessage() = default;
MCMessage::~MCMessage() = default;

// ---- builders --------------------------------------------------------------------------------

MCMessagePtr MCMessage::_buildDefaultSendingMsg()
{
    auto message = std::make_shared<MCMessage>();
    message->m_msgId = newUuidText();
    message->m_direction = MCDirection::Outgoing;
    message->m_from = CLNCommonConfig::currentUserId();
    message->m_localRead = true;
    message->m_remoteUnread = -1;
    message->m_sending = true;
    message->m_serverTime = corvanel::Clock::now();
    return message;
}

namespace {

MCMessagePtr buildWith(qint64 mimeType, qint64 chatType, const QString& to, MCMessageBodyPtr body)
{
    MCMessagePtr message = MCMessage::_buildDefaultSendingMsg();
    message->setMimeType(mimeType);
    message->setChatType(chatType);
    message->setTo(to);
    message->setBody(std::move(body));
    return message;
}

// Call records get no target here: the caller knows the conversation.
MCMessagePtr buildCallRecord(qint64 mimeType, qint64 chatType,
    const std::shared_ptr<MCAgoraAbstractMessageBody>& body, double duration, bool success)
{
    body->setDuration(duration);
    body->setSuccess(success);
    MCMessagePtr message = MCMessage::_buildDefaultSendingMsg();
    message->setMimeType(mimeType);
    message->setChatType(chatType);
    message->setBody(body);
    return message;
}

} // namespace

MCMessagePtr MCMessage::buildTextMsgWithString(const QString& text, qint64 chatType, const QString& to)
{
    return buildWith(MCMimeType::Text, chatType, to, MCTextMessageBody::bodyWithStringText(text));
}

MCMessagePtr MCMessage::buildTextMsgWithText(const QTextDocument& text, qint64 chatType, const QString& to)
{
    return buildWith(MCMimeType::Text, chatType, to, MCTextMessageBody::bodyWithAttrStr(text));
}

MCMessagePtr MCMessage::buildURLMsgWithURL(const QUrl& url, qint64 chatType, const QString& to)
{
    auto body = MCURLMessageBody::create();
    body->setStringText(url.toString(QUrl::FullyEncoded));
    body->setUrlOnly(url);
    return buildWith(MCMimeType::Link, chatType, to, body);
}

MCMessagePtr MCMessage::buildGPSMsgWithAddress(
    const QString& address, const MCCoordinate& location, qint64 chatType, const QString& to)
{
    return buildWith(
        MCMimeType::Location, chatType, to, MCGPSMessageBody::bodyWithAddress(address, location));
}

MCMessagePtr MCMessage::buildImageMsgWithFileURL(
    const QUrl& fileURL, const QSizeF& imageSize, qint64 chatType, const QString& to)
{
    return buildWith(
        MCMimeType::Image, chatType, to, MCImageMessageBody::bodyWithFileURL(fileURL, imageSize));
}

MCMessagePtr MCMessage::buildShortVideoMsgWithVideoPath(const QString& videoPath, const QString& previewPath,
    double duration, const QSizeF& previewSize, qint64 chatType, const QString& to)
{
    return buildWith(MCMimeType::ShortVideo, chatType, to,
        MCShortVideoMessageBody::bodyWithVideoURL(videoPath, previewPath, duration, previewSize, 0));
}

MCMessagePtr MCMessage::buildVoiceMsgWithFileURL(
    const QUrl& fileURL, double duration, qint64 fileLength, qint64 chatType, const QString& to)
{
    return buildWith(MCMimeType::Voice, chatType, to,
        MCVoiceMessageBody::bodyWithFileURL(
            fileURL.toString(QUrl::FullyEncoded), duration, fileLength, false));
}

MCMessagePtr MCMessage::buildAttachmentWithName(
    const QString& name, const QUrl& fileURL, qint64 fileLength, qint64 chatType, const QString& to)
{
    return buildWith(MCMimeType::File, chatType, to,
        MCFileMessageBody::bodyWithFileURL(fileURL.toString(QUrl::FullyEncoded), name, fileLength));
}

MCMessagePtr MCMessage::buildArticleWithArticleBody(
    const std::shared_ptr<MCArticleMessageBody>& body, qint64 chatType, const QString& to)
{
    return buildWith(MCMimeType::Article, chatType, to, body);
}

MCMessagePtr MCMessage::buildLotteryWithTitle(const QString& title, int awardCount, const QDateTime& openTime,
    const QUrl& lotteryImageURL, qint32 groupId)
{
    auto body = MCLotteryMessageBody::create();
    body->setTitle(title);
    body->setAwardCount(awardCount);
    body->setOpenTime(openTime);
    body->setLotteryImageURL(lotteryImageURL);
    return buildWith(MCMimeType::Lottery, MCChatType::Group, QString::number(groupId), body);
}

MCMessagePtr MCMessage::buildAgoraVideoMessageWithChatType(qint64 chatType, double duration, bool success)
{
    return buildCallRecord(
        MCMimeType::VideoCall, chatType, MCAgoraVideoMessageBody::create(), duration, success);
}

MCMessagePtr MCMessage::buildAgoraAudioMessageWithChatType(qint64 chatType, double duration, bool success)
{
    return buildCallRecord(
        MCMimeType::AudioCall, chatType, MCAgoraAudioMessageBody::create(), duration, success);
}

MCMessagePtr MCMessage::buildAgoraCAASMessageWithChatType(qint64 chatType, double duration, bool success)
{
    return buildCallRecord(
        MCMimeType::CAASCall, chatType, MCAgoraCAASMessageBody::create(), duration, success);
}

MCMessagePtr MCMessage::buildAgoraTwillioMessageWithChatType(qint64 chatType, double duration, bool success)
{
    return buildCallRecord(
        MCMimeType::TwilioCall, chatType, MCAgoraTWILLIOMessageBody::create(), duration, success);
}

MCMessagePtr MCMessage::messageWithNetworkError()
{
    auto message = std::make_shared<MCMessage>();
    message->m_direction = MCDirection::Outgoing;
    message->m_from = CLNCommonConfig::currentUserId();
    message->m_localRead = true;
    message->m_serverTime = corvanel::Clock::now();
    message->m_mimeType = MCMimeType::NetworkError;
    return message;
}

// ---- helpers ---------------------------------------------------------------------------------

QSizeF MCMessage::previewSize4originSize(const QSizeF& size)
{
    const auto clean = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    const double w = clean(size.width());
    const double h = clean(size.height());
    if (w == 0 && h == 0) {
        return { 0, 0 };
    }
    // A zero side would divide 0 by 0: the scale comes from the other side alone.
    const double scale = std::max({ 1.0, w / 80.0, h / 80.0 });
    return { w / scale, h / scale };
}

bool MCMessage::isGPSMessage(const QString& text)
{
    return (text.startsWith(QStringLiteral("[位置]")) || text.startsWith(QLatin1String("[Position]")))
        && text.endsWith(u')');
}

bool MCMessage::isURLMessage(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    const QList<RichTextUtil::WebLink> links = RichTextUtil::webLinksInText(trimmed);
    return links.size() == 1 && links.first().start == 0 && links.first().length == trimmed.size();
}

bool MCMessage::isMeetingMessage(const QString& text)
{
    return !text.isEmpty()
        && (text.startsWith(QStringLiteral("(群会议通知)"))
            || text.startsWith(QLatin1String("(Group Meeting)")));
}

bool MCMessage::isVideoMessage(const QString& text)
{
    return !text.isEmpty() && text.startsWith(localized("(视频聊天)"));
}

bool MCMessage::isAudioMessage(const QString& text)
{
    return !text.isEmpty() && text.startsWith(localized("(语音聊天)"));
}

// ---- identity --------------------------------------------------------------------------------

QString MCMessage::sessionId() const
{
    {
        std::lock_guard lock(m_fieldMutex);
        if (!m_sessionId.isEmpty()) {
            return m_sessionId;
        }
    }
    const QString derived = _createSessionIdUsingServerLogic();
    {
        std::lock_guard lock(m_fieldMutex);
        if (!m_sessionId.isEmpty()) {
            return m_sessionId; // another thread derived it meanwhile
        }
        m_sessionId = derived;
    }
    messaging::diagnostic(QStringLiteral("消息没有sessionId，按照规则生成一个 : %1").arg(derived));
    return derived;
}

QString MCMessage::_createSessionIdUsingServerLogic() const
{
    qint64 type = m_chatType;
    QString a = m_from;
    QString b;
    switch (type) {
    case MCChatType::Private:
        a = std::min(m_from, m_to);
        b = std::max(m_from, m_to);
        break;
    case MCChatType::Group:
    case MCChatType::ServiceAccount:
        a = m_to;
        break;
    case MCChatType::PublicOrder:
        a = GroupKey_System;
        break;
    case MCChatType::ThirdParty:
        a = m_from;
        break;
    default:
        type = 0;
        a = GroupKey_System;
        break;
    }
    return QStringLiteral("%1#%2#%3#%4")
        .arg(CLNCommonConfig::currentUserDomain(), QString::number(type), a, b)
        .toUpper();
}

QVariantMap MCMessage::minaRaw() const
{
    return m_minaRawJson.isEmpty() ? m_minaRaw : corvanel::json::parse(m_minaRawJson).toMap();
}

MCMessagePtr MCMessage::copy() const
{
    auto copy = std::make_shared<MCMessage>();
    copy->m_msgId = msgId();
    copy->m_markId = markId();
    copy->m_from = m_from;
    copy->m_to = m_to;
    copy->m_senderPic = m_senderPic;
    copy->m_sessionId = sessionId(); // derives (and keeps) the id in this message too
    copy->m_serverTime = m_serverTime;
    copy->m_minaRaw = m_minaRaw;
    copy->m_minaRawJson = m_minaRawJson;
    copy->m_body = body(); // shared, not copied
    copy->m_direction = m_direction;
    copy->m_chatType = m_chatType;
    copy->m_msgSendState = m_msgSendState.load();
    copy->m_localRead = m_localRead.load();
    copy->m_remoteUnread = m_remoteUnread.load();
    copy->m_deliver = m_deliver.load();
    copy->m_sending = m_sending.load();
    copy->m_mimeType = m_mimeType.load();
    copy->m_bindingCellRow = m_bindingCellRow;
    return copy;
}

bool MCMessage::isEqual(const MCMessage& other) const
{
    return sameId(msgId(), other.msgId());
}

QString MCMessage::msgIdString() const
{
    return messaging::model::textValue(msgId());
}

QString MCMessage::description() const
{
    // Content stays out of diagnostics: the body shows as its kind and length only.
    const MCMessageBodyPtr content = body();
    const QString summary = content
        ? QStringLiteral("kind %1, %2 chars").arg(m_mimeType.load()).arg(content->description().size())
        : QStringLiteral("no body");
    return QStringLiteral("%1-%2: %3 (%4)").arg(m_from, m_to, summary, m_serverTime.toString(Qt::ISODate));
}

// ---- lookups ---------------------------------------------------------------------------------

QString MCMessage::conversationIdFromMessage() const
{
    QString prefix;
    QString id;
    switch (m_chatType) {
    case MCChatType::Private:
        prefix = GroupKey_Private_Prefix;
        id = otherParty(*this);
        break;
    case MCChatType::Group:
        prefix = GroupKey_Group_Prefix;
        id = m_to;
        break;
    case MCChatType::PublicOrder:
        return GroupKey_Public_Order;
    case MCChatType::ServiceAccount:
        prefix = GroupKey_ServerAccount_Prefix;
        id = m_from;
        break;
    case MCChatType::ThirdParty:
        prefix = GroupKey_3rd_Prefix;
        id = m_from;
        break;
    default:
        return GroupKey_System;
    }
    return id.isEmpty() ? QString(QLatin1String("")) : prefix + id;
}

std::shared_ptr<ChatGroupEntity> MCMessage::groupFromMessage() const
{
    return MCGroupBiz::findGroupFromDBWithGroupId(corvanel::json::toInt(m_to));
}

QString MCMessage::searchDisplayName() const
{
    switch (m_chatType) {
    case MCChatType::Private: {
        const EmployEntityPtr employ = C2Biz::findEmployByIdNullSafe(otherParty(*this));
        return employ ? employ->name() : otherParty(*this);
    }
    case MCChatType::Group: {
        const auto group = groupFromMessage();
        return group ? group->name() : localized("群消息");
    }
    case MCChatType::ThirdParty:
        return m_senderName.isEmpty() ? m_from : m_senderName;
    case MCChatType::PublicOrder:
    case MCChatType::ServiceAccount: {
        const PAPublicAccountPtr account = PABiz::findAccountById(m_from);
        return account ? account->name : m_from;
    }
    default:
        return m_from == GroupKey_System ? m_senderName : QString();
    }
}

QUrl MCMessage::searchDisplayImageURL() const
{
    switch (m_chatType) {
    case MCChatType::Private: {
        const EmployEntityPtr employ = C2Biz::findEmployByIdNullSafe(otherParty(*this));
        return employ ? employ->url4Avatar() : QUrl();
    }
    case MCChatType::Group: {
        const auto group = groupFromMessage();
        return group ? group->groupIcon() : QUrl();
    }
    case MCChatType::ThirdParty:
        return m_senderPic.isEmpty() ? resourceImageURL(QStringLiteral("app_btn_remind.png"))
                                     : QUrl(m_senderPic);
    case MCChatType::PublicOrder:
    case MCChatType::ServiceAccount: {
        const PAPublicAccountPtr account = PABiz::findAccountById(m_from);
        return account ? account->iconURL : urlFromText(m_senderPic);
    }
    default:
        return m_from == GroupKey_System ? urlFromText(m_senderPic) : QUrl();
    }
}

QUrl MCMessage::previewItemURL() const
{
    const auto file = bodyAs<MCFileMessageBody>();
    return file ? file->fileURL() : QUrl();
}

QString MCMessage::previewItemTitle() const
{
    const EmployEntityPtr employ = C2Biz::findEmployById(m_from);
    return employ ? QStringLiteral("%1: %2").arg(localized("发自"), employ->name()) : QString();
}

// ---- guarded fields ------------------------------------------------------------------------

QVariant MCMessage::msgId() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_msgId;
}

void MCMessage::setMsgId(const QVariant& msgId)
{
    std::lock_guard lock(m_fieldMutex);
    m_msgId = msgId;
}

QString MCMessage::markId() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_markId;
}

void MCMessage::setMarkId(const QString& markId)
{
    std::lock_guard lock(m_fieldMutex);
    m_markId = markId;
}

void MCMessage::setSessionId(const QString& sessionId)
{
    std::lock_guard lock(m_fieldMutex);
    m_sessionId = sessionId;
}

MCMessageBodyPtr MCMessage::body() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_body;
}

void MCMessage::setBody(MCMessageBodyPtr body)
{
    std::lock_guard lock(m_fieldMutex);
    m_body = std::move(body);
}
