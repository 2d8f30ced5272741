// The hot keys: the key table, matching, per-user storage, the settings screen, Escape, and a
// grab refused on an X11 display of the test's own.

#include "AppFixture.h"

#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/MCHomeSideBarVC.h"
#include "shell/MCHomeWC.h"
#include "shell/MCKeyHelper.h"
#include "shell/MCKeySettingVC.h"
#include "shell/ShellEnvironment.h"

#include <platform/Dispatch.h>
#include <platform/UserDefaults.h>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <XvfbDisplay.h>

#include <X11/Xlib.h>
#include <HudText.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Option plus Shift, the modifiers both default shortcuts use: key code 7 (X) for capture and 6
// (Z) for focus.
constexpr quint32 kAltShift = HotKeyValue::kOption | HotKeyValue::kShift;

// Runs what is queued on the main loop now (a queued minimise included) and returns.
void drainMainQueue()
{
    bool reached = false;
    Dispatch::main([&] { reached = true; });
    ASSERT_TRUE(waitUntil([&] { return reached; }, 2000));
}

class HotKeyTest : public AppFixture {
protected:
    // The base fixture has to be up before the login. The login supplies the user id that the
    // stored shortcut names are built from, so the storage tests depend on it.
    void SetUp() override
    {
        AppFixture::SetUp();
        logIn();
    }
    // The key helper is one shared instance for the whole process. Monitors or a display name left
    // behind would carry over into the next test, so both are reset before the base fixture goes
    // down.
    void TearDown() override
    {
        MCKeyHelper::sharedInstance().removeMonitor();
        MCKeyHelper::sharedInstance().setDisplayForTesting({});
        UICommon::hideLoading();
        AppFixture::TearDown();
    }
    // Changes the current user by writing the user info directly, with no server login. Stored
    // shortcut names follow at once, but the shortcuts in force change only at the next
    // addMonitor().
    static void actAs(const QString& userId)
    {
        CLNCommonConfig::setUserInfo(userId, QStringLiteral("t"), QStringLiteral("s"), QStringLiteral("corvanel"), {}, {}, {}, 0);
    }
};

} // namespace

TEST(HotKeyValueTest, KeyTableMatchesStoredCodesQtKeysAndX11Symbols)
{
    struct Row {
        quint32 keyCode;
        int qtKey;
        quint32 keysym;
    };
    // Code 0 is the A key, so 0 from keyCodeForQtKey is a real answer and not a miss. Letters map
    // to their lower-case symbol: Shift is carried in the flags, never in the key.
    const Row rows[] = {
        { 6, Qt::Key_Z, 'z' }, { 7, Qt::Key_X, 'x' }, { 0, Qt::Key_A, 'a' }, { 29, Qt::Key_0, '0' },
        { 53, Qt::Key_Escape, 0xff1b }, { 122, Qt::Key_F1, 0xffbe }, { 111, Qt::Key_F12, 0xffc9 },
        { 49, Qt::Key_Space, ' ' }, { 126, Qt::Key_Up, 0xff52 },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(HotKeyValue::qtKeyForKeyCode(row.keyCode), row.qtKey) << row.keyCode;
        EXPECT_EQ(HotKeyValue::keyCodeForQtKey(row.qtKey), row.keyCode) << row.keyCode;
        EXPECT_EQ(HotKeyValue::keysymForKeyCode(row.keyCode), row.keysym) << row.keyCode;
    }
    EXPECT_FALSE(HotKeyValue::qtKeyForKeyCode(10)); // a code of no key here
    EXPECT_FALSE(HotKeyValue::keyCodeForQtKey(Qt::Key_VolumeUp));

    // Key events: modifiers become flags, and only the four modifiers count.
    EXPECT_EQ(HotKeyValue::fromKeyEvent(Qt::Key_X, Qt::AltModifier | Qt::ShiftModifier), HotKeyValue::make(7, kAltShift));
    EXPECT_EQ(HotKeyValue::fromKeyEvent(Qt::Key_Z, Qt::ControlModifier | Qt::MetaModifier),
        HotKeyValue::make(6, HotKeyValue::kControl | HotKeyValue::kCommand));
    // make() masks the flags itself, so the extra bits 0x100 and 0x10000 are gone before any
    // comparison. Two values for the same keys then compare equal wherever they came from.
    EXPECT_EQ(HotKeyValue::make(7, kAltShift | 0x100 | 0x10000).modifierFlags, kAltShift);
    EXPECT_EQ(HotKeyValue::make(7, kAltShift).sequence(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_X));
    EXPECT_TRUE(HotKeyValue {}.sequence().isEmpty());
}

// fromMap() keeps two outcomes apart: nullopt for an entry it can't read, and an empty HotKeyValue
// for a shortcut the user cleared. Mixing them up would bring a cleared shortcut back as the
// default.
TEST(HotKeyValueTest, StoredDictionariesAreReadOnlyWhenWhole)
{
    struct Case {
        const char* what;
        QVariant stored;
        std::optional<HotKeyValue> expected;
    };
    const QString code = QStringLiteral("keyCode");
    const QString flags = QStringLiteral("modifierFlags");
    // 655360 is 0xa0000 in decimal, so the number, text and double rows all describe the same
    // flags. 7.0 is accepted as 7, while 7.5 is refused rather than rounded to a neighbouring key.
    const Case cases[] = {
        { "numbers", QVariantMap { { code, 6 }, { flags, 0xa0000 } }, HotKeyValue::make(6, 0xa0000) },
        { "numbers as text", QVariantMap { { code, QStringLiteral("7") }, { flags, QStringLiteral("655360") } },
            HotKeyValue::make(7, 0xa0000) },
        { "whole doubles", QVariantMap { { code, 7.0 }, { flags, 655360.0 } }, HotKeyValue::make(7, 0xa0000) },
        { "cleared", QVariantMap { { code, 0 }, { flags, 0 } }, HotKeyValue {} },
        { "flags missing", QVariantMap { { code, 7 } }, std::nullopt },
        { "not a number", QVariantMap { { code, QStringLiteral("x") }, { flags, 0 } }, std::nullopt },
        { "a fraction", QVariantMap { { code, 7.5 }, { flags, 0 } }, std::nullopt },
        { "negative", QVariantMap { { code, -1 }, { flags, 0 } }, std::nullopt },
        { "not a dictionary", QStringLiteral("alt+x"), std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HotKeyValue::fromMap(c.stored), c.expected) << c.what;
    }
}

TEST_F(HotKeyTest, KeysMatchTheValuesInForceAndEscapeAlways)
{
    MCKeyHelper& helper = MCKeyHelper::sharedInstance();
    // With nothing stored under either name, addMonitor() falls back to the default shortcuts,
    // which the table below relies on.
    UserDefaults::standard().remove(MCKeyHelper::key4screensnap());
    UserDefaults::standard().remove(MCKeyHelper::key4focus());
    helper.addMonitor();
    struct Case {
        quint32 keyCode;
        quint32 flags;
        // What _keyTypeWithKeyCode returns: 1 for Escape, 2 for focus, 3 for capture, 0 for no
        // match.
        int type;
    };
    // The modifiers must match exactly. X with Option alone lacks Shift and gives 0, and Z with
    // Control added to Option and Shift gives 0 as well.
    const Case defaults[] = {
        { 53, 0, 1 }, { 53, HotKeyValue::kCommand, 1 }, // Escape, whatever the flags
        { 7, kAltShift, 3 }, { 7, kAltShift | 0x100, 3 }, // capture; other flags masked off
        { 6, kAltShift, 2 }, // focus
        { 7, HotKeyValue::kOption, 0 }, { 6, kAltShift | HotKeyValue::kControl, 0 }, { 8, kAltShift, 0 }, { 0, 0, 0 },
    };
    for (const Case& c : defaults) {
        EXPECT_EQ(helper._keyTypeWithKeyCode(c.keyCode, c.flags), c.type) << c.keyCode << "/" << c.flags;
    }
    // A cleared capture shortcut matches nothing, not even "no key".
    MCKeyHelper::storeValue(MCKeyHelper::key4screensnap(), {});
    // Storing a value doesn't touch the one in force. Calling addMonitor() again reloads both
    // shortcuts, with no removeMonitor() needed first.
    helper.addMonitor();
    EXPECT_EQ(helper._keyTypeWithKeyCode(7, kAltShift), 0);
    // A cleared shortcut is code 0 with flags 0, exactly what is passed here. A plain comparison
    // would report a capture, so an empty shortcut must be ruled out before matching.
    EXPECT_EQ(helper._keyTypeWithKeyCode(0, 0), 0);
    EXPECT_EQ(helper.screenSnapState(), MCKeyHelper::HotKeyState::Off);
    EXPECT_EQ(helper._keyTypeWithKeyCode(6, kAltShift), 2);
}

TEST_F(HotKeyTest, ShortcutsAreStoredPerUser)
{
    const QString a = QString::fromLatin1(testserver::kDemoAccount.userId);
    const HotKeyValue altF = HotKeyValue::make(3, HotKeyValue::kOption);
    MCKeyHelper::storeValue(MCKeyHelper::key4focus(), altF);
    EXPECT_EQ(MCKeyHelper::key4focus(), a + QStringLiteral("_key_focus"));
    // The stored form is a dictionary with the two entries that fromMap() reads back.
    EXPECT_EQ(UserDefaults::standard().mapValue(MCKeyHelper::key4focus()),
        (QVariantMap { { QStringLiteral("keyCode"), 3u }, { QStringLiteral("modifierFlags"), quint32(HotKeyValue::kOption) } }));

    // The second user has no focus key stored, so the default applies and the first user's
    // Option+F must not show through.
    actAs(QStringLiteral("u1003"));
    MCKeyHelper::sharedInstance().addMonitor();
    EXPECT_EQ(MCKeyHelper::sharedInstance().shortcutFocus(), MCKeyHelper::defaultFocus());
    // A stored value that is not a dictionary counts as unreadable, and loading falls back to the
    // default instead of leaving capture without a key.
    UserDefaults::standard().setValue(MCKeyHelper::key4screensnap(), QStringLiteral("garbage"));
    MCKeyHelper::sharedInstance().addMonitor();
    EXPECT_EQ(MCKeyHelper::sharedInstance().shortcutScreenSnap(), MCKeyHelper::defaultScreenSnap());

    actAs(a);
    MCKeyHelper::sharedInstance().addMonitor();
    EXPECT_EQ(MCKeyHelper::sharedInstance().shortcutFocus(), altF);
    EXPECT_EQ(MCKeyHelper::sharedInstance().shortcutScreenSnap(), MCKeyHelper::defaultScreenSnap());
}

TEST_F(HotKeyTest, TheSettingsScreenRefusesADuplicateAndAppliesOnClose)
{
    UserDefaults::standard().remove(MCKeyHelper::key4screensnap());
    UserDefaults::standard().remove(MCKeyHelper::key4focus());
    MCKeyHelper::sharedInstance().addMonitor();
    // The QPointer turns null when the screen is deleted, and is used again for the second screen
    // below.
    QPointer<MCKeySettingVC> screen = new MCKeySettingVC;
    screen->show();
    EXPECT_FALSE(MCKeyHelper::sharedInstance().isMonitoring()) << "off while keys are recorded";
    MCShortcutRecorder* focus = screen->shortcutFocus();
    EXPECT_EQ(screen->shortcutScreenSnap()->value(), MCKeyHelper::defaultScreenSnap());
    EXPECT_EQ(focus->value(), MCKeyHelper::defaultFocus());

    // Without Alt nothing is taken.
    QTest::mouseClick(focus, Qt::LeftButton);
    ASSERT_TRUE(focus->isRecording());
    // The refused key doesn't end the recording: Alt+K below is taken without another click.
    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(focus->value(), MCKeyHelper::defaultFocus());

    // The capture shortcut again: refused, and focus keeps the key it had, shown and stored.
    const HotKeyValue altK = HotKeyValue::make(40, HotKeyValue::kOption);
    QTest::keyClick(focus, Qt::Key_K, Qt::AltModifier);
    ASSERT_EQ(focus->value(), altK);
    QTest::mouseClick(focus, Qt::LeftButton);
    QTest::keyClick(focus, Qt::Key_X, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(windowHudTexts().contains(QStringLiteral("快捷键重复")));
    EXPECT_EQ(focus->value(), altK);
    // The empty fallback makes the check strict: a missing entry would come back as no key and
    // fail, instead of passing as Alt+K.
    EXPECT_EQ(MCKeyHelper::storedValue(MCKeyHelper::key4focus(), {}), altK);
    // The same for the capture recorder refusing the focus key.
    QTest::mouseClick(screen->shortcutScreenSnap(), Qt::LeftButton);
    // Alt+K is stored for focus but not yet in force, where focus is still Alt+Shift+Z. The
    // duplicate check must therefore use the newly recorded keys, not those the helper has loaded.
    QTest::keyClick(screen->shortcutScreenSnap(), Qt::Key_K, Qt::AltModifier);
    EXPECT_EQ(screen->shortcutScreenSnap()->value(), MCKeyHelper::defaultScreenSnap());
    // This entry was removed at the start, so with an empty fallback the check passes only if the
    // default has really been written to storage.
    EXPECT_EQ(MCKeyHelper::storedValue(MCKeyHelper::key4screensnap(), {}), MCKeyHelper::defaultScreenSnap());

    // A new one is stored at once and in force once the screen closes.
    QTest::mouseClick(focus, Qt::LeftButton);
    QTest::keyClick(focus, Qt::Key_J, Qt::AltModifier);
    EXPECT_EQ(MCKeyHelper::storedValue(MCKeyHelper::key4focus(), {}), HotKeyValue::make(38, HotKeyValue::kOption));
    EXPECT_EQ(MCKeyHelper::sharedInstance().shortcutFocus(), MCKeyHelper::defaultFocus());
    // Destroying the screen starts the monitors again, and that start is what loads Alt+J from
    // storage.
    delete screen;
    EXPECT_TRUE(MCKeyHelper::sharedInstance().isMonitoring());
    EXPECT_EQ(MCKeyHelper::sharedInstance().shortcutFocus(), HotKeyValue::make(38, HotKeyValue::kOption));

    // Backspace clears a recorder.
    screen = new MCKeySettingVC;
    screen->show();
    QTest::mouseClick(screen->shortcutScreenSnap(), Qt::LeftButton);
    QTest::keyClick(screen->shortcutScreenSnap(), Qt::Key_Backspace);
    // Here the fallback is the default, so getting no key proves that an empty shortcut was
    // stored. Had the entry merely been removed, the default would have come back.
    EXPECT_TRUE(MCKeyHelper::storedValue(MCKeyHelper::key4screensnap(), MCKeyHelper::defaultScreenSnap()).isNone());
    delete screen;
    EXPECT_EQ(MCKeyHelper::sharedInstance().screenSnapState(), MCKeyHelper::HotKeyState::Off);
}

TEST_F(HotKeyTest, ThePopupOpensOnceAndClosesWithoutAWindowFrame)
{
    // The monitors start out running, so finding them on at the end of each round means that
    // closing the popup restored them.
    MCKeyHelper::sharedInstance().addMonitor();
    QMainWindow window;
    window.show();
    struct Way {
        const char* what;
        std::function<void(MCKeySettingVC*)> close;
    };
    const Way ways[] = {
        { "close button", [](MCKeySettingVC* screen) {
             auto* button = screen->findChild<QPushButton*>(QStringLiteral("btnClose"));
             // A failed ASSERT leaves only this lambda. The loop then goes on to wait for the
             // popup and fails there too.
             ASSERT_TRUE(button);
             QTest::mouseClick(button, Qt::LeftButton);
         } },
        { "Escape", [](MCKeySettingVC* screen) { QTest::keyClick(screen->shortcutFocus(), Qt::Key_Escape); } },
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        QPointer<MCKeySettingVC> screen = MCKeySettingVC::showInParent(&window);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen->window()));
        EXPECT_EQ(MCKeySettingVC::showInParent(&window), screen.data()) << "the open popup comes forward";
        EXPECT_FALSE(MCKeyHelper::sharedInstance().isMonitoring());
        // Escape while recording ends the recording only.
        QTest::mouseClick(screen->shortcutFocus(), Qt::LeftButton);
        ASSERT_TRUE(screen->shortcutFocus()->isRecording());
        QTest::keyClick(screen->shortcutFocus(), Qt::Key_Escape);
        EXPECT_FALSE(screen->shortcutFocus()->isRecording());
        EXPECT_TRUE(screen->isVisible());
        // Recording has ended by now, so in the Escape round this second press reaches the popup
        // and closes it.
        way.close(screen);
        // The popup is deleted through the event loop, not inside the click or key press, so the
        // test has to wait for the pointer to turn null.
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }, 3000));
        EXPECT_TRUE(MCKeyHelper::sharedInstance().isMonitoring()) << "the hot keys are back once it closed";
    }
}

TEST_F(HotKeyTest, WithoutX11TheFocusKeyWorksInsideTheClient)
{
    UserDefaults::standard().remove(MCKeyHelper::key4focus());
    QMainWindow window;
    window.setCentralWidget(new QLineEdit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    MCKeyHelper& helper = MCKeyHelper::sharedInstance();
    helper.addMonitor();
    // No display name is given to the helper in this test, so no global grab is made and the key
    // counts only while a window of the client has the keyboard.
    EXPECT_EQ(helper.focusState(), MCKeyHelper::HotKeyState::InAppOnly);
    EXPECT_EQ(MCKeySettingVC::stateText(helper.focusState()), QStringLiteral("当前桌面不支持全局热键，仅在本程序窗口内有效"));

    int highlights = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        QString(kNotifySidebarShouldHighlightDialog), [&](const Notification&) { ++highlights; });
    QTest::keyClick(window.centralWidget(), Qt::Key_Z, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(highlights, 1);
    // In whisper mode the focus key does nothing.
    MCHomeSideBarVC bar; // follows whisper mode
    // The side bar has to exist before this post, because it is the observer that turns the
    // notification into the state isSecretMode() reports.
    NotificationCenter::defaultCenter().post(kNotifyTurnOnSecretMode);
    ASSERT_TRUE(MCHomeSideBarVC::isSecretMode());
    QTest::keyClick(window.centralWidget(), Qt::Key_Z, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(highlights, 1);
    // isSecretMode() is static, so the mode would outlast this test. It is switched off while the
    // bar is still there to hear it.
    NotificationCenter::defaultCenter().post(kNotifyTurnOffSecretMode);
    // The observer holds a reference to the local counter, so it must be gone before the function
    // returns.
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(HotKeyTest, EscapeMinimisesOnlyWhenNothingFocusedUsedIt)
{
    // A field that uses Escape itself (as a completer or an input method does).
    struct UsesEscape : QLineEdit {
        // Accepting the event without calling the base class marks Escape as used. A plain
        // QLineEdit ignores the key, which lets it travel on to the parents.
        void keyPressEvent(QKeyEvent* event) override
        {
            if (event->key() == Qt::Key_Escape) {
                event->accept();
                return;
            }
            QLineEdit::keyPressEvent(event);
        }
    };
    MCHomeWC window { ShellEnvironment {} };
    auto* central = new QWidget;
    auto* using_ = new UsesEscape;
    // The local struct inherits no constructor that takes a parent, so the parent is set
    // separately. The window later owns both fields through the central widget.
    using_->setParent(central);
    auto* plain = new QLineEdit(central);
    window.setCentralWidget(central);
    window.show();
    MCKeyHelper::sharedInstance().addMonitor();

    QTest::keyClick(using_, Qt::Key_Escape);
    // Minimising is queued on the main loop, not done inside the key press. Without draining the
    // queue, the check below would pass even if a minimise were still waiting.
    drainMainQueue();
    EXPECT_FALSE(window.isMinimized());
    QTest::keyClick(plain, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return window.isMinimized(); }, 3000));

    // Logged out (monitors off): Escape leaves the window alone.
    window.showNormal();
    MCKeyHelper::sharedInstance().removeMonitor();
    QTest::keyClick(plain, Qt::Key_Escape);
    drainMainQueue();
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(HotKeyTest, AGrabRefusedOnTheDisplayIsShownInTheSettingsScreen)
{
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.start());
    // Another program holds Alt+Shift+Z.
    Display* other = XOpenDisplay(xvfb.name().constData());
    ASSERT_TRUE(other);
    // Key codes depend on the X server, so the code for z is looked up on this display. Mod1 is
    // the usual modifier bit for Alt.
    XGrabKey(other, XKeysymToKeycode(other, 'z'), Mod1Mask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync,
        GrabModeAsync);
    // Xlib only buffers the grab request. XSync sends it and waits until the server has handled
    // it, so the key is surely taken before the helper asks for it.
    XSync(other, False);

    UserDefaults::standard().remove(MCKeyHelper::key4screensnap());
    UserDefaults::standard().remove(MCKeyHelper::key4focus());
    MCKeyHelper& helper = MCKeyHelper::sharedInstance();
    // The name must be set before addMonitor(), which makes its grabs on that display.
    helper.setDisplayForTesting(xvfb.name());
    helper.addMonitor();
    EXPECT_EQ(helper.screenSnapState(), MCKeyHelper::HotKeyState::Global);
    // X lets only one client grab a given key and modifier combination on a window. The two
    // shortcuts are grabbed independently, so the refused Z leaves the capture key global.
    EXPECT_EQ(helper.focusState(), MCKeyHelper::HotKeyState::Refused);

    auto screen = std::make_unique<MCKeySettingVC>();
    // A global shortcut needs no remark, so its status text stays empty. Only the refused one
    // explains itself.
    EXPECT_TRUE(screen->screenSnapStatus()->text().isEmpty());
    EXPECT_EQ(screen->focusStatus()->text(), QStringLiteral("该快捷键已被其他程序占用，仅在本程序窗口内有效"));
    screen.reset();

    // Once the other program lets go, the next start of the monitors grabs it.
    XUngrabKey(other, AnyKey, AnyModifier, DefaultRootWindow(other));
    // As with the grab, the release must have reached the server before the helper tries again.
    XSync(other, False);
    helper.addMonitor();
    EXPECT_EQ(helper.focusState(), MCKeyHelper::HotKeyState::Global);
    // The grabs are given up while the test's display still exists. TearDown() would come too
    // late, since it runs after the local display object is destroyed.
    helper.removeMonitor();
    XCloseDisplay(other);
}
