#pragma once

#include "corvanel_app_export.h"

#include <QPointer>
#include <QWidget>

class MCAGVideoMakingCallVC;
class MCMemberStatusVC;

// The video meeting window's content: the in-call view over the upper two thirds and the
// member list below it, or the in-call view alone in full screen. Main thread only.
class CORVANEL_APP_EXPORT MCAGVideoContainerVC : public QWidget {
    Q_OBJECT
public:
    explicit MCAGVideoContainerVC(QWidget* parent = nullptr);
    ~MCAGVideoContainerVC() override;

    MCAGVideoMakingCallVC* cvVideo() const { return m_cvVideo; }
    QWidget* cvMember() const { return m_cvMember; }
    MCMemberStatusVC* memberList() const { return m_memberList; }
    bool isFull() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutAreas();

    MCAGVideoMakingCallVC* m_cvVideo = nullptr;
    QWidget* m_cvMember = nullptr;
    MCMemberStatusVC* m_memberList = nullptr;
    bool m_full = false;
};

// The video meeting window: beside the main window, two thirds of its height wide, at most
// one. Main thread only.
class CORVANEL_APP_EXPORT MCAGVideoWC : public QWidget {
    Q_OBJECT
public:
    static MCAGVideoWC* getInstance();
    static MCAGVideoWC* existingInstance();
    static MCAGVideoWC* showMakingCall();
    static void destory();
    static QRect calcRectFromWindow(const QWidget* window);
    // Where the window opens beside `window`: as calcRectFromWindow beside the home view
    // (`homeView`), else at the size it has beside the home view at its usual size.
    static QRect frameBeside(const QWidget* window, bool homeView);

    MCAGVideoContainerVC* container() const { return m_container; }
    MCAGVideoMakingCallVC* makingCall() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc leaves full screen, as the button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    MCAGVideoWC();
    ~MCAGVideoWC() override;

    MCAGVideoContainerVC* m_container = nullptr;
    bool m_destroying = false;
};
