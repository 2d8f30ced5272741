/*
 * Shows notices through the desktop's notification service on D-Bus and brings their clicks back
 * to one handler for the whole process. The first deliver() looks for the service and subscribes
 * to its signals; each notice then goes out as a Notify call, and its userInfo is kept under the
 * id the service returns. A click signal finds that userInfo by id and passes it to activate().
 * When the service is absent or the call fails, the notice goes to the fallback, whose clicks come
 * in through fallbackActivated().
 */
#include "platform/DesktopNotifier.h"

#include "platform/Logger.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace corvanel {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 2000;
constexpr char kDefaultAction[] = "default";
// Closed notices whose click is still taken.
constexpr qsizetype kRecentlyClosedKept = 64;

std::unique_ptr<DesktopNotifier>& sharedSlot()
{
    static std::unique_ptr<DesktopNotifier> notifier;
    return notifier;
}

DesktopNotifier::Activation& activationSlot()
{
    static DesktopNotifier::Activation handler;
    return handler;
}

} // namespace

// Receives the service's signals; the bus calls slots by name.
class NoticeSignalReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(uint id, const QString& action)> invoked;
    std::function<void(uint id)> closed;

public slots:
    void onActionInvoked(uint id, const QString& action)
    {
        if (invoked) {
            invoked(id, action);
        }
    }
    void onNotificationClosed(uint id, uint /*reason*/)
    {
        if (closed) {
            closed(id);
        }
    }
};

namespace {

} // namespace

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::setFallback(Fallback fallback)
{
    m_fallback = std::move(fallback);
}

void DesktopNotifier::setActivationHandler(Activation handler)
{
    activationSlot() = std::move(handler);
}

void DesktopNotifier::activate(const QVariantMap& userInfo)
{
    // A copy: the handler may replace itself.
    const Activation handler = activationSlot();
    if (handler) {
        handler(userInfo);
    } else {
        logInfo(QStringLiteral("notice clicked, but nothing handles it"));
    }
}

// The click comes without an id, so it is taken to be for the last notice the fallback accepted.
void DesktopNotifier::fallbackActivated()
{
    activate(m_lastFallbackUserInfo);
}

bool DesktopNotifier::deliverToFallback(const DesktopNotice& notice)
{
    // A notice the fallback refused leaves the remembered userInfo as it was.
    if (m_fallback && m_fallback(notice)) {
        m_lastFallbackUserInfo = notice.userInfo;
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

// Destroys the notifier held before, so references got from shared() earlier no longer hold. With
// null, the next shared() makes a new FreedesktopNotifier.
void DesktopNotifier::setShared(std::unique_ptr<DesktopNotifier> notifier)
{
    sharedSlot() = std::move(notifier);
}

struct FreedesktopNotifier::Private {
    QString appName;
    QString connectionName; // empty: the session bus
    // Set by the first deliver(); what it found then holds for the life of the object.
    bool probed = false;
    bool available = false;
    bool markup = false;
    bool subscribed = false;
    QList<uint> shownIds;
    // What each notice still shown was about, for its click.
    QHash<uint, QVariantMap> userInfoById;
    // The same for the last notices that closed: some services report a click after the
    // close it caused, and a click may cross our own withdrawal of the notice.
    QList<QPair<uint, QVariantMap>> recentlyClosed;
    NoticeSignalReceiver receiver;

    // An id not in the hash is ignored, so a notice withdrawn by removeAllDelivered() is not
    // listed twice when the service then reports it closed. With 64 entries kept, closing a 65th
    // notice drops the oldest.
    void forget(uint id)
    {
        const auto found = userInfoById.constFind(id);
        if (found == userInfoById.constEnd()) {
            return;
        }
        recentlyClosed.append({ id, found.value() });
        userInfoById.erase(found);
        while (recentlyClosed.size() > kRecentlyClosedKept) {
            recentlyClosed.removeFirst();
        }
    }
    // Notices still shown are searched first, so an id the service uses again gives the newer
    // notice. No value means the id is not known as ours, which differs from a notice with an
    // empty userInfo.
    std::optional<QVariantMap> userInfoOf(uint id) const
    {
        if (const auto found = userInfoById.constFind(id); found != userInfoById.constEnd()) {
            return found.value();
        }
        for (const auto& [closedId, userInfo] : recentlyClosed) {
            if (closedId == id) {
                return userInfo;
            }
        }
        return std::nullopt;
    }

    QDBusConnection bus() const
    {
        return connectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connectionName);
    }
};

FreedesktopNotifier::FreedesktopNotifier(const QString& appName, const QString& busAddress)
    : d(std::make_unique<Private>())
{
    d->appName = appName;
    if (!busAddress.isEmpty()) {
        // Qt keeps connections by name across the process, so the counter gives each notifier with
        // its own bus address a separate one: corvanel-notices-1, then corvanel-notices-2.
        static int serial = 0;
        d->connectionName = QStringLiteral("corvanel-notices-%1").arg(++serial);
        QDBusConnection::connectToBus(busAddress, d->connectionName);
    }
    d->receiver.invoked = [this](uint id, const QString& action) {
        // Only our own notices: the signal goes to every client of the service.
        const std::optional<QVariantMap> userInfo = d->userInfoOf(id);
        if (!userInfo || action != QLatin1String(kDefaultAction)) {
            return;
        }
        activate(*userInfo);
    };
    d->receiver.closed = [this](uint id) {
        d->forget(id);
        d->shownIds.removeAll(id);
    };
}

FreedesktopNotifier::~FreedesktopNotifier()
{
    // The process's notifier may outlive the application object, and with it the bus.
    if (!QCoreApplication::instance()) {
        return;
    }
    QDBusConnection bus = d->bus();
    if (d->subscribed && bus.isConnected()) {
        bus.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
            QStringLiteral("ActionInvoked"), &d->receiver, SLOT(onActionInvoked(uint,QString)));
        bus.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
            QStringLiteral("NotificationClosed"), &d->receiver, SLOT(onNotificationClosed(uint,uint)));
    }
    if (!d->connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(d->connectionName);
    }
}

QString FreedesktopNotifier::defaultActionLabel()
{
    return QCoreApplication::translate("DesktopNotifier", "查看");
}

// A service that reads markup would take a bare ampersand or angle bracket in the text as its own
// syntax, so those are escaped for it. Other services would show the escapes as they are, so they
// get the text unchanged.
QString FreedesktopNotifier::bodyForService(const QString& text, bool serviceReadsMarkup)
{
    return serviceReadsMarkup ? text.toHtmlEscaped() : text;
}

bool FreedesktopNotifier::deliver(const DesktopNotice& notice)
{
    QDBusConnection bus = d->bus();
    if (!d->probed) {
        d->probed = true;
        // interface() can be null, hence the check before it is asked. The name must have an owner
        // now: a service the bus could start on demand but has not counts as absent.
        d->available = bus.isConnected() && bus.interface()
            && bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
        if (d->available) {
            const QDBusMessage ask = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities"));
            const QDBusReply<QStringList> caps = bus.call(ask, QDBus::Block, kCallTimeoutMs);
            // A failed or timed-out call leaves this false, so the body goes out unescaped.
            d->markup = caps.isValid() && caps.value().contains(QStringLiteral("body-markup"));
            d->subscribed = true;
            // Connected before the first Notify is sent, so an early click or close is not missed.
            bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                QStringLiteral("ActionInvoked"), &d->receiver, SLOT(onActionInvoked(uint,QString)));
            bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                QStringLiteral("NotificationClosed"), &d->receiver, SLOT(onNotificationClosed(uint,uint)));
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
    // The arguments follow the Notify signature in order and type, hence the uint and int casts.
    // Replaced id 0 asks for a new notice, the empty string means no icon, and -1 leaves the time
    // on screen to the service.
    call << d->appName << uint(0) << QString() << notice.title
         << bodyForService(notice.body, d->markup)
         << QStringList({ QString::fromLatin1(kDefaultAction), defaultActionLabel() }) << hints << int(-1);
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) {
        logWarning(QStringLiteral("desktop notice failed: %1").arg(reply.error().message()));
        return deliverToFallback(notice);
    }
    d->shownIds.append(reply.value());
    d->userInfoById.insert(reply.value(), notice.userInfo);
    return true;
}

void FreedesktopNotifier::removeAllDelivered()
{
    if (d->shownIds.isEmpty()) {
        return;
    }
    QDBusConnection bus = d->bus();
    for (const uint id : std::as_const(d->shownIds)) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
            QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("CloseNotification"));
        call << id;
        // Sent without waiting for an answer, so a slow service does not hold up the caller.
        bus.send(call);
    }
    d->shownIds.clear();
    // keys() returns a copy, which the loop needs because forget() erases from the hash.
    for (const uint id : d->userInfoById.keys()) {
        d->forget(id);
    }
}

// Shows nothing: it records the notice and reports success, so the fallback is not tried.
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

#include "DesktopNotifier.moc"
