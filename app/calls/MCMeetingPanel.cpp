/*
 * Runs the state behind a call view's controls: ringing, mute and speaker flags, the elapsed-time
 * counter, and the ways a call ends. A subclass calls setupControls first, because the handlers
 * that observeCommon registers use the labels and buttons made there. For a host, observeCommon
 * also starts the ringing, which lasts until a callee answers, tryStartTimer runs, or the call
 * ends unanswered. The user's hang-up, the cancelled ringing screen and an unanswered call all go
 * through clickAtHungup, which hands over to the subclass's releaseAndClose. The current call is
 * looked up again through XMUtil at each use, so code here copes with it being null.
 */
#include "calls/MCMeetingPanel.h"

#include "calls/CallTimer.h"
#include "calls/MCAGAudioMakingCallVC.h"
#include "calls/CallWindowSupport.h"
#include "calls/XMUtil.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNContact/CAASConstants.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QLabel>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

namespace {

const char* const kImageProperty = "imageName";
const char* const kTintProperty = "imageInk";

// The button carries only a picture, so the tooltip text doubles as its accessible name for screen
// readers.
QPushButton* iconButton(QWidget* parent, const QString& objectName, const QString& toolTip)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(28, 28));
    button->setFixedSize(40, 40);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

} // namespace

// The host role is read from the current call once and never refreshed, so that call has to be in
// place before the panel is constructed.
MCMeetingPanel::MCMeetingPanel(qint64 callType, QWidget* parent)
    : QWidget(parent)
    , m_callType(callType)
    , m_isHost(callwindows::isHost(XMUtil::currentTel()))
{
}

// The observers are lambdas that capture this; leaving them registered would let a later
// notification run on a destroyed panel.
MCMeetingPanel::~MCMeetingPanel()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

QString MCMeetingPanel::imageNameOf(const QWidget* button)
{
    return button ? button->property(kImageProperty).toString() : QString();
}

// Remembers the name on the button so that setIconInk can draw the same picture again in another
// colour. Without a valid tint property the picture keeps its own colours.
void MCMeetingPanel::setImage(QPushButton* button, const QString& name)
{
    button->setProperty(kImageProperty, name);
    QPixmap picture = UICommon::imageNamed(name);
    // The pictures are drawn white for a dark bar; on a pale one they take the bar's ink.
    if (const QColor tint = button->property(kTintProperty).value<QColor>(); tint.isValid() && !picture.isNull()) {
        QPainter painter(&picture);
        // SourceIn keeps the picture's alpha and replaces only its colour, so the fill recolours
        // the shape and leaves the transparent surroundings alone.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(picture.rect(), tint);
    }
    // A button that cannot be used looks so, whatever the bar's colour.
    QPixmap faded(picture.size());
    // A new QPixmap has undefined content, so it is cleared before the picture is drawn at 30
    // percent. The inner block ends the painter before the pixmap is handed to the icon.
    faded.fill(Qt::transparent);
    {
        QPainter painter(&faded);
        painter.setOpacity(0.3);
        painter.drawPixmap(0, 0, picture);
    }
    QIcon icon(picture);
    icon.addPixmap(faded, QIcon::Disabled);
    button->setIcon(icon);
}

// Needs the buttons from setupControls. The tint is stored as a property, so pictures set later,
// such as the mute toggle, take the ink too.
void MCMeetingPanel::setIconInk(const QColor& ink)
{
    for (QPushButton* button : { m_btnMute, m_btnSpeaker, m_btnAddMember, m_btnShare }) {
        button->setProperty(kTintProperty, ink);
        setImage(button, imageNameOf(button));
    }
}

void MCMeetingPanel::setupControls(bool darkBar)
{
    const QString textColor = darkBar ? QStringLiteral("white") : QStringLiteral("#272727");
    m_labTimer = new QLabel(this);
    m_labTimer->setObjectName(QStringLiteral("labTimer"));
    m_labTimer->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; background: transparent;").arg(textColor));
    m_imgSignal = new QLabel(this);
    m_imgSignal->setFixedSize(20, 20);
    m_imgSignal->setScaledContents(true);
    m_imgSignal->setStyleSheet(QStringLiteral("background: transparent;"));
    // The member is assigned inside the argument, so the button exists before setImage draws on
    // it. The three calls below work the same way.
    setImage(m_btnMute = iconButton(this, QStringLiteral("btnMute"), QCoreApplication::translate("MCMeetingPanel", "麦克风")),
        QStringLiteral("icon_mute_big"));
    setImage(m_btnSpeaker = iconButton(this, QStringLiteral("btnSpeaker"), QCoreApplication::translate("MCMeetingPanel", "扬声器")),
        QStringLiteral("icon_speaker01"));
    setImage(m_btnAddMember = iconButton(this, QStringLiteral("btnAddMember"), QCoreApplication::translate("MCMeetingPanel", "添加参会人")),
        QStringLiteral("icon_add_member"));
    setImage(m_btnShare = iconButton(this, QStringLiteral("btnShare"), QCoreApplication::translate("MCMeetingPanel", "分享会议")),
        QStringLiteral("icon_share_meeting"));
    m_btnHungup = new QPushButton(QCoreApplication::translate("MCMeetingPanel", "挂断"), this);
    m_btnHungup->setObjectName(QStringLiteral("btnHungup"));
    m_btnHungup->setCursor(Qt::PointingHandCursor);
    m_btnHungup->setMinimumSize(64, 28);
    m_btnHungup->setStyleSheet(QStringLiteral(
        "QPushButton#btnHungup { background: #FB4F4B; color: white; border: none; border-radius: 4px; font-size: 13px;"
        " padding: 4px 10px; }"));
    m_shareMenu = new QMenu(this);
    m_shareMenu->addAction(QCoreApplication::translate("MCMeetingPanel", "复制会议链接"), this, &MCMeetingPanel::clickAtMenuCopyLink);
    m_shareMenu->addAction(QCoreApplication::translate("MCMeetingPanel", "通过邮件邀请"), this, &MCMeetingPanel::clickAtMenuSendMail);

    connect(m_btnHungup, &QPushButton::clicked, this, &MCMeetingPanel::clickAtHungup);
    connect(m_btnMute, &QPushButton::clicked, this, &MCMeetingPanel::clickAtMute);
    connect(m_btnSpeaker, &QPushButton::clicked, this, &MCMeetingPanel::clickAtSpeaker);
    connect(m_btnAddMember, &QPushButton::clicked, this, &MCMeetingPanel::clickAtAddMember);
    connect(m_btnShare, &QPushButton::clicked, this, &MCMeetingPanel::clickAtShareButton);

    // Only the host invites and shares; the others see no timer text until the call connects.
    m_btnShare->setVisible(m_isHost);
    // Guests still see this button, greyed out, while the share button is hidden from them.
    // clickAtAddMember checks the role again because it can also be called directly.
    m_btnAddMember->setEnabled(m_isHost);
    m_labTimer->setText(m_isHost ? QCoreApplication::translate("MCMeetingPanel", "等待接听") : QString());
}

void MCMeetingPanel::observeCommon()
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyAgoraNetworkQuality, this, [this](const corvanel::Notification& n) {
        // The level is also the picture's name: level 3 loads "3.png".
        m_signalLevel = n.userInfo.value(kNotifyKeyLevel).toInt();
        m_imgSignal->setPixmap(UICommon::imageNamed(QStringLiteral("%1.png").arg(m_signalLevel)));
    });
    center.observe(kNotifyAgoraSelfMuteStateChanged, this, [this](const corvanel::Notification& n) {
        // Passing false updates the flag, the picture and the signal without calling the engine.
        setMute(n.userInfo.value(kNotifyKeyMute).toBool(), false);
    });
    // The server's mute of this user counts only for the call this window shows.
    const auto isThisCall = [](const corvanel::Notification& n) {
        // Looked up for each notification instead of captured, so the comparison follows the
        // current call. An empty session id never matches.
        const CAASTelPtr tel = XMUtil::currentTel();
        const QString sessionId = n.userInfo.value(kNotifyKeyCallSessionId).toString();
        return tel && !sessionId.isEmpty() && tel->sessionId() == sessionId;
    };
    center.observe(kNotifyAgoraActionMuteSelf, this, [this, isThisCall](const corvanel::Notification& n) {
        if (isThisCall(n)) {
            setMute(true, true);
        }
    });
    center.observe(kNotifyAgoraActionUnmuteSelf, this, [this, isThisCall](const corvanel::Notification& n) {
        if (isThisCall(n)) {
            setMute(false, true);
        }
    });
    // Closes directly, bypassing clickAtHungup: this path sends no end request and saves no call
    // record, even for the host.
    center.observe(kNotifyAgoraNeedDismissViewController, this, [this](const corvanel::Notification&) { releaseAndClose(); });
    watchRinging();
}

QString MCMeetingPanel::textFor(Unanswered why)
{
    switch (why) {
    case Unanswered::Declined:
        return QCoreApplication::translate("MCMeetingPanel", "对方已拒绝");
    case Unanswered::Busy:
        return QCoreApplication::translate("MCMeetingPanel", "对方正在通话中");
    case Unanswered::NoAnswer:
        break;
    }
    return QCoreApplication::translate("MCMeetingPanel", "无人接听");
}

// Does nothing for a guest, without a current call, or when the call lists nobody but the current
// user. Otherwise it fills m_calleeStates, the fixed list that onCalleeState judges by, before
// observing status changes.
void MCMeetingPanel::watchRinging()
{
    const CAASTelPtr tel = XMUtil::currentTel();
    if (!m_isHost || !tel) {
        return;
    }
    QStringList names;
    for (const CAASCallStatusPtr& status : tel->callerStatus()) {
        if (status && status->employ() && !callwindows::isCurrentUser(status->employ())) {
            m_calleeStates.insert(status->employ()->employId(), status->status());
            names.append(status->displayName());
        }
    }
    if (m_calleeStates.isEmpty()) {
        return;
    }
    // The caller hears the call ring until someone answers, and can give up.
    constexpr int kNamesShown = 3;
    // At most three names are shown, and the number counts everybody: five callees give the first
    // three names followed by 等5人, while three callees get no suffix.
    QString callees = names.mid(0, kNamesShown).join(QStringLiteral("、"));
    if (names.size() > kNamesShown) {
        callees = QCoreApplication::translate("MCMeetingPanel", "%1等%2人").arg(callees).arg(names.size());
    }
    m_makingCall = new MCAGAudioMakingCallVC(callees, this);
    // Giving up takes the normal hang-up path, so the call is also ended for the callees and
    // recorded.
    connect(m_makingCall, &MCAGAudioMakingCallVC::cancelled, this, &MCMeetingPanel::clickAtHungup);
    m_makingCall->show();
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyCAASStatusChanged, this,
        [this](const corvanel::Notification& n) { onCalleeState(n.userInfo); });
    m_ringTimer = CallTimer::create(kRingTimeoutMs, [this] {
        if (m_ringTimer) {
            // CallTimer repeats, as the seconds counter relies on, so the first tick after 60
            // seconds stops it.
            m_ringTimer->invalidate();
        }
        if (!m_answered && !m_secondTimer) {
            endUnanswered(Unanswered::NoAnswer);
        }
    });
}

// Records one callee's new state, then decides for the whole call: one answer stops the ringing,
// and only a refusal by everybody ends it.
void MCMeetingPanel::onCalleeState(const QVariantMap& userInfo)
{
    // Read without making a controller: the call may have ended already.
    const CAASTelPtr tel = XMUtil::existingInstance() ? XMUtil::currentTel() : nullptr;
    const auto status = userInfo.value(kNotifyKeyCallStatus).value<CAASCallStatusPtr>();
    // The null checks come before the dereferences. Employees missing from the list made by
    // watchRinging are ignored, so someone invited later neither answers nor refuses for this
    // decision.
    if (m_answered || m_closed || !tel || !status || !status->employ()
        || userInfo.value(kNotifyKeyCallSessionId).toString() != tel->sessionId()
        || !m_calleeStates.contains(status->employ()->employId())) {
        return;
    }
    const QString id = status->employ()->employId();
    const QString word = status->status();
    m_calleeStates.insert(id, word);
    // Once set, the busy mark stays for the rest of the ringing, whatever state follows.
    if (userInfo.value(kNotifyKeyCallBusy).toBool()) {
        m_busyCallees.insert(id);
    }
    // Stops the ringing only; the seconds counter starts separately in tryStartTimer.
    if (word == QLatin1String("IN") || word == QLatin1String("MUTE") || word == QLatin1String("NORMAL")) {
        m_answered = true;
        stopRinging();
        return;
    }
    static const QSet<QString> refused { QStringLiteral("REJECT"), QStringLiteral("NOANSWER"), QStringLiteral("FAILED"),
        QStringLiteral("OUT") };
    bool anyDeclined = false;
    for (auto it = m_calleeStates.cbegin(); it != m_calleeStates.cend(); ++it) {
        // One callee in any other state keeps the call ringing. With A at REJECT and B undecided
        // this returns; when B turns to NOANSWER the loop completes with anyDeclined true.
        if (!refused.contains(it.value())) {
            return;
        }
        anyDeclined = anyDeclined || (it.value() == QLatin1String("REJECT") && !m_busyCallees.contains(it.key()));
    }
    // Everybody called said no before anyone answered: waiting longer reaches nobody.
    const bool allBusy = m_busyCallees.size() == m_calleeStates.size();
    // Busy needs every callee marked busy. One busy and one plain REJECT gives Declined; one busy
    // and one NOANSWER gives NoAnswer.
    endUnanswered(allBusy ? Unanswered::Busy : anyDeclined ? Unanswered::Declined : Unanswered::NoAnswer);
}

// May run more than once for a call, since both answering and stopTimer lead here.
void MCMeetingPanel::stopRinging()
{
    if (m_ringTimer) {
        m_ringTimer->invalidate();
    }
    if (m_makingCall) {
        m_makingCall->hide();
        // Deletion is deferred because this can run inside the ringing screen's own cancelled
        // signal; hiding it first makes it vanish at once.
        m_makingCall->deleteLater();
    }
}

void MCMeetingPanel::endUnanswered(Unanswered why)
{
    if (m_closed) {
        return;
    }
    const QString text = textFor(why);
    corvanel::logInfo(QStringLiteral("calls: the call ends unanswered: %1").arg(text));
    // As the host's hang-up: the callees stop ringing and the chat gets its record.
    clickAtHungup();
    // Shown after closing and built from the local text alone, so it needs nothing from the panel
    // by then.
    UICommon::showError(text);
}

// Emits selfMuteChanged even when the state is unchanged. touchEngine is true for the server's
// orders, which must still be applied to the microphone.
void MCMeetingPanel::setMute(bool mute, bool touchEngine)
{
    m_stateMute = mute;
    if (touchEngine) {
        XMUtil::muteLocalAudio(mute);
    }
    setImage(m_btnMute, mute ? QStringLiteral("icon_unmute_big") : QStringLiteral("icon_mute_big"));
    emit selfMuteChanged(mute);
}

// Replaces the whole list; a value that is not a list empties it. clickAtAddMember uses it to
// leave out people already in the call.
void MCMeetingPanel::setUids(const QVariant& uids)
{
    m_uids.clear();
    for (const QVariant& uid : uids.toList()) {
        m_uids.append(uid.toULongLong());
    }
}

// Marks the call as connected. Later calls return early, so repeated triggers do not reset the
// count.
void MCMeetingPanel::tryStartTimer()
{
    if (m_secondTimer || m_closed) {
        return;
    }
    m_labTimer->setText(callwindows::durationText(0));
    // Set so that a late refusal or the ring timeout can no longer end the connected call.
    m_answered = true;
    stopRinging();
    m_secondTimer = CallTimer::create(1000, [this] {
        ++m_seconds;
        m_labTimer->setText(callwindows::durationText(m_seconds));
    });
}

// The timer is invalidated but not reset: a non-null m_secondTimer still tells clickAtHungup that
// the call had connected, and keeps tryStartTimer from starting again.
void MCMeetingPanel::stopTimer()
{
    if (m_secondTimer) {
        m_secondTimer->invalidate();
    }
    stopRinging();
}

void MCMeetingPanel::clickAtMute()
{
    // Only requests the opposite state. The flag and picture change in setMute, when the self-mute
    // notification arrives.
    XMUtil::setSelfMute(!m_stateMute);
}

void MCMeetingPanel::clickAtSpeaker()
{
    // True means the remote audio is muted, not that the speaker is on.
    m_stateSpeaker = !m_stateSpeaker;
    XMUtil::muteAllRemoteAudio(m_stateSpeaker);
    setImage(m_btnSpeaker, m_stateSpeaker ? QStringLiteral("icon_speaker02") : QStringLiteral("icon_speaker01"));
}

void MCMeetingPanel::clickAtAddMember()
{
    if (!m_isHost) {
        return;
    }
    MCSelectWC::showSelect({}, { QStringLiteral("sys_3") },
        [self = QPointer<MCMeetingPanel>(this)](bool ok, const QList<MCSelectItem>& items) {
            const CAASTelPtr tel = XMUtil::currentTel();
            // The picker answers later, when the panel may be gone or the call over, hence the
            // guarded pointer and the fresh lookup.
            if (!ok || !self || !tel) {
                return;
            }
            QList<EmployEntityPtr> invited;
            for (const MCSelectItem& item : items) {
                // Skips items without an employee and people whose agoraId is already in m_uids;
                // the cast matches that list's unsigned type.
                if (item.employ && !self->m_uids.contains(static_cast<quint64>(item.employ->agoraId()))) {
                    invited.append(item.employ);
                }
            }
            if (invited.isEmpty()) {
                return;
            }
            CLNAgoraBiz::addEmploys(invited, tel->sessionId(), [](bool success, const QString& text) {
                if (!success) {
                    UICommon::showError(text);
                }
            });
        });
    callwindows::tiePickerTo(this);
}

void MCMeetingPanel::clickAtShareButton()
{
    m_shareMenu->popup(m_btnShare->mapToGlobal(QPoint(0, m_btnShare->height())));
}

void MCMeetingPanel::clickAtMenuCopyLink()
{
    callwindows::copyInvitation(XMUtil::currentTel());
}

void MCMeetingPanel::clickAtMenuSendMail()
{
    callwindows::mailInvitation(XMUtil::currentTel());
}

// The host ends the call for everyone and saves the record; a guest only closes this window. The
// m_closed guard relies on releaseAndClose setting that flag, since nothing in this class does.
void MCMeetingPanel::clickAtHungup()
{
    if (m_closed) {
        return;
    }
    const CAASTelPtr tel = XMUtil::currentTel();
    if (m_isHost && tel) {
        // The reply is ignored, so the window closes without waiting for it.
        CLNAbstractServiceBiz::endTelWithSessionId(tel->sessionId(), m_callType, [](bool, const QString&) { });
        // Saved before releaseAndClose, while the call and its duration are still at hand. A call
        // that never connected is recorded with 0 seconds and false.
        callwindows::saveCallRecord(tel->startupConversation(),
            m_callType == kCAASCallTypeVideo ? callwindows::RecordKind::Video : callwindows::RecordKind::Audio,
            m_seconds, bool(m_secondTimer));
    }
    releaseAndClose();
}
