#pragma once

#include "corvanel_app_export.h"

#include <CLNContact/ContactTypes.h>

#include <QPointer>
#include <QWidget>

class MediaEngine;
class QLabel;
class QPushButton;
class VideoSurface;

// One tile of a video meeting: the picture of one participant under a name bar, with a zoom
// button on a remote one. The local tile shows the engine's camera test. Main thread only.
class CORVANEL_APP_EXPORT MCAGVideoView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 200;
    static constexpr int kBarHeight = 36;

    static MCAGVideoView* createLocalView();
    static MCAGVideoView* createRemoteViewWithEmploy(const EmployEntityPtr& employ, qint64 uid, MediaEngine* engine);
    // Unbinds the tile from the engine; the owner calls it before removing the tile.
    void destory();

    bool localVideo() const { return m_localVideo; }
    qint64 uid() const { return m_uid; }
    EmployEntityPtr employ() const { return m_employ; }
    // Whom the tile shows, as the call's member row says: the name, marked when a guest.
    void setMember(const EmployEntityPtr& employ, bool guest);
    bool guest() const { return m_guest; }
    VideoSurface* viewVideo() const { return m_viewVideo; }
    QLabel* labName() const { return m_labName; }
    QPushButton* btnZoom() const { return m_btnZoom; }
    // The camera of the participant shown is off: the tile shows avatar, name and "camera off"
    // instead of a picture. A remote tile follows the engine by itself.
    void setCameraOff(bool off);
    bool cameraOff() const { return m_cameraOff; }
    QLabel* labCameraOff() const { return m_labCameraOff; }
    QWidget* viewCameraOff() const { return m_viewCameraOff; }
    // The participant shown shares the screen: the tile shows it, whatever the camera does.
    void setScreenShared(bool sharing);
    bool screenShared() const { return m_screenShared; }

protected:
    // The picture fills the tile and the name bar spans its top, whatever size the grid gives.
    void resizeEvent(QResizeEvent* event) override;

private:
    MCAGVideoView(const EmployEntityPtr& employ, bool local);
    void showName();
    void showCover();

    bool m_localVideo = false;
    qint64 m_uid = 0;
    EmployEntityPtr m_employ;
    VideoSurface* m_viewVideo = nullptr;
    QWidget* m_viewToolbar = nullptr;
    QLabel* m_labName = nullptr;
    QPushButton* m_btnZoom = nullptr;
    QWidget* m_viewCameraOff = nullptr;
    QLabel* m_imgAvatar = nullptr;
    QLabel* m_labCameraOff = nullptr;
    bool m_cameraOff = false;
    bool m_cameraMissing = false;
    bool m_screenShared = false;
    bool m_guest = false;
    QPointer<MediaEngine> m_engine;
};
