#include "DirectoryTestSupport.h"
#include "ThreadProbes.h"

#include <CLNCommon/HanziUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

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
        // The reading as people type it: with spaces, full and initials mixed.
        { "zhang wei", { QStringLiteral("u1") } },
        { "zhangw", { QStringLiteral("u1") } },
        { "zwei", { QStringLiteral("u1"), QStringLiteral("u4") } },
        { "zhanw", { QStringLiteral("u1") } },
        { "z liang", { QStringLiteral("u3") } },
        { "wei zhang", { QStringLiteral("u1") } }, // the English name, spaces and all
        { "weiz", {} }, // the reading's words out of order
        { "", {} },
        { "nobody", {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idsOf(C2Biz::searchWithKey(QString::fromUtf8(c.key))), c.expected) << c.key;
    }
}

// "ü" is typed "v" as well as "u": 吕绿 and 女律 are found by both, 路 (read "lu") only by "u".
TEST_F(DirectorySearchTest, AUmlautIsTypedVOrU)
{
    person("u1", QStringLiteral("吕绿"), QStringLiteral("Lyu Lu"), QString());
    person("u2", QStringLiteral("女律"), QStringLiteral("Nyu Lu"), QString());
    person("u3", QStringLiteral("路明"), QStringLiteral("Ming Lu"), QString());
    person("u4", QStringLiteral("李略"), QStringLiteral("Lue Li"), QString());
    const struct {
        const char* key;
        QStringList expected;
    } cases[] = {
        { "lvlv", { QStringLiteral("u1") } },
        { "lv lv", { QStringLiteral("u1") } },
        { "lulu", { QStringLiteral("u1") } },
        { "lülü", { QStringLiteral("u1") } },
        { "lvl", { QStringLiteral("u1") } },
        // In name order: li lüe, lü lü, nü lü; 路明 is "lu ming".
        { "lv", { QStringLiteral("u4"), QStringLiteral("u1"), QStringLiteral("u2") } },
        { "nvlv", { QStringLiteral("u2") } },
        { "nv", { QStringLiteral("u2") } },
        { "nl", { QStringLiteral("u2") } },
        { "lulv", { QStringLiteral("u1") } },
        { "lvm", {} }, // 路明 is "lu ming"
        { "lum", { QStringLiteral("u3") } },
        { "lilve", { QStringLiteral("u4") } },
        { "lilue", { QStringLiteral("u4") } },
        { "吕绿", { QStringLiteral("u1") } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idsOf(C2Biz::searchWithKey(QString::fromUtf8(c.key))), c.expected) << c.key;
    }
}

// Each key pressed is answered as a search of its own would be, though a key that goes on from
// the one before is looked for among that key's matches.
TEST_F(DirectorySearchTest, AReadingTypedKeyByKeyFindsThePersonAtEveryKey)
{
    person("u1", QStringLiteral("李伟"), QStringLiteral("Wei Li"), QString());
    person("u2", QStringLiteral("张伟"), QStringLiteral("Wei Zhang"), QString());
    person("u3", QStringLiteral("林娜"), QStringLiteral("Na Lin"), QString());
    const QStringList liWei { QStringLiteral("u1") };
    const struct {
        const char* name;
        QList<std::pair<const char*, QStringList>> keys;
    } typings[] = {
        { "with a space", { { "l", { "u1", "u3" } }, { "li", { "u1", "u3" } }, { "li ", { "u1", "u3" } }, { "li w", liWei },
                              { "li we", liWei }, { "li wei", liWei } } },
        { "without", { { "l", { "u1", "u3" } }, { "li", { "u1", "u3" } }, { "liw", liWei }, { "liwe", liWei },
                         { "liwei", liWei } } },
        { "initial then full", { { "l", { "u1", "u3" } }, { "lw", liWei }, { "lwe", liWei }, { "lwei", liWei } } },
        // A key that drops the first letters of the one before is searched afresh.
        { "cut at the front", { { "zhaw", { "u2" } }, { "haw", {} }, { "aw", {} }, { "w", { "u1", "u2" } } } },
    };
    for (const auto& typing : typings) {
        for (const auto& [key, expected] : typing.keys) {
            EXPECT_EQ(idsOf(C2Biz::searchWithKey(QString::fromLatin1(key))), expected) << typing.name << ": " << key;
        }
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

TEST_F(DirectorySearchTest, LettersBeyondAsciiAreFoundAndOrderedWithoutRegardToCase)
{
    contacts_test::ScopedLanguage english(QStringLiteral("en"));
    person("a", QStringLiteral("阿"), QStringLiteral("ÉMILE Roux"), QString());
    person("b", QStringLiteral("波"), QStringLiteral("Ｂｅｎ ＷＩＤＥ"), QString()); // full-width letters
    person("c", QStringLiteral("次"), QStringLiteral("ÅSA Lind"), QString());
    person("d", QStringLiteral("丁"), QStringLiteral("ÁRPÁD Kis"), QString());
    person("e", QStringLiteral("鄂"), QStringLiteral("ZOË Wu"), QString());
    const struct {
        const char* key;
        QStringList expected;
    } cases[] = {
        { "émile", { QStringLiteral("a") } },
        { "ÉMI", { QStringLiteral("a") } },
        { "ｗｉｄｅ", { QStringLiteral("b") } },
        { "åsa", { QStringLiteral("c") } },
        { "zoë", { QStringLiteral("e") } },
        // English-name order, case folded: á before å before é.
        { "i", { QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("a") } },
        { "a", { QStringLiteral("c"), QStringLiteral("a") } }, // "árpád" holds no plain a
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idsOf(C2Biz::searchWithKey(QString::fromUtf8(c.key))), c.expected) << c.key;
    }
}

// The index lower-cases Chinese names byte by byte, which holds only while no character of
// U+3000 to U+9FFF has a case mapping.
TEST(DirectorySearchUnicodeTest, ChineseBlocksHaveNoCase)
{
    for (char32_t u = 0x3000; u <= 0x9fff; ++u) {
        const QString text = QString::fromUcs4(&u, 1);
        ASSERT_EQ(text.toLower(), text) << std::hex << std::uint32_t(u);
        ASSERT_EQ(text.toCaseFolded(), text) << std::hex << std::uint32_t(u);
    }
}

TEST_F(DirectorySearchTest, NameOrderHoldsBeyondTheFirstLettersAndKeepsEqualNamesInRowOrder)
{
    contacts_test::ScopedLanguage english(QStringLiteral("en"));
    // Inserted out of order; "a1" and "a2" differ only in case, "a1" stored first.
    person("m1", QStringLiteral("米"), QStringLiteral("émile x"), QString());
    person("b1", QStringLiteral("伯"), QStringLiteral("alexander b x"), QString());
    person("a1", QStringLiteral("安"), QStringLiteral("alexander a x"), QString());
    person("c1", QStringLiteral("次"), QStringLiteral("alexandera x"), QString());
    person("z1", QStringLiteral("泽"), QStringLiteral("zz x"), QString());
    person("a2", QStringLiteral("奥"), QStringLiteral("Alexander A x"), QString());
    person("e1", QStringLiteral("恩"), QStringLiteral("alex x"), QString());
    // Alike in their first twenty letters.
    person("h1", QStringLiteral("黑"), QStringLiteral("alexander hamiltonb x"), QString());
    person("h2", QStringLiteral("韩"), QStringLiteral("alexander hamiltona x"), QString());
    EXPECT_EQ(idsOf(C2Biz::searchWithKey(QStringLiteral(" x"))),
        (QStringList { QStringLiteral("e1"), QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1"),
            QStringLiteral("h2"), QStringLiteral("h1"), QStringLiteral("c1"), QStringLiteral("z1"), QStringLiteral("m1") }));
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
    C2Biz::waitForSearchIndex();
    EXPECT_EQ(C2Biz::searchWithKey(QStringLiteral("alph")).size(), 2);
}

namespace {

QString photoOf(const QList<EmployEntityPtr>& records, const QString& id)
{
    for (const EmployEntityPtr& record : records) {
        if (record->employId() == id) {
            return record->photoUrl();
        }
    }
    return QStringLiteral("<missing>");
}

void renameInDatabase(const char* id, const QString& name, const QString& nameEng)
{
    CLNContactDBUtil::queue4Create()->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement st(db.raw(), "UPDATE employ SET name = ?, nameEng = ?, searchNamePy = ?, searchNamePy4sort = ? WHERE employId = ?");
        st.bind(1, name.toStdString());
        st.bind(2, nameEng.toStdString());
        st.bind(3, HanziUtil::hz2py(name).toStdString());
        st.bind(4, HanziUtil::hz2py4sort(name).toStdString());
        st.bind(5, id);
        st.exec();
    });
}

} // namespace

TEST_F(DirectorySearchTest, TypingGivesWhatAFullSearchGives)
{
    // Keys typed one after another reuse earlier keys' matches; every answer must equal that
    // of a search on a fresh index and the plain substring rule or the reading rule, also after
    // one person's change followed in place and after a rebuild in the background.
    person("a", QStringLiteral("张伟"), QStringLiteral("Wei Zhang"), QStringLiteral("13812345678"));
    person("b", QStringLiteral("张静"), QStringLiteral("Jing Zhang"), QStringLiteral("13912381380"));
    person("c", QStringLiteral("王芳"), QStringLiteral("Fang Wang"), QStringLiteral("15013800000"));
    person("d", QStringLiteral("曾亮"), QStringLiteral("Liang Zeng"), QStringLiteral("1380"));
    person("e", QStringLiteral("赵伟"), QStringLiteral("Na Zhao"), QStringLiteral("18600001111"));
    person("f", QStringLiteral("林娜"), QStringLiteral("Lin Na"), QStringLiteral("1861380"));
    person("g", QStringLiteral("Tom张"), QStringLiteral("Tom"), QString());
    person("h", QStringLiteral("李伟"), QStringLiteral("zh ang"), QStringLiteral("1"));
    person("i", QStringLiteral("吕绿"), QStringLiteral("Lyu Lu"), QString());
    person("j", QStringLiteral("王5"), QStringLiteral("Agent 007"), QStringLiteral("7001"));
    const QList<QStringList> typed = {
        { "z", "zh", "zha", "zhan", "zhang", "zhangw" }, // typing on
        { "1", "13", "138", "1381", "138", "13", "1", "18", "186" }, // backspace, then another digit
        { "w", "we", "wei", "ei", "x", "xw" }, // a key that does not extend the one before
        { "张", "张伟", "伟", "Tom张", "tom" }, // characters, capitals
        { "N", "na", "n", "an", "ang", "zh ang", " " }, // spaces are characters too, but not in a reading
        { "l", "lw", "lwe", "lwei", "wei", "zhaw", "aw" }, // a reading typed along its words, then cut at the front
        { "l", "li", "lia", "lian", "liang", "1", "liang" }, // a key typed earlier again
        { "l", "lv", "lvl", "lvlv", "lu", "lul", "lulv" }, // "ü" typed "v" and "u"
        { "0", "00", "007", "07", "77", "70", "700", "7001", "5", "g5", "55", "15" }, // digits in names, none across texts
    };
    const auto typeAndCompare = [&typed](const char* stage) {
        QList<QPair<QString, QList<EmployEntityPtr>>> answers;
        for (const QStringList& keys : typed) {
            for (const QString& key : keys) {
                answers.append({ key, C2Biz::searchWithKey(key) });
            }
        }
        const QList<EmployEntityPtr> all = C2Biz::findAllEmploys();
        C2Biz::clearEmployCache(); // a fresh index, nothing remembered
        C2Biz::waitForSearchIndex();
        for (const auto& [key, records] : answers) {
            const QStringList ids = idsOf(records);
            const QList<EmployEntityPtr> fresh = C2Biz::searchWithKey(key);
            EXPECT_EQ(ids, idsOf(fresh)) << stage << ": " << key.toStdString();
            QStringList expected;
            const QString needle = key.toLower();
            for (const EmployEntityPtr& e : all) {
                const QStringList texts { e->nameChn(), e->nameEng(), e->mobileNumber(),
                    e->searchNamePy().remove(QLatin1Char(' ')), HanziUtil::hz2SimplePY(e->nameChn()) };
                if (std::any_of(texts.cbegin(), texts.cend(),
                        [&needle](const QString& text) { return text.toLower().contains(needle); })
                    || HanziUtil::matchesPinyin(key, e->searchNamePy())
                    || HanziUtil::matchesPinyin(key, HanziUtil::hz2pyWithUmlaut(e->nameChn()))) {
                    expected << e->employId();
                }
                if (ids.contains(e->employId())) {
                    EXPECT_EQ(photoOf(records, e->employId()), e->photoUrl()) << stage << ": " << key.toStdString();
                }
            }
            QStringList sorted = ids;
            sorted.sort();
            expected.sort();
            EXPECT_EQ(sorted, expected) << stage << ": " << key.toStdString();
        }
    };
    typeAndCompare("first index");

    C2Biz::updateEmployPhoto(QStringLiteral("a"), QStringLiteral("avatar/a2.jpg"));
    typeAndCompare("after a new picture");

    renameInDatabase("b", QStringLiteral("林静"), QStringLiteral("Jing Lin"));
    C2Biz::clearEmployCache();
    C2Biz::waitForSearchIndex();
    typeAndCompare("after a rebuild");
}

TEST_F(DirectorySearchTest, NewPictureIsSeenAtOnceAlsoInRememberedAnswers)
{
    person("a", QStringLiteral("张伟"), QStringLiteral("Wei Zhang"), QStringLiteral("13812345678"));
    person("b", QStringLiteral("张静"), QStringLiteral("Jing Zhang"), QString());
    const QList<EmployEntityPtr> before = C2Biz::searchWithKey(QStringLiteral("zhang"));
    C2Biz::updateEmployPhoto(QStringLiteral("a"), QStringLiteral("avatar/new.jpg"));
    // No waiting: the record is swapped in the index the search answers from, and the key
    // typed before is not answered from its remembered records.
    const QList<EmployEntityPtr> after = C2Biz::searchWithKey(QStringLiteral("zhang"));
    EXPECT_EQ(idsOf(after), idsOf(before));
    EXPECT_EQ(photoOf(after, QStringLiteral("a")), QStringLiteral("avatar/new.jpg"));
    EXPECT_EQ(photoOf(C2Biz::searchWithKey(QStringLiteral("zhangw")), QStringLiteral("a")), QStringLiteral("avatar/new.jpg"));
    EXPECT_TRUE(photoOf(before, QStringLiteral("a")).isEmpty()) << "an earlier answer keeps its records alive";

    // A change that moves the person (here a new name found along with the picture) is
    // followed by a rebuild.
    renameInDatabase("b", QStringLiteral("林静"), QStringLiteral("Jing Lin"));
    C2Biz::updateEmployPhoto(QStringLiteral("b"), QStringLiteral("avatar/b.jpg"));
    C2Biz::waitForSearchIndex();
    EXPECT_EQ(idsOf(C2Biz::searchWithKey(QStringLiteral("zhang"))), QStringList { QStringLiteral("a") });
    EXPECT_EQ(idsOf(C2Biz::searchWithKey(QStringLiteral("lin"))), QStringList { QStringLiteral("b") });
}

TEST_F(DirectorySearchTest, RebuildRunsBesideSearchesThatKeepTheOldAnswers)
{
    person("a", QStringLiteral("甲"), QStringLiteral("Alpha"), QString());
    ASSERT_EQ(C2Biz::searchWithKey(QStringLiteral("alph")).size(), 1);
    person("b", QStringLiteral("乙"), QStringLiteral("Alphonse"), QString());

    // Hold the read queue so the rebuild cannot read the rows until the search has answered.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder([&entered, released] {
        CLNContactDBUtil::queue4Find()->inDatabase([&](corvanel::Database&) {
            entered.set_value();
            released.wait_for(std::chrono::seconds(20));
        });
    });
    entered.get_future().wait();
    C2Biz::clearEmployCache();
    auto search = std::async(std::launch::async, [] { return C2Biz::searchWithKey(QStringLiteral("alph")).size(); });
    const bool answered = search.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    holder.join();
    ASSERT_TRUE(answered) << "the search waited for the rebuild";
    EXPECT_EQ(search.get(), 1) << "the old index answers during the rebuild";
    C2Biz::waitForSearchIndex();
    EXPECT_EQ(C2Biz::searchWithKey(QStringLiteral("alph")).size(), 2);
}

TEST_F(DirectorySearchTest, WarmUpReadsTheDirectoryInTheBackground)
{
    person("a", QStringLiteral("甲"), QStringLiteral("Alpha"), QString());
    // With the read queue held, a warm-up that read the rows itself would not return.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder([&entered, released] {
        CLNContactDBUtil::queue4Find()->inDatabase([&](corvanel::Database&) {
            entered.set_value();
            released.wait_for(std::chrono::seconds(20));
        });
    });
    entered.get_future().wait();
    auto warmUp = std::async(std::launch::async, [] { C2Biz::warmUpSearchIndex(); });
    const bool returned = warmUp.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    holder.join();
    ASSERT_TRUE(returned) << "the warm-up read the directory on the caller's thread";
    C2Biz::waitForSearchIndex();
    EXPECT_EQ(idsOf(C2Biz::searchWithKey(QStringLiteral("alph"))), QStringList { QStringLiteral("a") });
}

TEST_F(DirectorySearchTest, LargeDirectoryAnswersByThePlainRuleInNameOrder)
{
    // Enough people for the index to compute their keys on several threads.
    const QStringList surnames { "张", "王", "李", "赵", "陈", "刘", "杨", "黄" };
    const QStringList given { "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋" };
    const int count = 20000;
    QHash<QString, QPair<QString, QString>> pinyin; // 800 names, computed once each
    const corvanel::DbResult inserted = CLNContactDBUtil::queue4Create()->inTransaction([&](corvanel::Database& db) {
        SQLite::Statement st(db.raw(),
            "INSERT INTO employ(employId, deptId, name, nameEng, mobileNumber, searchNamePy, searchNamePy4sort) "
            "VALUES(?, 'd1', ?, ?, ?, ?, ?)");
        for (int i = 0; i < count; ++i) {
            const QString name = surnames.at(i % surnames.size()) + given.at((i / 8) % given.size())
                + given.at((i / 80) % given.size());
            st.bind(1, QStringLiteral("p%1").arg(i).toStdString());
            st.bind(2, name.toStdString());
            st.bind(3, QStringLiteral("Person %1").arg(i).toStdString());
            st.bind(4, QStringLiteral("139%1").arg(i * 7919 % 100000000, 8, 10, QLatin1Char('0')).toStdString());
            if (!pinyin.contains(name)) {
                pinyin.insert(name, { HanziUtil::hz2py(name), HanziUtil::hz2py4sort(name) });
            }
            st.bind(5, pinyin.value(name).first.toStdString());
            st.bind(6, pinyin.value(name).second.toStdString());
            st.exec();
            st.reset();
        }
        return true;
    });
    ASSERT_TRUE(inserted.ok()) << inserted.message.toStdString();
    C2Biz::clearEmployCache();
    C2Biz::waitForSearchIndex();

    const QList<EmployEntityPtr> all = C2Biz::findAllEmploys();
    ASSERT_EQ(all.size(), count);
    QHash<QString, QString> initials;
    QList<QStringList> textsOf;
    for (const EmployEntityPtr& e : all) {
        if (!initials.contains(e->nameChn())) {
            initials.insert(e->nameChn(), HanziUtil::hz2SimplePY(e->nameChn()));
        }
        textsOf.append({ e->nameChn().toLower(), e->nameEng().toLower(), e->mobileNumber(),
            e->searchNamePy().remove(QLatin1Char(' ')).toLower(), initials.value(e->nameChn()).toLower() });
    }
    for (const QString& key : { QStringLiteral("zhangwei"), QStringLiteral("wangfang"), QStringLiteral("lj"),
             QStringLiteral("person 1999"), QStringLiteral("赵敏"), QStringLiteral("3917") }) {
        const QList<EmployEntityPtr> found = C2Biz::searchWithKey(key);
        QStringList expected;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const QStringList& texts = textsOf.at(i);
            if (std::any_of(texts.cbegin(), texts.cend(),
                    [&key](const QString& text) { return text.contains(key.toLower()); })) {
                expected << all.at(i)->employId();
            }
        }
        QStringList ids = idsOf(found);
        EXPECT_FALSE(expected.isEmpty()) << key.toStdString();
        if (key != QStringLiteral("3917")) { // a number orders by where it stands instead
            for (qsizetype i = 1; i < found.size(); ++i) {
                const QString before = found.at(i - 1)->searchNamePy4sort().toCaseFolded();
                const QString after = found.at(i)->searchNamePy4sort().toCaseFolded();
                EXPECT_LE(before, after) << key.toStdString();
                // Equal names keep the order the rows were stored in, across the parts that
                // different threads read.
                if (before == after) {
                    EXPECT_LT(found.at(i - 1)->employId().mid(1).toInt(), found.at(i)->employId().mid(1).toInt())
                        << key.toStdString();
                }
            }
        }
        ids.sort();
        expected.sort();
        EXPECT_EQ(ids, expected) << key.toStdString();
    }
}

TEST_F(DirectorySearchTest, DirectoryReadInPartsFindsEveryoneOnceInRowOrderWhereverTheRowsLie)
{
    // Large enough to be read in parts side by side; many people share a name.
    const QStringList names { "张伟", "王芳", "李娜", "赵敏", "陈静", "刘丽", "杨强", "黄磊" };
    QHash<QString, QPair<QString, QString>> pinyin; // (reading, sort key) of each name
    for (const QString& name : names) {
        pinyin.insert(name, { HanziUtil::hz2py(name), HanziUtil::hz2py4sort(name) });
    }
    const int count = 20000;
    struct Case {
        const char* what;
        std::function<qint64(int)> rowid; // increasing with the row
    };
    const Case cases[] = {
        { "dense", [](int i) { return qint64(i) + 1; } },
        { "with gaps", [](int i) { return 1000 + qint64(i) * 13; } },
        { "spread over the whole range", [](int i) { return -(qint64(1) << 61) + qint64(i) * (qint64(1) << 47); } },
        { "one far away", [count](int i) { return i + 1 < count ? qint64(i) + 1 : qint64(1) << 62; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<QPair<QString, QString>> visible; // (sort key, id) in row order
        // Written on this thread's own connection, in one transaction.
        const auto inserted = [&] {
            SQLite::Database db(CLNContactDBUtil::queue4Create()->path().toStdString(), SQLite::OPEN_READWRITE);
            db.setBusyTimeout(10000);
            SQLite::Transaction transaction(db);
            db.exec("DELETE FROM employ");
            SQLite::Statement st(db,
                "INSERT INTO employ(rowid, employId, deptId, name, nameEng, state, jobType, searchNamePy, searchNamePy4sort) "
                "VALUES(?, ?, 'd1', ?, ?, ?, ?, ?, ?)");
            for (int i = 0; i < count; ++i) {
                const QString& name = names.at((i * 7 / 3) % names.size());
                const QString id = QStringLiteral("p%1").arg(i);
                const int state = i % 10 == 3 ? 1 : 0; // gone
                const int jobType = i % 9 == 4 ? 1 : 0; // a second post
                const QString sortKey = pinyin.value(name).second;
                st.bind(1, static_cast<int64_t>(c.rowid(i)));
                st.bind(2, id.toStdString());
                st.bind(3, name.toStdString());
                st.bind(4, QStringLiteral("Person %1").arg(i).toStdString());
                st.bind(5, state);
                st.bind(6, jobType);
                st.bind(7, pinyin.value(name).first.toStdString());
                st.bind(8, sortKey.toStdString());
                st.exec();
                st.reset();
                if (state != 1 && jobType == 0) {
                    visible.append({ sortKey.toCaseFolded(), id });
                }
            }
            transaction.commit();
        };
        ASSERT_NO_THROW(inserted());
        std::stable_sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList expected;
        for (const auto& row : std::as_const(visible)) {
            expected << row.second;
        }

        C2Biz::clearEmployCache();
        C2Biz::waitForSearchIndex();
        EXPECT_EQ(idsOf(C2Biz::searchWithKey(QStringLiteral("person"))), expected);
    }
}

namespace {

// `count` people "张伟" named "Person 0" … in English, written past the read queue as an import
// in another process would; large enough a directory to be read in parts.
void fillPeople(int count)
{
    const QString name = QStringLiteral("张伟");
    const std::string py = HanziUtil::hz2py(name).toStdString();
    const std::string sortKey = HanziUtil::hz2py4sort(name).toStdString();
    SQLite::Database db(CLNContactDBUtil::queue4Create()->path().toStdString(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(10000);
    SQLite::Transaction transaction(db);
    SQLite::Statement st(db,
        "INSERT INTO employ(employId, deptId, name, nameEng, searchNamePy, searchNamePy4sort) VALUES(?, 'd1', ?, ?, ?, ?)");
    for (int i = 0; i < count; ++i) {
        st.bind(1, QStringLiteral("p%1").arg(i).toStdString());
        st.bind(2, name.toStdString());
        st.bind(3, QStringLiteral("Person %1").arg(i).toStdString());
        st.bind(4, py);
        st.bind(5, sortKey);
        st.exec();
        st.reset();
    }
    transaction.commit();
}

} // namespace

// A first index, which a search waits for, is read at the default priority, also when a thread
// working below the GUI thread asks for it (a change written in the background); one that
// replaces an index answering meanwhile is read below the GUI thread. Seen from the threads that
// open the connections of the parts of a large directory.
TEST_F(DirectorySearchTest, AFirstIndexIsReadAtTheDefaultPriorityAndARebuildBelowIt)
{
    if (QThread::idealThreadCount() < 2) {
        GTEST_SKIP() << "a directory is read in parts only where two cores may be used";
    }
    ASSERT_NO_THROW(fillPeople(20000));

    {
        contacts_test::ReaderProbe probe;
        std::thread([] {
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
            C2Biz::warmUpSearchIndex();
        }).join();
        C2Biz::waitForSearchIndex();
        const std::vector<int> readers = probe.readers();
        ASSERT_GE(readers.size(), 2U);
        EXPECT_EQ(contacts_test::distinct(readers), std::set<int> { contacts_test::processNiceness() });
    }
    EXPECT_EQ(C2Biz::searchWithKey(QStringLiteral("person 12345")).size(), 1);

    {
        contacts_test::ReaderProbe probe;
        C2Biz::clearEmployCache(); // as after a change: read again beside the index answering
        C2Biz::waitForSearchIndex();
        const std::vector<int> readers = probe.readers();
        ASSERT_GE(readers.size(), 2U);
        EXPECT_GT(*contacts_test::distinct(readers).begin(), contacts_test::processNiceness());
    }
    EXPECT_EQ(C2Biz::searchWithKey(QStringLiteral("person 12345")).size(), 1);
}

// The first directory comes into a database that a search read empty: a search right after it
// finds its people (the index of the empty directory has nothing to answer meanwhile), and the
// new rows are read as a first index is, at the default priority, not below it as a rebuild.
TEST_F(DirectorySearchTest, AFirstDirectoryAfterAnEmptyOneIsAnsweredAtOnceAndReadAtTheDefaultPriority)
{
    if (QThread::idealThreadCount() < 2) {
        GTEST_SKIP() << "a directory is read in parts only where two cores may be used";
    }
    EXPECT_TRUE(C2Biz::searchWithKey(QStringLiteral("person 12345")).isEmpty());
    ASSERT_NO_THROW(fillPeople(20000));

    {
        contacts_test::ReaderProbe probe;
        C2Biz::clearEmployCache(); // as after the import
        EXPECT_EQ(idsOf(C2Biz::searchWithKey(QStringLiteral("person 12345"))), QStringList { QStringLiteral("p12345") })
            << "answered from the index of the empty directory";
        C2Biz::waitForSearchIndex();
        const std::vector<int> readers = probe.readers();
        ASSERT_GE(readers.size(), 2U);
        EXPECT_EQ(contacts_test::distinct(readers), std::set<int> { contacts_test::processNiceness() });
    }
    {
        // Later changes are read again beside the index answering, below it.
        contacts_test::ReaderProbe probe;
        C2Biz::clearEmployCache();
        EXPECT_EQ(C2Biz::searchWithKey(QStringLiteral("person 12345")).size(), 1);
        C2Biz::waitForSearchIndex();
        const std::vector<int> readers = probe.readers();
        ASSERT_GE(readers.size(), 2U);
        EXPECT_GT(*contacts_test::distinct(readers).begin(), contacts_test::processNiceness());
    }
}
