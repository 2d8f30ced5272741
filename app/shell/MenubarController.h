#pragma once

#include "corvanel_app_export.h"

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>

#include <memory>

#include <QSystemTrayIcon>

// The tray item's picture: the image, an alternate image kept but not drawn, and a
// highlighted background while the incoming-call panel is open. Clicking the item brings the
// application to the front; nothing else happens.
class CORVANEL_APP_EXPORT StatusItemView : public QObject {
    Q_OBJECT
public:
    // `trayIcon` may be null (no tray on this desktop): the view then only keeps its state.
    explicit StatusItemView(QSystemTrayIcon* trayIcon, QObject* parent = nullptr);

    QSystemTrayIcon* statusItem() const { return m_statusItem; }

    QPixmap image() const { return m_image; }
    // Redraws only when the picture differs from the current one.
    void setImage(const QPixmap& image);
    QPixmap alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QPixmap& image);
    bool isHighlighted() const { return m_isHighlighted; }
    // Redraws only on a change.
    void setHighlighted(bool highlighted);

    // The item's place on the screen; empty when the tray does not tell it.
    QRect globalRect() const;
    // What the tray shows now.
    QIcon renderedIcon() const;
    int redraws() const { return m_redraws; }

    static constexpr int kLength = 24;

signals:
    void clicked();

private:
    void redraw();

    QPointer<QSystemTrayIcon> m_statusItem;
    QPixmap m_image;
    QPixmap m_alternateImage;
    bool m_isHighlighted = false;
    int m_redraws = 0;
};

// Owns the application's one tray item from launch until quit (deleting it removes the
// item). When the desktop has no tray, the controller still exists and keeps the state.
class CORVANEL_APP_EXPORT MenubarController : public QObject {
    Q_OBJECT
public:
    explicit MenubarController(QObject* parent = nullptr);
    ~MenubarController() override;

    StatusItemView* statusItemView() const { return m_statusItemView; }
    QSystemTrayIcon* statusItem() const;
    bool hasActiveIcon() const;
    void setHasActiveIcon(bool active);
    // The tray's tooltip: the application name and, when there is one, the badge label.
    void setBadgeLabel(const QString& label);
    QString toolTip() const;

    // Shows a balloon from the tray; false when there is no tray or it cannot.
    bool showMessage(const QString& title, const QString& body);

signals:
    // The item was clicked: the application comes to the front.
    void activateRequested();
    // The balloon of showMessage was clicked.
    void messageClicked();

private:
    QSystemTrayIcon* m_trayIcon = nullptr;
    StatusItemView* m_statusItemView = nullptr;
    QString m_toolTip;
};
