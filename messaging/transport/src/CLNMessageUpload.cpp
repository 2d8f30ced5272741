// Chunked upload and the group picture of CLNMessageNetwork.
#include "MessagingLog.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNMessage/CLNMessageEncoding.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>

#include <QCryptographicHash>
#include <QFile>
#include <QPair>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace {

QUrl storageURL(const QString& endpoint, const QList<QPair<QString, QString>>& items)
{
    QUrl url(CLNMessageNetwork::resourceServerAddress() + QStringLiteral("storage/file/") + endpoint);
    QUrlQuery query;
    for (const auto& item : items) {
        // Every value fully percent-encoded: "+" and "&" in a file name reach the server as sent.
        query.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    }
    url.setQuery(query);
    return url;
}

QString token()
{
    return CLNCommonConfig::currentUserToken();
}

QUrl urlOf(const QVariantMap& map, const QString& key)
{
    const QString text = corvanel::json::toString(corvanel::objectForKeyNullSafe(map, key));
    return text.isEmpty() ? QUrl() : QUrl(text);
}

QString stringOf(const QVariantMap& map, const QString& key)
{
    return corvanel::json::toString(corvanel::objectForKeyNullSafe(map, key));
}

} // namespace

QByteArray CLNMessageNetwork::contentRange(qint64 first, qint64 last, qint64 total)
{
    return QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(total).toLatin1();
}

QUrl CLNMessageNetwork::uploadPositionURL(const QString& fileToken)
{
    return storageURL(QStringLiteral("getChunkedFile"),
        {
            { QStringLiteral("fileToken"), fileToken },
            { QStringLiteral("token"), token() },
        });
}

QUrl CLNMessageNetwork::uploadChunkURL(
    const QString& fileToken, const QString& fileName, const QString& fromType)
{
    return storageURL(QStringLiteral("saveChunkedFile"),
        {
            { QStringLiteral("lang"), I18NUtil::localeStr() },
            { QStringLiteral("fileToken"), fileToken },
            { QStringLiteral("fileName"), fileName },
            { QStringLiteral("token"), token() },
            { QStringLiteral("fromType"), fromType },
        });
}

QUrl CLNMessageNetwork::uploadAvatarURL(const QString& oldFileId)
{
    return storageURL(QStringLiteral("updateheadimg"),
        {
            { QStringLiteral("lang"), I18NUtil::localeStr() },
            { QStringLiteral("token"), token() },
            { QStringLiteral("type"), QStringLiteral("group") },
            { QStringLiteral("fileId"), oldFileId },
        });
}

QUrl CLNMessageNetwork::uploadSmallFileURL(const QString& fromType)
{
    return storageURL(QStringLiteral("savefile"),
        {
            { QStringLiteral("lang"), I18NUtil::localeStr() },
            { QStringLiteral("token"), token() },
            { QStringLiteral("fromType"), fromType },
        });
}

void CLNMessageNetwork::uploadFile(
    const QByteArray& data, const QString& fileName, UploadResult result, Progress progress)
{
    uploadFile(data, fileName, QStringLiteral("chat"), std::move(result), std::move(progress));
}

void CLNMessageNetwork::uploadFile(const QByteArray& data, const QString& fileName, const QString& fromType,
    UploadResult result, Progress progress)
{
    messaging::diagnostic(QStringLiteral("文件现在统一使用分块儿上传"));
    _uploadBigFile(data, fileName, fromType, std::move(result), std::move(progress));
}

void CLNMessageNetwork::_uploadBigFile(const QByteArray& data, const QString& fileName,
    const QString& fromType, UploadResult result, Progress progress)
{
    const QString fileToken = CLNMessageEncoding::MD5HexDigest(data);
    messaging::diagnostic(QStringLiteral("分块上传，获取文件Token = %1").arg(fileToken));
    _uploadPosition(fileToken, [=](bool, qint64 position, const QString& fileId, const QUrl& fileUrl) {
        // The server already holds the whole file: nothing to send.
        if (!fileId.isEmpty()) {
            if (result) {
                result(true, fileId, fileUrl);
            }
            return;
        }
        messaging::diagnostic(QStringLiteral("上次上传位置 = %1").arg(position));
        _uploadChuckLoop(data, fileName, fileToken, position, fromType, result, progress);
    });
}

void CLNMessageNetwork::_uploadPosition(const QString& fileToken, PositionResult result)
{
    commonPostRequest(uploadPositionURL(fileToken).toString(QUrl::FullyEncoded), {},
        [result](const CLNRequestTaskPtr&, const QVariant& reply) {
            const QVariant resObj = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("resObj"));
            if (resObj.typeId() != QMetaType::QVariantMap) {
                result(false, 0, {}, {});
                return;
            }
            const QVariantMap position = resObj.toMap();
            result(true,
                corvanel::json::toInt64(
                    corvanel::objectForKeyNullSafe(position, QStringLiteral("fileLength"))),
                stringOf(position, QStringLiteral("fileId")), urlOf(position, QStringLiteral("fileUrl")));
        });
}

CLNRequestTaskPtr CLNMessageNetwork::_uploadChuckFromData(const QByteArray& data, const QString& fileName,
    const QString& fileToken, qint64 uploadLocation, const QString& fromType, Result result)
{
    const qint64 length = data.size();
    // Unsigned, so a negative position counts as past the end.
    if (quint64(uploadLocation) >= quint64(length)) {
        if (result) {
            result(nullptr, QVariantMap { { QStringLiteral("success"), false } });
        }
        return nullptr;
    }
    const qint64 pieceLength = std::min(kChunkSize, length - uploadLocation);
    messaging::diagnostic(
        QStringLiteral("分块上传文件，起始位置 = %1, 长度 = %2").arg(uploadLocation).arg(pieceLength));
    const QUrl url = uploadChunkURL(fileToken, fileName, fromType);
    const QByteArray range = contentRange(uploadLocation, uploadLocation + pieceLength - 1, length);
    messaging::diagnostic(QStringLiteral("content-range = %1").arg(QString::fromLatin1(range)));

    CLNRequest request;
    request.method = CLNRequest::Method::Post;
    request.url = url.toString(QUrl::FullyEncoded);
    request.encoding = CLNRequest::Encoding::Raw;
    request.rawBody = data.mid(uploadLocation, pieceLength);
    request.rawContentType = "application/json;charset=utf-8";
    request.headers.append({ "content-range", range });
    request.responseSerializer = _createJsonSerializer();
    CLNRequestTaskPtr task = CLNCommonNetwork::startRequest(
        std::move(request), [result](const CLNRequestTaskPtr&, const QVariant& reply) {
            _commonSuccess(nullptr, reply, result);
        });
    // Method, path and offsets only: the URL's query carries the session token.
    corvanel::logInfo(QStringLiteral("task = POST /%1 offset %2 length %3 of %4")
                          .arg(url.path().mid(1))
                          .arg(uploadLocation)
                          .arg(pieceLength)
                          .arg(length));
    return task;
}

void CLNMessageNetwork::_uploadChuckLoop(const QByteArray& data, const QString& fileName,
    const QString& fileToken, qint64 position, const QString& fromType, UploadResult result,
    Progress progress)
{
    const auto fail = [result] {
        if (result) {
            result(false, {}, {});
        }
    };
    _uploadChuckFromData(
        data, fileName, fileToken, position, fromType, [=](const CLNRequestTaskPtr&, const QVariant& reply) {
            const QVariantMap map = reply.toMap();
            if (!corvanel::json::toBool(corvanel::objectForKeyNullSafe(map, QStringLiteral("success")))) {
                fail();
                return;
            }
            const QString fileId = stringOf(map, QStringLiteral("fileId"));
            const qint64 start
                = corvanel::json::toInt64(corvanel::objectForKeyNullSafe(map, QStringLiteral("start")));
            const QUrl fileUrl = urlOf(map, QStringLiteral("fileUrl"));
            const qint64 total = data.size();
            if (!fileId.isEmpty()) {
                if (progress) {
                    progress(total, total);
                }
                if (result) {
                    result(true, fileId, fileUrl);
                }
                return;
            }
            if (start <= 0) {
                fail();
                return;
            }
            // A server that keeps naming a position already sent would make this loop forever.
            if (start <= position) {
                corvanel::logWarning(
                    QStringLiteral("分块上传: the server asked for offset %1 again after %2; upload stopped")
                        .arg(start)
                        .arg(position));
                fail();
                return;
            }
            // Nothing is left to send, yet no file id came: progress must not pass the length.
            if (start >= total) {
                corvanel::logWarning(
                    QStringLiteral("分块上传: the server asked for offset %1 of %2 bytes; upload stopped")
                        .arg(start)
                        .arg(total));
                fail();
                return;
            }
            if (progress) {
                progress(start, total);
            }
            _uploadChuckLoop(data, fileName, fileToken, start, fromType, result, progress);
        });
}

namespace {

// One file of a streamed upload: its length and token, read piece by piece.
struct StreamedFile {
    QString path;
    QString fileName;
    QString fileToken;
    qint64 length = 0;
    CLNMessageNetwork::UploadResult result;
    CLNMessageNetwork::Progress progress;
    std::shared_ptr<const std::atomic_bool> cancelled;

    bool wanted() const { return !cancelled || !cancelled->load(); }

    void fail() const
    {
        if (result) {
            result(false, {}, {});
        }
    }
    // The piece at the offset; empty when the file can no longer be read as it was.
    QByteArray piece(qint64 offset, qint64 size) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() != length || !file.seek(offset)) {
            return {};
        }
        const QByteArray bytes = file.read(size);
        return bytes.size() == size ? bytes : QByteArray();
    }
};
using StreamedFilePtr = std::shared_ptr<const StreamedFile>;

// The length and MD5 of the file at `path` now; length -1 when it cannot be read.
QPair<qint64, QString> fileDigest(const QString& path)
{
    QFile source(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!source.open(QIODevice::ReadOnly) || !hash.addData(&source)) {
        return { -1, QString() };
    }
    return { source.size(), QString::fromLatin1(hash.result().toHex()) };
}

// Runs `done` on the main thread when the file still is what was announced; else the upload
// fails (a later send reads the file afresh, with its new token).
void finishIfUnchanged(const StreamedFilePtr& file, std::function<void()> done)
{
    corvanel::Dispatch::global([file, done = std::move(done)] {
        const QPair<qint64, QString> now = fileDigest(file->path);
        const bool unchanged = now.first == file->length && now.second == file->fileToken;
        corvanel::Dispatch::main([file, done, unchanged] {
            if (!unchanged) {
                corvanel::logWarning(QStringLiteral("分块上传: the file changed while it was sent; the send failed"));
                file->fail();
                return;
            }
            done();
        });
    });
}

void streamPieces(const StreamedFilePtr& file, qint64 position)
{
    if (!file->wanted()) {
        file->fail();
        return;
    }
    const qint64 pieceLength = std::min(CLNMessageNetwork::kChunkSize, file->length - position);
    const QByteArray body = position >= 0 && position < file->length ? file->piece(position, pieceLength) : QByteArray();
    if (body.isEmpty()) {
        corvanel::logWarning(QStringLiteral("分块上传: the file changed or went while it was sent; upload stopped"));
        file->fail();
        return;
    }
    const QUrl url = CLNMessageNetwork::uploadChunkURL(file->fileToken, file->fileName, QStringLiteral("chat"));
    CLNRequest request;
    request.method = CLNRequest::Method::Post;
    request.url = url.toString(QUrl::FullyEncoded);
    request.encoding = CLNRequest::Encoding::Raw;
    request.rawBody = body;
    request.rawContentType = "application/json;charset=utf-8";
    request.headers.append(
        { "content-range", CLNMessageNetwork::contentRange(position, position + pieceLength - 1, file->length) });
    request.responseSerializer = CLNMessageNetwork::_createJsonSerializer();
    corvanel::logInfo(QStringLiteral("task = POST /%1 offset %2 length %3 of %4")
                          .arg(url.path().mid(1))
                          .arg(position)
                          .arg(pieceLength)
                          .arg(file->length));
    CLNCommonNetwork::startRequest(std::move(request), [file, position](const CLNRequestTaskPtr&, const QVariant& raw) {
        CLNMessageNetwork::_commonSuccess(nullptr, raw, [file, position](const CLNRequestTaskPtr&, const QVariant& reply) {
            const QVariantMap map = reply.toMap();
            if (!corvanel::json::toBool(corvanel::objectForKeyNullSafe(map, QStringLiteral("success")))) {
                file->fail();
                return;
            }
            const QString fileId = stringOf(map, QStringLiteral("fileId"));
            if (!fileId.isEmpty()) {
                const QUrl fileUrl = urlOf(map, QStringLiteral("fileUrl"));
                // The pieces were read one by one: only a file that still has the length and
                // digest it started with was sent as it is.
                finishIfUnchanged(file, [file, fileId, fileUrl] {
                    if (file->progress) {
                        file->progress(file->length, file->length);
                    }
                    if (file->result) {
                        file->result(true, fileId, fileUrl);
                    }
                });
                return;
            }
            const qint64 start = corvanel::json::toInt64(corvanel::objectForKeyNullSafe(map, QStringLiteral("start")));
            // The same guards as the in-memory upload: no loop on a repeated or impossible offset.
            if (start <= position || start >= file->length) {
                corvanel::logWarning(QStringLiteral("分块上传: the server asked for offset %1 after %2 of %3; upload stopped")
                                         .arg(start)
                                         .arg(position)
                                         .arg(file->length));
                file->fail();
                return;
            }
            if (file->progress) {
                file->progress(start, file->length);
            }
            streamPieces(file, start);
        });
    });
}

} // namespace

void CLNMessageNetwork::uploadFileAtPath(const QString& path, const QString& fileName, UploadResult result,
    Progress progress, std::shared_ptr<const std::atomic_bool> cancelled)
{
    auto file = std::make_shared<StreamedFile>();
    file->cancelled = std::move(cancelled);
    file->path = path;
    file->fileName = fileName;
    file->result = std::move(result);
    file->progress = std::move(progress);
    // The token reads the whole file: off the main thread.
    corvanel::Dispatch::global([file] {
        const QPair<qint64, QString> digest = fileDigest(file->path);
        file->length = std::max<qint64>(digest.first, 0);
        file->fileToken = digest.second;
        corvanel::Dispatch::main([file] {
            const StreamedFilePtr streamed = file;
            if (streamed->length <= 0 || !streamed->wanted()) {
                streamed->fail();
                return;
            }
            messaging::diagnostic(QStringLiteral("分块上传，获取文件Token = %1").arg(streamed->fileToken));
            _uploadPosition(streamed->fileToken, [streamed](bool, qint64 position, const QString& fileId, const QUrl& fileUrl) {
                if (!fileId.isEmpty()) {
                    // The server has a file of this digest: the one read when the send began.
                    if (streamed->result) {
                        streamed->result(true, fileId, fileUrl);
                    }
                    return;
                }
                streamPieces(streamed, position);
            });
        });
    });
}

void CLNMessageNetwork::uploadAvatarWithData(const QByteArray& data, const QString& oldFileId, Result result)
{
    if (data.isEmpty()) {
        return;
    }
    messaging::diagnostic(
        QStringLiteral("上传文件%1，长度%2KB").arg(QStringLiteral("avatar.jpg")).arg(data.size() / 1024));
    postWihtFileRequest(
        uploadAvatarURL(oldFileId).toString(QUrl::FullyEncoded), corvanel::dictionaryWithRequestParam({}),
        [data](CLNMultipartFormData& form) {
            form.appendPartWithFileData(data, QStringLiteral("fileUpload"), QStringLiteral("avatar.jpg"),
                QStringLiteral("image/jpeg"));
        },
        std::move(result), nullptr);
}

void CLNMessageNetwork::_uploadSmallFile(const QByteArray& data, const QString& fileName,
    const QString& fromType, UploadResult result, Progress progress)
{
    if (data.isEmpty()) {
        return;
    }
    postWihtFileRequest(
        uploadSmallFileURL(fromType).toString(QUrl::FullyEncoded), corvanel::dictionaryWithRequestParam({}),
        [data, fileName](CLNMultipartFormData& form) {
            form.appendPartWithFileData(
                data, QStringLiteral("fileUpload"), fileName, QStringLiteral("image/jpeg"));
        },
        [result](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (!result) {
                return;
            }
            if (checkErrorAbsent(reply)) {
                result(false, {}, {});
                return;
            }
            const QVariantList list
                = corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("list"));
            const QVariantMap first = list.isEmpty() ? QVariantMap() : list.first().toMap();
            result(true, stringOf(first, QStringLiteral("fileId")), urlOf(first, QStringLiteral("fileUrl")));
        },
        std::move(progress));
}
