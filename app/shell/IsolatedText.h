#pragma once

#include <algorithm>

#include <QChar>
#include <Qt>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// A name or one-line text from another person, ready to be shown beside our own words or
// inside a line we compose. It is wrapped in FIRST STRONG ISOLATE … POP DIRECTIONAL ISOLATE,
// so whatever direction controls it holds (a right-to-left override in a name) end with it
// and cannot reorder the text around it. Isolate controls inside it that do not pair up are
// dropped first: a stray POP DIRECTIONAL ISOLATE would otherwise close our isolate early, and
// an opening one left open would take our closing mark. Pairs stay, so a text that already
// holds isolated names (a group the server named after its members) keeps them apart. Both
// marks take no room when drawn, measured or elided. For display only: never stored or sent.
namespace IsolatedText {

inline constexpr QChar kFirstStrongIsolate { 0x2068 };
inline constexpr QChar kPopDirectionalIsolate { 0x2069 };

inline bool isIsolateControl(QChar c)
{
    return c.unicode() >= 0x2066 && c.unicode() <= 0x2069;
}

// The text with the isolate controls that do not pair up taken out.
inline QString balanced(const QString& text)
{
    QList<qsizetype> open; // positions of the opening marks not yet closed
    QList<qsizetype> unpaired;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isIsolateControl(text.at(i))) {
            continue;
        }
        if (text.at(i) != kPopDirectionalIsolate) {
            open.append(i);
        } else if (!open.isEmpty()) {
            open.removeLast();
        } else {
            unpaired.append(i);
        }
    }
    unpaired.append(open);
    if (unpaired.isEmpty()) {
        return text;
    }
    std::sort(unpaired.begin(), unpaired.end());
    QString out = text;
    for (auto at = unpaired.crbegin(); at != unpaired.crend(); ++at) {
        out.remove(*at, 1);
    }
    return out;
}

// The direction of a paragraph by its first strong character outside isolates (the bidi
// algorithm's rule); Qt::LayoutDirectionAuto when it has none. Qt's own guess for a text block
// does not skip isolates, so a line that starts with an isolated right-to-left name would be
// laid out right to left.
inline Qt::LayoutDirection paragraphDirection(QStringView text)
{
    int depth = 0;
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            ++depth;
            break;
        case QChar::DirPDI:
            depth = std::max(0, depth - 1);
            break;
        case QChar::DirL:
            if (depth == 0) {
                return Qt::LeftToRight;
            }
            break;
        case QChar::DirR:
        case QChar::DirAL:
            if (depth == 0) {
                return Qt::RightToLeft;
            }
            break;
        default:
            break;
        }
    }
    return Qt::LayoutDirectionAuto;
}

// A line cut with an ellipsis, the ellipsis kept at the end of the reading order of the words
// it follows: on the left of right-to-left words, on the right of left-to-right ones, whatever
// direction the line runs. (Left alone, the ellipsis takes the line's direction and lands
// beside the first word of right-to-left text in a left-to-right line.) A mark of the last
// words' direction after it ties it to them; the line is laid out as before.
//
// The cut text is the elided text as Qt gives it: Qt keeps the direction controls of the part it
// dropped after the ellipsis, so the closing mark of a name cut in the middle lands after the
// ellipsis, the ellipsis joins the name's run and is drawn at the name's start. Those trailing
// controls are dropped and each isolate the cut left open is closed before the ellipsis: the name
// stays one isolated run and the ellipsis follows it.
inline QString withEllipsisAfterItsWords(const QString& elided)
{
    static const QStringList ellipses { QStringLiteral("\u2026"), QStringLiteral("...") };
    QString cut = elided;
    while (!cut.isEmpty() && cut.back().category() == QChar::Other_Format) {
        cut.chop(1);
    }
    const auto ellipsis = std::find_if(ellipses.cbegin(), ellipses.cend(), [&](const QString& e) { return cut.endsWith(e); });
    if (ellipsis == ellipses.cend()) {
        return elided;
    }
    {
        QString words = cut.chopped(ellipsis->size());
        int open = 0;
        for (const QChar c : words) {
            if (isIsolateControl(c)) {
                open = c == kPopDirectionalIsolate ? std::max(0, open - 1) : open + 1;
            }
        }
        cut = words + QString(open, kPopDirectionalIsolate) + *ellipsis;
    }
    // The last words outside isolates: an isolated name before the ellipsis is no word of the
    // line's own.
    int depth = 0;
    for (qsizetype i = cut.size() - ellipsis->size() - 1; i >= 0; --i) {
        switch (cut.at(i).direction()) {
        case QChar::DirPDI:
            ++depth;
            break;
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            depth = std::max(0, depth - 1);
            break;
        case QChar::DirL:
            if (depth == 0) {
                return cut + QChar(0x200E);
            }
            break;
        case QChar::DirR:
        case QChar::DirAL:
            if (depth == 0) {
                return cut + QChar(0x200F);
            }
            break;
        default:
            break;
        }
    }
    return cut;
}

inline QString isolated(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    return kFirstStrongIsolate + balanced(text) + kPopDirectionalIsolate;
}

// The text with each occurrence of one of `names` isolated, where the text does not isolate
// it already (a notice composed by a server that leaves the names bare). The longest name
// that fits at a place is taken; names shorter than two characters are left alone, as they
// would match inside other words.
inline QString withNamesIsolated(const QString& text, QStringList names)
{
    names.removeIf([](const QString& name) { return name.size() < 2; });
    if (names.isEmpty()) {
        return text;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString out;
    int depth = 0; // inside an isolate the text has
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (isIsolateControl(c)) {
            depth = c == kPopDirectionalIsolate ? std::max(0, depth - 1) : depth + 1;
        } else if (depth == 0) {
            const auto found = std::find_if(names.cbegin(), names.cend(),
                [&](const QString& name) { return QStringView(text).mid(i).startsWith(name); });
            if (found != names.cend()) {
                out += isolated(*found);
                i += found->size();
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace IsolatedText
