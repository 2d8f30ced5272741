#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace media {

// One session with a Janus media server over its HTTP API: requests carry the API secret or the
// token the call server handed out, events arrive through a long poll. Main thread only.
class JanusClient : public QObject {
    Q_OBJECT
public:
    // ok is false for a transport failure or a Janus "error"; the answer is the whole response
    // (or, for a request Janus acknowledges first, the event that carries the transaction).
    using Reply = std::function<void(bool ok, const QJsonObject& answer, const QString& error)>;

    JanusClient(const QUrl& base, const QString& apiSecret, QObject* parent = nullptr);
    ~JanusClient() override;

    // Sent with every request instead of (or beside) the API secret.
    void setToken(const QString& token) { m_token = token; }
    // Gives up on a request after this long (the server unreachable or hanging).
    void setRequestTimeout(int ms) { m_timeoutMs = ms; }
    void createSession(std::function<void(bool ok, const QString& error)> done);
    void attach(std::function<void(bool ok, qint64 handle, const QString& error)> done);
    void message(qint64 handle, const QJsonObject& body, const QJsonObject& jsep, Reply done);
    void detach(qint64 handle);
    // Ends the session on the server; nothing is reported afterwards but `done`, once the server
    // answered (or could not be reached).
    void destroy(std::function<void()> done = {});
    bool hasSession() const { return m_session != 0; }

    // The plugin's words of an answer or event ("plugindata"."data").
    static QJsonObject pluginData(const QJsonObject& answer);

signals:
    void event(qint64 handle, const QJsonObject& data, const QJsonObject& jsep);
    void webrtcUp(qint64 handle);
    void hangup(qint64 handle, const QString& reason);
    // The server let go of a handle (asked by us, or ended by its keeper).
    void detached(qint64 handle);
    void sessionLost(const QString& error);
    // The server, there and answering, refused the token of a running session: whoever keeps
    // the room took it away (not a server that went or restarted, which is sessionLost).
    void accessWithdrawn(const QString& error);

private:
    void post(const QUrl& url, QJsonObject request, Reply done);
    void poll();
    void dispatch(const QJsonObject& message);
    QUrl sessionUrl() const;
    QString transferError(QNetworkReply* reply) const;
    QString nextTransaction();

    QUrl m_base;
    QString m_apiSecret;
    QString m_token;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_keepAlive = nullptr;
    QPointer<QNetworkReply> m_poll;
    qint64 m_session = 0;
    int m_timeoutMs = 5000;
    int m_pollFailures = 0;
    QHash<QString, Reply> m_pending;
};

} // namespace media
