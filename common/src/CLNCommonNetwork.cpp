/*
 * Runs HTTP requests through Qt network managers that live on the application's thread.
 * startRequest has prepare build a shared context in the caller's thread, then hands it to
 * startOnMain, which launches it on the session manager or queues it for pumpPictures, which fills
 * the places of the pictures' pool. launch ties the reply to the size, deadline and pace watches,
 * which end a transfer through stop, and to settle, which sorts the outcome and passes it to
 * complete or fail. Contexts and the pictures' line belong to the main thread; the task's private
 * state is changed under its own mutex.
 */
#include <CLNCommon/CLNCommonNetwork.h>

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNCommon/DictionaryUtil.h>

#include "CLNRequestTask_p.h"

#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>

#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#endif

#include <algorithm>
#include <deque>
#include <vector>
#include <utility>
#include <atomic>
#include <mutex>

namespace {

// User-defaults key for the path of extra CA certificates in PEM form. extraCaCertificates reads
// it again on each call, so a changed path counts from the next https launch on.
const QString kCaBundleKey = QStringLiteral("CLNCommon/caBundlePath");

// Guards the two manager pointers below, since a manager may be asked for from more than one
// thread. They are QPointers, so a manager destroyed with the application reads as null instead of
// dangling.
std::mutex g_managerMutex;
QPointer<QNetworkAccessManager> g_manager;
QPointer<QNetworkAccessManager> g_picturesManager;
int g_pictureSlots = 6; // main thread
std::atomic<quint64> g_nextTaskId{1};
// Both defaults are atomic because setDefaultTimeouts may store them while a launch on the main
// thread reads them. Zero means no limit; the deadline starts at 300000 ms, five minutes.
std::atomic<int> g_transferTimeoutMs{30000};
std::atomic<int> g_deadlineMs{5 * 60 * 1000};
// What the reply may hold ahead of the body taken off it: Qt stops reading from the socket
// past it, so a fast server cannot run further ahead of the cap's check than that.
constexpr qint64 kReadAheadBytes = 256 * 1024;
// How long a place of the pictures' pool freed by an abort stays empty (see releaseSlot).
constexpr int kPlaceAfterAbortMs = 250;

void diagnostic(const QString& text)
{
    if (CLNCommonConfig::getDebugMode()) {
        corvanel::Logger::instance().diagnostic(text);
    }
}

// ---- encoding ----

QByteArray percentEncoded(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

// Flattens a value into key/value pairs by recursion, building the key on the way down. A map
// under "a" holding "b" with the list x, y gives "a[b][]"=x and "a[b][]"=y. Null values, empty
// maps and empty lists add no pair at all, so such a key is absent from the request rather than
// sent empty.
void appendPairs(QList<QPair<QString, QString>>& pairs, const QString& key, const QVariant& value)
{
    if (corvanel::json::isNull(value)) {
        return;
    }
    const int type = value.typeId();
    if (type == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            appendPairs(pairs, QStringLiteral("%1[%2]").arg(key, it.key()), it.value());
        }
    } else if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        const QVariantList list = value.toList();
        for (const QVariant& item : list) {
            appendPairs(pairs, key + QStringLiteral("[]"), item);
        }
    } else if (type == QMetaType::QByteArray) {
        pairs.append({key, QString::fromUtf8(value.toByteArray())});
    } else {
        pairs.append({key, corvanel::json::toString(value)});
    }
}

QUrl urlWithQuery(const QString& url, const QByteArray& query)
{
    QByteArray encoded = QUrl(url).toEncoded();
    if (!query.isEmpty()) {
        encoded += encoded.contains('?') ? '&' : '?';
        encoded += query;
    }
    return QUrl::fromEncoded(encoded);
}

// A relative path, another scheme such as file:, or a URL without a host fails here, and prepare
// turns that into the context's failure text.
bool isSupportedUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QByteArray quotedHeaderValue(const QString& value)
{
    // Quotes and line breaks would end the header field; the rest travels as UTF-8.
    QString safe = value;
    safe.replace(QLatin1Char('"'), QLatin1Char('\''));
    safe.remove(QLatin1Char('\r'));
    safe.remove(QLatin1Char('\n'));
    return '"' + safe.toUtf8() + '"';
}

// ---- TLS ----

#if QT_CONFIG(ssl)
QList<QSslCertificate> extraCaCertificates()
{
    // The parsed certificates are kept between calls, as this runs for each https launch and
    // parsing files each time would be wasteful. The mutex covers all three cache variables, which
    // must change together.
    static std::mutex mutex;
    static QString cachedPath;
    static QDateTime cachedTime;
    static QList<QSslCertificate> cached;

    const QString path = corvanel::UserDefaults::standard().stringValue(kCaBundleKey);
    std::lock_guard lock(mutex);
    if (path.isEmpty()) {
        cachedPath.clear();
        cached.clear();
        return {};
    }
    const QDateTime modified = QFileInfo(path).lastModified();
    // Reads the file again when either the path or its modification time differs, so a bundle
    // replaced in place is picked up without a restart. An unreadable file leaves an empty list in
    // the cache, and the warning is then logged once rather than on each request.
    if (path != cachedPath || modified != cachedTime) {
        cachedPath = path;
        cachedTime = modified;
        cached = QSslCertificate::fromPath(path, QSsl::Pem);
        if (cached.isEmpty()) {
            corvanel::logWarning(QStringLiteral("CLNCommon: no CA certificate could be read from %1").arg(path));
        }
    }
    return cached;
}
#endif

} // namespace

// ---- the runner ----

class CLNRequestRunner {
public:
    // Everything one request needs from prepare to its completion. It is filled in the caller's
    // thread and from startOnMain on touched on the main thread only, which is why its fields have
    // no lock. The waiting line, the queued calls and the slots connected to the reply hold it by
    // shared pointer, so it lives until the last of them is gone.
    struct Context {
        CLNRequestTaskPtr task;
        CLNRequest request;
        QUrl url;
        QByteArray body;
        QByteArray contentType;
        // Filled for a multipart body only. Files named in the parts are opened in buildMultipart
        // at launch, so they must still exist then, which for a waiting picture can be much later.
        QList<CLNMultipartFormData::Part> parts;
        bool multipart = false;
        QString failure; // set when the request cannot start
        QString abortReason; // set when the runner itself stopped the transfer
        QByteArray received; // what was taken off the reply so far
        CLNRequestCompletion completion;
        // Set by the first complete() and never cleared; it keeps the completion to one call and
        // silences late progress signals.
        bool completed = false;
        bool holdsSlot = false; // runs in one of the pictures' places
        qint64 bytesIn = 0; // body bytes received so far
        qint64 bytesOut = 0; // bytes sent so far
        bool stalled = false; // ended by the pictures' own silence watch
    };
    using ContextPtr = std::shared_ptr<Context>;

    // The pictures' pool (main thread): the requests running in its places and those waiting.
    struct PictureLine {
        std::deque<ContextPtr> waiting;
        // Number of contexts whose holdsSlot is set: raised in pumpPictures, lowered in
        // releaseSlot. The two must change together or the pool loses or gains a place for good.
        int running = 0;
    };
    static PictureLine& pictureLine()
    {
        static PictureLine line;
        return line;
    }

    // Replaces the hook kept in the task's private state; an empty function removes it. The lock
    // is needed because the task is also in the hands of the caller, who may use it from another
    // thread.
    static void setWaitingHook(const ContextPtr& ctx, std::function<void()> hook)
    {
        auto& p = priv(ctx->task);
        std::lock_guard lock(p.mutex);
        p.cancelWhileWaiting = std::move(hook);
    }

    // Lets go of what was cancelled while waiting and starts what fits in the free places.
    static void pumpPictures()
    {
        PictureLine& line = pictureLine();
        // Cancelled entries are first moved out of the line and only then failed. fail runs the
        // caller's completion, which may start another picture and so change line.waiting, and
        // that would invalidate the iterator of a loop still walking it.
        std::vector<ContextPtr> cancelled;
        for (auto it = line.waiting.begin(); it != line.waiting.end();) {
            if ((*it)->task->isCancelled()) {
                cancelled.push_back(std::move(*it));
                it = line.waiting.erase(it);
            } else {
                ++it;
            }
        }
        for (const ContextPtr& ctx : cancelled) {
            setWaitingHook(ctx, {});
            fail(ctx, CLNRequestTask::ErrorKind::Cancelled, QStringLiteral("cancelled"),
                 QNetworkReply::OperationCanceledError);
        }
        // The limits are read afresh on each turn, because launch can fail at once and give its
        // place back, and a completion can add to the line. First come, first served.
        while (line.running < CLNCommonNetwork::pictureSlots() && !line.waiting.empty()) {
            ContextPtr ctx = std::move(line.waiting.front());
            line.waiting.pop_front();
            setWaitingHook(ctx, {});
            // Counted before launch, so that a launch that fails straight away finds a place to
            // give back in releaseSlot.
            ++line.running;
            ctx->holdsSlot = true;
            launch(ctx, CLNCommonNetwork::picturesManager());
        }
    }

    static void releaseSlot(const ContextPtr& ctx)
    {
        // A request that never got a place, such as a session request or a picture cancelled in
        // the line, must not lower the count. Clearing the flag below also makes a second call
        // harmless.
        if (!ctx->holdsSlot) {
            return;
        }
        ctx->holdsSlot = false;
        --pictureLine().running;
        // A place freed by an abort is given again a moment later: Qt tears the aborted
        // connection down on its own thread, and a picture handed to the host at once was seen
        // to land on that connection and hang until its own time-out (the server never saw it).
        if (!ctx->abortReason.isEmpty() || ctx->task->isCancelled()) {
            QTimer::singleShot(kPlaceAfterAbortMs, qApp, &CLNRequestRunner::pumpPictures);
            return;
        }
        // After this completion: the next request does not start inside the one that ended.
        corvanel::Dispatch::main(&CLNRequestRunner::pumpPictures);
    }

    static CLNRequestTask::Private& priv(const CLNRequestTaskPtr& task) { return *task->d; }

    static void complete(const ContextPtr& ctx, const QVariant& responseObject)
    {
        // Several paths can end one request; the first wins and later ones return here without a
        // second callback.
        if (ctx->completed) {
            return;
        }
        ctx->completed = true;
        {
            // The task is marked finished and its reply pointer dropped before the completion
            // runs, so nobody reaches a reply that is about to be deleted. The block ends the lock
            // first, leaving the callback free to query the task.
            auto& p = priv(ctx->task);
            std::lock_guard lock(p.mutex);
            p.finished = true;
            p.reply = nullptr;
            p.cancelWhileWaiting = nullptr;
        }
        releaseSlot(ctx);
        if (ctx->task->hasError()) {
            diagnostic(QStringLiteral("CLNCommon: [operation error] %1 = %2")
                           .arg(ctx->task->description(), ctx->task->errorString()));
        }
        // The completion is moved out before the call, so whatever it captured is released as soon
        // as it returns, even though the reply's connections may keep the context alive somewhat
        // longer.
        auto completion = std::move(ctx->completion);
        ctx->completion = nullptr;
        if (completion) {
            completion(ctx->task, responseObject);
        }
    }

    // Records the error on the task first and then completes with an invalid QVariant, so a
    // completion that asks the task for its error already finds it.
    static void fail(const ContextPtr& ctx, CLNRequestTask::ErrorKind kind, const QString& message,
                     QNetworkReply::NetworkError networkError = QNetworkReply::NoError)
    {
        {
            auto& p = priv(ctx->task);
            std::lock_guard lock(p.mutex);
            p.errorKind = kind;
            p.errorString = message;
            p.networkError = networkError;
        }
        complete(ctx, {});
    }

    // Turns the parts into Qt's multipart object. The caller owns the result and must keep it
    // alive until the transfer ends; null means that a file could not be opened, and then nothing
    // is left allocated.
    static QHttpMultiPart* buildMultipart(const ContextPtr& ctx)
    {
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto& part : ctx->parts) {
            QHttpPart http;
            QByteArray disposition = "form-data; name=" + quotedHeaderValue(part.name);
            // A part with a file name or a MIME type is sent as a file: name avatar with file name
            // a.jpg gives form-data; name="avatar"; filename="a.jpg". A part with neither is a
            // plain field without a content type.
            if (!part.fileName.isEmpty() || !part.mimeType.isEmpty()) {
                disposition += "; filename=" + quotedHeaderValue(part.fileName);
                http.setHeader(QNetworkRequest::ContentTypeHeader, part.mimeType);
            }
            http.setRawHeader("Content-Disposition", disposition);
            if (!part.filePath.isEmpty()) {
                // The file is a child of the multipart object, because Qt reads the body device
                // during the transfer and does not take ownership of it. Deleting the multipart
                // object closes and frees each file opened so far.
                auto* file = new QFile(part.filePath, multipart);
                if (!file->open(QIODevice::ReadOnly)) {
                    delete multipart;
                    return nullptr;
                }
                http.setBodyDevice(file);
            } else {
                http.setBody(part.data);
            }
            multipart->append(http);
        }
        return multipart;
    }

    static void startOnMain(const ContextPtr& ctx)
    {
        // A request started from another thread can be cancelled before its queued call gets here.
        // This test comes before the failure test, so such a request is reported as cancelled even
        // when its URL is also unsupported.
        if (ctx->task->isCancelled()) {
            fail(ctx, CLNRequestTask::ErrorKind::Cancelled, QStringLiteral("cancelled"),
                 QNetworkReply::OperationCanceledError);
            return;
        }
        if (!ctx->failure.isEmpty()) {
            fail(ctx, CLNRequestTask::ErrorKind::Transport, ctx->failure, QNetworkReply::ProtocolUnknownError);
            return;
        }
        if (ctx->request.pool == CLNRequest::Pool::Pictures) {
            // A cancel() while it waits reaches the line through the main queue.
            setWaitingHook(ctx, [] { corvanel::Dispatch::main(&CLNRequestRunner::pumpPictures); });
            // The request joins the end of the line even when a place is free; pumpPictures takes
            // from the front, so an earlier one is never overtaken.
            pictureLine().waiting.push_back(ctx);
            pumpPictures();
            return;
        }
        launch(ctx, CLNCommonNetwork::sessionManager());
    }

    // Sends the request and connects everything that can end it. For a picture the caller must
    // already have counted the place. Nothing is returned: the outcome arrives through settle, or
    // through fail when the form cannot be built.
    static void launch(const ContextPtr& ctx, QNetworkAccessManager* manager)
    {
        const CLNRequest& r = ctx->request;
        QNetworkRequest request(ctx->url);
        for (const auto& header : r.headers) {
            request.setRawHeader(header.first, header.second);
        }
        // A negative time-out means the default in force at launch, not at the time of the
        // startRequest call; zero switches the silence limit off, including the pace watch further
        // down.
        const int transferTimeout = r.timeoutMs < 0 ? CLNCommonNetwork::defaultTransferTimeoutMs() : r.timeoutMs;
        // The pictures' pool watches its silence itself (watchPace): a picture waiting for a
        // place, started right after Qt's own time-out ended another on that host, was seen to
        // hang until its own time-out although the server had answered it.
        if (transferTimeout > 0 && r.pool != CLNRequest::Pool::Pictures) {
            request.setTransferTimeout(transferTimeout);
        }
        CLNCommonNetwork::applyTrust(request);
        QNetworkReply* reply = nullptr;
        const QByteArray verb = CLNRequest::methodName(r.method);
        if (ctx->multipart) {
            QHttpMultiPart* multipart = buildMultipart(ctx);
            if (!multipart) {
                fail(ctx, CLNRequestTask::ErrorKind::Transport, QStringLiteral("a file of the form cannot be read"));
                return;
            }
            reply = manager->sendCustomRequest(request, verb, multipart);
            // The reply now owns the form and its open files, so they last as long as Qt may read
            // them and go with reply->deleteLater().
            multipart->setParent(reply);
        } else if (r.method == CLNRequest::Method::Get) {
            reply = manager->get(request);
        } else if (r.method == CLNRequest::Method::Head) {
            reply = manager->head(request);
        } else if (r.method == CLNRequest::Method::Delete && ctx->body.isEmpty()) {
            // deleteResource takes no body, so a Delete that has one falls through to the custom
            // request below, which sends the body and its content type.
            reply = manager->deleteResource(request);
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, ctx->contentType);
            reply = manager->sendCustomRequest(request, verb, ctx->body);
        }

        {
            auto& p = priv(ctx->task);
            std::lock_guard lock(p.mutex);
            p.reply = reply;
        }
        if (r.uploadProgress) {
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                             [ctx](qint64 sent, qint64 total) {
                                 // Aborting or finishing can still emit progress; once the
                                 // completion has run, the caller hears no more of this request.
                                 if (!ctx->completed && ctx->request.uploadProgress) {
                                     ctx->request.uploadProgress(sent, total);
                                 }
                             });
        }
        if (r.downloadProgress) {
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                             [ctx](qint64 received, qint64 total) {
                                 if (!ctx->completed && ctx->request.downloadProgress) {
                                     ctx->request.downloadProgress(received, total);
                                 }
                             });
        }
#if QT_CONFIG(ssl)
        // Only records why the handshake was refused. As ignoreSslErrors is not called, Qt ends
        // the reply with an error and settle reports it.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [ctx](const QList<QSslError>& errors) {
            QStringList texts;
            for (const QSslError& error : errors) {
                texts.append(error.errorString());
            }
            corvanel::logWarning(QStringLiteral("CLNCommon: TLS refused for %1: %2")
                                     .arg(ctx->task->description(), texts.join(QStringLiteral("; "))));
        });
#endif
        watchLimits(ctx, reply);
        if (r.pool == CLNRequest::Pool::Pictures && transferTimeout > 0) {
            // The pace window is never shorter than the silence time-out, so a transfer that is
            // merely quiet is ended by the silence watch, which reports a time-out.
            watchPace(ctx, reply, transferTimeout, std::max(transferTimeout, CLNCommonNetwork::kMinPaceWindowMs));
        }
        // Deletion is deferred because the reply is still emitting this signal. Deleting it also
        // removes the timers and connections that hold the context.
        QObject::connect(reply, &QNetworkReply::finished, reply, [ctx, reply] {
            settle(ctx, reply);
            reply->deleteLater();
        });
        // A cancel() that came between the check above and the reply being recorded.
        if (ctx->task->isCancelled() && !reply->isFinished()) {
            // finished is connected by now, so this abort also ends in settle, which sees the
            // cancelled flag and reports a cancellation.
            reply->abort();
        }
    }

    // Ends a transfer on the runner's own account. The reason must be stored before abort(),
    // because abort makes the reply finish and settle tells the runner's stop from other endings
    // by that text. The first reason stays; a finished reply is left alone.
    static void stop(const ContextPtr& ctx, QNetworkReply* reply, const QString& reason)
    {
        if (!ctx->abortReason.isEmpty() || reply->isFinished()) {
            return;
        }
        ctx->abortReason = reason;
        corvanel::logWarning(QStringLiteral("CLNCommon: %1 stopped: %2").arg(ctx->task->description(), reason));
        reply->abort();
    }

    // The largest body this request takes, given what the reply declared (-1 when nothing).
    static qint64 bodyLimit(const ContextPtr& ctx, qint64 declared)
    {
        const qint64 cap = ctx->request.maxBodyBytes;
        if (cap == CLNRequest::kDownload) {
            // A download may be as long as it declared, up to the fixed maximum. With 10 MB
            // declared the limit is 10 MB, so one byte more stops it; a declared length above the
            // maximum exceeds the returned limit and is refused as soon as the headers arrive.
            return declared >= 0 ? std::min(declared, kMaxDownloadBytes) : kMaxDownloadBytes;
        }
        if (cap >= 0) {
            return cap;
        }
        // A negative cap other than kDownload leaves the limit to the serializer. The fallback
        // must be the same one settle uses, or the limit would belong to a different parser than
        // the one that reads the body.
        const CLNResponseSerializerPtr serializer =
            ctx->request.responseSerializer ? ctx->request.responseSerializer : CLNCommonNetwork::_createJsonSerializer();
        return serializer->maxBodyBytes();
    }

    // A place of the pictures' pool is kept only while the transfer moves: a body trickling a
    // byte a second never stalls Qt's transfer time-out, and six of them held every place for
    // the whole deadline.
    static void watchPace(const ContextPtr& ctx, QNetworkReply* reply, int silenceMs, int windowMs)
    {
        // No byte either way (nor the headers) for the transfer time-out.
        auto* silence = new QTimer(reply);
        silence->setSingleShot(true);
        QObject::connect(silence, &QTimer::timeout, reply, [ctx, reply] {
            // Lets settle report TimeoutError here; a stop for size, pace or deadline is reported
            // as OperationCanceledError.
            ctx->stalled = true;
            stop(ctx, reply, QStringLiteral("no data within the transfer time-out"));
        });
        silence->start(silenceMs);
        // start() without an argument restarts the timer with the same interval, so each sign of
        // life, headers included, opens a full new silence period.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, silence, [silence] { silence->start(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [ctx, silence](qint64 received, qint64) {
            ctx->bytesIn = std::max(ctx->bytesIn, received);
            silence->start();
        });
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [ctx, silence](qint64 sent, qint64) {
            ctx->bytesOut = std::max(ctx->bytesOut, sent);
            silence->start();
        });
        auto* pace = new QTimer(reply);
        // Total moved at the start of the current window, shared so that it survives from one
        // firing of the repeating timer to the next.
        auto windowStart = std::make_shared<qint64>(0);
        QObject::connect(pace, &QTimer::timeout, reply, [ctx, reply, windowStart, windowMs] {
            // Both directions count, so a long upload with no answer yet is not taken for a stuck
            // one.
            const qint64 moved = ctx->bytesIn + ctx->bytesOut;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const qint64 left = length.isValid() ? std::max<qint64>(0, length.toLongLong() - ctx->bytesIn)
                                                 : CLNCommonNetwork::kMinPictureBytesPerWindow;
            // Near the end less than the usual amount is left, so no more than the remainder is
            // asked for. If 300 of 1000 bytes were in at the last tick and 900 are now, 600 moved
            // and 100 are left; at most 100 are needed and the transfer goes on. At least one byte
            // is required, so a reply that has everything but never finishes is stopped too.
            const qint64 needed = std::min(CLNCommonNetwork::kMinPictureBytesPerWindow, std::max<qint64>(left, 1));
            if (moved - *windowStart >= needed) {
                *windowStart = moved;
                return;
            }
            stop(ctx, reply, QStringLiteral("too slow: %1 bytes within %2 ms").arg(moved - *windowStart).arg(windowMs));
        });
        pace->start(windowMs);
    }

    // The overall deadline and the body cap: a server that trickles or never stops answering
    // must not keep a request, or the memory it fills, for good.
    static void watchLimits(const ContextPtr& ctx, QNetworkReply* reply)
    {
        const int deadline =
            ctx->request.deadlineMs < 0 ? CLNCommonNetwork::defaultDeadlineMs() : ctx->request.deadlineMs;
        // Counted from launch, so the time a picture spends waiting for its place is not part of
        // it. Zero leaves the request without a deadline.
        if (deadline > 0) {
            // A timer of the reply's own, gone with it: a single-shot timer outlives its context
            // until it fires, and held the request (its body with it) for the whole deadline.
            auto* timer = new QTimer(reply);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, reply, [ctx, reply, deadline] {
                stop(ctx, reply, QStringLiteral("no complete reply within %1 ms").arg(deadline));
            });
            timer->start(deadline);
        }
        reply->setReadBufferSize(kReadAheadBytes);
        // Tests the declared length and the bytes received separately: the first refuses an
        // oversized reply before its body is read, the second catches a reply that declared
        // nothing or too little.
        auto check = [ctx, reply](qint64 received) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const qint64 declared = length.isValid() ? length.toLongLong() : -1;
            const qint64 limit = bodyLimit(ctx, declared);
            if (declared > limit || received > limit) {
                stop(ctx, reply, QStringLiteral("reply larger than %1 bytes").arg(limit));
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [ctx, check, reply] {
            check(0);
            // The body's room, taken at once: its pages are then touched a piece at a time as
            // the pieces come, not all at the end.
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            // check(0) just above may have stopped the transfer, and then no room should be taken
            // for it.
            if (length.isValid() && ctx->abortReason.isEmpty()) {
                constexpr qint64 kMostReserved = 64 << 20; // a length is only what the server says
                // The smallest of the three wins. With 200 MiB declared and a higher limit, 64 MiB
                // are reserved and the array grows by itself beyond that.
                ctx->received.reserve(qsizetype(std::min({ length.toLongLong(), bodyLimit(ctx, length.toLongLong()), kMostReserved })));
            }
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [check](qint64 received, qint64) { check(received); });
        // Taken as it comes: a body of megabytes (a phone photo) copied out in one piece at the
        // end held the GUI thread for tens of milliseconds.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [ctx, check, reply] {
            // After a stop the body is thrown away in settle, so nothing more is collected.
            if (!ctx->abortReason.isEmpty()) {
                return;
            }
            ctx->received.append(reply->readAll());
            // readAll() above also makes room in the read buffer, without which Qt would stop
            // reading from the socket. The size tested here is what is really held in memory.
            check(ctx->received.size());
        });
    }

    // Qt's error texts name the whole URL, query (and so a token) included.
    static QString scrubbed(QString text, const QUrl& url)
    {
        const QString safe = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
        text.replace(url.toString(), safe);
        text.replace(QString::fromUtf8(url.toEncoded()), safe);
        text.replace(url.toDisplayString(), safe);
        return text;
    }

    // Sorts a finished reply, and the order of the tests decides which error is reported:
    // cancellation, the runner's own stop, Qt's time-out, HTTP status, network error, then the
    // serializer. An abort also sets a network error, so the first two must come before the tests
    // of reply->error().
    static void settle(const ContextPtr& ctx, QNetworkReply* reply)
    {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        // Takes the collected bytes and leaves the context empty, so the body is not held there as
        // well.
        QByteArray body = std::exchange(ctx->received, {});
        if (reply->isOpen() && ctx->abortReason.isEmpty()) {
            // Picks up what arrived since the last readyRead. For a stopped transfer the body is
            // dropped instead, so a truncated one is never handed on.
            body.append(reply->readAll());
        } else {
            body.clear();
        }
        bool cancelled = false;
        {
            // Status, headers and body are stored before any test, so a completion for a failed
            // request, say a 404, can still look at what the server sent. The lock has to end with
            // this block because fail and complete take it again.
            auto& p = priv(ctx->task);
            std::lock_guard lock(p.mutex);
            p.statusCode = status;
            p.contentType = contentType;
            p.body = body;
            p.headers = reply->rawHeaderPairs();
            cancelled = p.cancelled;
        }
        if (cancelled) {
            fail(ctx, CLNRequestTask::ErrorKind::Cancelled, QStringLiteral("cancelled"),
                 QNetworkReply::OperationCanceledError);
            return;
        }
        if (!ctx->abortReason.isEmpty()) {
            fail(ctx, CLNRequestTask::ErrorKind::Transport, ctx->abortReason,
                 ctx->stalled ? QNetworkReply::TimeoutError : QNetworkReply::OperationCanceledError);
            return;
        }
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
            // Not cancelled by anyone: the transfer time-out ended it.
            fail(ctx, CLNRequestTask::ErrorKind::Transport, QStringLiteral("no data within the transfer time-out"),
                 QNetworkReply::TimeoutError);
            return;
        }
        // Tested before reply->error(), because Qt sets an error for 4xx and 5xx as well and these
        // would otherwise be reported as transport failures. Status 0 means that no HTTP answer
        // came, which is left to the next test.
        if (status != 0 && (status < 200 || status > 299)) {
            fail(ctx, CLNRequestTask::ErrorKind::Status, QStringLiteral("HTTP status %1").arg(status), reply->error());
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            fail(ctx, CLNRequestTask::ErrorKind::Transport, scrubbed(reply->errorString(), reply->url()),
                 reply->error());
            return;
        }
        const CLNResponseSerializerPtr serializer =
            ctx->request.responseSerializer ? ctx->request.responseSerializer : CLNCommonNetwork::_createJsonSerializer();
        QString error;
        // An invalid QVariant is the serializer's only sign of failure, so a serializer must
        // return a valid value even for an empty body it accepts.
        const QVariant value = serializer->responseObject(status, contentType, body, &error);
        if (!value.isValid()) {
            fail(ctx, CLNRequestTask::ErrorKind::Serialization, error);
            return;
        }
        complete(ctx, value);
    }

    // Does all the work that needs no network, in the thread that called startRequest. An
    // unsupported URL is noted in failure instead of being reported here, so the caller still gets
    // a task and hears of it through the completion.
    static ContextPtr prepare(CLNRequest request, CLNRequestCompletion completion)
    {
        auto ctx = std::make_shared<Context>();
        ctx->completion = std::move(completion);
        // These requests carry their parameters in the URL. Raw belongs here whatever the method,
        // because its body is already fixed and has no room for them.
        const bool queryOnly = request.method == CLNRequest::Method::Get
            || request.method == CLNRequest::Method::Head || request.method == CLNRequest::Method::Delete
            || request.encoding == CLNRequest::Encoding::Raw;
        const QByteArray query = CLNCommonNetwork::queryStringFromParameters(request.parameters);
        if (queryOnly) {
            ctx->url = urlWithQuery(request.url, query);
            if (request.encoding == CLNRequest::Encoding::Raw) {
                ctx->body = request.rawBody;
                ctx->contentType = request.rawContentType;
            }
        } else {
            ctx->url = urlWithQuery(request.url, {});
            switch (request.encoding) {
            case CLNRequest::Encoding::Form:
                ctx->body = query;
                ctx->contentType = "application/x-www-form-urlencoded";
                break;
            case CLNRequest::Encoding::Json:
                // Takes the parameters as they are: nesting and nulls reach the JSON, whereas the
                // form encodings flatten the one and drop the other.
                ctx->body = QJsonDocument::fromVariant(request.parameters).toJson(QJsonDocument::Compact);
                ctx->contentType = "application/json";
                break;
            case CLNRequest::Encoding::Multipart: {
                ctx->multipart = true;
                CLNMultipartFormData form;
                QList<QPair<QString, QString>> pairs;
                for (auto it = request.parameters.cbegin(); it != request.parameters.cend(); ++it) {
                    appendPairs(pairs, it.key(), it.value());
                }
                for (const auto& pair : pairs) {
                    form.appendPartWithFormData(pair.second.toUtf8(), pair.first);
                }
                if (request.buildBody) {
                    // Called right here, in the caller's thread and before startRequest returns.
                    // The parts it adds follow the ordinary parameters.
                    request.buildBody(form);
                }
                ctx->parts = form.parts();
                break;
            }
            case CLNRequest::Encoding::Raw:
                // The branch above has already taken Raw, so this label only completes the switch.
                break;
            }
        }
        if (!isSupportedUrl(ctx->url)) {
            // The query is left out because for Get, Head, Delete and Raw it holds the parameters,
            // which do not belong in an error text.
            ctx->failure = QStringLiteral("unsupported URL \"%1\"")
                               .arg(ctx->url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
        }
        ctx->task = std::make_shared<CLNRequestTask>(g_nextTaskId++, CLNRequest::methodName(request.method),
                                                     ctx->url, request.parameters);
        // Moved last, since the task's constructor above still reads the method and the parameters
        // from it.
        ctx->request = std::move(request);
        return ctx;
    }
};

// ---- CLNCommonNetwork ----

QSslConfiguration CLNCommonNetwork::tlsConfiguration()
{
    // Starts from a copy of Qt's default, so the extra certificates add to the system's own
    // instead of replacing them, and the process-wide default stays as it was.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
#if QT_CONFIG(ssl)
    const QList<QSslCertificate> extra = extraCaCertificates();
    if (!extra.isEmpty()) {
        tls.addCaCertificates(extra);
    }
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
#endif
    return tls;
}

// Gives an https request the extra certificates. A plain http request, or one without a configured
// bundle, is left untouched and runs with Qt's default configuration.
void CLNCommonNetwork::applyTrust(QNetworkRequest& request)
{
#if QT_CONFIG(ssl)
    if (request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        return;
    }
    const QList<QSslCertificate> extra = extraCaCertificates();
    if (!extra.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extra);
        request.setSslConfiguration(tls);
    }
#else
    Q_UNUSED(request);
#endif
}

namespace {

// Runs first in the application's destructor. Deleted later, among the application's children,
// a manager with a connection still open leaves the objects of Qt's HTTP thread behind.
void deleteManagers()
{
    // The pointers are taken and cleared under the lock but deleted after it, so the mutex is not
    // held while the destructors run. A second run finds both null, and deleting null does
    // nothing.
    QNetworkAccessManager* session = nullptr;
    QNetworkAccessManager* pictures = nullptr;
    {
        std::lock_guard lock(g_managerMutex);
        session = g_manager;
        pictures = g_picturesManager;
        g_manager = nullptr;
        g_picturesManager = nullptr;
    }
    delete pictures;
    delete session;
}

// The manager of that slot, made on first use (under g_managerMutex).
QNetworkAccessManager* managerIn(QPointer<QNetworkAccessManager>& slot)
{
    if (!slot) {
        // Made without a parent, because an object with a parent cannot be moved to another
        // thread.
        auto* manager = new QNetworkAccessManager();
        QCoreApplication* app = QCoreApplication::instance();
        if (app) {
            // Registered once for each manager made, so deleteManagers may run more than once at
            // exit; it is written to allow that.
            qAddPostRoutine(deleteManagers);
        }
        if (app && QThread::currentThread() != app->thread()) {
            manager->moveToThread(app->thread());
            // A parent must live in the same thread as its child, so setParent is left to the main
            // thread. By then the manager or the application may be gone, hence the guard and the
            // second look at the instance.
            QPointer<QNetworkAccessManager> guard(manager);
            corvanel::Dispatch::main([guard] {
                if (guard && QCoreApplication::instance()) {
                    guard->setParent(QCoreApplication::instance());
                }
            });
        } else if (app) {
            // Goes with the application, so no transfer outlives the event loop.
            manager->setParent(app);
        }
        slot = manager;
    }
    return slot;
}

} // namespace

QNetworkAccessManager* CLNCommonNetwork::sessionManager()
{
    std::lock_guard lock(g_managerMutex);
    return managerIn(g_manager);
}

QNetworkAccessManager* CLNCommonNetwork::picturesManager()
{
    std::lock_guard lock(g_managerMutex);
    return managerIn(g_picturesManager);
}

void CLNCommonNetwork::setPictureSlots(int count)
{
    // At least one place, as with none the waiting pictures would never start. Lowering the number
    // stops nothing that runs: going from 6 to 2 with 5 running, the next one starts when only 1
    // is left. The pump is for a raised number, whose new places can be filled at once.
    g_pictureSlots = std::max(1, count);
    corvanel::Dispatch::main(&CLNRequestRunner::pumpPictures);
}

int CLNCommonNetwork::pictureSlots()
{
    return g_pictureSlots;
}

// Reads the line without a lock, as picturesWaiting does, so both are for the main thread.
int CLNCommonNetwork::picturesRunning()
{
    return CLNRequestRunner::pictureLine().running;
}

int CLNCommonNetwork::picturesWaiting()
{
    return int(CLNRequestRunner::pictureLine().waiting.size());
}

// May be called from any thread. On the main thread a request with a usable URL is started within
// the call; otherwise the start is queued there. The completion runs on the main thread in both
// cases, and the task is returned for watching or cancelling.
CLNRequestTaskPtr CLNCommonNetwork::startRequest(CLNRequest request, CLNRequestCompletion completion)
{
    auto ctx = CLNRequestRunner::prepare(std::move(request), std::move(completion));
    CLNRequestTaskPtr task = ctx->task;
    if (corvanel::Dispatch::isMainThread() && ctx->failure.isEmpty()) {
        CLNRequestRunner::startOnMain(ctx);
    } else {
        // Also a request that cannot start completes later, never inside this call.
        corvanel::Dispatch::main([ctx] { CLNRequestRunner::startOnMain(ctx); });
    }
    return task;
}

// Negative values become 0, which switches the limit off. Requests already launched keep their old
// limits; those still waiting for a place get the new ones, unless they carry their own.
void CLNCommonNetwork::setDefaultTimeouts(int transferTimeoutMs, int deadlineMs)
{
    g_transferTimeoutMs = std::max(0, transferTimeoutMs);
    g_deadlineMs = std::max(0, deadlineMs);
}

int CLNCommonNetwork::defaultTransferTimeoutMs()
{
    return g_transferTimeoutMs;
}

int CLNCommonNetwork::defaultDeadlineMs()
{
    return g_deadlineMs;
}

CLNResponseSerializerPtr CLNCommonNetwork::_createJsonSerializer()
{
    return std::make_shared<CLNJsonResponseSerializer>();
}

CLNResponseSerializerPtr CLNCommonNetwork::createRawSerializer()
{
    return std::make_shared<CLNRawResponseSerializer>();
}

QString CLNCommonNetwork::joinURL(const QString& base, const QString& path)
{
    if (path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return path;
    }
    QString trimmedPath = path;
    while (trimmedPath.startsWith(QLatin1Char('/'))) {
        trimmedPath.remove(0, 1);
    }
    if (base.endsWith(QLatin1Char('/'))) {
        return base + trimmedPath;
    }
    return base + QLatin1Char('/') + trimmedPath;
}

// Puts ".big" before each ".jpg" in the address, so "a.jpg" becomes "a.big.jpg" and an address
// without ".jpg" comes back unchanged. Apply it only once: a second pass would give
// "a.big.big.jpg".
QUrl CLNCommonNetwork::bigAvatarURL(const QUrl& avatar)
{
    if (avatar.isEmpty()) {
        return {};
    }
    QString text = avatar.toString();
    text.replace(QLatin1String(".jpg"), QLatin1String(".big.jpg"));
    return QUrl(text);
}

QString CLNCommonNetwork::absURLFromPath(const QString& path)
{
    return joinURL(CLNCommonConfig::serverURL(), path);
}

CLNRequestTaskPtr CLNCommonNetwork::commonPostRequest(const QString& path, const QVariantMap& parameters,
                                                      CLNRequestCompletion result)
{
    CLNRequest request;
    request.method = CLNRequest::Method::Post;
    request.url = absURLFromPath(path);
    request.parameters = corvanel::dictionaryWithRequestParam(parameters);
    request.encoding = CLNRequest::Encoding::Form;
    request.responseSerializer = _createJsonSerializer();
    // Stands between startRequest and the caller's callback. A failed request reaches the caller
    // as an invalid QVariant, with the reason on the task. Other replies are passed on whatever
    // their result code, so the caller still has to test it, for instance with checkErrorAbsent.
    return startRequest(std::move(request), [result](const CLNRequestTaskPtr& task, const QVariant& reply) {
        if (task->hasError() || !reply.isValid()) {
            if (result) {
                result(task, QVariant());
            }
            return;
        }
        // Reply bodies are not logged: a login reply carries the new token.
        diagnostic(QStringLiteral("CLNCommon: 请求[%1]返回 result=%2")
                       .arg(task->description(),
                            corvanel::json::toString(corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("result")))));
        // When the server has ended the session, result is not called at all; the
        // kNotifyForceLogout notification takes its place. Code that waits for result, such as a
        // busy indicator, has to listen for that as well.
        if (checkForceLogout(reply)) {
            return;
        }
        if (result) {
            result(task, reply);
        }
    });
}

// Only a map can report an error: {"result": 1} is true, while {"result": 0} and a map without the
// field are false. Null and anything other than a map, a list for example, count as free of error,
// so a request that failed outright must be recognised by its task.
bool CLNCommonNetwork::checkErrorAbsent(const QVariant& reply)
{
    if (corvanel::json::isNull(reply) || reply.typeId() != QMetaType::QVariantMap) {
        return true;
    }
    const QVariant result = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("result"));
    return !corvanel::json::isNull(result) && corvanel::json::toInt(result) == 1;
}

// Result codes 8 and 9 both mean a forced logout here. A reply that is not a map has no code and
// is never one.
bool CLNCommonNetwork::isForceLogoutReply(const QVariant& reply)
{
    if (corvanel::json::isNull(reply) || reply.typeId() != QMetaType::QVariantMap) {
        return false;
    }
    const int result = corvanel::json::toInt(corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("result")));
    return result == 8 || result == 9;
}

// Prefers the server's own text and falls back to a translatable one, so the notification never
// carries an empty message.
QString CLNCommonNetwork::forceLogoutMessage(const QVariant& reply)
{
    const QString msg = corvanel::json::toString(corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("msg")));
    if (!msg.isEmpty()) {
        return msg;
    }
    return QCoreApplication::translate("CLNCommon", "您的账号在另一台设备登录，请重新登录");
}

// Not a mere test: a matching reply also switches the logout mode on and posts the notification,
// so call it once for each reply. isForceLogoutReply gives the answer without these effects.
bool CLNCommonNetwork::checkForceLogout(const QVariant& reply)
{
    if (!isForceLogoutReply(reply)) {
        return false;
    }
    // Set before the notification is posted, so an observer that asks for the mode already finds
    // it on.
    CLNCommonConfig::setForceLogoutMode(true);
    const QVariantMap userInfo{{kNotifyKeyMsg, forceLogoutMessage(reply)}};
    corvanel::logInfo(QStringLiteral("CLNCommon: the server ended the session"));
    auto& center = corvanel::NotificationCenter::defaultCenter();
    if (corvanel::Dispatch::isMainThread()) {
        center.post(kNotifyForceLogout, userInfo);
    } else {
        center.postOnMain(kNotifyForceLogout, userInfo);
    }
    return true;
}

// Builds the text used both as a URL query and as a form body. Keys come in the map's sorted
// order, so equal parameters give equal text: b="2" and a=["x", "y z"] become
// a%5B%5D=x&a%5B%5D=y%20z&b=2. The brackets are encoded along with the key, and a space is %20,
// not a plus sign.
QByteArray CLNCommonNetwork::queryStringFromParameters(const QVariantMap& parameters)
{
    QList<QPair<QString, QString>> pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        appendPairs(pairs, it.key(), it.value());
    }
    QByteArray query;
    for (const auto& pair : pairs) {
        if (!query.isEmpty()) {
            query += '&';
        }
        query += percentEncoded(pair.first) + '=' + percentEncoded(pair.second);
    }
    return query;
}
