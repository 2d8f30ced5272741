#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Brings the rows under one parent of a model to a wanted list of keys with removals, moves,
// inserts and changed cells rather than a reset, so that a view keeps its open rows, its
// current row and its scroll place. `Rows` is the model's side, called between the
// begin/end calls the model makes itself:
//   int size() const;                          the rows now
//   QString keyAt(int row) const;
//   void remove(int first, int last);          rows first..last go
//   void move(int from, int to);               one row goes up from `from` to `to`
//   void insert(int at, int first, int last);  wanted[first..last] come in at `at`
//   void update(int row, int wanted);          the row stays; give it wanted[wanted]
// A key may be repeated (a server's list is taken as it comes): the n-th row of a key stands for
// the n-th wanted place of that key, so the rows end as the wanted list, each in its place.
template<typename Rows> void syncKeyedRows(Rows& rows, const QList<QString>& wanted)
{
    QHash<QString, int> wantedCount;
    for (const QString& key : wanted) {
        ++wantedCount[key];
    }
    // Which rows stay: the first ones of each key, as many as are wanted.
    QList<bool> stays(rows.size());
    {
        QHash<QString, int> seen;
        for (int i = 0; i < rows.size(); ++i) {
            const QString key = rows.keyAt(i);
            stays[i] = seen[key]++ < wantedCount.value(key);
        }
    }
    // Removals, from the bottom so that earlier row numbers stay valid.
    for (int i = rows.size() - 1; i >= 0;) {
        if (stays.at(i)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !stays.at(first - 1)) {
            --first;
        }
        rows.remove(first, i);
        i = first - 1;
    }
    // How many rows of each key stayed: the wanted places of a key beyond them are new rows.
    QHash<QString, int> present;
    for (int i = 0; i < rows.size(); ++i) {
        ++present[rows.keyAt(i)];
    }
    QHash<QString, int> placed; // wanted places of each key seen so far
    const auto isPresent = [&](int at) { return placed.value(wanted.at(at)) < present.value(wanted.at(at)); };
    // Then the wanted order, place by place: keep, move up, or insert a run of new rows. The rows
    // above `target` are wanted[0..target) already, so the next row of a key below it is the
    // one that stands for this place.
    for (int target = 0; target < wanted.size(); ++target) {
        const QString& key = wanted.at(target);
        if (!isPresent(target)) {
            int end = target + 1;
            ++placed[key];
            while (end < wanted.size() && !isPresent(end)) {
                ++placed[wanted.at(end)];
                ++end;
            }
            rows.insert(target, target, end - 1);
            target = end - 1;
            continue;
        }
        ++placed[key];
        if (rows.keyAt(target) != key) {
            int from = target + 1;
            while (rows.keyAt(from) != key) {
                ++from;
            }
            rows.move(from, target);
        }
        rows.update(target, target);
    }
}
