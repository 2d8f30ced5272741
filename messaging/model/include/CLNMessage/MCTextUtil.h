#pragma once

#include "clnmessagedevezorur_export.h"

#include <QString>

// Text helpers shared by the messaging library.
class CLNMESSAGEDEVEZORUR_EXPORT MCTextUtil {
public:
    // At most `maxLength` UTF-16 units of the text, cut before a code point that would not fit
    // whole: never half a surrogate pair. A negative maxLength keeps the text.
    static QString truncated(const QString& text, qsizetype maxLength);
    // truncated() plus "…" when something was cut (the mark counts within maxLength).
    static QString elided(const QString& text, qsizetype maxLength);
};
