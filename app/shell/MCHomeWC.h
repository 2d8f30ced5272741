#pragma once

#include "corvanel_app_export.h"
#include "shell/ShellEnvironment.h"

#include <QMainWindow>
#include <QPointer>

class QMenu;

// The application's one main window: the login screens (569 x 337, fixed) before a login and
// after every logout, the home screen of a logged-in user in between. Its load runs the heart
// of start-up; afterwards it keeps the window's behaviour: closing hides it to the tray (or
// minimises it when there is no tray), every logout brings the login screens back, and
// window events are passed on as notifications. Main thread only.
class CORVANEL_APP_EXPORT MCHomeWC : public QMainWindow {
    Q_OBJECT
public:
    explicit MCHomeWC(ShellEnvironment environment, QWidget* parent = nullptr);
    ~MCHomeWC() override;

    // The main window once it has loaded (none before).
    static MCHomeWC* homeWindow();

    // Start-up: single instance, crash reporter, server URL, observers, the common set-up,
    // the window, the automatic login. False on a second copy, which must end now.
    bool windowDidLoad();

    // The login layout: the login screens' content, not resizable, centred unless an automatic
    // login just failed. `errMsg` non-empty is shown in an alert sheet.
    void notifyOnLogout(const QString& errMsg = {});
    // Leaves full screen when the window is in it.
    void notifyExitFullScreenIfNeed();
    // Brings the window back when it is minimised or hidden.
    void notifyHandleOpenURL();

    // The menu of the five conversation commands.
    QMenu* chatMenu() const { return m_chatMenu; }

    static constexpr int kLoginWidth = 569;
    static constexpr int kLoginHeight = 337;
    // The crash reporter's identifier of this application.
    static QString crashReportIdentifier() { return QStringLiteral("4f1c9a0e7d2b45c8a6e3b9d07c5f21a8"); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool _checkSingleInstance();
    void _setupCrashReporter();
    void _init4common();
    void _tryAutoLogin();

    ShellEnvironment m_environment;
    bool m_doNotChangeWindowOrigin = false;
    // Why the automatic login was refused, shown once the login screens are back.
    QString m_autoLoginError;
    QMenu* m_chatMenu = nullptr;
};
