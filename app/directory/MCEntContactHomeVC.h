#pragma once

#include "directory/MCScrollAnchor.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class MCContactEntListModel;
class MCContactMainSearchVC;
class MCContactTreeModel;
struct MCContactGroupRow;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QModelIndex;
class QSplitter;
class QStackedWidget;
class QTreeView;

// The tree pane of the contacts tab: the search field over the tree of personal contact
// groups, group chats, departments and administrators. A click posts what the detail pane
// must show; the context menu adds, renames and deletes personal contact groups and downloads
// the directory anew.
class NSContactEntDeptVC : public QWidget {
    Q_OBJECT
public:
    explicit NSContactEntDeptVC(QWidget* parent = nullptr);
    ~NSContactEntDeptVC() override;

    // Wide enough for the roots' titles (in the language shown) at their bold size, within the
    // pane's bounds.
    QSize sizeHint() const override;

    QTreeView* tableView() const { return m_tree; }
    QLineEdit* searchField() const { return m_search; }
    MCContactTreeModel* model() const { return m_model; }

    // The context menu of a row, filled for it (empty: no menu shows). Owned by the caller.
    QMenu* menuForIndex(const QModelIndex& index);

    // The context-menu actions once the user has answered their dialogue.
    void addContactGroup(const QString& name);
    void renameContactGroup(int groupId, const QString& name);
    void deleteContactGroup(int groupId);
    void forceRefreshContacts();
    // Reads the personal contact groups from the server; `replace` puts them in the tree.
    void syncContactGroupAndRefresh(bool replace);

signals:
    // A server answer for a personal contact group or the directory was handled (tests).
    void operationFinished(bool success);

private:
    // Applies a change the server accepted to the personal groups on show.
    // `done` follows once the tree shows the change.
    void changeContactGroups(const std::function<void(QList<MCContactGroupRow>&)>& edit, const std::function<void()>& done);
    void rowClicked(const QModelIndex& index);
    void searchKeywordChanged(const QString& text);
    void menuActionAddContactGroup();
    void menuActionRenameContactGroup(int groupId);
    void menuActionDeleteContactGroup(int groupId);
    QString askName(const QString& button, const QString& current);

    QLineEdit* m_search;
    QTreeView* m_tree;
    MCContactTreeModel* m_model;
    MCScrollAnchor m_anchor;
};

// The member list of one department or of the administrators: a click starts a one-to-one
// chat; the row menu sends a message or files the employee into a personal contact group.
class MCContactEntListVC : public QWidget {
    Q_OBJECT
public:
    explicit MCContactEntListVC(QWidget* parent = nullptr);

    void setDeptItem(const QString& deptId);
    void setShowAdmins(bool showAdmins);
    bool showAdmins() const { return m_showAdmins; }
    QString deptId() const { return m_deptId; }

    QListView* tableView() const { return m_list; }
    QLabel* labDept() const { return m_labDept; }
    MCContactEntListModel* model() const { return m_model; }

    // The row menu for a row (-1: none clicked); empty for the empty list. Owned by the caller.
    QMenu* menuForRow(int row);
    // "查看个人资料": the employee's profile beside the row.
    void viewDetail(int row);
    // "发送即时消息": opens the chat with the employee unless it is the signed-in user.
    void sendPrivateMessage(const QString& employId);
    // Files the employee into the personal contact group of that id.
    void add2ContactGroup(const QString& employId, int groupId);

signals:
    void operationFinished(bool success);

private:
    void showDeptPath();

    QLabel* m_labDept;
    QListView* m_list;
    MCContactEntListModel* m_model;
    MCScrollAnchor m_anchor;
    QString m_deptId;
    bool m_showAdmins = false;
};

// The contacts tab: the tree pane on the left (200 to 300 wide), the detail pane on the right,
// which holds at most one screen and changes with each click in the tree.
class MCEntContactHomeVC : public QWidget {
    Q_OBJECT
public:
    explicit MCEntContactHomeVC(QWidget* parent = nullptr);
    ~MCEntContactHomeVC() override;

    NSContactEntDeptVC* splitLeft() const { return m_left; }
    QWidget* splitDetail() const { return m_detail; }
    // The screen in the detail pane, or null.
    QWidget* detailScreen() const { return m_screen; }
    // The search results, shown over the detail pane while the search field holds a keyword.
    MCContactMainSearchVC* searchVC() const { return m_search; }
    bool isSearchShown() const;

private:
    void clearDetail();
    void showScreen(QWidget* screen);
    // The group's details: at once when its stored members are complete, else fetched.
    void showGroup(qint32 groupId);
    // The personal contact group's members, as last downloaded.
    void showContactGroup(int groupId);

    QSplitter* m_splitter;
    NSContactEntDeptVC* m_left;
    QStackedWidget* m_right;
    QWidget* m_detail;
    MCContactMainSearchVC* m_search;
    QPointer<QWidget> m_screen;
    int m_deptShownAt = 0; // the tree's count of department reads when a member list showed
};
