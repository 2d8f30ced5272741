#pragma once

#include "clnmessagedevezorur_export.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>

// Small drawing helpers of the messaging library.
class CLNMESSAGEDEVEZORUR_EXPORT CLNMessageUICommon {
public:
    // "RRGGBB" or "0xRRGGBB" (any case, blanks around ignored) with the given alpha; grey for
    // anything else. A pair that does not start with a hex digit reads 0.
    static QColor colorWithHex(const QString& hex, double alpha);
    // The size the text takes when drawn with the font inside `bounds`, wrapped at words;
    // (0, 0) for no text.
    static QSizeF text(const QString& text, const QSizeF& bounds, const QFont& font);
    // The regular system font of that point size.
    static QFont getThinFont(double pointSize);
    // The image resource of that name from the current bundle; any extension is ignored (the
    // name is cut before its first "."). A null image when there is none.
    static QImage imageNamed(const QString& name);
    // The resource path imageNamed() reads for `name`; empty when no such resource exists.
    static QString imagePath(const QString& name);
    // At most two characters: the last two of a Chinese name, else the first two; the
    // localised "号码" for a blank name.
    static QString shortName4FullName(const QString& fullName);

    // The folder (a resource root such as ":/corvanel/images", or a plain folder) that image
    // resources are read from. getBundle() answers the built-in images until one is saved.
    static void saveBundle(const QString& bundleRoot);
    static QString getBundle();
};
