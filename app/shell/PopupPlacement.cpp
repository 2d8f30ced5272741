/*
 * Centres a popup on its parent and keeps it inside the usable area of a screen. place() measures
 * the parent's frame and decoration, availableGeometryFor() picks the screen, and frameOnScreen()
 * works out the result from rectangles alone, touching no window. The sizes passed to
 * frameOnScreen() include the decoration, so place() takes it off again before resizing.
 */
#include "shell/PopupPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect PopupPlacement::frameOnScreen(const QRect& parentFrame, const QSize& frameSize, const QRect& available)
{
    // With no area to clamp to, the frame keeps its full size, centred on the parent or on the
    // origin.
    if (available.isEmpty()) {
        const QPoint centre = parentFrame.isEmpty() ? QPoint() : parentFrame.center();
        return QRect(centre.x() - frameSize.width() / 2, centre.y() - frameSize.height() / 2, frameSize.width(),
            frameSize.height());
    }
    const QSize size = frameSize.boundedTo(available.size());
    const QPoint centre = parentFrame.isEmpty() ? available.center() : parentFrame.center();
    // right() is the last pixel inside, hence the + 1: in an area from 0 to 999, a width of 400
    // lets x reach 600, so a parent centred at 950 gives 600, not 750. Bounding the size first
    // keeps the upper limit from falling below the lower, as std::clamp requires.
    const int x = std::clamp(centre.x() - size.width() / 2, available.left(), available.right() + 1 - size.width());
    const int y = std::clamp(centre.y() - size.height() / 2, available.top(), available.bottom() + 1 - size.height());
    return QRect(QPoint(x, y), size);
}

QRect PopupPlacement::availableGeometryFor(const QRect& parentFrame, const QWidget* parent)
{
    QScreen* screen = parentFrame.isEmpty() ? nullptr : QGuiApplication::screenAt(parentFrame.center());
    if (!screen && parent) {
        screen = parent->screen();
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect();
}

void PopupPlacement::place(QWidget* popup, const QWidget* parent)
{
    if (!popup) {
        return;
    }
    const QWidget* parentWindow = parent ? parent->window() : nullptr;
    QMargins decoration;
    QRect parentFrame;
    // A hidden or missing parent leaves the frame empty and the margins zero, which centres the
    // popup in the area.
    if (parentWindow && parentWindow->isVisible()) {
        parentFrame = parentWindow->frameGeometry();
        const QRect inner = parentWindow->geometry();
        decoration = QMargins(inner.left() - parentFrame.left(), inner.top() - parentFrame.top(),
            parentFrame.right() - inner.right(), parentFrame.bottom() - inner.bottom());
    }
    const QSize inner = popup->size();
    const QSize frameSize(inner.width() + decoration.left() + decoration.right(),
        inner.height() + decoration.top() + decoration.bottom());
    const QRect frame = frameOnScreen(parentFrame, frameSize, availableGeometryFor(parentFrame, parentWindow));
    const QSize fitted(frame.width() - decoration.left() - decoration.right(),
        frame.height() - decoration.top() - decoration.bottom());
    if (fitted != inner) {
        popup->resize(fitted.expandedTo(popup->minimumSize()));
    }
    // A window's position counts its frame, so the decoration lands inside the area too.
    popup->move(frame.topLeft());
}
