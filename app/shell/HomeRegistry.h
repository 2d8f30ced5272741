#pragma once

#include "corvanel_app_export.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>

class QWidget;

// The right-hand panels of the home view, each shown and hidden by its own pair of
// notifications ("notifyHomeNeedShow…" / "notifyHomeNeedHide…").
enum class HomePanel { HistoryMessage, MeetingDetail, GroupSetting, GroupSharedFile };

// The home view lives in the shell, but its tab screens and panels belong to the areas built on
// it; each area registers its factories at start-up (its install()). A tab or panel nobody
// registered shows an empty page with the tab's name (panels: nothing). Main thread only.
class CORVANEL_APP_EXPORT HomeRegistry {
public:
    // Creates the tab's screen, once per home view (the home view keeps it).
    using TabFactory = std::function<QWidget*(QWidget* parent)>;
    // Creates a panel from the show notification's user info; nullptr refuses it (the payload
    // was missing or of the wrong kind).
    using PanelFactory = std::function<QWidget*(const QVariantMap& userInfo, QWidget* parent)>;

    static HomeRegistry& instance();

    // Tab keys: "dialog", "entContact", "group", "app", "myCollection", "meeting".
    void registerTab(const QString& key, TabFactory factory) { m_tabs.insert(key, std::move(factory)); }
    TabFactory tab(const QString& key) const { return m_tabs.value(key); }

    void registerPanel(HomePanel panel, PanelFactory factory) { m_panels.insert(panel, std::move(factory)); }
    PanelFactory panel(HomePanel panel) const { return m_panels.value(panel); }

    // Tests start from an empty registry.
    void clear()
    {
        m_tabs.clear();
        m_panels.clear();
    }

private:
    QHash<QString, TabFactory> m_tabs;
    QHash<HomePanel, PanelFactory> m_panels;
};
