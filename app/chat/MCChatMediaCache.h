#pragma once

#include "chat/MCChatPictureLoader.h"
#include "chat/MCChatRow.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <optional>

class MCImageMessageBody;

// The pictures the chat cells draw, kept by message id: a picture's own file or thumbnail, a
// short video's preview, an article's cover and a link's preview. A cell asks while painting
// and gets what is known; the first ask starts the load afterwards (never while painting), and
// `changed` names the message once it arrived. Everything is bound to the message id the load
// was started for, so a row never shows, nor stores in its cache, another message's picture.
// Pictures are kept at the size the cell draws them (times the screen's pixel ratio; asked
// again when that size changes), and only the most recently drawn ones up to a memory budget:
// scrolling through a long conversation reads older ones again from the disk cache. Reading,
// decoding, scaling and storing run on workers; the GUI thread only asks and draws.
// GUI thread only.
class MCChatMediaCache : public QObject {
    Q_OBJECT
public:
    struct LinkPreview {
        bool answered = false;
        QString title;
        QString description;
        QImage image;
        QUrl imageURL;
    };

    explicit MCChatMediaCache(QObject* parent = nullptr);
    ~MCChatMediaCache() override;

    // An image message's picture: its file when small enough and cached, else its thumbnail
    // (from the cache or downloaded and then cached); null while loading and after a failure.
    // Made to `fit`; without a size, no larger than kMaxPictureSide on either side.
    QImage picture(const MCChatRow& row, const MCPictureFit& fit = {});
    // A short video's preview, an article's cover or a location's map; null while loading.
    QImage preview(const MCChatRow& row, const MCPictureFit& fit = {});
    // A link's preview; one request per message. Its picture is made to `fit`.
    LinkPreview linkPreview(const MCChatRow& row, const MCPictureFit& fit = {});
    // Whether the message's picture failed (it is not asked for again).
    bool pictureFailed(const QString& msgId) const;
    // Whether it failed as a picture too large to decode within the picture budget (its file can
    // still be saved).
    bool pictureTooLarge(const QString& msgId) const;
    // Whether the message's picture is kept (benchmarks).
    bool hasPicture(const QString& msgId) const { return m_pictures.contains(msgId); }
    // (received, expected) bytes of a thumbnail download that runs.
    std::optional<QPair<qint64, qint64>> progress(const QString& msgId) const;

    // How many preview requests a message made (tests).
    int linkRequestCount(const QString& msgId) const { return m_linkRequests.value(msgId); }

    // The largest picture kept when no size is asked, and the largest thumbnail stored, in
    // pixels per side: more than any cell shows.
    static constexpr int kMaxPictureSide = 1200;
    // The memory the kept pictures may take, in KiB, and what they take.
    void setBudgetKiB(qint64 kib);
    qint64 keptKiB() const;

signals:
    void changed(const QString& msgId);

private:
    // A picture with what it was made for.
    struct Kept {
        QImage image;
        MCPictureFit fit;
        QSize source; // the picture's own size
    };
    using Store = QCache<QString, Kept>;

    // The kept picture (null when none) and whether to load it (again, for another size).
    QImage lookUp(Store& store, const char* kind, const QString& msgId, const MCPictureFit& fit, bool& load);
    static bool wantsAnother(const Kept& kept, const MCPictureFit& fit);
    void loadPicture(const MCChatRow& row, const MCPictureFit& fit);
    void pictureRead(const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body, const MCPictureFit& fit,
        const QImage& image, const QSize& source, bool tooLarge);
    void downloadThumb(const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body, const MCPictureFit& fit,
        bool fullTooLarge);
    void thumbArrived(const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body, bool whole,
        const QByteArray& bytes, const MCPictureFit& fit, bool fullTooLarge);
    void loadInto(Store& store, const char* kind, const QString& msgId, const QUrl& url, const MCPictureFit& fit);
    void loadLinkPreview(const QString& msgId, const QUrl& url);
    void loadDone(Store& store, const char* kind, const QString& msgId, const MCPictureFit& fit, const QImage& image,
        const QSize& source, bool tooLarge = false);

    Store m_pictures;
    Store m_previews;
    Store m_linkImages;
    QHash<QString, LinkPreview> m_links; // the texts, and where the picture is
    QHash<QString, int> m_linkRequests;
    QHash<QString, QPair<qint64, qint64>> m_progress;
    QSet<QString> m_loading; // loads that run, by kind and message
    QSet<QString> m_failed; // loads that found nothing: not asked again
    QSet<QString> m_tooLarge; // of those, pictures too large to decode
    QSet<QString> m_fixed; // kept pictures that could not be made again at another size
    QSet<QString> m_linksStarted;
};
