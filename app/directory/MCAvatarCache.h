#pragma once

#include "shell/CachedImageLoader.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QUrl>

class QAbstractItemView;
class QWidget;

// Avatars of the directory's lists, kept in memory by URL. A model asks for the picture of a
// row's own URL when it is drawn and announces a change for the rows of a URL once its picture
// arrives, so a row never shows a picture fetched for another row.
// A picture is kept at the size it is drawn (colleagues' avatars are phone photos of twelve
// megapixels), a square cut from the middle of the photo, with its grey copy for offline people
// made once on the worker that decodes it; what is kept is bounded in bytes, the least recently
// drawn going first. On the disk an avatar is kept as a square of kStoredSide pixels at most.
// A list's rows ask through a RowScope: what they asked for and is not yet loading is dropped
// once they are out of sight, so a fast scroll does not leave hundreds of photos to download.
// GUI thread only.
class MCAvatarCache : public QObject {
    Q_OBJECT
public:
    // The largest side a list draws an avatar at (points); a view drawing larger asks for its side.
    static constexpr int kListSide = 44;
    // What the pictures and their grey copies may hold, and the circles cut from them.
    static constexpr qint64 kMaxPictureBytes = qint64(40) << 20;
    static constexpr qint64 kMaxRoundBytes = qint64(16) << 20;
    // Loads (download, decode) under way at once.
    static constexpr int kMaxRunningLoads = 4;
    // The side of the square an avatar is kept at in the file cache (every avatar's).
    static constexpr int kStoredSide = CachedImageLoader::kAvatarStoredSide;

    // While one lives (on the stack of a delegate's paint), what is asked for is asked for the
    // row `index` of `view`: still queued when the row is no longer shown (scrolled away,
    // collapsed, its view hidden or gone), the ask is dropped. The row asks again when it is
    // drawn again. Asks made outside a scope are never dropped.
    class RowScope {
    public:
        RowScope(const QWidget* view, const QModelIndex& index);
        ~RowScope();
        RowScope(const RowScope&) = delete;
        RowScope& operator=(const RowScope&) = delete;

    private:
        const RowScope* m_outer;
        friend class MCAvatarCache;
        QPointer<const QAbstractItemView> m_view;
        QModelIndex m_index;
    };

    static MCAvatarCache& instance();

    // The picture of the URL to draw `side` points wide at the screens' largest pixel ratio,
    // or a null image while it loads (the first call asks for it; a URL that failed is not
    // asked again until the directory changes, when the cache asks again by itself and
    // announces loaded() for what arrives, or until the user logs out).
    // Never reads the disk nor starts a download itself, so a view may call it while drawing:
    // the loads start a few at a time on later turns of the event loop. A picture kept
    // smaller than asked is handed over while the larger one loads.
    QImage image(const QUrl& url, int side = kListSide);
    // The same picture in grey (offline people), made once when it arrived.
    QImage grey(const QUrl& url, int side = kListSide);
    // Whether the last load of the URL failed (so image() does not ask for it again yet).
    bool failed(const QUrl& url) const { return m_failed.contains(url); }
    // The picture cut to a circle `side` wide at the device's pixel ratio, made once and kept
    // (transparent for a null picture).
    // Drawn scaled at every paint, a picture is scaled on Qt's thread pool while the GUI thread
    // waits, and that pool may be busy with the program's own work.
    QPixmap round(const QImage& picture, int side, qreal dpr);
    // The bytes the kept pictures and circles hold.
    qint64 heldBytes() const { return m_images.totalCost() + m_round.totalCost(); }
    // The pixels a side of `side` points takes on the screens (at their largest pixel ratio).
    static int pixelSide(int side);
    // Loads asked for and not yet started (tests, benchmarks).
    int queuedLoads() const { return int(m_asked.size()); }
    int runningLoads() const { return m_running; }
    // Drops every picture (tests).
    void clear();

signals:
    void loaded(const QUrl& url);

private:
    struct Kept {
        QImage image;
        QImage grey;
        int side = 0; // the pixels asked for
    };

    // Who asked for a queued URL: rows of views, or someone outside any row (kept for good).
    struct Askers {
        struct Row {
            QPointer<const QAbstractItemView> view;
            QPersistentModelIndex index;
        };
        QList<Row> rows; // one a view, its latest row
        bool unscoped = false;
    };

    MCAvatarCache();
    const Kept* kept(const QUrl& url, int side);
    void ask(const QUrl& url, int pixels);
    void noteAsker(const QUrl& url);
    bool stillWanted(const QUrl& url) const;
    void dropUnwanted();
    void startAsked();
    void retryFailed();

    QCache<QUrl, Kept> m_images;
    QCache<QString, QPixmap> m_round; // by picture, side and ratio
    QHash<QUrl, int> m_pending; // asked for (at that many pixels), not yet in nor failed
    QList<QUrl> m_asked; // pending, not yet started
    QSet<QUrl> m_queued; // those in m_asked
    QHash<QUrl, Askers> m_askers; // of those in m_asked
    static const RowScope* s_scope; // the innermost scope of the GUI thread
    bool m_startQueued = false;
    int m_running = 0; // loads under way
    QHash<QUrl, int> m_failed; // and the pixels asked for
};
