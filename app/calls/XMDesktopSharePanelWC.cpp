/*
 * Runs a small always-on-top window that counts the seconds of a desktop share and shows the
 * latest network level. showDesktopShare() builds the panel and records it in a guarded pointer,
 * which close() and current() read. The stop button, close() and the dismiss notification all lead
 * to end(), which announces the finish, stops the capture, brings minimised windows back and lets
 * the panel delete itself.
 */
#include "calls/XMDesktopSharePanelWC.h"

#include "calls/CallTimer.h"
#include "calls/XMUtil.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Holds the panel without owning it: the QPointer turns null when the panel is destroyed, so
// readers get null rather than a dangling address.
QPointer<XMDesktopSharePanelWC>& currentPanel()
{
    static QPointer<XMDesktopSharePanelWC> panel;
    return panel;
}

} // namespace

XMDesktopSharePanelWC::XMDesktopSharePanelWC()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    m_viewTop = new QWidget(this);
    m_viewTop->setObjectName(QStringLiteral("viewTop"));
    m_viewBottom = new QWidget(this);
    m_viewBottom->setObjectName(QStringLiteral("viewBottom"));
    setStyleSheet(QStringLiteral("#viewTop { background: #F1F1F1; } #viewBottom { background: #EBECEF; }"
                                 "QPushButton#stop { background: #FB4F4B; border: none; border-radius: 4px;"
                                 " color: white; padding: 4px 16px; }"));
    m_labTimer = new QLabel(QStringLiteral("00:00"), m_viewTop);
    m_labTimer->setStyleSheet(QStringLiteral("color: #272727;"));
    m_imgSignal = new QLabel(m_viewTop);
    m_imgSignal->setFixedSize(20, 20);
    m_imgSignal->setScaledContents(true);
    m_btnStop = new QPushButton(QCoreApplication::translate("XMDesktopSharePanelWC", "停止共享"), m_viewBottom);
    m_btnStop->setObjectName(QStringLiteral("stop"));
    m_btnStop->setFont(UICommon::getThinFont(14));
    connect(m_btnStop, &QPushButton::clicked, this, &XMDesktopSharePanelWC::clickAtStop);

    auto* top = new QHBoxLayout(m_viewTop);
    top->setContentsMargins(12, 4, 12, 4);
    top->addWidget(m_imgSignal);
    top->addStretch();
    top->addWidget(m_labTimer);
    top->addStretch();
    // As wide as the signal icon on the left, so the timer between the two stretches sits in the
    // middle.
    top->addSpacing(20);
    auto* bottom = new QHBoxLayout(m_viewBottom);
    bottom->setContentsMargins(12, 4, 12, 6);
    bottom->addStretch();
    bottom->addWidget(m_btnStop);
    bottom->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_viewTop);
    layout->addWidget(m_viewBottom);

    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyAgoraNeedDismissViewController, this, [this](const corvanel::Notification&) { end(); });
    center.observe(kNotifyAgoraNetworkQuality, this, [this](const corvanel::Notification& n) {
        m_level = n.userInfo.value(kNotifyKeyLevel).toInt();
        // The level picks the image by name, so 3 loads "3.png"; a notification without a level
        // reads as 0.
        m_imgSignal->setPixmap(UICommon::imageNamed(QStringLiteral("%1.png").arg(m_level)));
    });
    // The first tick comes at once, so the label reads 00:01 as soon as the panel shows.
    tick();
    m_timer = CallTimer::create(1000, [this] { tick(); });
}

XMDesktopSharePanelWC::~XMDesktopSharePanelWC()
{
    // The observers registered in the constructor capture this, so they must not outlive the
    // panel.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

XMDesktopSharePanelWC* XMDesktopSharePanelWC::showDesktopShare()
{
    auto* panel = new XMDesktopSharePanelWC;
    const QScreen* screen = UICommon::currentScreen();
    // With a width of 1920 the panel lands at x = (1920 - 360) / 2 = 780; without a screen the
    // panel's own size stands in and x is 0.
    const QSize size = screen ? screen->geometry().size() : QSize(kWidth, kHeight);
    // Centred on the top edge of the screen.
    panel->move((size.width() - kWidth) / 2, 0);
    panel->show();
    panel->raise();
    currentPanel() = panel;
    return panel;
}

// Does nothing when no panel is current. Being static, it hides QWidget::close(), so calling it
// through any panel ends the current one.
void XMDesktopSharePanelWC::close()
{
    if (XMDesktopSharePanelWC* panel = currentPanel()) {
        panel->end();
    }
}

XMDesktopSharePanelWC* XMDesktopSharePanelWC::current()
{
    return currentPanel();
}

// Two digits are a minimum width, not a limit: 3599 gives "59:59", 3725 gives "01:02:05" and
// 360000 gives "100:00:00".
QString XMDesktopSharePanelWC::durationText(qint64 s)
{
    if (s < 3600) {
        return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Counts its own calls rather than reading a clock, so the time shown is only as exact as the
// timer's one-second beat.
void XMDesktopSharePanelWC::tick()
{
    ++m_seconds;
    m_labTimer->setText(durationText(m_seconds));
}

void XMDesktopSharePanelWC::clickAtStop()
{
    end();
}

void XMDesktopSharePanelWC::end()
{
    corvanel::Dispatch::main(QPointer<QObject>(this), [this] {
        corvanel::NotificationCenter::defaultCenter().post(kNotifyAgoraDesktopShareFinished);
        XMUtil::stopScreenShare();
        m_timer.reset();
        // A second end can arrive before the deferred deletion; the window work below runs once,
        // while the steps above run each time.
        if (m_ended) {
            return;
        }
        m_ended = true;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != this && window->isMinimized()) {
                window->showNormal();
            }
        }
        hide();
        // A panel shown later may already have taken this place, and its entry must stay.
        if (currentPanel() == this) {
            currentPanel().clear();
        }
        // Deferred because the stop button's click may still be on the call stack, and the button
        // is a child of this panel.
        deleteLater();
    });
}
