/*
 * Passes each log line to one process-wide, replaceable sink, or to stderr while none is set.
 */
#include "media/MediaLog.h"

#include <QMutex>

#include <cstdio>

namespace media {

namespace {

QMutex& sinkLock()
{
    static QMutex lock;
    return lock;
}

LogSink& currentSink()
{
    static LogSink sink;
    return sink;
}

} // namespace

void setLogSink(LogSink sink)
{
    QMutexLocker locker(&sinkLock());
    currentSink() = std::move(sink);
}

void log(LogLevel level, const QString& line)
{
    LogSink sink;
    {
        QMutexLocker locker(&sinkLock());
        // Copied so that the call below runs unlocked: a sink that itself logs would otherwise
        // deadlock on this non-recursive mutex.
        sink = currentSink();
    }
    if (sink) {
        sink(level, line);
    } else {
        std::fprintf(stderr, "media: %s\n", qPrintable(line));
    }
}

} // namespace media
