/*
 * Fetches a message's video through its body, keeps an .mp4 copy in the cache folder and hands
 * that copy to the player window. The work after the fetch runs in the callback, which hides the
 * loading sign before it either shows an error or plays.
 */
#include "chat/MCShortVideoUtil.h"

#include "chat/MCVideoPlayWindowController.h"
#include "shell/CacheMgr.h"
#include "shell/UICommon.h"

#include <CLNMessage/MCFileMessageBody.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

QString MCShortVideoUtil::playableCopyPath(const std::shared_ptr<MCShortVideoMessageBody>& body)
{
    // The cache name comes from a peer's address: only its last component is used.
    const QString name = QFileInfo(body->uniqueFileName()).fileName();
    // A name ending in a slash has an empty last component; "a/clip" gives "sv_clip.mp4".
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".")) {
        return {};
    }
    return CacheMgr::path4relative(QStringLiteral("sv_%1.mp4").arg(name));
}

void MCShortVideoUtil::playShortVideoWithMessageBody(const std::shared_ptr<MCShortVideoMessageBody>& body)
{
    if (!body) {
        return;
    }
    UICommon::showLoading(QString());
    // The lambda holds the body by shared pointer, so it is still there when the callback runs.
    body->loadFromCacheOrDownloadk([body](bool success, const QByteArray&) {
        UICommon::hideLoading();
        const QString source = body->getCacheFileAbsolutePath();
        const QString copy = playableCopyPath(body);
        if (!success || source.isEmpty() || copy.isEmpty() || !QFileInfo(source).isFile()) {
            UICommon::showError(QCoreApplication::translate("MCShortVideoUtil", "无法播放"));
            return;
        }
        if (!QFileInfo::exists(copy)) {
            QFile::copy(source, copy); // made once; later plays use the same copy
        }
        MCVideoPlayWindowController::showWithURL(QUrl::fromLocalFile(copy), body->previewImageSize());
    });
}
