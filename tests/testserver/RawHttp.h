#pragma once

// HTTP as a stranger speaks it: plain blocking sockets, so that nothing of the sender is held by
// Qt in the server's process and every byte goes out as written. The calls block; run them on a
// thread of their own while the test's thread runs the server.

#include <QByteArray>
#include <QtGlobal>

namespace corvanel::testserver::test {

// The resident memory of a process (this one when pid is 0) in bytes; -1 when unknown.
qint64 residentBytes(qint64 pid = 0);

bool sendAll(int fd, const char* data, qsizetype size);
bool sendAll(int fd, const QByteArray& bytes);

// A socket connected to 127.0.0.1:port, from `source` (another loopback address) when given;
// reads and writes give up after kPatienceMs. -1 when the connection fails.
int connectPlain(quint16 port, const char* source = nullptr);

// One answer read off a connection. status: the answer's, 0 when the connection ended first,
// -1 when nothing came within the patience.
struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Reads the answers of one connection in turn.
class RawReader {
public:
    explicit RawReader(int fd) : m_fd(fd) {}
    RawAnswer next();
    // Whether the server ends the connection (a close or a reset) before sending anything more.
    bool ends();
    // Whether an answer or the end has started to arrive, without waiting.
    bool hasInput() const;

private:
    // False when the connection ended or nothing came in time.
    bool readMore();

    int m_fd;
    QByteArray m_buffer;
    int m_end = 0;  // 0: open; 1: ended; -1: nothing came in time
};

} // namespace corvanel::testserver::test
