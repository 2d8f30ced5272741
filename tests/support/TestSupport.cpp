#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>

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

// Runs the event loop, deferred deletes included, until `done` or the deadline.
bool spinUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::yieldCurrentThread();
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
