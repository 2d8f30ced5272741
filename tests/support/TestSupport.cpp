#include "TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>

QT_BEGIN_NAMESPACE
void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

void PrintTo(const QByteArray& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

void PrintTo(const QVariant& value, std::ostream* os)
{
    const auto json = QJsonDocument::fromVariant(value);
    if (!json.isNull()) {
        *os << json.toJson(QJsonDocument::Compact).toStdString();
    } else {
        *os << value.typeName() << '(' << value.toString().toStdString() << ')';
    }
}
QT_END_NAMESPACE

namespace corvanel::test {

namespace {

// How often a wait asks again when no event came: what it waits for may change on another
// thread, or with time alone, without telling this one.
constexpr int kAskAgainMs = 5;

// Runs the event loop, deferred deletes included, until `done` or the deadline. It sleeps
// between events: a wait that spun would take a whole core from the threads and processes it
// waits for (a call's media, a sound server), which on a busy machine then fall behind.
bool spinUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    const bool canSleep = QAbstractEventDispatcher::instance() != nullptr;
    QTimer askAgain;
    if (canSleep) {
        askAgain.start(kAskAgainMs);
    }
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        if (canSleep) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            // And what those events posted in turn (a layout, a queued call), as a spinning wait
            // did: the wait ends with nothing of it still pending.
            QCoreApplication::processEvents(QEventLoop::AllEvents, kAskAgainMs);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(kAskAgainMs);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    return spinUntil(done, std::max(timeoutMs, kPatienceMs));
}

bool staysFalse(const std::function<bool()>& happened, int ms)
{
    return !spinUntil(happened, ms);
}

} // namespace corvanel::test

#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>

namespace corvanel::test {

ScopedTestRoot::ScopedTestRoot()
{
    StandardPaths::setTestRoot(m_dir.path());
    UserDefaults::reloadStandard();
}

ScopedTestRoot::~ScopedTestRoot()
{
    StandardPaths::setTestRoot({});
    UserDefaults::reloadStandard();
}

} // namespace corvanel::test
