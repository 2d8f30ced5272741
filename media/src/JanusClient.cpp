/*
 * Runs one Janus session over HTTP. Each request is posted under a random transaction id, and its
 * callback waits in a table shared by two paths: the HTTP answer takes it out, or, after a mere
 * acknowledgement, the event that the long poll brings in does. createSession has to succeed
 * before attach, and attach before message, since each builds its address from the id the step
 * before returned. A session id of zero means there is no session, and that is what stops the
 * chain of polls. Events that answer no waiting request go out as signals.
 */
#include "media/JanusClient.h"

#include "media/MediaLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

namespace media {

namespace {

constexpr int kKeepAliveMs = 25000;
// Janus answers a long poll after 30 s at the latest.
constexpr int kPollTimeoutMs = 40000;
// Failures in a row, as an answered poll sets the count back to zero. The first two are each
// followed by another try after 500 ms; the third ends the session.
constexpr int kMaxPollFailures = 3;
constexpr int kErrorNoSuchSession = 458;
// The token was removed (the member left the call or was removed): the session is over for us.
constexpr int kErrorUnauthorized = 403;

// Gives the code and reason as one text, such as "458 No such session"; an answer without an error
// object gives code 0 and no reason.
QString errorOf(const QJsonObject& answer)
{
    const QJsonObject error = answer.value(QLatin1String("error")).toObject();
    return QStringLiteral("%1 %2").arg(error.value(QLatin1String("code")).toInt()).arg(error.value(QLatin1String("reason")).toString());
}

} // namespace

JanusClient::JanusClient(const QUrl& base, const QString& apiSecret, QObject* parent)
    : QObject(parent)
    , m_base(base)
    , m_apiSecret(apiSecret)
    , m_network(new QNetworkAccessManager(this))
    , m_keepAlive(new QTimer(this))
{
    m_keepAlive->setInterval(kKeepAliveMs);
    // Sent without a callback, so a lost keepalive goes unnoticed here; it is the long poll that
    // finds out that a session is gone.
    connect(m_keepAlive, &QTimer::timeout, this, [this] {
        post(sessionUrl(), { { QStringLiteral("janus"), QStringLiteral("keepalive") } }, {});
    });
}

JanusClient::~JanusClient()
{
    // Dropped without being called, so no callback runs while the client is being torn down.
    m_pending.clear();
    if (m_poll) {
        m_poll->abort();
    }
}

// A missing level reads as an empty object, so callers can look up fields without checking first.
QJsonObject JanusClient::pluginData(const QJsonObject& answer)
{
    return answer.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
}

// Qt's words for a failed transfer quote the address, whose query carries the secret or token.
QString JanusClient::transferError(QNetworkReply* reply) const
{
    QString text = reply->errorString();
    for (const QString& secret : { m_apiSecret, m_token }) {
        // Replacing an empty string would put the stars around every character of the text.
        if (!secret.isEmpty()) {
            text.replace(secret, QLatin1String("***"));
        }
    }
    return text;
}

// With a base path of /janus and session 42 the path is /janus/42. The id is read at the time of
// the call, which destroy has to allow for.
QUrl JanusClient::sessionUrl() const
{
    QUrl url = m_base;
    url.setPath(m_base.path() + QLatin1Char('/') + QString::number(m_session));
    return url;
}

QString JanusClient::nextTransaction()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// A callback runs at most once, because whichever path answers first takes it out of the table. An
// empty one makes the request fire and forget: its failure is not reported.
void JanusClient::post(const QUrl& url, QJsonObject request, Reply done)
{
    const QString transaction = nextTransaction();
    request.insert(QStringLiteral("transaction"), transaction);
    if (!m_apiSecret.isEmpty()) {
        request.insert(QStringLiteral("apisecret"), m_apiSecret);
    }
    if (!m_token.isEmpty()) {
        request.insert(QStringLiteral("token"), m_token);
    }
    QNetworkRequest http(url);
    http.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    http.setTransferTimeout(m_timeoutMs);
    // Registered before sending: the event that answers may come through the long poll before
    // the acknowledgement does.
    if (done) {
        m_pending.insert(transaction, std::move(done));
    }
    QNetworkReply* reply = m_network->post(http, QJsonDocument(request).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply, transaction] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            // Nothing is found when the event has already answered or destroy has cleared the
            // table; the failure is then passed over.
            if (Reply pending = m_pending.take(transaction)) {
                pending(false, {}, transferError(reply));
            }
            return;
        }
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        const QString kind = answer.value(QLatin1String("janus")).toString();
        // The result is still to come as an event with the same transaction, so the callback stays
        // in the table for dispatch.
        if (kind == QLatin1String("ack")) {
            return;
        }
        if (Reply pending = m_pending.take(transaction)) {
            if (kind == QLatin1String("error")) {
                pending(false, answer, errorOf(answer));
            } else {
                pending(true, answer, {});
            }
        }
    });
}

void JanusClient::createSession(std::function<void(bool ok, const QString& error)> done)
{
    post(m_base, { { QStringLiteral("janus"), QStringLiteral("create") } },
        [this, done = std::move(done)](bool ok, const QJsonObject& answer, const QString& error) {
            if (!ok) {
                done(false, error);
                return;
            }
            // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53. A
            // missing id reads as 0, the value for no session.
            m_session = static_cast<qint64>(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
            if (m_session == 0) {
                done(false, QStringLiteral("no session id in the answer"));
                return;
            }
            m_pollFailures = 0;
            m_keepAlive->start();
            poll();
            // Called last, so that it may end the session or delete the client: no member is
            // touched after it.
            done(true, {});
        });
}

void JanusClient::attach(std::function<void(bool ok, qint64 handle, const QString& error)> done)
{
    post(sessionUrl(),
        { { QStringLiteral("janus"), QStringLiteral("attach") }, { QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom") } },
        [done = std::move(done)](bool ok, const QJsonObject& answer, const QString& error) {
            const qint64 handle = static_cast<qint64>(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
            // A successful answer without a handle id counts as a failure too, with an empty error
            // text.
            done(ok && handle != 0, handle, error);
        });
}

// The callback gets either the direct answer or, after an acknowledgement, the whole event, from
// which pluginData takes the plugin's part.
void JanusClient::message(qint64 handle, const QJsonObject& body, const QJsonObject& jsep, Reply done)
{
    QJsonObject request { { QStringLiteral("janus"), QStringLiteral("message") }, { QStringLiteral("body"), body } };
    if (!jsep.isEmpty()) {
        request.insert(QStringLiteral("jsep"), jsep);
    }
    QUrl url = sessionUrl();
    url.setPath(url.path() + QLatin1Char('/') + QString::number(handle));
    post(url, request, std::move(done));
}

void JanusClient::detach(qint64 handle)
{
    if (m_session == 0) {
        return;
    }
    QUrl url = sessionUrl();
    url.setPath(url.path() + QLatin1Char('/') + QString::number(handle));
    post(url, { { QStringLiteral("janus"), QStringLiteral("detach") } }, {});
}

// Requests still waiting are dropped without a call. The given callback runs whether or not the
// server accepts the request, and at once when there is no session.
void JanusClient::destroy(std::function<void()> done)
{
    m_pending.clear();
    m_keepAlive->stop();
    const qint64 session = m_session;
    // Zero before the abort: the aborted poll finishes with a cancellation, and its handler keeps
    // quiet only if it sees no session. Otherwise it would count a failure and try again.
    m_session = 0;
    if (m_poll) {
        m_poll->abort();
    }
    if (session == 0) {
        if (done) {
            done();
        }
        return;
    }
    // Put back just long enough to build the address, then cleared again so that nothing else
    // takes the session for a live one.
    m_session = session;
    const QUrl url = sessionUrl();
    m_session = 0;
    post(url, { { QStringLiteral("janus"), QStringLiteral("destroy") } }, [done = std::move(done)](bool, const QJsonObject&, const QString&) {
        if (done) {
            done();
        }
    });
}

// One link of a chain: each answered poll starts the next, and a failed one does so after a pause.
// A retry that fires once the session has ended stops here.
void JanusClient::poll()
{
    if (m_session == 0) {
        return;
    }
    QUrl url = sessionUrl();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("maxev"), QStringLiteral("10"));
    if (!m_apiSecret.isEmpty()) {
        query.addQueryItem(QStringLiteral("apisecret"), m_apiSecret);
    }
    if (!m_token.isEmpty()) {
        query.addQueryItem(QStringLiteral("token"), m_token);
    }
    url.setQuery(query);
    QNetworkRequest http(url);
    http.setTransferTimeout(kPollTimeoutMs);
    m_poll = m_network->get(http);
    QNetworkReply* reply = m_poll;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::OperationCanceledError && m_session == 0) {
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            // Refused (our token was taken away) is final; anything else may pass.
            const bool refused = reply->error() == QNetworkReply::ContentAccessDenied;
            // Refused by a server that answered the poll before: it is there and took the token.
            // One that failed first may have restarted without it.
            const bool withdrawn = refused && m_pollFailures == 0;
            // A refusal ends the session at once, without being counted. After one timed-out poll
            // the count is 1, so a refusal then is reported as sessionLost and not as
            // accessWithdrawn.
            if (refused || ++m_pollFailures >= kMaxPollFailures) {
                const qint64 session = m_session;
                // Cleared before the signal, so a slot that calls destroy gets its callback at
                // once and posts nothing to a session that is over.
                m_session = 0;
                m_keepAlive->stop();
                if (session != 0 && withdrawn) {
                    emit accessWithdrawn(transferError(reply));
                } else if (session != 0) {
                    emit sessionLost(transferError(reply));
                }
                return;
            }
            QTimer::singleShot(500, this, &JanusClient::poll);
            return;
        }
        m_pollFailures = 0;
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        // With maxev the answer may be an array of up to ten events; a single object is wrapped to
        // go through the same loop. Unreadable content becomes one empty object, which dispatch
        // ignores.
        const QJsonArray messages = document.isArray() ? document.array() : QJsonArray { document.object() };
        // A slot or callback run by dispatch may delete the client or end the session; the rest of
        // the batch is then dropped.
        QPointer<JanusClient> self(this);
        for (const QJsonValue& message : messages) {
            dispatch(message.toObject());
            if (!self || m_session == 0) {
                return;
            }
        }
        // Only after the whole batch, so events are handled in the order they came.
        poll();
    });
}

// Sorts one polled message by its kind; kinds not named here, such as the keepalive Janus sends
// when nothing happened, are ignored.
void JanusClient::dispatch(const QJsonObject& message)
{
    if (qEnvironmentVariableIsSet("CORVANEL_MEDIA_TRACE")) {
        // A value of 1, or one that is no number, cuts each event at 600 characters; 2 or more
        // lets 100000 through.
        logInfo(QStringLiteral("janus event: %1").arg(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)).left(qEnvironmentVariableIntValue("CORVANEL_MEDIA_TRACE") > 1 ? 100000 : 600)));
    }
    const QString kind = message.value(QLatin1String("janus")).toString();
    const qint64 handle = static_cast<qint64>(message.value(QLatin1String("sender")).toDouble());
    if (kind == QLatin1String("event")) {
        const QString transaction = message.value(QLatin1String("transaction")).toString();
        if (!transaction.isEmpty()) {
            // An event that answers a waiting request goes to its callback alone. One whose
            // transaction is not in the table is emitted like an unasked one.
            if (Reply done = m_pending.take(transaction)) {
                const QJsonObject data = pluginData(message);
                // The plugin refuses a request inside an ordinary event, so the failure shows only
                // in its data.
                const bool failed = data.contains(QLatin1String("error_code"));
                done(!failed, message, failed ? QStringLiteral("%1 %2").arg(data.value(QLatin1String("error_code")).toInt()).arg(data.value(QLatin1String("error")).toString()) : QString());
                return;
            }
        }
        emit event(handle, pluginData(message), message.value(QLatin1String("jsep")).toObject());
    } else if (kind == QLatin1String("webrtcup")) {
        emit webrtcUp(handle);
    } else if (kind == QLatin1String("hangup")) {
        emit hangup(handle, message.value(QLatin1String("reason")).toString());
    } else if (kind == QLatin1String("detached")) {
        emit detached(handle);
    } else if (kind == QLatin1String("timeout")) {
        // The zero also makes the loop in poll stop, so no further poll is sent for this session.
        m_session = 0;
        m_keepAlive->stop();
        emit sessionLost(QStringLiteral("session timed out"));
    } else if (const int code = message.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt();
               kind == QLatin1String("error") && (code == kErrorNoSuchSession || code == kErrorUnauthorized)) {
        // A server that restarted (or destroyed the session, or took our token away) answers the
        // poll with this, at once: polling on would spin.
        m_session = 0;
        m_keepAlive->stop();
        emit sessionLost(errorOf(message));
    }
}

} // namespace media
