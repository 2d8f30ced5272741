#include "chat/MCChatDialogSender.h"

#include "chat/CLNMessageForwardHelper.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCFailedSendCopies.h"
#include "directory/MCSelectWC.h"
#include "shell/CacheMgr.h"
#include "shell/ImageUtil.h"
#include "shell/MCDebugUtil.h"
#include "shell/PictureDecoder.h"
#include "shell/SaveDialog.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNCMBiz.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <CLNMessage/RichTextUtil.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QBuffer>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QSaveFile>
#include <QTextDocument>
#include <QUuid>

#include <algorithm>

namespace {

QString g_cacheRoot;
std::function<QDateTime()> g_clock;

QString dialogText(const char* text)
{
    return QCoreApplication::translate("MCChatDialogVC", text);
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool isUploaded(qint64 mimeType)
{
    return mimeType == MCMimeType::File || mimeType == MCMimeType::Image || mimeType == MCMimeType::Voice;
}

QString messageKey(const MCMessagePtr& message)
{
    const QString id = message->msgIdString();
    return id.isEmpty() ? message->markId() : id;
}

} // namespace

MCChatDialogSender::MCChatDialogSender(const MCConversationPtr& conversation, QWidget* view, QObject* parent)
    : QObject(parent)
    , m_conversation(conversation)
    , m_view(view)
{
}

MCChatDialogSender::~MCChatDialogSender() = default;

void MCChatDialogSender::showErrorOverChat(const QString& text) const
{
    // Over the chat's window: the active window may be a file panel that is closing.
    if (m_view) {
        UICommon::showError(text, m_view->window());
    } else {
        UICommon::showError(text);
    }
}

QString MCChatDialogSender::resendSourceOf(const MCMessagePtr& message)
{
    const auto body = message ? message->bodyAs<MCFileMessageBody>() : nullptr;
    if (!body || !body->fileURL().isLocalFile()) {
        return {};
    }
    for (const QString& path : { body->fileURL().toLocalFile(), MCChatSendRules::failedUploadCopyPath(cacheRoot(), messageKey(message)) }) {
        const QFileInfo file(path);
        if (file.isFile() && file.size() > 0) {
            return path;
        }
    }
    return {};
}

QString MCChatDialogSender::cacheRoot()
{
    return g_cacheRoot.isEmpty() ? CacheMgr::getDocRoot() : g_cacheRoot;
}

void MCChatDialogSender::setCacheRootForTests(const QString& root)
{
    g_cacheRoot = root;
}

QDateTime MCChatDialogSender::now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

void MCChatDialogSender::setClockForTests(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

bool MCChatDialogSender::forwardAvailable()
{
    return true;
}

// ---- sending -------------------------------------------------------------------------------

void MCChatDialogSender::sendTextMessage(const QTextDocument& input, const QList<MCMention>& mentions)
{
    if (MCChatSendRules::isDiagnosticsTrigger(input.toPlainText(), m_conversation->type())) {
        sendDiagnostics();
        return;
    }
    const MCChatSplit split = MCChatSendRules::splitRichText(input);
    if (split.refusedFolder) {
        showErrorOverChat(dialogText("不能发送文件夹"));
    }
    for (const MCChatSendPiece& piece : split.pieces) {
        switch (piece.kind) {
        case MCChatSendPiece::Kind::Image:
            sendImageMessage(QUrl::fromLocalFile(piece.path));
            break;
        case MCChatSendPiece::Kind::File:
            sendFileMessage(QUrl::fromLocalFile(piece.path));
            break;
        case MCChatSendPiece::Kind::Text:
        {
            const MCMessagePtr message = MCMessage::buildTextMsgWithText(*piece.text, m_conversation->type(), m_conversation->toId());
            if (const auto text = message ? message->bodyAs<MCTextMessageBody>() : nullptr) {
                QList<MCMention> named;
                for (const MCMention& mention : mentions) {
                    if (text->stringText().contains(QLatin1Char('@') + mention.name) && !named.contains(mention)) {
                        named.append(mention);
                    }
                }
                text->setMentions(named);
            }
            sendMessage(message, false);
            break;
        }
        }
    }
}

void MCChatDialogSender::sendImageMessage(const QUrl& fileURL)
{
    const QString source = fileURL.toLocalFile();
    const QString refusal = MCChatSendRules::refusalForFile(source);
    if (!refusal.isEmpty()) {
        showErrorOverChat(dialogText(refusal.toUtf8().constData()));
        return;
    }
    // A phone photo takes a third of a second to decode, scale and encode: that is done on a
    // worker, while its place in the queue keeps what is sent after it behind it.
    const quint64 ticket = ++m_lastTicket;
    m_uploads.append({ nullptr, QString(), false, ticket });
    QPointer<QObject> guard(this);
    corvanel::Dispatch::pictures([guard, ticket, fileURL, source, root = cacheRoot()] {
        ReadyPicture picture = readyPicture(source, root);
        corvanel::Dispatch::main(guard, [guard, ticket, fileURL, picture = std::move(picture)] {
            static_cast<MCChatDialogSender*>(guard.data())->pictureReady(ticket, fileURL, picture);
        });
    });
}

MCChatDialogSender::ReadyPicture MCChatDialogSender::readyPicture(const QString& source, const QString& cacheRoot)
{
    ReadyPicture ready;
    QImageReader reader(source);
    reader.setAutoTransform(true);
    const QSize announced = reader.size();
    if (announced.isValid() && qint64(announced.width()) * announced.height() > PictureDecoder::kMaxSourcePixels) {
        return ready; // no picture to decode whole: it goes as the file it is
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return ready;
    }
    ready.decoded = true;
    ready.size = image.size();
    const QString name = CacheMgr::formatUrlString(QStringLiteral("SendImage_%1_%2")
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), QFileInfo(source).completeBaseName() + QStringLiteral(".jpg")));
    const QString path = QDir(cacheRoot).filePath(name);
    if (writeAtomically(path, ImageUtil::img2dataJPG(image, QSize(1920, 1920)))) {
        ready.path = path;
    }
    return ready;
}

void MCChatDialogSender::pictureReady(quint64 ticket, const QUrl& fileURL, const ReadyPicture& picture)
{
    const auto place = std::find_if(m_uploads.begin(), m_uploads.end(), [ticket](const Upload& upload) { return upload.ticket == ticket; });
    if (place == m_uploads.end()) {
        QFile::remove(picture.path);
        return;
    }
    // What was sent after the picture waits while the picture takes its place.
    const qsizetype at = place - m_uploads.begin();
    QList<Upload> behind = m_uploads.mid(at + 1);
    m_uploads.resize(at);
    if (!picture.decoded) {
        sendFileMessage(fileURL); // not a picture after all
    } else if (picture.path.isEmpty()) {
        showErrorOverChat(dialogText("图片保存失败"));
    } else {
        sendMessage(MCMessage::buildImageMsgWithFileURL(
                        QUrl::fromLocalFile(picture.path), QSizeF(picture.size), m_conversation->type(), m_conversation->toId()),
            false);
    }
    m_uploads.append(behind);
    startNextUpload();
}

void MCChatDialogSender::sendFileMessage(const QUrl& fileURL)
{
    const QString path = fileURL.toLocalFile();
    const QString refusal = MCChatSendRules::refusalForFile(path);
    if (!refusal.isEmpty()) {
        showErrorOverChat(dialogText(refusal.toUtf8().constData()));
        return;
    }
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty()) {
        name = dialogText("未知文件");
    }
    sendMessage(MCMessage::buildAttachmentWithName(
                    name, fileURL, QFileInfo(path).size(), m_conversation->type(), m_conversation->toId()),
        false);
}

void MCChatDialogSender::sendDiagnostics()
{
    QPointer<MCChatDialogSender> self(this);
    MCDebugUtil::askToSend(m_view, [self](bool send) {
        if (!self || !send) {
            return;
        }
        const QString name = QStringLiteral("BugReport_Mac_%1_%2.zip")
                                 .arg(CLNCommonConfig::currentUserId())
                                 .arg(QDateTime::currentMSecsSinceEpoch());
        MCDebugUtil::zipDebugReport(name, QPointer<QObject>(self.data()), [self](const QString& archive, const QString& why) {
            if (archive.isEmpty()) {
                UICommon::showError(why.isEmpty() ? dialogText("诊断报告生成失败") : why);
                return;
            }
            self->m_temporaryFiles.insert(archive);
            self->sendFileMessage(QUrl::fromLocalFile(archive));
        });
    });
}

void MCChatDialogSender::sendMessage(const MCMessagePtr& message, bool resend)
{
    if (!message) {
        return;
    }
    message->setIsSecret(m_conversation->isSecret());
    if (m_conversation->type() == MCChatType::Group) {
        if (const ChatGroupEntityPtr group = MCGroupBiz::findGroupFromDBWithGroupId(m_conversation->toId().toInt())) {
            message->setRemoteUnread(std::max<qint64>(0, group->memberCount() - 1));
        }
    }
    const auto body = message->bodyAs<MCFileMessageBody>();
    // A file that went up before the send itself failed is sent again without a new upload.
    const bool onServer = resend && body && !body->fileURL().isEmpty() && !body->fileURL().isLocalFile();
    if (!isUploaded(message->mimeType()) || !body || onServer) {
        if (m_uploadRunning || !m_uploads.isEmpty()) {
            // Behind the pictures and files handed over before it, so that the server gets
            // and orders them as they stood in the text.
            m_uploads.append({ message, QString(), resend });
            return;
        }
        sendImpl(message, resend);
        return;
    }
    body->setIsLocalFile(true);
    QString path = body->fileURL().toLocalFile();
    if (resend) {
        // The original may be gone: the copy kept when the upload failed stands in (and when
        // neither is left, the upload fails and says so).
        const QString source = resendSourceOf(message);
        path = source.isEmpty() ? MCChatSendRules::failedUploadCopyPath(cacheRoot(), messageKey(message)) : source;
    }
    message->setMsgSendState(MCSendState::Sending);
    if (resend) {
        MCChatBiz::updateSendState(MCSendState::Sending, message->msgIdString());
    } else {
        MCChatBiz::saveLocalMessage(message, m_conversation->conversationId());
    }
    emit reloadNeeded(!resend);
    m_uploads.append({ message, path, resend });
    startNextUpload();
}

void MCChatDialogSender::startNextUpload()
{
    if (m_uploadRunning || m_uploads.isEmpty()) {
        return;
    }
    if (m_uploads.first().ticket != 0) {
        return; // a picture still being readied: what follows waits for it
    }
    Upload upload = m_uploads.takeFirst();
    while (upload.path.isEmpty()) {
        sendImpl(upload.message, upload.resend);
        if (m_uploads.isEmpty() || m_uploads.first().ticket != 0) {
            return;
        }
        upload = m_uploads.takeFirst();
    }
    m_uploadRunning = true;
    QString fileName = MCChatSendRules::uploadFileName(upload.message->mimeType(), upload.path);
    if (upload.message->mimeType() == MCMimeType::File) {
        // A resend from the kept copy still carries the file's own name.
        if (const auto body = upload.message->bodyAs<MCFileMessageBody>(); body && !body->displayName().isEmpty()) {
            fileName = body->displayName();
        }
    }
    QPointer<MCChatDialogSender> self(this);
    MCChatBiz::uploadFileAtPath(
        upload.path, fileName,
        [self, upload](bool success, const QString& fileId, const QUrl& fileUrl) {
            if (self) {
                self->uploadFinished(upload, success, fileId, fileUrl);
            }
        },
        nullptr);
}

void MCChatDialogSender::uploadFinished(const Upload& upload, bool success, const QString& fileId, const QUrl& fileUrl)
{
    m_uploadRunning = false;
    const MCMessagePtr& message = upload.message;
    const auto body = message->bodyAs<MCFileMessageBody>();
    const QString key = messageKey(message);
    if (success && body) {
        const QString local = upload.path;
        body->setResourceFileId(fileId);
        body->setFileURL(fileUrl);
        if (message->mimeType() == MCMimeType::Image) {
            if (auto image = message->bodyAs<MCImageMessageBody>()) {
                image->setThumbFileURL(fileUrl);
            }
            // A picture copy is small: the cell shows it from the cache at once.
            QFile file(local);
            if (file.open(QIODevice::ReadOnly)) {
                body->saveFileCacheData(file.readAll(), false);
            }
        }
        MCChatBiz::updateStoredForm(message);
        // The server holds the file now: a resend no longer needs the copy.
        MCFailedSendCopies::remove(cacheRoot(), key);
        sendImpl(message, true);
    } else {
        corvanel::logWarning(QStringLiteral("upload of message %1 failed").arg(key));
        MCFailedSendCopies::keep(cacheRoot(), key, upload.path);
        message->setMsgSendState(MCSendState::Failed);
        MCChatBiz::updateSendState(MCSendState::Failed, message->msgIdString());
        emit reloadNeeded(false);
    }
    if (m_temporaryFiles.remove(upload.path)) {
        QFile::remove(upload.path);
    }
    startNextUpload();
}

void MCChatDialogSender::sendImpl(const MCMessagePtr& message, bool resend)
{
    QPointer<MCChatDialogSender> self(this);
    const auto done = [self, weak = std::weak_ptr<MCMessage>(message)](bool success) {
        if (self) {
            emit self->reloadNeeded(false);
        }
        if (const MCMessagePtr sent = weak.lock(); !success && sent && !sent->sendRefusal().isEmpty()) {
            UICommon::showError(sent->sendRefusal()); // the server's reason, e.g. a dismissed group
        }
        if (success) {
            corvanel::NotificationCenter::defaultCenter().post(kNotifyMessageUpdated);
        }
    };
    if (resend) {
        message->resendWithConversationId(m_conversation->conversationId(), done);
        emit reloadNeeded(false);
        return;
    }
    message->sendMessageWithConversationId(m_conversation->conversationId(), done, [self](bool) {
        if (self) {
            emit self->reloadNeeded(true);
        }
    });
}

void MCChatDialogSender::deleteMessage(const MCMessagePtr& message, bool wasLast)
{
    if (!message) {
        return;
    }
    message->deleteMessage();
    MCFailedSendCopies::remove(cacheRoot(), messageKey(message));
    emit reloadNeeded(false);
    if (wasLast) {
        corvanel::NotificationCenter::defaultCenter().post(kNotifyMessageUpdated);
    }
}

// ---- the message menu ------------------------------------------------------------------------

void MCChatDialogSender::fillMenu(QMenu* menu, const MCMessagePtr& message, bool downloading, bool downloaded)
{
    menu->clear();
    if (!message) {
        return;
    }
    using FileState = MCChatSendRules::FileState;
    FileState file = FileState::NotFile;
    if (message->mimeType() == MCMimeType::File) {
        file = downloading ? FileState::Downloading : (downloaded ? FileState::Downloaded : FileState::NotDownloaded);
    }
    const QStringList items = MCChatSendRules::menuItems(message->mimeType(), message->msgSendState(),
        message->direction() == MCDirection::Outgoing, m_conversation->isSecret(), file, message->serverTime(), now(),
        forwardAvailable());
    for (const QString& item : items) {
        QAction* action = menu->addAction(dialogText(item.toUtf8().constData()));
        action->setData(item);
    }
}

void MCChatDialogSender::runMenuAction(const QString& item, const MCMessagePtr& message, bool wasLast)
{
    if (!message) {
        return;
    }
    if (item == QStringLiteral("重发")) {
        sendMessage(message, true);
    } else if (item == QStringLiteral("撤回")) {
        message->requestRevokeSentMessage();
    } else if (item == QStringLiteral("删除")) {
        deleteMessage(message, wasLast);
    } else if (item == QStringLiteral("复制")) {
        copyMessage(message);
    } else if (item == QStringLiteral("保存")) {
        saveMessage(message);
    } else if (item == QStringLiteral("转发")) {
        forwardMessage(message);
    } else if (item == QStringLiteral("收藏")) {
        collectMessage(message);
    } else if (item == QStringLiteral("在Finder中显示")) {
        if (const auto body = message->bodyAs<MCFileMessageBody>()) {
            UICommon::showInFinder(QUrl::fromLocalFile(body->getCacheFileAbsolutePath()));
        }
    }
}

void MCChatDialogSender::copyMessage(const MCMessagePtr& message)
{
    if (const auto text = message->bodyAs<MCTextMessageBody>()) {
        const std::shared_ptr<QTextDocument> document = text->attrText();
        const QString plain = document ? RichTextUtil::stringFromAttributedString(*document) : text->stringText();
        QGuiApplication::clipboard()->setText(plain);
        return;
    }
    const auto image = message->bodyAs<MCImageMessageBody>();
    if (!image) {
        return;
    }
    image->loadFromCacheOrDownloadk([](bool success, const QByteArray& bytes) {
        // The whole picture goes to the clipboard: a phone photo's decode runs on a worker.
        corvanel::Dispatch::pictures([success, bytes] {
            const QImage picture = success ? PictureDecoder::decode(bytes) : QImage();
            corvanel::Dispatch::main([picture] { copyPicture(picture); });
        });
    });
}

void MCChatDialogSender::copyPicture(const QImage& picture)
{
    if (picture.isNull()) {
        UICommon::showError(dialogText("复制失败"));
        return;
    }
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setImage(picture);
}

void MCChatDialogSender::saveMessage(const MCMessagePtr& message)
{
    const auto body = message->bodyAs<MCFileMessageBody>();
    if (!body) {
        return;
    }
    QString proposed = body->displayName();
    if (proposed.isEmpty()) {
        proposed = QFileInfo(body->fileURL().path()).fileName();
    }
    if (proposed.isEmpty()) {
        return;
    }
    proposed = CacheMgr::formatUrlString(proposed);
    // A picture is named by the server's file id, which has no extension: the picture's own
    // format gives it one, so the saved file opens as a picture.
    if (QFileInfo(proposed).suffix().isEmpty() && message->bodyAs<MCImageMessageBody>()) {
        QByteArray bytes = body->loadFromCache();
        QBuffer buffer(&bytes);
        QString format = QString::fromLatin1(QImageReader(&buffer).format()).toLower();
        if (format.isEmpty() || format == QLatin1String("jpeg")) {
            format = QStringLiteral("jpg");
        }
        proposed += QLatin1Char('.') + format;
    }
    QFileDialog* dialog = SaveDialog::create(m_view, dialogText("保存文件"), proposed);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [body, proposed](QString path) {
        const QString suffix = QFileInfo(proposed).suffix();
        if (QFileInfo(path).suffix().isEmpty() && !suffix.isEmpty()) {
            path += path.endsWith(QLatin1Char('.')) ? suffix : QStringLiteral(".%1").arg(suffix);
        }
        const QByteArray cached = body->loadFromCache();
        if (!cached.isNull()) {
            if (writeAtomically(path, cached)) {
                UICommon::showSuccess(dialogText("保存完成！"));
            } else {
                UICommon::showError(dialogText("保存失败"));
            }
            return;
        }
        UICommon::toast(dialogText("保存中..."));
        body->downloadAndSaveToPath(path, [](bool success) {
            corvanel::Dispatch::main([success] {
                if (success) {
                    UICommon::showSuccess(dialogText("保存完成！"));
                } else {
                    UICommon::showError(dialogText("下载失败"));
                }
            });
        });
    });
    dialog->open();
}

void MCChatDialogSender::forwardMessage(const MCMessagePtr& message)
{
    MCSelectWC::showSelect({}, { QStringLiteral("sys_3"), QStringLiteral("sys_2"), QStringLiteral("sys_5") }, 10,
        dialogText("转发"), false, { CLNCommonConfig::currentUserId() }, dialogText("不能选择自己"),
        [message](bool ok, const QList<MCSelectItem>& items) {
            if (ok && !items.isEmpty() && CLNMessageForwardHelper::forwardMessage(message, items)) {
                UICommon::showSuccess(dialogText("已转发"));
            }
        });
}

void MCChatDialogSender::collectMessage(const MCMessagePtr& message)
{
    CLNCMBiz::addCollectionWithMessage(message, [](bool success, const QString& failure) {
        if (success) {
            UICommon::showSuccess(dialogText("收藏成功!"));
        } else {
            UICommon::showError(failure);
        }
    });
}
