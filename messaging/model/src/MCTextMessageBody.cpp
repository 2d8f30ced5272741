/*
 * Turns the text or the raw record of a chat message into a body object for plain text, a web
 * address, a location or a message tied to another app. The raw factories read "content" and pass
 * it to setStringText(), which also drops the rich document built from the previous text. That
 * document is made on demand by makeAttrText(), of which the external-app bodies have their own
 * plain version, and textSize4Width() measures it for layout. For external-app messages the back
 * key decides which subclass is created and which parameter it takes.
 */
#include "ModelSupport.h"

#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <CLNMessage/MCTextUtil.h>
#include <CLNMessage/RichTextUtil.h>
#include <platform/Json.h>
#include <platform/UserDefaults.h>

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <limits>

using messaging::model::localized;
using messaging::model::textValue;

namespace {

constexpr qsizetype kSearchTextLength = 600;
const QString kAppScheme = QStringLiteral("corvanel://");

// Settings of the static map service; no service is configured by default.
const QString kStaticMapHostSetting = QStringLiteral("CLNMessage/staticMapHost");
const QString kStaticMapKeySetting = QStringLiteral("CLNMessage/staticMapKey");
const QString kStaticMapCodeSetting = QStringLiteral("CLNMessage/staticMapAppCode");
const QString kStaticMapDefaultCode = QStringLiteral("com.brantelsoft.quillbay");

// "content" as text; null when missing or JSON null.
QString contentOf(const QVariantMap& raw)
{
    const QVariant value = corvanel::objectForKeyNullSafe(raw, QStringLiteral("content"));
    return value.isValid() ? textValue(value) : QString();
}

// Every "&"-separated piece that begins with `name`; the last one wins.
template<typename Apply> void readParameter(const QString& param, const QString& name, Apply apply)
{
    const QStringList pieces = param.split(u'&');
    for (const QString& piece : pieces) {
        // The name is passed with its "=", so what follows it is the value, taken as it stands
        // without percent-decoding. Matching only at the start of a piece keeps "id=" from picking
        // up "userid=5".
        if (piece.startsWith(name)) {
            apply(piece.mid(name.size()));
        }
    }
}

} // namespace

// ---- MCTextMessageBody ----------------------------------------------------------------------

std::shared_ptr<MCTextMessageBody> MCTextMessageBody::create()
{
    return std::make_shared<MCTextMessageBody>();
}

// Replacing a null text matters to attrText(): it returns no document for a null string, but an
// empty document for an empty one.
std::shared_ptr<MCTextMessageBody> MCTextMessageBody::bodyWithStringText(const QString& text)
{
    auto body = create();
    body->setStringText(text.isNull() ? QStringLiteral("") : text);
    return body;
}

std::shared_ptr<MCTextMessageBody> MCTextMessageBody::bodyWithAttrStr(const QTextDocument& document)
{
    return bodyWithStringText(RichTextUtil::stringFromAttributedString(document));
}

// Unlike bodyWithStringText(), this keeps a null string when the record has no content, so
// attrText() then returns null.
std::shared_ptr<MCTextMessageBody> MCTextMessageBody::bodyWithRaw(const QVariantMap& raw)
{
    auto body = create();
    body->setStringText(contentOf(raw));
    return body;
}

// The text is the source of the cached document, so the cache has to go with it; otherwise
// attrText() would keep showing the old text.
void MCTextMessageBody::setStringText(const QString& text)
{
    m_stringText = text;
    m_attrText.reset();
}

// Builds the document on first use and keeps it, so later callers share the same object and see
// each other's changes to it. Callers must expect null when the text is null and no document was
// set.
std::shared_ptr<QTextDocument> MCTextMessageBody::attrText() const
{
    if (!m_attrText && !m_stringText.isNull()) {
        m_attrText = makeAttrText();
    }
    return m_attrText;
}

// Returns the kept document if there is one, otherwise builds one that is not stored, so that
// merely measuring a message does not leave a document in memory for it.
std::shared_ptr<QTextDocument> MCTextMessageBody::transientAttrText() const
{
    if (m_attrText || m_stringText.isNull()) {
        return m_attrText;
    }
    return makeAttrText();
}

// Replaces only the cached document; the string text is not derived from it and stays as it was.
// The next setStringText() discards it, and passing null makes attrText() build from the text
// again.
void MCTextMessageBody::setAttrText(std::shared_ptr<QTextDocument> document)
{
    m_attrText = std::move(document);
}

std::shared_ptr<QTextDocument> MCTextMessageBody::makeAttrText() const
{
    // The link list handed over stays empty: links live in the document's anchors.
    QStringList ignored;
    return std::shared_ptr<QTextDocument>(RichTextUtil::text2attrText(m_stringText, &ignored).release());
}

QString MCTextMessageBody::description() const
{
    // The limit counts UTF-16 units. A text of 601 units gives 600 plus the dots, or 599 plus the
    // dots when the cut would split a surrogate pair.
    if (m_stringText.size() > kSearchTextLength) {
        return MCTextUtil::truncated(m_stringText, kSearchTextLength) + QStringLiteral("...");
    }
    return m_stringText;
}

QSizeF MCTextMessageBody::textSize4Width(double width) const
{
    constexpr double kMinWidth = 17;
    constexpr double kMinHeight = 23;
    double measuredWidth = 0;
    double measuredHeight = 0;
    if (const auto document = transientAttrText()) {
        // A kept document is shown elsewhere at its own width: measure a copy of it.
        std::unique_ptr<QTextDocument> copy(document == m_attrText ? document->clone() : nullptr);
        // A document just built for this call belongs to nobody else, so it is laid out directly
        // and the cost of a clone is spared.
        QTextDocument* measured = copy ? copy.get() : document.get();
        measured->setDocumentMargin(0);
        // The width must be set before the two measurements below, which depend on the resulting
        // line breaks. The clamp matters because QTextDocument takes -1 to mean "no fixed width",
        // which would stop wrapping at it.
        measured->setTextWidth(std::ceil(std::max(width, 0.0)));
        measuredWidth = measured->idealWidth();
        measuredHeight = measured->size().height();
    }
    // Rounding up keeps the last pixel of text from being cut off, and the minimum also covers a
    // missing document. A measured 10.2 by 30.4 gives 17 by 31.
    return { std::ceil(std::max(measuredWidth, kMinWidth)), std::ceil(std::max(measuredHeight, kMinHeight)) };
}

// ---- MCURLMessageBody -----------------------------------------------------------------------

std::shared_ptr<MCURLMessageBody> MCURLMessageBody::create()
{
    return std::make_shared<MCURLMessageBody>();
}

// The text is kept as received even when it does not parse as a URL; the URL is held beside it and
// is empty when there is no content.
std::shared_ptr<MCURLMessageBody> MCURLMessageBody::bodyWithRaw(const QVariantMap& raw)
{
    auto body = create();
    const QString content = contentOf(raw);
    body->setStringText(content);
    body->m_url = content.isEmpty() ? QUrl() : QUrl(content);
    return body;
}

// Keeps text and URL in step by writing the encoded URL as the text. An empty URL clears only the
// URL and leaves the previous text in place.
void MCURLMessageBody::setUrl(const QUrl& url)
{
    m_url = url;
    if (!url.isEmpty()) {
        setStringText(url.toString(QUrl::FullyEncoded));
    }
}

// Falls back to a translated generic label, so a body without a URL still has something to show.
QString MCURLMessageBody::description() const
{
    return m_url.isEmpty() ? localized("网址") : m_url.toString(QUrl::FullyEncoded);
}

// ---- MCGPSMessageBody -----------------------------------------------------------------------

std::shared_ptr<MCGPSMessageBody> MCGPSMessageBody::create()
{
    return std::make_shared<MCGPSMessageBody>();
}

std::shared_ptr<MCGPSMessageBody> MCGPSMessageBody::bodyWithAddress(
    const QString& address, const MCCoordinate& location)
{
    auto body = create();
    body->m_address = address;
    body->m_gps = location;
    return body;
}

// The text must be set first, because both parse methods read it through stringText().
std::shared_ptr<MCGPSMessageBody> MCGPSMessageBody::bodyWithRaw(const QVariantMap& raw)
{
    auto body = create();
    body->setStringText(contentOf(raw));
    body->m_gps = body->parseGPSLocation();
    body->m_address = body->parseGPSAddr();
    return body;
}

QString MCGPSMessageBody::description() const
{
    return m_address;
}

// Takes what lies between the first "]" and the last "(". In "[x]Main St(1.5,2.5)" start is 3 and
// end is 10, which gives "Main St". Searching for the last "(" lets the address contain
// parentheses of its own.
QString MCGPSMessageBody::parseGPSAddr() const
{
    const QString text = stringText();
    const qsizetype start = text.indexOf(u']') + 1; // 0 without "]"
    const qsizetype end = text.lastIndexOf(u'(');
    if (end < start) {
        return text.mid(start); // no coordinates after the address
    }
    return text.mid(start, end - start);
}

// Reads the pair after the last "(". Text without "(", with nothing behind it, or with no comma in
// the pair gives a default coordinate rather than an error.
MCCoordinate MCGPSMessageBody::parseGPSLocation() const
{
    const QString text = stringText();
    const qsizetype open = text.lastIndexOf(u'(');
    if (open < 0 || text.size() < open + 2) {
        return {};
    }
    // The length leaves out the "(" and the final character, which is taken to be ")". For
    // "[x]Main St(1.5,2.5)", 19 units with "(" at 10, that is 7 units from 11: "1.5,2.5".
    const QStringList parts = text.mid(open + 1, text.size() - open - 2).split(u',');
    if (parts.size() < 2) {
        return {};
    }
    return { corvanel::json::toDouble(parts.at(0)), corvanel::json::toDouble(parts.at(1)) };
}

// Returns an empty URL until both host and key are configured, so callers must be ready to show a
// location without a map picture.
QUrl MCGPSMessageBody::url4baiduMap(const QSizeF& size) const
{
    const auto& defaults = corvanel::UserDefaults::standard();
    const QString host = defaults.stringValue(kStaticMapHostSetting);
    const QString key = defaults.stringValue(kStaticMapKeySetting);
    if (host.isEmpty() || key.isEmpty()) {
        return {};
    }
    const QString code = defaults.stringValue(kStaticMapCodeSetting, kStaticMapDefaultCode);
    const QString centre = QString::asprintf("%f,%f", m_gps.longitude, m_gps.latitude);
    // Converting NaN, infinity or an out-of-range double to an integer is undefined in C++; the
    // non-finite ones become 0 here.
    const auto whole = [](double v) { return std::isfinite(v) ? static_cast<qint64>(v) : qint64(0); };
    // One arg() call with all values replaces the markers in a single pass, so a "%1" inside a
    // setting is not taken for a marker.
    const QString query = QStringLiteral("?ak=%1&mcode=%2&center=%3&width=%4&height=%5&zoom=15&copyright=1"
                                         "&dpiType=ph&markers=%6&scale=2")
                              .arg(key, code, centre, QString::number(whole(size.width())),
                                  QString::number(whole(size.height())), centre);
    return QUrl(QStringLiteral("https://") + host + QStringLiteral("/staticimage/v2") + query);
}

// ---- external-app bodies --------------------------------------------------------------------

std::shared_ptr<MC3rdPartyMessageBody> MC3rdPartyMessageBody::create()
{
    return std::make_shared<MC3rdPartyMessageBody>();
}

std::shared_ptr<MC3rdPartyMessageBody> MC3rdPartyMessageBody::bodyWithStringText(
    const QString& text, const QString& backkey)
{
    std::shared_ptr<MC3rdPartyMessageBody> body;
    QString appId;
    if (backkey.startsWith(kAppScheme)) {
        const QString rest = backkey.mid(kAppScheme.size());
        const qsizetype question = rest.indexOf(u'?');
        appId = question < 0 ? rest : rest.left(question);
        const QString param = question < 0 ? QString() : rest.mid(question + 1);
        if (appId == QLatin1String("meeting")) {
            body = MC3rdMeetingMessageBody::bodyWithParam(param);
        } else if (appId == QLatin1String("misscall")) {
            body = MC3rdMissingCallMessageBody::bodyWithParam(param);
        } else if (appId == QLatin1String("attendance.sign/checkin")) {
            body = MC3rdCheckMessageBody::bodyWithParam(param);
        }
    }
    // Reached for back keys of another scheme, such as a web address, and for app ids without a
    // class of their own.
    if (!body) {
        body = create();
    }
    // The app id is set here, once a body exists, and covers unknown apps too; isCalendarMessage()
    // depends on that. Without the app scheme it keeps its initial value.
    if (backkey.startsWith(kAppScheme)) {
        body->m_appId = appId;
    }
    body->m_backkey = backkey;
    body->setStringText(text);
    return body;
}

// Inserts the text literally: face codes are not turned into images and the "[/" escape is not
// undone, unlike in RichTextUtil::text2attrText(). The block format is merged last, over the whole
// document, because line breaks in the text create further blocks.
std::shared_ptr<QTextDocument> MC3rdPartyMessageBody::makeAttrText() const
{
    auto document = std::make_shared<QTextDocument>();
    const QFont font = MCMessageConfig::getChatFont();
    document->setDefaultFont(font);
    QTextCursor cursor(document.get());
    QTextCharFormat format;
    format.setFont(font);
    cursor.insertText(stringText(), format);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(RichTextUtil::chatTextParagraphStyle());
    return document;
}

QString MC3rdPartyMessageBody::description() const
{
    return stringText();
}

QString MC3rdPartyMessageBody::title() const
{
    return localized("第三方消息");
}

// The lower-case copy serves only the scheme test; the URL is built from the original key, since
// paths and queries can be case-sensitive.
QUrl MC3rdPartyMessageBody::httpURL4backkey() const
{
    const QString lower = m_backkey.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) {
        return QUrl(m_backkey);
    }
    return {};
}

bool MC3rdPartyMessageBody::isCalendarMessage() const
{
    return m_appId.startsWith(QLatin1String("schedule.cal"));
}

// Returns 0 when the message is not a calendar one or its key has no "id=", so 0 has to be read as
// "no event".
qint64 MC3rdPartyMessageBody::eventId4Calendar() const
{
    if (!isCalendarMessage()) {
        return 0;
    }
    const qsizetype at = m_backkey.indexOf(QLatin1String("id="));
    if (at < 0) {
        return 0;
    }
    return corvanel::json::toInt64(m_backkey.mid(at + 3));
}

std::shared_ptr<MC3rdMeetingMessageBody> MC3rdMeetingMessageBody::bodyWithParam(const QString& param)
{
    auto body = std::make_shared<MC3rdMeetingMessageBody>();
    readParameter(param, QStringLiteral("id="),
        [&](const QString& value) { body->m_meetingId = corvanel::json::toInt(value); });
    return body;
}

QString MC3rdMeetingMessageBody::title() const
{
    return localized("会议");
}

std::shared_ptr<MC3rdMissingCallMessageBody> MC3rdMissingCallMessageBody::bodyWithParam(const QString& param)
{
    auto body = std::make_shared<MC3rdMissingCallMessageBody>();
    readParameter(
        param, QStringLiteral("userid="), [&](const QString& value) { body->m_callerEmployId = value; });
    return body;
}

QString MC3rdMissingCallMessageBody::title() const
{
    return localized("未接来电");
}

std::shared_ptr<MC3rdCheckMessageBody> MC3rdCheckMessageBody::bodyWithParam(const QString& param)
{
    auto body = std::make_shared<MC3rdCheckMessageBody>();
    readParameter(
        param, QStringLiteral("action="), [&](const QString& value) { body->m_checkAction = value; });
    return body;
}

QString MC3rdCheckMessageBody::title() const
{
    return localized("考勤");
}
