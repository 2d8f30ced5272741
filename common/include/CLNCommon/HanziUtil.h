#pragma once

#include "clncommondevezorur_export.h"

#include <QString>

// Chinese characters to pinyin through ICU's "Han-Latin/Names; Latin-ASCII" transliterator
// (surname readings for the first character: 单 -> shan, 曾 -> zeng). Thread-safe.
//
// Mixed text: every Chinese character becomes its own word; runs of Latin letters and of
// digits stay whole words; words are lower case, without tones, separated by single spaces.
// "Tom张" -> "tom zhang", "王2小明" -> "wang 2 xiao ming". Other characters (punctuation,
// emoji) come through as ICU makes them (full-width forms to ASCII).
class CLNCOMMONDEVEZORUR_EXPORT HanziUtil {
public:
    // 张三 -> "zhang san".
    static QString hz2py(const QString& text);
    // A case-insensitive sort key: hz2py(); a key that does not start with a letter a-z is
    // prefixed with "~" so such names sort after all letters.
    static QString hz2py4sort(const QString& text);
    // The first letter of every word of hz2py(): 张三 -> "zs", "Tom张" -> "tz".
    static QString hz2SimplePY(const QString& text);
    // True when the text is exactly one character (one code point) of the Han script.
    static bool isHanzi(const QString& character);
};
