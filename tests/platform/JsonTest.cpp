/*
 * Pins down how loosely typed JSON values, held in QVariant, are read as numbers, booleans and
 * text, and how nulls are handled. JSON text goes through json::parse into nested maps and lists,
 * the dictionary helpers read from those or copy them without nulls, and toCompactJson turns
 * results back into bytes so that whole structures can be compared at once. The number readers are
 * driven by a table in which one input is given to four conversions.
 */
#include <platform/Json.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace corvanel;

namespace {

// A QVariant that holds nullptr is valid, unlike QVariant(), so the two are separate inputs in the
// tests below.
const QVariant kNull = QVariant::fromValue(nullptr);

// One input and what each of the four readers must make of it; the label names the row when a
// check fails.
struct ReaderCase {
    const char* label;
    QVariant value;
    int asInt;
    qint64 asInt64;
    double asDouble;
    bool asBool;
};

} // namespace

// Fallbacks used below: int 77, int64 88, double 9.5, bool true; they show only for nothing / null.
TEST(JsonTest, LenientReaders)
{
    // The value is 2^53 + 1, and the nearest double is 9007199254740992. A toInt64 that went
    // through double would be off by one, while toInt has to stop at the largest int.
    constexpr qint64 big = 9007199254740993LL; // not representable as a double
    // Numeric text is read as far as it makes sense: "1.5e3z" gives 1 as an integer, stopping at
    // the dot, but 1500 as a double. As a boolean, text goes by its first character after blanks,
    // a sign and leading zeros, so "007" and "-y" are true. "0.5" is false by that rule although
    // the number 0.25 is true. Text without a number gives 0 and not the fallback.
    const std::vector<ReaderCase> cases = {
        {"int", 42, 42, 42, 42.0, true},
        {"zero", 0, 0, 0, 0.0, false},
        {"negative double truncates toward zero", -3.7, -3, -3, -3.7, true},
        {"double", 3.7, 3, 3, 3.7, true},
        {"small fraction is true", 0.25, 0, 0, 0.25, true},
        {"int64 exact", QVariant(big), std::numeric_limits<int>::max(), big, double(big), true},
        {"bool true", true, 1, 1, 1.0, true},
        {"bool false", false, 0, 0, 0.0, false},
        {"numeric text", QStringLiteral("12"), 12, 12, 12.0, true},
        {"leading spaces", QStringLiteral(" 12"), 12, 12, 12.0, true},
        {"trailing letters", QStringLiteral("8a"), 8, 8, 8.0, true},
        {"sign and junk", QStringLiteral("-5x"), -5, -5, -5.0, true},
        {"decimal text", QStringLiteral("3.7"), 3, 3, 3.7, true},
        {"exponent text", QStringLiteral("1.5e3z"), 1, 1, 1500.0, true},
        {"letters", QStringLiteral("abc"), 0, 0, 0.0, false},
        {"empty text", QStringLiteral(""), 0, 0, 0.0, false},
        {"leading zeros", QStringLiteral("007"), 7, 7, 7.0, true},
        {"all zeros", QStringLiteral("000"), 0, 0, 0.0, false},
        {"zero point five", QStringLiteral("0.5"), 0, 0, 0.5, false},
        {"YES", QStringLiteral("YES"), 0, 0, 0.0, true},
        {"true", QStringLiteral("  true"), 0, 0, 0.0, true},
        {"signed yes", QStringLiteral("-y"), 0, 0, 0.0, true},
        {"no", QStringLiteral("no"), 0, 0, 0.0, false},
        {"false", QStringLiteral("false"), 0, 0, 0.0, false},
        {"int overflow saturates", QStringLiteral("99999999999"), std::numeric_limits<int>::max(), 99999999999LL,
         99999999999.0, true},
        {"int64 overflow saturates", QStringLiteral("-99999999999999999999"), std::numeric_limits<int>::min(),
         std::numeric_limits<qint64>::min(), -99999999999999999999.0, true},
        {"inf is not a number", QStringLiteral("inf"), 0, 0, 0.0, false},
        {"bytes read as text", QByteArray("15px"), 15, 15, 15.0, true},
        {"JSON null", kNull, 77, 88, 9.5, true},
        {"nothing", QVariant(), 77, 88, 9.5, true},
        {"a map is not a number", QVariantMap{{"a", 1}}, 77, 88, 9.5, true},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(json::toInt(c.value, 77), c.asInt);
        EXPECT_EQ(json::toInt64(c.value, 88), c.asInt64);
        // Compares with a tolerance of a few units in the last place, so the long decimal texts
        // need not match bit for bit.
        EXPECT_DOUBLE_EQ(json::toDouble(c.value, 9.5), c.asDouble);
        EXPECT_EQ(json::toBool(c.value, true), c.asBool);
    }
}

TEST(JsonTest, StringsAndNullAreReadAsTheServerMeantThem)
{
    EXPECT_EQ(json::toString(QStringLiteral("张三")), QStringLiteral("张三"));
    EXPECT_EQ(json::toString(qint64(1700000000123)), QStringLiteral("1700000000123"));
    EXPECT_EQ(json::toString(2.5), QStringLiteral("2.5"));
    // A whole double loses its fraction, so an id that arrived as 3.0 reads the same as the
    // integer 3.
    EXPECT_EQ(json::toString(3.0), QStringLiteral("3"));
    EXPECT_EQ(json::toString(true), QStringLiteral("1"));
    EXPECT_EQ(json::toString(kNull, QStringLiteral("fb")), QStringLiteral("fb"));

    EXPECT_TRUE(json::isNull(kNull));
    EXPECT_TRUE(json::isNull(QVariant()));
    // Empty text and zero are values; only nullptr and an invalid QVariant count as null.
    EXPECT_FALSE(json::isNull(QString()));
    EXPECT_FALSE(json::isNull(0));
}

TEST(JsonTest, ParseAndCompactJsonKeepNullsAndNumbers)
{
    const QVariant parsed = json::parse(R"({"a":null,"n":1700000000123,"s":"x","l":[1,null,{"k":null}]})");
    ASSERT_EQ(parsed.typeId(), QMetaType::QVariantMap);
    const QVariantMap map = parsed.toMap();
    EXPECT_TRUE(json::isNull(map.value("a")));
    EXPECT_TRUE(map.contains("a"));
    EXPECT_EQ(json::toInt64(map.value("n")), 1700000000123LL);
    // QVariantMap keeps its keys sorted, so the output order is a, l, n, s and not the input's a,
    // n, s, l.
    EXPECT_EQ(json::toCompactJson(parsed), QByteArray(R"({"a":null,"l":[1,null,{"k":null}],"n":1700000000123,"s":"x"})"));
    EXPECT_EQ(json::parse("[1,2]").toList().size(), 2);

    // Broken and empty input both give an invalid QVariant. Written out again, that becomes the
    // text null, so a failed parse has to be noticed before the value is passed on.
    EXPECT_FALSE(json::parse("{broken").isValid());
    EXPECT_FALSE(json::parse("").isValid());
    EXPECT_EQ(json::toCompactJson(QVariant()), QByteArray("null"));
    EXPECT_EQ(json::toCompactJson(QStringLiteral("a\"b")), QByteArray(R"("a\"b")"));
}

TEST(JsonTest, NullSafeDictionaryReads)
{
    const QVariantMap map = json::parse(
        R"({"null":null,"empty":"","text":"t","zero":0,"list":[1],"map":{"k":1},"notList":"x"})").toMap();

    EXPECT_FALSE(objectForKeyNullSafe(map, "null").isValid());
    EXPECT_FALSE(objectForKeyNullSafe(map, "missing").isValid());
    EXPECT_EQ(objectForKeyNullSafe(map, "text").toString(), QStringLiteral("t"));

    // The fallback stands in for a null and for a missing key alike, but not for empty text, which
    // is returned as it is.
    EXPECT_EQ(objectForKey(map, "null", "fb").toString(), QStringLiteral("fb"));
    EXPECT_EQ(objectForKey(map, "missing", "fb").toString(), QStringLiteral("fb"));
    EXPECT_EQ(objectForKey(map, "empty", "fb").toString(), QString(""));

    EXPECT_EQ(objectForKeyNullSafeArray(map, "list").size(), 1);
    // A value of the wrong type gives an empty container, so a caller may loop over the result
    // without checking the type first.
    EXPECT_TRUE(objectForKeyNullSafeArray(map, "notList").isEmpty());
    EXPECT_TRUE(objectForKeyNullSafeArray(map, "null").isEmpty());
    EXPECT_EQ(objectForKeyNullSafeDictionary(map, "map").value("k").toInt(), 1);
    EXPECT_TRUE(objectForKeyNullSafeDictionary(map, "list").isEmpty());

    // True means that the key is present with a value other than null. hasNoEmptyKey below also
    // turns down empty text, while zero passes both.
    EXPECT_TRUE(hasNoNullKey(map, "zero"));
    EXPECT_TRUE(hasNoNullKey(map, "empty"));
    EXPECT_FALSE(hasNoNullKey(map, "null"));
    EXPECT_FALSE(hasNoNullKey(map, "missing"));

    EXPECT_TRUE(hasNoEmptyKey(map, "text"));
    EXPECT_TRUE(hasNoEmptyKey(map, "zero"));
    EXPECT_FALSE(hasNoEmptyKey(map, "empty"));
    EXPECT_FALSE(hasNoEmptyKey(map, "null"));
}

TEST(JsonTest, NoNullCopiesReachIntoNestedValues)
{
    const QVariantMap map = json::parse(
        R"({"a":null,"b":1,"c":{"d":null,"e":[null,2,{"f":null,"g":"h"}]}})").toMap();
    const QVariantMap clean = toNoNullDictionary(map);
    // The keys a, d and f go with their nulls, and e shrinks from three elements to two.
    EXPECT_EQ(json::toCompactJson(clean), QByteArray(R"({"b":1,"c":{"e":[2,{"g":"h"}]}})"));
    // Containers are kept even when nothing remains in them: [null] becomes [] and {} stays, so
    // only the outer null disappears.
    EXPECT_EQ(json::toCompactJson(toNoNullArray(json::parse("[null,[null],{}]").toList())), QByteArray("[[],{}]"));
}
