/*
 * Helpers shared by the call windows: placing a window beside the main one, composing invitations,
 * showing and removing participants, saving call records and ringing. They are free functions
 * without state of their own; the home window, the picker and the notification centre are looked
 * up anew on each call. Placement works in outer frames, borders included, and placeFrame turns
 * these into the inner geometry Qt sets, after the window has been tied to the main window and its
 * frame fitted to the screen. Server work such as a removal reports back through a callback.
 */
#include "calls/CallWindowSupport.h"

#include "calls/XMDesktopSharePanelWC.h"
#include "calls/XMIncomingPrompt.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/MCHomeWC.h"
#include "shell/PopupPlacement.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2SelectItem.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNIncomingMessageRouter.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCMessage.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/NotificationCenter.h>

#include <QApplication>
#include <QClipboard>
#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrlQuery>
#include <QWidget>

#include <algorithm>

namespace callwindows {

// Leaves one pixel free between the two windows and at the screen's right edge. On a screen 1920
// wide, a reference at x 100 with width 800 puts a column of 300 at 901; a reference at 1200 with
// width 600 would need 1801, so the column stops at 1619 and overlaps it.
QRect sideFrame(const QRect& reference, int width, int screenWidth)
{
    const int x = std::min(reference.x() + reference.width() + 1, screenWidth - width - 1);
    return QRect(x, reference.y(), width, reference.height());
}

QRect sideFrameOfCurrentWindow(int width)
{
    // With no window to stand beside, the empty rectangle gives x 1 and height 0; placeFrame later
    // raises the height to the window's minimum.
    const QWidget* window = referenceWindow(nullptr);
    return sideFrame(window ? window->frameGeometry() : QRect(), width, UICommon::screenWidth());
}

namespace {

// Popups, tool windows and splash screens fail the type test, and hidden or minimised windows have
// no place on screen to stand beside.
bool ordinaryWindow(const QWidget* window, const QWidget* callWindow)
{
    if (!window || window == callWindow || !window->isWindow() || !window->isVisible() || window->isMinimized()) {
        return false;
    }
    const Qt::WindowType type = window->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

qint64 areaOf(const QWidget* window)
{
    return qint64(window->width()) * window->height();
}

} // namespace

// Tries the home window, then the active one, then the largest ordinary one. The result is null
// when none qualifies, so callers must check it. The call window itself is passed in so that it is
// never its own reference.
const QWidget* referenceWindow(const QWidget* callWindow)
{
    // Right after a start dialog closes no window is active, and the first top-level found may
    // be a HUD or the tray icon's window: the call window would land in a screen corner.
    const QWidget* home = MCHomeWC::homeWindow();
    if (ordinaryWindow(home, callWindow)) {
        return home;
    }
    const QWidget* active = QApplication::activeWindow();
    if (ordinaryWindow(active, callWindow)) {
        return active;
    }
    const QWidget* largest = nullptr;
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        if (ordinaryWindow(top, callWindow) && (!largest || areaOf(top) > areaOf(largest))) {
            largest = top;
        }
    }
    return largest;
}

// Call it after the picker has been opened; without a current picker it does nothing. The picker
// is also the context of the connection, so Qt drops the connection if the picker goes first.
void tiePickerTo(QWidget* opener)
{
    MCSelectWC* picker = MCSelectWC::current();
    if (!picker || !opener) {
        return;
    }
    PopupPlacement::place(picker, opener->window());
    QObject::connect(opener, &QObject::destroyed, picker, [picker = QPointer<MCSelectWC>(picker)] {
        // Only the picker this window opened: a newer one belongs to someone else.
        if (picker && MCSelectWC::current() == picker) {
            MCSelectWC::exitSelect();
        }
    });
}

bool isCurrentUser(const EmployEntityPtr& employ)
{
    return employ && employ->employId() == UserConfig::getUserId();
}

bool isHost(const CAASTelPtr& tel)
{
    if (!tel || !tel->caller()) {
        return false;
    }
    // By id: a user the local directory does not hold yet is still the host of their own call.
    const QString own = UserConfig::getUserId();
    const auto caller = std::dynamic_pointer_cast<EmployEntity>(tel->caller());
    // The test for an empty own id matters: without it, a missing login id would match a caller
    // whose id is empty too.
    return !own.isEmpty() && caller && caller->employId() == own;
}

// The frame is the outer one, while setGeometry takes the inner. The borders are borrowed from the
// reference, since a window not yet shown has none to measure: with a title bar of 30, a frame at
// top 100 and height 600 becomes an inner top of 130 and height 570.
void placeFrame(QWidget* window, const QRect& frame, const QWidget* reference)
{
    QMargins decoration;
    if (reference) {
        const QRect outer = reference->frameGeometry();
        const QRect inner = reference->geometry();
        decoration = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom());
    }
    // Must come before setGeometry: changing the parent moves the window, which would undo the
    // placement.
    keepAboveHome(window);
    QRect inner = frame.marginsRemoved(decoration);
    // A window of fixed width keeps it inside the borders, so its frame grows by them; against
    // the screen's right edge it grows to the left instead of off the screen.
    const int width = std::clamp(inner.width(), window->minimumWidth(), window->maximumWidth());
    // A column that sideFrame pushed to the right edge ends exactly at the screen width minus 2:
    // 1619 with width 300 has its right at 1918 of 1920. Such a frame gives way to the left by the
    // pixels it has grown.
    if (width > inner.width() && frame.right() >= UICommon::screenWidth() - 2) {
        inner.moveLeft(inner.left() - (width - inner.width()));
    }
    inner.setWidth(width);
    inner.setHeight(std::clamp(inner.height(), window->minimumHeight(), window->maximumHeight()));
    // Without a window manager nobody moves a window that stands partly off the screen.
    const QScreen* screen = reference ? reference->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect outer = frameOnScreen(inner.marginsAdded(decoration), reference ? reference->frameGeometry() : QRect(), area);
    window->setGeometry(outer.marginsRemoved(decoration));
}

// A frame that fits, or an unknown screen area, is returned unchanged. Otherwise the frame is
// centred on the reference, if there is one, and pushed inside: without a reference, a frame 400
// wide at x 1700 in an area 1920 wide moves to 1520.
QRect frameOnScreen(const QRect& frame, const QRect& reference, const QRect& area)
{
    if (area.isEmpty() || area.contains(frame)) {
        return frame;
    }
    // Cutting the size to the area first keeps the upper bound of both clamps from falling below
    // the lower one, for which std::clamp is undefined.
    QRect placed(frame.topLeft(), frame.size().boundedTo(area.size()));
    if (!reference.isEmpty()) {
        placed.moveCenter(reference.center());
    }
    placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), area.top(), area.bottom() - placed.height() + 1));
    return placed;
}

void keepAboveHome(QWidget* window)
{
    // Beside a main window with no room to its right, the column overlaps it; a click into the
    // main window must not bury the call under it. A window whose parent is the main window is
    // its transient: the window manager keeps it above the main window (and only above it).
    // It stays a window of its own: hiding the main window does not hide it.
    QWidget* home = MCHomeWC::homeWindow();
    // Changing the parent hides a window, so one already on screen is left as it is. Once tied,
    // the window is also owned by the main window and is deleted with it unless it is detached
    // first.
    if (!window || !home || home == window || window->parentWidget() == home || window->isVisible()) {
        return;
    }
    // X11 names a transient for dialog-type windows only.
    window->setParent(home, (window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
}

QString invitationSubject()
{
    return QCoreApplication::translate("CallWindows", "邀请您加入Corvanel会议");
}

QString invitationText(const CAASTelPtr& tel)
{
    const EmployEntityPtr own = C2Biz::findEmployByIdNullSafe(CLNCommonConfig::currentUserId());
    // All three texts go into one arg() call, so a "%3" inside a user's name is not taken for a
    // placeholder. Without a call the link part stays empty.
    return QStringLiteral("%1%2:\n%3")
        .arg(own->name(), QCoreApplication::translate("CallWindows", "邀请您加入Corvanel会议，请点击链接入会"),
            tel ? tel->joinURL().toString(QUrl::FullyEncoded) : QString());
}

QUrl invitationMailUrl(const QString& subject, const QString& body)
{
    // Every reserved character is escaped first, so "&", "=", "+" or "#" in the texts stay text.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(subject)));
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(body)));
    QUrl url(QStringLiteral("mailto:"));
    url.setQuery(query);
    return url;
}

void copyInvitation(const CAASTelPtr& tel)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(invitationText(tel));
    }
    UICommon::showSuccess(QCoreApplication::translate("CallWindows", "复制完成"));
}

bool mailInvitation(const CAASTelPtr& tel)
{
    // True means that the desktop accepted the mail link, not that a mail was sent.
    return QDesktopServices::openUrl(invitationMailUrl(invitationSubject(), invitationText(tel)));
}

// Fills either the text or the icon, never both. The order decides: the states before an answer
// and the failures win over a mute, and a mute wins over "OUT" and "REJECT". Any other status,
// "IN" or an empty one included, gets the normal icon.
RowState rowState(const QString& status, bool muted)
{
    if (status == QLatin1String("WAITING")) {
        return { QCoreApplication::translate("CallWindows", "等待呼叫"), {} };
    }
    if (status == QLatin1String("RINGING") || status == QLatin1String("PREPAREIN")) {
        return { QCoreApplication::translate("CallWindows", "正在呼叫"), {} };
    }
    if (status == QLatin1String("FAILED") || status == QLatin1String("NOANSWER")) {
        return { QCoreApplication::translate("CallWindows", "呼叫失败"), {} };
    }
    if (muted) {
        return { {}, QStringLiteral("mt_mute.png") };
    }
    if (status == QLatin1String("OUT") || status == QLatin1String("REJECT")) {
        return { {}, QStringLiteral("mu_out.png") };
    }
    return { {}, QStringLiteral("mt_normal.png") };
}

bool saveCallRecord(const MCConversationPtr& conversation, RecordKind kind, qint64 seconds, bool success)
{
    if (!conversation || conversation->conversationId().isEmpty()) {
        return false;
    }
    const qint64 chatType = conversation->type();
    const double duration = double(seconds);
    MCMessagePtr record;
    switch (kind) {
    case RecordKind::Video:
        record = MCMessage::buildAgoraVideoMessageWithChatType(chatType, duration, success);
        break;
    case RecordKind::Audio:
        record = MCMessage::buildAgoraAudioMessageWithChatType(chatType, duration, success);
        break;
    case RecordKind::Telephone:
        record = MCMessage::buildAgoraCAASMessageWithChatType(chatType, duration, success);
        break;
    }
    // Also catches a kind that none of the cases handles, as the switch has no default.
    if (!record) {
        return false;
    }
    record->setTo(conversation->toId());
    const QString conversationId = conversation->conversationId();
    MCChatBiz::saveLocalMessage(record, conversationId);
    auto& center = corvanel::NotificationCenter::defaultCenter();
    // Posted after the save call, because an observer that reloads at once would otherwise miss
    // the new record.
    center.post(kNotifyConversationUpdatedPrefix + conversationId);
    center.post(kNotifyMessageUpdated);
    return true;
}

// The client type in the status comes first; the type recorded for the user id is only a fallback,
// and only for an employee. A telephone participant without a client type gives an empty text.
QString numTypeForRemoval(const CAASCallStatusPtr& status)
{
    if (!status) {
        return {};
    }
    if (!status->clientType().isEmpty()) {
        return status->clientType();
    }
    if (status->type() != kCAASMemberEmploy || !status->employ()) {
        return {};
    }
    const QVariant recorded = CLNMessageHelper::numType4EmployId(status->employ()->employId());
    return recorded.isValid() ? recorded.toString() : QString();
}

// The status must not be null. An employee is named to the server by user id, any other
// participant by phone number. The callback runs only after success, when the status already reads
// "OUT"; on failure the error is shown and the status stays as it was.
void removeParticipant(const CAASCallStatusPtr& status, const QString& sessionId, const QString& loadingText,
    std::function<void()> removed)
{
    const QString userId = status->type() == kCAASMemberEmploy
        ? (status->employ() ? status->employ()->employId() : QString())
        : status->phoneNumber();
    UICommon::showLoading(loadingText);
    // The lambda holds its own reference to the status, so the entry outlives a window closed
    // while the request runs. What the callback itself captures must be guarded by the caller.
    CLNAgoraBiz::removeEmploy(userId, numTypeForRemoval(status), status->clientNumber(), sessionId,
        [status, removed = std::move(removed)](bool ok, const QString& text) {
            UICommon::hideLoading();
            if (!ok) {
                UICommon::showError(text);
                return;
            }
            status->setStatus(QStringLiteral("OUT"));
            if (removed) {
                removed();
            }
        });
}

QString durationText(qint64 seconds)
{
    return XMDesktopSharePanelWC::durationText(seconds);
}

CAASCallStatusPtr statusOf(const QVariantMap& userInfo)
{
    // A missing key or a value of another type gives a null pointer, which callers must expect.
    return userInfo.value(kNotifyKeyCallStatus).value<CAASCallStatusPtr>();
}

// Takes a panel out of use at once but deletes it only when control is back in the event loop, so
// a slot of the panel itself may call this. Until then it still exists, hence the observers of the
// panel and of all its descendants go first: a notification in between must not reach them.
void retire(QWidget* panel)
{
    if (!panel) {
        return;
    }
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.removeObservers(panel);
    for (QObject* child : panel->findChildren<QObject*>()) {
        center.removeObservers(child);
    }
    panel->hide();
    panel->setParent(nullptr);
    panel->deleteLater();
}

// The caller keeps the returned effect and passes it in again next time, so the file is set up
// once. The owner becomes its parent and deletes it.
QSoundEffect* playRingLoop(QObject* owner, QSoundEffect* sound)
{
    // Without an output device nothing starts and the argument comes back as it was, possibly
    // null; a later call can then try again.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        return sound;
    }
    if (!sound) {
        const QString file = XMIncomingPrompt::ringSoundFile();
        if (file.isEmpty()) {
            return nullptr;
        }
        sound = new QSoundEffect(owner);
        sound->setSource(QUrl::fromLocalFile(file));
        sound->setLoopCount(QSoundEffect::Infinite);
    }
    sound->play();
    return sound;
}

// A pointer from playRingLoop does not prove that anything rings, since an idle effect comes back
// when there is no output device. Null counts as silent.
bool ringPlays(const QSoundEffect* sound)
{
    return sound && sound->isPlaying() && sound->status() != QSoundEffect::Error;
}

} // namespace callwindows
