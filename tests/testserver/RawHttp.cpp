/*
 * Measures a process's resident memory and speaks HTTP/1.1 over blocking sockets. connectPlain
 * hands out a descriptor that the caller must close, sendAll writes to it and a RawReader takes
 * the answers off it. The reader's input all comes through readMore, which appends to m_buffer;
 * what arrives beyond one answer waits there for the next. Once readMore has set m_end it receives
 * no more, so a reader whose wait ran out stays finished.
 */
#include "RawHttp.h"

#include <TestSupport.h>

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanel::testserver::test {

qint64 residentBytes(qint64 pid)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmRSS: 1234 kB" loses its 6-character label, and the first word left,
        // 1234, gives 1263616 bytes.
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

bool sendAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return instead of a SIGPIPE, which would end the test
        // process.
        const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= sent;
    }
    return true;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    return sendAll(fd, bytes.constData(), bytes.size());
}

int connectPlain(quint16 port, const char* source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    timeval patience{corvanel::test::kPatienceMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    if (source) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        // sin_port is still 0, so the system picks the port.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool RawReader::readMore()
{
    if (m_end != 0) {
        return false;
    }
    char piece[16384];
    const ssize_t got = ::recv(m_fd, piece, sizeof piece, 0);
    if (got > 0) {
        m_buffer.append(piece, got);
        return true;
    }
    // Only a timeout gives -1; an orderly close (0) and errors such as a reset both count as
    // ended.
    m_end = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 1;
    return false;
}

RawAnswer RawReader::next()
{
    RawAnswer answer;
    qsizetype end = -1;
    while ((end = m_buffer.indexOf("\r\n\r\n")) < 0) {
        if (!readMore()) {
            answer.status = m_end < 0 ? -1 : 0;
            return answer;
        }
    }
    answer.head = m_buffer.left(end + 4);
    if (!answer.head.startsWith("HTTP/1.1 ") || answer.head.size() < 12) {
        answer.status = 0;
        return answer;
    }
    answer.status = answer.head.mid(9, 3).toInt();
    // 1xx answers carry no body; otherwise -1 stands for a length not given.
    qint64 length = answer.status < 200 ? 0 : -1;
    for (const QByteArray& line : answer.head.split('\n')) {
        if (line.toLower().startsWith("content-length:")) {
            length = line.mid(15).trimmed().toLongLong();
        }
    }
    m_buffer.remove(0, end + 4);
    // Without a length the answer runs to the end of the connection.
    while ((length < 0 || m_buffer.size() < length) && readMore()) {
    }
    // When the connection ends early, the body is what came, shorter than length, and the status
    // is kept.
    answer.body = length < 0 ? m_buffer : m_buffer.left(length);
    m_buffer.remove(0, answer.body.size());
    return answer;
}

bool RawReader::ends()
{
    while (m_buffer.isEmpty() && readMore()) {
    }
    return m_buffer.isEmpty() && m_end == 1;
}

bool RawReader::hasInput() const
{
    if (!m_buffer.isEmpty()) {
        return true;
    }
    pollfd ready{m_fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

} // namespace corvanel::testserver::test
