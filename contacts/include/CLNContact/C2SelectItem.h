#pragma once

#include "clncontactdevezorur_export.h"

#include <QImage>
#include <QString>
#include <QUrl>

// What the contact picker shows for a chosen entry: a title and, optionally, a picture given
// by URL or as an image.
class CLNCONTACTDEVEZORUR_EXPORT C2SelectItem {
public:
    virtual ~C2SelectItem();

    virtual QString selectDisplayTitle() const = 0;
    virtual QUrl selectImageURL() const { return {}; }
    virtual QImage selectImage() const { return {}; }
};
