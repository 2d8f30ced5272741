#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>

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

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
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
