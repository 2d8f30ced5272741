#include "directory/MCRowSync.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace {

// The rows of a model as syncKeyedRows changes them. Every call is checked against the rows it
// names: one out of range throws, so a read past the end fails the test instead of reading on.
struct CheckedRows {
    struct Row {
        QString key;
        QString value;
        bool old = false; // there before the change
    };
    QList<Row> rows;
    const QList<QString>& wanted;
    const QStringList& values; // what each wanted place shows
    int inserted = 0;
    int removed = 0;

    static void check(bool ok, const char* what)
    {
        if (!ok) {
            throw std::out_of_range(what);
        }
    }
    int size() const { return int(rows.size()); }
    QString keyAt(int row) const
    {
        check(row >= 0 && row < rows.size(), "keyAt out of range");
        return rows.at(row).key;
    }
    void remove(int first, int last)
    {
        check(first >= 0 && first <= last && last < rows.size(), "remove out of range");
        rows.remove(first, last - first + 1);
        removed += last - first + 1;
    }
    void move(int from, int to)
    {
        check(to >= 0 && to < from && from < rows.size(), "move not upwards within the rows");
        rows.move(from, to);
    }
    void insert(int at, int first, int last)
    {
        check(at >= 0 && at <= rows.size(), "insert out of range");
        check(first >= 0 && first <= last && last < wanted.size(), "insert of places not wanted");
        for (int i = first; i <= last; ++i) {
            rows.insert(at + i - first, Row { wanted.at(i), values.at(i), false });
        }
        inserted += last - first + 1;
    }
    void update(int row, int want)
    {
        check(row >= 0 && row < rows.size(), "update out of range");
        check(want >= 0 && want < wanted.size(), "update from a place not wanted");
        check(rows.at(row).key == wanted.at(want), "update gives a row another key's place");
        rows[row].value = values.at(want);
    }
};

// Runs the change from `before` to `wanted` and checks the rows end as wanted, each showing its
// own place, with no more rows made or dropped than the counts of each key differ by.
void expectSynced(const QList<QString>& before, const QList<QString>& wanted)
{
    SCOPED_TRACE("before [" + before.join(u',').toStdString() + "], wanted [" + wanted.join(u',').toStdString() + "]");
    QStringList values;
    for (int i = 0; i < wanted.size(); ++i) {
        values.append(QStringLiteral("%1#%2").arg(wanted.at(i)).arg(i));
    }
    CheckedRows rows { {}, wanted, values };
    for (const QString& key : before) {
        rows.rows.append({ key, QStringLiteral("old"), true });
    }
    try {
        syncKeyedRows(rows, wanted);
    } catch (const std::out_of_range& fault) {
        FAIL() << fault.what();
    }

    QStringList keys;
    QStringList shown;
    int kept = 0;
    for (const CheckedRows::Row& row : std::as_const(rows.rows)) {
        keys.append(row.key);
        shown.append(row.value);
        kept += row.old ? 1 : 0;
    }
    EXPECT_EQ(keys, QStringList(wanted));
    EXPECT_EQ(shown, values);
    QHash<QString, int> counts;
    for (const QString& key : before) {
        ++counts[key];
    }
    for (const QString& key : wanted) {
        --counts[key];
    }
    int extra = 0;
    int missing = 0;
    for (const int difference : std::as_const(counts)) {
        extra += std::max(0, difference);
        missing += std::max(0, -difference);
    }
    EXPECT_EQ(rows.removed, extra) << "rows of keys still wanted were dropped";
    EXPECT_EQ(rows.inserted, missing) << "rows already there were made again";
    EXPECT_EQ(kept, int(before.size()) - extra);
}

struct SyncCase {
    const char* name;
    QList<QString> before;
    QList<QString> wanted;
};

void PrintTo(const SyncCase& c, std::ostream* os)
{
    *os << c.name;
}

class RowSyncTest : public ::testing::TestWithParam<SyncCase> { };

} // namespace

// Personal contact groups come as the server lists them: one listed twice, or several without an
// id (all read as "0"), give repeated keys; an empty key is a row without an id (a list's "no
// data" row).
TEST_P(RowSyncTest, TheRowsEndAsWantedWhateverKeysRepeat)
{
    expectSynced(GetParam().before, GetParam().wanted);
}

INSTANTIATE_TEST_SUITE_P(RepeatedAndMissingKeys, RowSyncTest,
    ::testing::Values(
        SyncCase { "a_repeat_after_another_key", { "1", "9" }, { "1", "1" } },
        SyncCase { "a_repeat_goes", { "1", "1" }, { "1" } },
        SyncCase { "a_repeat_comes", { "1" }, { "1", "1" } },
        SyncCase { "a_repeat_in_a_new_run", { "5" }, { "1", "1", "5", "1" } },
        SyncCase { "groups_without_id_around_one_with", { "0", "0", "0" }, { "0", "5", "0" } },
        SyncCase { "all_new_and_repeated", {}, { "2", "2", "2" } },
        SyncCase { "all_repeated_go", { "2", "2", "2" }, {} },
        SyncCase { "repeats_reordered", { "1", "2", "1", "2" }, { "2", "1", "2", "1" } },
        SyncCase { "more_repeats_reordered", { "0", "1", "0" }, { "1", "0", "0", "1" } },
        SyncCase { "fewer_and_more", { "3", "3", "4" }, { "4", "3", "4", "3" } },
        SyncCase { "empty_keys", { "", "", "a" }, { "a", "" } },
        SyncCase { "empty_key_only", { "a", "b" }, { "" } },
        SyncCase { "unique_keys_moved", { "1", "2", "3" }, { "3", "1", "2" } },
        SyncCase { "unique_keys_replaced", { "1", "2", "3" }, { "4", "2", "5" } }),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// Every change between short lists of three keys, the empty one among them, repeated or not.
TEST(RowSyncExhaustiveTest, EveryChangeBetweenShortListsEndsAsWanted)
{
    const QStringList alphabet { QString(), QStringLiteral("1"), QStringLiteral("2") };
    QList<QList<QString>> lists { {} };
    for (int length = 1, from = 0; length <= 4; ++length) {
        const qsizetype shorter = lists.size();
        for (qsizetype i = from; i < shorter; ++i) {
            for (const QString& key : alphabet) {
                lists.append(lists.at(i) + QList<QString> { key });
            }
        }
        from = int(shorter);
    }
    ASSERT_EQ(lists.size(), 1 + 3 + 9 + 27 + 81);
    for (const QList<QString>& before : std::as_const(lists)) {
        for (const QList<QString>& wanted : std::as_const(lists)) {
            expectSynced(before, wanted);
            if (::testing::Test::HasFailure()) {
                return; // the first failing pair says enough
            }
        }
    }
}
