#include "ModelSupport.h"

#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/MCFileCacheMgr.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCPictureBytes.h>
#include <CLNMessage/MCVoicePlayer.h>
#include <platform/Dispatch.h>
#include <platform/Files.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/PictureFormat.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTimer>

#include <algorithm>
#include <cmath>

using messaging::model::localized;
using messaging::model::remoteOnly;
using messaging::model::sanitizedFileName;

namespace {

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Whether the bytes are a whole picture, by its header and its length alone (nothing is
// decoded): an address that answers an error or login page with 200 must not leave that page
// as the picture's file, nor a download cut short a picture that stays cut for ever.
bool readsAsPicture(const QByteArray& bytes)
{
    // Only a raster format a chat carries, by its own reader: a vector document's would inflate
    // and lay out all of it to answer its size.
    const QByteArray format = corvanel::pictures::readerNameOf(bytes);
    if (format.isEmpty() || !MCPictureBytes::isWhole(bytes)) {
        return false;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return false;
    }
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    if (!reader.canRead()) {
        return false;
    }
    return !reader.supportsOption(QImageIOHandler::Size) || !reader.size().isEmpty();
}

bool isPictureBody(const MCFileMessageBody& body)
{
    return dynamic_cast<const MCImageMessageBody*>(&body) != nullptr;
}

// A file address of a network record; a "file:" URL counts as none.
QVariant networkAddress(const QVariantMap& record, const QString& name)
{
    const QVariant value = corvanel::objectForKeyNullSafe(record, name);
    return messaging::model::isFileURLText(messaging::model::textValue(value)) ? QVariant() : value;
}

void finishLater(const MCFileMessageBody::Finish& finish, bool success)
{
    if (finish) {
        corvanel::Dispatch::main([finish, success] { finish(success); });
    }
}

} // namespace

// ---- MCFileMessageBody: factories and fields -----------------------------------------------

std::shared_ptr<MCFileMessageBody> MCFileMessageBody::create()
{
    return std::make_shared<MCFileMessageBody>();
}

std::shared_ptr<MCFileMessageBody> MCFileMessageBody::bodyWithFileURL(
    const QString& urlText, const QString& displayName, qint64 fileLength)
{
    auto body = create();
    body->m_fileURL = CLNMessageNetwork::url4sound(urlText);
    body->m_displayName = corvanel::files::withoutBidiControls(displayName);
    body->m_fileLength = fileLength;
    return body;
}

void MCFileMessageBody::setDisplayName(const QString& name)
{
    m_displayName = corvanel::files::withoutBidiControls(name);
}

bool MCFileMessageBody::isReceivedAttachment() const
{
    return !m_isLocalFile && typeid(*this) == typeid(MCFileMessageBody);
}

void MCFileMessageBody::keepOnlyRemoteURLs()
{
    m_fileURL = remoteOnly(m_fileURL);
}

QString MCFileMessageBody::description() const
{
    return m_displayName;
}

// ---- cache names and places ----------------------------------------------------------------

QString MCFileMessageBody::createUniqueFileName() const
{
    if (isReceivedAttachment()) {
        // Shown to the user under its own name: a second file of that name gets "(n)".
        // A name whose download runs is taken as well: its file does not exist until it is
        // whole. So is a name whose partial file holds another source's bytes; this file's
        // own partial file does not take it, so a download cut off earlier is continued under
        // the same name.
        const QByteArray key = downloadSourceKey();
        return CLNMessageCacheMgr::name4name(messaging::model::safeAttachmentName(m_displayName),
            CLNMessageCacheMgr::downloadAttachmentDir(), [key](const QString& path) {
                return MQLResumeManager::isTargetBusy(path) || MQLResumeManager::partialOfAnotherSource(path, key);
            });
    }
    // Tied to the whole address: the same last part on another server, or under another path,
    // is another file.
    return messaging::model::generatedCacheName(
        QStringLiteral("file"), m_fileURL, messaging::model::readablePathPart(m_fileURL));
}

bool MCFileMessageBody::isCacheFileNameOf(const QString& fileName, const QString& userId)
{
    return messaging::model::startsWithGeneratedCacheNameOf(fileName, userId);
}

QByteArray MCFileMessageBody::downloadSourceKey() const
{
    return MQLResumeManager::sourceKeyFor(m_fileURL, expectedDownloadLength());
}

qint64 MCFileMessageBody::expectedDownloadLength() const
{
    // A picture's recorded length may be another version's.
    return dynamic_cast<const MCImageMessageBody*>(this) ? 0 : m_fileLength;
}

bool MCFileMessageBody::nameStillOurs()
{
    if (m_resumeMgr) {
        return true; // our own download fills it
    }
    const QString path = cachePathForName(m_uniqueFileName);
    if (path.isEmpty()) {
        return true;
    }
    if (MQLResumeManager::isTargetBusy(path) || MQLResumeManager::partialOfAnotherSource(path, downloadSourceKey())) {
        return false;
    }
    if (m_nameOwned || !QFileInfo(path).isFile()) {
        return true;
    }
    // A whole file under the name that this file never finished there: another file's, taken
    // in the meantime under the same display name.
    m_nameOwned = MCFileCacheMgr::rememberedAttachment(m_fileURL) == m_uniqueFileName;
    return m_nameOwned;
}

void MCFileMessageBody::ensureUniqueFileName()
{
    // A received attachment's name was only free when it was picked: another file of the same
    // name may have taken it since (its download runs, or is whole there). Then this file picks
    // again rather than be taken for it.
    if (!m_uniqueFileName.isNull() && isReceivedAttachment() && !nameStillOurs()) {
        m_uniqueFileName = QString();
    }
    if (!m_uniqueFileName.isNull()) {
        return;
    }
    if (isReceivedAttachment()) {
        // The name is not kept with the message: a copy downloaded before (in an earlier run,
        // or from another message of the same file) is found again by the file's address, so
        // it is neither downloaded again nor given a new "(n)" name. A copy changed since
        // (another length) is not taken for it.
        const QString name = MCFileCacheMgr::rememberedAttachment(m_fileURL);
        const QFileInfo copy(cachePathForName(name));
        if (!name.isEmpty() && copy.isFile() && m_fileLength > 0 && copy.size() == m_fileLength) {
            m_uniqueFileName = name;
            m_nameOwned = true;
            return;
        }
    }
    m_uniqueFileName = createUniqueFileName();
    m_nameOwned = false;
}

QString MCFileMessageBody::cachePathForName(const QString& name) const
{
    if (name.isEmpty()) {
        return {};
    }
    const bool download = isReceivedAttachment();
    const QString path
        = download ? CLNMessageCacheMgr::path4download(name) : CLNMessageCacheMgr::path4relative(name);
    const QString folder
        = download ? CLNMessageCacheMgr::downloadAttachmentDir() : CLNContactCacheMgr::getDownloadRoot();
    // Names may come from peers: whatever they hold, the file stays inside its folder.
    return messaging::model::liesDirectlyIn(path, folder) ? path : QString();
}

QString MCFileMessageBody::getCacheFileAbsolutePath()
{
    ensureUniqueFileName();
    return cachePathForName(m_uniqueFileName);
}

QByteArray MCFileMessageBody::loadFromCache()
{
    const QString path = getCacheFileAbsolutePath();
    if (!CLNMessageCacheMgr::fileExist(path)) {
        return {};
    }
    QByteArray bytes = readWholeFile(path);
    if (isPictureBody(*this) && !bytes.isEmpty() && !readsAsPicture(bytes)) {
        // A page or a cut picture an earlier version stored as the picture: gone, so the
        // picture is asked again.
        QFile::remove(path);
        return {};
    }
    return bytes;
}

bool MCFileMessageBody::saveFileCacheData(const QByteArray& bytes, bool updateDatabase)
{
    m_fileLength = bytes.size();
    const QString path = getCacheFileAbsolutePath();
    if (path.isEmpty() || !corvanel::files::writeAtomically(path, bytes)) {
        corvanel::logWarning(QStringLiteral("消息框架: 缓存文件写入失败 (%1 字节)").arg(bytes.size()));
        return false;
    }
    if (updateDatabase && !m_uniqueFileName.endsWith(QLatin1String(".wav"))) {
        recordDownload();
    }
    if (isReceivedAttachment()) {
        m_nameOwned = true;
        MCFileCacheMgr::rememberAttachment(m_fileURL, m_uniqueFileName);
    }
    return true;
}

void MCFileMessageBody::recordDownload() const
{
    MCFileRecord record;
    record.fileURL = m_fileURL;
    record.displayName = m_displayName;
    record.fileLength = m_fileLength;
    record.createTime = m_createTime;
    if (const auto* image = dynamic_cast<const MCImageMessageBody*>(this)) {
        record.thumbFileURL = image->thumbFileURL();
    }
    record.uniqueFileName = m_uniqueFileName;
    MCFileCacheMgr::saveCacheFile(record);
}

// ---- downloads -----------------------------------------------------------------------------

void MCFileMessageBody::loadFromCacheOrDownloadk(DataFinish finish)
{
    const QByteArray cached = loadFromCache();
    if (!cached.isEmpty()) {
        if (finish) {
            finish(true, cached);
        }
        return;
    }
    download(nullptr, std::move(finish));
}

void MCFileMessageBody::download(PercentProgress progress, DataFinish finish)
{
    const auto self = std::static_pointer_cast<MCFileMessageBody>(shared_from_this());
    if (!m_fileURL.isValid() || m_fileURL.isEmpty()) {
        if (finish) {
            corvanel::Dispatch::main([finish] { finish(false, {}); });
        }
        return;
    }
    CLNMessageNetwork::Progress percent;
    if (progress) {
        percent = [progress](qint64 completed, qint64 total) {
            // A server that announces no length gives no percentage.
            if (total > 0) {
                progress(static_cast<double>(completed * 100 / total));
            }
        };
    }
    CLNMessageNetwork::downloadByGet(
        m_fileURL, percent,
        [self, finish](const CLNRequestTaskPtr&, const QByteArray& bytes) {
            // A picture's file holds only a picture; anything else is a failed download.
            const bool saved
                = (!isPictureBody(*self) || readsAsPicture(bytes)) && self->saveFileCacheData(bytes, true);
            if (finish) {
                finish(saved, saved ? bytes : QByteArray());
            }
        },
        [finish](const CLNRequestTaskPtr&, const QString&) {
            if (finish) {
                finish(false, {});
            }
        },
        byteLimit());
}

void MCFileMessageBody::downloadAndSaveToPath(const QString& path, Finish finish)
{
    if (!m_fileURL.isValid() || m_fileURL.isEmpty() || path.isEmpty()) {
        finishLater(finish, false);
        return;
    }
    const bool picture = isPictureBody(*this);
    CLNMessageNetwork::downloadByGet(
        m_fileURL, nullptr,
        [path, finish, picture](const CLNRequestTaskPtr&, const QByteArray& bytes) {
            const bool written = (!picture || readsAsPicture(bytes)) && corvanel::files::writeAtomically(path, bytes);
            if (finish) {
                finish(written);
            }
        },
        [finish](const CLNRequestTaskPtr&, const QString&) {
            if (finish) {
                finish(false);
            }
        },
        byteLimit());
}

void MCFileMessageBody::resumeDownload(UnitProgress progress, Finish finish)
{
    if (m_resumeMgr) {
        return; // one resumable download at a time; the second caller hears nothing
    }
    const QString target = getCacheFileAbsolutePath();
    if (target.isEmpty()) {
        finishLater(finish, false);
        return;
    }
    messaging::diagnostic(QStringLiteral("断点续传下载文件路径 = %1").arg(target));
    const auto self = std::static_pointer_cast<MCFileMessageBody>(shared_from_this());
    // The downloader is released after its own callback has returned, not inside it.
    const auto release
        = [](MQLResumeManagerPtr manager) { corvanel::Dispatch::main([manager] { Q_UNUSED(manager) }); };
    m_resumeMgr = MQLResumeManager::resumeManagerWithURL(
        m_fileURL, target,
        [self, finish, release] {
            // Cleared first so the finish sees the body as downloaded.
            release(std::exchange(self->m_resumeMgr, nullptr));
            self->m_lastDownloadFailure = 0;
            if (self->isReceivedAttachment()) {
                self->m_nameOwned = true;
                MCFileCacheMgr::rememberAttachment(self->m_fileURL, self->m_uniqueFileName);
            }
            if (finish) {
                finish(true);
            }
        },
        [self, finish, release](const MQLResumeError& error) {
            messaging::diagnostic(QStringLiteral("下载错误，error = %1 %2 %3")
                                      .arg(messaging::withoutUrlQueries(error.domain))
                                      .arg(error.code)
                                      .arg(messaging::withoutUrlQueries(error.message)));
            release(std::exchange(self->m_resumeMgr, nullptr));
            self->m_lastDownloadFailure = error.code;
            if (finish) {
                finish(false);
            }
        },
        [progress](qint64 written, qint64 total) {
            messaging::diagnostic(QStringLiteral("下载进度 %1 / %2").arg(written).arg(total));
            if (progress) {
                progress(written, total);
            }
        });
    m_resumeMgr->setExpectedLength(expectedDownloadLength());
    m_resumeMgr->setMaxLength(byteLimit());
    m_resumeMgr->start();
}

qint64 MCFileMessageBody::byteLimit() const
{
    if (dynamic_cast<const MCImageMessageBody*>(this)) {
        return kMaxRawReplyBytes; // a picture's recorded length may be of another version of it
    }
    return m_fileLength > 0 ? std::min(m_fileLength, kMaxDownloadBytes) : kMaxDownloadBytes;
}

bool MCFileMessageBody::downloaded()
{
    if (downloading()) {
        return false;
    }
    const QString path = getCacheFileAbsolutePath();
    return CLNMessageCacheMgr::fileExist(path) && QFileInfo(path).size() == m_fileLength;
}

void MCFileMessageBody::cancelDownloading()
{
    if (const MQLResumeManagerPtr manager = std::exchange(m_resumeMgr, nullptr)) {
        manager->cancel();
    }
}

// ---- descriptions --------------------------------------------------------------------------

QString MCFileMessageBody::displayFileSize(qint64 length)
{
    if (length < 1024) {
        return QStringLiteral("%1 %2").arg(length).arg(localized("字节"));
    }
    if (length < 1048576) {
        return QStringLiteral("%1 KB").arg(length / 1024);
    }
    return QStringLiteral("%1 MB").arg(static_cast<double>(length) / 1024.0 / 1024.0, 0, 'f', 1);
}

QString MCFileMessageBody::displayFileSize() const
{
    return displayFileSize(m_fileLength);
}

int MCFileMessageBody::fileTypeForName(const QString& fileName)
{
    struct Suffixes {
        int type;
        std::initializer_list<const char*> suffixes;
    };
    static const Suffixes table[] = {
        { FileTypePDF, { "pdf" } },
        { FileTypeWord, { "doc", "docx" } },
        { FileTypePPT, { "ppt", "pptx" } },
        { FileTypeExcel, { "xls", "xlsx" } },
        { FileTypeText, { "txt", "rtf" } },
        { FileTypeAudio, { "mp3", "wav" } },
        { FileTypeVideo, { "mp4", "avi", "mkv", "ts", "rmvb", "mov" } },
        { FileTypePicture, { "png", "jpg", "jpeg", "gif" } },
    };
    const QString lower = fileName.toLower();
    for (const Suffixes& entry : table) {
        for (const char* suffix : entry.suffixes) {
            if (lower.endsWith(QLatin1String(suffix))) {
                return entry.type;
            }
        }
    }
    return FileTypeOther;
}

int MCFileMessageBody::fileType() const
{
    return fileTypeForName(messaging::model::lastPathComponent(m_fileURL.path()));
}

QString MCFileMessageBody::displayFileIconImageName() const
{
    switch (fileType()) {
    case FileTypePDF:
        return QStringLiteral("ico_pdf");
    case FileTypeWord:
        return QStringLiteral("ico_word");
    case FileTypePPT:
        return QStringLiteral("ico_ppt");
    case FileTypeExcel:
        return QStringLiteral("ico_excel");
    case FileTypeText:
        return QStringLiteral("ico_txt");
    case FileTypeAudio:
        return QStringLiteral("ico_music");
    case FileTypeVideo:
        return QStringLiteral("icon_video");
    case FileTypePicture:
        return QStringLiteral("icon_pic");
    default:
        return QStringLiteral("ico_other");
    }
}

// ---- MCVoiceMessageBody --------------------------------------------------------------------

std::shared_ptr<MCVoiceMessageBody> MCVoiceMessageBody::create()
{
    return std::make_shared<MCVoiceMessageBody>();
}

std::shared_ptr<MCVoiceMessageBody> MCVoiceMessageBody::bodyWithFileURL(
    const QString& urlText, double duration, qint64 fileLength, bool neverPlayed)
{
    auto body = create();
    body->setFileURL(CLNMessageNetwork::url4sound(urlText));
    body->m_duration = duration;
    body->setFileLength(fileLength);
    body->m_neverPlayed = neverPlayed;
    return body;
}

std::shared_ptr<MCVoiceMessageBody> MCVoiceMessageBody::bodyWithRaw(const QVariantMap& raw)
{
    auto body = create();
    const QVariantMap ext = corvanel::objectForKeyNullSafeDictionary(raw, QStringLiteral("ext"));
    body->setFileURL(CLNMessageNetwork::url4sound(networkAddress(ext, QStringLiteral("wavUrl"))));
    if (corvanel::hasNoNullKey(ext, QStringLiteral("wavDuration"))) {
        body->m_duration = corvanel::json::toInt64(ext.value(QStringLiteral("wavDuration")));
    }
    // A missing state reads 0 as well: such a record was never played.
    body->m_neverPlayed = corvanel::json::toInt64(raw.value(QStringLiteral("state")), 0) == 0;
    body->keepOnlyRemoteURLs();
    return body;
}

void MCVoiceMessageBody::playVoice(Finish finish)
{
    m_neverPlayed = false;
    const auto self = std::static_pointer_cast<MCVoiceMessageBody>(shared_from_this());
    loadFromCacheOrDownloadk([self, finish](bool success, const QByteArray&) {
        if (!success) {
            if (finish) {
                finish(false);
            }
            return;
        }
        self->m_avplayer = MCVoicePlayer::create();
        self->m_avplayer->play(QUrl::fromLocalFile(self->getCacheFileAbsolutePath()), 1.0);
        const double ms
            = std::isfinite(self->m_duration) ? std::clamp(self->m_duration * 1000.0, 0.0, 86400000.0) : 0.0;
        QTimer::singleShot(static_cast<int>(ms), QCoreApplication::instance(), [finish] {
            if (finish) {
                finish(true);
            }
        });
    });
}

void MCVoiceMessageBody::stopPlayVoice()
{
    if (const auto player = std::exchange(m_avplayer, nullptr)) {
        player->pause();
    }
}

// ---- MCImageMessageBody --------------------------------------------------------------------

std::shared_ptr<MCImageMessageBody> MCImageMessageBody::create()
{
    return std::make_shared<MCImageMessageBody>();
}

std::shared_ptr<MCImageMessageBody> MCImageMessageBody::bodyWithFileURL(
    const QUrl& fileURL, const QSizeF& imageSize)
{
    auto body = create();
    body->setFileURL(fileURL);
    body->m_thumbFileURL = fileURL;
    body->m_imageSize = imageSize;
    return body;
}

std::shared_ptr<MCImageMessageBody> MCImageMessageBody::bodyWithMsgId(const QVariant& /*msgId*/,
    const QString& previewURL, const QString& fileURL, const QSizeF& size, qint64 fileLength)
{
    auto body = create();
    // The reader left "file:" addresses only in records of our own store.
    body->setFileURL(CLNMessageNetwork::url4storedImage(fileURL));
    body->m_thumbFileURL = CLNMessageNetwork::url4storedImage(previewURL);
    if (!body->m_thumbFileURL.isEmpty()) {
        body->m_thumbUniqueFileName = messaging::model::generatedCacheName(QStringLiteral("thumb"),
            body->m_thumbFileURL, messaging::model::readablePathPart(body->m_thumbFileURL));
    }
    body->m_imageSize = size;
    body->setFileLength(fileLength);
    return body;
}

std::shared_ptr<MCImageMessageBody> MCImageMessageBody::bodyWithRaw(const QVariantMap& raw)
{
    auto body = create();
    const QString key = messaging::model::textValue(corvanel::objectForKeyNullSafe(raw, QStringLiteral("id")));
    const QVariantMap ext = corvanel::objectForKeyNullSafeDictionary(raw, QStringLiteral("ext"));
    const QVariant picUrl = networkAddress(ext, QStringLiteral("picUrl"));
    const QVariant picPre = networkAddress(ext, QStringLiteral("picPre"));
    body->setFileURL(CLNMessageNetwork::url4image(picUrl));
    body->m_thumbFileURL = CLNMessageNetwork::url4image(picPre);
    // The record's id only makes the name readable: records of two servers share ids, so the
    // name is tied to the picture's whole address.
    const QString jpg = QStringLiteral(".jpg");
    body->setUniqueFileName(messaging::model::generatedCacheName(QStringLiteral("image"), body->fileURL(), key, jpg));
    body->m_thumbUniqueFileName
        = messaging::model::generatedCacheName(QStringLiteral("thumbImage"), body->m_thumbFileURL, key, jpg);
    body->m_imageSize = QSizeF(142, 2000);
    body->keepOnlyRemoteURLs();
    return body;
}

void MCImageMessageBody::keepOnlyRemoteURLs()
{
    MCFileMessageBody::keepOnlyRemoteURLs();
    m_thumbFileURL = remoteOnly(m_thumbFileURL);
}

QByteArray MCImageMessageBody::loadThumbFromCache() const
{
    if (m_thumbUniqueFileName.isEmpty()) {
        return {};
    }
    const QString path = CLNMessageCacheMgr::path4relative(m_thumbUniqueFileName);
    if (!messaging::model::liesDirectlyIn(path, CLNContactCacheMgr::getDownloadRoot())
        || !CLNMessageCacheMgr::fileExist(path)) {
        return {};
    }
    return readWholeFile(path);
}

bool MCImageMessageBody::saveThumbCacheData(const QByteArray& bytes) const
{
    if (bytes.isNull() || m_thumbUniqueFileName.isEmpty()) {
        return false;
    }
    const QString path = CLNMessageCacheMgr::path4relative(m_thumbUniqueFileName);
    return messaging::model::liesDirectlyIn(path, CLNContactCacheMgr::getDownloadRoot())
        && corvanel::files::writeAtomically(path, bytes);
}

QSizeF MCImageMessageBody::fitSize(const QSizeF& size, const QSizeF& box)
{
    const auto clean = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    double w = clean(size.width());
    double h = clean(size.height());
    const double boxW = box.width();
    const double boxH = box.height();
    const auto kept = [](double side) { return side > 0 ? std::max(side, 1.0) : side; };
    if (w < boxW && h < boxH) {
        return { kept(w), kept(h) };
    }
    if (w > boxW && boxW > 0) {
        h = h / (w / boxW);
        w = boxW;
    }
    if (h > boxH && boxH > 0) {
        w = w / (h / boxH);
        h = boxH;
    }
    return { kept(w), kept(h) };
}

QSizeF MCImageMessageBody::thumbSize4display() const
{
    return fitSize(m_imageSize, QSizeF(200, 200));
}

QSizeF MCImageMessageBody::thumbSize4display_MacVersion(const QSizeF& box) const
{
    return fitSize(m_imageSize, box);
}

// ---- MCShortVideoMessageBody ---------------------------------------------------------------

std::shared_ptr<MCShortVideoMessageBody> MCShortVideoMessageBody::create()
{
    return std::make_shared<MCShortVideoMessageBody>();
}

std::shared_ptr<MCShortVideoMessageBody> MCShortVideoMessageBody::bodyWithVideoURL(const QString& videoURL,
    const QString& previewURL, double duration, const QSizeF& size, qint64 fileLength)
{
    auto body = create();
    body->setFileURL(CLNMessageNetwork::url4sound(videoURL));
    body->m_previewURL = CLNMessageNetwork::url4sound(previewURL);
    body->m_duration = duration;
    body->m_previewImageSize = size;
    body->setFileLength(fileLength);
    return body;
}

void MCShortVideoMessageBody::keepOnlyRemoteURLs()
{
    MCFileMessageBody::keepOnlyRemoteURLs();
    m_previewURL = remoteOnly(m_previewURL);
}

QSizeF MCShortVideoMessageBody::thumbSize4display() const
{
    return MCImageMessageBody::fitSize(m_previewImageSize, QSizeF(200, 200));
}

QSizeF MCShortVideoMessageBody::thumbSize4display_MacVersion(const QSizeF& box) const
{
    return MCImageMessageBody::fitSize(m_previewImageSize, box);
}
