#pragma once

// What the HUDs (the short notes and toasts the screens show) say, for the screens' suites:
// each HUD's text is a label named "FNHUDText" inside the HUD's panel.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace corvanel::test {

inline constexpr QLatin1String kHudTextName("FNHUDText");

enum class HudShown {
    Any, // shown or not (a HUD left on a window that has gone counts too)
    Visible, // only those a person can see
};

// The texts of the HUD labels inside the given widgets (the HUDs' panels, a dialog, the windows).
inline QStringList hudTextsIn(const QList<QWidget*>& roots, HudShown which = HudShown::Any)
{
    QStringList texts;
    for (QWidget* root : roots) {
        for (QLabel* label : root->findChildren<QLabel*>(QString(kHudTextName))) {
            if (which == HudShown::Any || label->isVisible()) {
                texts << label->text();
            }
        }
    }
    return texts;
}

inline QStringList hudTextsIn(QWidget* root, HudShown which = HudShown::Any)
{
    return hudTextsIn(QList<QWidget*> { root }, which);
}

// The texts of the HUD labels on every top-level window.
inline QStringList windowHudTexts()
{
    return hudTextsIn(QApplication::topLevelWidgets(), HudShown::Any);
}

// The texts of the HUD labels a person can see on the top-level windows.
inline QStringList visibleHudTexts()
{
    return hudTextsIn(QApplication::topLevelWidgets(), HudShown::Visible);
}

// Every HUD text shown while it lives, in order. Where a test shrinks rule durations a HUD hides
// itself within milliseconds of real time, which a loaded machine can miss between two looks.
class HudRecorder : public QObject {
public:
    HudRecorder() { qApp->installEventFilter(this); }
    ~HudRecorder() override { qApp->removeEventFilter(this); }
    HudRecorder(const HudRecorder&) = delete;
    HudRecorder& operator=(const HudRecorder&) = delete;

    const QStringList& texts() const { return m_seen; }
    bool saw(const QString& text) const { return m_seen.contains(text); }
    QString seen() const { return m_seen.join(QLatin1Char('|')); }
    void clear()
    {
        m_seen.clear();
        m_windows.clear();
    }
    // The window the HUD with that text was last shown in, when it was.
    QWidget* windowOf(const QString& text) const
    {
        const qsizetype at = m_seen.lastIndexOf(text);
        return at < 0 ? nullptr : m_windows.value(at).data();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == kHudTextName) {
            if (auto* label = qobject_cast<QLabel*>(watched)) {
                m_seen.append(label->text());
                m_windows.append(label->window());
            }
        }
        return false;
    }

private:
    QStringList m_seen;
    QList<QPointer<QWidget>> m_windows;
};

} // namespace corvanel::test
