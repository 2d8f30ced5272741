#pragma once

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
// Pictures are kept no larger than a cell can show them, and only the most recently drawn
// ones up to a memory budget: scrolling through a long conversation reads older ones again
// from the disk cache. GUI thread only.
class MCChatMediaCache : public QObject {
    Q_OBJECT
public:
    struct LinkPreview {
        bool answered = false;
        QString title;
        QString description;
        QImage image;
    };

    explicit MCChatMediaCache(QObject* parent = nullptr);
    ~MCChatMediaCache() override;

    // An image message's picture: its file when small enough and cached, else its thumbnail
    // (from the cache or downloaded and then cached); null while loading.
    QImage picture(const MCChatRow& row);
    // A short video's preview or an article's cover; null while loading.
    QImage preview(const MCChatRow& row);
    // A link's preview; one request per message.
    LinkPreview linkPreview(const MCChatRow& row);
    // (received, expected) bytes of a thumbnail download that runs.
    std::optional<QPair<qint64, qint64>> progress(const QString& msgId) const;

    // How many preview requests a message made (tests).
    int linkRequestCount(const QString& msgId) const { return m_linkRequests.value(msgId); }

    // The largest picture kept, in pixels per side: more than any cell shows.
    static constexpr int kMaxPictureSide = 1200;
    // The memory the kept pictures may take, in KiB.
    void setBudgetKiB(qint64 kib);
    static QImage fitted(const QImage& image);

signals:
    void changed(const QString& msgId);

private:
    void loadPicture(const MCChatRow& row);
    void downloadThumb(const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body);
    void thumbArrived(const QString& msgId, const std::shared_ptr<MCImageMessageBody>& body, bool whole,
        const QByteArray& bytes);
    void loadPreview(const QString& msgId, const QUrl& url);
    void loadLinkPreview(const QString& msgId, const QUrl& url);

    void keep(QCache<QString, QImage>& cache, const QString& msgId, const QImage& image);

    QCache<QString, QImage> m_pictures;
    QCache<QString, QImage> m_previews;
    QHash<QString, LinkPreview> m_links;
    QHash<QString, int> m_linkRequests;
    QHash<QString, QPair<qint64, qint64>> m_progress;
    QSet<QString> m_loading; // loads that run, by kind and message
    QSet<QString> m_failed; // loads that found nothing: not asked again
    QSet<QString> m_linksStarted;
};
