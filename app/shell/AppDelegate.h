#pragma once

#include "corvanel_app_export.h"
#include "shell/ShellEnvironment.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <memory>

#include "shell/MCHomeWC.h"
#include "shell/MenubarController.h"
class QAction;
class QTimer;

// The application's lifecycle: start-up in its fixed order, deep links handed over by later
// copies, the tray item, the day timer, sleep and wake, the conversation commands of the menu
// and the flush at quit. Lives as long as the process; main thread only.
class CORVANEL_APP_EXPORT AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(ShellEnvironment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Runs start-up. False when another copy runs: this one has handed its link over and
    // must end now.
    bool launch();

    // Before launching finishes: links from later copies reach handleGetURLEvent().
    void applicationWillFinishLaunching();
    // After the main window has loaded.
    void applicationDidFinishLaunching();
    // At quit: the conversation cache is written and the tray item removed. Does not log out.
    void applicationShouldTerminate();

    // The quit entry: a logged-in user's window frame is saved and the session ended without
    // clearing (it logs in again at the next start), then the program ends; without a user it
    // ends at once. A second request while the first waits for the server ends at once.
    static void requestQuit();
    // SIGINT and SIGTERM quit as the quit entry does (the program installs this).
    void handleQuitSignals();

    // A deep link (from the command line or a later copy).
    void handleGetURLEvent(const QString& urlText);
    void receiveSleepNote();
    void receiveWakeNote();

    // Highlights the tray item while the incoming-call panel is open.
    void setIncomingPanelVisible(bool visible);

    MenubarController* menubarController() const { return m_menubarController; }
    MCHomeWC* homeWindowController() const { return m_homeWC; }
    QTimer* timerOnDay1() const { return m_timerOnDay1; }
    QTimer* timerOnDay2() const { return m_timerOnDay2; }

    // The moment of the next local midnight after `now`, and the wait until it in ms.
    static QDateTime nextMidnight(const QDateTime& now);
    static qint64 msecsToNextMidnight(const QDateTime& now);

    static AppDelegate* instance();

private:
    void armDayTimer();
    void startAtNextMidnight(QTimer* timer, const QDateTime& from);
    void dayChanged(bool first);
    void fileNotifications();
    void setupChatMenu();
    void applyBadge(const QString& label);

    ShellEnvironment m_environment;
    QPointer<MCHomeWC> m_homeWC;
    QPointer<MenubarController> m_menubarController;
    QTimer* m_timerOnDay1 = nullptr;
    QTimer* m_timerOnDay2 = nullptr;
    bool m_terminated = false;
};

// Exists while a user is logged in: turns new-message and kick-off events of the messaging
// library into a list refresh and a logout.
class CORVANEL_APP_EXPORT MCNotifyCenter : public QObject {
    Q_OBJECT
public:
    static void onLogin();
    static void onLogout();
    static bool exists();

private:
    MCNotifyCenter();
    ~MCNotifyCenter() override;
    static void sayCertificateRefused(const QString& reason);
};
