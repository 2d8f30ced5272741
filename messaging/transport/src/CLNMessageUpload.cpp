// Chunked upload and the group picture of CLNMessageNetwork.
#include "MessagingLog.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNMessage/CLNMessageEncoding.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <platform/Dispatch.h>
#include <platform/Files.h>
#include <platform/Json.h>

#include <QCryptographicHash>
#include <QFile>
#include <QPair>
#include <QUrlQuery>

#include <cerrno>
#include <functional>
#include <memory>

#include <unistd.h>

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

using Failure = CLNFileUpload::Failure;

// The file a streamed upload sends, opened once when its upload starts. Every byte that goes up
// is read from this one descriptor, never past the length the file had then.
class OpenedFile {
public:
    explicit OpenedFile(const QString& path)
        : m_path(path)
    {
    }
    ~OpenedFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    // Opens the ordinary file the path names now. With `chosen` valid, only that file, as it
    // was when it was chosen, may go: the same file, not changed in any way since (its time of
    // any change, which no one can set back, tells a file made anew on its freed inode apart).
    Failure open(qint64 maxBytes, const corvanel::files::FileIdentity& chosen)
    {
        switch (corvanel::files::openOrdinary(m_path, &m_fd, &m_opened)) {
        case corvanel::files::Look::Ordinary:
            break;
        case corvanel::files::Look::Missing:
            return Failure::Missing;
        case corvanel::files::Look::Unreadable:
            return Failure::Unreadable;
        case corvanel::files::Look::Folder:
        case corvanel::files::Look::NotAFile:
            return Failure::NotAFile;
        }
        m_length = m_opened.size;
        if (m_length <= 0) {
            return Failure::Empty;
        }
        if (m_length > maxBytes) {
            return Failure::TooLarge;
        }
        if (chosen.isValid() && m_opened != chosen) {
            m_otherFile = !m_opened.sameFile(chosen);
            return Failure::Changed;
        }
        return Failure::None;
    }

    qint64 length() const { return m_length; }
    // Another file than the one chosen was found at the path.
    bool otherFile() const { return m_otherFile; }

    // `size` bytes at `offset`.
    Failure read(qint64 offset, qint64 size, QByteArray& into) const
    {
        if (offset < 0 || size < 0 || offset + size > m_length) {
            return Failure::Changed;
        }
        into.resize(size);
        qint64 done = 0;
        while (done < size) {
            const ssize_t got = ::pread(m_fd, into.data() + done, size_t(size - done), off_t(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return Failure::Unreadable;
            }
            if (got == 0) {
                return Failure::Changed; // shorter than when it was opened
            }
            done += got;
        }
        return Failure::None;
    }

    // Whether the path still names the file and it is still as it was opened: its length, the
    // time of the last change of its content and of any change at all (a write whose time was
    // set back still moves the latter). A removal, which changes it too, counts as removed.
    Failure unchanged() const
    {
        corvanel::files::FileIdentity named;
        switch (corvanel::files::lookAt(m_path, &named)) {
        case corvanel::files::Look::Ordinary:
            if (!named.sameFile(m_opened)) {
                return Failure::Changed;
            }
            break;
        case corvanel::files::Look::Missing:
            return Failure::Missing;
        default:
            return Failure::Changed;
        }
        corvanel::files::FileIdentity now;
        if (!corvanel::files::lookAtOpened(m_fd, &now)) {
            return Failure::Unreadable;
        }
        return now == m_opened ? Failure::None : Failure::Changed;
    }

private:
    QString m_path;
    int m_fd = -1;
    corvanel::files::FileIdentity m_opened;
    qint64 m_length = -1; // known once it was found an ordinary file
    bool m_otherFile = false;
};

// One file of a streamed upload. Its reading runs on the file pool and its requests on the
// main thread, one step after the other, so its fields are never used by two threads at once.
struct StreamedFile {
    std::unique_ptr<OpenedFile> file;
    QString fileName;
    QString fileToken;
    qint64 maxBytes = 0;
    corvanel::files::FileIdentity chosen;
    CLNMessageNetwork::FileUploadResult result;
    CLNMessageNetwork::Progress progress;
    std::shared_ptr<const std::atomic_bool> cancelled;
    // The digest of what went up (and of what the server already held), as far as `digested`:
    // the whole of it must be the token, or another file went up in pieces.
    QCryptographicHash sent { QCryptographicHash::Md5 };
    qint64 digested = 0;

    bool wanted() const { return (!cancelled || !cancelled->load()) && !corvanel::Dispatch::filesStopping(); }
    // Unknown for another file found in place of the chosen one: its length is not this file's.
    qint64 length() const { return file && !file->otherFile() ? file->length() : -1; }

    void finish(Failure failure, const QString& fileId = {}, const QUrl& fileUrl = {}) const
    {
        if (failure != Failure::None && failure != Failure::Cancelled) {
            corvanel::logWarning(QStringLiteral("分块上传: the file was not sent (reason %1)").arg(int(failure)));
        }
        if (result) {
            CLNFileUpload outcome;
            outcome.failure = failure;
            outcome.fileId = fileId;
            outcome.fileUrl = fileUrl;
            outcome.length = length();
            result(outcome);
        }
    }
    // Digests the file from `digested` up to `end`, in steps that a cancel can stop.
    Failure digestTo(qint64 end)
    {
        QByteArray step;
        while (digested < end) {
            if (!wanted()) {
                return Failure::Cancelled;
            }
            const Failure read = file->read(digested, std::min(kReadStep, end - digested), step);
            if (read != Failure::None) {
                return read;
            }
            sent.addData(step);
            digested += step.size();
        }
        return Failure::None;
    }

    // Reads are made in steps of a piece, so a cancel or the program's end is seen between two.
    static constexpr qint64 kReadStep = CLNMessageNetwork::kChunkSize;
};
using StreamedFilePtr = std::shared_ptr<StreamedFile>;

// From the file pool: the result goes out on the main thread.
void finishFromPool(const StreamedFilePtr& streamed, Failure failure)
{
    corvanel::Dispatch::main([streamed, failure] { streamed->finish(failure); });
}

// On the file pool: the file as it is now, and its token.
Failure openAndDigest(StreamedFile& streamed, const QString& path)
{
    streamed.file = std::make_unique<OpenedFile>(path);
    const Failure opened = streamed.file->open(streamed.maxBytes, streamed.chosen);
    if (opened != Failure::None) {
        return opened;
    }
    QCryptographicHash whole(QCryptographicHash::Md5);
    QByteArray step;
    for (qint64 offset = 0; offset < streamed.length(); offset += step.size()) {
        if (!streamed.wanted()) {
            return Failure::Cancelled;
        }
        const Failure read
            = streamed.file->read(offset, std::min(StreamedFile::kReadStep, streamed.length() - offset), step);
        if (read != Failure::None) {
            return read;
        }
        whole.addData(step);
    }
    // Grown, or written to while it was read: the token would name no file.
    const Failure same = streamed.file->unchanged();
    if (same == Failure::None) {
        streamed.fileToken = QString::fromLatin1(whole.result().toHex());
    }
    return same;
}

void sendPiece(const StreamedFilePtr& streamed, qint64 position, const QByteArray& body);

// Reads the piece at `position` on the file pool, then sends it from the main thread.
void streamPieces(const StreamedFilePtr& streamed, qint64 position)
{
    if (position < 0 || position >= streamed->length()) {
        corvanel::logWarning(QStringLiteral("分块上传: the server named offset %1 of %2 bytes; upload stopped")
                                 .arg(position)
                                 .arg(streamed->length()));
        streamed->finish(Failure::Network);
        return;
    }
    corvanel::Dispatch::files([streamed, position] {
        if (!streamed->wanted()) {
            finishFromPool(streamed, Failure::Cancelled);
            return;
        }
        const qint64 pieceLength = std::min(CLNMessageNetwork::kChunkSize, streamed->length() - position);
        QByteArray body;
        Failure failure = streamed->file->unchanged();
        if (failure == Failure::None) {
            // What the server holds before this piece counts into the digest as it is on disk.
            failure = streamed->digestTo(position);
        }
        if (failure == Failure::None) {
            failure = streamed->file->read(position, pieceLength, body);
        }
        if (failure != Failure::None) {
            finishFromPool(streamed, failure);
            return;
        }
        if (position + pieceLength > streamed->digested) {
            streamed->sent.addData(QByteArrayView(body).sliced(streamed->digested - position));
            streamed->digested = position + pieceLength;
        }
        corvanel::Dispatch::main([streamed, position, body] { sendPiece(streamed, position, body); });
    });
}

// On the file pool once the server has the file: the rest of it digested, what went up must be
// the file the token named, and the file still that file.
void finishIfUnchanged(const StreamedFilePtr& streamed, const QString& fileId, const QUrl& fileUrl)
{
    corvanel::Dispatch::files([streamed, fileId, fileUrl] {
        Failure failure = streamed->digestTo(streamed->length());
        if (failure == Failure::None && QString::fromLatin1(streamed->sent.result().toHex()) != streamed->fileToken) {
            failure = Failure::Changed;
        }
        if (failure == Failure::None) {
            failure = streamed->file->unchanged();
        }
        corvanel::Dispatch::main([streamed, fileId, fileUrl, failure] {
            if (failure == Failure::None && streamed->wanted()) {
                if (streamed->progress) {
                    streamed->progress(streamed->length(), streamed->length());
                }
                streamed->finish(Failure::None, fileId, fileUrl);
                return;
            }
            streamed->finish(failure == Failure::None ? Failure::Cancelled : failure);
        });
    });
}

void sendPiece(const StreamedFilePtr& streamed, qint64 position, const QByteArray& body)
{
    if (!streamed->wanted()) {
        streamed->finish(Failure::Cancelled);
        return;
    }
    const qint64 length = streamed->length();
    const qint64 pieceLength = body.size();
    const QUrl url = CLNMessageNetwork::uploadChunkURL(streamed->fileToken, streamed->fileName, QStringLiteral("chat"));
    CLNRequest request;
    request.method = CLNRequest::Method::Post;
    request.url = url.toString(QUrl::FullyEncoded);
    request.encoding = CLNRequest::Encoding::Raw;
    request.rawBody = body;
    request.rawContentType = "application/json;charset=utf-8";
    request.headers.append({ "content-range", CLNMessageNetwork::contentRange(position, position + pieceLength - 1, length) });
    request.responseSerializer = CLNMessageNetwork::_createJsonSerializer();
    corvanel::logInfo(QStringLiteral("task = POST /%1 offset %2 length %3 of %4")
                          .arg(url.path().mid(1))
                          .arg(position)
                          .arg(pieceLength)
                          .arg(length));
    CLNCommonNetwork::startRequest(std::move(request), [streamed, position](const CLNRequestTaskPtr&, const QVariant& raw) {
        CLNMessageNetwork::_commonSuccess(nullptr, raw, [streamed, position](const CLNRequestTaskPtr&, const QVariant& reply) {
            const QVariantMap map = reply.toMap();
            if (!corvanel::json::toBool(corvanel::objectForKeyNullSafe(map, QStringLiteral("success")))) {
                streamed->finish(Failure::Network);
                return;
            }
            const QString fileId = stringOf(map, QStringLiteral("fileId"));
            if (!fileId.isEmpty()) {
                finishIfUnchanged(streamed, fileId, urlOf(map, QStringLiteral("fileUrl")));
                return;
            }
            const qint64 start = corvanel::json::toInt64(corvanel::objectForKeyNullSafe(map, QStringLiteral("start")));
            // The same guards as the in-memory upload: no loop on a repeated or impossible offset.
            if (start <= position || start >= streamed->length()) {
                corvanel::logWarning(QStringLiteral("分块上传: the server asked for offset %1 after %2 of %3; upload stopped")
                                         .arg(start)
                                         .arg(position)
                                         .arg(streamed->length()));
                streamed->finish(Failure::Network);
                return;
            }
            if (streamed->progress) {
                streamed->progress(start, streamed->length());
            }
            streamPieces(streamed, start);
        });
    });
}

} // namespace

void CLNMessageNetwork::uploadFileAtPath(const QString& path, const QString& fileName, qint64 maxBytes,
    FileUploadResult result, Progress progress, std::shared_ptr<const std::atomic_bool> cancelled,
    const corvanel::files::FileIdentity& chosen)
{
    auto streamed = std::make_shared<StreamedFile>();
    streamed->cancelled = std::move(cancelled);
    streamed->chosen = chosen;
    streamed->fileName = fileName;
    streamed->maxBytes = maxBytes;
    streamed->result = std::move(result);
    streamed->progress = std::move(progress);
    corvanel::Dispatch::files([streamed, path] {
        const Failure failure = openAndDigest(*streamed, path);
        corvanel::Dispatch::main([streamed, failure] {
            if (failure != Failure::None || !streamed->wanted()) {
                streamed->finish(failure == Failure::None ? Failure::Cancelled : failure);
                return;
            }
            messaging::diagnostic(QStringLiteral("分块上传，获取文件Token = %1").arg(streamed->fileToken));
            _uploadPosition(streamed->fileToken, [streamed](bool, qint64 position, const QString& fileId, const QUrl& fileUrl) {
                if (!streamed->wanted()) {
                    streamed->finish(Failure::Cancelled);
                    return;
                }
                if (!fileId.isEmpty()) {
                    // The server has a file of this digest: the one read when the upload began.
                    streamed->finish(Failure::None, fileId, fileUrl);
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
