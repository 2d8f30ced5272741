/*
 * Leaves a last line and a stack trace in a log file when the process dies of a fatal signal or an
 * uncaught exception. start() opens the file, builds the prefix of that line and installs the
 * handlers; from then on a handler works from what the file-level variables already hold. The user
 * setters rebuild the prefix on each change. start() has to come before them, as it writes a
 * prefix with an empty user.
 */
#include "platform/CrashReporter.h"

#include "platform/Logger.h"

#include <QByteArray>
#include <QFile>

#include <array>
#include <csignal>
#include <cstring>
#include <exception>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace corvanel {

namespace {

// Everything the handlers touch is prepared beforehand: inside a signal handler only
// async-signal-safe calls are allowed (write, open, backtrace_symbols_fd after a warm-up).
constexpr std::size_t kTextSize = 512;
int g_fd = -1;
std::array<char, kTextSize> g_prefix {}; // "CRASH app=<identifier> user=<id>"
std::terminate_handler g_previousTerminate = nullptr;

constexpr std::array<int, 5> kSignals { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal";
}

// Relies on the closing zero that copyPrefix() puts in the prefix; with no open file it does
// nothing.
void writeText(const char* text)
{
    if (g_fd < 0) {
        return;
    }
    const std::size_t length = std::strlen(text);
    // The result is ignored: there is nowhere left to report a failed write.
    [[maybe_unused]] const ssize_t written = ::write(g_fd, text, length);
}

void writeCrashLine(const char* what)
{
    writeText(g_prefix.data());
    writeText(" ");
    writeText(what);
    writeText("\n");
    std::array<void*, 64> frames {};
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    ::backtrace_symbols_fd(frames.data(), count, g_fd);
}

void onFatalSignal(int sig)
{
    writeCrashLine(signalName(sig));
    // Die of the same signal with its default action, so the exit status stays truthful.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void onTerminate()
{
    writeCrashLine("uncaught exception");
    ::signal(SIGABRT, SIG_DFL); // one line is enough
    if (g_previousTerminate) {
        // The previous handler normally ends the process itself; the abort() below covers one that
        // returns, and by then SIGABRT no longer leads back to onFatalSignal().
        g_previousTerminate();
    }
    std::abort();
}

QString g_userId;
QString g_userName;

void copyPrefix(const QString& identifier, const QString& userId, const QString& userName = {})
{
    QString text = QStringLiteral("CRASH app=%1 user=%2").arg(identifier, userId);
    if (!userName.isEmpty()) {
        text += QStringLiteral(" name=%1").arg(userName);
    }
    const QByteArray prefix = text.toUtf8();
    // One byte stays free for the closing zero: a 600-byte text is cut to 511 bytes and the zero
    // goes to index 511.
    const std::size_t length = std::min<std::size_t>(prefix.size(), kTextSize - 1);
    std::memcpy(g_prefix.data(), prefix.constData(), length);
    g_prefix[length] = '\0';
}

QString g_identifier;

} // namespace

CrashReporter::~CrashReporter() = default;

SignalCrashReporter::SignalCrashReporter(const QString& logFile)
    : m_logFile(logFile)
{
}

void SignalCrashReporter::start(const QString& identifier)
{
    if (m_started) {
        return;
    }
    const QString path = m_logFile.isEmpty() ? Logger::instance().currentFilePath() : m_logFile;
    if (path.isEmpty()) {
        logWarning(QStringLiteral("crash reporter: no log file to write to"));
        return;
    }
    // O_APPEND puts each write at the end of the file even when the logger writes to it too, and
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    g_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (g_fd < 0) {
        logWarning(QStringLiteral("crash reporter: cannot open %1").arg(path));
        return;
    }
    g_identifier = identifier;
    copyPrefix(identifier, {});
    // backtrace() loads libgcc on its first call, which is not safe inside a handler.
    std::array<void*, 2> warmUp {};
    ::backtrace(warmUp.data(), static_cast<int>(warmUp.size()));
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // The system puts the default action back as the handler is entered, so a second fault of the
    // same kind inside it ends the process instead of calling it again.
    action.sa_flags = SA_RESETHAND;
    for (const int sig : kSignals) {
        ::sigaction(sig, &action, nullptr);
    }
    g_previousTerminate = std::set_terminate(onTerminate);
    // Set only here, so a start() that found no usable file can be tried again.
    m_started = true;
}

bool SignalCrashReporter::isStarted() const
{
    return m_started;
}

void SignalCrashReporter::setUserId(const QString& userId)
{
    g_userId = userId;
    copyPrefix(g_identifier, g_userId, g_userName);
}

void SignalCrashReporter::setUserName(const QString& userName)
{
    g_userName = userName;
    copyPrefix(g_identifier, g_userId, g_userName);
}

} // namespace corvanel
