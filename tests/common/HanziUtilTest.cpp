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

// One rule for every search by name: a reading typed with or without spaces, in full, by
// initials, or both mixed, from any word on; never words skipped or out of order.
TEST(HanziUtil, APinyinKeyMatchesWithOrWithoutSpacesInFullOrByInitials)
{
    const struct {
        const char* key;
        const char* pinyin;
        bool matches;
    } cases[] = {
        {"ke hu", "ke hu duan xiang mu zu", true},
        {"kehu", "ke hu duan xiang mu zu", true},
        {"khd", "ke hu duan xiang mu zu", true},
        {"kehud", "ke hu duan xiang mu zu", true},
        {"khduan", "ke hu duan xiang mu zu", true},
        {"xiangmu", "ke hu duan xiang mu zu", true},
        {"xmz", "ke hu duan xiang mu zu", true},
        {"KeHu", "ke hu duan xiang mu zu", true},
        {"  ke   hu  ", "ke hu duan xiang mu zu", true},
        {"liwei", "li wei", true},
        {"li wei", "li wei", true},
        {"lw", "li wei", true},
        {"liw", "li wei", true},
        {"lwei", "li wei", true},
        {"l wei", "li wei", true},
        {"iwe", "li wei", true},  // a run of the reading without spaces
        {"wei", "li wei", true},
        {"weili", "li wei", false}, // out of order
        {"wl", "li wei", false},
        {"lwz", "li wei", false},
        {"ke du", "ke hu duan xiang mu zu", false}, // a word skipped
        {"kd", "ke hu duan xiang mu zu", false},
        {"lii", "li wei", false},
        {"tomz", "tom zhang", true},
        {"w2xm", "wang 2 xiao ming", true},
        {"", "li wei", false},
        {"   ", "li wei", false},
        {"li", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.pinyin);
        EXPECT_EQ(HanziUtil::matchesPinyin(QString::fromUtf8(c.key), QString::fromUtf8(c.pinyin)), c.matches);
    }
    // Keys longer than the short-key buffer take the same path.
    const QString longPinyin = QStringLiteral("ou yang ").repeated(40).trimmed();
    EXPECT_TRUE(HanziUtil::matchesPinyin(QStringLiteral("oy").repeated(40), longPinyin));
    EXPECT_TRUE(HanziUtil::matchesPinyin(QStringLiteral("ouy").repeated(39) + QStringLiteral("ouyang"), longPinyin));
    EXPECT_FALSE(HanziUtil::matchesPinyin(QStringLiteral("oy").repeated(41), longPinyin));
}

// People type "ü" as "v" (or "u"): the reading keeps "ü" where the pinyin has it, and a key
// may type it either way; a "u" that is not "ü" (路 lu, 居 ju) is not typed "v".
TEST(HanziUtil, AUmlautOfTheReadingIsTypedVOrU)
{
    const struct {
        const char* text;
        const char* plain;
        const char* withUmlaut;
    } readings[] = {
        {"吕绿", "lu lu", "lü lü"},
        {"女律", "nu lu", "nü lü"},
        {"略虐", "lue nue", "lüe nüe"},
        {"路居", "lu ju", "lu ju"},
        {"Tom吕", "tom lu", "tom lü"},
        {"Müller", "muller", "müller"},
        {"李伟", "li wei", "li wei"},
    };
    for (const auto& r : readings) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(HanziUtil::hz2py(QString::fromUtf8(r.text)), QString::fromUtf8(r.plain));
        EXPECT_EQ(HanziUtil::hz2pyWithUmlaut(QString::fromUtf8(r.text)), QString::fromUtf8(r.withUmlaut));
    }
    const struct {
        const char* key;
        const char* pinyin;
        bool matches;
    } cases[] = {
        {"lvlv", "lü lü", true},
        {"lv lv", "lü lü", true},
        {"lulu", "lü lü", true},
        {"lülü", "lü lü", true},
        {"LVLV", "lü lü", true},
        {"ll", "lü lü", true},
        {"lvl", "lü lü", true},
        {"vl", "lü lü", true}, // a run of the reading without spaces
        {"nv", "nü", true},
        {"nve", "nüe", true},
        {"lv", "lu ju", false}, // 路 is "lu", not "lü"
        {"lü", "lu", false},
        {"jv", "lu ju", false},
        {"lvlw", "lü lü", false},
        {"lvx", "lü", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.pinyin);
        EXPECT_EQ(HanziUtil::matchesPinyin(QString::fromUtf8(c.key), QString::fromUtf8(c.pinyin)), c.matches);
    }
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
