#pragma once

#include "corvanel_app_export.h"

#include <QString>
#include <QUrl>

#include <QList>

#include <functional>
#include <memory>

class QWidget;
class MCMeetingOutsideMember;

// How a login ended: refused by the server (the credentials are wrong: clear the stored
// session), failed on the way (no server, no address list: keep everything), or done.
enum class LoginOutcome { Success, Refused, Failed };

// What the shell asks of areas that plug into it: the login service, the conversation store,
// the deep-link handler, the hot keys and the login screens. Each area installs its entry at
// start-up; an entry left empty is logged and skipped, so the shell runs on its own.
// Main thread only.
struct CORVANEL_APP_EXPORT ShellHooks {
    using LoginDone = std::function<void(LoginOutcome outcome, const QString& message)>;

    // Logs in with the stored account (account "id@domain", password); calls done once.
    std::function<void(const QString& account, const QString& password, LoginDone done)> autoLogin;
    // Puts the home screen of the user into the main window after a login.
    std::function<void(const QString& userId)> comeInHome;
    // The logout without a message (clears the session, posts "notifyOnLogout").
    std::function<void()> logout;
    // Switches the hot keys on for the logged-in user, and off again at logout.
    std::function<void()> addHotKeyMonitor;
    std::function<void()> removeHotKeyMonitor;
    // Recomputes the day-relative time texts of the cached conversations.
    std::function<void()> updateTimeDisplayForANewDay;
    // Writes the cached conversations' last-message times to the message database.
    std::function<void()> flushConversationCache;
    // Handles a "corvanel:" link (an invalid URL arrives as an empty one).
    std::function<void(const QUrl& url)> handleDeepLink;
    // The login screens' content for the main window (569 x 337).
    std::function<QWidget*()> createLoginView;
    // The home screen of a logged-in user (tabs and side bar).
    std::function<QWidget*()> createHomeView;
    // Names the logged-in user in crash reports; empty strings after a logout.
    std::function<void(const QString& userId, const QString& userName)> crashReportUser;
    // Installs the messaging library's call-back object (call events, directory changes) at
    // every login, and refreshes the media application id after it.
    std::function<void()> installActionDelegate;
    std::function<void()> refreshMediaAppId;
    // The message link reports another desktop client of this login: logged out, or logged
    // in by QR code (isWindows for a Windows client). Called on the main thread.
    std::function<void()> desktopLoggedOut;
    std::function<void(bool isWindows)> desktopLoggedIn;

    // The dialogs that start a voice or video meeting, or a telephone conference, over a window.
    std::function<void(QWidget* parent)> showCreateVideoMeeting;
    std::function<void(QWidget* parent)> showCreateAudioMeeting;
    // Fetches the classic meeting named by a link's "id" and shows its detail panel (audit: the
    // approval form when the meeting waits for approval).
    std::function<void(const QUrl& link, bool audit)> showMeetingWithScheme;
    // The booking screens' outside-attendee picker over a window, nothing ticked; done gets the
    // people ticked when the user confirms.
    std::function<void(QWidget* parent,
        std::function<void(const QList<std::shared_ptr<MCMeetingOutsideMember>>& picked)> done)>
        pickOutsideMembers;

    // The side bar's entries into screens of later areas: the user's own card beside the photo
    // button, the feedback and about dialogs over a window, the screenshot tool (capture hot
    // key). An entry left empty is shown disabled, or logged and skipped.
    std::function<void(QWidget* anchor, const QString& employId)> showEmployCard;
    std::function<void(QWidget* parent)> showFeedback;
    std::function<void(QWidget* parent)> showAbout;
    std::function<void()> startScreenSnap;
    // How a meeting join ended: joined; failed, with the text to show (empty: the caller's own
    // words); or failed after the call windows had told the user why.
    enum class JoinResult { Joined, Failed, FailedAndSaid };
    // Joins a voice (callType other than 102) or video (102) meeting of the call service as the
    // logged-in user: fetches the session, adds the user and opens the meeting window; done
    // (result, error text) runs once on the main thread.
    std::function<void(const QString& sessionId, qint64 callType,
        std::function<void(JoinResult result, const QString& error)> done)> joinMeeting;
    // What the question before a join names: the call server's state of the session (its host's
    // name, empty when it gives none, and its call type); done(ok, …) runs once on the main
    // thread, not ok when the session cannot be read (unknown, ended, or not allowed).
    std::function<void(const QString& sessionId,
        std::function<void(bool ok, const QString& hostName, qint64 callType)> done)> describeMeeting;

    // Leaves the call under way (if any) while the session still authorises it, then runs
    // `then`, once, also when the call server does not answer in time; logout and quit wait
    // for it so the others see the user go.
    std::function<void(std::function<void()> then)> leaveCallBeforeLogout;
    // Whether messages the user handed over are still on their way: a logout, which clears the
    // user's store, ends them and keeps nothing of them (a quit keeps them as failed rows).
    std::function<bool()> sendingUnfinished;
    // The logged-in user's message store has opened (at every login, the automatic one too):
    // what was left on the disk for messages of an earlier session can be looked at.
    std::function<void()> userStoreOpened;

    // The embedded browser, which lives in a module loaded when first used: a browser window over
    // a window with the page (an error shown where it cannot start), and the web view of a
    // collected link, loading the address (null where the browser cannot start).
    std::function<void(QWidget* parent, const QUrl& url)> openWebPage;
    std::function<QWidget*(const QUrl& address, QWidget* parent)> createLinkWebView;

    static ShellHooks& instance();
};
