#pragma once

#include "corvanel_platform_export.h"

#include <QByteArray>
#include <QObject>

#include <memory>

namespace corvanel {

// Keyboard shortcuts that work while another program has the focus, on an X11 display. Only
// the combinations added here are grabbed (on the root window, each also with NumLock and
// CapsLock on); no other key press is seen. Holding a combination down fires it once. The
// layer keeps a display connection of its own, read on the thread it was made on.
class CORVANEL_PLATFORM_EXPORT GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    // Modifier bits of add().
    enum Modifier : quint32 { Shift = 0x1, Control = 0x2, Alt = 0x4, Super = 0x8 };
    enum class Result {
        Grabbed,
        Taken,      // another program holds the combination
        NoSuchKey,  // the keyboard has no key for the symbol
        NoDisplay,  // no X11 display could be reached
    };

    // `display` names the X11 display (empty: $DISPLAY).
    explicit GlobalHotKeys(const QByteArray& display = {}, QObject* parent = nullptr);
    ~GlobalHotKeys() override;

    // Whether a display connection is open.
    bool available() const;
    // Grabs the combination of an X11 key symbol and modifier bits under `id`; an id already
    // in use is released first.
    Result add(int id, quint32 keysym, quint32 modifiers);
    // Releases every grab of this object.
    void removeAll();

signals:
    // A grabbed combination was pressed (not an auto-repeat).
    void activated(int id);

private:
    void readEvents();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace corvanel
