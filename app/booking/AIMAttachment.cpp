/*
 * Makes the record of a picked local file and turns a record into one item of a booking's file
 * data, where a file id or size that no setter has filled in goes out as "" or 0.
 */
#include "booking/AIMAttachment.h"

#include <CLNCommon/Base64.h>

#include <QFileInfo>

AIMAttachmentPtr AIMAttachment::attachmentWithFileURL(const QUrl& fileURL)
{
    auto attachment = std::make_shared<AIMAttachment>();
    attachment->m_url = fileURL;
    attachment->m_needUpload = true;
    attachment->m_fileName = fileURL.fileName();
    return attachment;
}

QVariantMap AIMAttachment::toJsonWithId(qint64 attachmentId) const
{
    QString fileType = QStringLiteral("");
    if (!m_url.isEmpty()) {
        const QString last = m_url.fileName();
        // The text after the last dot counts: "plan.tar.gz" gives "gz", while a name without a dot
        // leaves the type "".
        const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            fileType = last.mid(dot + 1);
        }
    }
    return {
        { QStringLiteral("id"), attachmentId },
        { QStringLiteral("name"),
            m_fileName.isNull() ? QStringLiteral("noname")
                                : corvanel::base64EncodedString(m_fileName.toUtf8()) },
        { QStringLiteral("fileId"), m_fileId.isNull() ? QString(QLatin1String("")) : m_fileId },
        { QStringLiteral("size"), static_cast<qint64>(m_size) },
        { QStringLiteral("filePath"),
            m_url.isEmpty() ? QString(QLatin1String("")) : m_url.toString(QUrl::FullyEncoded) },
        { QStringLiteral("fileType"), fileType },
    };
}
