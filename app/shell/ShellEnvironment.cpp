/*
 * Builds the shell's set of desktop facilities and keeps the process-wide list of start-up steps.
 */
#include "shell/ShellEnvironment.h"

#include <platform/CrashReporter.h>
#include <platform/Logger.h>
#include <platform/SingleInstance.h>
#include <platform/SleepMonitor.h>

ShellEnvironment ShellEnvironment::system(const QString& instanceKey)
{
    ShellEnvironment env;
    env.singleInstance = std::make_shared<corvanel::LocalSingleInstance>(instanceKey);
    env.sleepMonitor = std::make_shared<corvanel::LogindSleepMonitor>();
    env.crashReporter = std::make_shared<corvanel::SignalCrashReporter>();
    return env;
}

namespace {

QStringList& trace()
{
    // Created on first use, so a step recorded during static initialisation still finds a live
    // list.
    static QStringList steps;
    return steps;
}

} // namespace

void StartupTrace::step(const QString& name)
{
    trace().append(name);
    corvanel::Logger::instance().diagnostic(QStringLiteral("start-up: %1").arg(name));
}

QStringList StartupTrace::steps()
{
    // Returned as a copy, so a later clear() leaves the caller's list intact.
    return trace();
}

void StartupTrace::clear()
{
    trace().clear();
}
