#pragma once

#include <CLNMessage/MCConversation.h>

#include <QPointer>
#include <QWidget>

class MCDialogCellDelegate;
class MCDialogListModel;
class MCMessageUpdateCoalescer;
class MCMsgMainSearchVC;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QToolButton;

// The conversation list of the messages tab: the search field and add button over the list
// of conversations (or the search results while the field holds text).
//
// It keeps the one current conversation, selected by code only: a click, the arrow keys
// (wrapping at both ends) or "notifyDialogSelectConversationById" open a conversation, mark it
// read and tell the messages tab to show it. Changes of the store are gathered for half a
// second and then cost one reload and one pass of desktop notices; the application badge
// follows every reload. The row menu and the application menu pin, silence, remove and clear
// the conversation. Whisper mode lays a blurred cover over the list and ignores it all.
// GUI thread only.
class MCDialogListVC : public QWidget {
    Q_OBJECT
public:
    explicit MCDialogListVC(QWidget* parent = nullptr);
    ~MCDialogListVC() override;

    // The list on screen, or nullptr.
    static MCDialogListVC* currentInstance();

    MCDialogListModel* model() const { return m_model; }
    QListView* tableView() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* addButton() const { return m_add; }
    MCMsgMainSearchVC* searchResultView() const { return m_searchResult; }
    QLabel* noDataView() const { return m_noData; }
    MCMessageUpdateCoalescer* coalescer() const { return m_coalescer; }
    QString currentConversationId() const { return m_currentConversationId; }
    bool blurred() const { return !m_blurView.isNull(); }

    // The refresh: the store's list taken again; with forceSelect the current conversation is
    // opened once it is in the list.
    void reloadAllConversation(bool forceSelect);
    // Opens a row (nothing for a row outside the list).
    void doClickAtRow(int row, bool force);
    // The up and down arrows move through the list, wrapping. Answers whether the key was used.
    bool handleKey(int qtKey);
    void moveSelectRow(int step);
    void selectConversationById(const QString& conversationId);

    // The row menu of a row (empty: no menu shows). Owned by the caller.
    QMenu* menuForRow(int row);
    // The conversation the menus act on: the row last clicked with the menu, else the
    // selected one.
    MCConversationPtr clickedConversation() const;

    // The row menu's actions on clickedConversation().
    void menuActionTop(bool onTop);
    void menuActionSilent(bool silent);
    void menuActionViewDetail();
    void menuActionRemoveConversation();
    void menuActionClearMessages();
    static void dropFailedSendCopies(const MCConversation& conversation);

signals:
    // A reload was applied and the badge set (tests, the benchmark).
    void reloaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setConversationReaded(const MCConversationPtr& conversation);
    void sumBadge();
    void afterReload();
    void messagesFlushed(const QList<MCMessagePtr>& messages);
    void searchKeywordChanged(const QString& text);
    void searchHidden(bool hidden);
    void appMenuCommand(const QString& name);
    void turnOnSecretMode();
    void turnOffSecretMode();
    void clickAtAdd();
    void showContextMenu(const QPoint& position);
    void updateNoData();
    void refreshGroupMembersIfNeeded(const QString& toId);

    MCDialogListModel* m_model;
    MCDialogCellDelegate* m_delegate;
    MCMessageUpdateCoalescer* m_coalescer;
    QLineEdit* m_search;
    QToolButton* m_add;
    QListView* m_list;
    QLabel* m_noData;
    MCMsgMainSearchVC* m_searchResult;
    QPointer<QWidget> m_blurView;
    QString m_currentConversationId;
    QString m_menuConversationId; // the row of the open context menu
    class QStackedLayout* m_stack = nullptr;
    bool m_searchShown = false;
    bool m_forceSelectPending = false;
    bool m_hidden = false; // another tab shows
    bool m_firstShow = true;
};
