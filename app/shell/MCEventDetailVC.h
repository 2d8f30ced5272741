#pragma once

#include "corvanel_app_export.h"
#include "shell/CSEvent.h"
#include "shell/MCPopupWindowHelper.h"

class QLabel;
class QPushButton;

// The window of one shared schedule event: subject and times, and while the user has not
// answered the share, the buttons to accept or refuse it. Closes after an answer, after a
// failed load, and at logout. Main thread only.
class CORVANEL_APP_EXPORT MCEventDetailVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    explicit MCEventDetailVC(qint64 eventId, QWidget* parent = nullptr);
    ~MCEventDetailVC() override;

    static MCEventDetailVC* showInParent(QWidget* parentWindow, qint64 eventId);

    // The text of the window for an event and the user's answer (0 when not answered).
    static QString textFor(const CSEvent& event, qint64 userState);
    // Times as the window shows them ("yyyy-MM-dd EEE HH:mm" in the interface language).
    static QString formatTime(const QDateTime& time);

    void clickAtAgree();
    void clickAtDeny();

    qint64 eventId() const { return m_eventId; }
    CSEventPtr event() const { return m_event; }
    QLabel* labAllText() const { return m_labAllText; }
    QWidget* viewBottom() const { return m_viewBottom; }
    QPushButton* btnAgree() const { return m_btnAgree; }
    QPushButton* btnDeny() const { return m_btnDeny; }

Q_SIGNALS:
    void loadFinished(bool success);
    void answerFinished(bool success);

private:
    void _load();
    void _answer(qint64 code);

    qint64 m_eventId = 0;
    CSEventPtr m_event;
    QWidget* m_viewTitle = nullptr;
    QWidget* m_titleLine = nullptr;
    QLabel* m_labAllText = nullptr;
    QWidget* m_viewBottom = nullptr;
    QPushButton* m_btnAgree = nullptr;
    QPushButton* m_btnDeny = nullptr;
};
