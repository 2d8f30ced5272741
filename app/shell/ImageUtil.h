#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QUrl>

class QLabel;
class QPainter;
class QRect;
class QWidget;

// A picture that stretches only its middle: the caps (corners and edges within the insets)
// keep their size. The message bubbles are drawn with it.
struct CORVANEL_APP_EXPORT StretchableImage {
    QPixmap pixmap;
    QMargins capInsets;

    void draw(QPainter& painter, const QRect& target) const;
};

// Image helpers of the screens: resource pictures, encoding, crop-resizing, grey copies,
// avatars and the message bubbles. Main thread only (pixmaps).
class CORVANEL_APP_EXPORT ImageUtil {
public:
    ImageUtil() = delete;

    // A picture of the application's resources by name; the name is cut at its first "."
    // ("icon_zoom.png" and "icon_zoom" are one resource). Null when there is none.
    static QImage loadWithName(const QString& name);

    static QByteArray getDataFromImage(const QImage& image, double compressionFactor);
    static QByteArray img2dataPNG(const QImage& image);
    // JPEG at 0.9 of the picture scaled so that its larger side relative to the bound
    // becomes exactly the bound (smaller pictures are enlarged); a thin side keeps a pixel.
    static QByteArray img2dataJPG(const QImage& image, const QSize& maxSize);

    // A new picture of exactly `size`, filled with the centre of the source cut to the
    // target's proportions: never distorted, never letter-boxed.
    static QImage toSize(const QImage& image, const QSize& size);
    static QImage toSizeTopAlgin(const QImage& image, const QSize& size) { return toSize(image, size); }

    // A grey copy that keeps the transparency.
    static QImage imageToGreyImage(const QImage& image);

    // Shows the cached picture of the URL (else the unknown-person picture) at once, then
    // the fresh download; the label becomes round.
    static void setAvatarWithURL(QLabel* view, const QUrl& url);
    static void makeViewCircleNoBorder(QWidget* view);
    static void makeViewCircleWithBorder(QWidget* view);
    // A round copy of the picture, for round avatars.
    static QPixmap circlePixmap(const QPixmap& pixmap, bool border = false);

    // Copies of the two bubbles with their cap insets; each call answers a new copy.
    static StretchableImage strechableBackgroundImage4Send();
    static StretchableImage strechableBackgroundImage4Receive();
};
