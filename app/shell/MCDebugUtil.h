#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QWidget;

// The debug report: the user's two databases, the message link's log folder and a
// description of the machine, the program and the session, packed into one zip archive that
// the chat dialog sends as a file. It never holds a password or a token. Main thread.
class CORVANEL_APP_EXPORT MCDebugUtil {
public:
    MCDebugUtil() = delete;

    static constexpr char kEnvironmentFile[] = "FILE_ENVIRONMENT_INFO.plist";

    // Builds the report and answers the archive's path (owner-only, in reportsFolder()); the
    // working folder it was made in is removed. Missing databases or logs are left out; an
    // empty text when the archive could not be written or the folder was refused, and then
    // `why` (when given) gets what the user is told: that the report failed, and why. Main thread.
    static QString zipDebugReport(const QString& archiveName, QString* why = nullptr);
    // The same, with the copying and zipping on a worker: `done` gets the archive's path (or
    // an empty text and the reason) on the main thread, unless `context` is gone by then.
    static void zipDebugReport(const QString& archiveName, QPointer<QObject> context,
        std::function<void(const QString& archive, const QString& why)> done);
    // Where reports are made: a folder of this user's own (0700) in the temporary directory.
    // One that is a link, belongs to someone else or is open to others is refused, never used.
    static QString reportsFolder();

    // Asks the user whether to send a report (what it holds, and to whom); answered once.
    static void askToSend(QWidget* parent, std::function<void(bool send)> answer);

    static void createEnvFileInDir(const QString& folder);
    // An XML property list of a value: maps as dict (keys in order), lists as array, text as
    // string, whole numbers as integer, others as real, true/false; missing values left out.
    static QByteArray xmlPropertyList(const QVariant& root);
    static QVariantMap getDeviceInfo();
    static QVariantMap getOsInfo();
    static QVariantMap getClnInfo();
    static QVariantMap getUserInfo();
};
