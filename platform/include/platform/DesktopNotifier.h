#pragma once

#include "corvanel_platform_export.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace corvanel {

// One notice for the desktop's notification area. Title and body are plain text.
struct DesktopNotice {
    QString title;
    QString body;
    QString soundName; // empty: silent
    QVariantMap userInfo;
};

// Notices to the user outside the application's windows. Main thread only.
class CORVANEL_PLATFORM_EXPORT DesktopNotifier {
public:
    using Fallback = std::function<bool(const DesktopNotice&)>;
    using Activation = std::function<void(const QVariantMap& userInfo)>;

    virtual ~DesktopNotifier();

    // Answers whether the notice was handed to something that shows it.
    virtual bool deliver(const DesktopNotice& notice) = 0;
    // Withdraws every notice of this application that is still shown.
    virtual void removeAllDelivered() = 0;
    // What shows a notice when the desktop has no notification service (the tray balloon).
    void setFallback(Fallback fallback);

    // The process's notifier: the freedesktop one unless a test installed another.
    static DesktopNotifier& shared();
    static void setShared(std::unique_ptr<DesktopNotifier> notifier);

    // What a click on a notice does, with the notice's userInfo; kept across notifiers.
    static void setActivationHandler(Activation handler);
    // The fallback's notice was clicked (the tray balloon shows one at a time: the last one).
    void fallbackActivated();

protected:
    bool deliverToFallback(const DesktopNotice& notice);
    static void activate(const QVariantMap& userInfo);

private:
    Fallback m_fallback;
    QVariantMap m_lastFallbackUserInfo;
};

// org.freedesktop.Notifications on the session bus; the fallback when the bus or the service
// is missing. Bodies are escaped when the service would read them as markup. Each notice has a
// default action: the service's ActionInvoked for it calls the activation handler.
class CORVANEL_PLATFORM_EXPORT FreedesktopNotifier : public DesktopNotifier {
public:
    // `busAddress` empty: the session bus; otherwise that bus (a test's own).
    explicit FreedesktopNotifier(const QString& appName, const QString& busAddress = QString());
    ~FreedesktopNotifier() override;

    bool deliver(const DesktopNotice& notice) override;
    void removeAllDelivered() override;

    // The label of the default action, in the user's language.
    static QString defaultActionLabel();

    // The body as the service must receive it to show exactly `text`.
    static QString bodyForService(const QString& text, bool serviceReadsMarkup);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// For tests: records what would have been shown.
class CORVANEL_PLATFORM_EXPORT FakeDesktopNotifier : public DesktopNotifier {
public:
    bool deliver(const DesktopNotice& notice) override;
    void removeAllDelivered() override;

    QList<DesktopNotice> delivered;
    int removals = 0;
};

} // namespace corvanel
