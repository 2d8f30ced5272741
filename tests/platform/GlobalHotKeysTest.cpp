// Global hot keys on a display of the test's own (Xvfb): what is grabbed, what another
// program holding a combination does to the grab, and which key presses fire.
#include <platform/GlobalHotKeys.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <TestSupport.h>
#include <XvfbDisplay.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using corvanel::GlobalHotKeys;
using corvanel::test::waitUntil;
using corvanel::test::XvfbDisplay;

namespace {

// Xlib hands its error handler no user data, so the code of the last error travels through this
// global.
int g_otherError = 0;
int recordOtherError(Display*, XErrorEvent* event)
{
    g_otherError = event->error_code;
    return 0;
}

// Another program on the same display, by raw Xlib.
class OtherClient {
public:
    explicit OtherClient(const QByteArray& name)
        : m_display(XOpenDisplay(name.constData()))
    {
    }
    ~OtherClient()
    {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    bool valid() const { return m_display != nullptr; }

    // Whether this client may grab the key with exactly these X modifiers (kept when it may).
    bool grab(KeySym sym, unsigned int mods)
    {
        // XGrabKey waits for no answer; a refusal comes back later as an X error. This first XSync
        // gets errors of earlier requests out of the way before the handler is swapped. The second
        // makes the server answer the grab, so the old handler may be put back only after it.
        XSync(m_display, False);
        g_otherError = 0;
        XErrorHandler previous = XSetErrorHandler(recordOtherError);
        XGrabKey(m_display, XKeysymToKeycode(m_display, sym), mods, DefaultRootWindow(m_display), False,
            GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return g_otherError == 0;
    }
    void ungrabAll()
    {
        // Releases the grabs of this client only; those held through another connection stay.
        XUngrabKey(m_display, AnyKey, AnyModifier, DefaultRootWindow(m_display));
        XSync(m_display, False);
    }
    void key(KeySym sym, bool down)
    {
        // XTest events pass through the server like real key strokes, so they trigger grabs held
        // by other clients. The flush only sends the event; press() waits for the server with its
        // closing XSync.
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), down ? True : False, CurrentTime);
        XFlush(m_display);
    }
    // Presses the modifiers, the key (twice: a held key's repeat), and lets go again.
    void press(const QList<KeySym>& modifiers, KeySym sym, int presses = 1)
    {
        for (KeySym m : modifiers) {
            key(m, true);
        }
        for (int i = 0; i < presses; ++i) {
            key(sym, true);
        }
        // One release follows any number of presses, because a key that came up between them would
        // count as pressed anew.
        key(sym, false);
        for (KeySym m : modifiers) {
            key(m, false);
        }
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

class GlobalHotKeysTest : public ::testing::Test {
protected:
    // Each test gets a server of its own, so grabs cannot leak from one test into the next.
    void SetUp() override { ASSERT_TRUE(xvfb.start()) << "Xvfb did not start"; }
    XvfbDisplay xvfb;
};

} // namespace

TEST(GlobalHotKeysNoDisplay, WithoutADisplayNothingIsGrabbed)
{
    GlobalHotKeys keys(QByteArrayLiteral(":4999"));
    EXPECT_FALSE(keys.available());
    EXPECT_EQ(keys.add(1, XK_x, GlobalHotKeys::Alt | GlobalHotKeys::Shift), GlobalHotKeys::Result::NoDisplay);
}

// X matches a grab's modifiers exactly: a grab for Alt+Shift alone does not fire while CapsLock or
// NumLock is on. One combination therefore takes four grabs, and a second client probes each of
// them by trying to take it.
TEST_F(GlobalHotKeysTest, GrabsOnlyTheCombinationWithEveryLockVariant)
{
    GlobalHotKeys keys(xvfb.name());
    ASSERT_TRUE(keys.available());
    ASSERT_EQ(keys.add(1, XK_x, GlobalHotKeys::Alt | GlobalHotKeys::Shift), GlobalHotKeys::Result::Grabbed);

    OtherClient other(xvfb.name());
    ASSERT_TRUE(other.valid());
    struct Case {
        const char* what;
        KeySym sym;
        unsigned int mods;
        // True where the other client is expected to get the grab, meaning that GlobalHotKeys does
        // not hold it.
        bool free;
    };
    const Case cases[] = {
        { "the combination", XK_x, Mod1Mask | ShiftMask, false },
        { "with CapsLock", XK_x, Mod1Mask | ShiftMask | LockMask, false },
        { "with NumLock", XK_x, Mod1Mask | ShiftMask | Mod2Mask, false },
        { "with both locks", XK_x, Mod1Mask | ShiftMask | LockMask | Mod2Mask, false },
        { "the key alone", XK_x, 0, true },
        { "another modifier set", XK_x, ControlMask | ShiftMask, true },
        { "another key", XK_y, Mod1Mask | ShiftMask, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(other.grab(c.sym, c.mods), c.free) << c.what;
    }
    // The probes that succeeded are still held by this client and are given back here.
    other.ungrabAll();

    keys.removeAll();
    // The two sides use separate connections, so the grab succeeds only if the release has already
    // reached the server.
    EXPECT_TRUE(other.grab(XK_x, Mod1Mask | ShiftMask)) << "released by removeAll";
}

TEST_F(GlobalHotKeysTest, ACombinationHeldElsewhereIsReportedTaken)
{
    OtherClient other(xvfb.name());
    ASSERT_TRUE(other.valid());
    ASSERT_TRUE(other.grab(XK_z, Mod1Mask | ShiftMask | LockMask)); // only one variant is held

    GlobalHotKeys keys(xvfb.name());
    // Adding is all or nothing: the CapsLock variant held by the other client is enough to refuse
    // the whole combination.
    EXPECT_EQ(keys.add(2, XK_z, GlobalHotKeys::Alt | GlobalHotKeys::Shift), GlobalHotKeys::Result::Taken);
    // The variants that had succeeded were let go again.
    EXPECT_TRUE(other.grab(XK_z, Mod1Mask | ShiftMask));
    other.ungrabAll();
    // A refused add leaves nothing behind under id 2, so the same call works once the other client
    // has let go.
    EXPECT_EQ(keys.add(2, XK_z, GlobalHotKeys::Alt | GlobalHotKeys::Shift), GlobalHotKeys::Result::Grabbed);
}

TEST_F(GlobalHotKeysTest, PressesFireOnceEvenWhenTheKeyRepeats)
{
    GlobalHotKeys keys(xvfb.name());
    ASSERT_EQ(keys.add(7, XK_x, GlobalHotKeys::Alt | GlobalHotKeys::Shift), GlobalHotKeys::Result::Grabbed);
    ASSERT_EQ(keys.add(6, XK_z, GlobalHotKeys::Alt | GlobalHotKeys::Shift), GlobalHotKeys::Result::Grabbed);
    QSignalSpy fired(&keys, &GlobalHotKeys::activated);
    OtherClient typist(xvfb.name());
    ASSERT_TRUE(typist.valid());

    typist.press({ XK_Alt_L, XK_Shift_L }, XK_x, 3); // held: two repeats
    // Waiting for each signal before typing on keeps one press from running into the next.
    ASSERT_TRUE(waitUntil([&] { return fired.count() >= 1; }, 5000));
    typist.press({ XK_Alt_L, XK_Shift_L }, XK_z);
    ASSERT_TRUE(waitUntil([&] { return fired.count() >= 2; }, 5000));
    // Keys outside the grabs never reach the layer; a marker press closes the sequence.
    typist.press({ XK_Shift_L }, XK_x);
    typist.press({ XK_Alt_L, XK_Shift_L }, XK_y);
    typist.press({ XK_Alt_L, XK_Shift_L }, XK_x);
    ASSERT_TRUE(waitUntil([&] { return fired.count() >= 3; }, 5000));
    QList<int> ids;
    for (const QList<QVariant>& call : fired) {
        ids.append(call.at(0).toInt());
    }
    // The ids stand for x, z and the marker x. Had the two repeats fired as well, the list would
    // read 7, 7, 7, 6, 7; a signal from the ungrabbed presses would stand before the last 7.
    EXPECT_EQ(ids, (QList<int> { 7, 6, 7 }));
}
