#pragma once

#include <testserver/TestServer.h>

#include <QTcpServer>

#include <functional>

namespace corvanel::testserver {

// The HTTP port's listener. It reads the head of every request before Qt's parser does and
// answers at once a body that its route would not take, so such a body is never held: Qt's
// parser keeps a whole request (in the socket's transaction and again as the body) before any
// handler runs, and a peer may declare any length.
class HttpGate : public QTcpServer {
public:
    // What a request may carry, judged from its head.
    struct Verdict {
        qint64 bodyLimit = 0;  // bytes
        bool routeExists = true;
    };
    // path without the leading '/', the raw query text, the head's headers.
    using Judge = std::function<Verdict(const QString& path, const QString& query, const HeaderList& headers)>;

    // A head longer than this is refused (431).
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // What a refused sender may still send, read and dropped so that it reads the answer rather
    // than a reset; after this many bytes or kDrainMs the connection closes.
    static constexpr qint64 kMaxDrainBytes = 16 * 1024 * 1024;
    static constexpr int kDrainMs = 5000;

    explicit HttpGate(Judge judge, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr handle) override;

private:
    Judge m_judge;
};

} // namespace corvanel::testserver
