#pragma once

#include <CLNMessage/MCMessageBody.h>
#include <CLNMessage/MQLResumeManager.h>

#include <QByteArray>
#include <QSizeF>

#include <functional>

class MCVoicePlayer;

// A body that carries a file living on the server (attachments; voice, image and short video
// derive from it). It knows where its local copy is kept, downloads it whole or resumably, and
// records finished downloads in the store's downloaded-files table.
//
// Cache places: a received attachment (exactly this class, not a local file) is kept in the
// user's Downloads folder under its display name, made free with "(n)"; every other body in
// the caches folder under a name generated from its whole address (thumbnails too). Names that
// come from outside are reduced to one safe path component first.
//
// Operations run on the main thread; finish callbacks come on the main thread, except that a
// file found in the cache is reported at once on the caller's thread.
class CLNMESSAGEDEVEZORUR_EXPORT MCFileMessageBody : public MCMessageBody {
public:
    using Finish = std::function<void(bool success)>;
    using DataFinish = std::function<void(bool success, const QByteArray& bytes)>;
    using PercentProgress = std::function<void(double percent)>;
    // (completed units, total units) of a resumable download, in bytes.
    using UnitProgress = std::function<void(qint64 completed, qint64 total)>;

    enum FileType {
        FileTypePDF = 0,
        FileTypeWord = 1,
        FileTypePPT = 2,
        FileTypeExcel = 3,
        FileTypePicture = 4,
        FileTypeText = 5,
        FileTypeAudio = 6,
        FileTypeVideo = 7,
        FileTypeOther = 8,
    };

    static std::shared_ptr<MCFileMessageBody> create();
    // A local path (of the user's files), a file URL, an http(s) address or a path on the server.
    static std::shared_ptr<MCFileMessageBody> bodyWithFileURL(
        const QString& urlText, const QString& displayName, qint64 fileLength);

    bool isLocalFile() const { return m_isLocalFile; }
    void setIsLocalFile(bool local) { m_isLocalFile = local; }
    QString uniqueFileName() const { return m_uniqueFileName; }
    // A name given from a record of this file's download: the file under it is taken as this one's.
    void setUniqueFileName(const QString& name)
    {
        m_uniqueFileName = name;
        m_nameOwned = true;
    }
    QString resourceFileId() const { return m_resourceFileId; }
    void setResourceFileId(const QString& fileId) { m_resourceFileId = fileId; }
    QString displayName() const { return m_displayName; }
    // Names come from peers: bidirectional controls are dropped (corvanel::files).
    void setDisplayName(const QString& name);
    qint64 fileLength() const { return m_fileLength; }
    void setFileLength(qint64 length) { m_fileLength = length; }
    QUrl fileURL() const { return m_fileURL; }
    void setFileURL(const QUrl& url) { m_fileURL = url; }
    QDateTime createTime() const { return m_createTime; }
    void setCreateTime(const QDateTime& time) { m_createTime = time; }
    MQLResumeManagerPtr resumeMgr() const { return m_resumeMgr; }

    // Exactly MCFileMessageBody and not a local file.
    bool isReceivedAttachment() const;

    // A new cache file name: for a received attachment a free name in the download folder,
    // else "<user>_file_<digest of the whole file URL>_<last part of its path>", so files whose
    // addresses end alike (two servers, ids that count up) never share a cache file.
    QString createUniqueFileName() const;
    // Whether a file name of the cache folder is (or begins with) a cache name made for that
    // user's chat files and pictures: what a logout the user asks for removes.
    static bool isCacheFileNameOf(const QString& fileName, const QString& userId);
    // The cache file's path (the name is made and kept first); empty when no safe name exists.
    QString getCacheFileAbsolutePath();
    // The cached bytes, or null when there is no cache file.
    QByteArray loadFromCache();
    void loadFromCacheOrDownloadk(DataFinish finish);
    // GET of the file into the cache; finish(false) also when the cache file cannot be written.
    void download(PercentProgress progress, DataFinish finish);
    // A copy at `path` (nothing cached or recorded); finish reports whether it was written.
    void downloadAndSaveToPath(const QString& path, Finish finish);
    // A resumable download into the cache path; does nothing while one runs.
    void resumeDownload(UnitProgress progress, Finish finish);
    bool downloading() const { return m_resumeMgr != nullptr; }
    // Why the last resumable download failed (an MQLResumeError code; 0 after a success or
    // before any), so a screen can say more than "failed" (MQLResumeManager::kTooSlow).
    int lastDownloadFailure() const { return m_lastDownloadFailure; }
    // Not downloading, and the cache file holds exactly fileLength bytes.
    bool downloaded();
    // Neither callback of the running resumable download is called afterwards.
    void cancelDownloading();
    // The most bytes a download of this file takes: its declared length (a picture's 64 MiB,
    // as its recorded length may be another version's), at most kMaxDownloadBytes.
    qint64 byteLimit() const;
    // Writes the bytes as the cache file and sets fileLength; with updateDatabase (and not for
    // a ".wav" cache) records the file in the downloaded-files table. Answers whether the file
    // was written; nothing is recorded for a file that was not.
    bool saveFileCacheData(const QByteArray& bytes, bool updateDatabase);

    // "<n> 字节", "<n> KB" or "<n.n> MB".
    QString displayFileSize() const;
    static QString displayFileSize(qint64 length);
    int fileType() const;
    // The type of a file name: its lower-cased suffix (tested without a dot).
    static int fileTypeForName(const QString& fileName);
    QString displayFileIconImageName() const;
    QString description() const override; // the display name

    // Drops every address that is not http(s): a peer's JSON may not point this client at
    // local files. The readers call it for bodies read from the network.
    virtual void keepOnlyRemoteURLs();

protected:
    // The path for a cache file name: download folder or caches folder by the body's place.
    QString cachePathForName(const QString& name) const;
    void ensureUniqueFileName();

private:
    // Adds the local copy to the downloaded-files table.
    void recordDownload() const;
    // The source of this file's resumable download (MQLResumeManager::sourceKeyFor).
    QByteArray downloadSourceKey() const;
    // The length its download must have: 0 for a picture, whose recorded length may be
    // another version's.
    qint64 expectedDownloadLength() const;
    // Whether the picked attachment name still stands for this file (see ensureUniqueFileName).
    bool nameStillOurs();

    MQLResumeManagerPtr m_resumeMgr;
    int m_lastDownloadFailure = 0;
    bool m_nameOwned = false; // the file under m_uniqueFileName is known to be this one's
    bool m_isLocalFile = false;
    QString m_uniqueFileName;
    QString m_resourceFileId;
    QString m_displayName;
    qint64 m_fileLength = 0;
    QUrl m_fileURL;
    QDateTime m_createTime;
};

// A voice message. Playback goes through MCVoicePlayer (Qt Multimedia; a silent player in tests).
class CLNMESSAGEDEVEZORUR_EXPORT MCVoiceMessageBody : public MCFileMessageBody {
public:
    static std::shared_ptr<MCVoiceMessageBody> create();
    static std::shared_ptr<MCVoiceMessageBody> bodyWithFileURL(
        const QString& urlText, double duration, qint64 fileLength, bool neverPlayed);
    // A voice record: "ext" {"wavUrl", "wavDuration"} and "state" (0: never played).
    static std::shared_ptr<MCVoiceMessageBody> bodyWithRaw(const QVariantMap& raw);

    bool neverPlayed() const { return m_neverPlayed; }
    void setNeverPlayed(bool neverPlayed) { m_neverPlayed = neverPlayed; }
    QString convertText() const { return m_convertText; }
    void setConvertText(const QString& text) { m_convertText = text; }
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    std::shared_ptr<MCVoicePlayer> avplayer() const { return m_avplayer; }

    // Marks the message played, fetches the file and plays it; finish(true) comes `duration`
    // seconds after the start, finish(false) at once when the file cannot be had.
    void playVoice(Finish finish);
    // Pauses and drops the player; a finish already scheduled still comes.
    void stopPlayVoice();

private:
    bool m_neverPlayed = false;
    QString m_convertText;
    double m_duration = 0;
    std::shared_ptr<MCVoicePlayer> m_avplayer;
};

// A picture with its thumbnail.
class CLNMESSAGEDEVEZORUR_EXPORT MCImageMessageBody : public MCFileMessageBody {
public:
    static std::shared_ptr<MCImageMessageBody> create();
    // A picture the user picked: picture and thumbnail are the same local file.
    static std::shared_ptr<MCImageMessageBody> bodyWithFileURL(const QUrl& fileURL, const QSizeF& imageSize);
    static std::shared_ptr<MCImageMessageBody> bodyWithMsgId(const QVariant& msgId, const QString& previewURL,
        const QString& fileURL, const QSizeF& size, qint64 fileLength);
    // A picture record: "id" and "ext" {"picUrl", "picPre"}.
    static std::shared_ptr<MCImageMessageBody> bodyWithRaw(const QVariantMap& raw);

    QString thumbUniqueFileName() const { return m_thumbUniqueFileName; }
    void setThumbUniqueFileName(const QString& name) { m_thumbUniqueFileName = name; }
    qint64 thumbFileLength() const { return m_thumbFileLength; }
    void setThumbFileLength(qint64 length) { m_thumbFileLength = length; }
    QUrl thumbFileURL() const { return m_thumbFileURL; }
    void setThumbFileURL(const QUrl& url) { m_thumbFileURL = url; }
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF& size) { m_imageSize = size; }

    QByteArray loadThumbFromCache() const;
    // Answers whether the thumbnail was written.
    bool saveThumbCacheData(const QByteArray& bytes) const;
    QSizeF thumbSize4display() const; // within 200 x 200
    QSizeF thumbSize4display_MacVersion(const QSizeF& box) const;
    // The shared fitting rule: a size below the box stays, else it is scaled into it. A side
    // the picture has keeps at least one point, so a thin picture (1 x 65535) still shows.
    static QSizeF fitSize(const QSizeF& size, const QSizeF& box);

    void keepOnlyRemoteURLs() override;

private:
    QString m_thumbUniqueFileName;
    qint64 m_thumbFileLength = 0;
    QUrl m_thumbFileURL;
    QSizeF m_imageSize;
};

// A short video with its preview picture.
class CLNMESSAGEDEVEZORUR_EXPORT MCShortVideoMessageBody : public MCFileMessageBody {
public:
    static std::shared_ptr<MCShortVideoMessageBody> create();
    static std::shared_ptr<MCShortVideoMessageBody> bodyWithVideoURL(const QString& videoURL,
        const QString& previewURL, double duration, const QSizeF& size, qint64 fileLength);

    bool previewImageUploaded() const { return m_previewImageUploaded; }
    void setPreviewImageUploaded(bool uploaded) { m_previewImageUploaded = uploaded; }
    QUrl previewURL() const { return m_previewURL; }
    void setPreviewURL(const QUrl& url) { m_previewURL = url; }
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    QSizeF previewImageSize() const { return m_previewImageSize; }
    void setPreviewImageSize(const QSizeF& size) { m_previewImageSize = size; }

    QSizeF thumbSize4display() const;
    QSizeF thumbSize4display_MacVersion(const QSizeF& box) const;

    void keepOnlyRemoteURLs() override;

private:
    bool m_previewImageUploaded = false;
    QUrl m_previewURL;
    double m_duration = 0;
    QSizeF m_previewImageSize;
};
