/*
 * Downloads a URL into a hidden partial file beside the target and renames it once it is whole, so
 * an interrupted download can continue with a Range request. start() prepares the partial file and
 * sends the request; onReadyRead() has acceptAnswer() judge the headers once, then append() writes
 * the bytes. onFinished() closes the file, lets finishFile() verify and rename it, and runs the
 * completion block. The first failure is kept in m_error, and checkPace() stops a download that is
 * too slow. A small record file ties the partial bytes to their source.
 */
#include "MessagingLog.h"

#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/CLNRequest.h>
#include <CLNMessage/MQLResumeManager.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

namespace {

// What one answer may hold in the reply's buffer before it is written out: a fast server
// cannot run ahead of the disk or of the length check.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

constexpr int kMinRealWindowMs = 2000;

// Targets of the downloads under way (main thread only): two downloads never share a
// partial file.
QSet<QString>& busyTargets()
{
    static QSet<QString> targets;
    return targets;
}

// Decimal digits only (no sign, no spaces), at most 18 of them so the value fits.
qint64 byteCount(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18) {
        return -1;
    }
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

MQLResumeManager::ContentRange MQLResumeManager::parseContentRange(const QByteArray& header)
{
    ContentRange range;
    const QByteArray text = header.trimmed();
    if (!text.startsWith("bytes ")) {
        return range;
    }
    const QByteArray spec = text.mid(6).trimmed();
    const qsizetype slash = spec.indexOf('/');
    if (slash < 0) {
        return range;
    }
    const QByteArrayView span = QByteArrayView(spec).first(slash);
    const QByteArrayView length = QByteArrayView(spec).sliced(slash + 1);
    // A total of -1 stands for "*", an unknown length. byteCount() also gives -1 for bad digits,
    // hence the separate test below.
    const qint64 total = length == "*" ? -1 : byteCount(length);
    if (length != "*" && total < 0) {
        return range;
    }
    if (span == "*") {
        if (total >= 0) {
            range.kind = ContentRange::Kind::Unsatisfied;
            range.total = total;
        }
        return range;
    }
    const qsizetype dash = span.indexOf('-');
    if (dash < 0) {
        return range;
    }
    const qint64 first = byteCount(span.first(dash));
    const qint64 last = byteCount(span.sliced(dash + 1));
    // Positions count from zero, so the last one must be below the total: "bytes 500-1000/1000" is
    // rejected.
    if (first < 0 || last < first || (total >= 0 && last >= total)) {
        return range;
    }
    range.kind = ContentRange::Kind::Range;
    range.first = first;
    range.last = last;
    range.total = total;
    return range;
}

// Returns an idle manager: nothing is requested until start() is called. The caller must keep the
// pointer, because destroying the manager cancels the download.
std::shared_ptr<MQLResumeManager> MQLResumeManager::resumeManagerWithURL(
    const QUrl& url, const QString& targetPath, Success success, Failure failure, ProgressFn progress)
{
    std::shared_ptr<MQLResumeManager> manager(new MQLResumeManager(url, targetPath));
    manager->setCompletionBlockWithSuccess(std::move(success), std::move(failure));
    manager->setProgressBlockWithProgress(std::move(progress));
    return manager;
}

MQLResumeManager::MQLResumeManager(const QUrl& url, const QString& targetPath)
    : m_url(url)
    , m_targetPath(targetPath)
{
}

MQLResumeManager::~MQLResumeManager()
{
    cancel();
}

// The outcome is taken from m_error when the dispatched block runs, not when it is posted. Exactly
// one of the two callbacks is chosen, and an empty one is skipped.
void MQLResumeManager::setCompletionBlockWithSuccess(Success success, Failure failure)
{
    QPointer<MQLResumeManager> weak(this);
    m_completionBlock = [weak, success, failure] {
        corvanel::Dispatch::main([weak, success, failure] {
            // A manager released before this ran reports nothing.
            if (!weak) {
                return;
            }
            if (weak->m_error) {
                if (failure) {
                    failure(*weak->m_error);
                }
            } else if (success) {
                success();
            }
        });
    };
}

// The counts are read when the block runs, so a delayed report shows the newest values. The total
// is -1 when the server did not announce a length.
void MQLResumeManager::setProgressBlockWithProgress(ProgressFn progress)
{
    QPointer<MQLResumeManager> weak(this);
    m_progressBlock = [weak, progress] {
        corvanel::Dispatch::main([weak, progress] {
            if (weak && progress) {
                progress(weak->m_totalReceived.load(), weak->m_totalContentLength.load());
            }
        });
    };
}

// A missing path, a directory and an empty file all give 0, so callers treat each of them as
// nothing to continue.
qint64 MQLResumeManager::fileSizeForPath(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.size() : 0;
}

// "/a/b.mp4" becomes "/a/.b.mp4.part". Staying in the target's directory lets finishFile() move it
// into place with a simple rename.
QString MQLResumeManager::partialPathFor(const QString& targetPath)
{
    const QFileInfo info(targetPath);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".part"));
}

// Identifies what a partial file was downloaded from. The newlines keep neighbouring fields from
// running together, a negative length counts as 0, and case or outer spaces in the MD5 make no
// difference. The URL's query is included, so a changed query gives another key and start() begins
// again from zero.
QByteArray MQLResumeManager::sourceKeyFor(const QUrl& url, qint64 expectedLength, const QString& md5)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(url.toString(QUrl::FullyEncoded).toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(QByteArray::number(std::max<qint64>(0, expectedLength)));
    hash.addData(QByteArrayView("\n"));
    hash.addData(md5.trimmed().toLower().toLatin1());
    return hash.result().toHex();
}

QString MQLResumeManager::sourceRecordPathFor(const QString& targetPath)
{
    return partialPathFor(targetPath) + QStringLiteral(".source");
}

// Gives an empty array when there is no record, which matches no key. The 128-byte limit leaves
// ample room for the 64 hex digits of a key.
QByteArray MQLResumeManager::recordedSourceOf(const QString& targetPath)
{
    QFile record(sourceRecordPathFor(targetPath));
    if (!record.open(QIODevice::ReadOnly)) {
        return {};
    }
    return record.read(128).trimmed();
}

// QSaveFile replaces the record only on commit(), so a failed write leaves the previous one whole.
bool MQLResumeManager::recordSource(const QString& targetPath, const QByteArray& key)
{
    QSaveFile record(sourceRecordPathFor(targetPath));
    return record.open(QIODevice::WriteOnly) && record.write(key) == key.size() && record.commit();
}

// A partial file without a record gives false here, although start() would discard it: this
// answers only whether a different source is known.
bool MQLResumeManager::partialOfAnotherSource(const QString& targetPath, const QByteArray& key)
{
    if (fileSizeForPath(partialPathFor(targetPath)) <= 0) {
        return false;
    }
    const QByteArray recorded = recordedSourceOf(targetPath);
    return !recorded.isEmpty() && recorded != key;
}

QByteArray MQLResumeManager::sourceKey() const
{
    return sourceKeyFor(m_url, m_expectedLength, m_expectedMd5);
}

// Paths are compared in absolute form, the same form start() inserts and release() removes. All
// three must stay alike or a target would remain busy.
bool MQLResumeManager::isTargetBusy(const QString& targetPath)
{
    return busyTargets().contains(QFileInfo(targetPath).absoluteFilePath());
}

// The smallest of the limits that are set; zero or less means not set. With m_maxLength 1000 and
// m_expectedLength 600 the result is 600, provided kMaxDownloadBytes is not lower.
qint64 MQLResumeManager::byteLimit() const
{
    const qint64 most = m_maxLength > 0 ? std::min(m_maxLength, kMaxDownloadBytes) : kMaxDownloadBytes;
    return m_expectedLength > 0 ? std::min(m_expectedLength, most) : most;
}

// m_busy records that this manager made the entry, so one that failed before its request does not
// free a target it never claimed.
void MQLResumeManager::release()
{
    if (m_busy) {
        busyTargets().remove(QFileInfo(m_targetPath).absoluteFilePath());
        m_busy = false;
    }
}

// The record goes with the bytes it describes.
void MQLResumeManager::removePartial()
{
    QFile::remove(m_partialPath);
    QFile::remove(sourceRecordPathFor(m_targetPath));
}

// append() feeds the digest only new bytes, so those kept from an earlier run must be hashed first
// for the final MD5 to cover the whole file.
bool MQLResumeManager::hashHeldBytes()
{
    QFile held(m_partialPath);
    if (!held.open(QIODevice::ReadOnly)) {
        return false;
    }
    return m_digest.addData(&held);
}

void MQLResumeManager::start()
{
    if (!corvanel::Dispatch::isMainThread()) {
        QPointer<MQLResumeManager> weak(this);
        corvanel::Dispatch::main([weak] {
            if (weak) {
                weak->start();
            }
        });
        return;
    }
    // A call during a running download is ignored. After it ends, start() may be called again, and
    // the resets below clear the earlier outcome.
    if (m_reply) {
        return;
    }
    m_error.reset();
    m_answerChecked = false;
    m_discard = false;
    m_completeByRange = false;
    m_deletePartial = false;
    m_totalContentLength = 0;
    m_partialPath = partialPathFor(m_targetPath);

    QNetworkRequest request(m_url);
    qint64 size = fileSizeForPath(m_partialPath);
    const QByteArray key = sourceKey();
    if (size > 0 && recordedSourceOf(m_targetPath) != key) {
        // Bytes of another file (or of one nobody recorded) never begin this one.
        corvanel::logWarning(QStringLiteral("下载: 部分文件属于另一来源，重新开始 (%1 字节)").arg(size));
        removePartial();
        size = 0;
    }
    // A partial file of exactly the limit is kept: it may already be whole, which the 416 case in
    // acceptAnswer() settles.
    if (size > byteLimit()) {
        // Left by a run that knew no bound (or another declared length): not worth continuing.
        removePartial();
        size = 0;
    }
    m_digest.reset();
    if (size > 0 && !m_expectedMd5.isEmpty() && !hashHeldBytes()) {
        removePartial();
        m_digest.reset();
        size = 0;
    }
    // Counting starts at the held size, so m_totalReceived is also the file offset at which the
    // next byte belongs.
    m_totalReceived = size;
    m_ranged = size > 0;
    if (m_ranged) {
        request.setRawHeader("Range", QByteArrayLiteral("bytes=") + QByteArray::number(size) + '-');
    }
    // The source is on record before the first byte, so a partial file is never unclaimed.
    if (!recordSource(m_targetPath, key)) {
        m_error = MQLResumeError { m_url.toString(QUrl::RemoveQuery), 0,
            QStringLiteral("the download's source could not be recorded"), {} };
        runCompletion();
        return;
    }
    m_file.setFileName(m_partialPath);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_error = MQLResumeError { m_url.toString(QUrl::RemoveQuery), 0, m_file.errorString(), {} };
        runCompletion();
        return;
    }
    m_busy = true;
    busyTargets().insert(QFileInfo(m_targetPath).absoluteFilePath());
    // Written to disk as it comes, within byteLimit(); a server that stops sending still ends it.
    request.setTransferTimeout(CLNCommonNetwork::defaultTransferTimeoutMs());
    CLNCommonNetwork::applyTrust(request);
    m_reply = CLNCommonNetwork::picturesManager()->get(request);
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &MQLResumeManager::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &MQLResumeManager::onFinished);
    if (!m_paceTimer) {
        m_paceTimer = new QTimer(this);
        connect(m_paceTimer, &QTimer::timeout, this, &MQLResumeManager::checkPace);
    }
    // Held bytes are left out of the first window, so only what arrives from now on counts as
    // speed.
    m_windowStartBytes = m_totalReceived.load();
    // Never under two real seconds: a pause of a busy machine is not a slow server.
    m_paceTimer->start(std::max(corvanel::Clock::scaled(kRateWindowMs), kMinRealWindowMs));
}

// Each window must bring kMinBytesPerWindow, or just the remainder if that is smaller. With 10000
// bytes left, 10000 suffice when the minimum is higher. With nothing left the need is 0, so a
// complete body waiting for its end is not called slow.
void MQLResumeManager::checkPace()
{
    if (!m_reply || m_error) {
        return;
    }
    if (m_reply->bytesAvailable() > 0) {
        onReadyRead(); // bytes that came but were not taken yet count
        // onReadyRead() may have refused the answer and aborted the reply, after which
        // onFinished() clears m_reply.
        if (!m_reply || m_error) {
            return;
        }
    }
    const qint64 received = m_totalReceived.load();
    const qint64 whole = m_totalContentLength.load() > 0 ? m_totalContentLength.load() : m_expectedLength;
    const qint64 left = whole > 0 ? std::max<qint64>(0, whole - m_windowStartBytes) : kMinBytesPerWindow;
    const qint64 needed = std::min(kMinBytesPerWindow, left);
    if (received - m_windowStartBytes >= needed) {
        m_windowStartBytes = received;
        return;
    }
    // The error is set before abort(), so onFinished() keeps this reason instead of the network
    // error that aborting causes.
    failWith(kTooSlow, QStringLiteral("%1 bytes in the last minute, after %2 in all")
                           .arg(received - m_windowStartBytes)
                           .arg(received));
    corvanel::logWarning(QStringLiteral("下载过慢，已停止: %1").arg(m_error->message));
    // finished() follows and reports the failure.
    m_reply->abort();
}

// Signals are disconnected before abort(), so onFinished() does not run and no completion is
// reported. The partial file and its record stay on disk for a later start().
void MQLResumeManager::cancel()
{
    if (!m_reply) {
        return;
    }
    QNetworkReply* reply = m_reply;
    m_reply.clear();
    if (m_paceTimer) {
        m_paceTimer->stop();
    }
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    m_file.close();
    release();
}

// The total is the length of the whole file, not of this answer's body. A length equal to the
// expected one can still fail the second test when m_maxLength is lower.
bool MQLResumeManager::lengthAcceptable(qint64 total)
{
    if (total < 0) {
        return true; // not announced: the bytes are counted as they come
    }
    if (m_expectedLength > 0 && total != m_expectedLength) {
        refuseLength(kWrongLength, QStringLiteral("the file has %1 bytes, not the %2 announced").arg(total).arg(m_expectedLength));
        return false;
    }
    if (total > byteLimit()) {
        refuseLength(kTooLarge, QStringLiteral("the file has %1 bytes, more than the %2 allowed").arg(total).arg(byteLimit()));
        return false;
    }
    return true;
}

void MQLResumeManager::refuseLength(int code, const QString& message)
{
    failWith(code, message);
    // Only marked here, because m_file is still open; finishFile() deletes it after onFinished()
    // has closed it.
    m_deletePartial = true;
    corvanel::logWarning(QStringLiteral("下载被拒绝: %1").arg(message));
}

// Judges status and headers once, before any byte is written; later calls return the same verdict
// through m_error. True does not always mean that the body is wanted: a 416 that proves the file
// whole also sets m_discard.
bool MQLResumeManager::acceptAnswer()
{
    if (m_answerChecked) {
        return !m_error;
    }
    m_answerChecked = true;
    const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        failWith(0, QStringLiteral("not an HTTP answer"));
        return false;
    }
    const int status = statusAttribute.toInt();
    switch (status) {
    case 200: {
        if (m_ranged) {
            // The server ignored the range and sends the whole file: start it again.
            m_file.resize(0);
            // The count and the digest must go back with the file, or the offset, limit and MD5
            // would still include the dropped bytes.
            m_totalReceived = 0;
            m_digest.reset();
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        m_totalContentLength = length.isValid() ? length.toLongLong() : -1;
        return lengthAcceptable(m_totalContentLength.load());
    }
    case 206: {
        // Bytes that do not continue the file where it ends (or whose place is not said)
        // would spoil it.
        const ContentRange range = parseContentRange(m_reply->rawHeader("Content-Range"));
        // With 500 bytes held, only a range that starts at 500 fits.
        if (!m_ranged || range.kind != ContentRange::Kind::Range || range.first != m_totalReceived.load()) {
            failWith(206, QStringLiteral("the answer's range does not continue the file"));
            return false;
        }
        m_totalContentLength = range.total;
        return lengthAcceptable(range.total);
    }
    case 416: {
        // The body of a 416 is an error text and must never reach the file.
        m_discard = true;
        const ContentRange range = parseContentRange(m_reply->rawHeader("Content-Range"));
        if (range.kind == ContentRange::Kind::Unsatisfied) {
            m_totalContentLength = range.total;
        }
        if (range.kind == ContentRange::Kind::Unsatisfied && !lengthAcceptable(range.total)) {
            return false;
        }
        if (range.kind == ContentRange::Kind::Unsatisfied && m_totalReceived.load() == m_totalContentLength.load()) {
            // Tells onFinished() to disregard the network error that Qt reports for a 416 status.
            m_completeByRange = true;
            runProgress();
            return true;
        }
        failWith(416, QStringLiteral("requested range not satisfiable"));
        return false;
    }
    default:
        failWith(status, m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        return false;
    }
}

void MQLResumeManager::failWith(int code, const QString& message)
{
    MQLResumeError error;
    // The URL without its query, which may carry a token.
    error.domain = m_url.toString(QUrl::RemoveQuery);
    error.code = code;
    error.message = message;
    if (m_reply) {
        error.headers = m_reply->rawHeaderPairs();
    }
    m_error = error;
    // Bytes that still arrive are read but no longer written.
    m_discard = true;
}

// A block that would pass the limit is refused whole: at 990 of 1000 bytes, a block of 20 writes
// nothing. The count rises only after write and flush succeed, so it never includes bytes that
// failed to reach the file.
void MQLResumeManager::append(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    if (m_totalReceived.load() + bytes.size() > byteLimit()) {
        refuseLength(kTooLarge, QStringLiteral("more than the %1 bytes allowed arrived").arg(byteLimit()));
        return;
    }
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        failWith(0, m_file.errorString());
        return;
    }
    if (!m_expectedMd5.isEmpty()) {
        m_digest.addData(bytes);
    }
    m_totalReceived += bytes.size();
    runProgress();
}

void MQLResumeManager::onReadyRead()
{
    if (!m_reply) {
        return;
    }
    const bool accepted = acceptAnswer();
    // Refused bytes are read as well; left in the bounded buffer, they could stall an error answer
    // that is allowed to end by itself.
    const QByteArray bytes = m_reply->readAll();
    if (accepted && !m_discard) {
        append(bytes);
    }
    // Nothing more of a refused answer is wanted; finished() follows. An HTTP error status
    // ends by itself (its body is short, and the reply reports the error on its own).
    const int status = m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    if (m_error && m_reply && m_reply->isRunning() && status < 400) {
        m_reply->abort();
    }
}

void MQLResumeManager::onFinished()
{
    if (!m_reply) {
        return;
    }
    // Takes the bytes still buffered at the end. An answer without a body may never signal
    // readyRead, so its status is judged in the second branch.
    if (m_reply->bytesAvailable() > 0) {
        onReadyRead();
    } else if (!m_answerChecked && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        acceptAnswer();
    }
    QNetworkReply* reply = m_reply;
    // Cleared before the completion runs, so the callback may call start() again.
    m_reply.clear();
    if (m_paceTimer) {
        m_paceTimer->stop();
    }
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    m_file.close();

    const QNetworkReply::NetworkError networkError = reply->error();
    corvanel::logInfo(QStringLiteral("didCompleteWithError %1")
                          .arg(networkError == QNetworkReply::NoError || m_completeByRange
                                  ? QStringLiteral("(null)")
                                  : messaging::withoutUrlQueries(reply->errorString())));
    // An error found earlier wins, since the abort that followed it shows up here as a network
    // error of its own.
    if (!m_error && !m_completeByRange && networkError != QNetworkReply::NoError) {
        m_error = MQLResumeError { m_url.toString(QUrl::RemoveQuery), int(networkError),
            messaging::withoutUrlQueries(reply->errorString()), reply->rawHeaderPairs() };
    }
    if (!m_error && !m_answerChecked) {
        m_error = MQLResumeError { m_url.toString(QUrl::RemoveQuery), 0, QStringLiteral("no answer"), {} };
    }
    // The order matters: when the completion runs, the file has its final name and the target is
    // no longer busy.
    finishFile();
    release();
    runCompletion();
}

// Turns a finished transfer into the target file or sets m_error. After most failures the partial
// file and its record stay, so a later start() can continue; a refused length or a wrong MD5
// deletes both.
void MQLResumeManager::finishFile()
{
    if (m_error) {
        if (m_deletePartial) {
            removePartial();
            m_totalReceived = 0;
        }
        return;
    }
    const qint64 size = fileSizeForPath(m_partialPath);
    const qint64 announced = m_totalContentLength.load();
    // A body that ended early without an error (no length announced, or a server that
    // closed cleanly) is not the whole file.
    if ((announced >= 0 && size != announced) || (m_expectedLength > 0 && size != m_expectedLength)) {
        m_error = MQLResumeError { m_url.toString(QUrl::RemoveQuery), kIncomplete,
            QStringLiteral("the answer ended after %1 bytes").arg(size), {} };
        return;
    }
    // Whole but not the file the message names (or spoilt on the way): it must not pass for it.
    if (!m_expectedMd5.isEmpty() && m_digest.result().toHex() != m_expectedMd5.toLatin1()) {
        m_error = MQLResumeError { m_url.toString(QUrl::RemoveQuery), kWrongDigest,
            QStringLiteral("the file's MD5 is not the one announced"), {} };
        corvanel::logWarning(QStringLiteral("下载被拒绝: %1").arg(m_error->message));
        removePartial();
        m_totalReceived = 0;
        return;
    }
    // A file left under the real name (by an older version, or a copy the user kept) gives
    // way to the whole one.
    if (QFileInfo::exists(m_targetPath)) {
        QFile::remove(m_targetPath);
    }
    if (!QFile::rename(m_partialPath, m_targetPath)) {
        m_error = MQLResumeError { m_url.toString(QUrl::RemoveQuery), 0,
            QStringLiteral("the finished file could not take its name"), {} };
        return;
    }
    // Removed only after the rename worked. If it failed, the record still vouches for the partial
    // file, and start() would not throw the whole download away.
    QFile::remove(sourceRecordPathFor(m_targetPath));
}

void MQLResumeManager::runCompletion()
{
    if (m_completionBlock) {
        m_completionBlock();
    }
}

void MQLResumeManager::runProgress()
{
    if (m_progressBlock) {
        m_progressBlock();
    }
}
