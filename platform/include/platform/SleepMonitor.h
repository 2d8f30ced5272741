#pragma once

#include "corvanel_platform_export.h"

#include <QObject>

namespace corvanel {

// Tells when the computer is about to sleep and when it has woken. Signals on the main thread.
class CORVANEL_PLATFORM_EXPORT SleepMonitor : public QObject {
    Q_OBJECT
public:
    ~SleepMonitor() override;
    // Starts listening; false when the system offers no such events (nothing is signalled then).
    virtual bool start() = 0;

signals:
    void willSleep();
    void didWake();

protected:
    explicit SleepMonitor(QObject* parent = nullptr);
};

// logind's PrepareForSleep signal on the system bus (true before sleep, false after wake).
class CORVANEL_PLATFORM_EXPORT LogindSleepMonitor : public SleepMonitor {
    Q_OBJECT
public:
    explicit LogindSleepMonitor(QObject* parent = nullptr);
    bool start() override;

private slots:
    void prepareForSleep(bool sleeping);
};

// For tests: sleep and wake on demand.
class CORVANEL_PLATFORM_EXPORT FakeSleepMonitor : public SleepMonitor {
    Q_OBJECT
public:
    explicit FakeSleepMonitor(QObject* parent = nullptr);
    bool start() override;
    void sleep() { emit willSleep(); }
    void wake() { emit didWake(); }
    bool started = false;
};

} // namespace corvanel
