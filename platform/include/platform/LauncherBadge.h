#pragma once

#include "corvanel_platform_export.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace corvanel {

// The count shown on the application's launcher entry (the dock badge). Main thread only.
class CORVANEL_PLATFORM_EXPORT LauncherBadge {
public:
    virtual ~LauncherBadge();

    // "" hides the badge; otherwise the label is shown as it is.
    virtual void setLabel(const QString& label) = 0;
    virtual QString label() const = 0;

    // The label for an unread count: "" for 0 or less, the number up to 99, "∙∙∙" above.
    static QString labelForCount(qint64 count);

    static LauncherBadge& shared();
    static void setShared(std::unique_ptr<LauncherBadge> badge);
};

// The launcher-entry signal on the session bus (com.canonical.Unity.LauncherEntry "Update"),
// which docks and panels of several desktops read; nothing is sent without a session bus.
class CORVANEL_PLATFORM_EXPORT LauncherEntryBadge : public LauncherBadge {
public:
    // `desktopFile` is the launcher's file name, e.g. "corvanel.desktop".
    explicit LauncherEntryBadge(const QString& desktopFile);

    void setLabel(const QString& label) override;
    QString label() const override;

private:
    QString m_desktopFile;
    QString m_label;
};

// For tests: keeps every label set.
class CORVANEL_PLATFORM_EXPORT FakeLauncherBadge : public LauncherBadge {
public:
    void setLabel(const QString& label) override;
    QString label() const override;

    QStringList history;
};

} // namespace corvanel
