#pragma once

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/MCTextUtil.h>
#include <platform/Logger.h>

#include <QRegularExpression>
#include <QString>

namespace messaging {

// Long replies are cut in log lines (at a code-point boundary).
inline constexpr qsizetype kLogExcerptLength = 2000;

// A diagnostic line ("%f %s" on standard output), written only in debug mode.
inline void diagnostic(const QString& text)
{
    if (CLNCommonConfig::getDebugMode()) {
        corvanel::Logger::instance().diagnostic(text);
    }
}

// Error texts of the network layer may quote a whole URL; its query can carry the session
// token, so every URL query is dropped from such a text.
inline QString withoutUrlQueries(const QString& text)
{
    static const QRegularExpression query(QStringLiteral("([a-zA-Z][a-zA-Z0-9+.-]*://[^\\s?#]*)\\?[^\\s#]*"));
    QString cleaned = text;
    cleaned.replace(query, QStringLiteral("\\1"));
    return cleaned;
}

inline QString logExcerpt(const QString& text)
{
    return MCTextUtil::elided(text, kLogExcerptLength);
}

} // namespace messaging
