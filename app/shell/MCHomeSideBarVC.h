#pragma once

#include "corvanel_app_export.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QMenu;
class QToolButton;

// The dark column at the left of the home view: the user's photo, the tab buttons, the
// settings menu and the screen-mirroring help. It alone posts the tab switch; other screens
// ask it to highlight a tab. It greys the photo and the tray picture while the message link is
// down, and while a chat is in whisper mode it is covered and takes no clicks. Main thread only.
class CORVANEL_APP_EXPORT MCHomeSideBarVC : public QWidget {
    Q_OBJECT
public:
    explicit MCHomeSideBarVC(QWidget* parent = nullptr);
    ~MCHomeSideBarVC() override;

    // Whether a chat is in whisper mode; process-wide, it lasts until that chat leaves whisper
    // mode or closes (a logout or a quit closes it too).
    static bool isSecretMode();

    void clickAtDialog();
    void clickAtContact();
    void clickAtMeeting();
    void clickAtApp();
    // Pops the settings menu up under the settings button.
    void clickAtSetting();
    void clickAtMyPhoto();
    void clickAtAirplayMirror();

    // The settings menu, built anew for each showing (deleted when it closes).
    QMenu* createSettingMenu();

    QToolButton* btnDialog() const { return m_btnDialog; }
    QToolButton* btnContact() const { return m_btnContact; }
    QToolButton* btnMeeting() const { return m_btnMeeting; }
    QToolButton* btnApp() const { return m_btnApp; }
    QToolButton* btnSetting() const { return m_btnSetting; }
    QToolButton* btnMyPhoto() const { return m_btnMyPhoto; }
    QToolButton* btnAirplay() const { return m_btnAirplay; }
    // The button that shows its highlighted picture, or none.
    QToolButton* highlightedButton() const { return m_highlighted; }
    // The downloaded photo; null until a download succeeded.
    QImage userImage() const { return m_userImage; }
    // The whisper-mode cover while it lies over the side bar.
    QWidget* blurView() const { return m_blurView; }

    static constexpr int kWidth = 64;
    // The product's web site (setting "homePageURL" overrides it).
    static QString homePageURL();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void notifyMINAConnectStateChange(bool connected);
    void notifyTurnOnSecretMode();
    void notifyTurnOffSecretMode();
    void notifyUserAvatarUpdatedByMessage(const QString& employId);
    void followDirectoryPhoto();
    void _restoreButtonsImage();
    void _highlight(QToolButton* button, const QString& key);
    void _downloadPhoto();
    void _showPhoto(const QImage& image);
    void setSubViewsEnabled(bool enabled);

    QToolButton* m_btnMyPhoto = nullptr;
    QToolButton* m_btnDialog = nullptr;
    QToolButton* m_btnContact = nullptr;
    QToolButton* m_btnMeeting = nullptr;
    QToolButton* m_btnApp = nullptr;
    QToolButton* m_btnAirplay = nullptr;
    QToolButton* m_btnSetting = nullptr;
    QToolButton* m_highlighted = nullptr;
    QImage m_userImage;
    QImage m_userGrey; // made with it, for a broken link
    QPointer<QWidget> m_blurView;
};
