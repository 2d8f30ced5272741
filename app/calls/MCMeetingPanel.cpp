#include "calls/MCMeetingPanel.h"

#include "calls/CallTimer.h"
#include "calls/CallWindowSupport.h"
#include "calls/XMUtil.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace {

const char* const kImageProperty = "imageName";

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

MCMeetingPanel::MCMeetingPanel(qint64 callType, QWidget* parent)
    : QWidget(parent)
    , m_callType(callType)
    , m_isHost(callwindows::isHost(XMUtil::currentTel()))
{
}

MCMeetingPanel::~MCMeetingPanel()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

QString MCMeetingPanel::imageNameOf(const QWidget* button)
{
    return button ? button->property(kImageProperty).toString() : QString();
}

void MCMeetingPanel::setImage(QPushButton* button, const QString& name)
{
    button->setProperty(kImageProperty, name);
    button->setIcon(UICommon::imageNamed(name));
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
        " padding: 4px 14px; }"));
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
    m_btnAddMember->setEnabled(m_isHost);
    m_labTimer->setText(m_isHost ? QCoreApplication::translate("MCMeetingPanel", "等待接听") : QString());
}

void MCMeetingPanel::observeCommon()
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyAgoraNetworkQuality, this, [this](const corvanel::Notification& n) {
        m_signalLevel = n.userInfo.value(kNotifyKeyLevel).toInt();
        m_imgSignal->setPixmap(UICommon::imageNamed(QStringLiteral("%1.png").arg(m_signalLevel)));
    });
    center.observe(kNotifyAgoraSelfMuteStateChanged, this, [this](const corvanel::Notification& n) {
        setMute(n.userInfo.value(kNotifyKeyMute).toBool(), false);
    });
    // The server's mute of this user counts only for the call this window shows.
    const auto isThisCall = [](const corvanel::Notification& n) {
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
    center.observe(kNotifyAgoraNeedDismissViewController, this, [this](const corvanel::Notification&) { releaseAndClose(); });
}

void MCMeetingPanel::setMute(bool mute, bool touchEngine)
{
    m_stateMute = mute;
    if (touchEngine) {
        XMUtil::muteLocalAudio(mute);
    }
    setImage(m_btnMute, mute ? QStringLiteral("icon_unmute_big") : QStringLiteral("icon_mute_big"));
    emit selfMuteChanged(mute);
}

void MCMeetingPanel::setUids(const QVariant& uids)
{
    m_uids.clear();
    for (const QVariant& uid : uids.toList()) {
        m_uids.append(uid.toULongLong());
    }
}

void MCMeetingPanel::tryStartTimer()
{
    if (m_secondTimer || m_closed) {
        return;
    }
    m_labTimer->setText(callwindows::durationText(0));
    m_secondTimer = CallTimer::create(1000, [this] {
        ++m_seconds;
        m_labTimer->setText(callwindows::durationText(m_seconds));
    });
}

void MCMeetingPanel::stopTimer()
{
    if (m_secondTimer) {
        m_secondTimer->invalidate();
    }
}

void MCMeetingPanel::clickAtMute()
{
    setMute(!m_stateMute, true);
}

void MCMeetingPanel::clickAtSpeaker()
{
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
            if (!ok || !self || !tel) {
                return;
            }
            QList<EmployEntityPtr> invited;
            for (const MCSelectItem& item : items) {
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

void MCMeetingPanel::clickAtHungup()
{
    if (m_closed) {
        return;
    }
    const CAASTelPtr tel = XMUtil::currentTel();
    if (m_isHost && tel) {
        CLNAbstractServiceBiz::endTelWithSessionId(tel->sessionId(), m_callType, [](bool, const QString&) { });
        callwindows::saveCallRecord(tel->startupConversation(),
            m_callType == kCAASCallTypeVideo ? callwindows::RecordKind::Video : callwindows::RecordKind::Audio,
            m_seconds, bool(m_secondTimer));
    }
    releaseAndClose();
}
