#pragma once

// Pinyin and keypad search keys of directory names, computed fast enough for a whole
// directory import (not installed).

#include <QString>

namespace contacts {

// The same text as HanziUtil::hz2py(). Names made only of Chinese characters are put
// together from per-character readings remembered for the process (the first character
// keeps its surname reading); ASCII names need no transliteration; anything else goes to
// HanziUtil. Thread-safe.
QString fastHz2py(const QString& text);
// The same text as HanziUtil::hz2pyWithUmlaut(), as fast as fastHz2py().
QString fastHz2pyWithUmlaut(const QString& text);
// A reading with "ü" as hz2py() writes it ("u").
QString withoutUmlaut(QString reading);
// HanziUtil::hz2SimplePY() from a hz2py() text: the first letter of every word.
QString initialsOfPinyin(const QString& pinyin);
// HanziUtil::hz2py4sort() from a hz2py() text.
QString sortKeyOfPinyin(const QString& pinyin);
// NumberUtil's keypad digits of a pinyin text.
QString keypadDigits(const QString& pinyin);

// The four computed columns of an employee row.
struct SearchKeys {
    QString py;
    QString py4sort;
    QString numberFull;
    QString numberShort;
};
// Pinyin keys from `pinyinSource`, keypad keys from `numberSource`.
SearchKeys searchKeys(const QString& pinyinSource, const QString& numberSource);

} // namespace contacts
