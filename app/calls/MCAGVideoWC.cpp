/*
 * Shows the video meeting in a single top-level window: the in-call view above and the member list
 * below, or the in-call view alone in full screen. showMakingCall() creates or reuses the window
 * through one shared pointer, places it beside the main window and raises it. A full-screen
 * notification and a resize both lead to the same layout step. The window ends either by the
 * user's close, which posts the dismissal first, or by destory(), which posts nothing; logout
 * posts the dismissal, ends the call and then calls destory().
 */
#include "calls/MCAGVideoWC.h"

#include "calls/CallWindowSupport.h"
#include "calls/MCAGVideoMakingCallVC.h"
#include "calls/MCMemberStatusVC.h"
#include "calls/XMUtil.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// The QPointer turns null once the window is deleted, so after a user's close, which deletes it
// through WA_DeleteOnClose, the next getInstance() builds a new one.
QPointer<MCAGVideoWC>& instanceRef()
{
    static QPointer<MCAGVideoWC> window;
    return window;
}

void post(const QString& name, const QVariantMap& info = {})
{
    corvanel::NotificationCenter::defaultCenter().post(name, info);
}

} // namespace

// ---- the container --------------------------------------------------------------------------------

MCAGVideoContainerVC::MCAGVideoContainerVC(QWidget* parent)
    : QWidget(parent)
{
    // The in-call view comes first because the member list is given a pointer to it.
    m_cvVideo = new MCAGVideoMakingCallVC(this);
    m_cvMember = new QWidget(this);
    m_memberList = MCMemberStatusVC::addToParentVC(m_cvMember, m_cvVideo);
    connect(m_cvVideo, &MCMeetingPanel::selfMuteChanged, m_memberList, &MCMemberStatusVC::setOwnMute);
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyAgoraVideoFullScreenSwitched, this, [this](const corvanel::Notification& n) {
            m_full = n.userInfo.value(kNotifyKeyFull).toBool();
            layoutAreas();
        });
}

MCAGVideoContainerVC::~MCAGVideoContainerVC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCAGVideoContainerVC [dealloc]"));
}

void MCAGVideoContainerVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutAreas();
}

void MCAGVideoContainerVC::layoutAreas()
{
    if (m_full) {
        m_cvVideo->setGeometry(rect());
        m_cvMember->hide();
        return;
    }
    // The list gets the remainder rather than a third of its own, so rounding leaves no gap: a
    // height of 500 gives 333 to the video and 167 to the list.
    const int videoHeight = height() * 2 / 3;
    m_cvVideo->setGeometry(0, 0, width(), videoHeight);
    m_cvMember->setGeometry(0, videoHeight, width(), height() - videoHeight);
    m_cvMember->show();
}

// ---- the window ---------------------------------------------------------------------------------

MCAGVideoWC::MCAGVideoWC()
    : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QCoreApplication::translate("MCAGVideoWC", "视频会议"));
    setMouseTracking(true);
    m_container = new MCAGVideoContainerVC(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);
    // Never narrower than the button bar needs: every button and the timer show whole.
    setMinimumWidth(m_container->cvVideo()->minimumBarWidth());
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyOnLogout, this, [](const corvanel::Notification&) {
        XMUtil::setInChat(false);
        post(kNotifyAgoraNeedDismissViewController);
        XMUtil::terimateCall();
        MCAGVideoWC::destory();
    });
}

MCAGVideoWC::~MCAGVideoWC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

MCAGVideoMakingCallVC* MCAGVideoWC::makingCall() const
{
    return m_container->cvVideo();
}

MCAGVideoWC* MCAGVideoWC::getInstance()
{
    if (!instanceRef()) {
        instanceRef() = new MCAGVideoWC;
    }
    return instanceRef();
}

MCAGVideoWC* MCAGVideoWC::existingInstance()
{
    return instanceRef();
}

QRect MCAGVideoWC::calcRectFromWindow(const QWidget* window)
{
    const QRect main = window ? window->frameGeometry() : QRect();
    return callwindows::sideFrame(main, main.height() * 2 / 3, UICommon::screenWidth());
}

// Takes the plain side frame only beside a home view and when it is at least 200 by 300; otherwise
// the size comes from the screen. On a 1600 by 1000 screen the height is 830 and the width asked
// for is 830 * 2 / 3 = 553.
QRect MCAGVideoWC::frameBeside(const QWidget* window, bool homeView)
{
    QRect frame = calcRectFromWindow(window);
    if (homeView && frame.width() >= 200 && frame.height() >= 300) {
        return frame;
    }
    // No home view to stand beside (a guest's login window, or a meeting link at start-up): the
    // size the window has beside the home view at its usual size.
    const int height = qRound(0.83 * UICommon::screenHeight());
    const QRect reference = window ? window->frameGeometry() : QRect();
    frame = callwindows::sideFrame(QRect(reference.topLeft(), QSize(reference.width(), height)), height * 2 / 3, UICommon::screenWidth());
    // With nothing to stand beside, only the horizontal position is replaced; top and size stay as
    // sideFrame() gave them.
    if (!window) {
        frame.moveLeft((UICommon::screenWidth() - frame.width()) / 2);
    }
    return frame;
}

MCAGVideoWC* MCAGVideoWC::showMakingCall()
{
    post(kNotifyExitFullScreenIfNeed);
    MCAGVideoWC* window = getInstance();
    const QWidget* main = callwindows::referenceWindow(window);
    callwindows::placeFrame(window, frameBeside(main, UserConfig::getUserAlreadyLogin() && !UserConfig::isGuestUser()), main);
    window->show();
    window->raise();
    return window;
}

void MCAGVideoWC::destory()
{
    MCAGVideoWC* window = instanceRef();
    if (!window) {
        return;
    }
    // Cleared before the deferred deletion, so a getInstance() in between makes a new window
    // instead of returning the dying one. hide() sends no close event, and m_destroying keeps
    // closeEvent() from posting should one still arrive.
    instanceRef().clear();
    window->m_destroying = true;
    window->hide();
    window->deleteLater();
}

void MCAGVideoWC::keyPressEvent(QKeyEvent* event)
{
    MCAGVideoMakingCallVC* view = makingCall();
    // Esc with a modifier, or outside full screen, falls through to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && view && view->stateFullscreen()) {
        event->accept();
        view->clickAtFullScreen();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MCAGVideoWC::closeEvent(QCloseEvent* event)
{
    if (!m_destroying) {
        XMUtil::setInChat(false);
        post(kNotifyAgoraNeedDismissViewController);
    }
    QWidget::closeEvent(event);
}
