#pragma once

#include "corvanel_app_export.h"
#include "shell/MCKeyHelper.h"
#include "shell/MCPopupWindowHelper.h"

#include <QPointer>

class QLabel;
class QToolButton;

// Records one shortcut: click it, press a combination that includes Alt; Backspace or the
// clear button empties it, Escape stops recording. Says changed() for every new value.
class CORVANEL_APP_EXPORT MCShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit MCShortcutRecorder(QWidget* parent = nullptr);

    HotKeyValue value() const { return m_value; }
    // Shows the value; emits changed() when it differs from the shown one.
    void setValue(const HotKeyValue& value);
    bool isRecording() const { return m_recording; }
    QToolButton* clearButton() const { return m_clear; }

signals:
    void changed(const HotKeyValue& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setRecording(bool recording);

    HotKeyValue m_value;
    bool m_recording = false;
    QString m_hint;
    QToolButton* m_clear = nullptr;
};

// The popup in which the user records the two hot keys. A value equal to the other one is
// refused with "快捷键重复" and that recorder is cleared. Values are stored at once and take
// effect when the popup closes (while it is open the hot keys are off, so recording them
// does not set them off). Says which hot keys work only inside the client. Closes at logout.
class CORVANEL_APP_EXPORT MCKeySettingVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    explicit MCKeySettingVC(QWidget* parent = nullptr);
    ~MCKeySettingVC() override;

    // Shows the popup, or brings forward the one already open.
    static MCKeySettingVC* showInParent(QWidget* parentWindow);

    MCShortcutRecorder* shortcutScreenSnap() const { return m_shortcutScreenSnap; }
    MCShortcutRecorder* shortcutFocus() const { return m_shortcutFocus; }
    QLabel* screenSnapStatus() const { return m_screenSnapStatus; }
    QLabel* focusStatus() const { return m_focusStatus; }

    // The text that says how a hot key is in force (empty when it works everywhere or is off).
    static QString stateText(MCKeyHelper::HotKeyState state);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void changed(MCShortcutRecorder* recorder, MCShortcutRecorder* other, const QString& key, const HotKeyValue& value);

    MCShortcutRecorder* m_shortcutScreenSnap = nullptr;
    MCShortcutRecorder* m_shortcutFocus = nullptr;
    QLabel* m_screenSnapStatus = nullptr;
    QLabel* m_focusStatus = nullptr;
    bool m_reinstall = false;
};
