/*
 * Opens conversations for other screens and decides what a link may do on the desktop. A chat
 * starter gets a conversation id, posts a notification that brings up the messages tab, and posts
 * the selection of that id after a delay. Group creation joins the same path from its callback,
 * once it has a group. Links for other applications pass one check, whose verdict picks between
 * handing the URL over, offering its folder and refusing it.
 */
#include "shell/AppNotifications.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"

#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Logger.h>

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCMessage.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QTimer>

namespace {

// The side bar switches to the messages tab at once; the list selects the row once it shows.
void highlightAndSelect(const QString& conversationId)
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.post(kNotifySidebarShouldHighlightDialog);
    // The id is captured by value because the caller's string may be gone when the timer fires.
    // The application object is the context, so a pending selection is dropped if that object is
    // destroyed first.
    QTimer::singleShot(UICommon::kChatSelectDelayMs, QCoreApplication::instance(), [conversationId] {
        // An empty id still leads to the messages tab; only the selection is left out.
        if (!conversationId.isEmpty()) {
            corvanel::NotificationCenter::defaultCenter().post(kNotifyDialogSelectConversationById,
                { { kNotifyKeyConversationId, conversationId } });
        }
    });
}

} // namespace

void UICommon::startPrivateChatWithEmployId(const QString& employId)
{
    // Returning before highlightAndSelect() means the side bar does not switch either.
    if (employId.isEmpty() || employId == CLNCommonConfig::currentUserId()) {
        return;
    }
    highlightAndSelect(MCChatBiz::createOrUpdateConversationWithEmployId(employId));
}

void UICommon::startGroupChatWithGroupId(qint32 groupId)
{
    highlightAndSelect(MCChatBiz::createOrUpdateConversationWithGroupId(groupId));
}

void UICommon::startEnterpriseNotice()
{
    highlightAndSelect(QString(GroupKey_ServerAccount_Prefix) + QStringLiteral("EntNotice"));
}

void UICommon::startMarketNews()
{
    highlightAndSelect(QString(GroupKey_ServerAccount_Prefix) + QStringLiteral("MarketNews"));
}

void UICommon::createGroupChatWithEmploys(const QList<EmployEntityPtr>& employs)
{
    showLoading(QCoreApplication::translate("UICommon", "正在创建群组"));
    MCGroupBiz::createGroupWithMembers(employs, [](bool success, const QString& msg, const ChatGroupEntityPtr& group) {
        // This has to come before showError(): it hides every HUD, so in the other order the error
        // text would vanish with the loading HUD.
        hideLoading();
        // Success without a group counts as a failure, because the conversation needs the group's
        // id.
        if (success && group) {
            startGroupChatWithGroupId(group->groupId());
        } else {
            showError(msg);
        }
    });
}

// ---- link openers -------------------------------------------------------------------------------

namespace {

// Kinds the desktop would run rather than show.
bool isProgram(const QMimeType& type)
{
    static const char* const kPrograms[] = {
        "application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
        "application/x-desktop", "application/x-shellscript", "application/x-executable-script",
        "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
        "application/vnd.appimage", "application/x-java-archive", "application/x-perl", "text/x-perl",
        "text/x-python", "text/x-python3", "application/x-ruby", "text/javascript", "application/javascript",
        "application/x-php", "application/x-csh", "application/vnd.flatpak.ref",
        "application/x-deb", "application/x-rpm", "application/x-ms-shortcut", "text/x-makefile",
    };
    // inherits() matches the listed type itself and types derived from it, so a more specific kind
    // of script is caught through its parent type.
    for (const char* name : kPrograms) {
        if (type.inherits(QLatin1String(name))) {
            return true;
        }
    }
    return false;
}

bool isInside(const QString& canonicalPath, const QString& folder)
{
    // A folder that does not exist has an empty canonical path, and nothing counts as inside it.
    // The added slash keeps siblings out: with the root /a/files, /a/files/x passes and
    // /a/files2/x does not.
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !root.isEmpty() && canonicalPath.startsWith(root + QLatin1Char('/'));
}

} // namespace

// Works by exclusion: web and mail links are settled by their scheme, then everything that is not
// a local file is refused, and local files must pass the existence, folder and program tests in
// that order.
UICommon::DesktopOpen UICommon::checkURLForDesktop(const QUrl& url)
{
    if (!url.isValid()) {
        return DesktopOpen::Refuse;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return url.host().isEmpty() ? DesktopOpen::Refuse : DesktopOpen::Open;
    }
    if (scheme == QLatin1String("mailto")) {
        return DesktopOpen::Open;
    }
    if (!url.isLocalFile()) {
        return DesktopOpen::Refuse;
    }
    const QFileInfo file(url.toLocalFile());
    const QString path = file.canonicalFilePath(); // links resolved: the real place decides
    // The canonical path is empty for a missing file or a broken link; the second test turns
    // folders away.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return DesktopOpen::Refuse;
    }
    // The name "probe" only serves to learn a folder: absolutePath() drops the last part, and no
    // such file has to exist.
    if (!isInside(path, CLNMessageCacheMgr::downloadAttachmentDir())
        && !isInside(path, QFileInfo(CLNMessageCacheMgr::path4userRelative(QStringLiteral("probe"))).absolutePath())) {
        return DesktopOpen::Refuse;
    }
    // Built from the resolved path, so the permission and type tests look at a link's target and
    // not at the link.
    const QFileInfo real(path);
    // Either sign is enough: a script without the execute permission is caught by its type, and a
    // file of unlisted type by its permission.
    if (real.isExecutable() || isProgram(QMimeDatabase().mimeTypeForFile(real))) {
        return DesktopOpen::ShowInFolder;
    }
    return DesktopOpen::Open;
}

void UICommon::openURLByInnerBrowser(const QUrl& url)
{
    const auto& open = ShellHooks::instance().openWebPage;
    if (!open) {
        corvanel::logWarning(QStringLiteral("browser: no browser to open a page in"));
        return;
    }
    open(currentWindow(), url);
}

void UICommon::openURLByOtherApp(const QUrl& url)
{
    switch (checkURLForDesktop(url)) {
    case DesktopOpen::Open:
        if (!QDesktopServices::openUrl(url)) {
            showError(QCoreApplication::translate("UICommon", "无关联程序可以打开这个文档"));
        }
        return;
    case DesktopOpen::ShowInFolder: {
        QWidget* parent = currentWindow();
        // question() waits for the answer; closing the box without choosing Yes leaves the file
        // alone.
        const auto answer = QMessageBox::question(parent, QCoreApplication::translate("UICommon", "消息"),
            QCoreApplication::translate("UICommon", "这个文件可能是程序或脚本，为了安全不会直接打开。要在文件夹中显示它吗？"));
        if (answer == QMessageBox::Yes) {
            showInFinder(url);
        }
        return;
    }
    case DesktopOpen::Refuse:
        // Only the scheme is logged, so the address itself stays out of the log.
        corvanel::logWarning(QStringLiteral("link opener: refused a %1 link").arg(url.scheme()));
        showError(QCoreApplication::translate("UICommon", "无关联程序可以打开这个文档"));
        return;
    }
}

void UICommon::showInFinder(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile()) {
        return;
    }
    const QFileInfo file(fileURL.toLocalFile());
    // A folder is opened itself, a file is replaced by the folder that holds it: /a/b.txt gives
    // /a.
    const QString folder = file.isDir() ? file.absoluteFilePath() : file.absolutePath();
    if (!QFileInfo(folder).isDir() || !QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        showError(QCoreApplication::translate("UICommon", "无关联程序可以打开这个文档"));
    }
}
