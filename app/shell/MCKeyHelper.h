#pragma once

#include "corvanel_app_export.h"

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

class QShortcut;
namespace corvanel {
class GlobalHotKeys;
}

// A keyboard shortcut as the settings store it: a key code of the stored key table (6 is Z,
// 7 is X, 53 is Escape) and modifier flags, of which only Shift, Control, Option (Alt) and
// Command (Super) count. Key code 0 is no shortcut.
struct CORVANEL_APP_EXPORT HotKeyValue {
    static constexpr quint32 kShift = 0x20000;
    static constexpr quint32 kControl = 0x40000;
    static constexpr quint32 kOption = 0x80000;
    static constexpr quint32 kCommand = 0x100000;
    static constexpr quint32 kMask = kShift | kControl | kOption | kCommand;
    static constexpr quint32 kEscape = 53;

    quint32 keyCode = 0;
    quint32 modifierFlags = 0;

    // Masks the flags.
    static HotKeyValue make(quint32 keyCode, quint32 modifierFlags) { return { keyCode, modifierFlags & kMask }; }
    bool isNone() const { return keyCode == 0; }
    bool operator==(const HotKeyValue& other) const = default;

    QVariantMap toMap() const;
    // Readable when both entries are there and are whole numbers.
    static std::optional<HotKeyValue> fromMap(const QVariant& stored);

    // The key tables: stored key code <-> Qt key <-> X11 key symbol; nothing for a key outside them.
    static std::optional<int> qtKeyForKeyCode(quint32 keyCode);
    static std::optional<quint32> keyCodeForQtKey(int qtKey);
    static std::optional<quint32> keysymForKeyCode(quint32 keyCode);
    static quint32 flagsFromQt(Qt::KeyboardModifiers modifiers);
    static Qt::KeyboardModifiers qtFromFlags(quint32 flags);
    // The value of a key event (nothing for a key outside the table).
    static std::optional<HotKeyValue> fromKeyEvent(int qtKey, Qt::KeyboardModifiers modifiers);
    QKeySequence sequence() const;
};

// The two hot keys of the logged-in user (screen capture, default Alt+Shift+X; bring the
// client forward and open the first unread chat, default Alt+Shift+Z), on from each login to
// the next logout. On an X11 desktop exactly these two combinations are grabbed; where there is
// no X11, or a grab is refused, they work only inside the client. Stored per user. Main thread.
class CORVANEL_APP_EXPORT MCKeyHelper : public QObject {
    Q_OBJECT
public:
    // How a hot key is in force.
    enum class HotKeyState {
        Off,       // no shortcut recorded, or no monitor
        Global,    // grabbed on the desktop
        InAppOnly, // no X11 desktop: only while the client has the focus
        Refused,   // another program holds it: only while the client has the focus
    };

    static MCKeyHelper& sharedInstance();

    // Replaces the monitors with new ones for the values stored for the current user.
    void addMonitor();
    void removeMonitor();
    bool isMonitoring() const { return m_monitoring; }

    static QString key4screensnap();
    static QString key4focus();
    static HotKeyValue defaultScreenSnap() { return HotKeyValue::make(7, HotKeyValue::kOption | HotKeyValue::kShift); }
    static HotKeyValue defaultFocus() { return HotKeyValue::make(6, HotKeyValue::kOption | HotKeyValue::kShift); }
    // The stored value under the key, else the default.
    static HotKeyValue storedValue(const QString& key, const HotKeyValue& fallback);
    static void storeValue(const QString& key, const HotKeyValue& value);

    HotKeyValue shortcutScreenSnap() const { return m_shortcutScreenSnap; }
    HotKeyValue shortcutFocus() const { return m_shortcutFocus; }
    HotKeyState screenSnapState() const { return m_screenSnapState; }
    HotKeyState focusState() const { return m_focusState; }

    // 1 Escape, 3 screen capture, 2 focus, 0 anything else.
    int _keyTypeWithKeyCode(quint32 keyCode, quint32 modifierFlags) const;
    // Acts on a key of the two hot keys; answers whether it was used.
    bool _procKeyCode(quint32 keyCode, quint32 modifierFlags);
    void _fireScreenSnap();
    void _fireFocus();

    // Tests: the X11 display the grabs go to even where the client itself draws elsewhere.
    void setDisplayForTesting(const QByteArray& display) { m_testDisplay = display; }

signals:
    void monitorsChanged();

private:
    MCKeyHelper();
    ~MCKeyHelper() override;
    void _loadShortkeySetting();
    HotKeyState install(int id, const HotKeyValue& value);

    bool m_monitoring = false;
    HotKeyValue m_shortcutScreenSnap;
    HotKeyValue m_shortcutFocus;
    HotKeyState m_screenSnapState = HotKeyState::Off;
    HotKeyState m_focusState = HotKeyState::Off;
    std::unique_ptr<corvanel::GlobalHotKeys> m_global;
    QList<QPointer<QShortcut>> m_local;
    QByteArray m_testDisplay;
};
