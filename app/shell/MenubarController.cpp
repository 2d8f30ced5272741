/*
 * Shows the application's icon in the system tray, with a highlight, an unread tooltip and message
 * balloons. MenubarController creates the tray icon and passes it to a StatusItemView, which draws
 * the picture and reports clicks that the controller forwards as activateRequested. Without a
 * system tray the icon pointer stays null, yet both objects keep their state and answer queries,
 * so callers need no special case.
 */
#include "shell/MenubarController.h"

#include "shell/UICommon.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSystemTrayIcon>

StatusItemView::StatusItemView(QSystemTrayIcon* trayIcon, QObject* parent)
    : QObject(parent)
    , m_statusItem(trayIcon)
{
    if (trayIcon) {
        connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Other reasons, such as a middle click or a context menu request, are ignored.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                emit clicked();
            }
        });
    }
}

void StatusItemView::setImage(const QPixmap& image)
{
    // cacheKey() tells whether both share the same pixmap data; equal pictures loaded separately
    // still cause a redraw.
    if (image.cacheKey() == m_image.cacheKey()) {
        return;
    }
    m_image = image;
    redraw();
}

void StatusItemView::setAlternateImage(const QPixmap& image)
{
    const bool differs = image.cacheKey() != m_alternateImage.cacheKey();
    m_alternateImage = image;
    if (differs && m_isHighlighted) {
        redraw();
    }
}

void StatusItemView::setHighlighted(bool highlighted)
{
    if (highlighted == m_isHighlighted) {
        return;
    }
    m_isHighlighted = highlighted;
    redraw();
}

QRect StatusItemView::globalRect() const
{
    // Empty without a tray icon, so callers must be ready for a rectangle with no place on screen.
    return m_statusItem ? m_statusItem->geometry() : QRect();
}

QIcon StatusItemView::renderedIcon() const
{
    QPixmap image = m_image;
    // Falls back to the named picture for the current state until setImage() has supplied a usable
    // one.
    if (image.isNull()) {
        image = UICommon::imageNamed(m_isHighlighted ? QStringLiteral("StatusHighlighted") : QStringLiteral("Status"));
    }
    QPixmap canvas(kLength, kLength);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_isHighlighted) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(UICommon::colorWithHex(QStringLiteral("1A85FF"), 0.35));
        painter.drawRoundedRect(QRectF(0, 0, kLength, kLength), 4, 4);
    }
    if (!image.isNull()) {
        // Each side is limited to kLength on its own; a smaller picture keeps its size and is
        // centred.
        const QSize size = image.size().boundedTo(QSize(kLength, kLength));
        const QPoint at(qRound((kLength - size.width()) * 0.5), qRound((kLength - size.height()) * 0.5));
        painter.drawPixmap(QRect(at, size), image);
    }
    // Painting must end before the canvas is copied into the icon.
    painter.end();
    return QIcon(canvas);
}

void StatusItemView::redraw()
{
    // Counted even when there is no tray icon to update.
    ++m_redraws;
    if (m_statusItem) {
        m_statusItem->setIcon(renderedIcon());
    }
}

MenubarController::MenubarController(QObject* parent)
    : QObject(parent)
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayIcon = new QSystemTrayIcon(this);
    }
    m_statusItemView = new StatusItemView(m_trayIcon, this);
    m_statusItemView->setImage(UICommon::imageNamed(QStringLiteral("Status")));
    m_statusItemView->setAlternateImage(UICommon::imageNamed(QStringLiteral("StatusHighlighted")));
    connect(m_statusItemView, &StatusItemView::clicked, this, &MenubarController::activateRequested);
    // Sets the plain tooltip before the icon appears.
    setBadgeLabel({});
    if (m_trayIcon) {
        connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &MenubarController::messageClicked);
        // Shown last, when picture, tooltip and connections are in place.
        m_trayIcon->show();
    }
}

MenubarController::~MenubarController()
{
    if (m_trayIcon) {
        m_trayIcon->hide();
    }
}

QSystemTrayIcon* MenubarController::statusItem() const
{
    return m_trayIcon;
}

bool MenubarController::hasActiveIcon() const
{
    return m_statusItemView->isHighlighted();
}

void MenubarController::setHasActiveIcon(bool active)
{
    m_statusItemView->setHighlighted(active);
}

void MenubarController::setBadgeLabel(const QString& label)
{
    // The label is inserted as text, so "99+" works as well as a number; only an empty label means
    // nothing unread.
    m_toolTip = label.isEmpty() ? tr("Corvanel") : tr("Corvanel（%1 条未读）").arg(label);
    if (m_trayIcon) {
        m_trayIcon->setToolTip(m_toolTip);
    }
}

QString MenubarController::toolTip() const
{
    return m_toolTip;
}

bool MenubarController::showMessage(const QString& title, const QString& body)
{
    if (!m_trayIcon || !QSystemTrayIcon::supportsMessages()) {
        // False tells the caller that no balloon was requested.
        return false;
    }
    m_trayIcon->showMessage(title, body, QSystemTrayIcon::Information);
    return true;
}
