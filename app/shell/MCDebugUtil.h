#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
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

    // Builds the report and answers the archive's path (in a reports folder of the temporary
    // directory); the working folder it was made in is removed. Missing databases or logs are
    // left out; an empty text only when the archive could not be written.
    static QString zipDebugReport(const QString& archiveName);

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
