#pragma once

#include "corvanel_app_export.h"
#include "shell/HomeRegistry.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class MCHomeSideBarVC;
class QStackedWidget;

// The main window's content while a user is logged in: the side bar on the left, the tab
// area beside it and up to four side panels at the right edge. Tabs and panels switch only by
// notifications, so any screen can switch them without knowing this view. Tab screens come
// from the home registry, each made the first time its tab is chosen and kept (with its state)
// until the home view goes away; a tab nobody registered shows an empty page with its name.
// Main thread only.
class CORVANEL_APP_EXPORT MCHomeVC : public QWidget {
    Q_OBJECT
public:
    explicit MCHomeVC(QWidget* parent = nullptr);
    ~MCHomeVC() override;

    // The key of the tab that shows ("dialog" after load; any key once chosen).
    QString oldKey() const { return m_oldKey; }
    // The tab's container once made, else none.
    QWidget* tabContainer(const QString& key) const { return m_containers.value(key); }
    // The container that shows, or none (a key outside the table empties the tab area).
    QWidget* currentTab() const;
    // The panel that shows, or none.
    QWidget* panel(HomePanel panel) const { return m_panels.value(panel); }
    MCHomeSideBarVC* sideBar() const { return m_sideBar; }
    QWidget* tabContentView() const;

    // The six tab keys, in the order they are tested.
    static const QStringList& tabKeys();
    // The tab's name as the side bar and the empty page say it.
    static QString tabTitle(const QString& key);
    static constexpr int kPanelWidth = 260;
    // Side panels start below the chat's title bar and its line, which stay in view: the chat's
    // name and its buttons (the one that opened the panel among them) are not hidden by it.
    static constexpr int kChatTitleBarHeight = 50;
    static constexpr int kPanelTop = kChatTitleBarHeight + 1;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void notifyTabbarChanged(const QString& key);
    void _clearAllTabs();
    void _showTab(const QString& key);
    QWidget* _makeTab(const QString& key);
    void showPanel(HomePanel panel, const QVariantMap& userInfo);
    void hidePanel(HomePanel panel);
    void placePanels();

    MCHomeSideBarVC* m_sideBar = nullptr;
    QStackedWidget* m_tabArea = nullptr;
    QWidget* m_emptyTab = nullptr;
    QHash<QString, QWidget*> m_containers;
    QHash<HomePanel, QPointer<QWidget>> m_panels;
    QString m_oldKey;
};
