#pragma once

#include "corvanel_platform_export.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <memory>
#include <string_view>

namespace corvanel {

enum class LogLevel { Error, Warning, Info };

// The one place log lines go through. A rolling file logger: a new file at every setup(),
// every rollInterval seconds and whenever the next line would take a file past maxFileBytes;
// the oldest files go once there are more than maxFiles, or once all of them hold more than
// maxTotalBytes. Lines reach the file whole or not at all: a line the disk has no room for is
// dropped and counted, and the count is written once lines fit again. Console output only
// when enabled (debug mode). Every line, file or console, passes through redact() first.
class CORVANEL_PLATFORM_EXPORT Logger {
public:
    static Logger& instance();

    struct Options {
        QString directory;          // where the files go
        QString filePrefix = QStringLiteral("corvanel");
        int rollIntervalSeconds = 86400;
        int maxFiles = 30;
        qint64 maxFileBytes = 0;  // 0: files roll by time only
        qint64 maxTotalBytes = 0; // 0: only maxFiles bounds the folder
        bool console = false;
    };

    void setup(const Options& options);
    void shutdown();
    bool isSetUp() const;
    void setConsoleEnabled(bool enabled);

    void log(LogLevel level, const QString& text);

    // Lines of "%f %s\n" (seconds since 1970, text) on standard output, written only
    // while diagnostics are on (the common library's debug mode switches them).
    void diagnostic(const QString& text);
    // The same line form, written whether diagnostics are on or not.
    void consoleLine(const QString& text);
    void setDiagnosticsEnabled(bool enabled);
    bool diagnosticsEnabled() const;

    // Values that must never be written (the session token and its serial, passwords).
    void addSecret(const QString& secret);
    void removeSecret(const QString& secret);
    void clearSecrets();

    // The line with every registered secret and every value of a token, token serial or
    // password field (key=value, "key":"value", key: value) replaced by "***".
    QString redact(const QString& line) const;

    // Writes buffered lines out now (reading the files below does it first as well).
    void flush();
    QString currentFilePath() const;
    QStringList files() const; // oldest first

    Logger();
    ~Logger();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Whether `text` holds one of `words` (given in lower case), as QString::contains with
// Qt::CaseInsensitive finds them, in one pass over the text: log lines are scanned for the names
// of secret fields before anything dearer is done to them.
CORVANEL_PLATFORM_EXPORT bool containsAnyWord(QStringView text, std::initializer_list<std::u16string_view> words);

inline void logError(const QString& text) { Logger::instance().log(LogLevel::Error, text); }
inline void logWarning(const QString& text) { Logger::instance().log(LogLevel::Warning, text); }
inline void logInfo(const QString& text) { Logger::instance().log(LogLevel::Info, text); }

} // namespace corvanel
