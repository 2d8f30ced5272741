#pragma once

#include "corvanel_testserver_lib_export.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace corvanel::testserver {

class TestServer;

// The workplace around the chat: the app centre's list, schedule events shared between users,
// the feedback box, the OAuth client of the web apps, and a few web pages of the server's own
// for the embedded browser (a bridge test page, the workflow page, a group's vote page, files
// to download).
//
// The demo holds a list of modules, one web app and one mobile app, two feedback types, the
// OAuth client kOAuthClientId / kOAuthClientSecret and two events shared with the demo user.
class CORVANEL_TESTSERVER_LIB_EXPORT WorkspaceService {
public:
    static constexpr char kOAuthClientId[] = "webapp-demo";
    static constexpr char kOAuthClientSecret[] = "s3cret-demo";
    // The page that calls back into the client's bridge (path under the base URL).
    static constexpr char kBridgePagePath[] = "webapp/bridge";
    static constexpr char kWorkflowPagePath[] = "workflowpc/main";
    // A group's vote page ("groupId" in the query); it knows its user by the "token" header.
    static constexpr char kVotePagePath[] = "questionnaire/main/vote";

    static void install(TestServer& server);

    // The records "vclient/appMgr/getAppBriefs" answers, exactly as given.
    static void setApps(TestServer& server, const QVariantList& records);
    static QVariantList apps(const TestServer& server);

    // A schedule detail record by its "scheduleId"; "responseShare" changes the caller's
    // "userState" in its "share" list.
    static void setEvent(TestServer& server, qint64 scheduleId, const QVariantMap& record);
    static QVariantMap event(const TestServer& server, qint64 scheduleId);

    static void setFeedbackTypes(TestServer& server, const QVariantList& types);
    // Every feedback accepted so far, as its fields arrived.
    static QList<QVariantMap> feedback(const TestServer& server);

    // A file served under "webapp/files/<name>" (and by "storage/file/getfile?fileId=<name>").
    static void setFile(TestServer& server, const QString& name, const QByteArray& bytes);
};

} // namespace corvanel::testserver
