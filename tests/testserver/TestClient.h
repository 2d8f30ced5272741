#pragma once

// The client side the tests drive the local server with: plain Qt network calls, a frame
// reader and the password cipher, written independently of the server's own code.

#include <TestSupport.h>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace corvanel::testserver::test {

struct HttpResult {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QVariantMap json;  // body as a JSON object, when it is one
};

// Starts a request; `waitFor` runs the event loop until it finishes.
std::unique_ptr<QNetworkReply> startPost(QNetworkAccessManager& nam, const QUrl& url, const QByteArray& body,
                                         const QByteArray& contentType = "application/x-www-form-urlencoded");
std::unique_ptr<QNetworkReply> startGet(QNetworkAccessManager& nam, const QUrl& url);
HttpResult waitFor(QNetworkReply& reply, int timeoutMs = 5000);

HttpResult postForm(QNetworkAccessManager& nam, const QUrl& url, const QUrlQuery& form);
HttpResult get(QNetworkAccessManager& nam, const QUrl& url);

// Form encoding as the client sends it: UTF-8, percent-encoded, '+' written as %2B.
QByteArray formBody(const QUrlQuery& form);

// Base64(IV || AES-128-CBC/PKCS#7(plain)) with a random IV.
QByteArray encipherPassword(const QString& plain, const QByteArray& key);
QByteArray encipherBytes(const QByteArray& plain, const QByteArray& key);

// 4-byte big-endian length + payload.
QByteArray framed(const QByteArray& payload);

// Reads whole frames from a socket, running the event loop while it waits.
class FrameReader {
public:
    explicit FrameReader(QTcpSocket& socket) : m_socket(socket) {}
    std::optional<QByteArray> next(int timeoutMs = corvanel::test::kPatienceMs);
    // True when no whole frame arrives within `ms`.
    bool nothingWithin(int ms);

private:
    std::optional<QByteArray> take();
    QTcpSocket& m_socket;
    QByteArray m_buffer;
};

// A connected client socket; nullptr-free: check state() in the test.
std::unique_ptr<QTcpSocket> connectClient(quint16 port, int timeoutMs = 5000);

} // namespace corvanel::testserver::test
