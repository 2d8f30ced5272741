#pragma once

#include <testserver/TestServer.h>

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QQueue>
#include <QTcpServer>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace corvanel::testserver {

class HttpGate;

struct QrCode {
    QrCodeState state = QrCodeState::Waiting;
    QString userId;
    qint64 savedAt = 0;  // order of saving
};

// A route's own limit on the body it takes.
struct BodyLimit {
    qint64 bytes = TestServer::kDefaultBodyLimit;
    bool sessionsOnly = false;  // others keep the default
};

class TestServer::Private {
public:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        QString deviceId;  // named by the connection's "DEVICECONNECT"
        qint64 counted = 0;  // of buffer, in linkBuffered
        QElapsedTimer frameBegun;  // of the frame not yet whole in buffer
        quint64 accepted = 0;  // in linkHeard's order
        quint64 heard = 0;  // when a frame last came, in linkHeard's order; 0: none yet
    };

    Options options;
    QString errorString;
    std::function<qint64()> clock;
    QTimeZone bookingTimeZone = QTimeZone::systemTimeZone();
    HttpGate* httpGate = nullptr;
    QTcpServer* tcp = nullptr;
    QTcpServer* tls = nullptr;  // a QSslServer
    qint64 linkBuffered = 0;
    quint64 linkHeard = 0;
    QTimer* frameWatch = nullptr;  // ends frames that stay partial too long
    quint16 tlsPort = 0;
    QByteArray tlsCertificatePem;
    quint16 httpPort = 0;
    quint16 tcpPort = 0;
    bool acceptConnections = true;

    QHash<QString, HttpHandler> handlers;
    QMap<QString, HttpHandler> prefixHandlers;
    QHash<QString, QQueue<HttpReply>> oneShotReplies;
    QHash<QString, HttpReply> persistentReplies;
    QHash<QString, int> delays;
    // Paths whose answers wait for releaseHeldReplies, and the answers waiting, in order.
    QHash<QString, QList<std::function<void()>>> heldReplies;
    QHash<QString, BodyLimit> bodyLimits;
    bool recording = false;
    QList<HttpRequestRecord> requests;
    qint64 requestBytes = 0;  // bodies in `requests`
    qint64 requestSequence = 0;
    qint64 endlessBytesWritten = 0;

    QMap<int, Connection> connections;
    int nextConnectionId = 1;
    int acceptedConnections = 0;
    QByteArray linkGreeting;
    QHash<QString, FrameHandler> frameHandlers;
    QList<FrameRecord> frames;
    qint64 frameBytes = 0;  // payloads in `frames`
    qint64 frameSequence = 0;

    QHash<QString, Session> sessions;
    QList<Account> accounts;
    QHash<QString, QrCode> qrCodes;
    int guestCounter = 0;
    qint64 qrCodeSequence = 0;

    Company company;
};

// "/a/b" and "a/b" name the same path.
QString normalisedPath(const QString& path);

} // namespace corvanel::testserver
