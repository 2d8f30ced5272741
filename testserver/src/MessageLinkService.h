#pragma once

#include <testserver/TestServer.h>

#include <QHash>
#include <QObject>
#include <QStringList>

namespace corvanel::testserver {

// The message server's side of the link: confirms devices, logs connections in and out,
// answers heartbeats, joins the client's split frames and packs its own frames on request.
class MessageLinkService : public QObject {
    Q_OBJECT
public:
    static void install(TestServer& server);
    static MessageLinkService* of(const TestServer& server);

    explicit MessageLinkService(TestServer& server);

    struct ConnectionState {
        QString loginUserId;
        bool guest = false;  // logged in with a guest's session
        QString token;       // of the session it is logged in with
        bool pingOutstanding = false;
        QHash<QString, QStringList> splits;
        qint64 splitChars = 0;  // Base64 text held in `splits`
    };

    // What a connection's pending split frames may hold; beyond it they are all dropped (a
    // client sends one split frame at a time, some thousand pieces at most).
    static constexpr int kMaxPendingSplits = 64;
    static constexpr qint64 kMaxSplitChars = 4 * 1024 * 1024;

    TestServer& server;
    QHash<int, ConnectionState> connections;
    QString confirmState;
    QString confirmReason;
    TestServer::LinkPacking packing;

    void onDeviceConnect(const FrameRecord& frame);
    void onDeviceLogin(const FrameRecord& frame);
    void onHeartbeat(const FrameRecord& frame);
    void onSplitPiece(const FrameRecord& frame);
    // Records a client frame joined from pieces and runs its handler, like a received one.
    void recordJoinedFrame(int connectionId, const QByteArray& payload);
    bool sendPacked(int connectionId, const QByteArray& payload, const TestServer::LinkPacking& packing);
};

} // namespace corvanel::testserver
