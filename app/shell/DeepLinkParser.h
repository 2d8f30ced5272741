#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

// What a link asks of the client. Built from outside input only through DeepLinkParser.
struct DeepLinkAction {
    enum class Kind {
        Ignore,       // not ours, malformed or refused (see `reason`)
        MeetingView,  // the detail panel of a classic meeting
        MeetingAudit, // the same, in its approval form
        JoinMeeting,  // join a voice or video meeting of the call service
    };
    Kind kind = Kind::Ignore;
    qint64 meetingId = 0; // MeetingView / MeetingAudit: positive
    QString sessionId;    // JoinMeeting: letters, digits, "-" and "_" only
    qint64 callType = 0;  // JoinMeeting: 102 video, anything else voice
    QString reason;       // why a link is ignored (for the log; never shown)

    bool isVideo() const { return callType == kVideoCallType; }
    static constexpr qint64 kVideoCallType = 102;
};

// What the client does with a link, given who is logged in. Built only by DeepLinkParser::dispatch.
struct DeepLinkStep {
    enum class Kind {
        Nothing,     // ignored, or not allowed for who is logged in
        ShowMeeting, // hand `meetingLink` to the classic meetings (a logged-in, non-guest user)
        ConfirmJoin, // ask the user, then join `action` (as a guest when `asGuest`)
    };
    Kind kind = Kind::Nothing;
    QUrl meetingLink; // ShowMeeting: rebuilt from the checked id, nothing else of the link
    bool audit = false;
    bool asGuest = false;
    DeepLinkAction action;
};

// Reads the client's links. Only two kinds are taken: the scheme "corvanel" (meeting detail
// "corvanel://newmeeting.view?id=12" and "…audit?id=12", in any case; meeting join
// "corvanel://<join host>/enter?action=addAgora&sessionid=…&callType=…") and https links of
// the configured server ("https://<server>/enter?…", the same join). Pure functions on Qt Core
// alone (the fuzz target builds this file by itself); any thread.
class DeepLinkParser {
public:
    DeepLinkParser() = delete;

    // `serverURL` is the configured server's base URL; `joinHost` the host word of join links.
    static DeepLinkAction parse(const QString& urlText, const QString& serverURL, const QString& joinHost);
    static DeepLinkAction parse(const QUrl& url, const QString& serverURL, const QString& joinHost);

    // key=value pieces split at "&": a piece that does not split at "=" into exactly two
    // parts is skipped; values are percent-decoded; a later key replaces an earlier one.
    static QVariantMap queryString2Dictionary(const QString& query);

    // Meeting details need a logged-in user who is not a guest; a join is always asked first.
    static DeepLinkStep dispatch(const DeepLinkAction& action, bool loggedIn, bool guest);

    // The join links' host word unless the setting names another.
    static QString defaultJoinHost() { return QStringLiteral("meeting.corvanel.com"); }
    static constexpr int kMaxSessionIdLength = 64;
};
