#include "platform/Logger.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace corvanel {

namespace {

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "ERROR";
    case LogLevel::Warning:
        return "WARN";
    case LogLevel::Info:
        return "INFO";
    }
    return "INFO";
}

// A key naming a credential, with any prefix ("userToken", "login_password") but no
// further word characters after it, then ':' or '=' and the value: double-quoted (also
// in its escaped form inside a JSON string), single-quoted, or a bare word.
const QRegularExpression& credentialPattern()
{
    // Never destroyed, like the logger that uses it: lines may still come after static objects go.
    static const QRegularExpression* pattern = new QRegularExpression(
        QStringLiteral(R"((\\?["']?)\b([A-Za-z0-9_]*(?:token(?:sn|id)?|password|passwd|pwd|aeskey|secret))\1(\s*[:=]\s*))"
                       R"((\\"(?:(?!\\").)*\\"|"(?:[^"\\]|\\.)*"|'[^']*'|[^\s,;&"'}\])<>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    return *pattern;
}

// Secrets are chosen by the server and may be as short as "7": a short one is masked only
// where it stands as a field value (after ':' or '=', maybe quoted, nothing joined after it),
// so it does not blank every such digit in the log; a longer one wherever it appears.
constexpr qsizetype kShortSecretChars = 6;

QRegularExpression secretPattern(const QString& secret)
{
    const QString escaped = QRegularExpression::escape(secret);
    if (secret.size() >= kShortSecretChars) {
        return QRegularExpression(QStringLiteral("()") + escaped);
    }
    return QRegularExpression(QStringLiteral(R"(([:=]\s*(?:\\"|["'])?))") + escaped + QStringLiteral(R"((?![\p{L}\p{N}]))"),
                              QRegularExpression::UseUnicodePropertiesOption);
}

void appendDigits(QString& out, int value, int digits)
{
    char16_t text[4];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out.append(QStringView(text, digits));
}

// "yyyy-MM-dd HH:mm:ss.zzz" of a time already moved to local time, written directly: the
// locale's general formatting was a good part of every line's cost.
QString stampText(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    if (date.year() < 1000 || date.year() > 9999) {
        return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    QString out;
    out.reserve(23);
    appendDigits(out, date.year(), 4);
    out.append(u'-');
    appendDigits(out, date.month(), 2);
    out.append(u'-');
    appendDigits(out, date.day(), 2);
    out.append(u' ');
    appendDigits(out, clock.hour(), 2);
    out.append(u':');
    appendDigits(out, clock.minute(), 2);
    out.append(u':');
    appendDigits(out, clock.second(), 2);
    out.append(u'.');
    appendDigits(out, clock.msec(), 3);
    return out;
}

QString maskedValue(const QString& value)
{
    if (value.startsWith(QLatin1String("\\\""))) {
        return QStringLiteral("\\\"***\\\"");
    }
    if (value.startsWith(u'"')) {
        return QStringLiteral("\"***\"");
    }
    if (value.startsWith(u'\'')) {
        return QStringLiteral("'***'");
    }
    return QStringLiteral("***");
}

} // namespace

// Lines of information stay in the file's buffer at most this long: a write and a flush per
// line was a large share of receiving a busy stream of messages. Warnings and errors go out at
// once, and so does everything before the files are read or the logger shuts down.
constexpr auto kFlushDelay = std::chrono::milliseconds(200);

// Lines held before they are written; past this they are written at once.
constexpr qsizetype kMaxPendingBytes = 256 * 1024;

struct Logger::Private {
    mutable std::mutex fileMutex;
    Options options;
    bool setUp = false;
    QFile file;
    qint64 fileStartedMs = 0;
    // What the file holds in whole lines, and the lines not written yet. The file is written
    // unbuffered from `pending`, so a write the disk cannot take is cut back to a line's end.
    qint64 fileBytes = 0;
    QByteArray pending;
    qint64 droppedLines = 0;
    qint64 pendingLines = 0;
    bool dirty = false; // lines in the buffer; guarded by fileMutex
    std::condition_variable flushWake;
    bool stopping = false;
    std::thread flusher;

    ~Private()
    {
        {
            std::lock_guard lock(fileMutex);
            flushLocked();
            stopping = true;
        }
        flushWake.notify_all();
        if (flusher.joinable()) {
            flusher.join();
        }
    }

    mutable std::mutex secretsMutex;
    QStringList secrets; // longest first, so a secret containing another is masked whole
    QList<QRegularExpression> secretPatterns; // one per secret, same order

    std::atomic<bool> console{false};
    std::atomic<bool> diagnostics{false};

    // The local offset, re-read at most once a minute: asking the time zone for every line
    // made logging a hot spot of frame decoding.
    std::optional<qint64> offsetCheckedMs;
    int offsetSeconds = 0;
    qint64 lastFileStampMs = 0; // the time in the newest file's name

    // Caller holds fileMutex.
    QString localStampLocked()
    {
        const qint64 now = Clock::nowMsecsSinceEpoch();
        if (!offsetCheckedMs || now < *offsetCheckedMs || now - *offsetCheckedMs > 60'000) {
            offsetSeconds = QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc();
            offsetCheckedMs = now;
        }
        return stampText(QDateTime::fromMSecsSinceEpoch(now + qint64(offsetSeconds) * 1000, Qt::UTC));
    }

    // Caller holds fileMutex.
    QStringList filesLocked() const
    {
        if (options.directory.isEmpty()) {
            return {};
        }
        QDir dir(options.directory);
        QStringList names = dir.entryList({options.filePrefix + QStringLiteral("-*.log")}, QDir::Files, QDir::Name);
        QStringList paths;
        for (const QString& name : names) {
            paths.append(dir.filePath(name));
        }
        return paths; // names carry the UTC start time, so name order is age order
    }

    void openNewFileLocked()
    {
        flushLocked();
        file.close();
        dirty = false;
        fileBytes = 0;
        QDir().mkpath(options.directory);
        QDir dir(options.directory);
        // Names must sort in the order files were made, even when several roll within one
        // millisecond and the oldest of them has been pruned already.
        qint64 stamp = std::max(Clock::nowMsecsSinceEpoch(), lastFileStampMs + 1);
        QString path;
        do {
            const QString time = QDateTime::fromMSecsSinceEpoch(stamp, Qt::UTC).toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
            path = dir.filePath(QStringLiteral("%1-%2.log").arg(options.filePrefix, time));
            ++stamp; // never reuse a file: a clash moves the name one millisecond on
        } while (QFile::exists(path));
        lastFileStampMs = stamp - 1;
        file.setFileName(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            std::fprintf(stderr, "Logger: cannot open %s\n", qPrintable(path));
        }
        fileStartedMs = Clock::nowMsecsSinceEpoch();
        pruneLocked();
    }

    // Drops the oldest files beyond the count, then beyond the total size (the current file
    // counted as full, since it fills before the next roll).
    void pruneLocked()
    {
        const int keep = std::max(1, options.maxFiles);
        QStringList paths = filesLocked();
        const QString current = file.fileName();
        paths.removeAll(current);
        while (paths.size() + 1 > keep) {
            QFile::remove(paths.takeFirst());
        }
        if (options.maxTotalBytes <= 0) {
            return;
        }
        qint64 total = std::max(options.maxFileBytes, fileBytes);
        QList<qint64> sizes;
        for (const QString& path : std::as_const(paths)) {
            sizes.append(QFileInfo(path).size());
            total += sizes.back();
        }
        while (!paths.isEmpty() && total > options.maxTotalBytes) {
            total -= sizes.takeFirst();
            QFile::remove(paths.takeFirst());
        }
    }

    void writeLocked(const QString& line, bool urgent)
    {
        if (!setUp) {
            return;
        }
        const qint64 now = Clock::nowMsecsSinceEpoch();
        QByteArray bytes = line.toUtf8();
        bytes.append('\n');
        const qint64 filled = fileBytes + pending.size();
        const bool full = options.maxFileBytes > 0 && filled > 0 && filled + bytes.size() > options.maxFileBytes;
        if (full || (options.rollIntervalSeconds > 0 && now - fileStartedMs >= qint64(options.rollIntervalSeconds) * 1000)) {
            openNewFileLocked();
        }
        if (!file.isOpen()) {
            return;
        }
        pending.append(bytes);
        ++pendingLines;
        if (urgent || pending.size() >= kMaxPendingBytes) {
            flushLocked();
        } else if (!dirty) {
            dirty = true;
            startFlusherLocked();
            flushWake.notify_one();
        }
    }

    // Writes the pending lines; what the disk did not take whole is cut off again and counted.
    void flushLocked()
    {
        dirty = false;
        if (pending.isEmpty() || !file.isOpen()) {
            return;
        }
        if (droppedLines > 0) {
            const QString note = QStringLiteral("%1 [WARN] Logger: %2 lines were lost: the disk had no room\n")
                                     .arg(localStampLocked())
                                     .arg(droppedLines);
            pending.prepend(note.toUtf8());
        }
        const qint64 written = file.write(pending);
        if (written == pending.size()) {
            fileBytes += written;
            droppedLines = 0;
        } else {
            file.resize(fileBytes);
            droppedLines += pendingLines;
        }
        pending.clear();
        pendingLines = 0;
    }

    // Sleeps until a line is buffered and writes the buffer out kFlushDelay later. The shared
    // logger is never destroyed, so its flusher runs until the process ends.
    void startFlusherLocked()
    {
        if (flusher.joinable()) {
            return;
        }
        flusher = std::thread([this] {
            std::unique_lock lock(fileMutex);
            while (!stopping) {
                flushWake.wait(lock, [this] { return dirty || stopping; });
                flushWake.wait_for(lock, kFlushDelay, [this] { return !dirty || stopping; });
                flushLocked();
            }
        });
    }
};

Logger& Logger::instance()
{
    // Never destroyed: threads that outlive main() (a link's read queue, the pool) may still log
    // while static objects go.
    static Logger* logger = new Logger;
    return *logger;
}

Logger::Logger()
    : d(std::make_unique<Private>())
{
}

Logger::~Logger()
{
    shutdown();
}

void Logger::setup(const Options& options)
{
    std::lock_guard lock(d->fileMutex);
    d->options = options;
    d->console.store(options.console);
    d->setUp = !options.directory.isEmpty();
    if (d->setUp) {
        d->openNewFileLocked();
    } else {
        d->file.close();
    }
}

void Logger::shutdown()
{
    std::lock_guard lock(d->fileMutex);
    d->flushLocked();
    d->setUp = false;
    d->file.close();
}

bool Logger::isSetUp() const
{
    std::lock_guard lock(d->fileMutex);
    return d->setUp;
}

void Logger::setConsoleEnabled(bool enabled)
{
    d->console.store(enabled);
}

void Logger::log(LogLevel level, const QString& text)
{
    const QString body = redact(text);
    // Stamped under the lock, so the times in a file never go backwards.
    std::lock_guard lock(d->fileMutex);
    const QString stamp = d->localStampLocked();
    const QString line = QStringLiteral("%1 [%2] %3").arg(stamp, QLatin1String(levelName(level)), body);
    if (d->console.load()) {
        const QByteArray bytes = line.toUtf8();
        std::fprintf(stderr, "%s\n", bytes.constData());
    }
    d->writeLocked(line, level != LogLevel::Info);
}

void Logger::diagnostic(const QString& text)
{
    if (!d->diagnostics.load()) {
        return;
    }
    consoleLine(text);
}

void Logger::consoleLine(const QString& text)
{
    const QByteArray bytes = redact(text).toUtf8();
    std::printf("%f %s\n", Clock::nowSeconds(), bytes.constData());
    std::fflush(stdout);
}

void Logger::setDiagnosticsEnabled(bool enabled)
{
    d->diagnostics.store(enabled);
}

bool Logger::diagnosticsEnabled() const
{
    return d->diagnostics.load();
}

void Logger::addSecret(const QString& secret)
{
    if (secret.isEmpty()) {
        return;
    }
    std::lock_guard lock(d->secretsMutex);
    if (d->secrets.contains(secret)) {
        return;
    }
    d->secrets.append(secret);
    std::sort(d->secrets.begin(), d->secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    d->secretPatterns.clear();
    for (const QString& each : std::as_const(d->secrets)) {
        d->secretPatterns.append(secretPattern(each));
    }
}

void Logger::removeSecret(const QString& secret)
{
    std::lock_guard lock(d->secretsMutex);
    const qsizetype at = d->secrets.indexOf(secret);
    if (at >= 0) {
        d->secrets.removeAt(at);
        d->secretPatterns.removeAt(at);
    }
}

void Logger::clearSecrets()
{
    std::lock_guard lock(d->secretsMutex);
    d->secrets.clear();
    d->secretPatterns.clear();
}

QString Logger::redact(const QString& line) const
{
    QString result = line;
    {
        std::lock_guard lock(d->secretsMutex);
        for (qsizetype i = 0; i < d->secrets.size(); ++i) {
            if (result.contains(d->secrets[i])) {
                result.replace(d->secretPatterns[i], QStringLiteral("\\1***"));
            }
        }
    }
    // Most lines name no credential field at all: a plain scan for the field words spares them
    // the pattern, which is the dearer part of a log line.
    if (!containsAnyWord(result, { u"token", u"passw", u"pwd", u"aeskey", u"secret" })) {
        return result;
    }
    const QRegularExpression& pattern = credentialPattern();
    if (!result.contains(pattern)) {
        return result;
    }
    QString out;
    out.reserve(result.size());
    qsizetype last = 0;
    auto it = pattern.globalMatch(result);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(result).mid(last, m.capturedStart(4) - last);
        out += maskedValue(m.captured(4));
        last = m.capturedEnd(4);
    }
    out += QStringView(result).mid(last);
    return out;
}

void Logger::flush()
{
    std::lock_guard lock(d->fileMutex);
    d->flushLocked();
}

QString Logger::currentFilePath() const
{
    std::lock_guard lock(d->fileMutex);
    d->flushLocked();
    return d->setUp ? d->file.fileName() : QString();
}

QStringList Logger::files() const
{
    std::lock_guard lock(d->fileMutex);
    d->flushLocked();
    return d->filesLocked();
}

namespace {

// A character as a case-insensitive comparison sees it (ASCII without a table lookup).
char16_t folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80) {
        return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    }
    return QChar::toCaseFolded(u);
}

} // namespace

bool containsAnyWord(QStringView text, std::initializer_list<std::u16string_view> words)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t first = folded(text[i]);
        for (const std::u16string_view word : words) {
            const auto length = qsizetype(word.size());
            if (word.empty() || word.front() != first || size - i < length) {
                continue;
            }
            qsizetype k = 1;
            while (k < length && folded(text[i + k]) == word[size_t(k)]) {
                ++k;
            }
            if (k == length) {
                return true;
            }
        }
    }
    return false;
}

} // namespace corvanel
