#pragma once

#include "clncommondevezorur_export.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

// The pieces of one HTTP request of the shared session (CLNCommonNetwork::startRequest):
// the description, its reply reader, the multipart form builder and the task handle.

// Reads the body of a finished reply into the value handed to the completion. Each request
// carries its own reader, so requests of different libraries never share one.
class CLNCOMMONDEVEZORUR_EXPORT CLNResponseSerializer {
public:
    virtual ~CLNResponseSerializer();
    // The decoded value, or an invalid QVariant with `error` set. Statuses outside 200-299
    // are refused by every reader.
    virtual QVariant responseObject(int statusCode, const QString& contentType,
                                    const QByteArray& body, QString* error) const = 0;
    // The largest body this reader takes; a longer reply is aborted as it arrives.
    virtual qint64 maxBodyBytes() const;
};
using CLNResponseSerializerPtr = std::shared_ptr<const CLNResponseSerializer>;

// JSON objects and arrays into QVariantMap / QVariantList; JSON null stays a null QVariant.
// An empty body decodes to nothing (an error).
class CLNCOMMONDEVEZORUR_EXPORT CLNJsonResponseSerializer : public CLNResponseSerializer {
public:
    // application/json, text/json, text/javascript, text/plain, text/html.
    CLNJsonResponseSerializer();
    explicit CLNJsonResponseSerializer(QSet<QString> acceptableContentTypes);

    QSet<QString> acceptableContentTypes() const { return m_types; }
    QVariant responseObject(int statusCode, const QString& contentType, const QByteArray& body,
                            QString* error) const override;
    qint64 maxBodyBytes() const override;

private:
    QSet<QString> m_types;
};

// The body bytes as they are (a QByteArray, possibly empty), for any content type.
class CLNCOMMONDEVEZORUR_EXPORT CLNRawResponseSerializer : public CLNResponseSerializer {
public:
    QVariant responseObject(int statusCode, const QString& contentType, const QByteArray& body,
                            QString* error) const override;
    qint64 maxBodyBytes() const override;
};

// Caps of the reply readers: a JSON reply and a picture or other small file held in memory.
inline constexpr qint64 kMaxJsonReplyBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxRawReplyBytes = 64 * 1024 * 1024;
// A download held in memory: no more than its declared Content-Length, and this without one.
inline constexpr qint64 kMaxDownloadBytes = 512LL * 1024 * 1024;

// The parts of a multipart/form-data body, collected on the caller's thread.
class CLNCOMMONDEVEZORUR_EXPORT CLNMultipartFormData {
public:
    struct Part {
        QString name;
        QString fileName;  // empty for a plain form field
        QString mimeType;  // empty for a plain form field
        QByteArray data;
        QString filePath;  // streamed from disk when set (data unused)
    };

    void appendPartWithFormData(const QByteArray& data, const QString& name);
    void appendPartWithFileData(const QByteArray& data, const QString& name,
                                const QString& fileName, const QString& mimeType);
    // False (and nothing appended) when the file cannot be read.
    bool appendPartWithFileURL(const QString& filePath, const QString& name,
                               const QString& fileName, const QString& mimeType);

    const QList<Part>& parts() const { return m_parts; }

private:
    QList<Part> m_parts;
};

struct CLNCOMMONDEVEZORUR_EXPORT CLNRequest {
    enum class Method { Get, Post, Put, Delete, Head };
    // How the parameters travel in a POST or PUT. GET, DELETE and HEAD always put them in
    // the query.
    enum class Encoding { Form, Json, Multipart, Raw };

    Method method = Method::Get;
    QString url; // absolute http:// or https:// URL; may carry its own query
    QVariantMap parameters;
    Encoding encoding = Encoding::Form;
    // Multipart: runs synchronously on the calling thread after the parameters became form
    // fields; appends the file parts.
    std::function<void(CLNMultipartFormData&)> buildBody;
    // Raw: the body and its content type; the parameters then go to the query.
    QByteArray rawBody;
    QByteArray rawContentType = "application/octet-stream";
    QList<QPair<QByteArray, QByteArray>> headers;
    // Null: a JSON reader.
    CLNResponseSerializerPtr responseSerializer;
    // Called on the main thread.
    std::function<void(qint64 sent, qint64 total)> uploadProgress;
    std::function<void(qint64 received, qint64 total)> downloadProgress;
    // Longest wait for the next bytes either way (connect, upload, reply); -1 takes the
    // session's default (CLNCommonNetwork::setDefaultTimeouts), 0 waits for good.
    int timeoutMs = -1;
    // Longest time the whole request may take; -1 the session's default, 0 none.
    int deadlineMs = -1;
    // The largest reply body taken: -1 the reader's cap; kDownload: the declared
    // Content-Length, else kMaxDownloadBytes. Past it the transfer is aborted.
    static constexpr qint64 kDownload = -2;
    qint64 maxBodyBytes = -1;
    // The connections a request takes. Session: the session's own (login, logout, checks,
    // messages, the directory). Pictures: pictures and file bodies, on connections of their own
    // and at most CLNCommonNetwork::pictureSlots() at once, the others waiting, first asked first
    // run; one of them that crawls (less than CLNCommonNetwork::kMinPictureBytesPerWindow within
    // a transfer time-out) fails, giving its place to the next.
    enum class Pool { Session, Pictures };
    Pool pool = Pool::Session;

    static QByteArray methodName(Method method);
};

// A request under way or done. Shared by the caller and the session; safe to read and
// cancel from any thread.
class CLNCOMMONDEVEZORUR_EXPORT CLNRequestTask {
public:
    enum class ErrorKind {
        None,
        Transport,     // no connection, TLS failure, time-out, bad URL
        Status,        // HTTP status outside 200-299 (the body is kept)
        Serialization, // the reply reader refused the body or its content type
        Cancelled,
    };

    CLNRequestTask(quint64 identifier, const QByteArray& method, const QUrl& url,
                   const QVariantMap& parameters);
    ~CLNRequestTask();
    CLNRequestTask(const CLNRequestTask&) = delete;
    CLNRequestTask& operator=(const CLNRequestTask&) = delete;

    quint64 identifier() const;
    QByteArray method() const;
    QUrl url() const;
    // The parameters as first sent (before encoding).
    QVariantMap parameters() const;

    bool isFinished() const;
    bool isCancelled() const;
    // Stops the transfer; the completion then runs once on the main thread with the
    // Cancelled error. No effect on a finished task.
    void cancel();

    // 0 until a status arrived.
    int statusCode() const;
    QString contentType() const;
    QByteArray responseData() const;
    QByteArray rawHeader(const QByteArray& name) const;

    bool hasError() const;
    ErrorKind errorKind() const;
    QNetworkReply::NetworkError networkError() const;
    QString errorString() const;

    // The request for diagnostics: method and URL without its query (which may carry a token).
    QString description() const;

private:
    friend class CLNRequestRunner;
    struct Private;
    std::unique_ptr<Private> d;
};
using CLNRequestTaskPtr = std::shared_ptr<CLNRequestTask>;

// (task, decoded reply); the reply is an invalid QVariant when the task failed.
using CLNRequestCompletion = std::function<void(const CLNRequestTaskPtr& task, const QVariant& responseObject)>;
