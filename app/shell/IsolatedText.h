#pragma once

#include <QChar>
#include <QString>

// A name or one-line text from another person, ready to be shown beside our own words or
// inside a line we compose. It is wrapped in FIRST STRONG ISOLATE … POP DIRECTIONAL ISOLATE,
// so whatever direction controls it holds (a right-to-left override in a name) end with it
// and cannot reorder the text around it. Isolate controls inside it are dropped first: a
// stray POP DIRECTIONAL ISOLATE would otherwise close our isolate early. Both marks take no
// room when drawn, measured or elided. For display only: never stored or sent. Apply it to
// the other person's text alone, not to a line that already holds an isolated name (whose
// marks it would drop).
namespace IsolatedText {

inline constexpr QChar kFirstStrongIsolate { 0x2068 };
inline constexpr QChar kPopDirectionalIsolate { 0x2069 };

inline QString isolated(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    QString inner = text;
    inner.removeIf([](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
    return kFirstStrongIsolate + inner + kPopDirectionalIsolate;
}

} // namespace IsolatedText
