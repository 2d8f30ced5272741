#pragma once

#include "clnmessagedevezorur_export.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QTextImageFormat>

#include <mutex>

class QPainter;

// A face inside rich text: its image and its name (the face code without brackets).
class CLNMESSAGEDEVEZORUR_EXPORT MCEmojiTextAttachmentCell {
public:
    // Faces are laid out 20 x 20, 5 below the base line's origin as the chat views expect.
    static constexpr int kFaceSize = 20;

    MCEmojiTextAttachmentCell(const QImage& image, const QString& emojiAlt);
    MCEmojiTextAttachmentCell(const MCEmojiTextAttachmentCell& other);
    MCEmojiTextAttachmentCell& operator=(const MCEmojiTextAttachmentCell& other);

    QString emojiAlt() const;
    void setEmojiAlt(const QString& alt);
    QImage image() const;

    // Origin (0, -5) and the image's size, whatever width is proposed.
    QRectF scaleImageSizeToWidth(qreal width) const;
    QRectF cellFrame() const { return scaleImageSizeToWidth(0); }
    // Draws the whole image into the frame; nothing without an image.
    void draw(QPainter& painter, const QRectF& frame) const;

    // The image format that stands for this face in a QTextDocument: the image's resource name,
    // 20 x 20, and the face name as the format's alt text.
    QTextImageFormat textFormat(const QString& resourceName) const;

private:
    mutable std::mutex m_mutex;
    QImage m_image;
    QString m_alt;
};
