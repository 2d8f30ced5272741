#include "DirectoryTestSupport.h"

#include <CLNCommon/HanziUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>

#include <gtest/gtest.h>

using contacts_test::insertEmploy;

namespace {

QStringList idsOf(const QList<EmployEntityPtr>& records)
{
    QStringList ids;
    for (const EmployEntityPtr& record : records) {
        ids << record->employId();
    }
    return ids;
}

class DirectorySearchTest : public contacts_test::DirectoryFixture {
protected:
    void person(const char* id, const QString& name, const QString& nameEng, const QString& mobile,
        QVariantMap more = {})
    {
        more.insert(QStringLiteral("nameEng"), nameEng);
        more.insert(QStringLiteral("mobileNumber"), mobile);
        more.insert(QStringLiteral("searchNamePy"), HanziUtil::hz2py(name));
        more.insert(QStringLiteral("searchNamePy4sort"), HanziUtil::hz2py4sort(name));
        insertEmploy(QString::fromLatin1(id), QStringLiteral("d1"), name, more);
    }
};

} // namespace

TEST_F(DirectorySearchTest, MatchesNamePinyinInitialsAndNumbersInNameOrder)
{
    person("u1", QStringLiteral("张伟"), QStringLiteral("Wei Zhang"), QStringLiteral("13912345678"));
    person("u2", QStringLiteral("王芳"), QStringLiteral("fang wang"), QStringLiteral("15000000000"));
    person("u3", QStringLiteral("曾亮"), QStringLiteral("Liang Zeng"), QStringLiteral("13800001111"));
    person("u4", QStringLiteral("赵伟"), QStringLiteral("Wei Zhao"), QString());
    person("u5", QStringLiteral("张伟"), QStringLiteral("Wei Zhang"), QStringLiteral("1"), { { QStringLiteral("jobType"), 1 } });
    person("u6", QStringLiteral("隐藏"), QStringLiteral("Hidden Wei"), QStringLiteral("1"), { { QStringLiteral("state"), 1 } });

    const struct {
        const char* key;
        QStringList expected;
    } cases[] = {
        { "张", { QStringLiteral("u1") } },
        { "zhangwei", { QStringLiteral("u1") } }, // pinyin without spaces
        { "zw", { QStringLiteral("u1"), QStringLiteral("u4") } }, // initials
        { "zl", { QStringLiteral("u3") } }, // surname reading of 曾
        { "FANG", { QStringLiteral("u2") } }, // capital key, small-letter name
        { "wei", { QStringLiteral("u1"), QStringLiteral("u4") } }, // part-time and hidden rows left out
        { "", {} },
        { "nobody", {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idsOf(C2Biz::searchWithKey(QString::fromUtf8(c.key))), c.expected) << c.key;
    }
}

TEST_F(DirectorySearchTest, NumericKeyOrdersByPositionThenLengthThenName)
{
    person("a", QStringLiteral("安"), QStringLiteral("An"), QStringLiteral("99138"));
    person("b", QStringLiteral("白"), QStringLiteral("Bai"), QStringLiteral("13800000000"));
    person("c", QStringLiteral("陈"), QStringLiteral("Chen"), QStringLiteral("1380000"));
    person("d", QStringLiteral("丁"), QStringLiteral("Ding"), QStringLiteral("01380"));
    person("e", QStringLiteral("鄂"), QStringLiteral("E"), QStringLiteral("1380000"));
    // Found by name alone: after every number holding the key.
    person("f", QStringLiteral("138号"), QStringLiteral("F"), QString());
    EXPECT_EQ(idsOf(C2Biz::searchWithKey(QStringLiteral("138"))),
        (QStringList { QStringLiteral("c"), QStringLiteral("e"), QStringLiteral("b"), QStringLiteral("d"),
            QStringLiteral("a"), QStringLiteral("f") }));
}

TEST_F(DirectorySearchTest, EnglishInterfaceOrdersByEnglishName)
{
    contacts_test::ScopedLanguage english(QStringLiteral("en"));
    person("a", QStringLiteral("阿"), QStringLiteral("zoe"), QString());
    person("b", QStringLiteral("波"), QStringLiteral("Adam"), QString());
    person("c", QStringLiteral("次"), QStringLiteral("mia"), QString());
    EXPECT_EQ(idsOf(C2Biz::searchWithKey(QStringLiteral("a"))),
        (QStringList { QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a") }));
}

TEST_F(DirectorySearchTest, WildcardCharactersAreOrdinary)
{
    person("a", QStringLiteral("甲"), QStringLiteral("a_b"), QString());
    person("b", QStringLiteral("乙"), QStringLiteral("axb"), QString());
    person("c", QStringLiteral("丙"), QStringLiteral("100%"), QString());
    EXPECT_EQ(idsOf(C2Biz::searchWithKey(QStringLiteral("a_b"))), QStringList { QStringLiteral("a") });
    EXPECT_EQ(idsOf(C2Biz::searchWithKey(QStringLiteral("0%"))), QStringList { QStringLiteral("c") });
    EXPECT_TRUE(C2Biz::searchWithKey(QStringLiteral("a\\_b")).isEmpty());
}

TEST_F(DirectorySearchTest, ChangesAreSeenAfterTheCacheIsEmptied)
{
    person("a", QStringLiteral("甲"), QStringLiteral("Alpha"), QString());
    EXPECT_EQ(C2Biz::searchWithKey(QStringLiteral("alpha")).size(), 1);
    person("b", QStringLiteral("乙"), QStringLiteral("Alphonse"), QString());
    C2Biz::clearEmployCache();
    EXPECT_EQ(C2Biz::searchWithKey(QStringLiteral("alph")).size(), 2);
}

TEST_F(DirectorySearchTest, TypingGivesWhatAFullSearchGives)
{
    // Keys typed one after another reuse earlier keys' matches; every answer must equal that
    // of a search on a fresh index and the plain substring rule.
    person("a", QStringLiteral("张伟"), QStringLiteral("Wei Zhang"), QStringLiteral("13812345678"));
    person("b", QStringLiteral("张静"), QStringLiteral("Jing Zhang"), QStringLiteral("13912381380"));
    person("c", QStringLiteral("王芳"), QStringLiteral("Fang Wang"), QStringLiteral("15013800000"));
    person("d", QStringLiteral("曾亮"), QStringLiteral("Liang Zeng"), QStringLiteral("1380"));
    person("e", QStringLiteral("赵伟"), QStringLiteral("Na Zhao"), QStringLiteral("18600001111"));
    person("f", QStringLiteral("林娜"), QStringLiteral("Lin Na"), QStringLiteral("1861380"));
    person("g", QStringLiteral("Tom张"), QStringLiteral("Tom"), QString());
    person("h", QStringLiteral("李伟"), QStringLiteral("zh ang"), QStringLiteral("1"));
    const QList<QStringList> typed = {
        { "z", "zh", "zha", "zhan", "zhang", "zhangw" }, // typing on
        { "1", "13", "138", "1381", "138", "13", "1", "18", "186" }, // backspace, then another digit
        { "w", "we", "wei", "ei", "x", "xw" }, // a key that does not extend the one before
        { "张", "张伟", "伟", "Tom张", "tom" }, // characters, capitals
        { "N", "na", "n", "an", "ang", "zh ang", " " }, // spaces are characters too
        { "l", "li", "lia", "lian", "liang", "1", "liang" }, // a key typed earlier again
    };
    QList<QPair<QString, QStringList>> answers;
    for (const QStringList& keys : typed) {
        for (const QString& key : keys) {
            answers.append({ key, idsOf(C2Biz::searchWithKey(key)) });
        }
    }
    const QList<EmployEntityPtr> all = C2Biz::findAllEmploys();
    for (const auto& [key, ids] : answers) {
        C2Biz::clearEmployCache(); // a fresh index, nothing remembered
        EXPECT_EQ(ids, idsOf(C2Biz::searchWithKey(key))) << key.toStdString();
        QStringList expected;
        const QString needle = key.toLower();
        for (const EmployEntityPtr& e : all) {
            const QStringList texts { e->nameChn(), e->nameEng(), e->mobileNumber(),
                e->searchNamePy().remove(QLatin1Char(' ')), HanziUtil::hz2SimplePY(e->nameChn()) };
            if (std::any_of(texts.cbegin(), texts.cend(),
                    [&needle](const QString& text) { return text.toLower().contains(needle); })) {
                expected << e->employId();
            }
        }
        QStringList sorted = ids;
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted, expected) << key.toStdString();
    }
}
