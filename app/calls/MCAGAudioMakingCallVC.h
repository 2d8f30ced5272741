#pragma once

#include "corvanel_app_export.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QSoundEffect;

// The caller's screen while the call rings: who is being called, the ring in a loop and a
// cancel button. It covers the meeting view it is put on (and follows its size) until the call
// is answered or ends. Main thread only.
class CORVANEL_APP_EXPORT MCAGAudioMakingCallVC : public QWidget {
    Q_OBJECT
public:
    // Put on `parent`, which it covers; `callees` names who is being called.
    MCAGAudioMakingCallVC(const QString& callees, QWidget* parent);
    ~MCAGAudioMakingCallVC() override;

    // The ring plays (not merely wanted: false where no sound can play).
    bool isRinging() const;
    QPushButton* btnCancel() const { return m_btnCancel; }
    QLabel* labState() const { return m_labState; }
    // Leaves the bottom `height` pixels of the parent uncovered, for a control bar kept there.
    void setBottomMargin(int height);

signals:
    // The caller gave up: the call is to end.
    void cancelled();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startRinging();
    void stopRinging();
    void fitParent();

    QLabel* m_labState = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QSoundEffect* m_sound = nullptr;
    int m_bottomMargin = 0;
};
