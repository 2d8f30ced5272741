#include <CLNCommon/HanziUtil.h>

#include <gtest/gtest.h>

#include <QStringList>


#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

struct PinyinCase {
    const char* text;
    const char* pinyin;
    const char* initials;
};

// Surnames read as names (单 shan, 曾 zeng), mixed Latin and digits stay whole words.
const PinyinCase kPinyinCases[] = {
    {"张三", "zhang san", "zs"},
    {"李小龙", "li xiao long", "lxl"},
    {"欧阳娜娜", "ou yang na na", "oynn"},
    {"单", "shan", "s"},
    {"曾", "zeng", "z"},
    {"单田芳", "shan tian fang", "stf"},
    {"曾国藩", "zeng guo fan", "zgf"},
    {"Tom张", "tom zhang", "tz"},
    {"张Tom", "zhang tom", "zt"},
    {"王2小明", "wang 2 xiao ming", "w2xm"},
    {"  张  三 ", "zhang san", "zs"},
    {"Zhang San", "zhang san", "zs"},
    {"張三", "zhang san", "zs"},
    {"", "", ""},
};

TEST(HanziUtil, PinyinAndInitialsTable)
{
    for (const auto& c : kPinyinCases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HanziUtil::hz2py(text), QString::fromUtf8(c.pinyin));
        EXPECT_EQ(HanziUtil::hz2SimplePY(text), QString::fromUtf8(c.initials));
    }
}

TEST(HanziUtil, SortKeyOrdersByReadingAndPutsOthersLast)
{
    QStringList names{QStringLiteral("张三"), QStringLiteral("123"), QStringLiteral("李四"), QStringLiteral("安")};
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return HanziUtil::hz2py4sort(a).compare(HanziUtil::hz2py4sort(b), Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(names, (QStringList{QStringLiteral("安"), QStringLiteral("李四"), QStringLiteral("张三"),
                                  QStringLiteral("123")}));
    EXPECT_EQ(HanziUtil::hz2py4sort(QStringLiteral("张三")), QStringLiteral("zhang san"));
}

TEST(HanziUtil, IsHanziTakesExactlyOneChineseCharacter)
{
    EXPECT_TRUE(HanziUtil::isHanzi(QStringLiteral("张")));
    EXPECT_TRUE(HanziUtil::isHanzi(QString::fromUcs4(U"\U00020000", 1))); // outside the BMP
    EXPECT_FALSE(HanziUtil::isHanzi(QStringLiteral("a")));
    EXPECT_FALSE(HanziUtil::isHanzi(QStringLiteral("，")));
    EXPECT_FALSE(HanziUtil::isHanzi(QString()));
    EXPECT_FALSE(HanziUtil::isHanzi(QStringLiteral("张三")));
}

TEST(HanziUtil, SameResultsFromManyThreads)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 200; ++i) {
                if (HanziUtil::hz2py(QStringLiteral("欧阳娜娜")) != QLatin1String("ou yang na na")) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
