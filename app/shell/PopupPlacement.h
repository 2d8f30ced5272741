#pragma once

#include "corvanel_app_export.h"

#include <QRect>
#include <QSize>

class QWidget;

// Where a window opened over another one (a picker, a small dialog) stands: centred on its
// parent, then moved, and shrunk if it must, until it lies wholly inside the available area
// of the screen that holds the parent. A parent at a screen edge (a narrow call panel against
// the right edge) would otherwise push half of it, buttons included, off the screen, and
// without a window manager it could not be moved back. Main thread only.
class CORVANEL_APP_EXPORT PopupPlacement {
public:
    PopupPlacement() = delete;

    // The frame (decoration included) of a popup whose frame is `frameSize`, over
    // `parentFrame`, within `available`. An empty parent frame centres it in `available`.
    static QRect frameOnScreen(const QRect& parentFrame, const QSize& frameSize, const QRect& available);
    // The available area of the screen under the parent's centre (else the parent's own
    // screen, else the primary screen); empty when there is no screen.
    static QRect availableGeometryFor(const QRect& parentFrame, const QWidget* parent = nullptr);
    // Places `popup` (shown or not) by that rule over `parent`'s window: its frame counts
    // the same window decoration as the parent's.
    static void place(QWidget* popup, const QWidget* parent);
};
