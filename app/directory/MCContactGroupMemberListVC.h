#pragma once

#include <CLNContact/ContactTypes.h>

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QListView;
class QMenu;
class QPushButton;

// The members of one personal contact group as plain rows (MCContactRole: Kind Person for an
// employee member, OutsideContact for an outside one; Id the contact id; Subtitle the job or
// the phone number), or one "no data" row when there are none.
class MCContactGroupMemberModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MCContactGroupMemberModel(QObject* parent = nullptr);

    void setMembers(const QList<C2ContactGroupMemberPtr>& members);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        QString contactId;
        bool employMember = false;
        QString employId;
        QString name;
        QString subtitle;
        QUrl photoURL;
        int presence = 3; // MCContactPresence: offline until the employee is seen online
    };
    void refreshAvatar(const QUrl& url);
    void refreshPresence();

    QList<Row> m_rows;
};

// The member list of one personal contact group in the contacts tab's detail pane: a row menu
// sends a message to an employee, shows the profile or deletes the member; the add button
// adds employees through the picker or an outside contact through its dialog.
class MCContactGroupMemberListVC : public QWidget {
    Q_OBJECT
public:
    explicit MCContactGroupMemberListVC(QWidget* parent = nullptr);
    ~MCContactGroupMemberListVC() override;

    void setContactGroup(const C2ContactGroupPtr& group);
    C2ContactGroupPtr contactGroup() const { return m_contactGroup; }
    QList<C2ContactGroupMemberPtr> displayGroupMembers() const { return m_displayGroupMembers; }

    QListView* tableView() const { return m_tableView; }
    QLabel* labDept() const { return m_labDept; }
    QPushButton* btnAdd() const { return m_btnAdd; }
    MCContactGroupMemberModel* model() const { return m_model; }

    // The row menu for a row (-1 or the "no data" row: no member). Owned by the caller.
    QMenu* menuForRow(int row);
    // The add button's menu: "添加联系人", "添加外部联系人". Owned by the caller.
    QMenu* addMenu();
    void clickAtAddMember();

    void sendPrivateMessage(int row);
    void viewDetail(int row);
    void removeMember(int row);
    // Opens the picker for directory employees; what comes back is added one by one.
    void addEmployMember();
    // Adds each employee on its own, in this order.
    void addEmploys(const QList<EmployEntityPtr>& employs);
    void addOutterMember();

signals:
    // A server answer for a delete or an add was handled (tests).
    void operationFinished(bool success);

private:
    C2ContactGroupMemberPtr memberAt(int row) const;
    void appendMember(const C2ContactGroupMemberPtr& member);
    void reload();

    C2ContactGroupPtr m_contactGroup;
    QList<C2ContactGroupMemberPtr> m_displayGroupMembers;
    QLabel* m_labDept;
    QPushButton* m_btnAdd;
    QListView* m_tableView;
    MCContactGroupMemberModel* m_model;
};
