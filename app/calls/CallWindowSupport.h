#pragma once

#include "corvanel_app_export.h"

#include <CLNAgora/CAASTypes.h>

#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// What the meeting and telephone-conference windows share: where a side window stands, who
// hosts, the invitation, the member rows' state rule, the call record of a host's hang-up and
// the number type a removal sends. Main thread only.
class QSoundEffect;

namespace callwindows {

// A column beside the reference window (Qt frame, top-left origin): the same top and height,
// 1 point right of it, or flush against the right screen edge (1 point in) when there is no room.
CORVANEL_APP_EXPORT QRect sideFrame(const QRect& reference, int width, int screenWidth);
// The same for the current main window and screen.
CORVANEL_APP_EXPORT QRect sideFrameOfCurrentWindow(int width);
// The window a call window stands beside (never `callWindow` itself): the home window while it
// is shown, else the active window, else the largest ordinary window on screen; none when there
// is none.
CORVANEL_APP_EXPORT const QWidget* referenceWindow(const QWidget* callWindow);
// Places a call window so that its frame, title bar included, covers `frame`: Qt places the
// inside of a window, so the reference window's decoration (same window manager) comes off.
// The frame is then kept wholly on the reference window's screen (frameOnScreen).
CORVANEL_APP_EXPORT void placeFrame(QWidget* window, const QRect& frame, const QWidget* reference);
// `frame` where it lies wholly inside `area` (the available part of a screen); otherwise
// centred over `reference` (when given) and moved inside `area`, cut to its size when larger.
CORVANEL_APP_EXPORT QRect frameOnScreen(const QRect& frame, const QRect& reference, const QRect& area);
// Keeps a call window above the main window (which then cannot cover it) while it exists.
CORVANEL_APP_EXPORT void keepAboveHome(QWidget* window);

// The picker a call window has just opened (MCSelectWC::showSelect): placed wholly on the
// screen that holds the window, and ended as cancelled when `opener` goes with its call.
CORVANEL_APP_EXPORT void tiePickerTo(QWidget* opener);

// The user is the host when the session's caller is the logged-in user's employee.
CORVANEL_APP_EXPORT bool isHost(const CAASTelPtr& tel);
CORVANEL_APP_EXPORT bool isCurrentUser(const EmployEntityPtr& employ);

// "<name>邀请您加入Corvanel会议，请点击链接入会:\n<join link>" with the user's own name.
CORVANEL_APP_EXPORT QString invitationText(const CAASTelPtr& tel);
CORVANEL_APP_EXPORT QString invitationSubject();
// A mailto link whose subject and body are percent-encoded whole, so no text in them can add
// a recipient or another header.
CORVANEL_APP_EXPORT QUrl invitationMailUrl(const QString& subject, const QString& body);
// The two items of the share menu: the text on the clipboard (with the success HUD), or a mail.
CORVANEL_APP_EXPORT void copyInvitation(const CAASTelPtr& tel);
CORVANEL_APP_EXPORT bool mailInvitation(const CAASTelPtr& tel);

// The shown state of a member row: a text, or a picture name; one of them is empty.
struct RowState {
    QString text;
    QString image;
};
CORVANEL_APP_EXPORT RowState rowState(const QString& status, bool muted);

// The record of a call, stored in the conversation the call started from.
enum class RecordKind { Video, Audio, Telephone };
// Stores the record locally and posts the conversation and message updates; false (nothing
// stored) without a conversation or conversation id.
CORVANEL_APP_EXPORT bool saveCallRecord(
    const MCConversationPtr& conversation, RecordKind kind, qint64 seconds, bool success);

// The number type a removal sends: the participant's own client type when the server gave
// one, else the type last recorded for the employee, else none.
CORVANEL_APP_EXPORT QString numTypeForRemoval(const CAASCallStatusPtr& status);
// Asks the call server to take a participant out of the session (loading HUD with
// `loadingText`, the server's text on failure); on success the row stays, shown as left, and
// `removed` runs.
CORVANEL_APP_EXPORT void removeParticipant(const CAASCallStatusPtr& status, const QString& sessionId,
    const QString& loadingText, std::function<void()> removed);

// "mm:ss" below an hour, "hh:mm:ss" from one hour on.
CORVANEL_APP_EXPORT QString durationText(qint64 seconds);

// Plays the ring in a loop with `sound`, made (owned by `owner`) on first use and returned;
// nothing plays where no sound output exists.
CORVANEL_APP_EXPORT QSoundEffect* playRingLoop(QObject* owner, QSoundEffect* sound);
// Whether the ring of `sound` plays: false where nothing could play it.
CORVANEL_APP_EXPORT bool ringPlays(const QSoundEffect* sound);

// A session id and participant state of a "notifyCAASStatusChanged" user info.
CORVANEL_APP_EXPORT CAASCallStatusPtr statusOf(const QVariantMap& userInfo);

// Takes a replaced panel out at once: it stops observing (with everything inside it), leaves
// its window and is deleted on the next turn of the event loop.
CORVANEL_APP_EXPORT void retire(QWidget* panel);

} // namespace callwindows
