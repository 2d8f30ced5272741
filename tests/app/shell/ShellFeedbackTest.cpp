// The shared feedback helpers: system notices, badge texts, hex colours, HUDs and popups.

#include "shell/DockBadge.h"
#include "shell/FNHUD.h"
#include "shell/ImageUtil.h"
#include "shell/MCPopupWindowHelper.h"
#include "shell/SmallWidgets.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNNotifications.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <platform/DesktopNotifier.h>
#include <platform/LauncherBadge.h>
#include <platform/NotificationCenter.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <TestSupport.h>

using namespace corvanel;

namespace {

// Puts a fake in place of the shared desktop notifier, so that notices sent through UICommon end
// up in a list the tests can read. The notifier, the notice history and the clock are reached
// through static calls and outlive a single test, so they are set afresh before each one.
class NoticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeDesktopNotifier>();
        // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. It
        // is for use only while the fake is installed.
        notifier = fake.get();
        DesktopNotifier::setShared(std::move(fake));
        // A notice remembered from an earlier test could otherwise suppress the first one sent
        // here as a repeat.
        UICommon::resetSysNotifyHistory();
        Clock::reset();
    }
    void TearDown() override
    {
        DesktopNotifier::setShared(nullptr);
        Clock::reset();
    }
    // Joins title and body as "title|body", so one list comparison checks content, number and
    // order together.
    QStringList titles() const
    {
        QStringList list;
        for (const auto& notice : notifier->delivered) {
            list.append(notice.title + QLatin1Char('|') + notice.body);
        }
        return list;
    }
    FakeDesktopNotifier* notifier = nullptr;
};

} // namespace

TEST_F(NoticeTest, SkipsEmptyAndSuppressesRepeatsOnlyWithinTheWindow)
{
    const QString sound = UICommon::defaultSoundName();
    UICommon::sendSysNotify(QString(), QStringLiteral("text"), sound); // null title
    UICommon::sendSysNotify(QStringLiteral("A"), QString(), sound); // empty text
    EXPECT_TRUE(notifier->delivered.isEmpty());

    UICommon::sendSysNotify(QStringLiteral("A"), QStringLiteral("x"), sound);
    UICommon::sendSysNotify(QStringLiteral("A"), QStringLiteral("x"), sound); // repeat: dropped
    UICommon::sendSysNotify(QStringLiteral("A"), QStringLiteral(""), sound); // ignored, key kept
    UICommon::sendSysNotify(QStringLiteral("A"), QStringLiteral("x"), sound); // still a repeat
    UICommon::sendSysNotify(QStringLiteral("B"), QStringLiteral("x"), sound);
    UICommon::sendSysNotify(QStringLiteral("A"), QStringLiteral("x"), sound); // A, B, A: three
    // Only the last shown notice counts for the repeat check. Of the six calls above, the second
    // and fourth repeat A, the third has no text, and the last A is shown because B came between.
    EXPECT_EQ(titles(), QStringList({ "A|x", "B|x", "A|x" }));

    // The same notice later (a second forced logout) is shown again.
    Clock::advance(UICommon::kSysNotifyRepeatWindowMs + 1);
    // The clock now stands one millisecond past the window, so the notice that was last shown
    // counts as new and becomes the fourth.
    UICommon::sendSysNotify(QStringLiteral("A"), QStringLiteral("x"), sound);
    EXPECT_EQ(notifier->delivered.size(), 4);

    // A logout forgets the last notice at once.
    UICommon::sendSysNotify(QStringLiteral("下线通知"), QStringLiteral("在别处登录"), sound);
    UICommon::resetSysNotifyHistory();
    UICommon::sendSysNotify(QStringLiteral("下线通知"), QStringLiteral("在别处登录"), sound);
    // Four were delivered before. The first logout notice differs from A and the second equals its
    // predecessor, but the cleared history lets it through: 4 + 2 = 6, with no clock advance.
    EXPECT_EQ(notifier->delivered.size(), 6);
    EXPECT_EQ(notifier->delivered.last().soundName, sound);
}

TEST(DesktopNoticeBody, StaysPlainTextForServicesThatReadMarkup)
{
    const QString text = QStringLiteral("<b>5 & 6</b> <a href=\"x\">点</a>");
    EXPECT_EQ(FreedesktopNotifier::bodyForService(text, false), text);
    // With the flag set, the ampersand, angle brackets and quotes become entities, so a service
    // that parses markup displays the characters as typed. Without it the text must pass
    // unchanged, or the user would read the entities themselves.
    EXPECT_EQ(FreedesktopNotifier::bodyForService(text, true),
        QStringLiteral("&lt;b&gt;5 &amp; 6&lt;/b&gt; &lt;a href=&quot;x&quot;&gt;点&lt;/a&gt;"));
}

TEST(DesktopNoticeFallback, GoesToTheTrayWithoutANotificationService)
{
    // No session bus in the test environment: the fallback shows the notice.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "a session bus is present";
    }
    FreedesktopNotifier notifier(QStringLiteral("Corvanel"));
    QList<DesktopNotice> shown;
    // The fallback's true reports the notice as shown, and deliver() is expected to answer true as
    // well.
    notifier.setFallback([&](const DesktopNotice& n) {
        shown.append(n);
        return true;
    });
    EXPECT_TRUE(notifier.deliver({ QStringLiteral("标题"), QStringLiteral("<i>正文</i>"), {}, {} }));
    ASSERT_EQ(shown.size(), 1);
    // The fallback gets the body unescaped, with its tags as literal characters.
    EXPECT_EQ(shown.first().body, QStringLiteral("<i>正文</i>"));
}

TEST(BadgeTexts, LauncherLabelAndBadgeView)
{
    struct Case {
        qint64 count;
        const char* launcher;
        const char* view;
    };
    // The two texts differ below 1, where the launcher label is empty but the view prints the
    // number, even a negative one. Both print 99 in full and switch to a fixed three-character
    // text at 100.
    const Case cases[] = {
        { -3, "", "-3" },
        { 0, "", "0" },
        { 1, "1", "1" },
        { 99, "99", "99" },
        { 100, "\u2219\u2219\u2219", "..." },
        { 123456, "\u2219\u2219\u2219", "..." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(DockBadge::labelForCount(c.count), QString::fromUtf8(c.launcher));
        EXPECT_EQ(MCBadgeView::textForNumber(c.count), QString::fromUtf8(c.view));
    }

    auto fake = std::make_unique<FakeLauncherBadge>();
    FakeLauncherBadge* badge = fake.get();
    LauncherBadge::setShared(std::move(fake));
    QStringList observed;
    DockBadge::setObserver([&](const QString& label) { observed.append(label); });
    DockBadge::setLabel(DockBadge::labelForCount(7));
    DockBadge::setLabel(QString());
    // The null label is expected as "": QString's comparison treats null and empty as equal.
    EXPECT_EQ(badge->history, QStringList({ "7", "" }));
    EXPECT_EQ(observed, badge->history);
    // The observer holds a reference to the local list, so it must be removed before the test
    // returns. A later setLabel() would otherwise write into a destroyed object.
    DockBadge::setObserver({});
    LauncherBadge::setShared(nullptr);
}

TEST(HexColours, SixDigitsWithTrimAndPrefixElseGrey)
{
    const QColor reference = QColor::fromRgb(0xE8, 0xE6, 0xE9);
    // The prefix and digits may be in either case, and surrounding spaces, tabs and line breaks
    // are ignored.
    for (const char* text : { "E8E6E9", "e8e6e9", "0xE8E6E9", "0Xe8e6e9", "  E8E6E9\n", "\tE8E6E9 \r\n" }) {
        SCOPED_TRACE(text);
        const QColor c = UICommon::colorWithHex(QString::fromLatin1(text), 0.5);
        // rgb() leaves the alpha out, so the colour channels are compared apart from the requested
        // opacity. That is checked next with a tolerance, as QColor stores it as an integer.
        EXPECT_EQ(c.rgb(), reference.rgb());
        EXPECT_NEAR(c.alphaF(), 0.5, 0.01);
    }
    const QColor grey = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
    // Refused are a # prefix, five digits, eight digits, an empty text, and 0x followed by only
    // five digits. The result is opaque grey, whatever opacity was asked for.
    for (const char* text : { "#E8E6E9", "E8E6E", "E8E6E9FF", "", "0x12345" }) {
        SCOPED_TRACE(text);
        const QColor c = UICommon::colorWithHex(QString::fromLatin1(text), 0.2);
        EXPECT_EQ(c.rgba(), grey.rgba()); // alpha ignored too
    }
    // Three different bytes would reveal swapped channels.
    EXPECT_EQ(UICommon::colorWithHex(QStringLiteral("1A85FF")).rgb(), QColor(0x1A, 0x85, 0xFF).rgb());
}

// ---- HUD --------------------------------------------------------------------------------------

namespace {

// Gives each test a visible 800 × 600 view to show HUDs over. The tests read the result from
// FNHUD::shownHUDs(), which is not tied to one view, so nothing may be left in it for the next
// test.
class HUDTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::reset();
        FNHUD::setup();
        view.resize(800, 600);
        view.show();
    }
    void TearDown() override
    {
        FNHUD::hide();
        // Hiding may finish only after events have run, so the list is polled until it is empty.
        test::waitUntil([] { return FNHUD::shownHUDs().isEmpty(); }, 3000);
        Clock::reset();
    }
    // Finds the panel whether the shown widget is the panel itself or a wrapper around it, such as
    // the loading mask. Answers null when there is none, so callers should check before using it.
    static QWidget* panelOf(QWidget* top)
    {
        return top->objectName() == QLatin1String("FNHUDPanel") ? top
                                                               : top->findChild<QWidget*>(QStringLiteral("FNHUDPanel"));
    }
    QWidget view;
};

} // namespace

TEST_F(HUDTest, PlacesPanelLabelAndPictureByTheRules)
{
    FNHUD::showMessage(QStringLiteral("好"), &view);
    ASSERT_EQ(FNHUD::shownHUDs().size(), 1);
    QWidget* panel = panelOf(FNHUD::shownHUDs().first());
    ASSERT_TRUE(panel);
    // A short text still gives 120 + 2 × 20 points, centred.
    EXPECT_EQ(panel->width(), 160);
    // With 160 points in a view of 800 the panel starts at 320 and ends at 479. Both centres then
    // round to 399.
    EXPECT_EQ(panel->geometry().center().x(), view.rect().center().x());
    EXPECT_NEAR(panel->y(), (600 - panel->height()) / 2, 1);
    auto* label = panel->findChild<QLabel*>(QStringLiteral("FNHUDText"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->y(), 20); // no picture area
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("FNHUDImage")));

    // With a picture: 48-point picture 20 below the top, text 78 below it; a long text wraps
    // within 320.
    const QString longText = QString(200, QChar(u'长'));
    FNHUD::showError(longText, &view);
    // The message HUD has not been waited out and may still be listed, so the new one is taken
    // from the end.
    QWidget* errorPanel = panelOf(FNHUD::shownHUDs().last());
    auto* errorLabel = errorPanel->findChild<QLabel*>(QStringLiteral("FNHUDText"));
    auto* image = errorPanel->findChild<QLabel*>(QStringLiteral("FNHUDImage"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->geometry(), QRect((errorPanel->width() - 48) / 2, 20, 48, 48));
    EXPECT_EQ(errorLabel->y(), 78);
    EXPECT_LE(errorLabel->width(), 320);
    EXPECT_LE(errorPanel->width(), 320 + 40);
    // The picture area takes 58 points, 48 for the picture and 10 below it, and 40 are the margins
    // above and below. The text therefore starts at 20 + 58 = 78.
    EXPECT_EQ(errorPanel->height(), errorLabel->height() + 58 + 40);

    // The panel stays centred when the view resizes.
    view.resize(1000, 700);
    // No events are run between the resize and this check, so the panel has to be moved during the
    // resize itself.
    EXPECT_EQ(errorPanel->geometry().center().x(), view.rect().center().x());
}

TEST_F(HUDTest, ANewHUDReplacesTheShownOneAndMessagesHideAfterThreeSeconds)
{
    // Real time while the replacement is checked, so a loaded machine cannot hide the new HUD
    // before it is looked at.
    Clock::setTimeScale(1.0);
    FNHUD::showLoading(QStringLiteral("加载中"), &view);
    ASSERT_EQ(FNHUD::shownHUDs().size(), 1);
    // A QPointer turns null when its widget is destroyed, so the waits below prove that the HUD
    // was deleted and not merely hidden.
    QPointer<QWidget> loading = FNHUD::shownHUDs().first();
    EXPECT_EQ(loading->objectName(), QStringLiteral("FNHUDMask"));
    EXPECT_EQ(loading->geometry(), view.rect());
    EXPECT_TRUE(loading->findChild<QWidget*>(QStringLiteral("FNHUDSpinner")));

    FNHUD::showError(QStringLiteral("失败"), &view);
    ASSERT_TRUE(test::waitUntil([&] { return !loading; }, 3000)); // the loading HUD and its mask go
    ASSERT_EQ(FNHUD::shownHUDs().size(), 1);
    FNHUD::hide();
    ASSERT_TRUE(test::waitUntil([] { return FNHUD::shownHUDs().isEmpty(); }, 3000));

    // The loading HUD never hides by itself; an error one does after 3 s of rule time.
    Clock::setTimeScale(0.05); // 3 s become 150 ms
    FNHUD::showError(QStringLiteral("失败"), &view);
    ASSERT_EQ(FNHUD::shownHUDs().size(), 1);
    QPointer<QWidget> error = FNHUD::shownHUDs().first();
    ASSERT_TRUE(test::waitUntil([&] { return !error; }, 3000));
    EXPECT_TRUE(FNHUD::shownHUDs().isEmpty());

    FNHUD::showLoading(QStringLiteral("加载中"), &view);
    QPointer<QWidget> stays = FNHUD::shownHUDs().first();
    // A rule-time timer started after it and set past the 3 s: when it fires, a timed hide of
    // the loading HUD would have come first.
    bool pastThreeSeconds = false;
    // At this scale 4000 ms pass in 200 ms, while a hide after 3 s would come at 150 ms.
    Dispatch::after(4000, [&] { pastThreeSeconds = true; });
    ASSERT_TRUE(test::waitUntil([&] { return pastThreeSeconds; }, 3000));
    EXPECT_TRUE(stays && FNHUD::shownHUDs().contains(stays.data()));
}

TEST_F(HUDTest, NothingWithoutTextOrViewAndTheLoadingMaskSwallowsClicks)
{
    FNHUD::showMessage(QString(), &view);
    FNHUD::showMessage(QStringLiteral("x"), nullptr);
    EXPECT_TRUE(FNHUD::shownHUDs().isEmpty());

    auto* button = new QPushButton(QStringLiteral("b"), &view);
    button->setGeometry(10, 10, 80, 30);
    button->show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    FNHUD::showLoading(QStringLiteral("加载中"), &view);
    // mouseClick() sends the event straight to the widget it is given, so childAt() must pick the
    // topmost one as a real click would. The point lies inside the button, and only a mask above
    // it can take the click.
    QTest::mouseClick(view.childAt(QPoint(20, 20)), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 0);
    FNHUD::hide();
    ASSERT_TRUE(test::waitUntil([] { return FNHUD::shownHUDs().isEmpty(); }, 3000));
    // A message HUD covers only its panel.
    FNHUD::showMessage(QStringLiteral("提示"), &view);
    // The centred panel is far from this corner, so childAt() now finds the button and the same
    // click counts.
    QTest::mouseClick(view.childAt(QPoint(20, 20)), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
}

// ---- popups -----------------------------------------------------------------------------------

TEST(PopupWindow, CentredOverTheParentAndClosedAtLogoutEndingTheModalRun)
{
    // Half the difference in size is added to the parent's corner: 100 + (1000 - 400) / 2 = 400
    // and 100 + (800 - 300) / 2 = 350.
    EXPECT_EQ(MCPopupWindowHelper::positionOver(QRect(100, 100, 1000, 800), QSize(400, 300)), QPoint(400, 350));

    for (QLatin1String notification : { kNotifyOnLogout, kNotifyForceLogout }) {
        SCOPED_TRACE(notification.data());
        auto* dialog = new MCLogoutAutoCloseViewController;
        MCPopupWindowHelper helper;
        // Logout arrives while the modal window runs.
        QTimer::singleShot(50, [notification] {
            NotificationCenter::defaultCenter().post(notification, {});
        });
        // This call returns only once the modal run has ended, so the timer that posts the logout
        // has to be started first.
        QWidget* window = helper.createPopupWindow(QSize(400, 300), dialog, QRect(100, 100, 1000, 800));
        ASSERT_TRUE(window);
        EXPECT_TRUE(helper.windowIsModal());
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->pos(), QPoint(400, 350));
        EXPECT_EQ(dialog->windowHelper(), &helper);
        // Unlike the ordinary window below, the modal one is only hidden by logout and still
        // exists afterwards, so it is deleted here.
        delete window;
    }

    // An ordinary window returns at once and is deleted when logout closes it.
    MCPopupWindowHelper helper;
    auto* browser = new MCLogoutAutoCloseViewController;
    QPointer<QWidget> window = helper.createOtherWindow(QSize(300, 200), browser, QRect(0, 0, 900, 600), true);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(helper.windowIsModal());
    EXPECT_EQ(window->pos(), QPoint(300, 200));
    NotificationCenter::defaultCenter().post(QString(kNotifyOnLogout), {});
    // The deletion may need the event loop, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return !window; }, 3000));
}

// ---- pictures ---------------------------------------------------------------------------------

TEST(ImageHelpers, CropResizeBoundsGreyAndResources)
{
    QImage wide(400, 200, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    // Mark the middle square so the crop shows which part was taken.
    for (int y = 0; y < 200; ++y) {
        for (int x = 100; x < 300; ++x) {
            wide.setPixelColor(x, y, Qt::blue);
        }
    }
    // A square target takes the middle 200 × 200 of the 400 × 200 picture, columns 100 to 299.
    // Both outer columns must be blue, as an off-centre crop would bring in red.
    const QImage square = ImageUtil::toSize(wide, QSize(100, 100));
    EXPECT_EQ(square.size(), QSize(100, 100));
    EXPECT_EQ(square.pixelColor(0, 50), QColor(Qt::blue));
    EXPECT_EQ(square.pixelColor(99, 50), QColor(Qt::blue));
    // The 4:1 target fits a 400 × 100 strip, so only height is cut and the red left edge remains.
    const QImage strip = ImageUtil::toSize(wide, QSize(200, 50)); // full width
    EXPECT_EQ(strip.pixelColor(0, 25), QColor(Qt::red));

    QImage big(3840, 1080, QImage::Format_RGB32);
    big.fill(Qt::green);
    // The bounds keep the proportions: 3840 × 1080 is halved to 1920 × 540. A smaller picture is
    // enlarged to them, so 100 × 50 grows by 19.2 to 1920 × 960.
    EXPECT_EQ(QImage::fromData(ImageUtil::img2dataJPG(big, QSize(1920, 1920))).size(), QSize(1920, 540));
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::green);
    EXPECT_EQ(QImage::fromData(ImageUtil::img2dataJPG(small, QSize(1920, 1920))).size(), QSize(1920, 960));
    // A thin side keeps a pixel.
    for (const auto& [size, sent] : { std::pair(QSize(1, 65535), QSize(1, 1920)), std::pair(QSize(65535, 1), QSize(1920, 1)) }) {
        QImage thin(size, QImage::Format_RGB32);
        thin.fill(Qt::green);
        // Scaling the side of 1 by 1920 / 65535 gives about 0.03, which would round to an empty
        // picture.
        EXPECT_EQ(QImage::fromData(ImageUtil::img2dataJPG(thin, QSize(1920, 1920))).size(), sent);
    }

    // One opaque and one fully transparent pixel show that turning grey evens out the channels but
    // keeps the alpha.
    QImage half(2, 1, QImage::Format_ARGB32);
    half.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    half.setPixelColor(1, 0, QColor(0, 0, 255, 0));
    const QImage grey = ImageUtil::imageToGreyImage(half);
    const QColor first = grey.pixelColor(0, 0);
    EXPECT_EQ(first.red(), first.green());
    EXPECT_EQ(first.green(), first.blue());
    EXPECT_EQ(first.alpha(), 255);
    EXPECT_EQ(grey.pixelColor(1, 0).alpha(), 0);

    EXPECT_FALSE(ImageUtil::loadWithName(QStringLiteral("Status")).isNull());
    EXPECT_FALSE(ImageUtil::loadWithName(QStringLiteral("Status.png.bak")).isNull());
    EXPECT_TRUE(ImageUtil::loadWithName(QStringLiteral("no_such_picture")).isNull());
    const StretchableImage a = ImageUtil::strechableBackgroundImage4Send();
    const StretchableImage b = ImageUtil::strechableBackgroundImage4Send();
    EXPECT_FALSE(a.pixmap.isNull());
    // Copies of one QPixmap share a cache key, so different keys mean that each call makes its own
    // pixmap.
    EXPECT_NE(a.pixmap.cacheKey(), b.pixmap.cacheKey());
    EXPECT_EQ(a.capInsets, QMargins(6, 23, 17, 8));
}

// A text is centred in its bounds; the text cell also shortens its rectangle by the offset.
TEST(VerticalCentring, TitleRectangleTable)
{
    // The top moves by half of the spare height: (30 - 16) / 2 = 7. Shortening takes those 7 off
    // the height, leaving 23 and the bottom edge in place. For a text of 30 in 20 the offset is
    // -5, so shortening lengthens the rectangle to 25.
    const struct {
        QRect bounds;
        int textHeight;
        bool shorten;
        QRect expected;
    } cases[] = {
        { QRect(0, 0, 100, 30), 16, true, QRect(0, 7, 100, 23) },
        { QRect(0, 0, 100, 30), 16, false, QRect(0, 7, 100, 30) },
        { QRect(5, 10, 80, 20), 20, true, QRect(5, 10, 80, 20) },
        // Taller than the bounds: starts above the top.
        { QRect(0, 0, 100, 20), 30, false, QRect(0, -5, 100, 20) },
        { QRect(0, 0, 100, 20), 30, true, QRect(0, -5, 100, 25) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCVAlignFix::titleRect(c.bounds, c.bounds, c.textHeight, c.shorten), c.expected)
            << c.textHeight << (c.shorten ? " shortened" : "");
    }

    VerticallyCenteredTextFieldCell cell(QStringLiteral("居中 Centred"));
    cell.resize(120, 40);
    const QRect rect = cell.titleRect();
    const int textHeight = cell.fontMetrics().height();
    EXPECT_NEAR(rect.top(), (40 - textHeight) / 2, 1);
    // The cell uses the shortened form, so its rectangle starts lower but still ends at the bottom
    // of the contents.
    EXPECT_EQ(rect.bottom(), cell.contentsRect().bottom());
}
