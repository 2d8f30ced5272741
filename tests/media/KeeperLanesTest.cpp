// The call server's keeper of the media server: every kind of work it is handed starts at once,
// on a fresh keeper and on one that has done work before, while its thread for what must end
// now is idle and while it is busy. An admin API of the test's own answers at once, or holds
// what it is told to hold.

#include <media/JanusRooms.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// How soon handed work must start: a thread waking up, on two busy cores.
constexpr int kStartBudgetMs = 2000;

// What the keeper asked, and when (on the test's clock).
struct Asked {
    QString path;
    QString what;
};

// A media server's admin API on 127.0.0.1, on a thread of its own: every request answered at
// once ("success", no sessions, handles that may stay), except those to a held path, which are
// answered on release().
class FakeAdmin {
public:
    FakeAdmin()
    {
        m_thread.reset(QThread::create([this] { serve(); }));
        m_thread->start();
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_port != 0; });
    }
    ~FakeAdmin()
    {
        QMetaObject::invokeMethod(m_context, [this] { m_loop->quit(); }, Qt::QueuedConnection);
        m_thread->wait();
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/admin").arg(m_port)); }

    void hold(const QString& path)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_held.insert(path);
    }
    // Answers what is held, and holds nothing from now on.
    void release()
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_held.clear();
        }
        QMetaObject::invokeMethod(m_context, [this] {
            for (const auto& [socket, answer] : std::as_const(m_waiting)) {
                if (socket) {
                    socket->write(answer);
                }
            }
            m_waiting.clear();
        }, Qt::QueuedConnection);
    }

    // Waits until `seen` holds for what was asked so far, at most until `deadline`; whether it
    // held. `poke` wakes this wait from elsewhere (work that starts without asking anything).
    bool waitFor(const std::function<bool(const QList<Asked>&)>& seen, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_until(guard, deadline, [&] { return seen(m_asked) || m_poked > 0; }) && (seen(m_asked) || take());
    }
    void poke()
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            ++m_poked;
        }
        m_changed.notify_all();
    }

private:
    bool take()
    {
        --m_poked;
        return true;
    }

    void serve()
    {
        QEventLoop loop;
        // What each connection sent so far; outlives the server, whose connections go with it.
        QHash<QTcpSocket*, QByteArray> buffers;
        QObject context;
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &context, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QObject::destroyed, &context, [&buffers, socket] { buffers.remove(socket); });
                QObject::connect(socket, &QTcpSocket::readyRead, &context, [this, &buffers, socket] {
                    QByteArray& buffer = buffers[socket];
                    buffer += socket->readAll();
                    for (;;) {
                        const qsizetype end = buffer.indexOf("\r\n\r\n");
                        if (end < 0) {
                            return;
                        }
                        qsizetype length = 0;
                        for (const QByteArray& line : buffer.left(end).split('\n')) {
                            if (line.toLower().startsWith("content-length:")) {
                                length = line.mid(15).trimmed().toLongLong();
                            }
                        }
                        if (buffer.size() < end + 4 + length) {
                            return;
                        }
                        const QByteArray path = buffer.left(buffer.indexOf('\r')).split(' ').value(1);
                        const QJsonObject body = QJsonDocument::fromJson(buffer.mid(end + 4, length)).object();
                        buffer.remove(0, end + 4 + length);
                        answer(socket, QString::fromLatin1(path).mid(int(qstrlen("/admin"))), body);
                    }
                });
            }
        });
        m_context = &context;
        m_loop = &loop;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_port = server.serverPort();
        }
        m_changed.notify_all();
        loop.exec();
    }

    void answer(QTcpSocket* socket, const QString& path, const QJsonObject& body)
    {
        const QString what = body.value(QLatin1String("janus")).toString();
        QJsonObject reply { { QStringLiteral("janus"), QStringLiteral("success") }, { QStringLiteral("transaction"), body.value(QLatin1String("transaction")) } };
        if (what == QLatin1String("list_sessions")) {
            reply.insert(QStringLiteral("sessions"), QJsonArray());
        } else if (what == QLatin1String("handle_info")) {
            reply.insert(QStringLiteral("info"), QJsonObject());
        }
        const QByteArray json = QJsonDocument(reply).toJson(QJsonDocument::Compact);
        const QByteArray http = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
        bool held = false;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_asked.append({ path, what });
            held = m_held.contains(path);
        }
        m_changed.notify_all();
        if (held) {
            m_waiting.append({ QPointer<QTcpSocket>(socket), http });
        } else {
            socket->write(http);
        }
    }

    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr;
    QEventLoop* m_loop = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    quint16 m_port = 0;
    QSet<QString> m_held;
    QList<Asked> m_asked;
    int m_poked = 0;
    // Held answers (this server's thread only).
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_waiting;
};

enum class Kind { Run, KeepRooms, End, KeepHandle, EndInBulk };

// Whether `done` holds by `deadline`, asked again every millisecond: for a state that changes
// without telling anyone.
bool soon(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline)
{
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QThread::msleep(1);
    }
    return true;
}

// What must end now, in the lane the test keeps busy: a session only the held request ends.
constexpr qint64 kHeldSession = 999999;

} // namespace

TEST(KeeperLanesTest, EveryJobStartsAtOnceWhateverTheLaneOfWhatMustEndNowDoes)
{
    const struct {
        const char* name;
        Kind kind;
    } jobs[] = {
        { "a job in turn", Kind::Run },
        { "a look through the rooms", Kind::KeepRooms },
        { "a session to end now", Kind::End },
        { "a handle to look at now", Kind::KeepHandle },
        { "a session to end in bulk", Kind::EndInBulk },
    };
    const struct {
        const char* name;
        int threads;
    } keepers[] = {
        { "one thread besides the urgent one (the call server's looker)", 1 },
        { "four threads besides (the call server's keeper)", 4 },
    };
    constexpr int kJobs = 12;
    FakeAdmin admin;
    media::JanusAdminSettings settings;
    settings.admin = admin.url();
    settings.adminSecret = QStringLiteral("secret");
    settings.timeoutMs = 4 * kStartBudgetMs;
    qint64 next = 1000;
    for (const auto& job : jobs) {
        for (const auto& keeperKind : keepers) {
            for (const bool urgentBusy : { false, true }) {
                for (const bool fresh : { true, false }) {
                    SCOPED_TRACE(std::string(job.name) + "; " + keeperKind.name + (urgentBusy ? "; the urgent lane busy" : "; the urgent lane idle")
                        + (fresh ? "; a fresh keeper each time" : "; one keeper, job after job"));
                    std::unique_ptr<media::JanusKeeper> keeper;
                    // A keeper, with its thread for what must end now busy when the case says so.
                    const auto makeKeeper = [&] {
                        keeper = std::make_unique<media::JanusKeeper>(settings, media::JanusKeeper::Report(), keeperKind.threads);
                        if (!urgentBusy) {
                            return true;
                        }
                        const QString heldPath = QStringLiteral("/%1").arg(kHeldSession);
                        const auto heldAsks = [&](const QList<Asked>& asked) {
                            return std::count_if(asked.begin(), asked.end(), [&](const Asked& a) { return a.path == heldPath; });
                        };
                        qsizetype before = 0;
                        admin.waitFor([&](const QList<Asked>& asked) { before = heldAsks(asked); return true; }, std::chrono::steady_clock::now());
                        admin.hold(heldPath);
                        keeper->end({ kHeldSession });
                        return admin.waitFor([&](const QList<Asked>& asked) { return heldAsks(asked) > before; },
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBudgetMs));
                    };
                    int lookups = 0;
                    // One case stops at its first job that does not start; the others go on.
                    const auto jobAfterJob = [&] {
                    for (int i = 0; i < kJobs; ++i) {
                        if (fresh || !keeper) {
                            // The held request of the last keeper is answered so that it goes at once.
                            admin.release();
                            keeper.reset();
                            ASSERT_TRUE(makeKeeper()) << "the urgent lane did not take its job";
                        }
                        const qint64 id = ++next;
                        QString path = QStringLiteral("/%1").arg(id);
                        const auto before = std::chrono::steady_clock::now();
                        switch (job.kind) {
                        case Kind::Run:
                            keeper->run([&admin] { admin.poke(); });
                            break;
                        case Kind::KeepRooms:
                            // The last look ends as soon as it is answered, which is at once:
                            // the keeper takes the next one from then on.
                            ASSERT_TRUE(soon([&] { return keeper->keepRooms({}); }, before + std::chrono::milliseconds(kStartBudgetMs)))
                                << "the keeper refused look " << i;
                            break;
                        case Kind::End:
                            keeper->end({ id });
                            break;
                        case Kind::KeepHandle:
                            keeper->keepHandle(id, id + 1, {});
                            path += QStringLiteral("/%1").arg(id + 1);
                            break;
                        case Kind::EndInBulk:
                            keeper->endInBulk({ id });
                            break;
                        }
                        const int looksBefore = lookups;
                        const bool started = admin.waitFor([&](const QList<Asked>& asked) {
                            if (job.kind == Kind::Run) {
                                return false;
                            }
                            if (job.kind == Kind::KeepRooms) {
                                lookups = int(std::count_if(asked.begin(), asked.end(), [](const Asked& a) { return a.what == QLatin1String("list_sessions"); }));
                                return lookups > looksBefore;
                            }
                            return std::any_of(asked.begin(), asked.end(), [&](const Asked& a) { return a.path == path; });
                        }, before + std::chrono::milliseconds(kStartBudgetMs));
                        ASSERT_TRUE(started) << "job " << i << " had not started after " << kStartBudgetMs << " ms";
                    }
                    };
                    jobAfterJob();
                    admin.release();
                    keeper.reset();
                }
            }
        }
    }
}
