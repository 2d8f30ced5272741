/*
 * Shows the voice meeting in a single window of fixed width whose panel is replaced on every
 * showAudioControlPanel(). The panel lays out the timer band, the buttons and the member list, and
 * follows the participants through notifications that carry uids. The user's close and logout both
 * post kNotifyAgoraAudioWindowWillClose; the panel answers with releaseAndClose(), which stops the
 * timer, ends the call and calls destory() if its window is still the current one. destory() drops
 * the shared pointer first, so a second call finds nothing to do.
 */
#include "calls/MCAGWC.h"

#include "calls/CallWindowSupport.h"
#include "calls/MCMemberStatusVC.h"
#include "calls/XMUtil.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Goes null by itself when the window is deleted, so callers of existingInstance() must expect
// null.
QPointer<MCAGWC>& instanceRef()
{
    static QPointer<MCAGWC> window;
    return window;
}

void post(const QString& name, const QVariantMap& info = {})
{
    corvanel::NotificationCenter::defaultCenter().post(name, info);
}

} // namespace

// ---- the panel ----------------------------------------------------------------------------------

MCAGAudioControlPanelVC::MCAGAudioControlPanelVC(QWidget* parent)
    : MCMeetingPanel(kCAASCallTypeAudio, parent)
{
    post(kNotifyExitFullScreenIfNeed);
    setObjectName(QStringLiteral("MCAGAudioControlPanelVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCAGAudioControlPanelVC { background: white; } #viewBlue { background: #44B6EB; }"
                                 " #viewButtons { background: #EAECF6; }"));
    setupControls(true);

    auto* viewBlue = new QWidget(this);
    viewBlue->setObjectName(QStringLiteral("viewBlue"));
    viewBlue->setAttribute(Qt::WA_StyledBackground);
    viewBlue->setFixedHeight(110);
    auto* title = new QLabel(QCoreApplication::translate("MCAGAudioControlPanelVC", "语音会议"), viewBlue);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; background: transparent;"));
    auto* blue = new QVBoxLayout(viewBlue);
    blue->setContentsMargins(14, 30, 14, 10);
    blue->addWidget(title, 0, Qt::AlignHCenter);
    auto* timerRow = new QHBoxLayout;
    timerRow->addStretch();
    // The signal icon, the timer label and the buttons placed in these layouts are members of the
    // base panel, not of this class.
    timerRow->addWidget(m_imgSignal);
    timerRow->addSpacing(6);
    timerRow->addWidget(m_labTimer);
    timerRow->addStretch();
    blue->addLayout(timerRow);

    auto* viewButtons = new QWidget(this);
    viewButtons->setObjectName(QStringLiteral("viewButtons"));
    viewButtons->setAttribute(Qt::WA_StyledBackground);
    auto* buttons = new QHBoxLayout(viewButtons);
    buttons->setContentsMargins(10, 6, 10, 6);
    buttons->setSpacing(4);
    buttons->addWidget(m_btnMute);
    buttons->addWidget(m_btnSpeaker);
    buttons->addWidget(m_btnAddMember);
    buttons->addWidget(m_btnShare);
    buttons->addStretch();
    buttons->addWidget(m_btnHungup);
    setIconInk(QColor(0x3A, 0x3F, 0x51));

    auto* membersView = new QWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(viewBlue);
    layout->addWidget(viewButtons);
    // The only row with a stretch factor: it takes whatever height the two bands leave.
    layout->addWidget(membersView, 1);
    m_memberList = MCMemberStatusVC::addToParentVC(membersView);
    connect(this, &MCMeetingPanel::selfMuteChanged, m_memberList, &MCMemberStatusVC::setOwnMute);

    observeCommon();
    auto& center = corvanel::NotificationCenter::defaultCenter();
    // This one also tries to start the timer before it passes the uids on; the offline
    // notification below only passes them on.
    center.observe(kNotifyAgoraAudioUIDChanged, this, [this](const corvanel::Notification& n) {
        tryStartTimer();
        setUids(n.userInfo.value(kNotifyKeyUids));
    });
    center.observe(kNotifyAgoraDidOfflineOfUid, this, [this](const corvanel::Notification& n) {
        setUids(n.userInfo.value(kNotifyKeyUids));
    });
    center.observe(kNotifyAgoraAudioWindowWillClose, this, [this](const corvanel::Notification&) { releaseAndClose(); });
}

MCAGAudioControlPanelVC::~MCAGAudioControlPanelVC()
{
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCAGAudioControlPanelVC [dealloc]"));
}

void MCAGAudioControlPanelVC::releaseAndClose()
{
    // The close notification can arrive more than once, for example on a user's close and then a
    // logout. The flag is set before terimateCall(), so a call back into here during the teardown
    // returns at once.
    if (m_closed) {
        return;
    }
    m_closed = true;
    stopTimer();
    XMUtil::terimateCall();
    // Only the window this panel lives in goes; a newer window of another call stays.
    if (window() == MCAGWC::existingInstance()) {
        MCAGWC::destory();
    }
}

// ---- the window ---------------------------------------------------------------------------------

MCAGWC::MCAGWC()
    : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Showing the window does not take the keyboard focus from the one the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QCoreApplication::translate("MCAGWC", "语音会议"));
    // Equal minimum and maximum fix the width at 280 while the height stays free.
    setMinimumWidth(kWidth);
    setMaximumWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel's answer to the post may already have run destory(); the call at the end then
    // finds no instance and returns.
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyOnLogout, this, [](const corvanel::Notification&) {
        XMUtil::setInChat(false);
        post(kNotifyAgoraAudioWindowWillClose);
        XMUtil::terimateCall();
        MCAGWC::destory();
    });
}

MCAGWC::~MCAGWC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

MCAGWC* MCAGWC::getInstance()
{
    if (!instanceRef()) {
        instanceRef() = new MCAGWC;
    }
    return instanceRef();
}

MCAGWC* MCAGWC::existingInstance()
{
    return instanceRef();
}

QRect MCAGWC::calcRectFromWindow(const QWidget* window)
{
    return callwindows::sideFrame(window ? window->frameGeometry() : QRect(), kWidth, UICommon::screenWidth());
}

MCAGWC* MCAGWC::showAudioControlPanel()
{
    MCAGWC* window = getInstance();
    const QWidget* main = callwindows::referenceWindow(window);
    // A fresh panel each time; the one it replaces goes with its observers.
    callwindows::retire(window->m_panel);
    window->m_panel = new MCAGAudioControlPanelVC(window);
    window->layout()->addWidget(window->m_panel);
    // If the side frame comes out empty, the window keeps its top left corner but opens at 280 by
    // 600.
    const QRect frame = calcRectFromWindow(main);
    callwindows::placeFrame(window, frame.isEmpty() ? QRect(frame.topLeft(), QSize(kWidth, 600)) : frame, main);
    window->show();
    window->raise();
    return window;
}

void MCAGWC::destory()
{
    MCAGWC* window = instanceRef();
    if (!window) {
        return;
    }
    // Clearing first lets a following getInstance() build a new window while this one waits for
    // deletion. hide() instead of close() means closeEvent(), and with it the post, does not run.
    instanceRef().clear();
    window->m_destroying = true;
    window->hide();
    window->deleteLater();
}

void MCAGWC::closeEvent(QCloseEvent* event)
{
    if (!m_destroying) {
        // The user closed the window: the meeting ends with it.
        XMUtil::setInChat(false);
        // The panel's releaseAndClose() answers this; the destory() it calls sets m_destroying and
        // schedules the deletion.
        post(kNotifyAgoraAudioWindowWillClose);
    }
    QWidget::closeEvent(event);
}
