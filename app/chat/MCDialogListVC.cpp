/*
 * Runs the conversation list pane: a search field and an add button above a stack that shows the
 * list, a placeholder or the search results. Message, contact and group notifications lead to
 * reloadAllConversation, which asks the model for a new snapshot; afterReload then sums the badge,
 * finds the current conversation's row again and picks the page to show. Mouse clicks, arrow keys
 * and forced selections all open a row through doClickAtRow, which announces the conversation by
 * notification. The current conversation and the menu's target are kept as ids, not row numbers,
 * because a reload can move rows. Context menu actions and app menu commands share one way of
 * finding their target, clickedConversation.
 */
#include "chat/MCDialogListVC.h"

#include "chat/MCChatOutbox.h"
#include "chat/MCDialogCellDelegate.h"
#include "chat/MCDialogListModel.h"
#include "chat/MCDialogUpdates.h"
#include "chat/MCFailedSendCopies.h"
#include "chat/MCMsgHomeVC.h"
#include "chat/MCMsgMainSearchVC.h"

#include "directory/MCAvatarCache.h"
#include "directory/MCContactEmployDetailVC.h"
#include "directory/MCSelectWC.h"
#include "shell/AccountBiz.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/M2MessageBiz.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The list now on screen, or null. showEvent sets it; hideEvent and the destructor clear it only
// if it still points to the same object, so an old list that hides or dies late cannot wipe out a
// newer one.
MCDialogListVC* g_current = nullptr;

} // namespace

// The model is told not to follow kNotifyMessageUpdated itself: the constructor sends those notes
// to the coalescer instead, and its flushed signal brings one reload for the whole batch. m_stack
// is made without a parent and gets one when the outer layout takes it in.
MCDialogListVC::MCDialogListVC(QWidget* parent)
    : QWidget(parent)
    , m_model(new MCDialogListModel(this, false))
    , m_delegate(new MCDialogCellDelegate(this))
    , m_coalescer(new MCMessageUpdateCoalescer(this))
    , m_search(new QLineEdit(this))
    , m_add(new QToolButton(this))
    , m_list(new QListView(this))
    , m_noData(new QLabel(this))
    , m_searchResult(new MCMsgMainSearchVC(this))
{
    // A plain child widget paints its palette's Window colour only with this switched on; the
    // white set below depends on it.
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Qt::white);
    setPalette(ground);

    m_search->setPlaceholderText(tr("搜索"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(26);
    m_add->setText(QStringLiteral("+"));
    m_add->setToolTip(tr("发起聊天"));
    m_add->setFixedSize(26, 26);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 8);
    bar->setSpacing(6);
    bar->addWidget(m_search, 1);
    bar->addWidget(m_add);

    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(true); // every row is as high: no size pass over thousands of rows
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both filters lead to eventFilter, which sees a key before the widget does and can keep it
    // from the widget's own handling.
    m_list->installEventFilter(this);
    m_search->installEventFilter(this);

    m_noData->setText(tr("暂无会话"));
    m_noData->setTextFormat(Qt::PlainText);
    m_noData->setAlignment(Qt::AlignCenter);
    m_noData->setStyleSheet(QStringLiteral("color: #999999;"));

    m_stack = new QStackedLayout;
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_noData);
    m_stack->addWidget(m_searchResult);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addLayout(m_stack, 1);

    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A left click ends the hold of an earlier right click. clickedConversation prefers the
        // menu id, so if it stayed set, an app menu command would act on the row right-clicked
        // before, not on the one just clicked.
        m_menuConversationId.clear();
        doClickAtRow(index.row(), true);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &MCDialogListVC::showContextMenu);
    connect(m_search, &QLineEdit::textChanged, this, &MCDialogListVC::searchKeywordChanged);
    connect(m_add, &QToolButton::clicked, this, &MCDialogListVC::clickAtAdd);
    connect(m_model, &MCDialogListModel::reloaded, this, &MCDialogListVC::afterReload);
    connect(m_coalescer, &MCMessageUpdateCoalescer::flushed, this, &MCDialogListVC::messagesFlushed);
    // A newly loaded picture changes no row, so a repaint is enough and no snapshot is asked for.
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, [this] { m_list->viewport()->update(); });

    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyMessageUpdated, this,
        [this](const corvanel::Notification& note) { m_coalescer->add(note.userInfo); });
    center.observe(kNotifyDialogSelectConversationById, this, [this](const corvanel::Notification& note) {
        selectConversationById(note.userInfo.value(kNotifyKeyConversationId).toString());
    });
    // These changes can alter names, previews or order but are no request to open anything, hence
    // the unforced reload: the highlight follows the current conversation without a click on it.
    const auto reloadPlain = [this](const corvanel::Notification&) { reloadAllConversation(false); };
    for (const QLatin1String name :
        {kNotifyDialogListVCJustReload, kNotifyContactUpdated, kNotifyDirectoryNamesChanged, kNotifyMessageRevoked,
            kNotifyGroupDetailChanged}) {
        center.observe(name, this, reloadPlain);
    }
    center.observe(kNotifyTurnOnSecretMode, this, [this](const corvanel::Notification&) { turnOnSecretMode(); });
    center.observe(kNotifyTurnOffSecretMode, this, [this](const corvanel::Notification&) { turnOffSecretMode(); });
    // The text view passes its arrow keys on as a note holding the Qt key code. Nobody waits for
    // an answer, so handleKey's result is dropped here.
    center.observe(kNotifyUpAndDownKeyInTextView, this,
        [this](const corvanel::Notification& note) { handleKey(note.userInfo.value(kNotifyKeyEvent).toInt()); });
    for (const QLatin1String name : {kNotifyAppMenuChatOnTop, kNotifyAppMenuChatViewDetail,
             kNotifyAppMenuChatNoInterrupt, kNotifyAppMenuChatRemove, kNotifyAppMenuChatClear}) {
        // One handler serves the five commands; it tells them apart by the note's name.
        center.observe(name, this, [this](const corvanel::Notification& note) { appMenuCommand(note.name); });
    }
    center.observe(kNotifyTabbarChanged, this, [this](const corvanel::Notification& note) {
        // Any tab key but "dialog" counts as hidden, a note without a key included. appMenuCommand
        // reads this flag.
        m_hidden = note.userInfo.value(kNotifyKeyTabKey).toString() != QLatin1String("dialog");
    });
    center.observe(kNotifyOnLogout, this, [this](const corvanel::Notification&) {
        // With both ids empty, a reload that arrives after the logout picks no conversation of the
        // ended session again.
        m_currentConversationId.clear();
        m_menuConversationId.clear();
    });
    // The right pane was emptied (a dismissed or left group): no row stays picked for it.
    center.observe(kNotifyMsgListClearSelection, this, [this](const corvanel::Notification&) {
        m_currentConversationId.clear();
        m_list->clearSelection();
    });

    // The enterprise notice is what the tab shows first (the messages tab opens it too).
    const QString notice = MCConversation::conversationIdWith4EnterpriseNotice();
    // Only the id is remembered here and nothing is opened: the first reload that holds this row
    // highlights it in afterReload.
    if (MCChatBiz::findConversationById(notice)) {
        m_currentConversationId = notice;
    }
    updateNoData();
}

MCDialogListVC::~MCDialogListVC()
{
    if (g_current == this) {
        g_current = nullptr;
    }
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCDialogListVC [dealloc]"));
}

MCDialogListVC* MCDialogListVC::currentInstance()
{
    return g_current;
}

void MCDialogListVC::showEvent(QShowEvent* event)
{
    g_current = this;
    QWidget::showEvent(event);
    // The exchange makes this block run at the first show alone, so later shows neither fetch
    // again nor take the focus.
    if (std::exchange(m_firstShow, false)) {
        // A message database made new at this login: fetch the recent conversations once.
        if (DataSetup::needLoadHistoryMessage()) {
            // The answer may come after the list is destroyed; the guarded pointer is then null
            // and the reload is skipped.
            QPointer<MCDialogListVC> guard(this);
            M2MessageBiz::loadHistoryConversation([guard](bool) {
                if (guard) {
                    guard->reloadAllConversation(false);
                }
            });
        }
        m_list->setFocus();
    }
}

void MCDialogListVC::hideEvent(QHideEvent* event)
{
    if (g_current == this) {
        g_current = nullptr;
    }
    QWidget::hideEvent(event);
}

// ---- refresh --------------------------------------------------------------------------------

void MCDialogListVC::reloadAllConversation(bool forceSelect)
{
    // A forced request stays pending until a snapshot is applied. If selectConversationById asks
    // with true and a message asks with false before that, true || false keeps it true, and the
    // conversation is still opened.
    m_forceSelectPending = m_forceSelectPending || forceSelect;
    m_model->reload();
}

// Runs after each applied snapshot. The pending flag is cleared before the click because
// doClickAtRow asks for a reload itself: with the flag still set, that reload would click again,
// and so on without end. In the unforced case setCurrentIndex only moves the highlight; it does
// not emit clicked, so nothing is opened or marked as read.
void MCDialogListVC::afterReload()
{
    sumBadge();
    const int current = m_model->rowOf(m_currentConversationId);
    if (std::exchange(m_forceSelectPending, false) && current >= 0) {
        doClickAtRow(current, true);
    } else if (current >= 0) {
        // The selection follows the current conversation wherever the reload put it.
        m_list->setCurrentIndex(m_model->index(current));
    } else {
        m_list->clearSelection();
    }
    updateNoData();
    emit reloaded();
}

void MCDialogListVC::updateNoData()
{
    // One of three shows: the results while the field holds text, else the list, or its
    // placeholder while it is empty.
    QWidget* shown = m_searchShown ? static_cast<QWidget*>(m_searchResult)
        : m_model->rowCount() == 0 ? static_cast<QWidget*>(m_noData)
                                   : static_cast<QWidget*>(m_list);
    if (m_stack->currentWidget() != shown) {
        m_stack->setCurrentWidget(shown);
    }
}

void MCDialogListVC::sumBadge()
{
    // A list that reloads after its session ended (a forced logout lands between a load and
    // its answer) must not bring the old count back to the login window and the tray.
    MCDialogBadge::apply(CLNCommonConfig::isLoggedIn() ? m_model->rows() : QList<MCDialogRow>());
}

void MCDialogListVC::messagesFlushed(const QList<MCMessagePtr>& messages)
{
    // One reload covers the whole batch, however many messages it holds.
    reloadAllConversation(false);
    MCNewMessageNotifier::notify(messages);
}

// ---- opening --------------------------------------------------------------------------------

void MCDialogListVC::doClickAtRow(int row, bool force)
{
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    // The highlight moves only when forced; the id, the read state and the notification below are
    // handled either way.
    if (force) {
        m_list->setCurrentIndex(m_model->index(row));
    }
    // A copy, not a reference: rowAt refers into the model's list, which a reload may replace
    // while the calls below run.
    const MCDialogRow snapshot = m_model->rowAt(row);
    const QString id = snapshot.conversationId;
    // Must be read before the notification goes out. A click on the conversation already on
    // display marks it as read and reloads, but does not announce it a second time.
    const bool alreadyShown = MCMsgHomeVC::currentDisplayConversationId() == id;
    m_currentConversationId = id;
    MCChatBiz::setCurrentConversationId(id);
    const MCConversationPtr conversation = MCChatBiz::findConversationById(id);
    if (!conversation) {
        return; // gone from the store since the last reload
    }
    setConversationReaded(conversation);
    // The row is read again in any case: the conversation may have been read elsewhere.
    reloadAllConversation(false);
    if (!alreadyShown) {
        corvanel::NotificationCenter::defaultCenter().post(
            kNotifyMsgListClickAtConversation, {{kNotifyKeyConversation, QVariant::fromValue(conversation)}});
    }
    if (snapshot.type == MCChatType::Group) {
        refreshGroupMembersIfNeeded(snapshot.toId);
    }
}

// With unread messages the badge is left to the reload that doClickAtRow asks for next, since the
// model's rows still hold the old count. With none, the rows can be summed right away.
void MCDialogListVC::setConversationReaded(const MCConversationPtr& conversation)
{
    if (conversation->unreadCount() > 0) {
        conversation->setConversationAsRead({}); // the row's count and the badge follow the reload
        return;
    }
    sumBadge();
}

void MCDialogListVC::refreshGroupMembersIfNeeded(const QString& toId)
{
    // toInt fails on text that is no number or is out of range for an int; such an id ends here
    // without a lookup.
    bool ok = false;
    const qint32 groupId = toId.toInt(&ok);
    if (!ok) {
        return;
    }
    // The stored group is read off the GUI thread; a group whose stored members fall short
    // of its count is asked of the server so the members catch up.
    corvanel::Dispatch::global([groupId] {
        // The task captures the number alone and not this list, so it may finish after the list is
        // gone.
        const ChatGroupEntityPtr group = MCGroupBiz::findGroupFromDBWithGroupId(groupId);
        // Any difference counts: 48 stored members against a count of 50 leads to a request, as
        // would 51 against 50. A group not in the database leads to none. The request itself goes
        // out from the main thread, and its answer is not used here.
        if (group && group->members().size() != group->memberCount()) {
            corvanel::Dispatch::main([groupId] { MCGroupBiz::findGroupById(groupId, {}); });
        }
    });
}

// The id is stored first and the opening left to the forced reload, so a conversation that has no
// row yet can be picked once the new snapshot brings it in. Clearing the field emits textChanged,
// so the search side also hears of the empty keyword.
void MCDialogListVC::selectConversationById(const QString& conversationId)
{
    m_currentConversationId = conversationId;
    MCChatBiz::setCurrentConversationId(conversationId);
    reloadAllConversation(true);
    if (m_searchShown) {
        m_search->clear();
        m_search->clearFocus();
        searchHidden(true);
    }
}

// ---- keys -----------------------------------------------------------------------------------

bool MCDialogListVC::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == m_search) {
        // Arrows and Return in the field move through and open the results.
        if (m_searchShown
            && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter)) {
            return m_searchResult->handleKey(key);
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_list) {
        // A key that handleKey takes goes no further. Otherwise the list view would also run its
        // own arrow navigation, which moves the highlight without opening the conversation.
        return handleKey(key) || QWidget::eventFilter(watched, event);
    }
    return QWidget::eventFilter(watched, event);
}

// Serves both the list's own keys and those passed on from the text view. True means the key is
// used up and the list view must not see it.
bool MCDialogListVC::handleKey(int qtKey)
{
    if (blurred()) {
        return true; // whisper mode: the list takes no keys
    }
    corvanel::Logger::instance().diagnostic(QStringLiteral("会话列表::keyDown key = %1").arg(qtKey));
    if (m_searchShown) {
        corvanel::NotificationCenter::defaultCenter().post(
            kNotifyUpAndDownKeyToMsgListSearchResult, {{kNotifyKeyKey, qtKey}});
        // Each key is passed on to the results, but only these four are reported as used; the
        // others still go their normal way.
        return qtKey == Qt::Key_Up || qtKey == Qt::Key_Down || qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter;
    }
    if (qtKey == Qt::Key_Down) {
        moveSelectRow(1);
        return true;
    }
    if (qtKey == Qt::Key_Up) {
        moveSelectRow(-1);
        return true;
    }
    return false;
}

// Steps from the current conversation, not from the highlighted index, and wraps at both ends.
// With 5 rows, down from row 4 gives 5 and so row 0; up from row 0 gives -1 and so row 4. With no
// current row, down starts at row 0 and up at row 4.
void MCDialogListVC::moveSelectRow(int step)
{
    const int count = m_model->rowCount();
    if (count == 0) {
        return;
    }
    int target = m_model->rowOf(m_currentConversationId) + step;
    if (m_model->rowOf(m_currentConversationId) < 0) {
        target = step > 0 ? 0 : count - 1;
    }
    if (target < 0) {
        target = count - 1;
    } else if (target >= count) {
        target = 0;
    }
    m_menuConversationId.clear();
    doClickAtRow(target, true);
    // Keys may have come from the text view; with the focus here, the next arrow reaches the list
    // directly.
    m_list->setFocus();
    m_list->scrollTo(m_model->index(target));
}

// ---- search ---------------------------------------------------------------------------------

void MCDialogListVC::searchKeywordChanged(const QString& text)
{
    // Posted for an empty text too, so the listeners learn that the search has ended, and before
    // the results page is shown or hidden.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyMsgMainSearchKeywordChanged, {{kNotifyKeyKeyword, text}});
    searchHidden(text.isEmpty());
}

void MCDialogListVC::searchHidden(bool hidden)
{
    m_searchShown = !hidden;
    updateNoData();
}

// ---- menus ----------------------------------------------------------------------------------

MCConversationPtr MCDialogListVC::clickedConversation() const
{
    // The right-clicked row wins over the highlighted one. If its conversation has left the list,
    // the answer is null rather than the highlighted row, so a removal or clearing can never hit a
    // conversation the user did not point at.
    if (!m_menuConversationId.isEmpty()) {
        if (m_model->rowOf(m_menuConversationId) >= 0) {
            return MCChatBiz::findConversationById(m_menuConversationId);
        }
        return nullptr;
    }
    const QModelIndex selected = m_list->currentIndex();
    // clearSelection leaves the view's current index in place, so a valid index alone does not
    // mean that a row is picked. Without the second test, a command could act on a row that is no
    // longer highlighted.
    if (!selected.isValid() || !m_list->selectionModel()->isSelected(selected)) {
        return nullptr;
    }
    return MCChatBiz::findConversationById(m_model->rowAt(selected.row()).conversationId);
}

// Builds the menu for a row and remembers its conversation as the target of the actions. The
// caller owns the menu, which has no parent. An empty menu means there is nothing to offer:
// whisper mode, a row out of range, a conversation gone from the store, or the enterprise notice.
QMenu* MCDialogListVC::menuForRow(int row)
{
    auto* menu = new QMenu;
    if (blurred() || row < 0 || row >= m_model->rowCount()) {
        return menu;
    }
    // The actions do not capture the conversation but find it again by this id when triggered, so
    // a reload while the menu is open cannot shift them to another row.
    m_menuConversationId = m_model->rowAt(row).conversationId;
    const MCConversationPtr conversation = clickedConversation();
    if (!conversation || conversation->onTop() == 2) {
        return menu; // the enterprise notice cannot be changed
    }
    if (conversation->onTop() == 1) {
        menu->addAction(tr("取消置顶"), this, [this] { menuActionTop(false); });
    } else {
        menu->addAction(tr("会话置顶"), this, [this] { menuActionTop(true); });
    }
    if (conversation->type() == MCChatType::Private) {
        menu->addAction(tr("查看信息"), this, [this] { menuActionViewDetail(); });
    }
    if (conversation->silent()) {
        menu->addAction(tr("允许消息通知"), this, [this] { menuActionSilent(false); });
    } else {
        menu->addAction(tr("消息免打扰"), this, [this] { menuActionSilent(true); });
    }
    menu->addAction(tr("从会话列表移除"), this, [this] { menuActionRemoveConversation(); });
    menu->addAction(tr("清空聊天记录"), this, [this] { menuActionClearMessages(); });
    return menu;
}

void MCDialogListVC::showContextMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    // A click below the last row gives -1, which yields an empty menu, and none pops up.
    QMenu* menu = menuForRow(index.isValid() ? index.row() : -1);
    if (!menu->isEmpty()) {
        // exec returns only once the menu is closed and the chosen action has run, so the menu can
        // be deleted right after it. The position is in viewport coordinates, hence the viewport's
        // mapToGlobal.
        menu->exec(m_list->viewport()->mapToGlobal(position));
    }
    delete menu;
}

void MCDialogListVC::menuActionTop(bool onTop)
{
    if (const MCConversationPtr conversation = clickedConversation()) {
        conversation->setConversationOnTop(onTop);
        reloadAllConversation(false);
    }
}

void MCDialogListVC::menuActionSilent(bool silent)
{
    if (const MCConversationPtr conversation = clickedConversation()) {
        // Put back with the error when the server does not take it (offline).
        QPointer<MCDialogListVC> guard(this);
        // The list is reloaded twice: at once below, and again when the answer is in, whether the
        // change was taken or not. The answer may outlive the list, hence the guard.
        conversation->setConversationSilent(silent, [guard](bool taken) {
            if (!guard) {
                return;
            }
            if (!taken) {
                UICommon::showError(tr("设置失败"));
            }
            guard->reloadAllConversation(false);
        });
        reloadAllConversation(false);
    }
}

void MCDialogListVC::menuActionViewDetail()
{
    const MCConversationPtr conversation = clickedConversation();
    // The context menu offers this for private chats alone, but appMenuCommand calls it for any
    // type, so the type is tested again.
    if (!conversation || conversation->type() != MCChatType::Private) {
        return;
    }
    const EmployEntityPtr employ = C2Biz::findEmployByIdNullSafe(conversation->toId());
    const int row = m_model->rowOf(conversation->conversationId());
    if (!employ || row < 0) {
        return;
    }
    // The card opens to the right of the row's picture.
    const QRect picture = MCDialogCellDelegate::avatarRect(m_list->visualRect(m_model->index(row)));
    MCContactEmployDetailVC::showInParent(this, employ, m_list->viewport(), picture, MCContactEmployDetailVC::EdgeLeft);
}

void MCDialogListVC::dropFailedSendCopies(const MCConversation& conversation)
{
    // The copies kept for resending files stand only for their messages, which go now.
    for (const QString& id : conversation.failedSendMessageIds()) {
        MCFailedSendCopies::remove(MCChatOutbox::cacheRoot(), id);
    }
}

void MCDialogListVC::menuActionRemoveConversation()
{
    const MCConversationPtr conversation = clickedConversation();
    if (!conversation) {
        return;
    }
    dropFailedSendCopies(*conversation);
    conversation->deleteConversation();
    // What is still on its way there was handed over before the delete: it is still sent.
    MCChatOutbox::instance().conversationDeleted(conversation->conversationId());
    // The ids go before the reload, so afterReload finds no current row and clears the highlight
    // instead of picking one. The notification below also reaches this list's own observer, which
    // drops the highlight at once.
    m_currentConversationId.clear();
    m_menuConversationId.clear();
    MCChatBiz::setCurrentConversationId(QString());
    corvanel::NotificationCenter::defaultCenter().post(kNotifyMsgListClearSelection);
    reloadAllConversation(false); // the badge is summed again with it
    m_list->setFocus();
}

// Takes the same steps as a removal, with clearMessages in place of the delete, and leaves the
// keyboard focus where it is.
void MCDialogListVC::menuActionClearMessages()
{
    const MCConversationPtr conversation = clickedConversation();
    if (!conversation) {
        return;
    }
    dropFailedSendCopies(*conversation);
    conversation->clearMessages();
    // As at a removal: what is on its way there is still sent, and stored anew.
    MCChatOutbox::instance().conversationDeleted(conversation->conversationId());
    m_currentConversationId.clear();
    m_menuConversationId.clear();
    MCChatBiz::setCurrentConversationId(QString());
    corvanel::NotificationCenter::defaultCenter().post(kNotifyMsgListClearSelection);
    reloadAllConversation(false);
}

// Runs an app menu command on the right-clicked or highlighted conversation. The actions called
// here look the target up again themselves; the lookup here serves to shut out the enterprise
// notice and to read the state that is to be toggled.
void MCDialogListVC::appMenuCommand(const QString& name)
{
    if (m_hidden) {
        return; // another tab is in front
    }
    const MCConversationPtr conversation = clickedConversation();
    if (!conversation || conversation->onTop() == 2) {
        return;
    }
    if (name == kNotifyAppMenuChatOnTop) {
        // Toggles: 0 pins and 1 unpins; 2 was turned away above.
        menuActionTop(conversation->onTop() == 0);
    } else if (name == kNotifyAppMenuChatViewDetail) {
        menuActionViewDetail();
    } else if (name == kNotifyAppMenuChatNoInterrupt) {
        menuActionSilent(!conversation->silent());
    } else if (name == kNotifyAppMenuChatRemove) {
        menuActionRemoveConversation();
    } else if (name == kNotifyAppMenuChatClear) {
        menuActionClearMessages();
    }
}

// ---- whisper mode ---------------------------------------------------------------------------

void MCDialogListVC::turnOnSecretMode()
{
    // Removing an earlier overlay first keeps a repeated turn-on from stacking two; deleting null
    // does nothing.
    delete m_blurView.data();
    m_blurView = UICommon::addBlurToView(this);
    for (QWidget* control : {static_cast<QWidget*>(m_search), static_cast<QWidget*>(m_add),
             static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_searchResult)}) {
        // The overlay only covers the controls. Disabling them also keeps keyboard input from
        // reaching them underneath.
        control->setEnabled(false);
    }
}

// Also works when the mode was never on: there is no overlay to delete, and the controls are
// simply enabled.
void MCDialogListVC::turnOffSecretMode()
{
    delete m_blurView.data();
    m_blurView = nullptr;
    for (QWidget* control : {static_cast<QWidget*>(m_search), static_cast<QWidget*>(m_add),
             static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_searchResult)}) {
        control->setEnabled(true);
    }
}

// ---- add ------------------------------------------------------------------------------------

void MCDialogListVC::clickAtAdd()
{
    // Opens the picker with the user's own id and the text that one cannot choose oneself. The
    // callbacks capture nothing of this list, so they may run after it is gone.
    MCSelectWC::showSelect({}, {QStringLiteral("sys_3")}, 0, QString(), false, {CLNCommonConfig::currentUserId()},
        tr("不能选择自己"), [](bool ok, const QList<MCSelectItem>& items) {
            QList<EmployEntityPtr> employs;
            for (const MCSelectItem& item : items) {
                // An item may carry no employee; such items are left out, and the number of
                // employees that remain decides what happens next.
                if (item.employ) {
                    employs.append(item.employ);
                }
            }
            if (!ok || employs.isEmpty()) {
                return;
            }
            // One employee opens a private chat; two or more first create a group, which is opened
            // once it exists.
            if (employs.size() == 1) {
                UICommon::startPrivateChatWithEmployId(employs.first()->employId());
                return;
            }
            MCGroupBiz::createGroupWithMembers(
                employs, [](bool success, const QString& msg, const ChatGroupEntityPtr& group) {
                    // Both are needed: the group's id is read next, so a success without a group
                    // is shown as an error too.
                    if (success && group) {
                        UICommon::startGroupChatWithGroupId(group->groupId());
                    } else {
                        UICommon::showError(msg);
                    }
                });
        });
}
