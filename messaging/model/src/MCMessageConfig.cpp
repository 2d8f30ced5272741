/*
 * Holds the process-wide messaging settings and starts the log. The badge and the switches are
 * atomics, so other threads read them without a lock, while the delegate and the fonts each sit
 * behind a mutex of their own. Getters hand out copies, which stay usable after a setter has
 * replaced the original. setupLogging reads the debug mode once, so that mode has to be decided
 * before the call.
 */
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/MCLogTags.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Logger.h>
#include <platform/StandardPaths.h>

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

#include <atomic>
#include <mutex>

namespace {

// Written on the main thread, read on the link's read queue and the database queues.
std::atomic<qint64> g_badge { 0 };
std::atomic<bool> g_apsSound { false };
std::atomic<bool> g_gzip { false };
std::atomic<bool> g_chineseFacesOnly { false };

std::mutex g_delegateMutex;
// Null until setActionDelegate is called, so users of actionDelegate() have to test it.
CLNActionDelegatePtr g_delegate;

std::mutex g_fontMutex;
// An empty slot means no font was chosen; the first getter call puts the default there.
std::optional<QFont> g_chatFont;
std::optional<QFont> g_systemFont;
std::optional<QFont> g_listFont;

QFont platformFont(QFontDatabase::SystemFont kind, int pointSize)
{
    // The font database needs a GUI application; without one (command-line tools) a plain
    // font of the size still gives callers something to measure with.
    QFont font;
    // With no application object at all the cast gets null and gives null, so that case also takes
    // the plain font.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        font = QFontDatabase::systemFont(kind);
    }
    font.setPointSize(pointSize);
    return font;
}

// The slot must be one of the fonts guarded by g_fontMutex. A default made here is kept, so later
// calls return the same font until setChatFont replaces it.
QFont fontOrDefault(std::optional<QFont>& slot, QFontDatabase::SystemFont kind, int pointSize)
{
    std::lock_guard lock(g_fontMutex);
    if (!slot) {
        slot = platformFont(kind, pointSize);
    }
    return *slot;
}

} // namespace

void MCMessageConfig::setApplicationBadge(qint64 badge)
{
    g_badge.store(badge);
}

qint64 MCMessageConfig::applicationBadge()
{
    return g_badge.load();
}

// Lowers the badge but not below 0 and returns the value left: from 5, a count of 3 gives 2 and a
// count of 8 gives 0. A negative count leaves 5 as it is, so this call cannot raise the badge.
qint64 MCMessageConfig::lowerApplicationBadge(qint64 count)
{
    qint64 current = g_badge.load();
    qint64 next = 0;
    // When another thread changed the badge in between, the exchange fails and loads the new value
    // into current, so next has to be worked out again on each round.
    do {
        next = current - count;
        if (next < 0 || count < 0) {
            next = count < 0 ? current : 0;
        }
    } while (!g_badge.compare_exchange_weak(current, next));
    return next;
}

void MCMessageConfig::setAPSSoundEnable(bool enable)
{
    g_apsSound.store(enable);
}

bool MCMessageConfig::apsSoundEnable()
{
    return g_apsSound.load();
}

void MCMessageConfig::setMessageGZipEnable(bool enable)
{
    g_gzip.store(enable);
}

bool MCMessageConfig::messageGZipEnable()
{
    return g_gzip.load();
}

void MCMessageConfig::setFaceAltUseChineseOnly(bool chineseOnly)
{
    g_chineseFacesOnly.store(chineseOnly);
}

bool MCMessageConfig::faceAltUseChineseOnly()
{
    return g_chineseFacesOnly.load();
}

void MCMessageConfig::setActionDelegate(CLNActionDelegatePtr delegate)
{
    // Declared outside the inner block so that it outlives the lock: a delegate whose destructor
    // calls back into this class would otherwise wait on a mutex its own thread holds.
    CLNActionDelegatePtr previous;
    {
        std::lock_guard lock(g_delegateMutex);
        previous = std::exchange(g_delegate, std::move(delegate));
    }
    // `previous` may be the last reference: released outside the lock.
}

CLNActionDelegatePtr MCMessageConfig::actionDelegate()
{
    std::lock_guard lock(g_delegateMutex);
    return g_delegate;
}

// Replaces all three fonts in one step. An empty argument clears its slot, so the getter goes back
// to the default and not to the font chosen before.
void MCMessageConfig::setChatFont(const std::optional<QFont>& chatFont,
    const std::optional<QFont>& systemFont, const std::optional<QFont>& msgListContentFont)
{
    std::lock_guard lock(g_fontMutex);
    g_chatFont = chatFont;
    g_systemFont = systemFont;
    g_listFont = msgListContentFont;
}

QFont MCMessageConfig::getChatFont()
{
    return fontOrDefault(g_chatFont, QFontDatabase::GeneralFont, 16);
}

QFont MCMessageConfig::getSystemFont()
{
    return fontOrDefault(g_systemFont, QFontDatabase::GeneralFont, 14);
}

QFont MCMessageConfig::getMsgListContentFont()
{
    return fontOrDefault(g_listFont, QFontDatabase::GeneralFont, 13);
}

QString MCMessageConfig::logDirectory()
{
    return QDir(corvanel::StandardPaths::appData()).filePath(QStringLiteral("Logs"));
}

void MCMessageConfig::setupLogging()
{
    const bool debug = CLNCommonConfig::getDebugMode();
    corvanel::Logger::Options options;
    options.directory = logDirectory();
    options.rollIntervalSeconds = 86400;
    options.maxFiles = 30;
    // Every received frame adds a line: a busy link must not fill the disk.
    options.maxFileBytes = 16LL * 1024 * 1024;
    // Room for six full files of 16 MiB, so with full files this limit is reached long before the
    // count of 30.
    options.maxTotalBytes = 96LL * 1024 * 1024;
    options.console = debug;
    // Creates missing parent folders too, and has to come before the logger is pointed at the
    // directory.
    QDir().mkpath(options.directory);
    corvanel::Logger::instance().setup(options);
    corvanel::logInfo(QString::fromUtf8(kAppStartLogLine));
}
