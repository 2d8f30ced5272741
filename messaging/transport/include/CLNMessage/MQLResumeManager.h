#pragma once

#include "clnmessagedevezorur_export.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

// Why a download ended badly: the domain is the URL's text for HTTP answers; the code is the
// HTTP status for answers the download cannot use, else the network error's code.
struct CLNMESSAGEDEVEZORUR_EXPORT MQLResumeError {
    QString domain;
    int code = 0;
    QString message;
    QList<QPair<QByteArray, QByteArray>> headers; // of the answer, when there was one
};

// A resumable download into a file. The bytes go to a partial file beside the target
// (partialPathFor), which is continued with a byte range when it exists and holds bytes of
// the same source (below); the answer's bytes are
// appended as they arrive (the file is never held in memory). Only a whole file takes the
// target's name: the answer ended cleanly, holds the length the answer announced and, when the
// caller declared one (setExpectedLength), exactly that length. Success, failure and progress
// reach the caller on the main thread.
//
// Answers: 200 to a request without a range starts the file; 200 to a ranged request (a server
// that ignores ranges) starts the file again from zero; 206 appends when its range begins where
// the file ends; 416 is success when the file already holds the whole length, else failure 416.
// Any other status is failure with that status as the code. No session parameters are added.
//
// Bounds: no file grows past the declared length, or kMaxDownloadBytes without one. An answer
// announcing more, or sending more, is stopped (failure kTooLarge) and the partial file is
// deleted; so is one whose whole length differs from the declared one (kWrongLength). An answer
// that ended short keeps its partial file for the next start (failure kIncomplete).
//
// Source: a partial file belongs to one source, the address it came from with the declared
// length and MD5 (sourceKeyFor), recorded beside it (sourceRecordPathFor) before its first byte.
// A partial file recorded for another source, or for none, is never continued: it is started
// again from zero, so bytes of two files never meet in one. When the MD5 is declared
// (setExpectedMd5), the whole file is checked before it takes the target's name; a file whose
// digest differs is deleted (failure kWrongDigest).
//
// Pace: besides the 30-s stall time-out, every minute of the transfer (a rule duration, through
// corvanel::Clock) must bring kMinBytesPerWindow, or the rest of the file when less is left. A
// server that keeps the answer alive with a byte now and then is stopped (failure kTooSlow);
// its partial file stays for the next start. The floor (1 KiB/s on average over the minute) is
// far below any link that can carry a file at all, so a slow but real download of a large file
// runs as long as it needs.
class CLNMESSAGEDEVEZORUR_EXPORT MQLResumeManager : public QObject {
    Q_OBJECT
public:
    using Success = std::function<void()>;
    using Failure = std::function<void(const MQLResumeError& error)>;
    using ProgressFn = std::function<void(qint64 received, qint64 total)>;

    static std::shared_ptr<MQLResumeManager> resumeManagerWithURL(
        const QUrl& url, const QString& targetPath, Success success, Failure failure, ProgressFn progress);
    ~MQLResumeManager() override;

    void setCompletionBlockWithSuccess(Success success, Failure failure);
    void setProgressBlockWithProgress(ProgressFn progress);

    // Failure codes of a download that was refused for its length.
    static constexpr int kTooLarge = -1001;
    static constexpr int kWrongLength = -1002;
    static constexpr int kIncomplete = -1003;
    // The answer came slower than the floor on its pace.
    static constexpr int kTooSlow = -1004;
    // The whole file's MD5 is not the declared one.
    static constexpr int kWrongDigest = -1005;

    static constexpr int kRateWindowMs = 60 * 1000;
    static constexpr qint64 kMinBytesPerWindow = 60 * 1024;

    // The file's size; 0 when it does not exist or cannot be read.
    static qint64 fileSizeForPath(const QString& path);
    // Where the bytes of a download into `targetPath` gather until it is whole: a hidden file
    // in the same folder (received names never start with a dot, so none can be taken for it).
    static QString partialPathFor(const QString& targetPath);
    // Whether a download into this target is running in this process.
    static bool isTargetBusy(const QString& targetPath);

    // What names a download's source: a digest (hex) of its address, declared length and MD5
    // (lower-case hex, empty when not known). The address may carry a token: only the digest is
    // ever written down.
    static QByteArray sourceKeyFor(const QUrl& url, qint64 expectedLength, const QString& md5 = {});
    // Where the source of the partial file of `targetPath` is recorded.
    static QString sourceRecordPathFor(const QString& targetPath);
    // The source key recorded for the partial file of `targetPath`; empty when none is.
    static QByteArray recordedSourceOf(const QString& targetPath);
    // Records `key` as the source of the partial file of `targetPath`; answers whether it was written.
    static bool recordSource(const QString& targetPath, const QByteArray& key);
    // Whether a partial file of `targetPath` exists that was recorded for a source other than
    // `key`: a download of `key` must not take that target (it would start the other's file
    // again). A partial file recorded for no source belongs to none and is not counted.
    static bool partialOfAnotherSource(const QString& targetPath, const QByteArray& key);

    // The length the file must have (0: not known). Set before start().
    void setExpectedLength(qint64 length) { m_expectedLength = length; }
    // The most a file without a declared length may take (kMaxDownloadBytes by default).
    void setMaxLength(qint64 length) { m_maxLength = length; }
    // The whole file's MD5 as hex (either case); empty: not known. Set before start().
    void setExpectedMd5(const QString& md5) { m_expectedMd5 = md5.trimmed().toLower(); }
    // The source this download fills a partial file for (sourceKeyFor of its fields).
    QByteArray sourceKey() const;
    qint64 byteLimit() const;

    // A Content-Range header: "bytes <first>-<last>/<total or *>" (a Range) or
    // "bytes */<total>" (Unsatisfied); anything else, or numbers out of order, is Invalid.
    // total is -1 when "*".
    struct ContentRange {
        enum class Kind { Invalid, Range, Unsatisfied };
        Kind kind = Kind::Invalid;
        qint64 first = -1;
        qint64 last = -1;
        qint64 total = -1;
    };
    static ContentRange parseContentRange(const QByteArray& header);

    // Must run on the main thread.
    void start();
    // Stops the transfer; neither success nor failure is called; the partial file stays.
    void cancel();

    QUrl url() const { return m_url; }
    QString targetPath() const { return m_targetPath; }
    bool isRunning() const { return !m_reply.isNull(); }
    std::optional<MQLResumeError> error() const { return m_error; }
    qint64 totalContentLength() const { return m_totalContentLength.load(); }
    qint64 totalReceivedContentLength() const { return m_totalReceived.load(); }

private:
    MQLResumeManager(const QUrl& url, const QString& targetPath);
    void onReadyRead();
    void onFinished();
    bool acceptAnswer(); // first bytes of an answer: decides what happens to them
    void append(const QByteArray& bytes);
    void failWith(int code, const QString& message);
    // Refuses the answer for its length: stops it and deletes what was written.
    void refuseLength(int code, const QString& message);
    bool lengthAcceptable(qint64 total);
    void finishFile(); // the partial file becomes the target, or the error says why not
    void release();
    // Drops the partial file and its source record.
    void removePartial();
    // Feeds the bytes already in the partial file to the digest; false when they cannot be read.
    bool hashHeldBytes();
    void runCompletion();
    void runProgress();
    void checkPace();

    QUrl m_url;
    QString m_targetPath;
    QString m_partialPath;
    qint64 m_expectedLength = 0;
    qint64 m_maxLength = -1;
    QString m_expectedMd5;
    QCryptographicHash m_digest { QCryptographicHash::Md5 };
    bool m_deletePartial = false;
    bool m_busy = false;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    std::optional<MQLResumeError> m_error;
    bool m_ranged = false;
    bool m_answerChecked = false;
    bool m_discard = false; // bytes of this answer are not written
    bool m_completeByRange = false; // 416 found the file whole
    QTimer* m_paceTimer = nullptr;
    qint64 m_windowStartBytes = 0;
    std::atomic<qint64> m_totalContentLength { 0 };
    std::atomic<qint64> m_totalReceived { 0 };
    std::function<void()> m_completionBlock;
    std::function<void()> m_progressBlock;
};

using MQLResumeManagerPtr = std::shared_ptr<MQLResumeManager>;
