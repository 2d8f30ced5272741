#pragma once

#include "corvanel_app_export.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace corvanel {
class CrashReporter;
class SingleInstance;
class SleepMonitor;
}

// What the shell is started with: the desktop facilities (real ones in the program, fakes in
// tests) and the command-line choices.
struct CORVANEL_APP_EXPORT ShellEnvironment {
    std::shared_ptr<corvanel::SingleInstance> singleInstance;
    std::shared_ptr<corvanel::SleepMonitor> sleepMonitor;
    std::shared_ptr<corvanel::CrashReporter> crashReporter;
    QString serverURL; // empty: the stored one, else the built-in default
    int messagePort = 9999;
    QString launchURL; // the deep link this copy was started with, if any

    // The application's identifier: one running copy per identifier and user.
    static QString bundleIdentifier() { return QStringLiteral("com.corvanel.MacVersion"); }
    // The real facilities of this desktop.
    static ShellEnvironment system(const QString& instanceKey = bundleIdentifier());
};

// The steps of start-up as they ran, in order; each is also a diagnostic line. Tests read it.
class CORVANEL_APP_EXPORT StartupTrace {
public:
    StartupTrace() = delete;
    static void step(const QString& name);
    static QStringList steps();
    static void clear();
};
