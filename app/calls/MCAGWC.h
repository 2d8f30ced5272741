#pragma once

#include "calls/MCMeetingPanel.h"

#include <QPointer>
#include <QWidget>

class MCMemberStatusVC;

// The voice meeting's panel: blue band with the call timer and signal, the button band, and
// the member list. The timer starts with the first remote participant's join. Main thread only.
class CORVANEL_APP_EXPORT MCAGAudioControlPanelVC : public MCMeetingPanel {
    Q_OBJECT
public:
    explicit MCAGAudioControlPanelVC(QWidget* parent = nullptr);
    ~MCAGAudioControlPanelVC() override;

    MCMemberStatusVC* memberList() const { return m_memberList; }

protected:
    void releaseAndClose() override;

private:
    MCMemberStatusVC* m_memberList = nullptr;
};

// The voice meeting window: a 280-point column beside the main window holding a fresh panel
// per showAudioControlPanel(). At most one exists. Main thread only.
class CORVANEL_APP_EXPORT MCAGWC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    static MCAGWC* getInstance();
    static MCAGWC* existingInstance();
    static MCAGWC* showAudioControlPanel();
    // Closes the window without the user's close path and drops the instance.
    static void destory();
    static QRect calcRectFromWindow(const QWidget* window);

    MCAGAudioControlPanelVC* panel() const { return m_panel; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MCAGWC();
    ~MCAGWC() override;

    QPointer<MCAGAudioControlPanelVC> m_panel;
    bool m_destroying = false;
};
