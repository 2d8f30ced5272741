#pragma once

#include "calls/MCMemberListView.h"

#include <CLNAgora/CAASTypes.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class CallTimer;
class QLabel;
class QMenu;
class QPushButton;

// The member list of a telephone conference: every participant with its state, and per row
// mute or unmute, hang up, call again, or call an employee who left on a chosen number.
// Main thread only.
class CORVANEL_APP_EXPORT MCTelMemberStatusVC : public MCMemberListView {
    Q_OBJECT
public:
    enum Action { Mute = 1, Unmute, Remove, Redial, RedialMobile, RedialFix, RedialOffice };

    static MCTelMemberStatusVC* addToParentVC(QWidget* container, const CAASTelPtr& tel);
    // Calls the employee (again) into the conference on the number of its chosen phone code.
    void addEmploy(const EmployEntityPtr& employ);

protected:
    QList<MenuEntry> entriesFor(const CAASCallStatusPtr& status) const override;
    void runAction(int action, const CAASCallStatusPtr& status) override;

private:
    MCTelMemberStatusVC(const CAASTelPtr& tel, QWidget* parent);
    ~MCTelMemberStatusVC() override;

    void muteWithCallStatus(const CAASCallStatusPtr& status, bool mute);
    void removeWithCallStatus(const CAASCallStatusPtr& status);
    void redialPhone(const CAASCallStatusPtr& status);
};

// The conference panel: elapsed time from the first participant's join, hang-up, add-member
// (people from the directory or a typed number, up to 200 participants) and the member list.
class CORVANEL_APP_EXPORT MCTelControlPanelVC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxMembers = 200;

    explicit MCTelControlPanelVC(QWidget* parent = nullptr);
    ~MCTelControlPanelVC() override;

    void setMakeCallConversation(const MCConversationPtr& conversation) { m_makeCallConversation = conversation; }
    // Stores the conference and puts its member list in.
    void setTel(const CAASTelPtr& tel);
    CAASTelPtr tel() const { return m_tel; }

    void clickAtHungup();
    // False (with the error) when the conference is full; else the menu of the two ways to add.
    bool clickAtAddMemberButton();
    void addEmployMember();
    // Asks for a number; addPhoneNumber() does the rest.
    void addPhoneMember();
    // Checks the typed number and rings it; false when it is refused before any request.
    bool addPhoneNumber(const QString& number);
    // The picker's result, walked in order: stops at the first one already called.
    void addPickedEmploys(const QList<EmployEntityPtr>& employs);
    void addEmploy(const EmployEntityPtr& employ);

    qint64 seconds() const { return m_seconds; }
    bool timerRunning() const { return bool(m_telDurationTimer); }
    QLabel* labTimer() const { return m_labTimer; }
    QPushButton* btnHungup() const { return m_btnHungup; }
    QPushButton* btnAddMember() const { return m_btnAddMember; }
    QMenu* addMenu() const { return m_addMenu; }
    MCTelMemberStatusVC* memberList() const { return m_memberList; }

private:
    void releaseAndClose();

    qint64 m_seconds = 0;
    std::unique_ptr<CallTimer> m_telDurationTimer;
    CAASTelPtr m_tel;
    MCConversationPtr m_makeCallConversation;
    bool m_closed = false;
    QLabel* m_labTimer = nullptr;
    QPushButton* m_btnHungup = nullptr;
    QPushButton* m_btnAddMember = nullptr;
    QWidget* m_membersView = nullptr;
    QMenu* m_addMenu = nullptr;
    MCTelMemberStatusVC* m_memberList = nullptr;
};

// The telephone-conference window: a 250-point column beside the main window; a new conference
// replaces the panel inside it. Closing it from the title bar only hides it. Main thread only.
class CORVANEL_APP_EXPORT MCTelWC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;

    static MCTelWC* showWithTel(const CAASTelPtr& tel, const MCConversationPtr& makeCallConversation);
    static MCTelWC* getInstance();
    static MCTelWC* existingInstance();
    static void destory();
    static QRect calcRectFromWindow(const QWidget* window);

    MCTelControlPanelVC* panel() const { return m_panel; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MCTelWC();
    ~MCTelWC() override;

    QPointer<MCTelControlPanelVC> m_panel;
    bool m_destroying = false;
    QPointer<QWidget> m_closeQuestion;
};
