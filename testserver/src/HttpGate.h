#pragma once

#include <testserver/TestServer.h>

#include <QList>
#include <QTcpServer>

#include <functional>

class QHostAddress;

namespace corvanel::testserver {

class HttpConnection;

// The HTTP port, and the one reader of its requests: it frames each request whole (the head,
// then one declared length or a chunked body, the route's limit applied from the head before the
// body is read) and hands the server that request alone; the connection's next request is read
// only once the answer is written, so pipelined requests are answered in order. What it cannot
// frame without doubt (bare line feeds, a length or coding given twice, a coding other than
// chunked) is refused and the connection closed. Connections have deadlines and are capped per
// peer address and in all; at a cap the connection that has waited longest without a request
// being answered makes room.
class HttpGate : public QTcpServer {
public:
    // What a request may carry, judged from its head.
    struct Verdict {
        qint64 bodyLimit = 0;  // bytes
        bool routeExists = true;
    };
    // The request's head (everything but the body).
    using Judge = std::function<Verdict(const HttpRequestRecord& head)>;
    // A request framed whole. `answered` is called once its answer is written; the connection's
    // next request waits until then.
    using Dispatch = std::function<void(HttpRequestRecord request, QTcpSocket* socket, std::function<void()> answered)>;

    // A head longer than this is refused (431), however it arrives.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // Bodies up to this size are each connection's own; larger ones draw on HttpLimits::bodyBytes.
    static constexpr qint64 kFreeBodyBytes = 64 * 1024;
    // What a body, or an answer the peer reads, must move in each window of
    // HttpLimits::bodyWindowMs unless it ends in it.
    static constexpr qint64 kMinProgressBytes = 16 * 1024;
    // What a refused sender may still send, read and dropped so that it reads the answer rather
    // than a reset; after this many bytes or kDrainMs the connection closes.
    static constexpr qint64 kMaxDrainBytes = 16 * 1024 * 1024;
    static constexpr int kDrainMs = 5000;

    HttpGate(const TestServer::HttpLimits& limits, Judge judge, Dispatch dispatch, QObject* parent = nullptr);
    ~HttpGate() override;

    // Half of the open files the process's limit leaves past those kept back for other files:
    // what the HTTP port may hold, and the message link.
    static int openFileShare();

    int connectionCount() const;
    // What the open connections hold of what peers sent: unread input, heads and bodies.
    qint64 bufferedBytes() const;
    // The cap in all: the limit given, lowered to what the process's open-file limit leaves room for.
    int connectionCap() const { return m_cap; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    friend class HttpConnection;
    // Closes the connection that makes room best (of `peer` alone when given); false when every
    // one is busy with a request being answered.
    bool evictOne(const QHostAddress* peer);
    bool reserve(qint64 bytes);
    void release(qint64 bytes);
    void forget(HttpConnection* connection);
    quint64 nextMark() { return ++m_marks; }

    TestServer::HttpLimits m_limits;
    Judge m_judge;
    Dispatch m_dispatch;
    int m_cap = 0;
    QList<HttpConnection*> m_connections;
    qint64 m_reserved = 0;  // of large bodies still arriving
    quint64 m_marks = 0;
};

} // namespace corvanel::testserver
