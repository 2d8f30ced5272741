#pragma once

#include <CLNMessage/MCTextMessageBody.h>

#include <QString>
#include <QUrl>

// What the chat cells may hand to the desktop: web links (http and https only), files that we
// downloaded ourselves (never programs, scripts or launchers), and the web map's marker page.
// Every opening goes through the desktop's handler; nothing is executed. GUI thread.
class MCChatLinkOpener {
public:
    MCChatLinkOpener() = delete;

    // An http(s) address with a host.
    static bool isWebLink(const QUrl& url);
    // Opens a web link in the system browser; anything else is refused (logged, false).
    static bool openWebLink(const QUrl& url);

    // The folders the chat downloads into: the download folder (received attachments) and the
    // application's cache folder (every other message file).
    static QStringList ownDownloadFolders();
    // Why a file may not be opened, or empty when it may: it must exist inside one of our own
    // download folders (links resolved) and be no program, script, launcher or library.
    static QString refusalForFile(const QString& path);
    // Opens the file with the desktop's default application; shows why when it cannot.
    static bool openDownloadedFile(const QString& path);

    // The marker page of a location; every value is percent-encoded, so an address cannot add
    // or change parameters. The page's base is the setting "chat/mapMarkerURL".
    static QUrl mapMarkerURL(const MCCoordinate& position, const QString& title, const QString& content);
};
