#pragma once

// What the contacts API serves beside the company tree: presence, the users' personal
// contact groups and favourite contacts, and the directory's time stamp.

#include "corvanel_testserver_lib_export.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace corvanel::testserver {

struct Company;

// Activity states as the server reports them; 1 means online.
struct CORVANEL_TESTSERVER_LIB_EXPORT Presence {
    int pc = 0;
    int mobile = 0;
    int meeting = 0;
};

// One contact of a user's personal book: a directory employee (userType 1, contactId
// "p_<agoraId>") or an outside person (userType 2).
struct CORVANEL_TESTSERVER_LIB_EXPORT PersonalContact {
    QString contactId;
    int userType = 1;
    QString userId; // employee id for userType 1
    QString name;
    QString mobile;
    QString mail;
};

struct CORVANEL_TESTSERVER_LIB_EXPORT PersonalGroup {
    int id = 0;
    QString name;
    QStringList contactIds; // in display order
};

// One user's personal contact groups, in display order.
struct CORVANEL_TESTSERVER_LIB_EXPORT PersonalBook {
    QList<PersonalGroup> groups;
    QList<PersonalContact> contacts;
    int nextGroupId = 1;
    int nextContactId = 1;

    PersonalGroup* group(int id);
    const PersonalContact* contact(const QString& contactId) const;
};

// How the directory archive is written (DirectoryArchive.h). WinZip AES comes in its two forms:
// AE-2 as its makers write it (no checksum stored) and AE-1 (with the checksum).
enum class ArchiveEncryption { None, Traditional, Aes256, Aes256Ae1 };

struct CORVANEL_TESTSERVER_LIB_EXPORT DirectoryArchiveOptions {
    QString password = QStringLiteral("Qm4tLr8WzK2pYc6N");
    ArchiveEncryption encryption = ArchiveEncryption::Aes256;
    int rowsPerFile = 1000; // employees per "user%04d.txt"
};

// Changed rows for a client that stands at `since`: its check gets mode 1 with `increData`
// ({"dept": {"save", "update"}, "user": {"save", "update"}}) and directoryTimeStamp.
struct CORVANEL_TESTSERVER_LIB_EXPORT DirectoryIncrement {
    qint64 since = 0;
    QVariantMap increData;
};

struct CORVANEL_TESTSERVER_LIB_EXPORT ContactsData {
    QHash<QString, Presence> presence; // by employee id; absent: offline everywhere
    QHash<QString, PersonalBook> books; // by owner's user id
    QHash<QString, QStringList> favourites; // by owner's user id: employee ids
    qint64 directoryTimeStamp = 0; // ms since 1970 of the directory's last change
    QString archivePath = QStringLiteral("vclient/contacts/archive/contact.zip");
    DirectoryArchiveOptions archive;
    std::optional<DirectoryIncrement> increment;
};

// Presence, one personal book and favourites for the demo user of `company`.
CORVANEL_TESTSERVER_LIB_EXPORT ContactsData demoContactsData(const Company& company);

} // namespace corvanel::testserver
