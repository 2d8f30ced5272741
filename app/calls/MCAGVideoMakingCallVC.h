#pragma once

#include "calls/MCMeetingPanel.h"

#include <CLNContact/ContactTypes.h>

#include <QPointer>

#include "calls/MCAGVideoView.h"

// The in-call view of a video meeting: the tiles (own camera first, then one per remote
// participant whose video arrived) laid out alone, one to one with the own picture inset, or
// in a grid with grey fillers; the button bar over their lower edge. Main thread only.
class CORVANEL_APP_EXPORT MCAGVideoMakingCallVC : public MCMeetingPanel {
    Q_OBJECT
public:
    static constexpr int kMaxDisplayed = 9;
    static constexpr int kMaxPlaced = 8;
    static constexpr int kInsetSide = 120;
    static constexpr int kInsetBottom = 40;
    // The button bar along the bottom edge; a grid of tiles stands above it. Where the window
    // is too narrow for the buttons and the timer side by side, the timer's row stands above
    // the buttons and the bar is that much higher.
    static constexpr int kBarHeight = 48;
    static constexpr int kStatusRowHeight = 24;
    static constexpr int kBarMargin = 8;
    static constexpr int kIconButtonWidth = 36;
    static constexpr int kIconButtonHeight = 40;

    explicit MCAGVideoMakingCallVC(QWidget* parent = nullptr);
    ~MCAGVideoMakingCallVC() override;

    // Whether some tile shows this employee.
    bool employVideoAvailable(const EmployEntityPtr& employ) const;

    void clickAtShutCamera();
    void clickAtFullScreen();
    void clickAtScreenCapture();

    // Columns and rows of the grid for k placed tiles (1 to 8).
    static QSize gridFor(int k);

    QList<MCAGVideoView*> allVideoViews() const;
    QList<QWidget*> dummyViews() const;
    MCAGVideoView* currentZoomVideoView() const { return m_currentZoomVideoView; }
    QList<EmployEntityPtr> needHideEmploys() const { return m_needHideEmploys; }
    bool stateShutCamera() const { return m_stateShutCamera; }
    bool stateFullscreen() const { return m_stateFullscreen; }
    bool screenSharing() const { return m_screenSharing; }
    QWidget* viewButtons() const { return m_viewButtons; }
    QPushButton* btnShutCamera() const { return m_btnShutCamera; }
    QPushButton* btnFullScreen() const { return m_btnFullScreen; }
    QPushButton* btnScreenCapture() const { return m_btnScreenCapture; }
    // Layout passes asked for and not yet run.
    int pendingLayouts() const { return m_pendingLayouts; }
    // The bar's height at the view's width now, and the narrowest width at which every button
    // and the timer show whole.
    int barHeight() const;
    int minimumBarWidth() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void releaseAndClose() override;

private:
    QList<MCAGVideoView*> currentDisplayViews() const;
    QList<MCAGVideoView*> currentDisplayVideoViews() const;
    void formatViews();
    void requestLayout();
    void formatViewsJustOne(const QList<MCAGVideoView*>& shown);
    void formatViews1vs1(const QList<MCAGVideoView*>& shown);
    void formatViewsMulti();
    void doUIDChangeStuff();
    void didOffline(quint64 uid, const QVariant& uids);
    void layoutBar();
    int statusWidth() const;
    // The share is over (the panel ended, or the media server ended it): the window is back.
    void shareFinished();

    QList<QPointer<MCAGVideoView>> m_allVideoViews;
    QList<EmployEntityPtr> m_needHideEmploys;
    QPointer<MCAGVideoView> m_currentZoomVideoView;
    QList<QPointer<QWidget>> m_dummyViews;
    bool m_stateShutCamera = false;
    bool m_stateFullscreen = false;
    bool m_screenSharing = false;
    // The media server ended the share; said once the window is back.
    bool m_shareLost = false;
    bool m_appeared = false;
    int m_pendingLayouts = 0;

    QWidget* m_viewButtons = nullptr;
    QWidget* m_buttonRow = nullptr;
    QWidget* m_statusRow = nullptr;
    QPushButton* m_btnShutCamera = nullptr;
    QPushButton* m_btnFullScreen = nullptr;
    QPushButton* m_btnScreenCapture = nullptr;
};
