/*
 * Puts a dialog's content widget into a top-level window centred over a parent rectangle, and
 * closes such windows when the session ends. Both create calls go through makeWindow(), which
 * installs the helper as event filter before the window is shown; eventFilter() then corrects the
 * first placement and, for a modal window, ends the nested event loop that createPopupWindow()
 * waits in. Content derived from MCLogoutAutoCloseViewController is also handed its helper, and
 * closes its surrounding window on either logout notification. The modal loop lives on the stack
 * of createPopupWindow(), so m_modalLoop is valid only during that call.
 */
#include "shell/MCPopupWindowHelper.h"

#include "shell/UICommon.h"

#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <CLNCommon/CLNNotifications.h>

#include <QEvent>
#include <QEventLoop>
#include <QCoreApplication>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Paints the gradient behind the title view's own content.
class GradientPainter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The painter is destroyed at the end of this block, before the view's own paint handler
        // runs; two active painters on one widget are not allowed.
        if (event->type() == QEvent::Paint) {
            auto* view = static_cast<QWidget*>(watched);
            QPainter painter(view);
            QLinearGradient gradient(0, 0, 0, view->height());
            gradient.setColorAt(0, UICommon::colorWithHex(QStringLiteral("E8E6E9")));
            gradient.setColorAt(1, UICommon::colorWithHex(QStringLiteral("D5D2D5")));
            painter.fillRect(view->rect(), gradient);
        }
        // Returning false lets the paint event go on to the view, which draws its content over the
        // gradient.
        return false;
    }
};

} // namespace

MCPopupWindowHelper::MCPopupWindowHelper(QObject* parent)
    : QObject(parent)
{
}

MCPopupWindowHelper::~MCPopupWindowHelper()
{
    // Ends a modal call still waiting, since no event filter would be left to end it.
    if (m_modalLoop) {
        m_modalLoop->quit();
    }
}

QPoint MCPopupWindowHelper::positionOver(const QRect& parentFrame, const QSize& contentSize)
{
    // A 400x300 content over an 800x600 parent at (100, 100) lands at (300, 250). Content larger
    // than the parent gets a negative offset and sticks out evenly on both sides.
    return { parentFrame.x() + (parentFrame.width() - contentSize.width()) / 2,
        parentFrame.y() + (parentFrame.height() - contentSize.height()) / 2 };
}

QWidget* MCPopupWindowHelper::makeWindow(
    const QSize& contentSize, QWidget* content, const QRect& parentFrame, bool resizable)
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("MCPopupWindow"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of the window, so deleting the window deletes the
    // content too.
    layout->addWidget(content);
    window->setWindowTitle(content->windowTitle());
    if (resizable) {
        // The requested size is also the lower limit: the user can enlarge a resizable window but
        // not shrink it below its content.
        window->setMinimumSize(contentSize);
        window->resize(contentSize);
    } else {
        window->setFixedSize(contentSize);
    }
    m_windowPosition = positionOver(parentFrame, contentSize);
    window->move(m_windowPosition);
    // Must come before the caller's show(), or the first Show event would be missed.
    window->installEventFilter(this);
    return window;
}

QWidget* MCPopupWindowHelper::createPopupWindow(
    const QSize& contentSize, QWidget* content, const QRect& parentFrame, bool resizable)
{
    QWidget* window = makeWindow(contentSize, content, parentFrame, resizable);
    m_windowIsModal = true;
    window->setWindowModality(Qt::ApplicationModal);
    if (auto* dialog = qobject_cast<MCLogoutAutoCloseViewController*>(content)) {
        dialog->setWindowHelper(this);
    }
    QEventLoop loop;
    m_modalLoop = &loop;
    window->show();
    window->raise();
    window->activateWindow();
    // A window already closed while being shown has sent its quit before the loop ran, where it
    // has no effect; entering exec() then would wait with nothing to end it.
    if (window->isVisible()) {
        loop.exec();
    }
    m_modalLoop = nullptr;
    return window;
}

QWidget* MCPopupWindowHelper::createOtherWindow(
    const QSize& contentSize, QWidget* content, const QRect& parentFrame, bool resizable)
{
    QWidget* window = makeWindow(contentSize, content, parentFrame, resizable);
    m_windowIsModal = false;
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (auto* dialog = qobject_cast<MCLogoutAutoCloseViewController*>(content)) {
        dialog->setWindowHelper(this);
    }
    // A QPointer, so it turns null by itself once the closed window is deleted.
    m_windowRef = window;
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

bool MCPopupWindowHelper::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window) {
        return false;
    }
    if (event->type() == QEvent::Show && !m_adjustPositionFlag) {
        // The window manager may place a new window where it likes: put it back once.
        m_adjustPositionFlag = true;
        window->move(m_windowPosition);
        if (!m_windowIsModal) {
            // An ordinary window needs the filter only for this one move; a modal one keeps it to
            // notice its closing.
            window->removeEventFilter(this);
        }
    } else if ((event->type() == QEvent::Close || event->type() == QEvent::Hide) && m_windowIsModal
        && m_modalLoop) {
        // Hide is watched beside Close because a plain hide() sends no Close event.
        m_modalLoop->quit();
    }
    return false;
}

QToolButton* MCPopupWindowHelper::makeTitleCloseButton(QWidget* titleBar)
{
    auto* button = new QToolButton(titleBar);
    button->setObjectName(QStringLiteral("btnClose"));
    button->setText(QStringLiteral("\u00D7"));
    button->setToolTip(QCoreApplication::translate("MCPopupWindowHelper", "关闭"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(24, 24);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { color: #555555; border: none; border-radius: 4px; font-size: 18px; }"
                                         "QToolButton:hover { background-color: rgba(0, 0, 0, 0.08); }"));
    return button;
}

void MCPopupWindowHelper::makeGradientTitle(QWidget* view)
{
    if (!view) {
        return;
    }
    // The view owns the filter, so both go together.
    view->installEventFilter(new GradientPainter(view));
    view->update();
}

MCLogoutAutoCloseViewController::MCLogoutAutoCloseViewController(QWidget* parent)
    : QWidget(parent)
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyOnLogout, this, [this](const auto&) { notifyOnLogout(); });
    center.observe(kNotifyForceLogout, this, [this](const auto&) { notifyForceLogout(); });
}

MCLogoutAutoCloseViewController::~MCLogoutAutoCloseViewController()
{
    // The observers capture this, so they must be gone before the object is.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    corvanel::Logger::instance().diagnostic(
        QStringLiteral("%1 [dealloc]").arg(QString::fromLatin1(metaObject()->className())));
}

void MCLogoutAutoCloseViewController::setWindowHelper(MCPopupWindowHelper* helper)
{
    m_windowHelper = helper;
}

void MCLogoutAutoCloseViewController::notifyOnLogout()
{
    closeWindow();
}

void MCLogoutAutoCloseViewController::notifyForceLogout()
{
    closeWindow();
}

void MCLogoutAutoCloseViewController::closeWindow()
{
    // A dialog placed by the helper sits inside a frame, which is what has to close; one shown
    // without a parent is its own window and takes the other branch.
    if (QWidget* frame = window(); frame && frame != this) {
        frame->close();
        frame->hide(); // closed whatever its close handling answered
    } else {
        close();
        hide();
    }
}
