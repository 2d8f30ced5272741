#pragma once

// A virtual X11 display of a test's own (Xvfb on a free display number), for code that must
// talk to an X server while the suite itself runs offscreen.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <TestSupport.h>

namespace corvanel::test {

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }

    // False when Xvfb is missing or no display came up.
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            return false;
        }
        for (int number = 90 + int(QCoreApplication::applicationPid() % 97); number < 600; number += 11) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (QFileInfo::exists(socket) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
                continue;
            }
            m_name = QStringLiteral(":%1").arg(number).toLatin1();
            m_process.start(program, { QString::fromLatin1(m_name), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                         QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x240x24") });
            if (!m_process.waitForStarted(5000)) {
                return false;
            }
            // The display is ours only when the lock names our server: another test's Xvfb may
            // have taken the same number a moment earlier, and its socket would fool us.
            const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
            const auto ours = [&] {
                QFile file(lock);
                return QFileInfo::exists(socket) && file.open(QIODevice::ReadOnly)
                    && file.readAll().trimmed().toLongLong() == m_process.processId();
            };
            if (waitUntil([&] { return ours() || m_process.state() == QProcess::NotRunning; }, 10000)
                && m_process.state() == QProcess::Running && ours()) {
                return true;
            }
            m_process.kill(); // lost a race for the number: try the next one
            m_process.waitForFinished(2000);
        }
        return false;
    }

    QByteArray name() const { return m_name; }

private:
    QProcess m_process;
    QByteArray m_name;
};

} // namespace corvanel::test
