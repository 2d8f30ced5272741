#pragma once

#include "booking/MeetingRoomEntity.h"
#include "corvanel_app_export.h"

#include <QList>
#include <QWidget>

class AIMNavigationController;
class QLabel;
class QPushButton;

// The details of one room on the booking stack: picture, name, introduction, devices with a
// button each to report a fault, administrator, approval and service. GUI thread only.
class CORVANEL_APP_EXPORT AIMRoomDetailVC : public QWidget {
    Q_OBJECT
public:
    // Fetches the room (a loading HUD meanwhile) and pushes its page onto `nvc`; a failure
    // shows the server's text and opens nothing.
    static void showWithRoomId(int roomId, AIMNavigationController* nvc);

    explicit AIMRoomDetailVC(const MeetingRoomEntityPtr& room, QWidget* parent = nullptr);

    MeetingRoomEntityPtr room() const { return m_room; }
    QLabel* labName() const { return m_labName; }
    QLabel* labIntro() const { return m_labIntro; }
    QLabel* labAdmin() const { return m_labAdmin; }
    QLabel* labAduit() const { return m_labAduit; }
    QLabel* labService() const { return m_labService; }
    QLabel* imgLogo() const { return m_imgLogo; }
    QWidget* viewSection0() const { return m_viewSection0; }
    QWidget* viewSection1() const { return m_viewSection1; }
    QWidget* viewSection2() const { return m_viewSection2; }
    QList<QPushButton*> deviceButtons() const { return m_deviceButtons; }
    QList<QWidget*> deviceLines() const { return m_deviceLines; }
    // Whether the logo was asked for from the network.
    bool logoRequested() const { return m_logoRequested; }

    void clickAtDeviceFix(int index);

    static constexpr int kDeviceRowHeight = 44;
    static constexpr int kSection1Top = 97;
    static constexpr int kSection2Gap = 20;
    static constexpr int kSection2Height = 132;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutSections();
    void addDevice(int index, int total);
    static void markFixing(QPushButton* button);

    MeetingRoomEntityPtr m_room;
    QWidget* m_body = nullptr;
    QLabel* m_labName = nullptr;
    QLabel* m_labIntro = nullptr;
    QLabel* m_labAdmin = nullptr;
    QLabel* m_labAduit = nullptr;
    QLabel* m_labService = nullptr;
    QLabel* m_imgLogo = nullptr;
    QWidget* m_viewSection0 = nullptr;
    QWidget* m_viewSection1 = nullptr;
    QWidget* m_viewSection2 = nullptr;
    QList<QWidget*> m_deviceRows;
    QList<QPushButton*> m_deviceButtons;
    QList<QWidget*> m_deviceLines;
    bool m_logoRequested = false;
};
