/*
 * Builds the content objects that a message carries and turns them into display text, a height or
 * a page address. A reader starts from a fresh create(); the article, vote and lottery readers
 * then fill it from the raw map, while the revoke and call readers ignore the map. Absent keys
 * leave null texts instead of stopping the read, so the display methods have to work with a partly
 * filled body. The call bodies share one description from their abstract base and differ in the
 * word that tells them apart in the stored JSON.
 */
#include "ModelSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/MCMessageBody.h>
#include <platform/Clock.h>
#include <platform/Json.h>

#include <QFontMetricsF>

#include <algorithm>
#include <limits>

using messaging::model::localized;
using messaging::model::textValue;

namespace {

// An absent key gives a null text, not an empty one. The difference survives in the body, which is
// why writeContent tests the subtitle with isNull() before writing it.
QString nullSafeText(const QVariantMap& raw, const QString& key)
{
    const QVariant value = corvanel::objectForKeyNullSafe(raw, key);
    return value.isValid() ? textValue(value) : QString();
}

QUrl urlFromText(const QString& text)
{
    return text.isEmpty() ? QUrl() : QUrl(text);
}

} // namespace

// ---- MCMessageBody --------------------------------------------------------------------------

MCMessageBody::~MCMessageBody() = default;

// The base has no content of its own and answers null; a caller has to name a concrete class to
// get a body.
std::shared_ptr<MCMessageBody> MCMessageBody::bodyWithRaw(const QVariantMap& /*raw*/)
{
    return nullptr;
}

QVariantMap MCMessageBody::raw() const
{
    return {};
}

QString MCMessageBody::description() const
{
    return {};
}

// ---- MCRevokeMessageBody --------------------------------------------------------------------

std::shared_ptr<MCRevokeMessageBody> MCRevokeMessageBody::create()
{
    return std::make_shared<MCRevokeMessageBody>();
}

std::shared_ptr<MCRevokeMessageBody> MCRevokeMessageBody::bodyWithRaw(const QVariantMap& /*raw*/)
{
    return create();
}

QString MCRevokeMessageBody::description() const
{
    return QStringLiteral("被用户撤回的消息");
}

// ---- MCArticleMessageBody -------------------------------------------------------------------

std::shared_ptr<MCArticleMessageBody> MCArticleMessageBody::create()
{
    return std::make_shared<MCArticleMessageBody>();
}

// Reads the keys of a service-account article. An article inside a chat message comes under the
// content, source and extAttr keys instead and is filled through the setters by readContent.
std::shared_ptr<MCArticleMessageBody> MCArticleMessageBody::bodyWithRaw(const QVariantMap& raw)
{
    auto body = create();
    body->m_title = nullSafeText(raw, QStringLiteral("title"));
    body->m_subtitle = nullSafeText(raw, QStringLiteral("subTitle"));
    body->m_imageURL = messaging::model::remoteOnly(urlFromText(nullSafeText(raw, QStringLiteral("picUrl"))));
    // Opened in a browser on a click: a web page only.
    body->m_webLink = messaging::model::remoteOnly(urlFromText(nullSafeText(raw, QStringLiteral("detailUrl")).trimmed()));
    return body;
}

QString MCArticleMessageBody::description() const
{
    return m_title;
}

QSizeF MCArticleMessageBody::text(const QString& text, const QFont& font, const QSizeF& maxSize)
{
    return CLNMessageUICommon::text(text, maxSize, font);
}

// Adds title, picture and summary heights for a bubble of the given width. With width 469 the text
// gets 469 - 135 - 34 = 300, a picture takes 0.53333 * 300, about 160, and two short texts take
// the minimum of 35 each, so the result is about 230. Without a picture address it is 70. The
// width has to be above 169, or no room is left for text.
double MCArticleMessageBody::height4message(double width) const
{
    // Leaves the height open so that only the width limits the text and long texts wrap to their
    // full height.
    constexpr double kUnbounded = std::numeric_limits<float>::max();
    constexpr double kMinTextHeight = 35;
    const double textWidth = width - 135 - 34;
    const double pictureHeight = m_imageURL.toString().isEmpty() ? 0 : 0.53333 * textWidth;

    QFont titleFont = CLNMessageUICommon::getThinFont(15);
    titleFont.setBold(true);
    const double titleHeight
        = std::max(text(m_title, titleFont, QSizeF(textWidth, kUnbounded)).height(), kMinTextHeight);
    const double summaryHeight = std::max(
        text(m_subtitle, CLNMessageUICommon::getThinFont(15), QSizeF(textWidth, kUnbounded)).height(),
        kMinTextHeight);
    return titleHeight + pictureHeight + summaryHeight;
}

// ---- call records ---------------------------------------------------------------------------

std::shared_ptr<MCAgoraAbstractMessageBody> MCAgoraAbstractMessageBody::bodyWithRaw(
    const QVariantMap& /*raw*/)
{
    return nullptr;
}

// A connected call shows its length, with hours only when there are some: 3725 seconds gives
// 01:02:05 and 65 seconds gives 01:05. Fractions are cut off, and a negative or NaN duration
// counts as 0 because the comparison with 0 fails.
QString MCAgoraAbstractMessageBody::description() const
{
    if (!m_success) {
        return localized("未接通");
    }
    const qint64 seconds = m_duration > 0 ? static_cast<qint64>(m_duration) : 0;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 rest = seconds % 60;
    // Two digits is the minimum width, so 100 hours still prints as 100.
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const QString time
        = hours != 0 ? two(hours) + u':' + two(minutes) + u':' + two(rest) : two(minutes) + u':' + two(rest);
    return localized("通话时长") + u' ' + time;
}

std::shared_ptr<MCAgoraVideoMessageBody> MCAgoraVideoMessageBody::create()
{
    return std::make_shared<MCAgoraVideoMessageBody>();
}

// Gives an empty call body. readContent does not come through here: it uses create() and then sets
// the duration and the success flag itself.
std::shared_ptr<MCAgoraVideoMessageBody> MCAgoraVideoMessageBody::bodyWithRaw(const QVariantMap& /*raw*/)
{
    return create();
}

// writeContent stores this word in extAttr0 and readContent compares it there, so the two must
// stay equal. VIDEO, CAAS and TWILLIO share one message kind, and only the word brings back the
// right class.
QString MCAgoraVideoMessageBody::agoraWord() const
{
    return QStringLiteral("VIDEO");
}

std::shared_ptr<MCAgoraAudioMessageBody> MCAgoraAudioMessageBody::create()
{
    return std::make_shared<MCAgoraAudioMessageBody>();
}

std::shared_ptr<MCAgoraAudioMessageBody> MCAgoraAudioMessageBody::bodyWithRaw(const QVariantMap& /*raw*/)
{
    return create();
}

QString MCAgoraAudioMessageBody::agoraWord() const
{
    return QStringLiteral("AUDIO");
}

std::shared_ptr<MCAgoraCAASMessageBody> MCAgoraCAASMessageBody::create()
{
    return std::make_shared<MCAgoraCAASMessageBody>();
}

std::shared_ptr<MCAgoraCAASMessageBody> MCAgoraCAASMessageBody::bodyWithRaw(const QVariantMap& /*raw*/)
{
    return create();
}

QString MCAgoraCAASMessageBody::agoraWord() const
{
    return QStringLiteral("CAAS");
}

std::shared_ptr<MCAgoraTWILLIOMessageBody> MCAgoraTWILLIOMessageBody::create()
{
    return std::make_shared<MCAgoraTWILLIOMessageBody>();
}

std::shared_ptr<MCAgoraTWILLIOMessageBody> MCAgoraTWILLIOMessageBody::bodyWithRaw(const QVariantMap& /*raw*/)
{
    return create();
}

QString MCAgoraTWILLIOMessageBody::agoraWord() const
{
    return QStringLiteral("TWILLIO");
}

// ---- MCVoteMessageBody ----------------------------------------------------------------------

std::shared_ptr<MCVoteMessageBody> MCVoteMessageBody::create()
{
    return std::make_shared<MCVoteMessageBody>();
}

std::shared_ptr<MCVoteMessageBody> MCVoteMessageBody::bodyWithRaw(const QVariantMap& raw)
{
    auto body = create();
    body->m_voteContent = nullSafeText(raw, QStringLiteral("content"));
    // Kept as the variant it arrived in, so writeContent can put back the same value, number or
    // text.
    body->m_voteId = corvanel::objectForKeyNullSafe(raw, QStringLiteral("extAttr0"));
    return body;
}

QString MCVoteMessageBody::description() const
{
    return m_voteContent;
}

// The server address is joined straight to the page path, so it has to end with a slash.
QUrl MCVoteMessageBody::voteURLWithGroupId(qint32 groupId) const
{
    const QString format
        = QStringLiteral("%1questionMobile/mobile/detail?tokenSn=%2&groupId=%3&questionnaireId=%4&token=%5");
    const QString id = textValue(m_voteId);
    // Encoded, so a value cannot add or change a parameter.
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    // All values go in with one arg() call. Encoded values contain sequences such as %3D, and
    // chained calls would take the %3 in them for a place marker.
    const QString address = format.arg(CLNCommonConfig::serverURL(), encoded(CLNCommonConfig::currentUserTokenSN()),
        QString::number(groupId), encoded(id), encoded(CLNCommonConfig::currentUserToken()));
    // The page address carries the session token and its serial: the log line shows neither.
    messaging::diagnostic(QStringLiteral("投票地址 = ")
        + format.arg(CLNCommonConfig::serverURL(), QStringLiteral("***"), QString::number(groupId), id,
            QStringLiteral("***")));
    return QUrl(address);
}

// ---- MCLotteryMessageBody -------------------------------------------------------------------

std::shared_ptr<MCLotteryMessageBody> MCLotteryMessageBody::create()
{
    return std::make_shared<MCLotteryMessageBody>();
}

std::shared_ptr<MCLotteryMessageBody> MCLotteryMessageBody::bodyWithRaw(const QVariantMap& raw)
{
    auto body = create();
    body->m_title = nullSafeText(raw, QStringLiteral("content"));
    body->m_lotteryId = corvanel::objectForKeyNullSafe(raw, QStringLiteral("extAttr0"));
    // An absent count is read as one award.
    body->m_awardCount
        = corvanel::json::toInt(corvanel::objectForKey(raw, QStringLiteral("extAttr1"), QStringLiteral("1")));
    const QVariant openTime = corvanel::objectForKeyNullSafe(raw, QStringLiteral("extAttr2"));
    // Without the key the open time stays invalid, and expired() then answers false.
    if (openTime.isValid()) {
        body->m_openTime = DateUtil::dateFromTimeMilles(corvanel::json::toInt64(openTime));
    }
    const QString source = nullSafeText(raw, QStringLiteral("source"));
    // Taken as it comes, whatever its scheme. For messages from the network readContent afterwards
    // keeps only a remote address; another caller has to do the same.
    if (!source.isEmpty()) {
        body->m_lotteryImageURL = QUrl(source);
    }
    return body;
}

QString MCLotteryMessageBody::description() const
{
    return m_title;
}

// Compared with the clock at each call, so the answer can change while the body stays the same. At
// the exact open time it is still false.
bool MCLotteryMessageBody::expired() const
{
    return m_openTime.isValid() && corvanel::Clock::now() > m_openTime;
}
