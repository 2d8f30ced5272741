#pragma once

// Another person's device on the local server's message link: a raw socket that logs in with a
// session's token serial number, sends frames and reads the frames the server pushes to it.

#include "TestSupport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QVariantMap>
#include <QtEndian>

#include <functional>

namespace corvanel::test {

class LinkPeer {
public:
    bool connectAs(quint16 port, const QString& tokenSN)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(kPatienceMs) && send("DEVICELOGIN", { { QStringLiteral("tokenSn"), tokenSN } });
    }

    bool send(const QByteArray& intent, const QVariantMap& json)
    {
        const QByteArray payload = intent + QJsonDocument::fromVariant(json).toJson(QJsonDocument::Compact);
        QByteArray frame(4, '\0');
        qToBigEndian<quint32>(quint32(payload.size()), frame.data());
        socket.write(frame + payload);
        return socket.flush() || socket.bytesToWrite() == 0;
    }

    // The JSON of the next pushed frame with `intent` that `wanted` accepts (frames before it
    // are dropped); empty when none comes within the time.
    QVariantMap next(const QByteArray& intent, const std::function<bool(const QVariantMap&)>& wanted, int timeoutMs = 5000)
    {
        while (true) {
            while (buffer.size() >= 4) {
                const quint32 length = qFromBigEndian<quint32>(buffer.constData());
                if (buffer.size() < qsizetype(4 + length)) {
                    break;
                }
                const QByteArray payload = buffer.mid(4, length);
                buffer.remove(0, 4 + length);
                if (payload.startsWith(intent) && payload.size() > intent.size() && payload.at(intent.size()) == '{') {
                    const QVariantMap object = QJsonDocument::fromJson(payload.mid(intent.size())).toVariant().toMap();
                    if (wanted(object)) {
                        return object;
                    }
                }
            }
            if (!waitUntil([&] { return socket.bytesAvailable() > 0; }, timeoutMs)) {
                return {};
            }
            buffer += socket.readAll();
        }
    }

    QTcpSocket socket;
    QByteArray buffer;
};

} // namespace corvanel::test
