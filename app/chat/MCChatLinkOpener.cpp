/*
 * Decides what a chat message may hand to the desktop and hands it over through QDesktopServices.
 * A web address passes on its scheme and host; a local file passes a chain of checks that ends at
 * the first refusal, whose translated text serves both as log detail and as the message shown to
 * the user. The map function only builds an address and leaves the opening to its caller. Nothing
 * is remembered between calls, so each one judges the file or setting as it is then.
 */
#include "chat/MCChatLinkOpener.h"

#include "shell/UICommon.h"

#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNMessage/CLNMessageCacheMgr.h>
#include <platform/Logger.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

const QString kMapMarkerKey = QStringLiteral("chat/mapMarkerURL");
const QString kMapMarkerDefault = QStringLiteral("https://api.map.baidu.com/marker");

// The class is no QObject and has no tr of its own, so its methods find this one. Without a
// translation, translate returns the source text.
QString tr(const char* text)
{
    return QCoreApplication::translate("MCChatLinkOpener", text);
}

// An unresolvable folder gives an empty root, which must not match: the prefix would shrink to "/"
// and fit every absolute path. The added slash keeps a sibling out, so /a/down does not admit
// /a/down2/x.
bool insideFolder(const QString& canonicalFile, const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !root.isEmpty() && canonicalFile.startsWith(root + QLatin1Char('/'));
}

// Takes the part after the last dot, without the dot; lower-casing lets "EXE" match "exe".
bool refusedSuffix(const QString& suffix)
{
    static const QStringList refused { QStringLiteral("desktop"), QStringLiteral("sh"), QStringLiteral("bash"),
        QStringLiteral("zsh"), QStringLiteral("csh"), QStringLiteral("ksh"), QStringLiteral("fish"),
        QStringLiteral("py"), QStringLiteral("pyc"), QStringLiteral("pl"), QStringLiteral("rb"),
        QStringLiteral("php"), QStringLiteral("js"), QStringLiteral("jar"), QStringLiteral("run"),
        QStringLiteral("bin"), QStringLiteral("appimage"), QStringLiteral("exe"), QStringLiteral("com"),
        QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("msi"), QStringLiteral("vbs"),
        QStringLiteral("ps1"), QStringLiteral("deb"), QStringLiteral("rpm"), QStringLiteral("so"),
        QStringLiteral("command"), QStringLiteral("elf"), QStringLiteral("out") };
    return refused.contains(suffix.toLower());
}

bool refusedMime(const QMimeType& type)
{
    static const QStringList refused { QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"), QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"), QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-ms-dos-executable"), QStringLiteral("application/java-archive"),
        QStringLiteral("application/x-pie-executable"), QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"), QStringLiteral("application/x-perl"), QStringLiteral("application/x-ruby"),
        QStringLiteral("application/javascript"), QStringLiteral("application/x-executable-script") };
    for (const QString& name : refused) {
        // inherits also matches descendants, so a type derived from a listed one is refused too.
        if (type.inherits(name)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool MCChatLinkOpener::isWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

bool MCChatLinkOpener::openWebLink(const QUrl& url)
{
    if (!isWebLink(url)) {
        // Logs the scheme alone, not the address.
        corvanel::logWarning(QStringLiteral("chat: refused to open a link of scheme \"%1\"").arg(url.scheme()));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

QStringList MCChatLinkOpener::ownDownloadFolders()
{
    return { CLNMessageCacheMgr::downloadAttachmentDir(), CLNContactCacheMgr::getDownloadRoot() };
}

QString MCChatLinkOpener::refusalForFile(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty for a missing file or a dangling link; isFile also turns away
    // folders.
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile()) {
        return tr("文件不存在");
    }
    bool ours = false;
    for (const QString& folder : ownDownloadFolders()) {
        ours = ours || insideFolder(canonical, folder);
    }
    if (!ours) {
        return tr("只能打开下载的文件");
    }
    const QFileInfo target(canonical);
    // Both names count: a link "notes.sh" to "notes.txt" is refused by its own suffix, a link
    // "notes.txt" to "notes.sh" by its target's.
    if (target.isExecutable() || refusedSuffix(target.suffix()) || refusedSuffix(info.suffix())) {
        return tr("为了安全，不能打开程序或脚本文件");
    }
    const QMimeDatabase mimes;
    // Content and name are asked separately, since either alone can reveal a script: a shell
    // script named "a.txt" shows in its first bytes.
    if (refusedMime(mimes.mimeTypeForFile(canonical, QMimeDatabase::MatchContent))
        || refusedMime(mimes.mimeTypeForFile(canonical, QMimeDatabase::MatchExtension))) {
        return tr("为了安全，不能打开程序或脚本文件");
    }
    return {};
}

bool MCChatLinkOpener::openDownloadedFile(const QString& path)
{
    const QString refusal = refusalForFile(path);
    if (!refusal.isEmpty()) {
        corvanel::logWarning(QStringLiteral("chat: refused to open a file: %1").arg(refusal));
        UICommon::showError(refusal);
        return false;
    }
    // The resolved path goes to the desktop, the same form the checks worked on.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()))) {
        UICommon::showError(tr("无关联程序可以打开这个文档"));
        return false;
    }
    return true;
}

QUrl MCChatLinkOpener::mapMarkerURL(const MCCoordinate& position, const QString& title, const QString& content)
{
    QUrl url(corvanel::UserDefaults::standard().value(kMapMarkerKey, kMapMarkerDefault).toString());
    const auto enc = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    const QString location = QStringLiteral("%1,%2").arg(position.latitude, 0, 'f', 6).arg(position.longitude, 0, 'f', 6);
    // The four values must go into one arg call, which fills all places in a single pass. Encoded
    // values hold percent signs themselves: 39.9,116.4 becomes "39.900000%2C116.400000", and a
    // chained arg would take its "%2" for a placeholder.
    const QString query = QStringLiteral("location=%1&title=%2&content=%3&output=html&src=%4")
                              .arg(enc(location), enc(title), enc(content), enc(QStringLiteral("Corvanel企业版")));
    // Replaces any query the configured base already has.
    url.setQuery(query, QUrl::StrictMode);
    return url;
}
