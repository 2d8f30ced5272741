#pragma once

#include "shell/MCPopupWindowHelper.h"

#include <CLNContact/ContactTypes.h>

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QVariant>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;

// The attendees of a start dialog as a grid: each one an employee (avatar and name) or a typed
// phone number (telephone picture and the number). Main thread only.
class CORVANEL_APP_EXPORT MCMeetingMembersModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { AvatarRole = Qt::UserRole + 1, PhoneRole };
    // Attendees whose picture arrives in the avatar cache are announced changed, to be drawn again.
    explicit MCMeetingMembersModel(QObject* parent = nullptr);

    // Each entry holds an EmployEntityPtr or a QString number.
    void setMembers(const QVariantList& members);
    const QVariantList& members() const { return m_members; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QVariantList m_members;
};

// One attendee in the grid: a round picture over the name.
class CORVANEL_APP_EXPORT MCMeetingMemberCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr QSize kItemSize { 84, 78 };
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// What both start dialogs share: the look, the subject, the attendee grid (a click removes an
// attendee) and the picker; each dialog adds its own kinds and its start.
class CORVANEL_APP_EXPORT MCCreateMeetingBaseVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    static constexpr int kMaxSubjectLength = 100;

    QLabel* labTitle() const { return m_labTitle; }
    QLineEdit* txtSubject() const { return m_txtSubject; }
    QListView* colMembers() const { return m_colMembers; }
    QPushButton* btnOK() const { return m_btnOK; }
    QPushButton* btnAddMember() const { return m_btnAddMember; }
    QPushButton* btnClose() const { return m_btnClose; }
    QVariantList members() const { return m_members; }

    void clickAtAddMember();
    // The picker's OK: appends the chosen employees not yet present.
    void addPickedEmploys(const QList<EmployEntityPtr>& employs);
    virtual void clickAtSend() = 0;

protected:
    explicit MCCreateMeetingBaseVC(QWidget* parent);
    void keyPressEvent(QKeyEvent* event) override;
    // The checks of every start, in order; false (with the error shown in the dialog) on the first failure.
    bool checkCommon();
    // Whether an employee may be added (the telephone dialog wants a number).
    virtual bool acceptEmploy(const EmployEntityPtr& employ);
    void reloadMembers();
    void removeMemberAt(int row);
    QWidget* typeRow() const { return m_typeRow; }
    QWidget* extraRow() const { return m_extraRow; }

    QVariantList m_members;
    QLabel* m_labTitle = nullptr;
    QLineEdit* m_txtSubject = nullptr;
    QListView* m_colMembers = nullptr;
    MCMeetingMembersModel* m_model = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnAddMember = nullptr;
    QPushButton* m_btnClose = nullptr;

private:
    QWidget* m_typeRow = nullptr;
    QWidget* m_extraRow = nullptr;
};

// Starts a voice or video meeting over the media engine with attendees from the directory.
class CORVANEL_APP_EXPORT MCCreateVideoMeetingVC : public MCCreateMeetingBaseVC {
    Q_OBJECT
public:
    static MCCreateVideoMeetingVC* showInParent(QWidget* parent);
    explicit MCCreateVideoMeetingVC(QWidget* parent = nullptr);

    QRadioButton* btnTypeVideo() const { return m_btnTypeVideo; }
    QRadioButton* btnTypeAudio() const { return m_btnTypeAudio; }
    void clickAtRadioType();
    void clickAtSend() override;

private:
    QRadioButton* m_btnTypeVideo = nullptr;
    QRadioButton* m_btnTypeAudio = nullptr;
};

// Starts a telephone conference, domestic or international, with employees that have a
// number and typed numbers.
class CORVANEL_APP_EXPORT MCCreateAudioMeetingVC : public MCCreateMeetingBaseVC {
    Q_OBJECT
public:
    static MCCreateAudioMeetingVC* showInParent(QWidget* parent);
    explicit MCCreateAudioMeetingVC(QWidget* parent = nullptr);

    QRadioButton* btnTypeCAAS() const { return m_btnTypeCAAS; }
    QRadioButton* btnTypeTwillio() const { return m_btnTypeTwillio; }
    QLineEdit* txtTel() const { return m_txtTel; }
    QPushButton* btnAddTel() const { return m_btnAddTel; }
    // False (with the error) when the typed number is refused.
    bool clickAtAddTelNumber();
    void pressEnterAtSubject();
    void pressEnterAtTel();
    void clickAtSend() override;

protected:
    bool acceptEmploy(const EmployEntityPtr& employ) override;

private:
    QRadioButton* m_btnTypeCAAS = nullptr;
    QRadioButton* m_btnTypeTwillio = nullptr;
    QLineEdit* m_txtTel = nullptr;
    QPushButton* m_btnAddTel = nullptr;
};
