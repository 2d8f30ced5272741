#pragma once

#include "clnmessagedevezorur_export.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The one persistent TCP connection to the message server. It introduces the device
// ("DEVICECONNECT") when TCP comes up, logs the connection in ("DEVICELOGIN") when the
// application or the server's confirmation asks, sends a heartbeat every 60 s while logged
// in, reconnects 2 s after a drop unless told not to (longer after failures in a row, see
// failedAttempts()), and reads frames one at a time: each
// body is decoded on the serial queue "_minaReadQueue" and the next frame is read only once
// it has been fully handled.
//
// State changes are announced with "notifyMINAConnectStateChange" {"connect": bool} on the
// main thread: NO when the link closes or drops, YES at the first data of a new connection.
//
// Socket events, timers and connect/disconnect run on the main thread (calls from another
// thread are moved there). sendDataMsg, sendTokenSN, sendUserLogout and the state getters may
// be called from any thread; frames are written in call order.
class CLNMESSAGEDEVEZORUR_EXPORT CLNMessageSocketMgr {
public:
    static CLNMessageSocketMgr& sharedInstance();

    // Normalises a server base URL to its host ("https://h:8443/" -> "h") and stores host and
    // port for the next connection. Answers whether either changed.
    static bool setServer(const QString& serverURL, quint16 port);
    static QString host();
    static quint16 port();
    // TLS on the link (the setting mina::kTlsSetting, off by default), taken at the next
    // connect(): the same frames, the server's certificate verified as for HTTP.
    static bool usesTls();
    static void setUsesTls(bool on);

    // Starts a connection attempt unless connected or connecting; answers whether it started.
    // A refused start (no host, no port) schedules the usual reconnect.
    bool connect();
    // Closes without the automatic reconnect.
    void disConnect();
    // Closes, and refuses the reconnect of any drop reported afterwards, until connect().
    void disConnectAndNotReConnect();
    // Before the application goes (main thread): closes without reconnect, lets the read
    // queue finish what it holds and joins its thread. The shared instance does this by
    // itself while the application object is destroyed; connect() starts afresh.
    void shutdown();

    // Sends one whole frame, cut into pieces when larger than 1000 bytes. Dropped (with a log
    // line) when the link is not connected or the connection is not logged in.
    void sendDataMsg(const QByteArray& data);
    // The send step: `canSplit` allows cutting; `cancelCheck` skips the login test.
    void sendDataMsg(const QByteArray& data, bool canSplit, bool cancelCheck);

    // Sends "DEVICELOGIN" with the session's token serial and marks the connection logged in;
    // does nothing when this connection already sent it.
    void sendTokenSN();
    // Marks the connection not logged in, then sends "DEVICELOGOUT"; TCP stays open.
    void sendUserLogout();
    // Calls `done` on the main thread once every frame handed over so far has been written to
    // the connection, the connection has gone, or `timeoutMs` has passed, whichever is first.
    void whenSent(int timeoutMs, std::function<void()> done);

    // True while the socket is up and both the network and the server are reachable.
    bool isMINAConnected() const;
    bool tokenSNSent() const;
    void setTokenSNSent(bool sent);
    // The most bytes the link has held read but not yet handled since connect() started an
    // attempt, for diagnostics: one frame at most, however fast the server sends.
    qint64 peakReadBufferBytes() const;
    // Failed attempts in a row since the server last sent a whole frame (a refused or timed-out
    // connect, a close, a malformed frame): the wait before the next attempt doubles with each,
    // from 2 s up to 64 s, and the log tells the first of them only.
    int failedAttempts() const;
    // When the latest of those failures was counted, in milliseconds of
    // std::chrono::steady_clock: the gaps between failures are the back-off as it ran.
    qint64 lastFailureSteadyMs() const;
    // Why the server's certificate was refused in the current run of failed attempts; empty
    // when it was not. For screens that come up after the refusal was announced (main thread).
    QString certificateRefusal() const;

    // System sleep closes the link without reconnect; wake connects again.
    void systemWillSleep();
    void systemDidWake();

    // The network monitor's reports (also callable directly).
    void networkBecameReachable();
    void networkBecameUnreachable();

    CLNMessageSocketMgr(const CLNMessageSocketMgr&) = delete;
    CLNMessageSocketMgr& operator=(const CLNMessageSocketMgr&) = delete;

    class Private;

private:
    CLNMessageSocketMgr();
    ~CLNMessageSocketMgr();
    std::unique_ptr<Private> d;
};
