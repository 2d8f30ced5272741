#pragma once

#include <QHash>
#include <QList>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QUrl>

// Avatars of the directory's lists, kept in memory by URL for the process. A model asks for
// the picture of a row's own URL when it is drawn and announces a change for the rows of a URL
// once its picture arrives, so a row never shows a picture fetched for another row.
// GUI thread only.
class MCAvatarCache : public QObject {
    Q_OBJECT
public:
    static MCAvatarCache& instance();

    // The picture of the URL, or a null image while it loads (the first call asks for it;
    // a URL that failed is not asked again until the directory changes or the user logs out:
    // a picture asked for before the directory or the server had it is asked for again then).
    // Never reads the disk nor starts a download itself, so a view may call it while drawing:
    // the loads start a few at a time on later turns of the event loop.
    QImage image(const QUrl& url);
    // Whether the last load of the URL failed (so image() does not ask for it again yet).
    bool failed(const QUrl& url) const { return m_failed.contains(url); }
    // The picture cut to a circle `side` wide at the device's pixel ratio, made once and kept
    // (transparent for a null picture).
    // Drawn scaled at every paint, a picture is scaled on Qt's thread pool while the GUI thread
    // waits, and that pool may be busy with the program's own work.
    QPixmap round(const QImage& picture, int side, qreal dpr);
    // Drops every picture (tests).
    void clear();

signals:
    void loaded(const QUrl& url);

private:
    MCAvatarCache();
    void startAsked();

    QHash<QUrl, QImage> m_images;
    QHash<QString, QPixmap> m_round; // by picture, side and ratio
    QSet<QUrl> m_pending; // asked for, not yet in nor failed
    QList<QUrl> m_asked; // pending, not yet started
    bool m_startQueued = false;
    QSet<QUrl> m_failed;
};
