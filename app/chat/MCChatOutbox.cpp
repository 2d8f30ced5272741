#include "chat/MCChatOutbox.h"

#include "chat/MCChatSendRules.h"
#include "chat/MCFailedSendCopies.h"
#include "chat/MCPictureReadying.h"
#include "shell/CacheMgr.h"
#include "shell/PictureDecoder.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Dispatch.h>
#include <platform/Files.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/PictureFormat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSet>
#include <QWidget>
#include <QUuid>

#include <algorithm>

namespace {

QString g_cacheRoot;
const QLatin1String kReadiedPrefix("SendImage_");
// Pictures pasted into the input are written there under this name (MCChatTextView).
const QLatin1String kPastedPrefix("Paste_");

// The chat's own texts.
QString chatText(const char* text)
{
    return QCoreApplication::translate("MCChatDialogVC", text);
}

bool isUploaded(qint64 mimeType)
{
    return mimeType == MCMimeType::File || mimeType == MCMimeType::Image || mimeType == MCMimeType::Voice;
}

// A picture message that goes as a file: the file's name and size, from the same source.
void becomeFile(const MCMessagePtr& message, const QString& source)
{
    const auto picture = message->bodyAs<MCImageMessageBody>();
    QString name = picture ? QFileInfo(picture->fileURL().toLocalFile()).fileName() : QString();
    if (name.isEmpty()) {
        name = QFileInfo(source).fileName();
    }
    if (name.isEmpty()) {
        name = chatText("未知文件");
    }
    const auto file = MCFileMessageBody::bodyWithFileURL(
        QUrl::fromLocalFile(source).toString(QUrl::FullyEncoded), name, QFileInfo(source).size());
    file->setIsLocalFile(true);
    message->setMimeType(MCMimeType::File);
    message->setBody(file);
    MCChatBiz::updateStoredForm(message);
}

void removeReadiedCopyOf(const MCMessagePtr& message)
{
    const auto body = message ? message->bodyAs<MCImageMessageBody>() : nullptr;
    if (body && body->fileURL().isLocalFile() && MCChatOutbox::isReadiedCopy(body->fileURL().toLocalFile())) {
        QFile::remove(body->fileURL().toLocalFile());
    }
}

} // namespace

MCChatOutbox& MCChatOutbox::instance()
{
    // Parented to the application, so it goes before Qt does; one per process.
    static QPointer<MCChatOutbox> outbox;
    if (!outbox) {
        outbox = new MCChatOutbox(QCoreApplication::instance());
    }
    return *outbox;
}

MCChatOutbox::MCChatOutbox(QObject* parent)
    : QObject(parent)
{
    // Posted while the user's store is still open: the failed rows are written to it.
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyOnLogout, this, [this](const corvanel::Notification&) { failUnfinished(); });
}

QString MCChatOutbox::keyOf(const MCMessagePtr& message)
{
    const QString id = message->msgIdString();
    return id.isEmpty() ? message->markId() : id;
}

QString MCChatOutbox::cacheRoot()
{
    return g_cacheRoot.isEmpty() ? CacheMgr::userFilesRoot() : g_cacheRoot;
}

void MCChatOutbox::setCacheRootForTests(const QString& root)
{
    g_cacheRoot = root;
}

namespace {

bool inFolder(const QFileInfo& file, const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(file.absolutePath()).absoluteFilePath() == QFileInfo(folder).absoluteFilePath();
}

bool ourOwn(const QString& path, QLatin1String prefix)
{
    const QFileInfo file(path);
    return file.fileName().startsWith(prefix) && inFolder(file, MCChatOutbox::cacheRoot());
}

} // namespace

bool MCChatOutbox::isReadiedCopy(const QString& path)
{
    // Rows stored before the copies moved to the user's folder name the cache folder itself, and
    // those stored before the folder was keyed by the enterprise too name the former folder.
    const QFileInfo file(path);
    return ourOwn(path, kReadiedPrefix)
        || (file.fileName().startsWith(kReadiedPrefix)
            && (inFolder(file, CacheMgr::getDocRoot()) || inFolder(file, CacheMgr::formerUserFilesRoot())));
}

void MCChatOutbox::removeUnnamedReadiedCopies(std::function<void()> done)
{
    const QString root = cacheRoot();
    if (root.isEmpty()) {
        if (done) {
            done();
        }
        return;
    }
    // A copy made from here on belongs to a picture handed over meanwhile, whose row may not
    // name it yet: only older ones are looked at.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    corvanel::Dispatch::global([root, started, done = std::move(done)] {
        const QFileInfoList copies = QDir(root).entryInfoList(
            { kReadiedPrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        if (!copies.isEmpty()) {
            QSet<QString> named;
            for (const MCMessagePtr& message : MCChatBiz::findUnsentMessages()) {
                const auto body = message->bodyAs<MCFileMessageBody>();
                if (body && body->fileURL().isLocalFile()) {
                    named.insert(QFileInfo(body->fileURL().toLocalFile()).absoluteFilePath());
                }
            }
            for (const QFileInfo& copy : copies) {
                if (!named.contains(copy.absoluteFilePath()) && copy.lastModified().toUTC() < started) {
                    corvanel::files::removeFile(copy.absoluteFilePath());
                }
            }
        }
        if (done) {
            corvanel::Dispatch::main(done);
        }
    });
}

MCChatOutbox::ResendSource MCChatOutbox::resendSource(const MCMessagePtr& message)
{
    const auto body = message ? message->bodyAs<MCFileMessageBody>() : nullptr;
    if (!body || !body->fileURL().isLocalFile()) {
        return {};
    }
    const QString original = body->fileURL().toLocalFile();
    const QString key = MCChatOutbox::keyOf(message);
    QString copy = MCChatSendRules::failedUploadCopyPath(cacheRoot(), key);
    // A copy kept before the user's folder was keyed by the enterprise too lies in the former one.
    const QString formerRoot = CacheMgr::formerUserFilesRoot();
    if (!QFileInfo(copy).isFile() && !formerRoot.isEmpty()
        && QFileInfo(MCChatSendRules::failedUploadCopyPath(formerRoot, key)).isFile()) {
        copy = MCChatSendRules::failedUploadCopyPath(formerRoot, key);
    }
    // A readied picture is our own copy: the identity kept is its source's.
    const corvanel::files::FileIdentity chosen
        = isReadiedCopy(original) ? corvanel::files::FileIdentity() : MCFailedSendCopies::chosen(cacheRoot(), key);
    corvanel::files::FileIdentity now;
    const bool originalThere = corvanel::files::lookAt(original, &now) == corvanel::files::Look::Ordinary && now.size > 0;
    const QFileInfo kept(copy);
    const bool copyThere = kept.isFile() && kept.size() > 0;
    // With nothing known of the file chosen (a row stored before its identity was kept), the
    // copy, made of the file as it was chosen, goes before whatever the path names now.
    if (originalThere && (chosen.isValid() ? now == chosen : !copyThere)) {
        return { original, chosen, false, true };
    }
    if (copyThere) {
        return { copy, {}, false, true };
    }
    if (MCFailedSendCopies::copying(key)) {
        return { original, chosen, true, true };
    }
    // Nothing that may go: the upload fails saying why, of what the original path names.
    return { original, chosen, false, false };
}

QString MCChatOutbox::resendSourceOf(const MCMessagePtr& message)
{
    const ResendSource source = resendSource(message);
    if (!source.usable) {
        return {};
    }
    return source.copyComing ? MCChatSendRules::failedUploadCopyPath(cacheRoot(), MCChatOutbox::keyOf(message)) : source.path;
}

void MCChatOutbox::setView(const QString& conversationId, QWidget* view)
{
    m_views.insert(conversationId, view);
}

int MCChatOutbox::pending(const QString& conversationId) const
{
    const auto lane = m_lanes.constFind(conversationId);
    return lane == m_lanes.cend() ? 0 : int(lane->entries.size());
}

bool MCChatOutbox::uploading(const QString& conversationId) const
{
    const auto lane = m_lanes.constFind(conversationId);
    return lane != m_lanes.cend() && lane->uploading;
}

bool MCChatOutbox::idle() const
{
    return m_lanes.isEmpty();
}

MCChatOutbox::Lane& MCChatOutbox::lane(const MCConversationPtr& conversation)
{
    Lane& lane = m_lanes[conversation->conversationId()];
    if (!lane.conversation) {
        lane.conversation = conversation;
    }
    return lane;
}

void MCChatOutbox::showError(const QString& conversationId, const QString& text) const
{
    const QPointer<QWidget> view = m_views.value(conversationId);
    if (view) {
        UICommon::showError(text, view->window());
    } else {
        UICommon::showError(text);
    }
}

void MCChatOutbox::storedNew(const QString& conversationId)
{
    emit changed(conversationId, true);
    corvanel::NotificationCenter::defaultCenter().post(kNotifyMessageUpdated);
}

// ---- handing over --------------------------------------------------------------------------

namespace {

// What every outgoing message carries from its conversation.
void stamp(const MCConversationPtr& conversation, const MCMessagePtr& message)
{
    message->setIsSecret(conversation->isSecret());
    if (conversation->type() == MCChatType::Group) {
        if (const ChatGroupEntityPtr group = MCGroupBiz::findGroupFromDBWithGroupId(conversation->toId().toInt())) {
            message->setRemoteUnread(std::max<qint64>(0, group->memberCount() - 1));
        }
    }
}

// Stores the row of a message just handed over, as sending.
void storeSending(const MCConversationPtr& conversation, const MCMessagePtr& message)
{
    message->setSending(true);
    message->setMsgSendState(MCSendState::Sending);
    MCChatBiz::saveLocalMessage(message, conversation->conversationId());
}

} // namespace

void MCChatOutbox::sendPicture(const MCConversationPtr& conversation, const QString& source)
{
    if (!conversation) {
        return;
    }
    // Opened once, never waiting on a pipe or a device put in its place. The header alone says
    // whether it is a picture and how large, and what goes is the file that header was read
    // from: its identity is that of the descriptor, not of what the name names a moment later.
    // Only a format a chat carries, by its own reader: a vector document's would lay out the
    // whole document to tell its size. The pixels are read on a worker, while the row already
    // stands in its place.
    QFile file;
    corvanel::files::FileIdentity chosen;
    if (!PictureDecoder::openRegular(source, file, &chosen)) {
        sendFile(conversation, source); // its upload says why it cannot go
        return;
    }
    const QByteArray head = file.peek(corvanel::pictures::kHeadBytes);
    const QByteArray format = corvanel::pictures::readerNameOf(head);
    QImageReader reader(&file, format);
    reader.setAutoDetectImageFormat(false);
    const QSize announced = !format.isEmpty() && reader.canRead() ? reader.size() : QSize();
    // A header that tells no size, or less than its reader would make, is no picture to show
    // at that size: it goes as the file it is.
    const QSize largest = corvanel::pictures::largestDecode(corvanel::pictures::formatOf(head), head, announced);
    if (announced.isEmpty() || largest.isEmpty()
        || qint64(largest.width()) * largest.height() > PictureDecoder::kMaxSourcePixels) {
        sendFile(conversation, source, false, chosen);
        return;
    }
    const QSize upright = reader.transformation() & QImageIOHandler::TransformationRotate90 ? announced.transposed() : announced;
    const MCMessagePtr message = MCMessage::buildImageMsgWithFileURL(
        QUrl::fromLocalFile(source), QSizeF(upright), conversation->type(), conversation->toId());
    if (message) {
        // Should it go as a file, it goes as the file chosen.
        Entry entry { message, QString(), true, true, false };
        entry.chosen = chosen;
        handOver(conversation, entry);
        startReadying(conversation->conversationId(), message, source, entry.chosen);
    }
}

void MCChatOutbox::sendFile(
    const MCConversationPtr& conversation, const QString& path, bool temporary, const corvanel::files::FileIdentity& chosen)
{
    if (!conversation) {
        return;
    }
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty()) {
        name = chatText("未知文件");
    }
    corvanel::files::FileIdentity file = chosen;
    if (!file.isValid()) {
        corvanel::files::lookAt(path, &file);
    }
    const MCMessagePtr message = MCMessage::buildAttachmentWithName(name, QUrl::fromLocalFile(path),
        file.isValid() ? file.size : QFileInfo(path).size(), conversation->type(), conversation->toId());
    if (message) {
        handOver(conversation, { message, path, true, false, temporary, false, file });
        pump(conversation->conversationId());
    }
}

void MCChatOutbox::handOver(const MCConversationPtr& conversation, const Entry& entry)
{
    stamp(conversation, entry.message);
    if (const auto body = entry.message->bodyAs<MCFileMessageBody>()) {
        body->setIsLocalFile(true);
    }
    storeSending(conversation, entry.message);
    // Kept apart from the row, whose stored form is the message as it goes out: a resend after
    // a restart still sends only the file chosen.
    MCFailedSendCopies::remember(cacheRoot(), keyOf(entry.message), entry.chosen);
    lane(conversation).entries.append(entry);
    storedNew(conversation->conversationId());
}

void MCChatOutbox::send(const MCConversationPtr& conversation, const MCMessagePtr& message, bool resend)
{
    if (!conversation || !message) {
        return;
    }
    stamp(conversation, message);
    const QString id = conversation->conversationId();
    const auto body = message->bodyAs<MCFileMessageBody>();
    // A file that went up before the send itself failed is sent again without a new upload.
    const bool onServer = resend && body && !body->fileURL().isEmpty() && !body->fileURL().isLocalFile();
    if (!isUploaded(message->mimeType()) || !body || onServer) {
        const auto place = m_lanes.constFind(id);
        const bool idle = place == m_lanes.cend() || (!place->uploading && place->entries.isEmpty());
        // Its row stands in its place at once, behind what was handed over before it.
        if (resend) {
            if (!idle) {
                message->setMsgSendState(MCSendState::Sending);
                MCChatBiz::updateSendState(MCSendState::Sending, message->msgIdString());
            }
        } else {
            storeSending(conversation, message);
            storedNew(id);
        }
        if (idle) {
            sendNow(id, message, resend);
            return;
        }
        lane(conversation).entries.append({ message, QString(), true, false, false, resend });
        if (resend) {
            emit changed(id, false);
        }
        return;
    }
    body->setIsLocalFile(true);
    QString path = body->fileURL().toLocalFile();
    corvanel::files::FileIdentity chosen;
    bool copyComing = false;
    if (resend) {
        // The original while it is still the file chosen, else the copy kept when the upload
        // failed (waited for while it is made). When neither can go, the upload fails and says
        // why, of what the original path names: gone, a pipe, another file.
        const ResendSource source = resendSource(message);
        path = source.path;
        chosen = source.chosen;
        copyComing = source.copyComing;
        message->setMsgSendState(MCSendState::Sending);
        MCChatBiz::updateSendState(MCSendState::Sending, message->msgIdString());
    } else {
        corvanel::files::lookAt(path, &chosen);
        storeSending(conversation, message);
        MCFailedSendCopies::remember(cacheRoot(), keyOf(message), chosen);
    }
    // A picture stored before it was readied (a logout came between) is readied again.
    const bool ready = copyComing || message->mimeType() != MCMimeType::Image || isReadiedCopy(path)
        || path != body->fileURL().toLocalFile() || !QFileInfo(path).isFile();
    Entry entry { message, ready ? path : QString(), true, !ready, false, resend, chosen, copyComing };
    lane(conversation).entries.append(entry);
    if (resend) {
        emit changed(id, false);
    } else {
        storedNew(id);
    }
    if (ready) {
        pump(id);
    } else {
        startReadying(id, message, path, chosen);
    }
}

// ---- readying a picture --------------------------------------------------------------------

void MCChatOutbox::startReadying(const QString& conversationId, const MCMessagePtr& message, const QString& source,
    const corvanel::files::FileIdentity& chosen)
{
    // A phone photo takes a third of a second to decode, scale and encode.
    QPointer<MCChatOutbox> self(this);
    corvanel::Dispatch::pictures([self, session = m_session, conversationId, message, source, chosen, root = cacheRoot()] {
        ReadyPicture picture = readyPicture(source, root, chosen);
        corvanel::Dispatch::main([self, session, conversationId, message, picture = std::move(picture)] {
            if (!self || self->m_session != session) {
                QFile::remove(picture.path); // its message was failed at a logout
                return;
            }
            self->pictureReady(conversationId, message, picture);
        });
    });
}

MCChatOutbox::ReadyPicture MCChatOutbox::readyPicture(
    const QString& source, const QString& cacheRoot, const corvanel::files::FileIdentity& chosen)
{
    if (cacheRoot.isEmpty()) {
        // No user's folder (the session ended): its copy could not be kept, and is never made
        // in the folder the program was started from.
        return { true, QString(), {}, source };
    }
    const QString name = CacheMgr::formatUrlString(QStringLiteral("%1%2_%3")
            .arg(kReadiedPrefix, QUuid::createUuid().toString(QUuid::WithoutBraces),
                QFileInfo(source).completeBaseName() + QStringLiteral(".jpg")));
    const QString path = QDir(cacheRoot).filePath(name);
    const MCPictureReadying::Result ready = MCPictureReadying::ready(source, path, chosen);
    return { ready.decoded, ready.written ? path : QString(), ready.size, source };
}

void MCChatOutbox::pictureReady(const QString& conversationId, const MCMessagePtr& message, const ReadyPicture& picture)
{
    auto place = m_lanes.find(conversationId);
    Entry* entry = nullptr;
    if (place != m_lanes.end()) {
        for (Entry& candidate : place->entries) {
            if (candidate.message == message && candidate.readying) {
                entry = &candidate;
            }
        }
    }
    if (!entry) {
        QFile::remove(picture.path); // deleted meanwhile
        return;
    }
    if (!picture.decoded) {
        // No picture a decode within its budget reads (cut short, or none at all), or no longer
        // the file chosen: it goes as the file it is, in its place, its row a file's from now
        // on, and its upload says why when it is not the file chosen.
        corvanel::logInfo(QStringLiteral("picture of message %1 goes as a file").arg(MCChatOutbox::keyOf(message)));
        becomeFile(message, picture.source);
        entry->path = picture.source;
        entry->readying = false;
        entry->temporary = ourOwn(picture.source, kPastedPrefix);
        emit changed(conversationId, false);
        pump(conversationId);
        return;
    }
    if (picture.path.isEmpty()) {
        const bool stored = entry->resend;
        place->entries.removeIf([&](const Entry& e) { return e.message == message; });
        corvanel::logWarning(QStringLiteral("picture of message %1 could not be readied").arg(MCChatOutbox::keyOf(message)));
        markFailed(conversationId, message, stored);
        showError(conversationId, chatText("图片保存失败"));
        pump(conversationId);
        return;
    }
    // What goes now is our own copy, not the file chosen.
    entry->chosen = {};
    const auto body = message->bodyAs<MCImageMessageBody>();
    if (body) {
        // A pasted picture's file was ours for the send alone: the readied copy replaces it.
        const QString source = body->fileURL().toLocalFile();
        if (ourOwn(source, kPastedPrefix)) {
            QFile::remove(source);
        }
        body->setFileURL(QUrl::fromLocalFile(picture.path));
        body->setImageSize(QSizeF(picture.size));
        MCChatBiz::updateStoredForm(message);
    }
    entry->path = picture.path;
    entry->readying = false;
    emit changed(conversationId, false);
    pump(conversationId);
}

// ---- uploads and sends ---------------------------------------------------------------------

void MCChatOutbox::pump(const QString& conversationId)
{
    auto place = m_lanes.find(conversationId);
    if (place == m_lanes.end()) {
        return;
    }
    Lane& lane = *place;
    while (!lane.uploading && !lane.entries.isEmpty()) {
        if (lane.entries.first().readying || lane.entries.first().copyComing) {
            return; // what follows a picture (or a copy being made) waits for it
        }
        const Entry entry = lane.entries.takeFirst();
        if (entry.path.isEmpty()) {
            sendNow(conversationId, entry.message, entry.again);
            continue;
        }
        lane.uploading = true;
        lane.uploadingMessage = entry.message;
        lane.uploadingStored = entry.resend;
        lane.cancel = std::make_shared<std::atomic_bool>(false);
        QString fileName = MCChatSendRules::uploadFileName(entry.message->mimeType(), entry.path);
        if (entry.message->mimeType() == MCMimeType::File) {
            // A resend from the kept copy still carries the file's own name.
            if (const auto body = entry.message->bodyAs<MCFileMessageBody>(); body && !body->displayName().isEmpty()) {
                fileName = body->displayName();
            }
        }
        QPointer<MCChatOutbox> self(this);
        MCChatBiz::uploadFileAtPath(
            entry.path, fileName, MCChatSendRules::maxFileBytes(),
            [self, session = m_session, conversationId, entry](const CLNFileUpload& outcome) {
                if (!self || self->m_session != session) {
                    return; // failed at a logout
                }
                const auto at = self->m_lanes.find(conversationId);
                if (at == self->m_lanes.end() || at->uploadingMessage != entry.message) {
                    return; // the user deleted it meanwhile
                }
                self->uploadFinished(conversationId, entry, outcome);
            },
            nullptr, lane.cancel, entry.chosen);
    }
    if (!lane.uploading && lane.entries.isEmpty()) {
        m_lanes.erase(place);
    }
}

void MCChatOutbox::uploadFinished(const QString& conversationId, const Entry& entry, const CLNFileUpload& outcome)
{
    Lane& lane = m_lanes[conversationId];
    const bool stored = lane.uploadingStored;
    lane.uploading = false;
    lane.uploadingMessage.reset();
    lane.cancel.reset();
    const MCMessagePtr& message = entry.message;
    const auto body = message->bodyAs<MCFileMessageBody>();
    const QString key = MCChatOutbox::keyOf(message);
    bool copying = false;
    // The row shows the length the file had when it went (or was refused), not when it was chosen.
    const bool lengthChanged = body && outcome.length >= 0 && body->fileLength() != outcome.length;
    if (lengthChanged) {
        body->setFileLength(outcome.length);
    }
    if (outcome.success() && body) {
        body->setResourceFileId(outcome.fileId);
        body->setFileURL(outcome.fileUrl);
        if (message->mimeType() == MCMimeType::Image) {
            if (auto image = message->bodyAs<MCImageMessageBody>()) {
                image->setThumbFileURL(outcome.fileUrl);
            }
            // A readied copy is small: the cell shows it from the cache at once, and the copy
            // itself is needed no more.
            QFile file(entry.path);
            if (file.open(QIODevice::ReadOnly)) {
                body->saveFileCacheData(file.readAll(), false);
            }
            if (isReadiedCopy(entry.path)) {
                QFile::remove(entry.path);
            }
        }
        MCChatBiz::updateStoredForm(message);
        // The server holds the file now: a resend no longer needs the copy.
        MCFailedSendCopies::remove(cacheRoot(), key);
        sendNow(conversationId, message, entry.again);
    } else {
        corvanel::logWarning(QStringLiteral("upload of message %1 failed").arg(key));
        // A readied picture is already our own copy, which the row names; a file refused as it
        // now is (changed, no ordinary file, too large) is not copied either. The copy reads the
        // whole file: on the file pool, while the row fails at once.
        if (!isReadiedCopy(entry.path) && !outcome.fileRefused()) {
            QPointer<MCChatOutbox> self(this);
            MCFailedSendCopies::keepLater(cacheRoot(), key, entry.path, entry.chosen, entry.temporary, [self, key](bool kept) {
                if (self) {
                    self->copyFinished(key, kept);
                }
            });
            copying = true;
        }
        if (lengthChanged && stored) {
            MCChatBiz::updateStoredForm(message);
        }
        markFailed(conversationId, message, stored);
        if (const QString why = MCChatSendRules::refusalForUpload(outcome); !why.isEmpty()) {
            showError(conversationId, chatText(why.toUtf8().constData()));
        }
    }
    if (entry.temporary && !copying) {
        QFile::remove(entry.path);
    }
    pump(conversationId);
}

void MCChatOutbox::copyFinished(const QString& key, bool kept)
{
    for (auto place = m_lanes.begin(); place != m_lanes.end(); ++place) {
        bool waited = false;
        for (Entry& entry : place->entries) {
            if (entry.copyComing && MCChatOutbox::keyOf(entry.message) == key) {
                entry.copyComing = false;
                waited = true;
                // Without a copy, the original goes if it is still the file chosen.
                if (kept) {
                    entry.path = MCChatSendRules::failedUploadCopyPath(cacheRoot(), key);
                    entry.chosen = {};
                }
            }
        }
        if (waited) {
            pump(place.key()); // may remove the lane: nothing else of this loop runs after it
            return;
        }
    }
}

void MCChatOutbox::sendNow(const QString& conversationId, const MCMessagePtr& message, bool resend)
{
    QPointer<MCChatOutbox> self(this);
    m_inFlight[conversationId].append(message);
    const auto done = [self, conversationId, session = m_session, weak = std::weak_ptr<MCMessage>(message)](bool success) {
        if (!self) {
            return;
        }
        if (const MCMessagePtr settled = weak.lock()) {
            const auto place = self->m_inFlight.find(conversationId);
            if (place != self->m_inFlight.end() && place->removeOne(settled) && place->isEmpty()) {
                self->m_inFlight.erase(place);
            }
        }
        emit self->changed(conversationId, false);
        if (const MCMessagePtr sent = weak.lock();
            !success && sent && self->m_session == session && !sent->sendRefusal().isEmpty()) {
            self->showError(conversationId, sent->sendRefusal()); // the server's reason, e.g. a dismissed group
        }
        if (success) {
            corvanel::NotificationCenter::defaultCenter().post(kNotifyMessageUpdated);
        }
    };
    if (resend) {
        message->resendWithConversationId(conversationId, done);
        emit changed(conversationId, false);
        return;
    }
    // Its row was stored when it was handed over.
    message->sendMessageWithConversationId(conversationId, done);
}

void MCChatOutbox::markFailed(const QString& conversationId, const MCMessagePtr& message, bool stored)
{
    message->setSending(false);
    message->setMsgSendState(MCSendState::Failed);
    if (stored) {
        MCChatBiz::updateSendState(MCSendState::Failed, message->msgIdString());
    } else {
        // Its row went with its conversation: the failed message is stored anew, to be sent again.
        MCChatBiz::saveLocalMessage(message, conversationId);
    }
    emit changed(conversationId, false);
}

// ---- the user and the session --------------------------------------------------------------

void MCChatOutbox::forget(const MCMessagePtr& message)
{
    if (!message) {
        return;
    }
    const QString key = MCChatOutbox::keyOf(message);
    for (auto place = m_inFlight.begin(); place != m_inFlight.end(); ++place) {
        if (place->removeIf([&](const MCMessagePtr& m) { return MCChatOutbox::keyOf(m) == key; }) > 0) {
            if (place->isEmpty()) {
                m_inFlight.erase(place);
            }
            break;
        }
    }
    for (auto place = m_lanes.begin(); place != m_lanes.end(); ++place) {
        Lane& lane = *place;
        const auto removed = lane.entries.removeIf([&](const Entry& e) {
            if (MCChatOutbox::keyOf(e.message) != key) {
                return false;
            }
            removeReadiedCopyOf(e.message);
            return true;
        });
        if (lane.uploadingMessage && MCChatOutbox::keyOf(lane.uploadingMessage) == key) {
            lane.cancel->store(true);
            removeReadiedCopyOf(lane.uploadingMessage);
            lane.uploading = false;
            lane.uploadingMessage.reset();
            lane.cancel.reset();
        } else if (removed == 0) {
            continue;
        }
        pump(place.key()); // may remove the lane: nothing else of this loop runs after it
        break;
    }
    removeReadiedCopyOf(message);
}

void MCChatOutbox::conversationDeleted(const QString& conversationId)
{
    // In the order they were handed over: those handed to the link, the one going up, those
    // waiting. A message confirmed meanwhile is stored by the server's copy instead.
    QList<MCMessagePtr> onItsWay = m_inFlight.value(conversationId);
    const auto place = m_lanes.find(conversationId);
    if (place != m_lanes.end()) {
        if (place->uploadingMessage) {
            onItsWay.append(place->uploadingMessage);
            place->uploadingStored = true;
        }
        for (Entry& entry : place->entries) {
            onItsWay.append(entry.message);
            entry.resend = true;
        }
    }
    if (onItsWay.isEmpty()) {
        return;
    }
    for (const MCMessagePtr& message : std::as_const(onItsWay)) {
        if (message->sendUnsettled() || message->msgSendState() == MCSendState::Sending) {
            MCChatBiz::saveLocalMessage(message, conversationId);
        }
    }
    storedNew(conversationId);
}

void MCChatOutbox::failUnfinished()
{
    ++m_session;
    // Copies of failed uploads belong to the session too: a logout is about to remove the
    // user's folder they would be made in.
    MCFailedSendCopies::stopAll();
    // Their sends end on their own: a row left sending is failed when the store opens again.
    m_inFlight.clear();
    const QHash<QString, Lane> lanes = std::exchange(m_lanes, {});
    for (auto place = lanes.cbegin(); place != lanes.cend(); ++place) {
        const Lane& lane = *place;
        if (lane.uploadingMessage) {
            lane.cancel->store(true);
            markFailed(place.key(), lane.uploadingMessage, lane.uploadingStored);
        }
        for (const Entry& entry : lane.entries) {
            markFailed(place.key(), entry.message, entry.resend);
        }
    }
}
