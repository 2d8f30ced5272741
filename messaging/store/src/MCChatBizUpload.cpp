// Uploads to the resource server, its address, and the group picture operations of MCChatBiz.
#include "ConversationSupport.h"

#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Json.h>

#include <atomic>

using messaging::store::localized;

namespace {

// Rises when uploadFileAtPath hands a transfer over and falls when its completion handler runs. It
// is atomic because the raise, the drop and a read through uploadsAtPathRunning() need not happen
// on the same thread.
std::atomic<int> g_uploadsAtPath { 0 };

QString uploadFailedText()
{
    return localized("上传头像失败");
}

// Sets the uploaded picture as the group's icon; the server's own message is not shown.
void setGroupIcon(
    const QString& iconPath, qint32 groupId, const QString& fileId, const MCChatBiz::AvatarBlock& block)
{
    // The block and file id are captured by value, since the reply may come after this function
    // has returned. On success the block gets the file id rather than iconPath, and the two can
    // differ.
    MCGroupBiz::changeGroupIconpath(iconPath, groupId, [fileId, block](bool success, const QString&) {
        if (block) {
            block(success, success ? fileId : localized("修改群信息失败"));
        }
    });
}

} // namespace

void MCChatBiz::uploadFile(
    const QByteArray& data, const QString& fileName, UploadBlock block, UploadProgress progress)
{
    CLNMessageNetwork::uploadFile(data, fileName, std::move(block), std::move(progress));
}

void MCChatBiz::uploadFile(const QByteArray& data, const QString& fileName, const QString& fromType,
    UploadBlock block, UploadProgress progress)
{
    CLNMessageNetwork::uploadFile(data, fileName, fromType, std::move(block), std::move(progress));
}

void MCChatBiz::uploadFileAtPath(const QString& path, const QString& fileName, qint64 maxBytes,
    FileUploadBlock block, UploadProgress progress, std::shared_ptr<const std::atomic_bool> cancelled,
    const corvanel::files::FileIdentity& chosen)
{
    // Counted before the handover: a completion that ran inside the call would otherwise take the
    // counter from 0 to -1 for a moment.
    ++g_uploadsAtPath;
    CLNMessageNetwork::uploadFileAtPath(
        path, fileName, maxBytes,
        [block = std::move(block)](const CLNFileUpload& outcome) {
            // Lowered before the caller's block runs, so a block that asks uploadsAtPathRunning()
            // no longer counts its own upload: with two running, the first to finish reads 1.
            --g_uploadsAtPath;
            if (block) {
                block(outcome);
            }
        },
        std::move(progress), std::move(cancelled), chosen);
}

int MCChatBiz::uploadsAtPathRunning()
{
    return g_uploadsAtPath;
}

void MCChatBiz::changeGroupNewAvatarWithData(const QByteArray& data, qint32 groupId, AvatarBlock block)
{
    // Two steps share one answer: this callback replies itself when the upload fails, otherwise
    // setGroupIcon replies once the group change is done.
    CLNMessageNetwork::uploadFile(
        data, QStringLiteral("avatar.jpg"), QStringLiteral("groupicon"),
        [groupId, block](bool success, const QString& fileId, const QUrl& fileUrl) {
            // Without an address the icon change would clear the group's picture.
            if (!success || fileUrl.isEmpty()) {
                if (block) {
                    block(false, uploadFailedText());
                }
                return;
            }
            setGroupIcon(fileUrl.toString(), groupId, fileId, block);
        },
        nullptr);
}

void MCChatBiz::changeGroupAvatarWithData(const QByteArray& data, qint32 groupId, AvatarBlock block)
{
    if (data.isEmpty()) {
        // The picture upload sends nothing for no data; say so rather than never answering.
        if (block) {
            block(false, uploadFailedText());
        }
        return;
    }
    // A group not found in the local store gives an empty old id, and the upload still goes ahead.
    const ChatGroupEntityPtr stored = MCGroupBiz::findGroupFromDBWithGroupId(groupId);
    const QString oldFileId = stored ? stored->groupIcon().toString() : QString();
    CLNMessageNetwork::uploadAvatarWithData(
        data, oldFileId, [groupId, block](const CLNRequestTaskPtr&, const QVariant& reply) {
            QString fileId;
            // checkErrorAbsent answers true for a failed reply, so the list is read from a
            // successful one. A failed reply, an empty list and an entry without "fileId" all
            // leave fileId empty and meet in the single check below.
            if (!CLNMessageNetwork::checkErrorAbsent(reply)) {
                const QVariantList list
                    = corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("list"));
                if (!list.isEmpty()) {
                    fileId = corvanel::json::toString(
                        corvanel::objectForKeyNullSafe(list.first().toMap(), QStringLiteral("fileId")));
                }
            }
            // A reply without a new file is a failed upload: an empty id would clear the picture.
            if (fileId.isEmpty()) {
                if (block) {
                    block(false, uploadFailedText());
                }
                return;
            }
            // Here the file id serves both as the icon path and as the block's answer, while
            // changeGroupNewAvatarWithData stores the file's address as the path.
            setGroupIcon(fileId, groupId, fileId, block);
        });
}

void MCChatBiz::saveResourceServerAddress(const QString& address)
{
    CLNMessageNetwork::saveResourceServerAddress(address);
}

QString MCChatBiz::resourceServerAddress()
{
    return CLNMessageNetwork::resourceServerAddress();
}
