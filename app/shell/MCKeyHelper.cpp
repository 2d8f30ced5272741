/*
 * Turns the stored shortcuts of the current user into live key bindings and carries out what they
 * ask for. HotKeyValue converts between the stored map, the key table, Qt keys and X11 symbols.
 * MCKeyHelper reads two values in addMonitor(), binds each through install() as an in-app shortcut
 * and, where it can, a desktop grab, and sends both kinds of press through _procKeyCode() to one
 * of two actions. A newly stored value takes effect only at the next addMonitor().
 */
#include "shell/MCKeyHelper.h"

#include "shell/AppNotifications.h"
#include "shell/MCHomeSideBarVC.h"
#include "shell/MCHomeWC.h"
#include "shell/SettingsKeys.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <platform/Dispatch.h>
#include <platform/GlobalHotKeys.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QApplication>
#include <QShortcut>
#include <QWidget>

namespace {

// One row ties a stored key code to its Qt key and X11 symbol. The lookups below return the first
// match, so codes and Qt keys must stay unique.
struct KeyRow {
    quint32 keyCode;
    int qtKey;
    quint32 keysym;
};

// Stored key codes of the keys a hot key may use, with their Qt keys and X11 key symbols
// (letters as their lower-case symbols, which is how the keyboard map names them).
constexpr KeyRow kKeys[] = {
    { 0, Qt::Key_A, 'a' }, { 1, Qt::Key_S, 's' }, { 2, Qt::Key_D, 'd' }, { 3, Qt::Key_F, 'f' },
    { 4, Qt::Key_H, 'h' }, { 5, Qt::Key_G, 'g' }, { 6, Qt::Key_Z, 'z' }, { 7, Qt::Key_X, 'x' },
    { 8, Qt::Key_C, 'c' }, { 9, Qt::Key_V, 'v' }, { 11, Qt::Key_B, 'b' }, { 12, Qt::Key_Q, 'q' },
    { 13, Qt::Key_W, 'w' }, { 14, Qt::Key_E, 'e' }, { 15, Qt::Key_R, 'r' }, { 16, Qt::Key_Y, 'y' },
    { 17, Qt::Key_T, 't' }, { 18, Qt::Key_1, '1' }, { 19, Qt::Key_2, '2' }, { 20, Qt::Key_3, '3' },
    { 21, Qt::Key_4, '4' }, { 22, Qt::Key_6, '6' }, { 23, Qt::Key_5, '5' }, { 24, Qt::Key_Equal, '=' },
    { 25, Qt::Key_9, '9' }, { 26, Qt::Key_7, '7' }, { 27, Qt::Key_Minus, '-' }, { 28, Qt::Key_8, '8' },
    { 29, Qt::Key_0, '0' }, { 30, Qt::Key_BracketRight, ']' }, { 31, Qt::Key_O, 'o' }, { 32, Qt::Key_U, 'u' },
    { 33, Qt::Key_BracketLeft, '[' }, { 34, Qt::Key_I, 'i' }, { 35, Qt::Key_P, 'p' }, { 36, Qt::Key_Return, 0xff0d },
    { 37, Qt::Key_L, 'l' }, { 38, Qt::Key_J, 'j' }, { 39, Qt::Key_Apostrophe, '\'' }, { 40, Qt::Key_K, 'k' },
    { 41, Qt::Key_Semicolon, ';' }, { 42, Qt::Key_Backslash, '\\' }, { 43, Qt::Key_Comma, ',' },
    { 44, Qt::Key_Slash, '/' }, { 45, Qt::Key_N, 'n' }, { 46, Qt::Key_M, 'm' }, { 47, Qt::Key_Period, '.' },
    { 48, Qt::Key_Tab, 0xff09 }, { 49, Qt::Key_Space, ' ' }, { 50, Qt::Key_QuoteLeft, '`' },
    { 51, Qt::Key_Backspace, 0xff08 }, { 53, Qt::Key_Escape, 0xff1b },
    { 96, Qt::Key_F5, 0xffc2 }, { 97, Qt::Key_F6, 0xffc3 }, { 98, Qt::Key_F7, 0xffc4 }, { 99, Qt::Key_F3, 0xffc0 },
    { 100, Qt::Key_F8, 0xffc5 }, { 101, Qt::Key_F9, 0xffc6 }, { 103, Qt::Key_F11, 0xffc8 },
    { 109, Qt::Key_F10, 0xffc7 }, { 111, Qt::Key_F12, 0xffc9 }, { 118, Qt::Key_F4, 0xffc1 },
    { 120, Qt::Key_F2, 0xffbf }, { 122, Qt::Key_F1, 0xffbe },
    { 123, Qt::Key_Left, 0xff51 }, { 124, Qt::Key_Right, 0xff53 }, { 125, Qt::Key_Down, 0xff54 },
    { 126, Qt::Key_Up, 0xff52 },
};

// These ids equal the results 3 and 2 of _keyTypeWithKeyCode(). The handler in addMonitor() takes
// an id other than kScreenSnapId as the focus key, so a third hot key needs its own branch there.
constexpr int kScreenSnapId = 3;
constexpr int kFocusId = 2;

const QString kKeyCode = QStringLiteral("keyCode");
const QString kModifierFlags = QStringLiteral("modifierFlags");

// Accepts a stored number only when it fits a quint32: 4294967295 passes, 4294967296 and -1 do
// not, nor does a value that cannot be converted to a number.
std::optional<quint32> wholeNumber(const QVariant& value)
{
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number < 0 || number > 0xffffffffLL) {
        return std::nullopt;
    }
    // 7.0 is a whole number, 7.5 is not.
    if (value.typeId() == QMetaType::Double && value.toDouble() != double(number)) {
        return std::nullopt;
    }
    return quint32(number);
}

} // namespace

// ---- HotKeyValue --------------------------------------------------------------------------------

QVariantMap HotKeyValue::toMap() const
{
    return { { kKeyCode, keyCode }, { kModifierFlags, modifierFlags } };
}

// A value that does not convert to a map yields an empty one and so gives nothing. A stored key
// code 0 is readable, which is how a cleared hot key stays cleared instead of returning to its
// default. Codes are not checked against the table here: 10, which has no row, passes and is
// stopped later by sequence().
std::optional<HotKeyValue> HotKeyValue::fromMap(const QVariant& stored)
{
    const QVariantMap map = stored.toMap();
    if (!map.contains(kKeyCode) || !map.contains(kModifierFlags)) {
        return std::nullopt;
    }
    const auto code = wholeNumber(map.value(kKeyCode));
    const auto flags = wholeNumber(map.value(kModifierFlags));
    if (!code || !flags) {
        return std::nullopt;
    }
    return make(*code, *flags);
}

std::optional<int> HotKeyValue::qtKeyForKeyCode(quint32 keyCode)
{
    for (const KeyRow& row : kKeys) {
        if (row.keyCode == keyCode) {
            return row.qtKey;
        }
    }
    return std::nullopt;
}

std::optional<quint32> HotKeyValue::keyCodeForQtKey(int qtKey)
{
    for (const KeyRow& row : kKeys) {
        if (row.qtKey == qtKey) {
            return row.keyCode;
        }
    }
    return std::nullopt;
}

std::optional<quint32> HotKeyValue::keysymForKeyCode(quint32 keyCode)
{
    for (const KeyRow& row : kKeys) {
        if (row.keyCode == keyCode) {
            return row.keysym;
        }
    }
    return std::nullopt;
}

// Modifiers without a stored flag, such as the keypad one, are dropped. Alt+Shift gives 0x80000 |
// 0x20000 = 0xA0000.
quint32 HotKeyValue::flagsFromQt(Qt::KeyboardModifiers modifiers)
{
    quint32 flags = 0;
    flags |= modifiers.testFlag(Qt::ShiftModifier) ? kShift : 0;
    flags |= modifiers.testFlag(Qt::ControlModifier) ? kControl : 0;
    flags |= modifiers.testFlag(Qt::AltModifier) ? kOption : 0;
    flags |= modifiers.testFlag(Qt::MetaModifier) ? kCommand : 0;
    return flags;
}

Qt::KeyboardModifiers HotKeyValue::qtFromFlags(quint32 flags)
{
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ShiftModifier, flags & kShift);
    modifiers.setFlag(Qt::ControlModifier, flags & kControl);
    modifiers.setFlag(Qt::AltModifier, flags & kOption);
    modifiers.setFlag(Qt::MetaModifier, flags & kCommand);
    return modifiers;
}

std::optional<HotKeyValue> HotKeyValue::fromKeyEvent(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Shift turns some keys into others (Shift+1 arrives as "!"); letters arrive upper-case.
    if (qtKey == Qt::Key_Backtab) {
        // Shift+Tab arrives as Key_Backtab, which the table does not list. Mapped to Tab it gives
        // code 48, and the Shift stays in the flags.
        qtKey = Qt::Key_Tab;
    }
    const auto code = keyCodeForQtKey(qtKey);
    if (!code) {
        return std::nullopt;
    }
    return make(*code, flagsFromQt(modifiers));
}

// An empty sequence means there is nothing to bind: no shortcut, or a key code outside the table.
// Code 7 with flags 0xA0000 becomes Alt+Shift+X.
QKeySequence HotKeyValue::sequence() const
{
    const auto key = qtKeyForKeyCode(keyCode);
    if (isNone() || !key) {
        return {};
    }
    return QKeySequence(QKeyCombination(qtFromFlags(modifierFlags), Qt::Key(*key)));
}

// ---- MCKeyHelper --------------------------------------------------------------------------------

MCKeyHelper::MCKeyHelper() = default;
// Defined here because the unique_ptr member needs the complete GlobalHotKeys type, which the
// header only declares.
MCKeyHelper::~MCKeyHelper() = default;

MCKeyHelper& MCKeyHelper::sharedInstance()
{
    static MCKeyHelper* helper = new MCKeyHelper; // kept for the process
    return *helper;
}

// The key starts with the id of the current user, so build it afresh rather than keeping it across
// a login.
QString MCKeyHelper::key4screensnap()
{
    return CLNCommonConfig::currentUserId() + QLatin1String(settings::kHotKeyScreenSnapSuffix);
}

QString MCKeyHelper::key4focus()
{
    return CLNCommonConfig::currentUserId() + QLatin1String(settings::kHotKeyFocusSuffix);
}

HotKeyValue MCKeyHelper::storedValue(const QString& key, const HotKeyValue& fallback)
{
    const QVariant stored = corvanel::UserDefaults::standard().value(key);
    return HotKeyValue::fromMap(stored).value_or(fallback);
}

void MCKeyHelper::storeValue(const QString& key, const HotKeyValue& value)
{
    auto& defaults = corvanel::UserDefaults::standard();
    defaults.setValue(key, HotKeyValue::make(value.keyCode, value.modifierFlags).toMap());
    defaults.synchronize();
}

void MCKeyHelper::_loadShortkeySetting()
{
    m_shortcutScreenSnap = storedValue(key4screensnap(), defaultScreenSnap());
    m_shortcutFocus = storedValue(key4focus(), defaultFocus());
}

void MCKeyHelper::addMonitor()
{
    // Dropping the old bindings first matters because two QShortcuts with the same keys are
    // ambiguous to Qt and stop emitting activated(). If the monitor was on, observers get
    // monitorsChanged() twice: from here with both states Off, and again at the end.
    removeMonitor();
    _loadShortkeySetting();
    m_monitoring = true;
    // Global grabs only where the desktop is X11; a test may point them at a display of its own.
    if (!m_testDisplay.isEmpty() || QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_global = std::make_unique<corvanel::GlobalHotKeys>(m_testDisplay);
        connect(m_global.get(), &corvanel::GlobalHotKeys::activated, this, [this](int id) {
            const HotKeyValue& value = id == kScreenSnapId ? m_shortcutScreenSnap : m_shortcutFocus;
            _procKeyCode(value.keyCode, value.modifierFlags);
        });
    }
    // install() looks at m_global to decide whether to try a grab, so it must be set up before
    // these calls.
    m_screenSnapState = install(kScreenSnapId, m_shortcutScreenSnap);
    m_focusState = install(kFocusId, m_shortcutFocus);
    emit monitorsChanged();
}

// Binds one value and tells how far it reaches. The in-app shortcut is made before the grab is
// tried and stays when the grab fails. Without a window to carry it, only the grab is left.
MCKeyHelper::HotKeyState MCKeyHelper::install(int id, const HotKeyValue& value)
{
    const QKeySequence sequence = value.sequence();
    if (sequence.isEmpty()) {
        return HotKeyState::Off;
    }
    // Inside the client the shortcut always works; on X11 the grab below takes the key first.
    QWidget* window = MCHomeWC::homeWindow() ? static_cast<QWidget*>(MCHomeWC::homeWindow()) : UICommon::currentWindow();
    if (window) {
        auto* shortcut = new QShortcut(sequence, window);
        // The application context makes the key work in whichever window of the client is active,
        // not only in the parent. Without auto-repeat, holding the key fires once.
        shortcut->setContext(Qt::ApplicationShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, value] { _procKeyCode(value.keyCode, value.modifierFlags); });
        m_local.append(shortcut);
    }
    if (!m_global || !m_global->available()) {
        return HotKeyState::InAppOnly;
    }
    quint32 modifiers = 0;
    modifiers |= (value.modifierFlags & HotKeyValue::kShift) ? quint32(corvanel::GlobalHotKeys::Shift) : 0u;
    modifiers |= (value.modifierFlags & HotKeyValue::kControl) ? quint32(corvanel::GlobalHotKeys::Control) : 0u;
    modifiers |= (value.modifierFlags & HotKeyValue::kOption) ? quint32(corvanel::GlobalHotKeys::Alt) : 0u;
    modifiers |= (value.modifierFlags & HotKeyValue::kCommand) ? quint32(corvanel::GlobalHotKeys::Super) : 0u;
    // The fallback 0 is not reached: a non-empty sequence means the key has a row in the table,
    // and that row also carries its symbol.
    switch (m_global->add(id, HotKeyValue::keysymForKeyCode(value.keyCode).value_or(0), modifiers)) {
    case corvanel::GlobalHotKeys::Result::Grabbed:
        return HotKeyState::Global;
    case corvanel::GlobalHotKeys::Result::NoDisplay:
        return HotKeyState::InAppOnly;
    case corvanel::GlobalHotKeys::Result::Taken:
    case corvanel::GlobalHotKeys::Result::NoSuchKey:
        corvanel::logWarning(QStringLiteral("hot key %1 not grabbed: another program holds it").arg(sequence.toString()));
        return HotKeyState::Refused;
    }
    return HotKeyState::Refused;
}

void MCKeyHelper::removeMonitor()
{
    for (const QPointer<QShortcut>& shortcut : std::as_const(m_local)) {
        // The window owns the shortcut as its parent and may have deleted it already; the QPointer
        // is then null, and deleting null does nothing.
        delete shortcut.data();
    }
    m_local.clear();
    m_global.reset(); // releases the grabs
    // Remembered before the reset, so that a call with no monitor on stays silent.
    const bool changed = m_monitoring;
    m_monitoring = false;
    m_screenSnapState = HotKeyState::Off;
    m_focusState = HotKeyState::Off;
    if (changed) {
        emit monitorsChanged();
    }
}

// Compares with the flags masked, so 0xA0001 matches a stored 0xA0000. The isNone() tests keep a
// cleared hot key from matching a code and flags of zero.
int MCKeyHelper::_keyTypeWithKeyCode(quint32 keyCode, quint32 modifierFlags) const
{
    if (keyCode == HotKeyValue::kEscape) {
        return 1;
    }
    const HotKeyValue value = HotKeyValue::make(keyCode, modifierFlags);
    if (!m_shortcutScreenSnap.isNone() && value == m_shortcutScreenSnap) {
        return 3;
    }
    if (!m_shortcutFocus.isNone() && value == m_shortcutFocus) {
        return 2;
    }
    return 0;
}

// In-app shortcuts and grabs both end here. The two values stay in their members after
// removeMonitor(), so the m_monitoring test is what keeps them from firing then.
bool MCKeyHelper::_procKeyCode(quint32 keyCode, quint32 modifierFlags)
{
    if (!m_monitoring) {
        return false;
    }
    switch (_keyTypeWithKeyCode(keyCode, modifierFlags)) {
    case 3:
        _fireScreenSnap();
        return true;
    case 2:
        _fireFocus();
        return true;
    default:
        return false;
    }
}

void MCKeyHelper::_fireScreenSnap()
{
    // The hook is looked up inside the call handed over, so the one set at that moment is used; an
    // empty hook only leaves a log line.
    corvanel::Dispatch::main([] {
        if (const auto& snap = ShellHooks::instance().startScreenSnap) {
            snap();
        } else {
            corvanel::logInfo(QStringLiteral("capture hot key: no screenshot tool in this build"));
        }
    });
}

// When the client is not in front, a press only restores windows and raises the main one; when it
// is, the press goes on to pick a chat. Restoring comes first, so the test below sees the restored
// windows.
void MCKeyHelper::_fireFocus()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isMinimized()) {
            window->showNormal();
        }
    }
    // The application counts as in front only while its main window shows and one of its
    // visible windows has the keyboard: a window sent to the tray, or a capture window that
    // just closed, can leave the application marked active with nothing of it on screen.
    MCHomeWC* home = MCHomeWC::homeWindow();
    QWidget* active = QApplication::activeWindow();
    const bool inFront = QGuiApplication::applicationState() == Qt::ApplicationActive && active
        && active->isVisible() && (!home || (home->isVisible() && !home->isMinimized()));
    if (!inFront) {
        if (home) {
            if (home->isMinimized()) {
                home->showNormal();
            }
            home->show();
            home->raise();
            home->activateWindow();
        }
        return; // a second press opens the first unread chat
    }
    // In secret mode the key only brings the client forward and selects no chat.
    if (MCHomeSideBarVC::isSecretMode()) {
        return;
    }
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.post(kNotifySidebarShouldHighlightDialog);
    // Takes the first unread conversation in the order findAllConversation() returns them: with
    // unread counts 0, 3 and 5 the second is selected and the search ends. With nothing unread,
    // only the sidebar notification above goes out.
    for (const MCConversationPtr& conversation : MCChatBiz::findAllConversation()) {
        if (conversation && conversation->unreadCount() > 0) {
            center.post(kNotifyDialogSelectConversationById, { { kNotifyKeyConversationId, conversation->conversationId() } });
            return;
        }
    }
}
