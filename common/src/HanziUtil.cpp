#include <CLNCommon/HanziUtil.h>

#include <platform/Logger.h>

#include <QChar>
#include <QStringView>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <vector>
#include <mutex>

namespace {

// Creating the transliterator parses its rules (~0.1 s), so one prototype per process is
// built on first use; each thread transliterates with its own clone because transliterate()
// keeps state in the instance.
// The readings: plain ASCII, or with "ü" kept (the tone marks dropped, then everything but
// "ü" to ASCII as in the plain one).
enum class Reading { Plain, Umlaut };

const icu::Transliterator* prototype(Reading reading)
{
    static std::unique_ptr<icu::Transliterator> instances[2];
    static std::once_flag once[2];
    const auto index = std::size_t(reading);
    std::call_once(once[index], [index, reading] {
        const char* id = reading == Reading::Plain
            ? "Han-Latin/Names; Latin-ASCII"
            : "Han-Latin/Names; NFD; [\\u0300\\u0301\\u0304\\u030C] Remove; NFC; [^\\u00FC\\u00DC] Latin-ASCII";
        UErrorCode status = U_ZERO_ERROR;
        instances[index].reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            instances[index].reset();
            corvanel::logError(QStringLiteral("HanziUtil: no Han-Latin transliterator: %1")
                                   .arg(QString::fromLatin1(u_errorName(status))));
        }
    });
    return instances[index].get();
}

icu::Transliterator* threadTransliterator(Reading reading)
{
    thread_local std::unique_ptr<icu::Transliterator> local[2];
    std::unique_ptr<icu::Transliterator>& mine = local[std::size_t(reading)];
    if (!mine) {
        const icu::Transliterator* proto = prototype(reading);
        if (!proto) {
            return nullptr;
        }
        static std::mutex cloneMutex;
        std::lock_guard lock(cloneMutex);
        mine.reset(proto->clone());
    }
    return mine.get();
}

bool isHanCodePoint(char32_t ucs4)
{
    return QChar::script(ucs4) == QChar::Script_Han;
}

// Puts a space between a Chinese character and any neighbour that is not a space, so a
// Latin word or a number next to a Chinese name stays a word of its own ("王2" -> "王 2").
QString separateHan(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    bool previousHan = false;
    bool previousOther = false;
    const QList<uint> codePoints = text.toUcs4();
    for (const uint cp : codePoints) {
        const bool han = isHanCodePoint(cp);
        const bool space = QChar::isSpace(cp);
        if ((han && (previousHan || previousOther)) || (!han && !space && previousHan)) {
            out.append(QLatin1Char(' '));
        }
        const char32_t c = cp;
        out.append(QString::fromUcs4(&c, 1));
        previousHan = han;
        previousOther = !han && !space;
    }
    return out;
}

QString transliterate(const QString& text, Reading reading = Reading::Plain)
{
    icu::Transliterator* transliterator = threadTransliterator(reading);
    if (!transliterator) {
        return text;
    }
    icu::UnicodeString value(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    transliterator->transliterate(value);
    return QString(reinterpret_cast<const QChar*>(value.getBuffer()), value.length());
}

} // namespace

QString HanziUtil::hz2py(const QString& text)
{
    if (text.isEmpty()) {
        return QString(QLatin1String(""));
    }
    const QString latin = transliterate(separateHan(text));
    return latin.toLower().simplified();
}

QString HanziUtil::hz2pyWithUmlaut(const QString& text)
{
    if (text.isEmpty()) {
        return QString(QLatin1String(""));
    }
    return transliterate(separateHan(text), Reading::Umlaut).toLower().simplified();
}

QString HanziUtil::hz2py4sort(const QString& text)
{
    const QString pinyin = hz2py(text);
    if (pinyin.isEmpty()) {
        return pinyin;
    }
    const QChar first = pinyin.at(0);
    if (first >= QLatin1Char('a') && first <= QLatin1Char('z')) {
        return pinyin;
    }
    return QLatin1Char('~') + pinyin;
}

QString HanziUtil::hz2SimplePY(const QString& text)
{
    const QString pinyin = hz2py(text);
    QString initials;
    const QStringList words = pinyin.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        // A whole code point, so an emoji word keeps both of its surrogates.
        initials.append(word.left(word.at(0).isHighSurrogate() ? 2 : 1));
    }
    return initials;
}

bool HanziUtil::isHanzi(const QString& character)
{
    const QList<uint> codePoints = character.toUcs4();
    return codePoints.size() == 1 && isHanCodePoint(codePoints.first());
}

bool HanziUtil::matchesPinyin(const QString& key, const QString& pinyin)
{
    QString bare = key.toLower();
    bare.removeIf([](QChar c) { return c.isSpace(); });
    const QByteArray keyBytes = bare.toUtf8();
    const QByteArray pinyinBytes = pinyin.toLower().toUtf8();
    return matchesPinyinUtf8(std::string_view(keyBytes.constData(), std::size_t(keyBytes.size())),
        std::string_view(pinyinBytes.constData(), std::size_t(pinyinBytes.size())));
}

namespace {

bool umlautAtByte(std::string_view text, std::size_t at)
{
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC3 && static_cast<unsigned char>(text[at + 1]) == 0xBC;
}

// How many bytes of the reading at `r` and of the key at `k` match as one character: the
// reading's "ü" is typed "v", "u" or "ü"; any other byte only as itself. Zero: no match.
struct PinyinStep {
    std::size_t reading = 0;
    std::size_t key = 0;
};
inline PinyinStep matchPinyinAt(std::string_view reading, std::size_t r, std::string_view key, std::size_t k)
{
    if (reading[r] == key[k]) {
        return umlautAtByte(reading, r) ? (umlautAtByte(key, k) ? PinyinStep { 2, 2 } : PinyinStep {}) : PinyinStep { 1, 1 };
    }
    if ((key[k] == 'v' || key[k] == 'u') && umlautAtByte(reading, r)) {
        return { 2, 1 };
    }
    return {};
}

} // namespace

bool HanziUtil::matchesPinyinUtf8(std::string_view key, std::string_view pinyin, char separator)
{
    if (key.empty()) {
        return false;
    }
    // A run of the reading without its spaces.
    for (std::size_t start = 0; start < pinyin.size(); ++start) {
        if (pinyin[start] != key.front() && !umlautAtByte(pinyin, start)) {
            continue;
        }
        std::size_t k = 0;
        for (std::size_t p = start; k < key.size() && p < pinyin.size();) {
            if (pinyin[p] == separator) {
                ++p;
                continue;
            }
            const PinyinStep step = matchPinyinAt(pinyin, p, key, k);
            if (step.reading == 0) {
                break;
            }
            p += step.reading;
            k += step.key;
        }
        if (k == key.size()) {
            return true;
        }
    }
    return matchesPinyinWordsUtf8(key, pinyin, separator);
}

bool HanziUtil::matchesPinyinWordsUtf8(std::string_view key, std::string_view pinyin, char separator)
{
    if (key.empty()) {
        return false;
    }
    // Along the words: `reached[o]` says the first o bytes of the key have been typed by the
    // words so far, each word by a prefix of its own; every word may also begin the key.
    constexpr std::size_t kSmall = 65;
    std::array<bool, kSmall> smallReached {};
    std::array<bool, kSmall> smallNext {};
    std::vector<bool> largeReached;
    std::vector<bool> largeNext;
    const std::size_t n = key.size();
    const bool small = n + 1 <= kSmall;
    if (!small) {
        largeReached.assign(n + 1, false);
        largeNext.assign(n + 1, false);
    }
    const auto reached = [&](std::size_t o) -> bool { return small ? smallReached[o] : bool(largeReached[o]); };
    const auto setNext = [&](std::size_t o) {
        if (small) {
            smallNext[o] = true;
        } else {
            largeNext[o] = true;
        }
    };
    std::size_t at = 0;
    while (at < pinyin.size()) {
        if (pinyin[at] == separator) {
            ++at;
            continue;
        }
        std::size_t end = pinyin.find(separator, at);
        if (end == std::string_view::npos) {
            end = pinyin.size();
        }
        const std::string_view word = pinyin.substr(at, end - at);
        at = end;
        if (small) {
            smallReached[0] = true;
            smallNext.fill(false);
        } else {
            largeReached[0] = true;
            std::fill(largeNext.begin(), largeNext.end(), false);
        }
        for (std::size_t o = 0; o < n; ++o) {
            if (!reached(o)) {
                continue;
            }
            // Each longer prefix of the word that the key continues with.
            for (std::size_t w = 0, k = o; w < word.size() && k < n;) {
                const PinyinStep step = matchPinyinAt(word, w, key, k);
                if (step.reading == 0) {
                    break;
                }
                w += step.reading;
                k += step.key;
                if (k == n) {
                    return true;
                }
                setNext(k);
            }
        }
        if (small) {
            smallReached = smallNext;
        } else {
            largeReached = largeNext;
        }
    }
    return false;
}
