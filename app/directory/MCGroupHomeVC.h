#pragma once

#include <CLNMessage/ChatGroupEntity.h>

#include <QPointer>
#include <QWidget>

class MCGroupListModel;
class MCGroupMemberModel;
class QLabel;
class QListView;
class QPushButton;
class QSplitter;

// The groups tab's list of the user's group chats. Picking a group whose members are known
// posts "notifyGroupListSelectOneGroup" at once; otherwise the group is fetched from the
// server first (every pick: the list keeps its own entry).
class MCGroupListVC : public QWidget {
    Q_OBJECT
public:
    explicit MCGroupListVC(QWidget* parent = nullptr);

    QListView* tableView() const { return m_list; }
    MCGroupListModel* model() const { return m_model; }
    // The pick of a row (what a click does).
    void pickRow(int row);

signals:
    // A server fetch for a pick was answered (tests).
    void fetchFinished(bool success);

private:
    QListView* m_list;
    MCGroupListModel* m_model;
};

// One group's details: the name, the member tiles, "发起会话" and the settings control.
class MCGroupDetailVC : public QWidget {
    Q_OBJECT
public:
    explicit MCGroupDetailVC(const ChatGroupEntityPtr& group, QWidget* parent = nullptr);

    // Shows the group's details filling the container (its previous screens are removed).
    static MCGroupDetailVC* showGroup(const ChatGroupEntityPtr& group, QWidget* container);

    ChatGroupEntityPtr group() const { return m_group; }
    QLabel* labGroupName() const { return m_labGroupName; }
    QListView* membersColView() const { return m_members; }
    MCGroupMemberModel* membersModel() const { return m_model; }
    QPushButton* btnDialog() const { return m_btnDialog; }
    QPushButton* btnSetting() const { return m_btnSetting; }

    void clickAtChat();
    void clickAtGroupSetting();

private:
    ChatGroupEntityPtr m_group;
    QLabel* m_labGroupName;
    QListView* m_members;
    MCGroupMemberModel* m_model;
    QPushButton* m_btnDialog;
    QPushButton* m_btnSetting;
};

// The right-hand side of the groups tab: the details of the group last picked.
class MCGroupDetailContainerVC : public QWidget {
    Q_OBJECT
public:
    explicit MCGroupDetailContainerVC(QWidget* parent = nullptr);
    MCGroupDetailVC* detail() const { return m_detail; }

private:
    QPointer<MCGroupDetailVC> m_detail;
};

// The groups tab: the group list (200 to 300 wide, never collapsed) beside the details.
class MCGroupHomeVC : public QWidget {
    Q_OBJECT
public:
    explicit MCGroupHomeVC(QWidget* parent = nullptr);

    MCGroupListVC* splitLeft() const { return m_left; }
    MCGroupDetailContainerVC* splitDetail() const { return m_detail; }
    QSplitter* splitter() const { return m_splitter; }

private:
    QSplitter* m_splitter;
    MCGroupListVC* m_left;
    MCGroupDetailContainerVC* m_detail;
};
