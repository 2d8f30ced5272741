#pragma once

#include "clncommondevezorur_export.h"

#include <QString>

#include <string_view>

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
    // hz2py() keeping "ü" where the reading has it (吕绿 -> "lü lü", 女 -> "nü"; 路 stays "lu"):
    // the reading people type, with "v" or "u" for "ü". Otherwise the same words as hz2py().
    static QString hz2pyWithUmlaut(const QString& text);
    // True when the text is exactly one character (one code point) of the Han script.
    static bool isHanzi(const QString& character);

    // Whether a search key typed as people type a reading finds the name whose hz2py() is
    // `pinyin` ("li wei"). The key's spaces do not count and case is ignored; it matches when
    // it runs along the reading's words, one after another from any word, each word typed in
    // full or by its first letters ("liwei", "li wei", "lw", "liw", "lwei"), or when it is a
    // run of the reading without its spaces ("iwe"). Every search by name uses this one rule.
    // Where the reading keeps "ü" (hz2pyWithUmlaut()), the key may type it "v", "u" or "ü"
    // ("lvlv", "lulu" and "lülü" find 吕绿; "lv" does not find 路, read "lu").
    static bool matchesPinyin(const QString& key, const QString& pinyin);
    // The same on lower-case UTF-8: `key` without spaces, `pinyin` with its words separated by
    // `separator`. For searches that keep their texts as bytes; no allocation for keys of up to
    // 64 bytes.
    static bool matchesPinyinUtf8(std::string_view key, std::string_view pinyin, char separator = ' ');
    // Only the part of the rule that runs along the words (a search that finds runs of the
    // reading otherwise).
    static bool matchesPinyinWordsUtf8(std::string_view key, std::string_view pinyin, char separator = ' ');
};
