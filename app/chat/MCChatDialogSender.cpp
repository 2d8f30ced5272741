/*
 * Turns what the user does in a chat into messages and file operations. Typed input is split into
 * pieces, and each piece is handed to the MCChatOutbox singleton, which also does the sending for
 * resends and diagnostic reports; its change signal comes back as reloadNeeded for this
 * conversation alone. The message menu works in two steps: fillMenu stores an untranslated item
 * text in each action, and runMenuAction picks the operation by comparing that same text. Slow
 * work such as decoding, downloading and zipping ends in callbacks, and results are shown as short
 * notices.
 */
#include "chat/MCChatDialogSender.h"

#include "chat/CLNMessageForwardHelper.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCChatOutbox.h"
#include "chat/MCFailedSendCopies.h"
#include "directory/MCSelectWC.h"
#include "shell/CacheMgr.h"
#include "shell/MCDebugUtil.h"
#include "shell/PictureDecoder.h"
#include "shell/SaveDialog.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNCMBiz.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCNotifications.h>
#include <CLNMessage/RichTextUtil.h>
#include <platform/Dispatch.h>
#include <platform/Files.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/PictureFormat.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTextDocument>

#include <algorithm>

namespace {

// Empty outside tests: now() then falls back to the system clock. It is shared by all senders, so
// a test that sets it affects every one until it sets an empty function again.
std::function<QDateTime()> g_clock;

// Looks the text up in the "MCChatDialogVC" translation context. With no translation installed Qt
// returns the source text itself, so the Chinese literals double as keys and as default wording.
QString dialogText(const char* text)
{
    return QCoreApplication::translate("MCChatDialogVC", text);
}

} // namespace

MCChatDialogSender::MCChatDialogSender(const MCConversationPtr& conversation, QWidget* view, QObject* parent)
    : QObject(parent)
    , m_conversation(conversation)
    , m_view(view)
{
    // Without a conversation nothing is registered with the outbox, and pendingUploads() and
    // uploadRunning() answer 0 and false.
    if (!m_conversation) {
        return;
    }
    MCChatOutbox& outbox = MCChatOutbox::instance();
    outbox.setView(m_conversation->conversationId(), view);
    // The outbox serves every conversation, so its signal is filtered by id; otherwise a change in
    // one chat would reload the others. Passing this as context ends the connection when the
    // sender is destroyed.
    connect(&outbox, &MCChatOutbox::changed, this, [this](const QString& conversationId, bool toBottom) {
        if (conversationId == m_conversation->conversationId()) {
            emit reloadNeeded(toBottom);
        }
    });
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

int MCChatDialogSender::pendingUploads() const
{
    return m_conversation ? MCChatOutbox::instance().pending(m_conversation->conversationId()) : 0;
}

bool MCChatDialogSender::uploadRunning() const
{
    return m_conversation && MCChatOutbox::instance().uploading(m_conversation->conversationId());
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
    // Checked before anything is split, so input that matches the trigger is never sent as a chat
    // message.
    if (MCChatSendRules::isDiagnosticsTrigger(input.toPlainText(), m_conversation->type())) {
        sendDiagnostics();
        return;
    }
    const MCChatSplit split = MCChatSendRules::splitRichText(input);
    // A folder in the input is reported, but the remaining pieces are still sent.
    if (split.refusedFolder) {
        showErrorOverChat(dialogText("不能发送文件夹"));
    }
    // Pieces go out in the order the split gives them, each as its own message: text, picture,
    // text becomes three sends. A picture or file that is refused shows its error and does not
    // stop those after it.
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
                    // The mentions belong to the whole input, so each text piece keeps just those
                    // whose "@name" it contains, once each. With mentions A and B and the input
                    // "@A hi", a picture, "@B", the first text carries A and the second carries B.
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
    // An empty refusal means the file may go. Otherwise it is an untranslated text, which is why
    // it passes through dialogText before being shown.
    const QString refusal = MCChatSendRules::refusalForFile(source);
    if (!refusal.isEmpty()) {
        showErrorOverChat(dialogText(refusal.toUtf8().constData()));
        return;
    }
    MCChatOutbox::instance().sendPicture(m_conversation, source);
}

void MCChatDialogSender::sendFileMessage(const QUrl& fileURL)
{
    const QString path = fileURL.toLocalFile();
    // The file as it is now is the one chosen: only that one goes.
    corvanel::files::FileIdentity chosen;
    // The same call that checks the file fills in its identity, and the outbox receives that
    // identity along with the path.
    const QString refusal = MCChatSendRules::refusalForFile(path, &chosen);
    if (!refusal.isEmpty()) {
        showErrorOverChat(dialogText(refusal.toUtf8().constData()));
        return;
    }
    MCChatOutbox::instance().sendFile(m_conversation, path, false, chosen);
}

void MCChatDialogSender::sendDiagnostics()
{
    // The answer to the question arrives later, when the chat may already be closed; the guarded
    // pointer turns null then and the callback stops.
    QPointer<MCChatDialogSender> self(this);
    MCDebugUtil::askToSend(m_view, [self](bool send) {
        if (!self || !send) {
            return;
        }
        // The millisecond time keeps one user's reports apart: user 42 at 1700000000000 gives
        // BugReport_Mac_42_1700000000000.zip.
        const QString name = QStringLiteral("BugReport_Mac_%1_%2.zip")
                                 .arg(CLNCommonConfig::currentUserId())
                                 .arg(QDateTime::currentMSecsSinceEpoch());
        MCDebugUtil::zipDebugReport(name, QPointer<QObject>(self.data()), [self](const QString& archive, const QString& why) {
            // An empty archive path signals failure. The reason is shown if one was given,
            // otherwise a general text.
            if (archive.isEmpty()) {
                UICommon::showError(why.isEmpty() ? dialogText("诊断报告生成失败") : why);
                return;
            }
            // The report is ours: it goes once it went up.
            MCChatOutbox::instance().sendFile(self->m_conversation, archive, true);
        });
    });
}

void MCChatDialogSender::sendMessage(const MCMessagePtr& message, bool resend)
{
    MCChatOutbox::instance().send(m_conversation, message, resend);
}

void MCChatDialogSender::deleteMessage(const MCMessagePtr& message, bool wasLast)
{
    if (!message) {
        return;
    }
    // The outbox lets go of the message before it is deleted, and the reload is requested last,
    // after the message and its failed-send copy have been dealt with.
    MCChatOutbox::instance().forget(message);
    message->deleteMessage();
    MCFailedSendCopies::remove(MCChatOutbox::cacheRoot(), MCChatOutbox::keyOf(message));
    emit reloadNeeded(false);
    // The wider notification is posted only when the caller says this was the last message; other
    // deletions just reload this chat.
    if (wasLast) {
        corvanel::NotificationCenter::defaultCenter().post(kNotifyMessageUpdated);
    }
}

// ---- the message menu ------------------------------------------------------------------------

void MCChatDialogSender::fillMenu(QMenu* menu, const MCMessagePtr& message, bool downloading, bool downloaded)
{
    // The menu is emptied first because it may be filled repeatedly; a null message leaves it
    // empty.
    menu->clear();
    if (!message) {
        return;
    }
    using FileState = MCChatSendRules::FileState;
    FileState file = FileState::NotFile;
    if (message->mimeType() == MCMimeType::File) {
        // A running download takes precedence over the downloaded flag, so with both set the file
        // counts as downloading.
        file = downloading ? FileState::Downloading : (downloaded ? FileState::Downloaded : FileState::NotDownloaded);
    }
    const QStringList items = MCChatSendRules::menuItems(message->mimeType(), message->msgSendState(),
        message->direction() == MCDirection::Outgoing, m_conversation->isSecret(), file, message->serverTime(), now(),
        forwardAvailable());
    for (const QString& item : items) {
        QAction* action = menu->addAction(dialogText(item.toUtf8().constData()));
        // The label may be translated, so the action also carries the source text. runMenuAction
        // must be given this data, not the label, or no branch matches and nothing happens.
        action->setData(item);
    }
}

void MCChatDialogSender::runMenuAction(const QString& item, const MCMessagePtr& message, bool wasLast)
{
    if (!message) {
        return;
    }
    // These literals must stay identical to the items MCChatSendRules::menuItems returns; an
    // unknown item is silently ignored.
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
    // Text is tried first, then a picture; a message with neither body leaves the clipboard alone.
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
            // The clipboard belongs to the GUI thread, so the decoded picture is passed back
            // there. A failed load and undecodable bytes both arrive as a null image, which
            // copyPicture reports.
            corvanel::Dispatch::main([picture] { copyPicture(picture); });
        });
    });
}

void MCChatDialogSender::copyPicture(const QImage& picture)
{
    // Tested before the clipboard is cleared, so a failed copy keeps what the user had there.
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
        // Told by its first bytes: no reader is chosen, nor any document opened, by what came.
        QString format = QString::fromLatin1(corvanel::pictures::readerNameOf(body->loadFromCache()));
        // An unrecognised format is treated like JPEG, and "jpeg" is shortened: a picture named
        // "a1b2" is proposed as "a1b2.jpg" in both cases, or as "a1b2.png" when the bytes say png.
        if (format.isEmpty() || format == QLatin1String("jpeg")) {
            format = QStringLiteral("jpg");
        }
        proposed += QLatin1Char('.') + format;
    }
    QFileDialog* dialog = SaveDialog::create(m_view, dialogText("保存文件"), proposed);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The body is captured by value, so it outlives this function while the dialog stays open.
    connect(dialog, &QFileDialog::fileSelected, this, [body, proposed](QString path) {
        const QString suffix = QFileInfo(proposed).suffix();
        if (QFileInfo(path).suffix().isEmpty() && !suffix.isEmpty()) {
            // Restores an extension the user left out. With "report.pdf" proposed, both "report"
            // and "report." end up as "report.pdf", while "report.txt" is kept.
            path += path.endsWith(QLatin1Char('.')) ? suffix : QStringLiteral(".%1").arg(suffix);
        }
        const QByteArray cached = body->loadFromCache();
        // Null means not cached and leads to the download; a cached but empty file is not null and
        // is written as it is.
        if (!cached.isNull()) {
            if (corvanel::files::writeAtomically(path, cached)) {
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
    // Returns at once; the saving happens in the fileSelected handler, and the dialog deletes
    // itself on closing.
    dialog->open();
}

void MCChatDialogSender::forwardMessage(const MCMessagePtr& message)
{
    MCSelectWC::showSelect({}, { QStringLiteral("sys_3"), QStringLiteral("sys_2"), QStringLiteral("sys_5") }, 10,
        dialogText("转发"), false, { CLNCommonConfig::currentUserId() }, dialogText("不能选择自己"),
        [message](bool ok, const QList<MCSelectItem>& items) {
            // Cancelling or choosing nobody ends here without forwarding, and the success notice
            // appears only if the helper returns true.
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
            // The failure text comes from the callback and is shown as received, without
            // translation.
            UICommon::showError(failure);
        }
    });
}
