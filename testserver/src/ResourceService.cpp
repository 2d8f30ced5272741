/*
 * Answers the storage/file/ requests of the test server and keeps what is uploaded in memory. A
 * chunked upload grows one entry under its file token until the announced length is reached and
 * the MD5 fits; a form upload is stored in one step. Either way the finished file gets an id, and
 * the download handler goes from that id to the token and from the token to the bytes. The
 * handlers share one state object, and addresses are built from the same prefix the download
 * handler is registered under.
 */
#include "ResourceService.h"

#include <testserver/TestServer.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace corvanel::testserver {

namespace {

const QString kDownloadPrefix = QStringLiteral("storage/file/download/");
constexpr qint64 kPieceLimit = 2 * 1024 * 1024;
constexpr qint64 kFormUploadLimit = 64 * 1024 * 1024;

// Partial and finished files share this type; an empty fileId marks a partial one. A form upload
// has no MD5 token: it gets "form-" plus its id, which cannot equal a 32-digit hex token.
struct StoredFile {
    QString token; // MD5 hex of the whole file
    QString fileName;
    QString fromType;
    qint64 length = 0; // announced whole length
    QByteArray data; // what arrived so far
    QString fileId; // set once complete
};

// byToken holds partial and finished files, tokenById finished ones only, so a partial file can be
// queried and continued but not downloaded.
struct ResourceState {
    QHash<QString, StoredFile> byToken;
    QHash<QString, QString> tokenById;
    int nextId = 1;
};

HttpReply notLoggedIn()
{
    return HttpReply::json({ { QStringLiteral("success"), false }, { QStringLiteral("result"), 1 },
        { QStringLiteral("msg"), QStringLiteral("登录已失效") } });
}

QString downloadUrl(const TestServer& server, const StoredFile& file)
{
    return ResourceService::downloadUrlOf(server, file.fileId);
}

// "bytes a-b/n" -> a, b, n.
bool parseContentRange(const QByteArray& header, qint64* first, qint64* last, qint64* total)
{
    static const QRegularExpression re(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    const auto match = re.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch()) {
        return false;
    }
    *first = match.captured(1).toLongLong();
    *last = match.captured(2).toLongLong();
    *total = match.captured(3).toLongLong();
    // The last index must lie below the total: "bytes 0-9/10" passes, "bytes 0-10/10" does not. A
    // total too large for 64 bits converts to 0 and fails here too.
    return *first <= *last && *last < *total;
}

// A stored file's id, which ends its address; it keeps the extension of the name it was sent
// under, as the resource server's addresses do, so whoever reads the address knows the kind.
QString newFileId(ResourceState& state, const QString& fileName = {})
{
    static const QRegularExpression plainSuffix(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString suffix = QFileInfo(fileName).suffix();
    // With nextId at 1, "Report.PDF" gives "F000001.pdf" and a name without a plain suffix gives
    // "F000001". Six digits are a minimum width, so ids stay distinct beyond 999999.
    const QString id = QStringLiteral("F%1").arg(state.nextId++, 6, 10, QLatin1Char('0'));
    return plainSuffix.match(suffix).hasMatch() ? id + QLatin1Char('.') + suffix.toLower() : id;
}

} // namespace

QString ResourceService::downloadUrlOf(const TestServer& server, const QString& fileId)
{
    return server.baseUrl().toString() + kDownloadPrefix + fileId;
}

void ResourceService::install(TestServer& server)
{
    TestServer* s = &server;
    // The handlers that capture this pointer keep the state alive between requests. The server
    // itself is captured as a plain pointer, since the handlers sit in its own tables.
    auto state = std::make_shared<ResourceState>();

    server.registerHandler(
        QStringLiteral("storage/file/getChunkedFile"), [s, state](const HttpRequestRecord& request) {
            if (s->sessionForRequest(request).isEmpty()) {
                return notLoggedIn();
            }
            const auto it = state->byToken.constFind(request.param(QStringLiteral("fileToken")));
            // An unknown token is answered with length 0, the place where a new upload starts. For
            // a partial file the length is the offset of the next piece; a finished one adds its
            // id and address.
            QVariantMap position { { QStringLiteral("fileLength"), 0 } };
            if (it != state->byToken.cend()) {
                position.insert(QStringLiteral("fileLength"), qint64(it->data.size()));
                if (!it->fileId.isEmpty()) {
                    position.insert(QStringLiteral("fileId"), it->fileId);
                    position.insert(QStringLiteral("fileUrl"), downloadUrl(*s, *it));
                }
            }
            return HttpReply::ok({ { QStringLiteral("resObj"), position } });
        });

    // One piece. The server expects the piece that starts where its copy ends, and answers
    // where the next one starts; the last piece completes the file when its MD5 matches.
    server.registerHandler(
        QStringLiteral("storage/file/saveChunkedFile"), [s, state](const HttpRequestRecord& request) {
            if (s->sessionForRequest(request).isEmpty()) {
                return notLoggedIn();
            }
            const auto refuse = [](const QString& why) {
                return HttpReply::json(
                    { { QStringLiteral("success"), false }, { QStringLiteral("msg"), why } });
            };
            const QString token = request.param(QStringLiteral("fileToken"));
            qint64 first = 0;
            qint64 last = 0;
            qint64 total = 0;
            if (token.isEmpty()
                || !parseContentRange(request.header("content-range"), &first, &last, &total)) {
                return refuse(QStringLiteral("bad content-range"));
            }
            // Both ends of the range count: "bytes 0-1048575/3000000" needs a body of 1048576
            // bytes.
            if (request.body.size() != last - first + 1) {
                return refuse(QStringLiteral("piece length differs from its range"));
            }
            StoredFile& file = state->byToken[token];
            // An empty token means operator[] has just made this entry. The total announced now
            // binds the later pieces, which are refused below if they name another.
            if (file.token.isEmpty()) {
                file.token = token;
                file.length = total;
            }
            file.fileName = request.param(QStringLiteral("fileName"));
            file.fromType = request.param(QStringLiteral("fromType"));
            // With pieces of 1048576 bytes, a file of 3000000 is taken at 0, 1048576 and 2097152,
            // in that order. A repeated or skipped piece, or one for a finished file, leaves the
            // stored bytes as they were.
            if (!file.fileId.isEmpty() || total != file.length || first != file.data.size()) {
                return refuse(QStringLiteral("piece does not continue the file"));
            }
            file.data.append(request.body);
            QVariantMap reply { { QStringLiteral("success"), true },
                { QStringLiteral("start"), qint64(file.data.size()) },
                { QStringLiteral("fileId"), QString() }, { QStringLiteral("fileUrl"), QString() } };
            if (file.data.size() == file.length) {
                const QString digest = QString::fromLatin1(
                    QCryptographicHash::hash(file.data, QCryptographicHash::Md5).toHex());
                // toHex() writes lower case and the comparison is exact, so the token must be
                // lower case too. Removing the entry destroys what `file` refers to, hence the
                // return at once; the upload can then begin again from 0.
                if (digest != token) {
                    state->byToken.remove(token);
                    return refuse(QStringLiteral("MD5 differs from the file token"));
                }
                // The id must be set before downloadUrl() runs below, because the address is made
                // from it. Setting it also closes the file to further pieces.
                file.fileId = newFileId(*state, file.fileName);
                state->tokenById.insert(file.fileId, token);
                reply.insert(QStringLiteral("fileId"), file.fileId);
                reply.insert(QStringLiteral("fileUrl"), downloadUrl(*s, file));
            }
            return HttpReply::json(reply);
        });

    // storage/file/download/<fileId>[/<anything>]: the whole file, or from "Range: bytes=N-".
    server.registerPrefixHandler(kDownloadPrefix, [state](const HttpRequestRecord& request) {
        const QString fileId = request.path.mid(kDownloadPrefix.size()).section(QLatin1Char('/'), 0, 0);
        const auto token = state->tokenById.constFind(fileId);
        if (token == state->tokenById.cend()) {
            return HttpReply::httpStatus(404, "no such file");
        }
        const QByteArray data = state->byToken.value(*token).data;
        const QByteArray range = request.header("Range").trimmed();
        if (range.isEmpty()) {
            return HttpReply::raw(data, "application/octet-stream");
        }
        static const QRegularExpression re(QStringLiteral("^bytes=(\\d+)-$"));
        const auto match = re.match(QString::fromLatin1(range));
        // A range of another form, such as "bytes=0-99" or "bytes=-5", is ignored and the whole
        // file is sent.
        if (!match.hasMatch()) {
            return HttpReply::raw(data, "application/octet-stream");
        }
        const qint64 from = match.captured(1).toLongLong();
        const QByteArray size = QByteArray::number(data.size());
        // An empty file has no byte 0, so even "bytes=0-" ends here.
        if (from >= data.size()) {
            HttpReply reply = HttpReply::raw({}, "application/octet-stream", 416);
            reply.headers.append({ "Content-Range", "bytes */" + size });
            return reply;
        }
        // For 10 stored bytes, "bytes=4-" sends 6 bytes labelled "bytes 4-9/10".
        HttpReply reply = HttpReply::raw(data.mid(from), "application/octet-stream", 206);
        reply.headers.append({ "Content-Range",
            "bytes " + QByteArray::number(from) + '-' + QByteArray::number(data.size() - 1) + '/' + size });
        return reply;
    });

    // Whole-file multipart uploads: answered with the stored file's id and URL.
    const auto multipartUpload = [s, state](const HttpRequestRecord& request) {
        if (s->sessionForRequest(request).isEmpty()) {
            return notLoggedIn();
        }
        if (!request.isMultipart()) {
            return HttpReply::failure(QStringLiteral("not a form"));
        }
        StoredFile file;
        // The id comes first because the token is derived from it. No name is passed, so it
        // carries no extension.
        file.fileId = newFileId(*state);
        file.fileName = request.path.endsWith(QLatin1String("updateheadimg")) ? QStringLiteral("avatar.jpg")
                                                                              : QStringLiteral("file");
        file.data = request.body;
        file.length = file.data.size();
        file.token = QStringLiteral("form-") + file.fileId;
        state->tokenById.insert(file.fileId, file.token);
        state->byToken.insert(file.token, file);
        const QVariantMap entry { { QStringLiteral("fileId"), file.fileId },
            { QStringLiteral("fileUrl"), downloadUrl(*s, file) } };
        return HttpReply::ok({ { QStringLiteral("list"), QVariantList { entry } } });
    };
    server.registerHandler(QStringLiteral("storage/file/updateheadimg"), multipartUpload);
    server.registerHandler(QStringLiteral("storage/file/savefile"), multipartUpload);

    // What a member may upload: a piece of a chunked upload (the client sends a mebibyte at a
    // time) or a whole file in one form; strangers keep the default.
    server.setSessionBodyLimit(QStringLiteral("storage/file/saveChunkedFile"), kPieceLimit);
    server.setSessionBodyLimit(QStringLiteral("storage/file/updateheadimg"), kFormUploadLimit);
    server.setSessionBodyLimit(QStringLiteral("storage/file/savefile"), kFormUploadLimit);
}

} // namespace corvanel::testserver
