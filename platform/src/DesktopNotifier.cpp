#include "platform/DesktopNotifier.h"

#include "platform/Logger.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QList>

namespace corvanel {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 2000;

std::unique_ptr<DesktopNotifier>& sharedSlot()
{
    static std::unique_ptr<DesktopNotifier> notifier;
    return notifier;
}

} // namespace

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::setFallback(Fallback fallback)
{
    m_fallback = std::move(fallback);
}

bool DesktopNotifier::deliverToFallback(const DesktopNotice& notice)
{
    if (m_fallback && m_fallback(notice)) {
        return true;
    }
    logInfo(QStringLiteral("notice not shown (no notification service): %1").arg(notice.title));
    return false;
}

DesktopNotifier& DesktopNotifier::shared()
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<FreedesktopNotifier>(QStringLiteral("Corvanel"));
    }
    return *slot;
}

void DesktopNotifier::setShared(std::unique_ptr<DesktopNotifier> notifier)
{
    sharedSlot() = std::move(notifier);
}

struct FreedesktopNotifier::Private {
    QString appName;
    bool probed = false;
    bool available = false;
    bool markup = false;
    QList<uint> shownIds;
};

FreedesktopNotifier::FreedesktopNotifier(const QString& appName)
    : d(std::make_unique<Private>())
{
    d->appName = appName;
}

FreedesktopNotifier::~FreedesktopNotifier() = default;

QString FreedesktopNotifier::bodyForService(const QString& text, bool serviceReadsMarkup)
{
    return serviceReadsMarkup ? text.toHtmlEscaped() : text;
}

bool FreedesktopNotifier::deliver(const DesktopNotice& notice)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!d->probed) {
        d->probed = true;
        d->available = bus.isConnected() && bus.interface()
            && bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
        if (d->available) {
            const QDBusMessage ask = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities"));
            const QDBusReply<QStringList> caps = bus.call(ask, QDBus::Block, kCallTimeoutMs);
            d->markup = caps.isValid() && caps.value().contains(QStringLiteral("body-markup"));
        }
    }
    if (!d->available) {
        return deliverToFallback(notice);
    }
    QVariantMap hints;
    if (notice.soundName.isEmpty()) {
        hints.insert(QStringLiteral("suppress-sound"), true);
    } else {
        hints.insert(QStringLiteral("sound-name"), notice.soundName);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
        QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    call << d->appName << uint(0) << QString() << notice.title
         << bodyForService(notice.body, d->markup) << QStringList() << hints << int(-1);
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) {
        logWarning(QStringLiteral("desktop notice failed: %1").arg(reply.error().message()));
        return deliverToFallback(notice);
    }
    d->shownIds.append(reply.value());
    return true;
}

void FreedesktopNotifier::removeAllDelivered()
{
    if (d->shownIds.isEmpty()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const uint id : std::as_const(d->shownIds)) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
            QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("CloseNotification"));
        call << id;
        bus.send(call);
    }
    d->shownIds.clear();
}

bool FakeDesktopNotifier::deliver(const DesktopNotice& notice)
{
    delivered.append(notice);
    return true;
}

void FakeDesktopNotifier::removeAllDelivered()
{
    ++removals;
}

} // namespace corvanel
