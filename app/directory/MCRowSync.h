#pragma once

#include <QList>
#include <QSet>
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
// Wanted keys are unique.
template<typename Rows> void syncKeyedRows(Rows& rows, const QList<QString>& wanted)
{
    const QSet<QString> keep(wanted.cbegin(), wanted.cend());
    // Removals, from the bottom so that earlier row numbers stay valid.
    for (int i = rows.size() - 1; i >= 0;) {
        if (keep.contains(rows.keyAt(i))) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !keep.contains(rows.keyAt(first - 1))) {
            --first;
        }
        rows.remove(first, i);
        i = first - 1;
    }
    QSet<QString> present;
    for (int i = 0; i < rows.size(); ++i) {
        present.insert(rows.keyAt(i));
    }
    // Then the wanted order, place by place: keep, move up, or insert a run of new rows.
    for (int target = 0; target < wanted.size(); ++target) {
        const QString& key = wanted.at(target);
        if (!present.contains(key)) {
            int end = target + 1;
            while (end < wanted.size() && !present.contains(wanted.at(end))) {
                ++end;
            }
            rows.insert(target, target, end - 1);
            target = end - 1;
            continue;
        }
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
