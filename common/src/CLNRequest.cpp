/*
 * Checks and converts HTTP replies, collects the parts of a multipart form and holds the state of
 * one request. The serializers test the status first, then, for JSON, the media type and the body;
 * a refusal is an invalid QVariant plus an optional error text. A task's identifier, method, URL
 * and parameters are set once in its constructor, while its progress and results are read under
 * the mutex in Private. cancel() records its flag under that mutex and acts on the reply or the
 * pool callback only after releasing it.
 */
#include <CLNCommon/CLNRequest.h>

#include "CLNRequestTask_p.h"

#include <platform/Json.h>

#include <QFileInfo>

// ---- reply readers ----

CLNResponseSerializer::~CLNResponseSerializer() = default;

// A serializer that does not override this gets the raw limit.
qint64 CLNResponseSerializer::maxBodyBytes() const
{
    return kMaxRawReplyBytes;
}

namespace {

bool acceptableStatus(int statusCode, QString* error)
{
    // Any 2xx passes, so 204 is accepted here while 304 counts as an error.
    if (statusCode >= 200 && statusCode <= 299) {
        return true;
    }
    if (error) {
        *error = QStringLiteral("unacceptable HTTP status %1").arg(statusCode);
    }
    return false;
}

QString mimeTypeOf(const QString& contentType)
{
    // Parameters and letter case are dropped: "Application/JSON; charset=utf-8" becomes
    // "application/json".
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

} // namespace

// The text types are included so that JSON labelled as plain text or HTML still reaches the
// parser, which then decides whether it is JSON.
CLNJsonResponseSerializer::CLNJsonResponseSerializer()
    : m_types{QStringLiteral("application/json"), QStringLiteral("text/json"),
              QStringLiteral("text/javascript"), QStringLiteral("text/plain"), QStringLiteral("text/html")}
{
}

// The entries must be lower case and without parameters, because the reply's type is reduced to
// that form before the lookup.
CLNJsonResponseSerializer::CLNJsonResponseSerializer(QSet<QString> acceptableContentTypes)
    : m_types(std::move(acceptableContentTypes))
{
}

// The error pointer may be null and is written only on failure, so the validity of the returned
// value tells the outcome, not the text.
QVariant CLNJsonResponseSerializer::responseObject(int statusCode, const QString& contentType,
                                                   const QByteArray& body, QString* error) const
{
    if (!acceptableStatus(statusCode, error)) {
        return {};
    }
    const QString mime = mimeTypeOf(contentType);
    if (!m_types.contains(mime)) {
        if (error) {
            *error = QStringLiteral("unacceptable content type \"%1\"").arg(mime);
        }
        return {};
    }
    // A body of nothing but whitespace counts as empty too, so a 204 without content passes the
    // status check and still fails here.
    if (body.trimmed().isEmpty()) {
        if (error) {
            *error = QStringLiteral("empty reply");
        }
        return {};
    }
    QVariant value = corvanel::json::parse(body);
    if (!value.isValid()) {
        if (error) {
            *error = QStringLiteral("reply is not a JSON object or array");
        }
    }
    return value;
}

qint64 CLNJsonResponseSerializer::maxBodyBytes() const
{
    return kMaxJsonReplyBytes;
}

qint64 CLNRawResponseSerializer::maxBodyBytes() const
{
    return kMaxRawReplyBytes;
}

// An accepted reply with no bytes still gives a valid QVariant holding an empty QByteArray, which
// keeps it distinct from a refused status.
QVariant CLNRawResponseSerializer::responseObject(int statusCode, const QString&, const QByteArray& body,
                                                  QString* error) const
{
    if (!acceptableStatus(statusCode, error)) {
        return {};
    }
    return QVariant(body);
}

// ---- multipart form ----

void CLNMultipartFormData::appendPartWithFormData(const QByteArray& data, const QString& name)
{
    // The braces fill Part by position: name, file name, MIME type, data, file path. A plain field
    // has only the name and the data.
    m_parts.append(Part{name, {}, {}, data, {}});
}

void CLNMultipartFormData::appendPartWithFileData(const QByteArray& data, const QString& name,
                                                  const QString& fileName, const QString& mimeType)
{
    m_parts.append(Part{name, fileName, mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : mimeType,
                        data, {}});
}

bool CLNMultipartFormData::appendPartWithFileURL(const QString& filePath, const QString& name,
                                                 const QString& fileName, const QString& mimeType)
{
    const QFileInfo info(filePath);
    // A missing path, a directory or an unreadable file leaves the form unchanged, so the caller
    // has to look at the result.
    if (!info.isFile() || !info.isReadable()) {
        return false;
    }
    // Only the path is kept and the content is not read here. Being absolute, it survives a later
    // change of the working directory.
    m_parts.append(Part{name, fileName.isEmpty() ? info.fileName() : fileName,
                        mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : mimeType, {},
                        info.absoluteFilePath()});
    return true;
}

// ---- request ----

QByteArray CLNRequest::methodName(Method method)
{
    switch (method) {
    case Method::Get:
        return "GET";
    case Method::Post:
        return "POST";
    case Method::Put:
        return "PUT";
    case Method::Delete:
        return "DELETE";
    case Method::Head:
        return "HEAD";
    }
    // Reached only by a value outside the cases above; leaving out a default label lets the
    // compiler warn when a new method is not handled.
    return "GET";
}

// ---- task ----

CLNRequestTask::CLNRequestTask(quint64 identifier, const QByteArray& method, const QUrl& url,
                               const QVariantMap& parameters)
    : d(std::make_unique<Private>())
{
    d->identifier = identifier;
    d->method = method;
    d->url = url;
    d->parameters = parameters;
}

CLNRequestTask::~CLNRequestTask() = default;

// These four getters take no lock, which holds only as long as nothing writes the fields after the
// constructor.
quint64 CLNRequestTask::identifier() const { return d->identifier; }
QByteArray CLNRequestTask::method() const { return d->method; }
QUrl CLNRequestTask::url() const { return d->url; }
QVariantMap CLNRequestTask::parameters() const { return d->parameters; }

bool CLNRequestTask::isFinished() const
{
    std::lock_guard lock(d->mutex);
    return d->finished;
}

bool CLNRequestTask::isCancelled() const
{
    std::lock_guard lock(d->mutex);
    return d->cancelled;
}

// Can be called from any thread and more than once. It does not set finished itself, so
// isCancelled() can be true while isFinished() is still false.
void CLNRequestTask::cancel()
{
    QPointer<QNetworkReply> reply;
    std::function<void()> waiting;
    {
        // The reply and the callback are copied here and used after the lock is gone: abort() can
        // emit finished() before it returns, and a handler calling a getter of this task would
        // deadlock on the non-recursive mutex.
        std::lock_guard lock(d->mutex);
        if (d->finished || d->cancelled) {
            return;
        }
        d->cancelled = true;
        reply = d->reply;
        waiting = d->cancelWhileWaiting;
    }
    if (!reply) {
        if (waiting) {
            waiting(); // waiting in its pool: the pool lets it go
        }
        return; // not started yet: the starter sees the flag
    }
    // A QNetworkReply belongs to its own thread, so a cancel from another one queues the abort
    // there and returns before it has happened.
    if (reply->thread() == QThread::currentThread()) {
        reply->abort();
    } else {
        QMetaObject::invokeMethod(reply, [reply] {
            if (reply) {
                reply->abort();
            }
        }, Qt::QueuedConnection);
    }
}

// Zero, the initial value, means that no status has been stored.
int CLNRequestTask::statusCode() const
{
    std::lock_guard lock(d->mutex);
    return d->statusCode;
}

QString CLNRequestTask::contentType() const
{
    std::lock_guard lock(d->mutex);
    return d->contentType;
}

QByteArray CLNRequestTask::responseData() const
{
    std::lock_guard lock(d->mutex);
    return d->body;
}

// Names match without regard to case and the first match wins, so later repeats of a header are
// not seen. An absent header and one with an empty value both give an empty result.
QByteArray CLNRequestTask::rawHeader(const QByteArray& name) const
{
    std::lock_guard lock(d->mutex);
    for (const auto& pair : d->headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
            return pair.second;
        }
    }
    return {};
}

// Only errorKind decides; networkError and errorString are details that do not count here.
bool CLNRequestTask::hasError() const
{
    std::lock_guard lock(d->mutex);
    return d->errorKind != ErrorKind::None;
}

CLNRequestTask::ErrorKind CLNRequestTask::errorKind() const
{
    std::lock_guard lock(d->mutex);
    return d->errorKind;
}

QNetworkReply::NetworkError CLNRequestTask::networkError() const
{
    std::lock_guard lock(d->mutex);
    return d->networkError;
}

QString CLNRequestTask::errorString() const
{
    std::lock_guard lock(d->mutex);
    return d->errorString;
}

// The query, user info and fragment are cut off so that credentials or tokens carried there stay
// out of the text.
QString CLNRequestTask::description() const
{
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(d->method),
                                       d->url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment));
}
