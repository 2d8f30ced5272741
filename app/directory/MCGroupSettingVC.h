#pragma once

#include "shell/MCPopupWindowHelper.h"

#include <CLNContact/ContactTypes.h>
#include <CLNMessage/ChatGroupEntity.h>

#include <QStringList>
#include <QWidget>

class MCGroupMemberModel;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QToolButton;
struct MCSelectItem;

// The group settings side panel of the home view for one group chat. What it offers depends
// on the user's role, read from the group: an administrator renames the group, chooses the
// administrators, sets and clears them and removes members from the row menu; the owner
// dismisses the group; everyone else leaves it. Everyone sees the name, the latest
// announcement, the members with a search, adds members, pins the conversation and mutes it.
// While open it follows the group as fetched anew (changes by others included). The server has
// the last word on every right: a refusal the panel can explain by the group's roles shows in
// its own words, any other as the server gives it.
class MCGroupSettingVC : public QWidget {
    Q_OBJECT
public:
    explicit MCGroupSettingVC(const ChatGroupEntityPtr& group, QWidget* parent = nullptr);
    ~MCGroupSettingVC() override;

    static MCGroupSettingVC* createWithGroup(const ChatGroupEntityPtr& group, QWidget* parent);

    ChatGroupEntityPtr group() const { return m_group; }
    bool adminMode() const { return m_adminMode; }
    // The bottom button dismisses the group (the owner's) rather than leaving it.
    bool dismissMode() const;

    // Parts, for the tests.
    QLabel* labGroupName() const { return m_labGroupName; }
    QPushButton* btnEditName() const { return m_btnEditName; }
    QWidget* viewEditName() const { return m_viewEditName; }
    QLineEdit* txtNameEditor() const { return m_txtNameEditor; }
    QPushButton* btnFinishNameEdit() const { return m_btnFinishNameEdit; }
    QLabel* labAdminNames() const { return m_labAdminNames; }
    QPushButton* btnEditAdmin() const { return m_btnEditAdmin; }
    QLabel* labGroupMemberCount() const { return m_labGroupMemberCount; }
    QLabel* announcementContent() const { return m_announcementContent; }
    QPushButton* btnAnnouncementMore() const { return m_btnAnnouncementMore; }
    QPushButton* btnAddNewMember() const { return m_btnAddNewMember; }
    QPushButton* btnSearchToggle() const { return m_btnSearchToggle; }
    QToolButton* btnOnTop() const { return m_btnOnTop; }
    QToolButton* btnSilent() const { return m_btnSilent; }
    QPushButton* btnDismissOrExit() const { return m_btnDismissOrExit; }
    QPushButton* btnClose() const { return m_btnClose; }
    QLineEdit* txtSearch() const { return m_txtSearch; }
    QWidget* viewGroupMember() const { return m_viewGroupMember; }
    QListView* tableView() const { return m_tableView; }
    QListView* searchTableView() const { return m_searchTableView; }
    QWidget* viewForMember() const { return m_viewForMember; }
    QWidget* viewForSearch() const { return m_viewForSearch; }
    MCGroupMemberModel* memberModel() const { return m_memberModel; }
    MCGroupMemberModel* searchModel() const { return m_searchModel; }

    // The row menu of a member table (search table while the results show) for a row (-1:
    // none). Owned by the caller.
    QMenu* menuForRow(int row);

    void clickAtEditName();
    void clickAtFinishEditName();
    void clickAtAnnouncementMore();
    void clickAtEditAdmin();
    void clickAtTopChat();
    void clickAtSilent();
    void clickAtClose();
    // Asks first (a window-modal question); "确定" dismisses or leaves.
    void clickAtDismissOrExit();
    void clickAtAddNewMember();
    void clickAtSearchToggle();
    void searchKeywordChanged(const QString& keyword);

signals:
    // A server operation of the panel was answered (tests).
    void operationFinished(bool success);

private:
    void buildUI();
    void updateUI();
    void updateAdminsLabel();
    void updateGroupMemberLabel();
    void updateGroupInfo();
    void updateGroupAnnouncement();
    void reloadMembers();
    void clearSearch();
    void takeGroup(const ChatGroupEntityPtr& group);
    // A group fetched anew by anyone: shown when it is this panel's.
    void followGroup(const ChatGroupEntityPtr& group);
    // A refused operation that needs a role (`allowed` of the group as the server has it now):
    // when the role is gone, the panel follows the group and says so in its own words.
    void showRefusal(const QString& serverText, bool (*allowed)(const ChatGroupEntity&), const QString& ownText);
    EmployEntityPtr clickedMember(int row) const;
    void addPickedMembers(const QList<MCSelectItem>& items);
    void changeAdmins(const QList<EmployEntityPtr>& admins);
    void removeMember(const EmployEntityPtr& member);
    void add2ContactGroup(const EmployEntityPtr& member, int contactGroupId);
    void dismissOrExit();
    void hideView();
    void showMemberMenu(QListView* view, const QPoint& at);

    ChatGroupEntityPtr m_group;
    // The owner as last told by the server or stored with the group; kept when a later group
    // does not say.
    QString m_ownerId;
    bool m_adminMode = false;
    QLabel* m_labGroupName = nullptr;
    QPushButton* m_btnEditName = nullptr;
    QWidget* m_viewEditName = nullptr;
    QLineEdit* m_txtNameEditor = nullptr;
    QPushButton* m_btnFinishNameEdit = nullptr;
    QLabel* m_labAdminNames = nullptr;
    QPushButton* m_btnEditAdmin = nullptr;
    QLabel* m_labGroupMemberCount = nullptr;
    QLabel* m_announcementContent = nullptr;
    QPushButton* m_btnAnnouncementMore = nullptr;
    QPushButton* m_btnAddNewMember = nullptr;
    QPushButton* m_btnSearchToggle = nullptr;
    QToolButton* m_btnOnTop = nullptr;
    QToolButton* m_btnSilent = nullptr;
    QPushButton* m_btnDismissOrExit = nullptr;
    QPushButton* m_btnClose = nullptr;
    QLineEdit* m_txtSearch = nullptr;
    QWidget* m_viewGroupMember = nullptr;
    QListView* m_tableView = nullptr;
    QListView* m_searchTableView = nullptr;
    QWidget* m_viewForMember = nullptr;
    QWidget* m_viewForSearch = nullptr;
    MCGroupMemberModel* m_memberModel = nullptr;
    MCGroupMemberModel* m_searchModel = nullptr;
};

// The administrator chooser: a modal popup with a tile per member in which an administrator
// keeps between 1 and 5 administrators checked, then saves them. The owner is always one of
// them: that tile stays checked and cannot be picked.
class MCGroupAdminSettingVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    // `ownerId`: the owner when the group does not say (empty: the group's own).
    explicit MCGroupAdminSettingVC(const ChatGroupEntityPtr& group, const QString& ownerId = {}, QWidget* parent = nullptr);

    // Opens the chooser over the parent's window; returns when it closes.
    static void showInParent(QWidget* parent, const ChatGroupEntityPtr& group, const QString& ownerId = {});

    static constexpr int kMinAdmins = 1;
    static constexpr int kMaxAdmins = 5;

    QList<EmployEntityPtr> admins() const { return m_admins; }
    QListView* adminCollectionView() const { return m_view; }
    MCGroupMemberModel* model() const { return m_model; }
    QPushButton* btnOk() const { return m_btnOk; }
    QPushButton* btnCancel() const { return m_btnCancel; }

    // A click on a member's tile: checks or unchecks it within the limits.
    void toggleRow(int row);
    void clickAtSave();
    void clickAtCancel();

signals:
    void saveFinished(bool success);

private:
    void reload();

    ChatGroupEntityPtr m_group;
    QString m_ownerId;
    QList<EmployEntityPtr> m_admins;
    QListView* m_view;
    MCGroupMemberModel* m_model;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
};
