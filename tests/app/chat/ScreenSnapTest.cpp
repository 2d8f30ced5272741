/*
 * Exercises the screen capture at two levels: tables of numbers for the static geometry functions,
 * then whole captures driven by simulated mouse and key events. A capture starts with snap(),
 * which takes a picture through the grabber and shows it in a crop view; a drag selects a part,
 * the release opens the markup editor, and OK, cancel, Esc or a notification ends it. The fixture
 * replaces the grabber with one that returns a prepared picture, so expected pixels are known.
 * ScreenSnapUtil is one shared instance, so a test has to leave it idle and without the fixture's
 * grabber. Closed windows are deleted later, which is why the tests deliver deferred deletions
 * themselves.
 */
#include "chat/ChatArea.h"
#include "chat/SSCropView.h"
#include "chat/SSMarkupEditor.h"
#include "chat/SSSelectionView.h"
#include "chat/ScreenSnapUtil.h"

#include "shell/AppNotifications.h"
#include "shell/ShellHooks.h"

#include "TestSupport.h"

#include <platform/NotificationCenter.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using corvanel::test::waitUntil;

// Readable rectangles in failed assertions.
static std::ostream& operator<<(std::ostream& os, const QRect& r)
{
    return os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

ScreenSnapUtil& util() { return ScreenSnapUtil::sharedInstance(); }

// Each pixel tells where it came from: red and green the low bytes of x and y, blue their
// high nibbles.
QPixmap coordinatePicture(const QSize& pixels, qreal ratio)
{
    QImage image(pixels, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            // Pixel (600, 580) becomes red 88, green 68 and blue 0x22, since 600 = 2 * 256 + 88
            // and 580 = 2 * 256 + 68. One nibble for each high part keeps positions unique for
            // coordinates below 4096.
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8)));
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // The ratio changes the size in points, not the pixels: 1600 pixels at ratio 2 cover 800
    // points.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Inverse of coordinatePicture: the upper nibble of blue goes back above red for x, the lower one
// above green for y. It holds for pixels that were copied unscaled and unblended, so a cut-out
// that was resampled would show up as a wrong position.
QPoint origin(QRgb pixel)
{
    return { qRed(pixel) | ((qBlue(pixel) >> 4) << 8), qGreen(pixel) | ((qBlue(pixel) & 0xF) << 8) };
}

// The three channels differ clearly, and red below 220 with green above 90 keeps the bare screen
// from passing the mark checks in the OK test.
const QColor kScreenColour(200, 100, 50);

QPixmap solidPicture(const QSize& pixels, qreal ratio)
{
    QPixmap pixmap(pixels);
    pixmap.fill(kScreenColour);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Compares channel by channel; the small tolerance absorbs rounding when colours are blended or
// painted.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Positions are in the view's own coordinates. The stop halfway gives the pen a point between the
// ends: from (20, 20) to (120, 100) it passes (70, 60), which the OK test later samples.
void drag(QWidget* view, QPoint from, QPoint to)
{
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
}

// The members outlive TearDown, so the recorder and its list are still there for whatever the
// cancel in TearDown posts.
class ScreenSnapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        points = screen->geometry().size();
        // Twice the screen's points at ratio 2, so the picture fits the screen exactly while
        // points and pixels differ; mixing up the two units then fails a test even on a ratio 1
        // display.
        picture = solidPicture(points * 2, 2.0);
        // The lambda reads `picture` when a capture starts, so a test can swap the picture first.
        // It holds `this`, so it must be removed before the fixture goes away.
        util().setScreenGrabber([this](QScreen* grabbed) {
            ++grabs;
            lastScreen = grabbed;
            return picture;
        });
        auto& center = corvanel::NotificationCenter::defaultCenter();
        // Both names go into one list, which lets a test check the order of the posts as well as
        // their presence.
        for (const QLatin1String name : { kNotifyScreenSnapDone, kNotifyScreenSnapFinishedAndWrite2Pasteboard }) {
            center.observe(name, &recorder, [this, name](const auto&) { posted << QString(name); });
        }
    }

    void TearDown() override
    {
        // Ends a capture that a failed assertion may have left open, before the grabber is taken
        // away; otherwise the shared instance would carry it into the next test.
        util().notifyScreenSnapCancel();
        util().setScreenGrabber({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Starts a capture and answers its crop view, shown.
    SSCropView* start()
    {
        util().snap();
        SSCropView* crop = util().cropView();
        // A refused capture comes back as null from cropView(). A window that is not exposed in
        // time also gives null, though the capture is still running then; TearDown ends it.
        if (crop && !QTest::qWaitForWindowExposed(crop->window())) {
            return nullptr;
        }
        return crop;
    }

    // The QPointer turns null once the widget is destroyed, not when it is merely hidden. Each
    // poll delivers the pending deletions, because deleteLater() would otherwise wait for an event
    // loop to carry them out.
    static bool windowGone(const QPointer<QWidget>& window)
    {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        });
    }

    QScreen* screen = nullptr;
    QSize points;
    QPixmap picture;
    int grabs = 0;
    QScreen* lastScreen = nullptr;
    QObject recorder;
    QStringList posted;
};

} // namespace

TEST(ScreenSnapArithmetic, SelectionFrameFromAnyDragDirection)
{
    const struct {
        const char* name;
        QPointF a, p;
        QRect frame;
    } cases[] = {
        { "down right", { 10, 20 }, { 110, 70 }, { 10, 20, 100, 50 } },
        { "up left", { 110, 70 }, { 10, 20 }, { 10, 20, 100, 50 } },
        { "down left", { 110, 20 }, { 10, 70 }, { 10, 20, 100, 50 } },
        { "up right", { 10, 70 }, { 110, 20 }, { 10, 20, 100, 50 } },
        { "fractions round to whole points", { 10.4, 20.6 }, { 30.5, 40.2 }, { 10, 21, 20, 20 } },
        { "no movement", { 5, 6 }, { 5, 6 }, { 5, 6, 0, 0 } },
    };
    // In the fractions case position and size are rounded separately: the width 30.5 - 10.4 = 20.1
    // gives 20 and the height 40.2 - 20.6 = 19.6 gives 20. Rounding the corners first would give
    // 21 by 19.
    for (const auto& c : cases) {
        EXPECT_EQ(SSCropView::selectionFrame(c.a, c.p), c.frame) << c.name;
    }
}

TEST(ScreenSnapArithmetic, CutRectFollowsThePicturesPixelsPerPoint)
{
    const QSize view(800, 600);
    const struct {
        const char* name;
        QRect frame;
        QSize pixels;
        QRect cut;
    } cases[] = {
        { "ratio 1", { 40, 60, 60, 40 }, { 800, 600 }, { 40, 60, 60, 40 } },
        { "ratio 2", { 40, 60, 60, 40 }, { 1600, 1200 }, { 80, 120, 120, 80 } },
        { "ratio 1.5 rounds", { 41, 61, 61, 41 }, { 1200, 900 }, { 62, 92, 92, 62 } },
        { "one point at ratio 2", { 300, 300, 1, 1 }, { 1600, 1200 }, { 600, 600, 2, 2 } },
        { "clipped at the screen edge", { 780, 590, 40, 40 }, { 800, 600 }, { 780, 590, 20, 10 } },
        { "outside the screen", { 900, 700, 10, 10 }, { 800, 600 }, {} },
        { "no width", { 40, 60, 0, 40 }, { 800, 600 }, {} },
    };
    // The factor is the picture's pixels over the view's points, 1200 / 800 = 1.5 in the rounding
    // case: 41 * 1.5 = 61.5 becomes 62 and 61 * 1.5 = 91.5 becomes 92, for position and size
    // alike. The clipped case keeps 800 - 780 = 20 by 600 - 590 = 10.
    for (const auto& c : cases) {
        const QRect cut = SSCropView::cutRect(c.frame, view, c.pixels);
        // Empty results are compared by emptiness alone, since empty rectangles can differ in
        // their coordinates and still mean that there is nothing to cut.
        if (c.cut.isEmpty()) {
            EXPECT_TRUE(cut.isEmpty()) << c.name << ": " << cut;
        } else {
            EXPECT_EQ(cut, c.cut) << c.name;
        }
    }
}

TEST(ScreenSnapArithmetic, ToolStripBelowElseAboveElseInsideTheSelection)
{
    const QRect bounds(0, 0, 800, 600);
    const QSize bar(150, 40);
    const struct {
        const char* name;
        QRect selection;
        QRect strip;
    } cases[] = {
        { "below, right-aligned", { 100, 100, 200, 100 }, { 150, 206, 150, 40 } },
        { "above when the bottom is near", { 100, 540, 200, 50 }, { 150, 494, 150, 40 } },
        { "inside when the selection fills the height", { 0, 0, 800, 600 }, { 650, 554, 150, 40 } },
        { "kept on screen at the left", { 0, 100, 20, 20 }, { 0, 126, 150, 40 } },
    };
    // The strip keeps 6 points from the selection's edge. Below: 100 + 100 + 6 = 206, with its
    // right end at 300, so x is 300 - 150 = 150. A selection ending at 590 leaves no room for 46
    // more points within 600, so the strip goes to 540 - 6 - 40 = 494. With no room on either side
    // it sits inside, at 600 - 6 - 40 = 554. At the left, 20 - 150 = -130 is moved to 0.
    for (const auto& c : cases) {
        EXPECT_EQ(SSMarkupEditor::stripFrame(c.selection, bar, bounds), c.strip) << c.name;
    }
}

TEST_F(ScreenSnapTest, TheHookCoversTheScreenOnceWhileACaptureRuns)
{
    // Starting through the hook instead of snap() also covers the connection that install() makes
    // between the shell and the capture.
    ChatArea::install();
    ASSERT_TRUE(ShellHooks::instance().startScreenSnap);
    ShellHooks::instance().startScreenSnap();
    ASSERT_TRUE(util().isSnapping());
    QPointer<QWidget> window = util().cropWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(lastScreen, screen);
    EXPECT_EQ(window->geometry(), screen->geometry());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(util().cropView()->size(), points);

    ShellHooks::instance().startScreenSnap();
    EXPECT_EQ(grabs, 1) << "a second start while capturing is ignored";
    EXPECT_EQ(util().cropWindow(), window.data());
}

TEST_F(ScreenSnapTest, AScreenThatCannotBeCapturedOpensNothing)
{
    // A null pixmap stands for a failed grab. The second half of the test shows that the failure
    // leaves nothing behind that would block the next capture.
    picture = QPixmap();
    util().snap();
    EXPECT_FALSE(util().isSnapping());
    EXPECT_EQ(util().cropWindow(), nullptr);
    picture = solidPicture(points, 1.0);
    ASSERT_NE(start(), nullptr);
    EXPECT_TRUE(util().isSnapping());
}

TEST_F(ScreenSnapTest, TheSelectionShowsUnshadedInABlueFrameOverTheTint)
{
    SSCropView* crop = start();
    ASSERT_NE(crop, nullptr);
    QTest::mousePress(crop, Qt::LeftButton, Qt::NoModifier, QPoint(300, 250));
    ASSERT_NE(crop->selectionView(), nullptr);
    EXPECT_EQ(crop->selectionView()->geometry(), QRect(300, 250, 1, 1)) << "a press alone selects one point";
    // The button stays down from here on, so the picture below shows the selection while it is
    // being dragged. Dragging up and left from (300, 250) moves the origin to (100, 100) and gives
    // 200 by 150.
    QTest::mouseMove(crop, QPoint(100, 100));
    EXPECT_TRUE(crop->dragStart());
    EXPECT_EQ(crop->selectionView()->geometry(), QRect(100, 100, 200, 150));

    const QImage shot = crop->grab().toImage();
    // The grabbed image may have more pixels than the view has points, so `at` takes points and
    // converts them.
    const double scale = double(shot.width()) / crop->width();
    const auto at = [&](int x, int y) { return shot.pixelColor(int(x * scale), int(y * scale)); };
    // The shade leaves 70 percent of each channel: (200, 100, 50) becomes (140, 70, 35).
    const QColor tinted(qRound(kScreenColour.red() * 0.7), qRound(kScreenColour.green() * 0.7), qRound(kScreenColour.blue() * 0.7));
    EXPECT_TRUE(near(at(50, 50), tinted)) << at(50, 50).name().toStdString();
    EXPECT_TRUE(near(at(200, 175), kScreenColour)) << at(200, 175).name().toStdString();
    // Both frame samples lie on the second point in from the edge: x = 101 with the left edge at
    // 100, y = 248 with the last row at 249. A frame one point wide would fail here.
    EXPECT_TRUE(near(at(101, 175), SSSelectionView::frameColor())) << at(101, 175).name().toStdString();
    EXPECT_TRUE(near(at(200, 248), SSSelectionView::frameColor())) << at(200, 248).name().toStdString();
    EXPECT_EQ(crop->markupEditor(), nullptr) << "the editor waits for the release";
}

TEST_F(ScreenSnapTest, TheReleaseOpensTheEditorOnTheCutOutAtTheScreensPixels)
{
    picture = coordinatePicture(points * 2, 2.0);
    SSCropView* crop = start();
    ASSERT_NE(crop, nullptr);

    drag(crop, QPoint(100, 100), QPoint(40, 60));
    ASSERT_NE(crop->markupEditor(), nullptr);
    SSMarkupCanvas* canvas = crop->markupEditor()->canvas();
    EXPECT_EQ(canvas->geometry(), QRect(40, 60, 60, 40));
    EXPECT_TRUE(canvas->isVisible());
    EXPECT_TRUE(crop->markupEditor()->isVisible());
    const QImage cut = canvas->rendered();
    EXPECT_EQ(cut.size(), QSize(120, 80));
    // At ratio 2 the selection at (40, 60) starts at pixel (80, 120), and the last pixel of the
    // 120 by 80 cut is (80 + 119, 120 + 79) = (199, 199). Checking both corners catches a shift as
    // well as a scaling.
    EXPECT_EQ(origin(cut.pixel(0, 0)), QPoint(80, 120));
    EXPECT_EQ(origin(cut.pixel(119, 79)), QPoint(199, 199));

    // A click elsewhere starts over: one point is two by two pixels here.
    QPointer<SSMarkupEditor> first = crop->markupEditor();
    QTest::mouseClick(crop, Qt::LeftButton, Qt::NoModifier, QPoint(300, 290));
    // The old editor has to be destroyed, not reused or left hidden under the new one.
    EXPECT_TRUE(waitUntil([&] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); return first.isNull(); }));
    ASSERT_NE(crop->markupEditor(), nullptr);
    const QImage dot = crop->markupEditor()->canvas()->rendered();
    EXPECT_EQ(dot.size(), QSize(2, 2));
    EXPECT_EQ(origin(dot.pixel(0, 0)), QPoint(600, 580));

    // A drag with no width cuts nothing: no editor, the capture stays.
    drag(crop, QPoint(200, 100), QPoint(200, 300));
    // The moves replace the one point of the press with a frame 0 wide and 200 high, which has an
    // empty cut. A click without movement keeps its one point and does open an editor.
    EXPECT_EQ(crop->markupEditor(), nullptr);
    EXPECT_TRUE(util().isSnapping());
}

TEST_F(ScreenSnapTest, OkPutsTheMarkedUpPictureOnTheClipboardAndEnds)
{
    const struct {
        const char* name;
        // A pointer to the getter, because the editor and its buttons do not exist until the
        // case's own capture has reached the release.
        QToolButton* (SSMarkupEditor::*button)() const;
        QPoint onTheMark; // canvas points
    } cases[] = {
        { "rectangle", &SSMarkupEditor::rectangleButton, { 20, 60 } },
        { "arrow", &SSMarkupEditor::arrowButton, { 70, 60 } },
        { "pen", &SSMarkupEditor::penButton, { 70, 60 } },
    };
    for (const auto& c : cases) {
        // The three cases share one fixture, so posts from the previous capture would otherwise
        // count towards the two expected below.
        posted.clear();
        SSCropView* crop = start();
        ASSERT_NE(crop, nullptr) << c.name;
        QPointer<QWidget> window = util().cropWindow();
        drag(crop, QPoint(100, 100), QPoint(300, 250));
        SSMarkupEditor* editor = crop->markupEditor();
        ASSERT_NE(editor, nullptr) << c.name;
        QTest::mouseClick((editor->*c.button)(), Qt::LeftButton);
        drag(editor->canvas(), QPoint(20, 20), QPoint(120, 100));
        EXPECT_EQ(editor->canvas()->markCount(), 1) << c.name;
        QTest::mouseClick(editor->okButton(), Qt::LeftButton);

        ASSERT_TRUE(waitUntil([&] { return posted.size() == 2; })) << c.name;
        // The clipboard notification comes before the one that announces the end.
        EXPECT_EQ(posted, QStringList({ kNotifyScreenSnapFinishedAndWrite2Pasteboard, kNotifyScreenSnapDone })) << c.name;
        EXPECT_FALSE(util().isSnapping()) << c.name;
        EXPECT_TRUE(windowGone(window)) << c.name;

        const QImage pasted = QGuiApplication::clipboard()->image();
        ASSERT_EQ(pasted.size(), QSize(400, 300)) << c.name;
        // Canvas points become picture pixels at ratio 2. For the rectangle, (20, 60) lies on its
        // left side, halfway between the corners at y = 20 and y = 100; for arrow and pen, (70,
        // 60) is the middle of the stroke.
        const QColor mark = pasted.pixelColor(c.onTheMark * 2);
        EXPECT_GT(mark.red(), 220) << c.name << " " << mark.name().toStdString();
        EXPECT_LT(mark.green(), 90) << c.name << " " << mark.name().toStdString();
        // Pixel (360, 20) is canvas point (180, 10), outside the area from (20, 20) to (120, 100)
        // that the drag covered.
        EXPECT_TRUE(near(pasted.pixelColor(360, 20), kScreenColour)) << c.name << ": away from the mark";
    }
    EXPECT_EQ(grabs, 3);
}

TEST_F(ScreenSnapTest, CancelEndsWithoutTouchingTheClipboard)
{
    // Known content goes in first, so that both a cleared and an overwritten clipboard are
    // noticed.
    QGuiApplication::clipboard()->setText(QStringLiteral("昨天的会议纪要"));
    SSCropView* crop = start();
    ASSERT_NE(crop, nullptr);
    QPointer<QWidget> window = util().cropWindow();
    drag(crop, QPoint(100, 100), QPoint(300, 250));
    ASSERT_NE(crop->markupEditor(), nullptr);
    QTest::mouseClick(crop->markupEditor()->cancelButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return !posted.isEmpty(); }));
    // Cancelling posts the end but not the clipboard notification, which is what tells the two
    // endings apart for an observer.
    EXPECT_EQ(posted, QStringList({ kNotifyScreenSnapDone }));
    EXPECT_TRUE(windowGone(window));
    EXPECT_FALSE(util().isSnapping());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("昨天的会议纪要"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasImage());
}

TEST_F(ScreenSnapTest, EndsOnEscAndOnTheEndingNotifications)
{
    const struct {
        const char* name;
        std::function<void(SSCropView*)> end;
    } cases[] = {
        { "Esc in the window", [](SSCropView* crop) { QTest::keyClick(crop, Qt::Key_Escape); } },
        { "Esc with the editor open",
            [](SSCropView* crop) {
                drag(crop, QPoint(100, 100), QPoint(300, 250));
                // A failed ASSERT returns from this lambda only; the loop goes on to its own
                // checks, which then report the capture as still running.
                ASSERT_NE(crop->markupEditor(), nullptr);
                QTest::keyClick(crop->markupEditor(), Qt::Key_Escape);
            } },
        { "Esc in the chat text", [](SSCropView*) { corvanel::NotificationCenter::defaultCenter().post(kNotifyEscKeyPressed); } },
        { "application left", [](SSCropView*) { corvanel::NotificationCenter::defaultCenter().post(kNotifyScreenSnapCancel); } },
        { "done", [](SSCropView*) { corvanel::NotificationCenter::defaultCenter().post(kNotifyScreenSnapDone); } },
        { "window closed from outside", [](SSCropView* crop) { crop->window()->close(); } },
    };
    int expectedGrabs = 0;
    for (const auto& c : cases) {
        SSCropView* crop = start();
        ASSERT_NE(crop, nullptr) << c.name;
        EXPECT_EQ(grabs, ++expectedGrabs) << c.name << ": each capture takes a new picture";
        // Taken before the ending, since cropWindow() gives null afterwards and the window's
        // destruction could no longer be followed.
        QPointer<QWidget> window = util().cropWindow();
        c.end(crop);
        // Checked without waiting: the capture counts as over as soon as the ending call returns,
        // while the window itself may be deleted later.
        EXPECT_FALSE(util().isSnapping()) << c.name;
        EXPECT_EQ(util().cropWindow(), nullptr) << c.name;
        EXPECT_TRUE(windowGone(window)) << c.name;
    }
    // Idle, the ending notifications change nothing and start nothing.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyScreenSnapCancel);
    EXPECT_FALSE(util().isSnapping());
    EXPECT_EQ(grabs, expectedGrabs);
}
