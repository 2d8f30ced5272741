/*
 * Points the call service at a local TLS server whose certificate is signed by its own key, and
 * checks that requests fail in the handshake and are reported as network failures.
 * makeSelfSigned() builds the certificate in memory with OpenSSL, and TlsServer presents it and
 * counts completed handshakes. The service address has to be switched after the fixture's set-up,
 * which points it at the ordinary test server.
 */
#include "CallTestSupport.h"

#include <CLNAgora/CLNAbstractServiceBiz.h>

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// A certificate for 127.0.0.1 signed by its own key, made for the test.
struct SelfSigned {
    QSslCertificate certificate;
    QSslKey key;
};

// The pointer belongs to the BIO and dies with it, so the bytes are copied into the array that is
// returned. This works for memory BIOs only.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

SelfSigned makeSelfSigned()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
    // The field counts from zero, so 2 stands for X.509 version 3.
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
    // Valid from an hour ago to an hour ahead, so the dates cannot be the reason for the refusal.
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
    X509_set_pubkey(x509.get(), pkey.get());
    // The name is still owned by the certificate: adding the entry edits the subject in place, and
    // it must not be freed here. Setting the same name as issuer is what makes the certificate its
    // own issuer.
    X509_NAME* name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x509.get(), name);
    // Signing comes last because the signature covers all the fields set above.
    X509_sign(x509.get(), pkey.get(), EVP_sha256());

    // PEM text in memory carries the certificate and key from OpenSSL's types to Qt's. The key is
    // written without a passphrase, so QSslKey can read it directly.
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(certBio.get(), x509.get());
    PEM_write_bio_PrivateKey(keyBio.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return { QSslCertificate(bioBytes(certBio.get()), QSsl::Pem), QSslKey(bioBytes(keyBio.get()), QSsl::Rsa, QSsl::Pem) };
}

// Accepts connections and speaks TLS with the self-signed certificate.
class TlsServer : public QTcpServer {
public:
    explicit TlsServer(SelfSigned identity) : m_identity(std::move(identity)) {}
    int handshakes = 0;

protected:
    // Overridden because QTcpServer would make a plain QTcpSocket from the descriptor. The
    // certificate and key must be set before startServerEncryption(), which begins the handshake
    // with them.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_identity.certificate);
        socket->setPrivateKey(m_identity.key);
        // The signal comes once the client has completed its side too, which a client that rejects
        // the certificate never does.
        connect(socket, &QSslSocket::encrypted, this, [this] { ++handshakes; });
        // A client that did accept the certificate would get a well-formed reply here, so the test
        // would fail on its checks rather than on a time-out. The body {"result":0} is 12 bytes,
        // as the header says.
        connect(socket, &QSslSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"result\":0}");
        });
        addPendingConnection(socket);
        socket->startServerEncryption();
    }

private:
    SelfSigned m_identity;
};

using call_test::CallServerTest;

TEST_F(CallServerTest, ServerWithSelfSignedCertificateIsRefused)
{
    const SelfSigned identity = makeSelfSigned();
    // If making the certificate or key had failed, the handshake would break for another reason
    // and the test would pass without proving anything.
    ASSERT_FALSE(identity.certificate.isNull());
    ASSERT_FALSE(identity.key.isNull());
    TlsServer tls(identity);
    // Port 0 lets the system pick a free one, which is then read back for the address.
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost, 0));
    CLNAgoraConfig::setAgoraServerPrefix(QStringLiteral("https://127.0.0.1:%1/").arg(tls.serverPort()));

    CLNRequestTaskPtr failed;
    bool done = false;
    CLNAbstractServiceBiz::commonGetRequest(QStringLiteral("caas/search/callState"), { { "sessionid", "s1" } },
        [&](const CLNRequestTaskPtr& task, const QVariant& reply) {
            // The task is kept so that its error can be examined after the wait.
            failed = task;
            EXPECT_FALSE(reply.isValid());
            done = true;
        });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return done; }, 10000));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errorKind(), CLNRequestTask::ErrorKind::Transport);
    EXPECT_EQ(failed->networkError(), QNetworkReply::SslHandshakeFailedError) << failed->errorString().toStdString();

    // The operations report it as a network failure.
    bool stopped = false;
    CLNAbstractServiceBiz::endTelWithSessionId(QStringLiteral("s1"), 101, [&](bool ok, const QString& text) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, CLNAbstractServiceBiz::networkFailureText());
        stopped = true;
    });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return stopped; }, 10000));
    EXPECT_EQ(tls.handshakes, 0) << "no request went over an unverified channel";
}

} // namespace
