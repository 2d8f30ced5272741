#pragma once

// Log helpers of the store and services areas (not installed): the messaging library's one
// diagnostic helper, and the text cut used for exception descriptions.

#include "../../transport/src/MessagingLog.h"

#include <QString>

namespace messaging {

// An exception description in an error line: its first 1000 characters, then "...省略".
inline QString exceptionExcerpt(const QString& description)
{
    constexpr qsizetype kMax = 1000;
    if (description.size() <= kMax) {
        return description;
    }
    return description.left(kMax) + QStringLiteral("...省略");
}

} // namespace messaging
