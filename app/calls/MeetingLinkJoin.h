#pragma once

#include "corvanel_app_export.h"
#include "shell/ShellHooks.h"

#include <CLNAgora/CAASTypes.h>

#include <QString>

#include <functional>

// Joins a meeting of the call service that a link named, as the logged-in user: fetches the
// session, hands it to the call controller, adds the user and joins the channel. Plugged into
// the shell as its meeting-join entry. Main thread only.
class CORVANEL_APP_EXPORT MeetingLinkJoin {
public:
    MeetingLinkJoin() = delete;
    using Done = std::function<void(ShellHooks::JoinResult result, const QString& error)>;
    static void install();
    // Failed with "" when the session cannot be read, Failed with the service's text when it
    // refused the user, FailedAndSaid when the media engine refused to start (it said why),
    // Joined once the channel is being joined.
    static void join(const QString& sessionId, qint64 callType, Done done);
    // The session's host as the call server names it (the directory's name when the directory
    // knows the host) and its call type; not ok when the session cannot be read.
    using Described = std::function<void(bool ok, const QString& hostName, qint64 callType)>;
    static void describe(const QString& sessionId, Described done);
    // The host's name in a session's state: the row of its caller, else the call's title.
    static QString hostNameOf(const CAASTelPtr& tel);
};
