// The local server on a thread of its own, for benchmarks that measure the GUI thread: the
// server's reading and writing would otherwise run between the events measured.
#pragma once

#include <testserver/TestServer.h>

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace bench {

// Everything asked of the server runs on its thread.
class ServerThread {
public:
    ServerThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        run([this] { m_server = std::make_unique<corvanel::testserver::TestServer>(); });
    }
    ~ServerThread()
    {
        run([this] { m_server.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    void run(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }
    corvanel::testserver::TestServer& server() { return *m_server; } // on the server's thread only

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<corvanel::testserver::TestServer> m_server;
};

} // namespace bench
