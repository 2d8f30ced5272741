/*
 * Shows one participant's picture with a name bar, and a cover with avatar and text while the
 * camera is off. The two factories make the tile and attach its surface: the local one to the own
 * camera, the remote one to the media engine. For a remote tile the engine's signals then drive
 * the cover, where a running screen share outranks a camera that is off. The owner has to call
 * destory before deleting a remote tile, so that the engine no longer holds its surface.
 */
#include "calls/MCAGVideoView.h"

#include "calls/MediaEngine.h"
#include "calls/XMUtil.h"
#include "shell/AppNotifications.h"
#include "shell/ImageUtil.h"
#include "shell/IsolatedText.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// Stacks three layers: the video surface at the bottom, the camera-off cover above it and the name
// bar on top, so the name stays readable in either state. No camera or engine is attached here;
// the factories do that.
MCAGVideoView::MCAGVideoView(const EmployEntityPtr& employ, bool local)
    : m_localVideo(local)
    , m_employ(employ)
{
    setObjectName(QStringLiteral("MCAGVideoView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCAGVideoView { background: black; border: 1px solid #A0A0A0; }"));
    resize(kSide, kSide);
    m_viewVideo = new VideoSurface(this);
    m_viewVideo->setGeometry(rect());
    m_viewVideo->lower();
    // The own tile carries the name too, so a dark own picture still says whose it is; only a
    // remote tile can be zoomed.
    m_viewToolbar = new QWidget(this);
    m_viewToolbar->setAttribute(Qt::WA_StyledBackground);
    m_viewToolbar->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 178);"));
    m_viewToolbar->setGeometry(0, 0, kSide, kBarHeight);
    m_labName = new QLabel(m_viewToolbar);
    m_labName->setTextFormat(Qt::PlainText);
    m_labName->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_labName->setAlignment(Qt::AlignCenter);
    m_labName->setGeometry(0, (kBarHeight - 20) / 2, kSide, 20);
    m_viewCameraOff = new QWidget(this);
    m_viewCameraOff->setObjectName(QStringLiteral("viewCameraOff"));
    m_viewCameraOff->setAttribute(Qt::WA_StyledBackground);
    m_viewCameraOff->setStyleSheet(QStringLiteral("#viewCameraOff { background: #2B2B2B; }"));
    auto* column = new QVBoxLayout(m_viewCameraOff);
    column->setAlignment(Qt::AlignCenter);
    m_imgAvatar = new QLabel(m_viewCameraOff);
    m_imgAvatar->setFixedSize(64, 64);
    m_imgAvatar->setScaledContents(true);
    m_imgAvatar->setPixmap(UICommon::imageNamed(QStringLiteral("common_icon_unkown_person.png")));
    if (employ) {
        ImageUtil::setAvatarWithURL(m_imgAvatar, employ->url4Avatar());
    }
    ImageUtil::makeViewCircleNoBorder(m_imgAvatar);
    m_labCameraOff = new QLabel(m_viewCameraOff);
    m_labCameraOff->setObjectName(QStringLiteral("labCameraOff"));
    m_labCameraOff->setTextFormat(Qt::PlainText);
    m_labCameraOff->setAlignment(Qt::AlignCenter);
    m_labCameraOff->setWordWrap(true);
    m_labCameraOff->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Called once both labels exist, as it writes to each of them.
    showName();
    column->addWidget(m_imgAvatar, 0, Qt::AlignHCenter);
    column->addWidget(m_labCameraOff, 0, Qt::AlignHCenter);
    m_viewCameraOff->setGeometry(rect());
    // Below the name bar, also in the small inset of the own picture.
    const int avatar = std::clamp((height() - kBarHeight) / 3, 24, 64);
    m_imgAvatar->setFixedSize(avatar, avatar);
    m_viewCameraOff->setContentsMargins(0, kBarHeight / 2, 0, 0);
    m_viewCameraOff->hide();
    m_viewToolbar->raise();
    if (local) {
        return;
    }
    // A local tile returns before this, so its m_btnZoom stays null and resizeEvent has to test
    // for it.
    m_btnZoom = new QPushButton(m_viewToolbar);
    m_btnZoom->setFlat(true);
    m_btnZoom->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    m_btnZoom->setIcon(UICommon::imageNamed(QStringLiteral("icon_zoom.png")));
    m_btnZoom->setIconSize(QSize(24, 24));
    m_btnZoom->setGeometry(kSide - 36, (kBarHeight - 30) / 2, 30, 30);
    // The tile only announces the click and passes itself along; the call view decides whether
    // that starts or ends a zoom. The cast matters because the receiver reads the value as a
    // QObject pointer.
    connect(m_btnZoom, &QPushButton::clicked, this, [this] {
        corvanel::NotificationCenter::defaultCenter().post(
            kNotifyAgoraVideoZoomView, { { kNotifyKeyView, QVariant::fromValue(static_cast<QObject*>(this)) } });
    });
}

// The directory entry is preferred, then the employee in the own call row, else the tile has no
// name. The controller is looked up first, so that without one no call is asked for.
MCAGVideoView* MCAGVideoView::createLocalView()
{
    // A guest is in no directory: the own row of the call names the guest.
    const CAASTelPtr tel = XMUtil::existingInstance() ? XMUtil::currentTel() : nullptr;
    const CAASCallStatusPtr self = tel ? tel->findStatusByAgoraUID(qint64(XMUtil::ownMediaId())) : nullptr;
    const EmployEntityPtr own = C2Biz::findEmployById(UserConfig::getUserId());
    auto* tile = new MCAGVideoView(own ? own : self ? self->employ() : nullptr, true);
    if (self && self->isGuest()) {
        // Passes the same employee again just to set the guest mark, which the constructor does
        // not take.
        tile->setMember(tile->employ(), true);
    }
    XMUtil::testLocalCameraWithView(tile->m_viewVideo);
    return tile;
}

// Without an engine the tile is still made, but it gets no picture and no signals. The tile is the
// context of both connections, so Qt cuts them when it is deleted and the captured pointer is not
// used afterwards.
MCAGVideoView* MCAGVideoView::createRemoteViewWithEmploy(const EmployEntityPtr& employ, qint64 uid, MediaEngine* engine)
{
    auto* tile = new MCAGVideoView(employ, false);
    tile->m_uid = uid;
    tile->m_engine = engine;
    if (engine) {
        QObject::connect(engine, &MediaEngine::didVideoMuted, tile, [tile](quint64 who, bool muted) {
            // The engine reports every participant through the same signal, so each tile picks out
            // its own id.
            if (static_cast<qint64>(who) == tile->m_uid) {
                // Updated before showName, which chooses between the two camera texts by it.
                // Unmuting sets it back to false.
                tile->m_cameraMissing = muted && tile->m_engine && tile->m_engine->remoteCameraMissing(who);
                tile->showName();
                tile->setCameraOff(muted);
            }
        });
        QObject::connect(engine, &MediaEngine::didScreenShared, tile, [tile](quint64 who, bool sharing) {
            if (static_cast<qint64>(who) == tile->m_uid) {
                tile->setScreenShared(sharing);
            }
        });
        engine->setupRemoteVideo({ static_cast<quint64>(uid), tile->m_viewVideo, 2 });
    }
    return tile;
}

// The avatar is loaded again only when its address differs, so repeated status changes do not
// reload it. A null employee clears the name but leaves the last avatar in place.
void MCAGVideoView::setMember(const EmployEntityPtr& employ, bool guest)
{
    if (employ && (!m_employ || m_employ->url4Avatar() != employ->url4Avatar())) {
        ImageUtil::setAvatarWithURL(m_imgAvatar, employ->url4Avatar());
    }
    m_employ = employ;
    m_guest = guest;
    showName();
}

// Writes the name to the bar and to the cover, so it has to run after any change of member, guest
// mark or missing camera. Both parts go into one arg call, which replaces them in a single pass,
// so a name containing %2 is not taken for a placeholder.
void MCAGVideoView::showName()
{
    // A guest is in no directory: marked, so that nobody takes the name for a colleague's.
    QString name = m_employ ? IsolatedText::isolated(m_employ->name()) : QString();
    if (m_guest) {
        name += QCoreApplication::translate("MCAGVideoView", " (访客)");
    }
    m_labName->setText(name);
    // Someone without a camera is said to have none, as that person's own tile says.
    m_labCameraOff->setText(QStringLiteral("%1\n%2").arg(name,
        m_cameraMissing ? QCoreApplication::translate("MCAGVideoView", "无摄像头") : QCoreApplication::translate("MCAGVideoView", "摄像头已关闭")));
}

// Passing a null surface makes the engine drop this one. The local tile skips that step, as it was
// not set up through setupRemoteVideo. The tile itself is not deleted here; that is left to the
// caller.
void MCAGVideoView::destory()
{
    if (m_engine && !m_localVideo) {
        m_engine->setupRemoteVideo({ static_cast<quint64>(m_uid), nullptr, 2 });
    }
    m_viewVideo->clearFrame();
}

// Clearing the surface keeps the last camera picture from showing again when the cover is lifted.
void MCAGVideoView::setCameraOff(bool off)
{
    m_cameraOff = off;
    // The picture under the cover is the shared screen while there is one, not the camera's.
    if (off && !m_screenShared) {
        m_viewVideo->clearFrame();
    }
    showCover();
}

// Leaves m_cameraOff untouched, so showCover can restore the right state after the share: camera
// off, share on, share off goes from covered to open to covered.
void MCAGVideoView::setScreenShared(bool sharing)
{
    m_screenShared = sharing;
    showCover();
}

void MCAGVideoView::showCover()
{
    // Most desktops have no camera: a share is what the others came to see, so it is not kept
    // under the cover; once it ends the cover is back as the camera left it.
    m_viewCameraOff->setVisible(m_cameraOff && !m_screenShared);
}

// The surface, cover, bar, name and zoom button are placed by hand, so each has to be moved here.
// At a width of 400 the zoom button starts at 364 and ends at 394, six pixels from the edge.
void MCAGVideoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_viewVideo->setGeometry(rect());
    m_viewCameraOff->setGeometry(rect());
    if (m_viewToolbar) {
        m_viewToolbar->setGeometry(0, 0, width(), kBarHeight);
        m_labName->setGeometry(0, (kBarHeight - 20) / 2, width(), 20);
        if (m_btnZoom) {
            m_btnZoom->setGeometry(width() - 36, (kBarHeight - 30) / 2, 30, 30);
        }
    }
}
