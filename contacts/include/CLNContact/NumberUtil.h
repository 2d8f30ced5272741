#pragma once

#include "clncontactdevezorur_export.h"

#include <QChar>
#include <QColor>
#include <QFont>
#include <QString>
#include <QVariant>

#include <optional>

// A text drawn in one font and colour with at most one highlighted range, for search results.
struct CLNCONTACTDEVEZORUR_EXPORT AttributedText {
    QString text;
    QFont font;
    QColor textColor;
    QColor highlightColor;
    int highlightStart = -1; // -1: nothing highlighted
    int highlightLength = 0;
    // Names outline their highlight as well (a stroke of width -2: filled and stroked).
    bool highlightStroke = false;
    double strokeWidth = 0;

    bool hasHighlight() const { return highlightStart >= 0 && highlightLength > 0; }
    QString highlightedText() const
    {
        return hasHighlight() ? text.mid(highlightStart, highlightLength) : QString();
    }
    // Escaped rich text with the highlight in a coloured span, for labels.
    QString toHtml() const;
};

// Names to phone-keypad digits (the directory stores them for search by digits) and search
// highlighting.
class CLNCONTACTDEVEZORUR_EXPORT NumberUtil {
public:
    // Keypad digits of the full pinyin of `name` ("li" -> "54").
    static QString string2numberFull(const QString& name);
    // Keypad digits of the pinyin initials.
    static QString string2numberShort(const QString& name);
    // "2"-"9" for the letters a-z of a keypad; "" for anything else, digits included.
    static QString _char2number(QChar character);

    // The name with the part matched by `key` highlighted: the key itself, else the
    // characters whose initials' digits hold it, else the narrowest run whose full-pinyin
    // digits hold it. Nothing when name or key is not text.
    static std::optional<AttributedText> attrName(const QVariant& name, const QVariant& key,
        const QFont& font, const QColor& textColor, const QColor& highlightColor);
    // The number with the first occurrence of `key` highlighted (colour only).
    static std::optional<AttributedText> attrPhone(const QVariant& number, const QVariant& key,
        const QFont& font, const QColor& textColor, const QColor& highlightColor);
};
