#pragma once

#include <QString>

#include <functional>

namespace media {

// Where the media path writes its lines: the application hands them to its logger, the local
// server to its console. Never given a secret.
enum class LogLevel { Info, Warning };
using LogSink = std::function<void(LogLevel, const QString&)>;
void setLogSink(LogSink sink);
void log(LogLevel level, const QString& line);
inline void logInfo(const QString& line) { log(LogLevel::Info, line); }
inline void logWarning(const QString& line) { log(LogLevel::Warning, line); }

} // namespace media
