/*
 * Gives the screens their text helpers: checks on typed input, shortening and formatting, query
 * parsing, text measuring and emoji detection. The functions keep no state between calls; the
 * translated texts and the currency format also depend on the installed translator and the default
 * locale. Pattern checks share one whole-string matcher, and query values pass through a strict
 * percent decoder. Linking this code also registers a start-up function that installs the
 * plain-text policy when the application object is constructed.
 */
#include "shell/UICommon.h"

#include "shell/PlainTextPolicy.h"

#include <CLNCommon/HanziUtil.h>
#include <platform/Logger.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QRegularExpression>
#include <QStringConverter>
#include <QTextBoundaryFinder>

#include <cctype>
#include <optional>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UICommon", text);
}

bool wholeMatch(const QString& pattern, const QString& text)
{
    // Anchored at both ends, so "12a" fails a digits pattern although it contains digits.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return re.match(text).hasMatch();
}

// Percent-decoding that refuses what does not decode: a "%" without two hex digits or bytes
// that are not UTF-8.
std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Other bytes pass unchanged, a plus sign included: it does not become a space.
        if (bytes.at(i) != '%') {
            decoded.append(bytes.at(i));
            continue;
        }
        // The length test comes first, so a cut-off escape is refused before its digits are read:
        // for "%4", i + 2 equals the size of 2. The cast matters because isxdigit is undefined for
        // negative char values.
        if (i + 2 >= bytes.size() || !isxdigit(static_cast<unsigned char>(bytes.at(i + 1)))
            || !isxdigit(static_cast<unsigned char>(bytes.at(i + 2)))) {
            return std::nullopt;
        }
        const int value = bytes.mid(i + 1, 2).toInt(nullptr, 16);
        decoded.append(static_cast<char>(value));
        // Together with the loop's own increment this steps over the three bytes of the escape.
        i += 2;
    }
    // Converted only after all bytes are gathered, because one character can span several escapes,
    // as "%E4%BD%A0" does.
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy proxy, and naming QString as the type runs the conversion here.
    // With auto, hasError() would be asked before anything was decoded.
    const QString result = toUtf16(decoded);
    if (toUtf16.hasError()) {
        return std::nullopt;
    }
    return result;
}

// Every process that links the screens shows outside text as plain text from its first window.
void installPlainTextPolicy()
{
    PlainTextPolicy::install();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installPlainTextPolicy)

bool UICommon::notEmpty(const QString& text)
{
    return !text.isNull() && !text.trimmed().isEmpty();
}

bool UICommon::isNumberic(const QString& text)
{
    // notEmpty() is needed because the pattern alone also matches an empty text.
    return notEmpty(text) && wholeMatch(QStringLiteral("[0-9]*"), text);
}

bool UICommon::isValidEmail(const QString& text)
{
    if (!notEmpty(text)) {
        return false;
    }
    const qsizetype firstAt = text.indexOf(QLatin1Char('@'));
    const qsizetype lastAt = text.lastIndexOf(QLatin1Char('@'));
    const qsizetype lastDot = text.lastIndexOf(QLatin1Char('.'));
    return firstAt > 0 && firstAt == lastAt && lastDot >= 0 && lastDot != text.size() - 1
        && lastDot != firstAt + 1;
}

bool UICommon::stringContainIllegalCharacter(const QString& text)
{
    static const QString illegal = QStringLiteral("^/;#%&:<>~!$*?()[]{}+=,|'\"`\\");
    for (const QChar c : text) {
        if (illegal.contains(c)) {
            return true;
        }
    }
    return false;
}

bool UICommon::isValidMobilePhone(const QString& text, bool withCountryCode)
{
    QString number = text;
    if (withCountryCode && number.startsWith(QLatin1String("+86"))) {
        number = number.mid(3);
    } else if (withCountryCode && number.startsWith(QLatin1Char('+'))) {
        // Numbers with another country code are judged by length alone: at least 11 characters,
        // the plus included.
        return number.size() > 10;
    }
    return wholeMatch(QStringLiteral("((13[0-9])|(15[0-9])|(16[0-9])|(17[0-9])|(18[0-9]))[0-9]{8}"), number);
}

bool UICommon::isValidPhone(const QString& text)
{
    if (text.size() < 8) {
        return false;
    }
    const QString digits = text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    // The length test above counts the plus, this one does not: "+1234567" has 8 characters but
    // only 7 digits and fails here.
    return wholeMatch(QStringLiteral("[0-9]{8,}"), digits);
}

// ---- texts ------------------------------------------------------------------------------------

QString UICommon::notNullStr(const QString& text)
{
    // Qt tells a null string from an empty one; the result here is never null.
    return text.isNull() ? QStringLiteral("") : text;
}

QString UICommon::shortName4FullName(const QString& name)
{
    QString trimmed = name.trimmed();
    trimmed.remove(QLatin1Char(' '));
    // Characters are code points, so a name never splits inside a surrogate pair.
    const QList<uint> codePoints = trimmed.toUcs4();
    if (codePoints.isEmpty()) {
        return tr("号码");
    }
    if (codePoints.size() <= 2) {
        return trimmed;
    }
    const auto text = [](const QList<uint>& points) {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
    };
    // The last character decides which end is kept. If isHanzi() accepts it, "甲乙丙" gives "乙丙";
    // otherwise the first two stay, and "Alice" gives "Al".
    if (HanziUtil::isHanzi(text(codePoints.mid(codePoints.size() - 1)))) {
        return text(codePoints.mid(codePoints.size() - 2));
    }
    return text(codePoints.mid(0, 2));
}

QString UICommon::removeHyphenInPhoneNumber(const QString& text)
{
    QString result = text;
    // 0x00A0 is the no-break space, which looks like a plain one but does not compare equal to it.
    // A leading plus is kept.
    for (const QChar c : { QChar(u'('), QChar(u')'), QChar(u'-'), QChar(0x00A0), QChar(u' ') }) {
        result.remove(c);
    }
    return result;
}

QString UICommon::formatCurrency(double number)
{
    // At least two and at most three fraction digits, as the locale's decimal style.
    QString text = QLocale().toString(number, 'f', 3);
    const QString decimal = QLocale().decimalPoint();
    // The decimal point four places from the end confirms three fraction digits. With a point as
    // separator, 1.5 is first written "1.500" and loses one zero to give "1.50", while "1.234"
    // stays.
    if (text.endsWith(QLatin1Char('0')) && text.indexOf(decimal) == text.size() - 4) {
        text.chop(1);
    }
    return text;
}

QVariantMap UICommon::parameter2array(const QString& query)
{
    QVariantMap result;
    const QStringList pieces = query.split(QLatin1Char('&'));
    for (const QString& piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char('='));
        // A piece without "=" or with more than one is skipped: "a=b=c" splits into three parts.
        // "a=" has two and stores an empty value.
        if (parts.size() != 2) {
            continue;
        }
        const auto value = percentDecoded(parts.at(1));
        // A value that does not decode costs only its own pair; the rest of the query is still
        // read.
        if (!value) {
            continue;
        }
        // The key is stored as written, without percent-decoding, and a repeated key keeps its
        // last value.
        result.insert(parts.at(0), *value);
    }
    return result;
}

QString UICommon::msg4MinaError()
{
    return tr("即时通讯服务暂时不可用，请稍后再试");
}

// ---- measures ---------------------------------------------------------------------------------

QSizeF UICommon::text(const QString& text, const QSizeF& maxSize, const QFont& font)
{
    if (text.isEmpty()) {
        return { 0, 0 };
    }
    const QFontMetricsF metrics(font);
    // Lines wrap at the width of maxSize, but its height does not limit the result: a long text
    // measures taller than maxSize.
    return metrics.boundingRect(QRectF(QPointF(0, 0), maxSize), Qt::TextWordWrap, text).size();
}

QRectF UICommon::rect4ValignMiddle(const QString& string, const QFont& font, const QRectF& rect)
{
    const qreal height = text(string, rect.size(), font).height();
    return { rect.x(), (rect.height() - height) / 2, rect.width(), height };
}

// ---- emoji ------------------------------------------------------------------------------------

namespace {

bool isEmojiSequence(QStringView sequence)
{
    // The sequence must not be empty; stringContainsEmoji() checks that before calling.
    const char16_t high = sequence.at(0).unicode();
    const qsizetype length = sequence.size();
    if (high >= 0xD800 && high <= 0xDBFF) {
        if (length < 2) {
            return false;
        }
        const char16_t low = sequence.at(1).unicode();
        // Joins the surrogate pair into one code point: D83D DE00 gives 0xF400 + 0x200 + 0x10000 =
        // 0x1F600, which lies in the range below.
        const uint codePoint = ((high - 0xD800) * 0x400) + (low - 0xDC00) + 0x10000;
        return codePoint >= 0x1D000 && codePoint <= 0x1F77F;
    }
    if (length >= 2) {
        // Keeps accented letters out: "e" followed by the combining accent U+0301 has two units
        // but no U+20E3 in second place.
        return sequence.at(1).unicode() == 0x20E3;
    }
    return (high >= 0x2100 && high <= 0x27FF) || (high >= 0x2B05 && high <= 0x2B07)
        || (high >= 0x2934 && high <= 0x2935) || (high >= 0x3297 && high <= 0x3299) || high == 0x00A9
        || high == 0x00AE || high == 0x303D || high == 0x3030 || high == 0x2B55 || high == 0x2B1C
        || high == 0x2B1B || high == 0x2B50;
}

} // namespace

bool EmojiUtil::stringContainsEmoji(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    // Splitting by grapheme keeps surrogate pairs and combining marks with their base, so
    // isEmojiSequence() sees them together.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    bool found = false;
    while (true) {
        const qsizetype end = finder.toNextBoundary();
        // toNextBoundary() answers -1 once the end has been passed, which is the only way out of
        // the loop.
        if (end < 0) {
            break;
        }
        if (end > start && isEmojiSequence(QStringView(text).mid(start, end - start))) {
            found = true;
        }
        start = end;
    }
    return found;
}
