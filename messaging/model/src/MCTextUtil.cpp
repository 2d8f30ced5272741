#include <CLNMessage/MCTextUtil.h>

QString MCTextUtil::truncated(const QString& text, qsizetype maxLength)
{
    if (maxLength < 0 || text.size() <= maxLength) {
        return text;
    }
    qsizetype end = maxLength;
    // The unit at `end` is the low half of a pair whose high half would be the last kept unit.
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) {
        --end;
    }
    return text.left(end);
}

QString MCTextUtil::elided(const QString& text, qsizetype maxLength)
{
    if (maxLength < 0 || text.size() <= maxLength) {
        return text;
    }
    if (maxLength == 0) {
        return {};
    }
    return truncated(text, maxLength - 1) + QChar(0x2026);
}
