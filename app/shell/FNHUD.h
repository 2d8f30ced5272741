#pragma once

#include "corvanel_app_export.h"

#include <QList>
#include <QString>
#include <QWidget>

// The HUD: a dark, rounded, translucent panel with a short text, centred in a view, with a
// success or failure picture, a spinner, or the text alone. Showing one hides the others;
// all but the loading HUD hide themselves after 3 seconds. Main thread only.
class CORVANEL_APP_EXPORT FNHUD {
public:
    FNHUD() = delete;

    // The shared appearance; called once at start-up before the first HUD.
    static void setup();

    static void showMessage(const QString& text, QWidget* view);
    static void showSuccess(const QString& text, QWidget* view);
    static void showError(const QString& text, QWidget* view);
    // Under a mask that swallows clicks on the whole view; stays until hide().
    static void showLoading(const QString& text, QWidget* view);
    // Fades out and removes every HUD shown.
    static void hide();

    // The top views of the HUDs now on screen (the loading HUD's mask, else the panel), in
    // the order they were shown.
    static QList<QWidget*> shownHUDs();

    static constexpr int kAutoHideMs = 3000;
    static constexpr int kInset = 20;
    static constexpr int kImageArea = 58;
    static constexpr int kImageSide = 48;
    static constexpr int kMinTextWidth = 120;
    static constexpr int kMaxTextWidth = 320;
    static constexpr int kMaxTextHeight = 240;
};

// The mask behind the loading HUD: a left click on it reaches nothing beneath.
class CORVANEL_APP_EXPORT HUDNoMouseView : public QWidget {
    Q_OBJECT
public:
    explicit HUDNoMouseView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A white indeterminate spinner.
class CORVANEL_APP_EXPORT HUDSpinner : public QWidget {
    Q_OBJECT
public:
    explicit HUDSpinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_step = 0;
};
