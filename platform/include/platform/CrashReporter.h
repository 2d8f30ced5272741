#pragma once

#include "corvanel_platform_export.h"

#include <QString>

#include <memory>

namespace corvanel {

// Notes a crash of the process in the log. Nothing is sent anywhere.
class CORVANEL_PLATFORM_EXPORT CrashReporter {
public:
    virtual ~CrashReporter();

    // Installs the reporter; `identifier` names the application build in the crash line.
    virtual void start(const QString& identifier) = 0;
    virtual bool isStarted() const = 0;
    // The logged-in user, named in the crash line (empty after logout).
    virtual void setUserId(const QString& userId) = 0;
    virtual void setUserName(const QString& userName) = 0;
};

// Handlers for the fatal signals (SEGV, BUS, FPE, ILL, ABRT) and for an uncaught exception:
// each appends one "CRASH ..." line and a stack trace to the current log file, then lets
// the process die as it would have.
class CORVANEL_PLATFORM_EXPORT SignalCrashReporter : public CrashReporter {
public:
    // `logFile` empty: the logger's current file.
    explicit SignalCrashReporter(const QString& logFile = {});
    void start(const QString& identifier) override;
    bool isStarted() const override;
    void setUserId(const QString& userId) override;
    void setUserName(const QString& userName) override;

private:
    QString m_logFile;
    bool m_started = false;
};

// For tests: remembers what it was given.
class CORVANEL_PLATFORM_EXPORT FakeCrashReporter : public CrashReporter {
public:
    void start(const QString& identifier) override
    {
        startedWith = identifier;
        started = true;
    }
    bool isStarted() const override { return started; }
    void setUserId(const QString& userId) override { this->userId = userId; }
    void setUserName(const QString& userName) override { this->userName = userName; }

    bool started = false;
    QString startedWith;
    QString userId;
    QString userName;
};

} // namespace corvanel
