#pragma once

#include <CLNContact/ContactTypes.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class ChatGroupEntity;
using ChatGroupEntityPtr = std::shared_ptr<ChatGroupEntity>;
class MCSelectContactGroupModel;
class MCSelectSearchModel;
class MCSelectSelection;
class MCSelectTreeModel;
class MCSelectedListModel;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTreeView;
struct MCSelectEntry;

// One picked entry handed back: a person or a chat group.
struct MCSelectItem {
    EmployEntityPtr employ;
    ChatGroupEntityPtr group;
};

// The contact and group picker: a window of its own in which the user picks people and chat
// groups for another screen. One picker exists at a time; its state is class-level and a new
// showSelect() replaces the open one (whose result block is then never called).
//
// The result block runs at most once, on the GUI thread, after the window is hidden:
// (true, items) for "确定" with the picked entries in the order they were picked (a person
// no longer in the directory is left out), (false, {}) for "取消" and the picker's own close
// button. Closing the window through its title bar or at logout drops the block uncalled.
// The window is not modal and never ends another window's modal loop.
class MCSelectWC : public QWidget {
    Q_OBJECT
public:
    using ResultBlock = std::function<void(bool ok, const QList<MCSelectItem>& items)>;

    // maxCount below 1: no limit. An empty title shows "添加联系人". Employees whose id is in
    // excludeEmployIds cannot be picked anywhere in the picker; excludeErrMsg is shown instead.
    static void showSelect(const QList<EmployEntityPtr>& initValues, const QStringList& modules, qint64 maxCount,
        const QString& title, bool showTab, const QStringList& excludeEmployIds, const QString& excludeErrMsg,
        ResultBlock block);
    // No limit, the default title, tabs shown, nothing excluded.
    static void showSelect(const QList<EmployEntityPtr>& initValues, const QStringList& modules, ResultBlock block);
    static void showSelect(
        const QList<EmployEntityPtr>& initValues, const QStringList& modules, qint64 maxCount, ResultBlock block);
    // Hides the picker, then calls the block with (false, {}).
    static void exitSelect();
    // Hides the picker, then calls the block with (true, items).
    static void finishSelectedWithItems(const QList<MCSelectItem>& items);
    // The open picker, or null.
    static MCSelectWC* current();

    static QList<EmployEntityPtr> initValues();
    static QStringList getModules();
    static qint64 maxCount();
    static QString title();
    static bool showTab();
    static QStringList excludeEmployIds();
    static QString excludeErrMsg();

    ~MCSelectWC() override;

    // The parts of the window, for the screens' tests.
    MCSelectSelection* selection() const { return m_selection; }
    MCSelectTreeModel* treeModel() const { return m_treeModel; }
    MCSelectContactGroupModel* contactGroupModel() const { return m_groupModel; }
    MCSelectSearchModel* searchModel() const { return m_searchModel; }
    MCSelectedListModel* selectedModel() const { return m_selectedModel; }
    QTreeView* contactTV() const { return m_contactTV; }
    QTreeView* contactGroupTV() const { return m_groupTV; }
    QListView* searchTV() const { return m_searchTV; }
    QListView* selectTV() const { return m_selectTV; }
    QLineEdit* searchField() const { return m_searchField; }
    QLabel* labTitle() const { return m_labTitle; }
    QLabel* labSelectCount() const { return m_labSelectCount; }
    QPushButton* btnOk() const { return m_btnOk; }
    QPushButton* btnCancel() const { return m_btnCancel; }
    QPushButton* btnClose() const { return m_btnClose; }
    QPushButton* btnTabContact() const { return m_btnTabContact; }
    QPushButton* btnTabGroup() const { return m_btnTabGroup; }
    // 0 while the module tree is shown, 1 while the personal contact groups are.
    int searchTab() const { return m_searchTab; }

    void clickAtSelectOk();
    void clickAtSelectCancel();
    void clickAtClose();
    void clickAtTabEnterpriseContact();
    void clickAtTabContactGroup();

    // The chosen tab's underline (under that tab alone).
    QWidget* lineTab() const { return m_lineTab; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter is "确定" and Esc "取消", wherever the focus is in the picker.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MCSelectWC();
    void buildUI();
    void prettyTabs();
    void placeTabLine();
    void setupInitValues();
    void expandModules();
    void toggleExpanded(QTreeView* view, const QModelIndex& index);
    void pick(const MCSelectEntry& entry, bool fromTree);
    void clickAtTree(const QModelIndex& index);
    void clickAtContactGroup(const QModelIndex& index);
    void clickAtSearchResult(const QModelIndex& index);
    void clickAtSelected(const QModelIndex& index, const QPoint& pos);
    void searchKeyChanged(const QString& text);
    void setSearchResultHidden(bool hidden);
    void updateSelectLabel();
    void hideWindow();

    MCSelectSelection* m_selection = nullptr;
    MCSelectTreeModel* m_treeModel = nullptr;
    MCSelectContactGroupModel* m_groupModel = nullptr;
    MCSelectSearchModel* m_searchModel = nullptr;
    MCSelectedListModel* m_selectedModel = nullptr;
    QTreeView* m_contactTV = nullptr;
    QTreeView* m_groupTV = nullptr;
    QListView* m_searchTV = nullptr;
    QListView* m_selectTV = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLineEdit* m_searchField = nullptr;
    QLabel* m_labTitle = nullptr;
    QLabel* m_labSelectCount = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnClose = nullptr;
    QPushButton* m_btnTabContact = nullptr;
    QPushButton* m_btnTabGroup = nullptr;
    QWidget* m_lineTab = nullptr;
    QWidget* m_tabStrip = nullptr;
    int m_searchTab = 0;
    bool m_groupsRequested = false;
    bool m_hiding = false; // closed by the picker itself, not by the title bar
};
