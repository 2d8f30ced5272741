#pragma once

#include "corvanel_app_export.h"

#include <QString>

#include <functional>

// The application's badge: the launcher entry's count, the tray item's tooltip and the main
// window's title all show it. The conversation list sets it. Main thread only.
class CORVANEL_APP_EXPORT DockBadge {
public:
    DockBadge() = delete;

    // "" clears the badge.
    static void setLabel(const QString& label);
    static QString label();
    // The label for an unread count ("", "1"…"99", "∙∙∙").
    static QString labelForCount(qint64 count);
    // Where else the label shows (the shell installs the tray and the window title).
    static void setObserver(std::function<void(const QString&)> observer);
};
