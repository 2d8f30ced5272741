/*
 * Computes the pinyin, sort and keypad keys of names while sparing calls to HanziUtil. A name of
 * Han characters is joined from single-character readings, looked up in a per-thread copy, then in
 * a shared table, which asks HanziUtil for what it lacks. ASCII text is just normalised, and other
 * text, or a name with an unusable character, goes to HanziUtil whole. searchKeys() derives the
 * sort and keypad keys from the resulting pinyin, so the words must stay separated by single
 * spaces.
 */
#include "PinyinKeys.h"

#include <CLNCommon/HanziUtil.h>
#include <CLNContact/NumberUtil.h>

#include <QHash>
#include <QStringList>

#include <mutex>
#include <optional>
#include <shared_mutex>

namespace contacts {

namespace {

// Readings of one character: at the start of a name (surname reading) and further on.
struct Reading {
    QString first;
    QString later;
    // The same with "ü" kept where the reading has it.
    QString firstUmlaut;
    QString laterUmlaut;
    // False sends every name holding this character to HanziUtil as a whole.
    bool usable = false;
};

// Shared by all threads; entries are added and not removed, so it grows with the number of
// distinct characters met.
class ReadingTable {
public:
    Reading reading(char16_t c)
    {
        {
            std::shared_lock guard(m_lock);
            const auto it = m_readings.constFind(c);
            if (it != m_readings.constEnd()) {
                return it.value();
            }
        }
        // Computed with no lock held, so other threads can go on reading. Two threads missing the
        // same character may both compute it; the later insert replaces the earlier entry.
        Reading r = compute(c);
        std::unique_lock guard(m_lock);
        m_readings.insert(c, r);
        return r;
    }

private:
    // Asks for the character alone and doubled. If 单 gives "shan" alone and "shan dan" doubled,
    // first is "shan" and later is "dan".
    static Reading compute(char16_t c)
    {
        const QString one(QChar { c });
        Reading r;
        r.first = HanziUtil::hz2py(one);
        // A character after another one of the same kind gives its reading inside a name.
        const QStringList pair = HanziUtil::hz2py(one + one).split(QLatin1Char(' '));
        const bool single = !r.first.isEmpty() && !r.first.contains(QLatin1Char(' '));
        // The doubled text must give two words and begin with the reading found alone; otherwise
        // the character cannot be split into two fixed readings and stays unusable.
        if (single && pair.size() == 2 && pair.first() == r.first && !pair.last().isEmpty()) {
            r.later = pair.last();
            r.usable = true;
        }
        r.firstUmlaut = r.first;
        r.laterUmlaut = r.later;
        // Only a reading with "u" after "l" or "n" can be "ü" written "u" (lü, lüe, nü, nüe).
        const auto mayHoldUmlaut = [](const QString& reading) {
            return reading.startsWith(QLatin1String("lu")) || reading.startsWith(QLatin1String("nu"));
        };
        if (r.usable && (mayHoldUmlaut(r.first) || mayHoldUmlaut(r.later))) {
            const QString first = HanziUtil::hz2pyWithUmlaut(one);
            const QStringList marked = HanziUtil::hz2pyWithUmlaut(one + one).split(QLatin1Char(' '));
            // Kept only where it is the same reading with "ü" for "u".
            if (withoutUmlaut(first) == r.first && marked.size() == 2 && withoutUmlaut(marked.last()) == r.later) {
                r.firstUmlaut = first;
                r.laterUmlaut = marked.last();
            }
        }
        return r;
    }

    std::shared_mutex m_lock;
    QHash<char16_t, Reading> m_readings;
};

ReadingTable& readings()
{
    static ReadingTable table;
    return table;
}

// A surrogate is half of a character, while the readings are keyed by one UTF-16 unit, so names
// with characters beyond that range are left to HanziUtil.
bool isPlainHan(QChar c)
{
    return !c.isSurrogate() && c.script() == QChar::Script_Han;
}

// Gives up at the first unusable character and drops what was built, so the caller never gets a
// partly composed name.
std::optional<QString> composedHan(const QString& text, bool umlaut)
{
    QString out;
    out.reserve(text.size() * 5);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A per-thread copy keeps the import's worker threads off the shared table's lock.
        thread_local QHash<char16_t, Reading> local;
        const char16_t c = text.at(i).unicode();
        auto it = local.constFind(c);
        if (it == local.constEnd()) {
            it = local.insert(c, readings().reading(c));
        }
        // Refers into the thread's own hash and holds until its next insert, so it is not kept
        // beyond this turn of the loop.
        const Reading& r = it.value();
        if (!r.usable) {
            return std::nullopt;
        }
        if (i > 0) {
            out.append(QLatin1Char(' '));
        }
        if (umlaut) {
            out.append(i == 0 ? r.firstUmlaut : r.laterUmlaut);
        } else {
            out.append(i == 0 ? r.first : r.later);
        }
    }
    return out;
}

} // namespace

namespace {

QString fastPinyinReading(const QString& text, bool umlaut)
{
    if (text.isEmpty()) {
        // Empty but not null, even for a null text.
        return QString(QLatin1String(""));
    }
    bool ascii = true;
    bool han = true;
    for (const QChar c : text) {
        ascii = ascii && c.unicode() < 0x80;
        han = han && isPlainHan(c);
    }
    // Lower-cased, with outer whitespace trimmed and inner runs made one space: " Li  Na " becomes
    // "li na".
    if (ascii) {
        // The transliterators leave ASCII as it is.
        return text.toLower().simplified();
    }
    if (han) {
        if (std::optional<QString> composed = composedHan(text, umlaut)) {
            return *composed;
        }
    }
    return umlaut ? HanziUtil::hz2pyWithUmlaut(text) : HanziUtil::hz2py(text);
}

} // namespace

QString fastHz2py(const QString& text)
{
    return fastPinyinReading(text, false);
}

QString fastHz2pyWithUmlaut(const QString& text)
{
    return fastPinyinReading(text, true);
}

// Replaces the lower-case letter alone, on its own copy: "lüe" becomes "lue".
QString withoutUmlaut(QString reading)
{
    return reading.replace(QChar(0x00FC), QLatin1Char('u'));
}

QString initialsOfPinyin(const QString& pinyin)
{
    // The first code point of every space-separated word.
    QString initials;
    bool wordStart = true;
    for (qsizetype i = 0; i < pinyin.size(); ++i) {
        const QChar c = pinyin.at(i);
        if (c == QLatin1Char(' ')) {
            wordStart = true;
            continue;
        }
        if (wordStart) {
            initials.append(c);
            // Takes both halves of a surrogate pair, as a lone half is no valid character. The low
            // half is then passed over because wordStart is false.
            if (c.isHighSurrogate() && i + 1 < pinyin.size()) {
                initials.append(pinyin.at(i + 1));
            }
            wordStart = false;
        }
    }
    return initials;
}

// "~" comes after "z" in code order, so names not starting with a to z sort behind the others:
// "123" becomes "~123". An empty text stays empty.
QString sortKeyOfPinyin(const QString& pinyin)
{
    if (pinyin.isEmpty()) {
        return pinyin;
    }
    const QChar first = pinyin.at(0);
    if (first >= QLatin1Char('a') && first <= QLatin1Char('z')) {
        return pinyin;
    }
    return QLatin1Char('~') + pinyin;
}

// Characters that are not a to z after lower-casing are dropped, spaces included, so "zhang san"
// gives "94264726" and its initials "zs" give "97".
QString keypadDigits(const QString& pinyin)
{
    static constexpr char keypad[] = "22233344455566677778889999";
    QString result;
    result.reserve(pinyin.size());
    for (const QChar c : pinyin) {
        const QChar lower = c.toLower();
        const char16_t u = lower.unicode();
        if (u >= u'a' && u <= u'z') {
            result.append(QLatin1Char(keypad[u - u'a']));
        }
    }
    return result;
}

SearchKeys searchKeys(const QString& pinyinSource, const QString& numberSource)
{
    SearchKeys keys;
    keys.py = fastHz2py(pinyinSource);
    keys.py4sort = sortKeyOfPinyin(keys.py);
    // With equal sources the pinyin is reused, which saves a second transliteration for each such
    // row.
    const QString numberPinyin = numberSource == pinyinSource ? keys.py : fastHz2py(numberSource);
    keys.numberFull = keypadDigits(numberPinyin);
    keys.numberShort = keypadDigits(initialsOfPinyin(numberPinyin));
    return keys;
}

} // namespace contacts
