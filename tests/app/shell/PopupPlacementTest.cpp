// A window opened over another one lies wholly on the screen that holds its parent, whatever
// edge the parent stands against.

#include "shell/PopupPlacement.h"

#include <QWidget>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

TEST(PopupPlacement, FrameLiesOnTheParentsScreen)
{
    const QRect screen1(0, 0, 1920, 1050);    // a panel at the bottom takes 30 points
    const QRect screen2(1920, 0, 1280, 1024); // to the right of the first
    const QSize picker(700, 530);
    struct Case {
        const char* name;
        QRect parent;
        QRect available;
        QSize size;
        QPoint expected;
    };
    const QList<Case> cases {
        { "centred where there is room", QRect(300, 200, 1000, 700), screen1, picker, QPoint(449, 284) },
        { "narrow call panel at the right edge", QRect(1639, 0, 280, 1050), screen1, picker, QPoint(1220, 259) },
        { "parent below the bottom edge", QRect(600, 900, 400, 600), screen1, picker, QPoint(449, 520) },
        { "parent in the top left corner", QRect(-50, -20, 200, 200), screen1, picker, QPoint(0, 0) },
        { "right edge of the second screen", QRect(2920, 100, 280, 900), screen2, picker, QPoint(2500, 284) },
        { "left edge of the second screen", QRect(1900, 300, 100, 300), screen2, picker, QPoint(1920, 184) },
        { "no parent: centred on the screen", QRect(), screen2, picker, QPoint(2209, 246) },
        { "larger than the screen", QRect(0, 0, 800, 600), QRect(0, 0, 640, 480), picker, QPoint(0, 0) },
    };
    for (const Case& c : cases) {
        const QRect frame = PopupPlacement::frameOnScreen(c.parent, c.size, c.available);
        EXPECT_TRUE(c.available.contains(frame)) << c.name;
        EXPECT_EQ(frame.topLeft(), c.expected) << c.name << " at " << frame.x() << "," << frame.y();
        EXPECT_EQ(frame.size(), c.size.boundedTo(c.available.size())) << c.name;
    }
}

// On the test's own screen: a window placed over a parent at the screen's right edge stays on it.
TEST(PopupPlacement, PlacedWindowStaysOnTheScreen)
{
    QWidget parent;
    parent.resize(280, 400);
    const QRect available = PopupPlacement::availableGeometryFor(QRect(0, 0, 10, 10), &parent);
    ASSERT_FALSE(available.isEmpty());
    parent.move(available.right() - 280, available.top());
    parent.show();
    QWidget popup;
    popup.resize(std::min(700, available.width()), std::min(500, available.height()));
    PopupPlacement::place(&popup, &parent);
    popup.show();
    EXPECT_TRUE(available.contains(popup.frameGeometry())) << popup.frameGeometry().x() << "," << popup.frameGeometry().y();
}

} // namespace
