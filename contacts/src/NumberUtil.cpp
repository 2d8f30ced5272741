/*
 * Turns names into phone keypad digits and finds which part of a name or number a search key
 * matches. A name is transliterated by HanziUtil and its letters mapped to digits; attrName()
 * tries the key on the name itself, then on the digits of its initials, then on those of its full
 * pinyin. The range found travels in an AttributedText, which toHtml() renders as a coloured span.
 */
#include <CLNCommon/HanziUtil.h>
#include <CLNContact/NumberUtil.h>

namespace {

// Searching for an empty key finds nothing (QString would find it at 0).
qsizetype find(const QString& haystack, const QString& needle)
{
    return needle.isEmpty() ? -1 : haystack.indexOf(needle);
}

bool isText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// Lower-cased first because _char2number() knows a to z alone. Spaces and other characters add
// nothing, so "zhang san" gives "94264726" and a key can match across syllables.
QString digits(const QString& pinyin)
{
    const QString lower = pinyin.toLower();
    QString result;
    result.reserve(lower.size());
    for (const QChar c : lower) {
        result += NumberUtil::_char2number(c);
    }
    return result;
}

} // namespace

QString AttributedText::toHtml() const
{
    if (!hasHighlight()) {
        return text.toHtmlEscaped();
    }
    // The three pieces are cut from the raw text and escaped one by one, as the range counts
    // unescaped characters. arg() acts on the span literal alone, so a "%1" in the text stays as
    // it is.
    return text.left(highlightStart).toHtmlEscaped()
        + QStringLiteral("<span style=\"color:%1\">").arg(highlightColor.name())
        + text.mid(highlightStart, highlightLength).toHtmlEscaped() + QStringLiteral("</span>")
        + text.mid(highlightStart + highlightLength).toHtmlEscaped();
}

QString NumberUtil::string2numberFull(const QString& name)
{
    return digits(HanziUtil::hz2py(name));
}

QString NumberUtil::string2numberShort(const QString& name)
{
    return digits(HanziUtil::hz2SimplePY(name));
}

QString NumberUtil::_char2number(QChar character)
{
    const char16_t c = character.unicode();
    if (c < u'a' || c > u'z') {
        return QStringLiteral("");
    }
    static constexpr char keypad[] = "22233344455566677778889999";
    return QString(QLatin1Char(keypad[c - u'a']));
}

// No value when either variant holds something other than a QString; the plain name without a
// range when the key is empty or matches nothing.
std::optional<AttributedText> NumberUtil::attrName(const QVariant& nameValue, const QVariant& keyValue,
    const QFont& font, const QColor& textColor, const QColor& highlightColor)
{
    if (!isText(nameValue) || !isText(keyValue)) {
        return std::nullopt;
    }
    const QString name = nameValue.toString();
    const QString key = keyValue.toString();
    AttributedText result { name, font, textColor, highlightColor };
    const auto highlight = [&](qsizetype start, qsizetype length) {
        result.highlightStart = static_cast<int>(start);
        result.highlightLength = static_cast<int>(length);
        result.highlightStroke = true;
        result.strokeWidth = -2;
        return result;
    };

    if (const qsizetype at = find(name, key); at >= 0) {
        return highlight(at, key.size());
    }
    // One initial per character: the same range of the name.
    if (const qsizetype at = find(string2numberShort(name), key); at >= 0) {
        // A range running past the end of the name is not highlighted.
        if (at + key.size() > name.size()) {
            return result;
        }
        return highlight(at, key.size());
    }
    if (find(string2numberFull(name), key) < 0) {
        return result;
    }
    // The digits do not tell which characters they came from, so the name is shortened while its
    // digits still contain the key, first from the front, then from the back. For 张三丰 (zhang san
    // feng) and "726", 张 goes, then 丰, and 三 is left to highlight.
    QString narrowed = name;
    while (true) {
        const QString rest = narrowed.mid(1);
        if (rest.isEmpty() || find(string2numberFull(rest), key) < 0) {
            break;
        }
        narrowed = rest;
    }
    while (true) {
        const QString rest = narrowed.left(narrowed.size() - 1);
        if (rest.isEmpty() || find(string2numberFull(rest), key) < 0) {
            break;
        }
        narrowed = rest;
    }
    if (const qsizetype at = find(name, narrowed); at >= 0) {
        return highlight(at, narrowed.size());
    }
    return result;
}

// The key is matched as plain text, with no digit conversion, and a match sets the range but no
// stroke.
std::optional<AttributedText> NumberUtil::attrPhone(const QVariant& numberValue, const QVariant& keyValue,
    const QFont& font, const QColor& textColor, const QColor& highlightColor)
{
    if (!isText(numberValue) || !isText(keyValue)) {
        return std::nullopt;
    }
    const QString number = numberValue.toString();
    const QString key = keyValue.toString();
    AttributedText result { number, font, textColor, highlightColor };
    if (const qsizetype at = find(number, key); at >= 0) {
        result.highlightStart = static_cast<int>(at);
        result.highlightLength = static_cast<int>(key.size());
    }
    return result;
}
