#pragma once

#include "clncontactdevezorur_export.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>

// Presentation helpers of the directory. text() and getThinFont() need a QGuiApplication;
// the others work in any Qt application.
class CLNCONTACTDEVEZORUR_EXPORT CLNContactUICommon {
public:
    // The size of the text's bounding rectangle when drawn with `font`, wrapped inside
    // `size`; a zero size for a null text.
    static QSizeF text(const QString& text, const QSizeF& size, const QFont& forFont);
    // "RRGGBB" or "0xRRGGBB" (blanks around and letter case ignored); grey for anything else.
    static QColor colorWithHex(const QString& hex, double alpha);
    // An image resource of the bundle by name (the name cut at its first ".").
    static QImage imageNamed(const QString& name);
    // Two characters for an avatar placeholder: the last two of a name ending in a Chinese
    // character, else the first two.
    static QString shortName4FullName(const QString& fullName);
    static QFont getThinFont(double pointSize);
    // The resource folder images are looked up in (":/" by default).
    static void saveBundle(const QString& bundle);
    static QString getBundle();
    static QString getAppName();
};
