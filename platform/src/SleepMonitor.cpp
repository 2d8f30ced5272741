/*
 * Turns logind's PrepareForSleep signal on the system bus into willSleep and didWake for whoever
 * listens; nothing is emitted until start() has subscribed. The fake only records that it was
 * started.
 */
#include "platform/SleepMonitor.h"

#include <QDBusConnection>

namespace corvanel {

SleepMonitor::SleepMonitor(QObject* parent)
    : QObject(parent)
{
}

SleepMonitor::~SleepMonitor() = default;

LogindSleepMonitor::LogindSleepMonitor(QObject* parent)
    : SleepMonitor(parent)
{
}

bool LogindSleepMonitor::start()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return false;
    }
    return bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));
}

void LogindSleepMonitor::prepareForSleep(bool sleeping)
{
    // logind sends true just before the machine suspends and false once it has resumed.
    if (sleeping) {
        emit willSleep();
    } else {
        emit didWake();
    }
}

FakeSleepMonitor::FakeSleepMonitor(QObject* parent)
    : SleepMonitor(parent)
{
}

bool FakeSleepMonitor::start()
{
    started = true;
    return true;
}

} // namespace corvanel
