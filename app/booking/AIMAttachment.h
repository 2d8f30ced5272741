#pragma once

#include "corvanel_app_export.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class AIMAttachment;
using AIMAttachmentPtr = std::shared_ptr<AIMAttachment>;

// One document of a meeting: a local file chosen in the booking form and not yet uploaded
// (needUpload), or a document the server holds. Two are equal when their URLs are.
class CORVANEL_APP_EXPORT AIMAttachment {
public:
    // A local file to upload; the file name is the URL's last path component.
    static AIMAttachmentPtr attachmentWithFileURL(const QUrl& fileURL);

    // The item of the booking's "fileData": "id" (the given id), "name" (Base64 of the file
    // name's UTF-8 bytes, "noname" without one), "fileId", "size", "filePath", "fileType".
    QVariantMap toJsonWithId(qint64 attachmentId) const;

    qint64 serverId() const { return m_serverId; }
    void setServerId(qint64 serverId) { m_serverId = serverId; }
    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }
    bool needUpload() const { return m_needUpload; }
    void setNeedUpload(bool needUpload) { m_needUpload = needUpload; }
    bool uploadFail() const { return m_uploadFail; }
    void setUploadFail(bool uploadFail) { m_uploadFail = uploadFail; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    QString fileId() const { return m_fileId; }
    void setFileId(const QString& fileId) { m_fileId = fileId; }
    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }

    bool operator==(const AIMAttachment& other) const { return m_url == other.m_url; }

private:
    qint64 m_serverId = 0;
    QUrl m_url;
    bool m_needUpload = false;
    bool m_uploadFail = false;
    QString m_fileName;
    QString m_fileId;
    quint64 m_size = 0;
};
