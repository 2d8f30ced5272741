/*
 * Checks the text helpers of UICommon and EmojiUtil by running tables of inputs with their
 * expected results. The yes/no tests share one row type and print the tested text on a failure, so
 * a broken row can be told from its neighbours. The last two tests have no table: they check
 * formatting, query parsing and text measuring call by call. The tests don't depend on each other;
 * the one setting changed for the whole process, the default locale, is put back within its test.
 */
#include "shell/UICommon.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>

#include <gtest/gtest.h>

#include <TestSupport.h>

namespace {

struct CheckCase {
    QString text;
    bool expected;
};

} // namespace

TEST(UICommonText, NotEmptyAndNumeric)
{
    // A null string, an empty one and one of spaces, tabs and line breaks all count as empty,
    // while blanks around a letter do no harm.
    const CheckCase notEmpty[] = {
        { QString(), false },
        { QStringLiteral(""), false },
        { QStringLiteral(" \t\n "), false },
        { QStringLiteral("  a  "), true },
        { QStringLiteral("中"), true },
    };
    for (const auto& c : notEmpty) {
        EXPECT_EQ(UICommon::notEmpty(c.text), c.expected) << c.text.toStdString();
    }
    // Nothing is trimmed here, so " 123" fails. The Arabic-Indic digits are digits to Unicode too,
    // so a check built on QChar::isDigit() would wrongly pass that row.
    const CheckCase numeric[] = {
        { QStringLiteral("123"), true },
        { QStringLiteral(" 123"), false },
        { QStringLiteral(""), false },
        { QStringLiteral("12a"), false },
        { QStringLiteral("١٢٣"), false },
        { QStringLiteral("-1"), false },
    };
    for (const auto& c : numeric) {
        EXPECT_EQ(UICommon::isNumberic(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(UICommonText, Email)
{
    // One "@" is needed, with text before it. The dot may stand on either side, but "wang@.cn" and
    // "wang@corp." show that it may neither follow the "@" directly nor end the address.
    const CheckCase cases[] = {
        { QStringLiteral("wang@corp.cn"), true },
        { QStringLiteral("wang.xm@corp"), true }, // the only "." before the "@" is enough
        { QStringLiteral("@corp.cn"), false },
        { QStringLiteral("a@b@corp.cn"), false },
        { QStringLiteral("wang@.cn"), false },
        { QStringLiteral("wang@corp."), false },
        { QStringLiteral("wang@corp"), false },
        { QStringLiteral("   "), false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UICommon::isValidEmail(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(UICommonText, MobileNumbers)
{
    struct Case {
        QString text;
        bool withCode;
        bool expected;
    };
    // The flag allows a country code but doesn't demand one: "13812345678" passes both ways. After
    // +86 the mainland rule still holds, so "+8614812345678" fails although it is longer than ten
    // characters.
    const Case cases[] = {
        { QStringLiteral("+8613812345678"), true, true },
        { QStringLiteral("+8613812345678"), false, false },
        { QStringLiteral("13812345678"), false, true },
        { QStringLiteral("13812345678"), true, true },
        { QStringLiteral("+85291234567"), true, true }, // another code: longer than ten characters
        { QStringLiteral("+1234"), true, false },
        { QStringLiteral("14812345678"), false, false },
        { QStringLiteral("1381234567"), false, false },
        { QStringLiteral("138123456789"), false, false },
        { QStringLiteral("+8614812345678"), true, false },
        { QStringLiteral("19912345678"), false, false },
    };
    for (const auto& c : cases) {
        // The flag is printed as well, since the same text stands in two rows with different
        // flags.
        EXPECT_EQ(UICommon::isValidMobilePhone(c.text, c.withCode), c.expected)
            << c.text.toStdString() << " " << c.withCode;
    }
}

TEST(UICommonText, PhoneNumbers)
{
    // The leading plus doesn't count towards the length: "+1234567" has eight characters but seven
    // digits, and fails.
    const CheckCase cases[] = {
        { QStringLiteral("+12345678"), true },
        { QStringLiteral("12345678"), true },
        { QStringLiteral("1234567"), false },
        { QStringLiteral("+1234567"), false },
        { QStringLiteral("1234-5678"), false },
        { QStringLiteral("++12345678"), false },
        { QStringLiteral("01012345678"), true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UICommon::isValidPhone(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(UICommonText, IllegalCharacters)
{
    for (const QChar c : QStringLiteral("^/;#%&:<>~!$*?()[]{}+=,|'\"`\\")) {
        // The character comes last, so a check that looked at the start alone would fail.
        EXPECT_TRUE(UICommon::stringContainIllegalCharacter(QStringLiteral("ab") + c))
            << QString(c).toStdString();
    }
    EXPECT_FALSE(UICommon::stringContainIllegalCharacter(QStringLiteral("王小明 team_1-2.@")));
}

TEST(UICommonText, Emoji)
{
    const CheckCase cases[] = {
        { QStringLiteral("hi \U0001F600"), true }, { QStringLiteral("©"), true },
        { QStringLiteral("1\u20E3"), true }, { QStringLiteral("⭐"), true },
        { QStringLiteral("Hello"), false }, { QStringLiteral("你好世界"), false }, { QString(), false },
        { QStringLiteral("\U00020000"), false }, // a rare Han character outside the emoji range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EmojiUtil::stringContainsEmoji(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(UICommonText, ShortNames)
{
    struct Case {
        QString name;
        QString expected;
    };
    // Blanks go first, inside the name too. A name with Han characters then gives its last two
    // characters and a Latin one its first two; a blank name gives a fixed word instead of an
    // empty label.
    const Case cases[] = {
        { QStringLiteral("王小明"), QStringLiteral("小明") },
        { QStringLiteral("Jonathan"), QStringLiteral("Jo") },
        { QStringLiteral("\t李  四 \n"), QStringLiteral("李四") },
        { QStringLiteral("Tom 张三"), QStringLiteral("张三") },
        { QStringLiteral("Al"), QStringLiteral("Al") },
        { QStringLiteral("王"), QStringLiteral("王") },
        { QStringLiteral("   "), QStringLiteral("号码") },
        { QString(), QStringLiteral("号码") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UICommon::shortName4FullName(c.name), c.expected) << c.name.toStdString();
    }
}

TEST(UICommonText, FormattingHelpers)
{
    EXPECT_EQ(UICommon::notNullStr(QString()), QStringLiteral(""));
    // Qt compares a null string equal to "", so the line above can't tell them apart; this one
    // does.
    EXPECT_FALSE(UICommon::notNullStr(QString()).isNull());
    EXPECT_EQ(UICommon::removeHyphenInPhoneNumber(QStringLiteral("(010) 1234-5678\u00A0")),
        QStringLiteral("01012345678"));

    // The expected texts use US separators, so the default locale is fixed for these calls. EXPECT
    // doesn't leave the test on a failure, so the old locale is put back either way.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(UICommon::formatCurrency(1234.5), QStringLiteral("1,234.50"));
    EXPECT_EQ(UICommon::formatCurrency(2), QStringLiteral("2.00"));
    // Two decimals are the least, not the most: 2 gains two zeros, while 0.125 keeps its third
    // digit.
    EXPECT_EQ(UICommon::formatCurrency(0.125), QStringLiteral("0.125"));
    QLocale::setDefault(previous);

    // A part needs exactly one "=": "c" has none and "d=x=y" has two, so both are dropped.
    EXPECT_EQ(UICommon::parameter2array(QStringLiteral("a=1&b=2&c&d=x=y")),
        (QVariantMap { { "a", "1" }, { "b", "2" } }));
    // Names map to one value each, and the later "a" replaces the earlier.
    EXPECT_EQ(UICommon::parameter2array(QStringLiteral("n=%E4%BD%A0%E5%A5%BD&n2=a%20b&a=1&a=2")),
        (QVariantMap { { "n", "你好" }, { "n2", "a b" }, { "a", "2" } }));
    // "%zz" is no hex escape and "%E4" is the first byte of a cut UTF-8 sequence. Each loses its
    // own pair, not the whole query.
    EXPECT_EQ(
        UICommon::parameter2array(QStringLiteral("bad=%zz&cut=%E4&ok=1")), (QVariantMap { { "ok", "1" } }));
    EXPECT_FALSE(UICommon::msg4MinaError().isEmpty());
}

TEST(UICommonText, Measures)
{
    const QFont font(QStringLiteral("Sans"), 13);
    EXPECT_EQ(UICommon::text(QString(), QSizeF(200, 100), font), QSizeF(0, 0));

    const QSizeF line = UICommon::text(QStringLiteral("hello"), QSizeF(1000, 1000), font);
    // Sizes are held against the same font's metrics, not fixed pixels, as "Sans" may resolve to
    // another font on each machine.
    EXPECT_GT(line.width(), 0);
    EXPECT_NEAR(line.height(), QFontMetricsF(font).height(), 1.0);
    // A narrow box wraps into several lines.
    const QSizeF wrapped
        = UICommon::text(QStringLiteral("one two three four five six"), QSizeF(40, 1000), font);
    EXPECT_GT(wrapped.height(), line.height() * 2);

    const QRectF rect = UICommon::rect4ValignMiddle(QStringLiteral("hello"), font, QRectF(10, 50, 200, 40));
    EXPECT_EQ(rect.x(), 10);
    EXPECT_EQ(rect.width(), 200);
    EXPECT_DOUBLE_EQ(rect.height(), line.height());
    EXPECT_DOUBLE_EQ(rect.y(), (40 - line.height()) / 2); // the rectangle's own y is not added
}
