/*
 * Keeps a face picture with its alt text, paints it, and describes it as an inline image for a
 * text document. Both fields are guarded by one mutex; painting works on a copy taken through the
 * getter, so the lock is not held while drawing.
 */
#include <CLNMessage/MCEmojiTextAttachmentCell.h>

#include <QPainter>

MCEmojiTextAttachmentCell::MCEmojiTextAttachmentCell(const QImage& image, const QString& emojiAlt)
    : m_image(image)
    , m_alt(emojiAlt)
{
}

MCEmojiTextAttachmentCell::MCEmojiTextAttachmentCell(const MCEmojiTextAttachmentCell& other)
    : m_image(other.image())
    , m_alt(other.emojiAlt())
{
}

MCEmojiTextAttachmentCell& MCEmojiTextAttachmentCell::operator=(const MCEmojiTextAttachmentCell& other)
{
    if (this != &other) {
        // Read before this cell's own lock is taken: the two locks are never held together, so a =
        // b beside b = a cannot deadlock.
        const QImage image = other.image();
        const QString alt = other.emojiAlt();
        std::lock_guard lock(m_mutex);
        m_image = image;
        m_alt = alt;
    }
    return *this;
}

QString MCEmojiTextAttachmentCell::emojiAlt() const
{
    std::lock_guard lock(m_mutex);
    return m_alt;
}

void MCEmojiTextAttachmentCell::setEmojiAlt(const QString& alt)
{
    std::lock_guard lock(m_mutex);
    m_alt = alt;
}

QImage MCEmojiTextAttachmentCell::image() const
{
    std::lock_guard lock(m_mutex);
    return m_image;
}

QRectF MCEmojiTextAttachmentCell::scaleImageSizeToWidth(qreal) const
{
    const QImage img = image();
    // The width asked for is ignored: a 24 by 24 picture gives a 24 by 24 rectangle at (0, -5).
    return QRectF(QPointF(0, -5), QSizeF(img.size()));
}

void MCEmojiTextAttachmentCell::draw(QPainter& painter, const QRectF& frame) const
{
    const QImage img = image();
    if (img.isNull()) {
        return;
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(frame, img);
    painter.restore();
}

QTextImageFormat MCEmojiTextAttachmentCell::textFormat(const QString& resourceName) const
{
    QTextImageFormat format;
    // Only a name: the document must hold the picture under it.
    format.setName(resourceName);
    format.setWidth(kFaceSize);
    format.setHeight(kFaceSize);
    format.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    format.setProperty(QTextFormat::ImageAltText, emojiAlt());
    format.setProperty(QTextFormat::ImageTitle, emojiAlt());
    return format;
}
