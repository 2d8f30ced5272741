/*
 * Sends form posts and gets, enciphers passwords and exchanges length-prefixed frames over TCP. An
 * HTTP call starts a reply, waits on it and copies its outcome into an HttpResult, which outlives
 * the reply. Qt's sockets make progress only while events are processed, so the waiting goes
 * through the test support's wait helpers. FrameReader gathers whatever the socket has in
 * m_buffer, and take cuts one whole frame off its front.
 */
#include "TestClient.h"

#include <TestSupport.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtEndian>

#include <openssl/evp.h>

namespace corvanel::testserver::test {

std::unique_ptr<QNetworkReply> startPost(QNetworkAccessManager& nam, const QUrl& url, const QByteArray& body,
                                         const QByteArray& contentType)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return std::unique_ptr<QNetworkReply>(nam.post(request, body));
}

std::unique_ptr<QNetworkReply> startGet(QNetworkAccessManager& nam, const QUrl& url)
{
    return std::unique_ptr<QNetworkReply>(nam.get(QNetworkRequest(url)));
}

HttpResult waitFor(QNetworkReply& reply, int timeoutMs)
{
    HttpResult result;
    result.finished = corvanel::test::waitUntil([&] { return reply.isFinished(); }, timeoutMs);
    // After a timeout the other fields keep their defaults, so a test should look at finished
    // before trusting error, which then still reads NoError.
    if (!result.finished) {
        return result;
    }
    result.error = reply.error();
    result.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply.header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.body = reply.readAll();
    const auto doc = QJsonDocument::fromJson(result.body);
    if (doc.isObject()) {
        result.json = doc.object().toVariantMap();
    }
    return result;
}

QByteArray formBody(const QUrlQuery& form)
{
    QByteArray out;
    for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) {
        if (!out.isEmpty()) {
            out += '&';
        }
        // Separators inside a key or value are encoded too: the value "a&b=c" goes out as
        // a%26b%3Dc and cannot split the form.
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

HttpResult postForm(QNetworkAccessManager& nam, const QUrl& url, const QUrlQuery& form)
{
    const auto reply = startPost(nam, url, formBody(form));
    return waitFor(*reply);
}

HttpResult get(QNetworkAccessManager& nam, const QUrl& url)
{
    const auto reply = startGet(nam, url);
    return waitFor(*reply);
}

QByteArray encipherPassword(const QString& plain, const QByteArray& key)
{
    return encipherBytes(plain.toUtf8(), key);
}

QByteArray encipherBytes(const QByteArray& in, const QByteArray& key)
{
    QByteArray iv(16, Qt::Uninitialized);
    QRandomGenerator::global()->generate(iv.begin(), iv.end());
    // Padding adds 1 to 16 bytes, so 32 spare bytes are enough: 5 bytes in give 16 out, 16 in give
    // 32.
    QByteArray out(in.size() + 32, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // AES-128 reads 16 bytes from the key pointer whatever the array's size, so the key must hold
    // that many.
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(in.constData()), int(in.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + written, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(written + tail);
    return (iv + out).toBase64();
}

QByteArray framed(const QByteArray& payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    return out + payload;
}

std::optional<QByteArray> FrameReader::take()
{
    if (m_buffer.size() < 4) {
        return std::nullopt;
    }
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // An incomplete frame stays in the buffer and its prefix is read again on the next call. A
    // 3-byte payload needs 7 bytes here; a zero length yields an empty array, which is not
    // nullopt.
    if (quint64(m_buffer.size()) < 4u + length) {
        return std::nullopt;
    }
    QByteArray payload = m_buffer.mid(4, qsizetype(length));
    m_buffer.remove(0, qsizetype(4 + length));
    return payload;
}

std::optional<QByteArray> FrameReader::next(int timeoutMs)
{
    std::optional<QByteArray> frame = take();
    corvanel::test::waitUntil(
        [&] {
            // Without this check a later pass could replace the frame already taken with the one
            // after it.
            if (!frame) {
                m_buffer += m_socket.readAll();
                frame = take();
            }
            return frame.has_value();
        },
        timeoutMs);
    return frame;
}

bool FrameReader::nothingWithin(int ms)
{
    return corvanel::test::staysFalse(
        [&] {
            // What is read stays in m_buffer, so a frame that does arrive is still there for next;
            // part of a frame does not count.
            m_buffer += m_socket.readAll();
            return m_buffer.size() >= 4 && quint64(m_buffer.size()) >= 4u + qFromBigEndian<quint32>(m_buffer.constData());
        },
        ms);
}

std::unique_ptr<QTcpSocket> connectClient(quint16 port, int timeoutMs)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    corvanel::test::waitUntil(
        [&] {
            // A refused connection falls back to UnconnectedState, which ends the wait early.
            return socket->state() == QAbstractSocket::ConnectedState
                || socket->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    return socket;
}

} // namespace corvanel::testserver::test
