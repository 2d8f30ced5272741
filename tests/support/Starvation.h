#pragma once

// What a busy machine does to a test that runs in real time. CpuWatch says, for the processes a
// test names, how much CPU each got over a stretch of wall time and how long its threads stood
// ready to run while no core was free (/proc/<pid>/stat and the scheduler's counts per thread),
// so that a test that failed because the machine starved it tells so. stopFor() starves
// processes on purpose: no CPU at all for a while, as the worst of a busy machine does.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace corvanel::test {

// Stops the processes for `ms` and lets them go on; this process may be among them (a process of
// its own stops and continues them). True once they run again.
inline bool stopFor(const QList<qint64>& pids, int ms)
{
    QStringList ids;
    for (qint64 pid : pids) {
        ids << QString::number(pid);
    }
    QProcess stopper;
    stopper.start(QStringLiteral("sh"),
        { QStringLiteral("-c"), QStringLiteral("kill -STOP %1; sleep %2; kill -CONT %1").arg(ids.join(u' ')).arg(ms / 1000.0) });
    return stopper.waitForFinished(ms + 30000) && stopper.exitStatus() == QProcess::NormalExit && stopper.exitCode() == 0;
}

class CpuWatch {
public:
    // Watches the process from now on under `name`.
    void watch(const QString& name, qint64 pid)
    {
        if (pid > 0) {
            m_watched.push_back({ name, pid, sample(pid) });
        }
    }
    // Watches the process and every process it has started, or starts later, from now on.
    void watchTree(qint64 root)
    {
        m_treeStart.start();
        m_root = root;
        for (qint64 pid : tree(root)) {
            m_treeFrom[pid] = sample(pid);
        }
    }

    // Each process's share since it was watched, one line each, and the machine's load.
    QString report() const
    {
        QStringList lines;
        for (const Watched& w : m_watched) {
            lines << line(QStringLiteral("%1 (%2)").arg(w.name).arg(w.pid), w.from, sample(w.pid));
        }
        if (m_root > 0) {
            for (qint64 pid : tree(m_root)) {
                const Sample now = sample(pid);
                const auto from = m_treeFrom.find(pid);
                lines << line(QStringLiteral("%1 (%2)").arg(now.name).arg(pid),
                    from != m_treeFrom.end() ? from->second : Sample::bornSince(m_treeStart), now);
            }
        }
        QFile load(QStringLiteral("/proc/loadavg"));
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const int cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
        lines << QStringLiteral("machine: load %1 (1, 5, 15 min) on %2 cores this process may use")
                     .arg(load.open(QIODevice::ReadOnly) ? QString::fromLatin1(load.readAll().split(' ').mid(0, 3).join(", ")) : QStringLiteral("?"))
                     .arg(cores);
        return lines.join(u'\n');
    }

private:
    struct Thread {
        QString name;
        qint64 waitedNs = 0;
    };
    struct Sample {
        bool known = false;
        QString name;
        QElapsedTimer clock;
        qint64 cpuTicks = 0;
        std::map<qint64, Thread> threads;

        // A process started after `start`: all it did counts.
        static Sample bornSince(const QElapsedTimer& start)
        {
            Sample s;
            s.known = true;
            s.clock = start;
            return s;
        }
    };
    struct Watched {
        QString name;
        qint64 pid = 0;
        Sample from;
    };

    static QString line(const QString& who, const Sample& from, const Sample& now)
    {
        if (!now.known || !from.known) {
            return QStringLiteral("%1: gone").arg(who);
        }
        const double wall = double(from.clock.nsecsElapsed()) / 1e9;
        const double cpu = double(now.cpuTicks - from.cpuTicks) / double(::sysconf(_SC_CLK_TCK));
        qint64 waited = 0;
        QString mostWaiting;
        qint64 mostWaited = 0;
        for (const auto& [tid, thread] : now.threads) {
            const auto before = from.threads.find(tid);
            const qint64 ns = thread.waitedNs - (before != from.threads.end() ? before->second.waitedNs : 0);
            waited += ns;
            if (ns > mostWaited) {
                mostWaited = ns;
                mostWaiting = thread.name;
            }
        }
        return QStringLiteral("%1: %2 s of CPU in %3 s (%4% of a core); its threads waited %5 s for a core, most \"%6\" %7 s")
            .arg(who)
            .arg(cpu, 0, 'f', 2)
            .arg(wall, 0, 'f', 2)
            .arg(wall > 0 ? int(100 * cpu / wall) : 0)
            .arg(double(waited) / 1e9, 0, 'f', 2)
            .arg(mostWaiting)
            .arg(double(mostWaited) / 1e9, 0, 'f', 2);
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The process and its descendants.
    static QList<qint64> tree(qint64 root)
    {
        QList<qint64> pids { root };
        for (qsizetype i = 0; i < pids.size(); ++i) {
            const QString tasks = QStringLiteral("/proc/%1/task").arg(pids.at(i));
            for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                for (const QByteArray& child : read(tasks + u'/' + tid + QStringLiteral("/children")).split(' ')) {
                    if (const qint64 pid = child.trimmed().toLongLong(); pid > 0 && !pids.contains(pid)) {
                        pids << pid;
                    }
                }
            }
        }
        return pids;
    }

    static Sample sample(qint64 pid)
    {
        Sample s;
        s.clock.start();
        const QByteArray stat = read(QStringLiteral("/proc/%1/stat").arg(pid));
        // The name in parentheses may hold spaces; the fields after it are counted from the state.
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < open) {
            return s;
        }
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 13) {
            return s;
        }
        s.known = true;
        s.name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
        s.cpuTicks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QList<QByteArray> counts = read(tasks + u'/' + tid + QStringLiteral("/schedstat")).trimmed().split(' ');
            if (counts.size() >= 2) {
                s.threads[tid.toLongLong()] = { QString::fromUtf8(read(tasks + u'/' + tid + QStringLiteral("/comm")).trimmed()), counts.at(1).toLongLong() };
            }
        }
        return s;
    }

    std::vector<Watched> m_watched;
    qint64 m_root = 0;
    QElapsedTimer m_treeStart;
    std::map<qint64, Sample> m_treeFrom;
};

} // namespace corvanel::test
