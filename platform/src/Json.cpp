/*
 * Turns loosely typed QVariant values into definite C++ types, converts between JSON text and
 * variants, and reads or strips nulls in nested maps and lists. The scalar readers first sort a
 * value into text, number or other: text is scanned by hand for a leading number, numbers are
 * clamped to the target range, and the rest gives the caller's fallback. The map helpers share one
 * lookup that treats a missing key and a null alike. Null stripping walks containers by mutual
 * recursion and builds new ones. Nothing here keeps state between calls.
 */
#include "platform/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace corvanel::json {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isTextual(const QVariant& value)
{
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

// Bool belongs here, so true reads as 1 in the number readers.
bool isNumeric(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

std::string textOf(const QVariant& value)
{
    // Both kinds end up as bytes, with a QString encoded as UTF-8. The scanners compare ASCII
    // only, and no byte of a multi-byte character can pass for a digit or a space.
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray().toStdString() : value.toString().toStdString();
}

// Leading spaces, an optional sign, then decimal digits up to the first other character;
// saturates on overflow. Nothing numeric reads 0.
qint64 leadingInteger(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 result = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const int digit = s[i] - '0';
        if (!negative) {
            // Tested before multiplying, since signed overflow is undefined. With
            // 922337203685477580 read so far, a 7 still fits and gives exactly the maximum, while
            // an 8 lowers the limit to 922337203685477579 and saturates.
            if (result > (max - digit) / 10) {
                return max;
            }
            result = result * 10 + digit;
        } else {
            // Negative numbers are built downward, because the minimum has no positive counterpart
            // in 64 bits.
            if (result < (min + digit) / 10) {
                return min;
            }
            result = result * 10 - digit;
        }
    }
    return result;
}

// The longest leading decimal number: spaces, sign, digits, fraction, exponent.
double leadingDouble(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) {
        ++i;
    }
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    // Counts digits on both sides of the point, so ".5" is a number and a lone "." is not.
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0; // "inf", "nan", "0x1p3" and the like are not numbers here
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        // The exponent counts only if a digit follows: "1.5e3x" keeps "1.5e3", while "2e+" falls
        // back to "2".
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) {
                ++j;
            }
            i = j;
        }
    }
    // strtod on the prefix alone: its own extras (hex, inf) are already ruled out.
    const std::string prefix = s.substr(start, i - start);
    // The C locale fixes the point as decimal separator, whatever the user's locale.
    return QLocale::c().toDouble(QString::fromStdString(prefix));
}

// Int must be a type whose whole range fits into qint64, or the comparisons fail. For int,
// 3000000000 becomes 2147483647.
template <typename Int>
Int saturate(qint64 value)
{
    if (value > std::numeric_limits<Int>::max()) {
        return std::numeric_limits<Int>::max();
    }
    if (value < std::numeric_limits<Int>::min()) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(value);
}

// Truncates toward zero; NaN reads 0, out-of-range saturates.
qint64 truncated(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    // As a double this constant rounds up to 2^63, the first value too large for qint64. The test
    // must include equality, because casting 2^63 would be undefined.
    if (x >= 9223372036854775807.0) {
        return std::numeric_limits<qint64>::max();
    }
    if (x <= -9223372036854775808.0) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(x);
}

qint64 numberAsInt64(const QVariant& value)
{
    // Fractions are cut off, not rounded: 2.7 gives 2 and -2.7 gives -2.
    if (isFloating(value)) {
        return truncated(value.toDouble());
    }
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong u = value.toULongLong();
        // Values above the signed maximum would turn negative in the cast, so they stop at the
        // maximum.
        return u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                               : static_cast<qint64>(u);
    }
    return value.toLongLong();
}

} // namespace

// Covers both an absent value and an explicit null. An empty string, 0 and false are not null.
bool isNull(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

// The fallback is for values that are neither text nor number, such as null, a list or a map. Text
// never reaches it: "12px" reads 12 and "abc" reads 0.
int toInt(const QVariant& value, int fallback)
{
    if (isTextual(value)) {
        // Scanned in 64 bits first and clamped afterwards, so long digit strings saturate instead
        // of wrapping.
        return saturate<int>(leadingInteger(textOf(value)));
    }
    if (isNumeric(value)) {
        return saturate<int>(numberAsInt64(value));
    }
    return fallback;
}

qint64 toInt64(const QVariant& value, qint64 fallback)
{
    if (isTextual(value)) {
        return leadingInteger(textOf(value));
    }
    if (isNumeric(value)) {
        return numberAsInt64(value);
    }
    return fallback;
}

// Text without a leading number reads 0 rather than the fallback; "3.5kg" reads 3.5.
double toDouble(const QVariant& value, double fallback)
{
    if (isTextual(value)) {
        return leadingDouble(textOf(value));
    }
    if (isNumeric(value)) {
        return value.toDouble();
    }
    return fallback;
}

bool toBool(const QVariant& value, bool fallback)
{
    if (isTextual(value)) {
        // Spaces, an optional sign, leading zeros; then Y, T or a digit 1-9 reads true.
        const std::string s = textOf(value);
        size_t i = 0;
        while (i < s.size() && isSpace(s[i])) {
            ++i;
        }
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        // Only the first character after the zeros decides: "007" is true through its 7, but "0.5"
        // stops at the point and is false.
        while (i < s.size() && s[i] == '0') {
            ++i;
        }
        if (i >= s.size()) {
            return false;
        }
        const char c = s[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    if (isNumeric(value)) {
        // Floats are compared directly, since going through an integer could lose a fraction such
        // as 0.5.
        return isFloating(value) ? value.toDouble() != 0.0 : value.toLongLong() != 0 || value.toULongLong() != 0;
    }
    return fallback;
}

QString toString(const QVariant& value, const QString& fallback)
{
    if (value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    if (value.typeId() == QMetaType::QByteArray) {
        return QString::fromUtf8(value.toByteArray());
    }
    if (value.typeId() == QMetaType::Bool) {
        // Written as digits so that the number readers get the same value back; QVariant's own
        // text would be "true" or "false".
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (isFloating(value)) {
        // Uses the fewest digits that still read back as the same double, so 0.1 stays "0.1".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    // Kept apart from the signed case below, where values above the qint64 maximum would come out
    // negative.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        return QString::number(value.toULongLong());
    }
    if (isNumeric(value)) {
        return QString::number(value.toLongLong());
    }
    return fallback;
}

// Any failure gives an invalid QVariant, which isNull recognises. An empty object or array is
// still a valid, empty container, so the two cases can be told apart.
QVariant parse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return {};
    }
    if (doc.isObject()) {
        return doc.object().toVariantMap();
    }
    if (doc.isArray()) {
        return doc.array().toVariantList();
    }
    return {};
}

QByteArray toCompactJson(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        return QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Compact);
    }
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        return QJsonDocument(QJsonArray::fromVariantList(value.toList())).toJson(QJsonDocument::Compact);
    }
    // A single value: write it inside an array and take the brackets off.
    QJsonArray wrapper;
    wrapper.append(isNull(value) ? QJsonValue(QJsonValue::Null) : QJsonValue::fromVariant(value));
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    // Compact output adds no spaces or line breaks, so exactly one bracket sits at each end: "[5]"
    // becomes "5".
    return text.mid(1, text.size() - 2);
}

} // namespace corvanel::json

namespace corvanel {

// An invalid result stands for both a missing key and a null value; the helpers below build on
// that.
QVariant objectForKeyNullSafe(const QVariantMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || json::isNull(it.value())) {
        return {};
    }
    return it.value();
}

// A value of another type is not wrapped into a list but gives an empty one, just like a missing
// key.
QVariantList objectForKeyNullSafeArray(const QVariantMap& map, const QString& key)
{
    const QVariant v = objectForKeyNullSafe(map, key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
        return v.toList();
    }
    return {};
}

QVariantMap objectForKeyNullSafeDictionary(const QVariantMap& map, const QString& key)
{
    const QVariant v = objectForKeyNullSafe(map, key);
    if (v.typeId() == QMetaType::QVariantMap) {
        return v.toMap();
    }
    // A hash is copied entry by entry, so callers get a map sorted by key either way.
    if (v.typeId() == QMetaType::QVariantHash) {
        QVariantMap result;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
            result.insert(it.key(), it.value());
        }
        return result;
    }
    return {};
}

// The default replaces missing and null values only; an empty string, 0 or false that is present
// is returned as it is.
QVariant objectForKey(const QVariantMap& map, const QString& key, const QVariant& nullSafeValue)
{
    const QVariant v = objectForKeyNullSafe(map, key);
    return v.isValid() ? v : nullSafeValue;
}

bool hasNoNullKey(const QVariantMap& map, const QString& key)
{
    return objectForKeyNullSafe(map, key).isValid();
}

// True when the key holds something usable. Emptiness is tested for strings and byte arrays alone,
// so an empty list or map still counts as present.
bool hasNoEmptyKey(const QVariantMap& map, const QString& key)
{
    const QVariant v = objectForKeyNullSafe(map, key);
    if (!v.isValid()) {
        return false;
    }
    if (v.typeId() == QMetaType::QString) {
        return !v.toString().isEmpty();
    }
    if (v.typeId() == QMetaType::QByteArray) {
        return !v.toByteArray().isEmpty();
    }
    return true;
}

namespace {

// Calls back into the two functions below for nested containers, so depth is limited only by the
// stack. Other types, including QStringList and QVariantHash, pass through unchanged.
QVariant withoutNulls(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        return toNoNullDictionary(value.toMap());
    }
    if (value.typeId() == QMetaType::QVariantList) {
        return toNoNullArray(value.toList());
    }
    return value;
}

} // namespace

// Containers emptied by the stripping remain: {"a":null,"b":{"c":null}} becomes {"b":{}}. The map
// passed in is not modified.
QVariantMap toNoNullDictionary(const QVariantMap& map)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!json::isNull(it.value())) {
            result.insert(it.key(), withoutNulls(it.value()));
        }
    }
    return result;
}

// Removing items moves the later ones forward: [1,null,3] becomes [1,3], so indexes into the
// original list no longer apply.
QVariantList toNoNullArray(const QVariantList& list)
{
    QVariantList result;
    result.reserve(list.size());
    for (const QVariant& item : list) {
        if (!json::isNull(item)) {
            result.append(withoutNulls(item));
        }
    }
    return result;
}

} // namespace corvanel
