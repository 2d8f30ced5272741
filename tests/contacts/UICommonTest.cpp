#include "TestSupport.h"

#include <CLNContact/CLNContactUICommon.h>

#include <gtest/gtest.h>

TEST(UICommonTest, HexColours)
{
    const QColor grey(Qt::gray);
    const struct {
        QString hex;
        QColor expected;
    } cases[] = {
        { "1A2B3C", QColor(0x1a, 0x2b, 0x3c) },
        { " 0xff8000 \n", QColor(0xff, 0x80, 0x00) },
        { "0X00ff00", QColor(0, 255, 0) },
        { "abc", grey }, // three digits
        { "#1A2B3C", grey }, // the number sign is not removed
        { "12345", grey }, // five characters or fewer
        { "0x12345", grey }, // five digits after the prefix
        { "GG0000", grey }, // not hex
        { "", grey },
    };
    for (const auto& c : cases) {
        const QColor colour = CLNContactUICommon::colorWithHex(c.hex, 1.0);
        EXPECT_EQ(colour.rgb(), c.expected.rgb()) << c.hex.toStdString();
    }
    EXPECT_NEAR(CLNContactUICommon::colorWithHex("102030", 0.5).alphaF(), 0.5, 0.01);
}

TEST(UICommonTest, ShortNames)
{
    const struct {
        QString full;
        QString expected;
    } cases[] = {
        { " 欧 阳 锋 ", "阳锋" }, // Chinese: the last two
        { "John Smith", "Jo" },
        { "王", "王" },
        { "Al", "Al" },
        { "张三X", "张三" }, // ends in a Latin letter: the first two
        { "  ", "号码" }, // empty: the localised text of 号码
        { "\n\t", "号码" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLNContactUICommon::shortName4FullName(c.full), c.expected) << c.full.toStdString();
    }
}

TEST(UICommonTest, BundleAndAppName)
{
    EXPECT_EQ(CLNContactUICommon::getAppName(), QStringLiteral("Corvanel"));
    EXPECT_EQ(CLNContactUICommon::getBundle(), QStringLiteral(":/"));
    EXPECT_TRUE(CLNContactUICommon::imageNamed(QStringLiteral("no-such-image.png")).isNull());
    CLNContactUICommon::saveBundle(QStringLiteral(":/other"));
    EXPECT_EQ(CLNContactUICommon::getBundle(), QStringLiteral(":/other"));
    CLNContactUICommon::saveBundle(QString());
}
