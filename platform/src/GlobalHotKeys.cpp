#include "platform/GlobalHotKeys.h"

#include "platform/Logger.h"

#include <QSocketNotifier>

#include <set>
#include <vector>

// Xlib's macros (Bool, None, KeyPress, ...) would clash with Qt's names: it comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace corvanel {

namespace {

// Grab errors arrive asynchronously; the handler is set only around our own synchronised calls,
// and errors of other connections of the process still go to their handler.
int g_grabError = 0;
Display* g_grabDisplay = nullptr;
XErrorHandler g_previousHandler = nullptr;

int recordError(Display* display, XErrorEvent* event)
{
    if (display != g_grabDisplay && g_previousHandler) {
        return g_previousHandler(display, event);
    }
    g_grabError = event->error_code;
    return 0;
}

struct Grab {
    int id;
    KeyCode code;
    unsigned int modifiers;
};

} // namespace

struct GlobalHotKeys::Private {
    Display* display = nullptr;
    Window root = 0;
    unsigned int numLock = Mod2Mask;
    QSocketNotifier* notifier = nullptr;
    std::vector<Grab> grabs;
    // Keys held down since their press fired: their auto-repeats do not fire again.
    std::set<KeyCode> held;

    // The lock modifiers that must not change whether a combination matches.
    std::vector<unsigned int> lockVariants() const { return { 0, LockMask, numLock, LockMask | numLock }; }

    void ungrab(const Grab& grab)
    {
        for (unsigned int extra : lockVariants()) {
            XUngrabKey(display, grab.code, grab.modifiers | extra, root);
        }
    }

    // The modifier bit NumLock sits on, read from the keyboard's map.
    unsigned int findNumLock() const
    {
        unsigned int mask = Mod2Mask;
        const KeyCode numLockKey = XKeysymToKeycode(display, XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map || numLockKey == 0) {
            if (map) {
                XFreeModifiermap(map);
            }
            return mask;
        }
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[modifier * map->max_keypermod + k] == numLockKey) {
                    mask = 1u << modifier;
                }
            }
        }
        XFreeModifiermap(map);
        return mask;
    }
};

GlobalHotKeys::GlobalHotKeys(const QByteArray& display, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->display = XOpenDisplay(display.isEmpty() ? nullptr : display.constData());
    if (!d->display) {
        logInfo(QStringLiteral("global hot keys: no X11 display"));
        return;
    }
    d->root = DefaultRootWindow(d->display);
    d->numLock = d->findNumLock();
    // A held key then sends presses only, so a repeat is a press of a key already down.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d->display, True, &supported);
    d->notifier = new QSocketNotifier(ConnectionNumber(d->display), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &GlobalHotKeys::readEvents);
}

GlobalHotKeys::~GlobalHotKeys()
{
    if (d->display) {
        removeAll();
        delete d->notifier;
        XCloseDisplay(d->display);
    }
}

bool GlobalHotKeys::available() const
{
    return d->display != nullptr;
}

GlobalHotKeys::Result GlobalHotKeys::add(int id, quint32 keysym, quint32 modifiers)
{
    if (!d->display) {
        return Result::NoDisplay;
    }
    for (auto it = d->grabs.begin(); it != d->grabs.end();) {
        if (it->id == id) {
            d->ungrab(*it);
            it = d->grabs.erase(it);
        } else {
            ++it;
        }
    }
    const KeyCode code = XKeysymToKeycode(d->display, keysym);
    if (code == 0) {
        return Result::NoSuchKey;
    }
    unsigned int mask = 0;
    mask |= (modifiers & Shift) ? ShiftMask : 0;
    mask |= (modifiers & Control) ? ControlMask : 0;
    mask |= (modifiers & Alt) ? Mod1Mask : 0;
    mask |= (modifiers & Super) ? Mod4Mask : 0;
    const Grab grab { id, code, mask };

    XSync(d->display, False);
    g_grabError = 0;
    g_grabDisplay = d->display;
    XErrorHandler previous = XSetErrorHandler(recordError);
    g_previousHandler = previous;
    for (unsigned int extra : d->lockVariants()) {
        XGrabKey(d->display, code, mask | extra, d->root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(d->display, False);
    const int error = g_grabError;
    if (error != 0) {
        d->ungrab(grab); // the variants that did succeed
        XSync(d->display, False);
    }
    XSetErrorHandler(previous);
    g_grabDisplay = nullptr;
    g_previousHandler = nullptr;
    // Events the synchronisation read into Xlib's queue would not wake the socket notifier.
    QMetaObject::invokeMethod(this, &GlobalHotKeys::readEvents, Qt::QueuedConnection);
    if (error != 0) {
        return Result::Taken;
    }
    d->grabs.push_back(grab);
    return Result::Grabbed;
}

void GlobalHotKeys::removeAll()
{
    if (!d->display) {
        return;
    }
    for (const Grab& grab : d->grabs) {
        d->ungrab(grab);
    }
    d->grabs.clear();
    d->held.clear();
    // Released once this returns, so another program (or a new setting) can take the keys.
    XSync(d->display, False);
    QMetaObject::invokeMethod(this, &GlobalHotKeys::readEvents, Qt::QueuedConnection);
}

void GlobalHotKeys::readEvents()
{
    const unsigned int ignored = LockMask | d->numLock;
    while (XPending(d->display) > 0) {
        XEvent event;
        XNextEvent(d->display, &event);
        if (event.type == KeyRelease) {
            d->held.erase(static_cast<KeyCode>(event.xkey.keycode));
            continue;
        }
        if (event.type != KeyPress) {
            continue;
        }
        const auto code = static_cast<KeyCode>(event.xkey.keycode);
        const unsigned int state = event.xkey.state & ~ignored & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
        if (!d->held.insert(code).second) {
            continue; // auto-repeat
        }
        for (const Grab& grab : d->grabs) {
            if (grab.code == code && grab.modifiers == state) {
                emit activated(grab.id);
                break;
            }
        }
    }
}

} // namespace corvanel
