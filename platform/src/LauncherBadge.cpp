/*
 * Turns a count into a short label and announces it on the session bus for the desktop's launcher
 * entry. labelForCount() makes the text, and setLabel() turns that text back into a number for the
 * signal. The shared badge sits in one static slot, filled on first use unless setShared() has put
 * another there.
 */
#include "platform/LauncherBadge.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace corvanel {

namespace {

constexpr qint64 kLargestShownCount = 99;

std::unique_ptr<LauncherBadge>& badgeSlot()
{
    static std::unique_ptr<LauncherBadge> badge;
    return badge;
}

} // namespace

LauncherBadge::~LauncherBadge() = default;

QString LauncherBadge::labelForCount(qint64 count)
{
    if (count <= 0) {
        return QString();
    }
    if (count > kLargestShownCount) {
        return QStringLiteral("\u2219\u2219\u2219");
    }
    return QString::number(count);
}

LauncherBadge& LauncherBadge::shared()
{
    auto& slot = badgeSlot();
    if (!slot) {
        slot = std::make_unique<LauncherEntryBadge>(QStringLiteral("corvanel.desktop"));
    }
    return *slot;
}

void LauncherBadge::setShared(std::unique_ptr<LauncherBadge> badge)
{
    // Destroys the previous badge, so references taken from shared() end here; after a null, the
    // next shared() builds the default again.
    badgeSlot() = std::move(badge);
}

LauncherEntryBadge::LauncherEntryBadge(const QString& desktopFile)
    : m_desktopFile(desktopFile)
{
}

void LauncherEntryBadge::setLabel(const QString& label)
{
    // Kept before the bus check, so label() answers even without a session bus.
    m_label = label;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // The launcher entry carries a number only; "∙∙∙" is shown as the largest count it gets.
    bool numeric = false;
    qint64 count = label.toLongLong(&numeric);
    if (!numeric) {
        // A count of 250 arrives as dots, fails to parse and goes out as 100; an empty label gives
        // 0, which hides the number.
        count = label.isEmpty() ? 0 : 100;
    }
    // A D-Bus object path allows no dots, so the file name goes in as hex digits.
    const QByteArray id = QCryptographicHash::hash(m_desktopFile.toUtf8(), QCryptographicHash::Md5).toHex();
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/") + QString::fromLatin1(id),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), count);
    properties.insert(QStringLiteral("count-visible"), count > 0);
    signal << QStringLiteral("application://") + m_desktopFile << properties;
    bus.send(signal);
}

QString LauncherEntryBadge::label() const
{
    return m_label;
}

void FakeLauncherBadge::setLabel(const QString& label)
{
    history.append(label);
}

QString FakeLauncherBadge::label() const
{
    return history.isEmpty() ? QString() : history.last();
}

} // namespace corvanel
