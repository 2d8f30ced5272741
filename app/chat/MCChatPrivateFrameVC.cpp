/*
 * Stacks a conversation's messages over its input bar in a vertical splitter and keeps that bar in
 * step with whether the conversation may be written to. The constructor settles the read-only
 * kinds first, builds both panes, then subscribes to the notifications. A group missing from the
 * local store is looked up last, and the answer may still close the input. Side panels opening and
 * closing lay a mask over the whole frame and take it away again.
 */
#include "chat/MCChatPrivateFrameVC.h"

#include "chat/MCDialogListVC.h"

#include <QListView>

#include "chat/MCChatDialogVC.h"
#include "chat/MCChatInputVC.h"
#include "chat/MCChatTextView.h"
#include "shell/AppNotifications.h"
#include "shell/SmallWidgets.h"

#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

MCChatPrivateFrameVC* MCChatPrivateFrameVC::buildWithConversation(const MCConversationPtr& conversation, QWidget* parent)
{
    return new MCChatPrivateFrameVC(conversation, parent);
}

MCChatPrivateFrameVC::MCChatPrivateFrameVC(const MCConversationPtr& conversation, QWidget* parent)
    : QWidget(parent)
    , m_conversation(conversation)
{
    // Accounts, "system" and external apps are never written to, however the frame is made.
    const qint64 type = conversation->type();
    // Marked before the panes are built: both are handed the conversation, and the branch further
    // down reads the flag to close the input pane or give it its height range.
    if (type == MCChatType::PublicOrder || type == MCChatType::ServiceAccount || type == MCChatType::ThirdParty
        || conversation->conversationId() == GroupKey_System) {
        conversation->setReadOnly(true);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_dialog = new MCChatDialogVC(conversation, m_splitter);
    m_input = new MCChatInputVC(conversation, m_dialog, m_splitter);
    m_inputPane = m_input;
    m_textView = m_input->textView();
    m_splitter->addWidget(m_dialog);
    m_splitter->addWidget(m_inputPane);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    // The input bar stops at its largest height; the messages take all the rest, or the
    // splitter would leave a strip empty below the bar.
    m_dialog->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(m_splitter);

    if (conversation->readOnly()) {
        m_inputPane->setFixedHeight(0);
        m_inputPane->hide();
        giveKeysToTheList();
    } else {
        m_inputPane->setMinimumHeight(kInputMinHeight);
        m_inputPane->setMaximumHeight(kInputMaxHeight);
    }

    auto& center = corvanel::NotificationCenter::defaultCenter();
    using N = corvanel::Notification;
    for (const QLatin1String name :
        { kNotifyHomeNeedShowGroupSetting, kNotifyHomeNeedShowGroupSharedFile, kNotifyHomeNeedShowHistoryMessage }) {
        center.observe(name, this, [this](const N&) { uiDisable(); });
    }
    for (const QLatin1String name :
        { kNotifyHomeNeedHideGroupSetting, kNotifyHomeNeedHideGroupSharedFile, kNotifyHomeNeedHideHistoryMessage }) {
        center.observe(name, this, [this](const N&) { uiEnable(); });
    }
    center.observe(kNotifyConversationSetToReadOnlyMode, this, [this](const N&) { notifyConversationSetToReadOnlyMode(); });
    // Comes last because its answer may call notifyConversationSetToReadOnlyMode, which needs the
    // input pane to exist.
    checkGroup();
}

MCChatPrivateFrameVC::~MCChatPrivateFrameVC()
{
    corvanel::logInfo(QStringLiteral("MCChatPrivateFrameVC [dealloc]"));
}

void MCChatPrivateFrameVC::checkGroup()
{
    if (m_conversation->type() != MCChatType::Group) {
        return;
    }
    const qint32 groupId = m_conversation->toId().toInt();
    if (MCGroupBiz::findGroupFromDBWithGroupId(groupId)) {
        return;
    }
    // The answer may come after the frame was closed; the guarded pointer is null by then and the
    // answer is dropped.
    QPointer<MCChatPrivateFrameVC> self(this);
    MCGroupBiz::findGroupById(groupId, [self](bool, const QString&, const ChatGroupEntityPtr& group) {
        if (self && !group) {
            self->m_conversation->setReadOnly(true);
            self->notifyConversationSetToReadOnlyMode();
        }
    });
}

bool MCChatPrivateFrameVC::inputCollapsed() const
{
    // isHidden is the pane's own flag, so a frame not shown yet does not count as collapsed;
    // isVisible would be false for it.
    return m_inputPane->isHidden() || m_inputPane->height() == 0;
}

// Closes the input of a frame that is already open, as the constructor does for a conversation
// read-only from the start. A second call changes nothing on the pane and only moves the focus
// again.
void MCChatPrivateFrameVC::notifyConversationSetToReadOnlyMode()
{
    m_inputPane->setMinimumHeight(0);
    m_inputPane->setFixedHeight(0);
    m_inputPane->hide();
    giveKeysToTheList();
}

void MCChatPrivateFrameVC::giveKeysToTheList()
{
    // Nothing can be typed here: the keyboard goes on working in the conversation list.
    if (MCDialogListVC* list = MCDialogListVC::currentInstance(); list && list->tableView()) {
        list->tableView()->setFocus(Qt::OtherFocusReason);
    }
}

void MCChatPrivateFrameVC::uiDisable()
{
    // A mask still up is replaced, so two panels opened in a row leave one mask, which a single
    // uiEnable removes.
    if (m_mask) {
        m_mask->deleteLater();
        m_mask->hide();
    }
    auto* mask = new MaskView(this);
    mask->setGeometry(rect());
    mask->show();
    mask->raise();
    m_mask = mask;
}

void MCChatPrivateFrameVC::uiEnable()
{
    if (m_mask) {
        m_mask->hide();
        m_mask->deleteLater();
        // deleteLater destroys the mask only back in the event loop. Clearing the pointer here
        // makes maskView() null at once.
        m_mask = nullptr;
    }
}
