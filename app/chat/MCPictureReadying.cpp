#include "chat/MCPictureReadying.h"

#include "shell/ImageUtil.h"
#include "shell/PictureDecoder.h"

#include <platform/Files.h>

#include <QFile>

MCPictureReadying::Result MCPictureReadying::ready(
    const QString& source, const QString& target, const corvanel::files::FileIdentity& chosen)
{
    Result result;
    QFile file;
    corvanel::files::FileIdentity opened;
    if (!PictureDecoder::openRegular(source, file, &opened) || (chosen.isValid() && opened != chosen)) {
        return result;
    }
    const PictureDecoder::Result picture = PictureDecoder::read(file, { kBox, Qt::KeepAspectRatio, true });
    result.size = picture.shown;
    if (picture.image.isNull()) {
        return result;
    }
    result.decoded = true;
    // Already the size it goes at when it is larger than the box: encoded as it is.
    result.written = corvanel::files::writeAtomically(target, ImageUtil::img2dataJPG(picture.image, kBox));
    return result;
}
