/*
 * Shows one conversation as a scrolling table under a title bar, and passes user actions on to the
 * sender, the call services and the side panels. Showing the widget subscribes it to notifications
 * and loads messages; hiding it unsubscribes. Changes reach the table by way of the model:
 * arrivals are appended, other changes reload it, and older pages go in front. Asynchronous
 * answers can outlive the chat, so callbacks that touch it hold a QPointer or a guard. Whisper
 * mode adds a one-second timer that starts countdowns and removes expired messages.
 */
#include "chat/MCChatDialogVC.h"

#include "chat/MCChatCellActions.h"
#include "chat/MCChatCellDelegates.h"
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatDialogSender.h"
#include "chat/MCChatLinkOpener.h"
#include "chat/MCChatMediaCache.h"
#include "chat/MCChatPictureLoader.h"
#include "chat/MCChatTableView.h"
#include "chat/MCGroupMsgUnreadListVC.h"
#include "calls/MCTelWC.h"
#include "calls/XMUtil.h"
#include "directory/MCAvatarCache.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/MCHomeVC.h"
#include "shell/PopupPlacement.h"
#include "shell/UICommon.h"
#include "shell/IsolatedText.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNAgora/CLNTelBiz.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <CLNMessage/PABiz.h>
#include <CLNMessage/PAPublicAccount.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QFileInfo>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Both strings may be empty, as for the special button, whose caption depends on the conversation
// type and is filled in by the first showEvent. The parent owns the button.
QPushButton* toolButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tip);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{color:#4A5568;padding:2px 8px;border:none;}"
                                         "QPushButton:hover{color:#1A85FF;}QPushButton:disabled{color:#B8BEC8;}"));
    return button;
}

// A clicked picture, full size as far as the screen allows. It closes on a click or Escape,
// so it can be closed also where no window manager draws a title bar.
class ImagePreviewWindow : public QLabel {
public:
    ImagePreviewWindow()
        : QLabel(nullptr, Qt::Window)
    {
        // The window has no parent, so this attribute is what frees it. It must therefore be
        // created with new. The deletion is deferred to the event loop, so the handlers below can
        // still return normally after close().
        setAttribute(Qt::WA_DeleteOnClose);
        setAlignment(Qt::AlignCenter);
        setStyleSheet(QStringLiteral("background:#1E1F22;"));
        // A QLabel takes no keyboard focus by default, and without focus keyPressEvent would not
        // receive Escape.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QCoreApplication::translate("MCChatDialogVC", "点击或按 Esc 关闭"));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QLabel::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            close();
            return;
        }
        QLabel::mouseReleaseEvent(event);
    }
};

// Accounts take a different path from chats between people: their record is fetched before the
// first load, and "load more" asks the server for a page instead of reading the model's older
// rows.
bool isAccount(qint64 type)
{
    return type == MCChatType::PublicOrder || type == MCChatType::ServiceAccount;
}

} // namespace

MCChatDialogVC::MCChatDialogVC(const MCConversationPtr& conversation, QWidget* parent)
    : QWidget(parent)
    , m_conversation(conversation)
{
    // This has to come first, because it creates the table and the model that the connections
    // below use.
    buildUi();
    m_secretTimer.setInterval(1000);
    connect(&m_secretTimer, &QTimer::timeout, this, &MCChatDialogVC::secretTick);
    // The sending spinners turn while a message of the table is on its way.
    m_spinTimer.setInterval(80);
    // An item view paints on its viewport, so the update goes there and not to the table itself.
    // At 80 ms the spinners get about 12 frames a second.
    connect(&m_spinTimer, &QTimer::timeout, m_table->viewport(), qOverload<>(&QWidget::update));
    connect(m_model, &MCChatDialogModel::reloaded, this, &MCChatDialogVC::updateSendingSpinner);
    connect(m_model, &MCChatDialogModel::appended, this, [this](int first, int count) {
        // Appended rows can only give a reason to start the timer, so just the new ones are
        // examined. Stopping needs a look at the whole list and is left to updateSendingSpinner
        // after a reload.
        for (int i = first; i < first + count && i < m_model->messageCount(); ++i) {
            if (m_model->messageAt(i).sendState == MCSendState::Sending) {
                m_spinTimer.start();
                return;
            }
        }
    });
}

MCChatDialogVC::~MCChatDialogVC()
{
    corvanel::logInfo(QStringLiteral("MCChatDialogVC [dealloc]"));
    // Whisper mode is this chat's: closing it (another chat opened, the chat removed, the
    // session's screens gone at a logout or a quit) ends whisper mode, and the side bar and the
    // conversation list are given back.
    if (m_secretMode) {
        // turnOffSecretMode is not used here because it would also start a reload and switch title
        // bars on a dialog that is going away. Only the conversation's flag and the notification
        // matter to the rest of the program.
        m_conversation->setIsSecret(false);
        postSecretModeOff();
    }
    // The preview is a top-level window without a parent, so Qt does not delete it together with
    // this dialog.
    if (m_preview) {
        m_preview->close();
    }
}

void MCChatDialogVC::buildUi()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_viewTopToolbar = new QWidget(this);
    m_viewTopToolbar->setFixedHeight(MCHomeVC::kChatTitleBarHeight);
    auto* bar = new QVBoxLayout(m_viewTopToolbar);
    bar->setContentsMargins(16, 0, 10, 0);
    bar->setSpacing(0);

    m_viewTopbarNormal = new QWidget(m_viewTopToolbar);
    auto* normal = new QHBoxLayout(m_viewTopbarNormal);
    normal->setContentsMargins(0, 0, 0, 0);
    m_labChatTitle = new QLabel(m_viewTopbarNormal);
    // The title is HTML built by setTitle, which is why the conversation's name must be escaped
    // there.
    m_labChatTitle->setTextFormat(Qt::RichText);
    m_topLoading = new QProgressBar(m_viewTopbarNormal);
    // Equal minimum and maximum make Qt draw a busy indicator instead of a percentage; the length
    // of a load is not known.
    m_topLoading->setRange(0, 0);
    m_topLoading->setFixedSize(60, 6);
    m_topLoading->setTextVisible(false);
    m_topLoading->hide();
    m_btnAudio = toolButton(tr("语音"), tr("语音通话"), m_viewTopbarNormal);
    m_btnVideo = toolButton(tr("视频"), tr("视频通话"), m_viewTopbarNormal);
    m_btnTel = toolButton(tr("电话"), tr("网络电话"), m_viewTopbarNormal);
    m_btnGroupShareFile = toolButton(tr("文件"), tr("共享文件"), m_viewTopbarNormal);
    m_btnSpecialAction = toolButton(QString(), QString(), m_viewTopbarNormal);
    connect(m_btnTel, &QPushButton::clicked, this, &MCChatDialogVC::clickAtTelephone);
    connect(m_btnAudio, &QPushButton::clicked, this, &MCChatDialogVC::clickAtAudioCall);
    connect(m_btnVideo, &QPushButton::clicked, this, &MCChatDialogVC::clickAtVideoCall);
    connect(m_btnSpecialAction, &QPushButton::clicked, this, &MCChatDialogVC::clickAtSpecialButton);
    connect(m_btnGroupShareFile, &QPushButton::clicked, this, &MCChatDialogVC::clickAtGroupShareFile);
    normal->addWidget(m_labChatTitle);
    normal->addWidget(m_topLoading);
    normal->addStretch();
    for (QPushButton* button : { m_btnAudio, m_btnVideo, m_btnTel, m_btnGroupShareFile, m_btnSpecialAction }) {
        normal->addWidget(button);
    }

    // The whisper bar shares the title area with the normal bar. turnOnSecretMode and
    // turnOffSecretMode swap them, so that one is hidden while the other shows.
    m_viewTopbarSecret = new QWidget(m_viewTopToolbar);
    auto* secret = new QHBoxLayout(m_viewTopbarSecret);
    secret->setContentsMargins(0, 0, 0, 0);
    auto* secretTitle = new QLabel(tr("悄悄话模式：消息被对方阅读 30 秒后销毁"), m_viewTopbarSecret);
    secretTitle->setStyleSheet(QStringLiteral("color:#5B6472;"));
    m_btnExitSecret = toolButton(tr("退出悄悄话"), tr("退出悄悄话"), m_viewTopbarSecret);
    connect(m_btnExitSecret, &QPushButton::clicked, this, &MCChatDialogVC::turnOffSecretMode);
    secret->addWidget(secretTitle);
    secret->addStretch();
    secret->addWidget(m_btnExitSecret);
    m_viewTopbarSecret->hide();

    bar->addWidget(m_viewTopbarNormal);
    bar->addWidget(m_viewTopbarSecret);
    layout->addWidget(m_viewTopToolbar);

    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#9DA6B7;"));
    layout->addWidget(line);

    // The order matters: the cell actions take the model and the table, and most delegates take
    // the media cache and the cell actions. Each of them has to exist before it is handed on.
    m_model = new MCChatDialogModel(this);
    m_model->setConversation(m_conversation);
    m_table = new MCChatTableView(this);
    m_media = new MCChatMediaCache(this);
    m_actions = new MCChatCellActions(m_model, m_table, this);
    // Delegates are looked up by a text key made from the number of the cell kind, so a kind with
    // value 3 is registered as "kind3". A new kind needs its own registration here.
    const auto kind = [](MCChatCellKind k) { return QStringLiteral("kind%1").arg(int(k)); };
    // Kept as a member, unlike the other delegates, because the menu's copy action asks it for the
    // text selected inside a message.
    m_textCells = new MCChatTextCellDelegate(false, m_media, m_actions, m_table);
    m_table->setDelegateForKey(kind(MCChatCellKind::Text), m_textCells);
    m_table->setDelegateForKey(kind(MCChatCellKind::Unsupported), new MCChatTextCellDelegate(true, m_media, m_actions, m_table));
    // One delegate serves both group notices and revoked messages; the time, load-more and no-data
    // rows below share one in the same way.
    auto* notice = new MCChatNoticeCellDelegate(m_media, m_actions, m_table);
    m_table->setDelegateForKey(kind(MCChatCellKind::GroupSystem), notice);
    m_table->setDelegateForKey(kind(MCChatCellKind::Revoke), notice);
    m_table->setDelegateForKey(kind(MCChatCellKind::Image), new MCChatImageCellDelegate(m_media, m_actions, m_table));
    m_table->setDelegateForKey(kind(MCChatCellKind::ShortVideo), new MCChatShortVideoCellDelegate(m_media, m_actions, m_table));
    m_table->setDelegateForKey(kind(MCChatCellKind::Voice), new MCChatVoiceCellDelegate(m_media, m_actions, m_table));
    m_table->setDelegateForKey(kind(MCChatCellKind::File), new MCChatFileCellDelegate(m_media, m_actions, m_table));
    m_table->setDelegateForKey(kind(MCChatCellKind::Agora), new MCChatAgoraCellDelegate(m_media, m_actions, m_table));
    m_table->setDelegateForKey(kind(MCChatCellKind::Article), new MCChatArticleCellDelegate(m_media, m_actions, m_table));
    m_table->setDelegateForKey(kind(MCChatCellKind::GPS), new MCChatGPSCellDelegate(m_media, m_actions, m_table));
    m_table->setDelegateForKey(kind(MCChatCellKind::URL), new MCChatCardCellDelegate(false, m_media, m_actions, m_table));
    m_table->setDelegateForKey(kind(MCChatCellKind::Vote), new MCChatCardCellDelegate(true, m_media, m_actions, m_table));
    m_table->setDelegateForKey(kind(MCChatCellKind::NetworkError), new MCChatNetworkErrorCellDelegate(m_table));
    m_table->setDelegateForKey(kind(MCChatCellKind::None), new MCChatEmptyCellDelegate(m_table));
    auto* time = new MCChatTimeCellDelegate(m_table);
    for (const char* key : { "cellTime", "cellLoadMore", "cellNoData" }) {
        m_table->setDelegateForKey(QString::fromLatin1(key), time);
    }
    // The model is attached after the delegates are registered, so the view has them when it first
    // lays out rows.
    m_table->setModel(m_model);
    layout->addWidget(m_table, 1);

    // Media and action changes name one message, so only that message is refreshed. A loaded
    // avatar can belong to several rows, so that case repaints the whole viewport.
    const auto redraw = [this](const QString& msgId) { m_model->refreshMessage(msgId); };
    connect(m_media, &MCChatMediaCache::changed, this, redraw);
    connect(m_actions, &MCChatCellActions::changed, this, redraw);
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, m_table->viewport(), qOverload<>(&QWidget::update));
    connect(m_table, &QAbstractItemView::clicked, this, &MCChatDialogVC::onTableClicked);
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, &MCChatDialogVC::loadOlderWhenNearTop);
    // A page that did not fill the screen above the user asks for the next one.
    connect(m_model, &MCChatDialogModel::olderLoaded, this, [this](int added) {
        // This forms a chain: each page that added rows checks the position again, until the user
        // is at least a screen from the top or nothing older remains. A page that added nothing
        // ends it. The queued connection makes the check run after the model's signal has
        // returned, not inside it.
        if (added > 0) {
            loadOlderWhenNearTop();
        }
    }, Qt::QueuedConnection);
    // The dialog is passed twice, once as the view the sender works over and once as the QObject
    // parent that owns it.
    m_sender = new MCChatDialogSender(m_conversation, this, this);
    connect(m_actions, &MCChatCellActions::resendRequested, m_sender,
        [this](const MCMessagePtr& message) { m_sender->sendMessage(message, true); });
    connect(m_sender, &MCChatDialogSender::reloadNeeded, this, [this](bool toBottom) {
        // A plain state change keeps the reading position, or follows the end if the user was
        // already there. A message the user has just written scrolls to the end wherever the table
        // stood.
        if (!toBottom) {
            reloadAllMessages();
            return;
        }
        QPointer<MCChatDialogVC> self(this);
        m_model->reload([self](bool) {
            if (self) {
                self->m_table->scrollToBottom();
            }
        });
    });
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, &MCChatDialogVC::showMessageMenu);

    // A conversation that is read-only from the start sets the flag here, so onConversationUpdated
    // does not announce the change later. That announcement is for a chat that becomes read-only
    // while open.
    if (m_conversation && m_conversation->readOnly()) {
        m_readOnlyMode = true;
        m_viewTopToolbar->hide();
    }
}

QString MCChatDialogVC::titleText() const
{
    return m_labChatTitle->text();
}

void MCChatDialogVC::setTitle()
{
    // Escaping makes a name such as "<b>Team</b>" appear literally instead of being read as markup
    // by the rich text label.
    const QString title = IsolatedText::isolated(m_conversation->displayTitle()).toHtmlEscaped();
    QString html = QStringLiteral("<span style=\"font-size:16pt;color:#000000;\">%1</span>").arg(title);
    if (m_conversation->type() == MCChatType::Group) {
        // The member count comes from the local database and is 0 when the group is not stored
        // there. This part is formatted separately and then appended, so a "%1" inside the group's
        // name is not replaced by the count.
        const ChatGroupEntityPtr group = MCGroupBiz::findGroupFromDBWithGroupId(m_conversation->toId().toInt());
        const qint64 members = group ? group->memberCount() : 0;
        html += QStringLiteral("<span style=\"font-size:13pt;color:#999999;\"> (%1%2)</span>").arg(members).arg(tr("人"));
    }
    m_labChatTitle->setText(html);
}

void MCChatDialogVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without a conversation nothing is observed or loaded. Most other methods use m_conversation
    // unchecked and rely on being reached only when there is one.
    if (!m_conversation) {
        return;
    }
    // Subscribing comes before the load at the end, so a change announced while that load is
    // running is still noticed.
    observe();
    setTitle();
    // Captions and visible buttons depend only on the conversation type, which is why they are set
    // on the first show alone. The title and the messages are refreshed on each show, since they
    // may have changed while the chat was hidden.
    if (!m_viewWillAppearRunOnce) {
        m_viewWillAppearRunOnce = true;
        const qint64 type = m_conversation->type();
        if (type == MCChatType::Private) {
            m_btnSpecialAction->setText(tr("创建群聊"));
            m_btnSpecialAction->setToolTip(tr("创建群聊"));
            m_btnGroupShareFile->hide();
        } else if (type == MCChatType::Group) {
            m_btnSpecialAction->setText(tr("群组设置"));
            m_btnSpecialAction->setToolTip(tr("群组设置"));
            // A group's telephone conference rings its members who have a number.
        } else {
            // Anything that is neither a private chat nor a group has no title bar at all.
            m_viewTopToolbar->hide();
        }
    }
    loadMessagesAfterDisplay();
}

void MCChatDialogVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding can happen without a matching subscription, for instance when there is no
    // conversation. In that case there is nothing to undo, and the side panels are not told to
    // close.
    if (!m_observing) {
        return;
    }
    m_observing = false;
    auto& center = corvanel::NotificationCenter::defaultCenter();
    // The side panels for group settings, shared files, history and meeting details are asked to
    // close when the chat leaves the screen, so they do not stay open beside another one.
    for (const QLatin1String name : { kNotifyHomeNeedHideGroupSetting, kNotifyHomeNeedHideGroupSharedFile,
             kNotifyHomeNeedHideHistoryMessage, kNotifyHomeNeedHideMeetingDetail }) {
        center.post(name);
    }
    // While hidden the dialog hears of no changes; the load in the next showEvent catches up.
    // Subscriptions and the focus connection are dropped together, because observe() sets up both
    // again.
    center.removeObservers(this);
    disconnect(qApp, &QGuiApplication::focusWindowChanged, this, nullptr);
}

void MCChatDialogVC::observe()
{
    // Show events can repeat without a hide between them. The flag keeps one set of subscriptions;
    // a second set would handle each notification twice.
    if (m_observing) {
        return;
    }
    m_observing = true;
    auto& center = corvanel::NotificationCenter::defaultCenter();
    using N = corvanel::Notification;
    // The notification name contains the conversation's id, so only this chat's updates arrive
    // here. The presence of a message in the user info is what tells a new arrival from any other
    // change.
    center.observe(kNotifyConversationUpdatedPrefix + m_conversation->conversationId(), this,
        [this](const N& n) { onConversationUpdated(n.userInfo.contains(kNotifyKeyMessage)); });
    center.observe(kNotifyDialogVCMessageNeedDelete, this, [this](const N& n) {
        deleteBurntMessage(n.userInfo.value(kNotifyKeyMessage).value<MCMessagePtr>());
    });
    // Senders and mentioned names read as the directory now has them, and so does the title of
    // a private chat, which the store has renamed before the screens are told.
    center.observe(kNotifyContactUpdated, this, [this](const N&) {
        // The rows are read again because they carry names, while the extra viewport update also
        // redraws cells whose row data stayed the same.
        setTitle();
        m_model->reload();
        m_table->viewport()->update();
    });
    center.observe(kNotifyWindowWidthChanged, this, [this](const N&) { m_table->remeasureAll(); });
    // Mentions drawn before the directory's names were in are laid out again with them.
    center.observe(kNotifyDirectoryNamesChanged, this, [this](const N&) { m_table->remeasureAll(); });
    center.observe(kNotifyChatClickAtImage, this,
        [this](const N& n) { showImagePreview(n.userInfo.value(kNotifyKeyCacheURL).toUrl()); });
    center.observe(kNotifyChatClickAtUnreadMsg, this, [this](const N& n) { showUnreadList(n.userInfo); });
    center.observe(kNotifyGroupDetailChanged, this, [this](const N& n) {
        const auto group = n.userInfo.value(kNotifyKeyGroup).value<ChatGroupEntityPtr>();
        // The notification is sent for any group, so the ids are compared, both as integers. Only
        // the title is affected, since it shows the name and the member count.
        if (group && group->groupId() == m_conversation->toId().toInt()) {
            setTitle();
        }
    });
    center.observe(kNotifyTextViewGetFocus, this, [this](const N&) {
        // Focus moves into the input often, so marking read is limited to the case where something
        // arrived in the background since the last marking.
        if (m_gotNewMessageWhileResignKey) {
            m_gotNewMessageWhileResignKey = false;
            markRead();
        }
    });
    // What arrived while the window was in the background is read now, and the list's badge
    // has to hear of it like any other marking read.
    center.observe(kNotifyMainWindowDidBecomeKey, this, [this](const N&) {
        m_gotNewMessageWhileResignKey = false;
        markRead();
    });
    center.observe(kNotifyTurnOnSecretMode, this, [this](const N& n) {
        if (n.userInfo.value(kNotifyKeyConversationId).toString() == m_conversation->conversationId()) {
            turnOnSecretMode();
        }
    });
    const auto remoteUnread = [this](const N& n) {
        // A new conversation may not know its session id yet, and the comparison below would then
        // fail for its own notification. A notification without a session id counts for this chat
        // too, and causes a reload.
        updateSessionIdIfNeed();
        const QVariant session = n.userInfo.value(kNotifyKeySessionId);
        if (!session.isValid() || session.toString() == m_conversation->storedSessionId()) {
            reloadAllMessages();
        }
    };
    center.observe(kNotifyPrivateMessageRemoteUnreadChanged, this, remoteUnread);
    center.observe(kNotifyGroupMessageRemoteUnreadChanged, this, remoteUnread);
    center.observe(kNotifyMessageRevoked, this, [this](const N& n) {
        updateSessionIdIfNeed();
        // Unlike the unread change above, a revocation has to name this session; one without a
        // session id does not match a stored id.
        if (n.userInfo.value(kNotifyKeySessionId).toString() == m_conversation->storedSessionId()) {
            reloadAllMessages();
        }
    });
    center.observe(kNotifyUserAvatarUpdatedByMessage, this, [this](const N& n) {
        if (m_conversation->type() == MCChatType::Group
            && n.userInfo.value(kNotifyKeyEmployId).toString() == CLNCommonConfig::currentUserId()) {
            m_table->viewport()->update();
        }
    });
    // The store's current conversation follows the key window.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // Qt reports a null window when the application loses focus. The current id then becomes
        // empty, and onConversationUpdated stops marking arrivals as read because the ids no
        // longer match.
        MCChatBiz::setCurrentConversationId(window ? m_conversation->conversationId() : QString());
    });
    // The signal reports only later changes, so a window that already has the focus has to be
    // accounted for here.
    if (QGuiApplication::focusWindow()) {
        MCChatBiz::setCurrentConversationId(m_conversation->conversationId());
    }
}

void MCChatDialogVC::updateSessionIdIfNeed()
{
    // The session id is copied from the store once and then kept. Until the store has one it stays
    // empty, and the next notification tries again.
    if (!m_conversation->storedSessionId().isEmpty()) {
        return;
    }
    if (const MCConversationPtr stored = MCChatBiz::findConversationById(m_conversation->conversationId())) {
        m_conversation->setSessionId(stored->storedSessionId());
    }
}

void MCChatDialogVC::loadMessagesAfterDisplay()
{
    // Before the first load the table is kept hidden, so no empty or half laid out list is seen.
    // On later shows the old rows stay visible until the new ones are in.
    if (!m_model->loaded()) {
        m_table->hide();
    }
    QPointer<MCChatDialogVC> self(this);
    const auto load = [self] {
        if (!self) {
            return;
        }
        self->m_model->reload([self](bool) {
            if (!self) {
                return;
            }
            self->m_topLoading->hide();
            self->m_table->show();
            // Item views postpone their layout. Forcing it here gives the scroll bar its final
            // range, without which scrollToBottom could stop short of the last message.
            self->m_table->doItemsLayout();
            self->m_table->scrollToBottom();
            if (self->m_conversation->isSecret()) {
                // Countdowns of messages now on screen start at once instead of up to a second
                // later, at the timer's next tick.
                self->secretTick();
            }
            emit self->messagesShown();
        });
    };
    if (!isAccount(m_conversation->type())) {
        load();
        return;
    }
    // An account's own record comes first; its messages load whatever that answered.
    m_topLoading->show();
    // A failed lookup is reported but does not stop the load, so messages already stored can still
    // be read. The load checks for itself whether the dialog still exists.
    PABiz::remoteFindAccountById(m_conversation->toId(), [load](bool success, const PAPublicAccountPtr&) {
        if (!success) {
            UICommon::showError(QCoreApplication::translate("MCChatDialogVC", "读取公众账号信息时失败"));
        }
        load();
    });
}

void MCChatDialogVC::updateSendingSpinner()
{
    bool sending = false;
    // The loop ends at the first message on its way, since one is enough to keep the spinner
    // turning.
    for (int i = 0; i < m_model->messageCount() && !sending; ++i) {
        sending = m_model->messageAt(i).sendState == MCSendState::Sending;
    }
    // Starting a running QTimer restarts its interval, so frequent reloads would hold back the
    // next frame. The check leaves a running timer alone.
    if (sending && !m_spinTimer.isActive()) {
        m_spinTimer.start();
    } else if (!sending) {
        m_spinTimer.stop();
    }
}

void MCChatDialogVC::reloadAllMessages()
{
    reloadAllMessagesWithBlock({});
}

void MCChatDialogVC::reloadAllMessagesWithBlock(std::function<void()> block)
{
    // The position is read before the reload, because new rows change what counts as the bottom.
    const bool wasAtBottom = m_table->isAtBottom();
    QPointer<MCChatDialogVC> self(this);
    m_model->reload([self, wasAtBottom, block](bool changedCount) {
        // The end is followed only when the row count changed and the user was already there;
        // someone reading older messages is not moved. The scroll is dispatched so that it runs
        // after the model's callback has returned.
        if (self && changedCount && wasAtBottom) {
            corvanel::Dispatch::main(QPointer<QObject>(self.data()), [self] {
                if (self) {
                    self->m_table->scrollToBottom();
                }
            });
        }
        // The block runs even if the dialog has been destroyed in the meantime, so a caller whose
        // block uses the dialog must check that itself, as turnOnSecretMode does.
        if (block) {
            block();
        }
    });
}

void MCChatDialogVC::markRead()
{
    // Neither callback captures the dialog, so the conversation list is still told to refresh when
    // the chat is closed before the marking finishes.
    m_conversation->setConversationAsRead([](bool) {
        corvanel::Dispatch::main([] { corvanel::NotificationCenter::defaultCenter().post(kNotifyDialogListJustReload); });
    });
}

void MCChatDialogVC::onConversationUpdated(bool arrival)
{
    // The store announces every message of a batch on its own, all stored already: the rows
    // are read once after the last of them, and the conversation is marked read once.
    (arrival ? m_pendingArrivals : m_pendingReload) = true;
    // std::exchange returns the old value, so only the first update of a batch schedules the
    // timer. Five arrivals in a row set the flag five times but lead to one
    // applyConversationUpdate and one marking read.
    if (!std::exchange(m_updateScheduled, true)) {
        QTimer::singleShot(0, this, &MCChatDialogVC::applyConversationUpdate);
    }
    // Arrivals for a chat that is not the store's current one are shown but stay unread. The
    // current id is also empty while the application has no focused window.
    if (m_conversation->conversationId() != MCChatBiz::currentConversationId()) {
        return;
    }
    if (MCChatCellActions::applicationActive()) {
        m_gotNewMessageWhileResignKey = false;
        if (!std::exchange(m_markedReadForBatch, true)) {
            markRead();
        }
    } else {
        // The message stays unread for now. The flag is settled by the next click on a message
        // row, focus in the input, or the main window becoming active.
        m_gotNewMessageWhileResignKey = true;
    }
    if (!m_readOnlyMode && m_conversation->readOnly()) {
        m_readOnlyMode = true;
        m_viewTopToolbar->hide();
        corvanel::NotificationCenter::defaultCenter().post(kNotifyConversationSetToReadOnlyMode);
    }
}

void MCChatDialogVC::appendArrivals()
{
    const bool wasAtBottom = m_table->isAtBottom();
    QPointer<MCChatDialogVC> self(this);
    // The callback gives the number of rows really added; with 0 there is nothing to follow and
    // the table stays where it is.
    m_model->appendArrivals([self, wasAtBottom](int added) {
        if (self && added > 0 && wasAtBottom) {
            corvanel::Dispatch::main(QPointer<QObject>(self.data()), [self] {
                if (self) {
                    self->m_table->scrollToBottom();
                }
            });
        }
    });
}

void MCChatDialogVC::applyConversationUpdate()
{
    // Both batch flags are cleared before any work, so an update that arrives during the reload
    // schedules a pass of its own.
    m_updateScheduled = false;
    m_markedReadForBatch = false;
    // New messages are added at the end; any other change reads the window again.
    if (std::exchange(m_pendingReload, false)) {
        // A reload reads the arrivals as well, so their flag is dropped. With three arrivals and
        // one state change in a batch, a single reload covers the four.
        m_pendingArrivals = false;
        reloadAllMessages();
    } else if (std::exchange(m_pendingArrivals, false)) {
        appendArrivals();
    }
}

void MCChatDialogVC::onTableClicked(const QModelIndex& index)
{
    if (m_model->messageCount() == 0 || !index.isValid()) {
        return;
    }
    // Row 0 is the load-more row above the first message. Clicking it asks for older messages and
    // does not count as reading new ones.
    if (index.row() == 0) {
        loadMore();
        return;
    }
    if (m_gotNewMessageWhileResignKey) {
        m_gotNewMessageWhileResignKey = false;
        markRead();
    }
}

void MCChatDialogVC::loadMore()
{
    if (!isAccount(m_conversation->type())) {
        if (!m_model->hasOlder()) {
            UICommon::showSuccess(tr("已经加载了全部信息"));
            return;
        }
        loadOlderPage();
        return;
    }
    m_topLoading->show();
    // The page is asked for relative to the oldest message shown, which is at index 0 because
    // older pages are put in front. With no messages, or an id that is not a number, the offset is
    // 0.
    const qint32 offset = m_model->messageCount() > 0 ? m_model->messageAt(0).msgId.toInt() : 0;
    QPointer<MCChatDialogVC> self(this);
    PABiz::remoteAccountMsgs(m_conversation->toId(), offset,
        [self](bool success, const QList<MCMessagePtr>& messages, const QString& failure) {
            if (!self) {
                return;
            }
            self->m_topLoading->hide();
            if (!success) {
                UICommon::showError(failure);
                return;
            }
            if (messages.isEmpty()) {
                UICommon::showSuccess(tr("已经加载了全部信息"));
                return;
            }
            QList<MCChatRow> rows;
            // The name map is shared by the whole page, so the rows are built against one set of
            // names instead of starting afresh for each message.
            QHash<QString, QString> names;
            for (const MCMessagePtr& message : messages) {
                rows.append(MCChatRow::fromMessage(message, &names));
            }
            self->m_model->prependRows(rows);
        });
}

void MCChatDialogVC::loadOlderPage()
{
    // Scrolling emits a stream of position changes near the top. This check lets one page load at
    // a time and leaves the loading bar alone when there is nothing to fetch.
    if (m_model->loadingOlder() || !m_model->hasOlder()) {
        return;
    }
    m_topLoading->show();
    QPointer<MCChatDialogVC> self(this);
    m_model->loadOlder([self](int) {
        if (self) {
            self->m_topLoading->hide();
        }
    });
}

void MCChatDialogVC::loadOlderWhenNearTop()
{
    // Within a screen of the top: the next page is read before the user reaches it.
    if (m_table->isVisible() && m_model->loaded() && m_model->hasOlder()
        && m_table->verticalScrollBar()->value() < m_table->viewport()->height()) {
        loadOlderPage();
    }
}

void MCChatDialogVC::turnOnSecretMode()
{
    // Revoked whisper messages are deleted and the secret flag is set before the reload, so that
    // the rows are read in the new mode and without the deleted ones.
    m_conversation->deleteRevokedSecretMessages();
    m_viewTopbarNormal->hide();
    m_viewTopbarSecret->show();
    m_conversation->setIsSecret(true);
    m_secretMode = true;
    QPointer<MCChatDialogVC> self(this);
    reloadAllMessagesWithBlock([self] {
        // Marking read and the first tick wait for the reload, because the tick works on the rows
        // then in the table.
        if (self) {
            self->markRead();
            self->secretTick();
        }
    });
    m_secretTimer.start();
}

void MCChatDialogVC::turnOffSecretMode()
{
    // Clearing the flag first means the destructor will not end the mode a second time if the chat
    // is closed afterwards.
    m_secretMode = false;
    m_secretTimer.stop();
    m_viewTopbarNormal->show();
    m_viewTopbarSecret->hide();
    m_conversation->setIsSecret(false);
    reloadAllMessages();
    postSecretModeOff();
}

void MCChatDialogVC::postSecretModeOff()
{
    // The notification identifies the chat by its id, so without one there is nothing to announce.
    // The destructor calls this too, so it must not touch the widgets.
    if (!m_conversation->conversationId().isEmpty()) {
        corvanel::NotificationCenter::defaultCenter().post(
            kNotifyTurnOffSecretMode, { { kNotifyKeyConversationId, m_conversation->conversationId() } });
    }
}

void MCChatDialogVC::secretTick()
{
    // One time value serves the whole pass, so messages that become visible together get the same
    // start and expire together.
    const double now = MCChatCellActions::now();
    const bool active = MCChatCellActions::applicationActive();
    const auto [first, last] = m_table->visibleRows();
    QList<MCMessagePtr> burnt;
    // Only rows on screen are examined: a message scrolled out of view neither starts its
    // countdown nor is removed until it is seen. A negative first row means nothing is visible,
    // and the loop is skipped.
    for (int r = std::max(first, 0); first >= 0 && r <= last; ++r) {
        if (MCChatRules::isSeparatorRow(r) || r == 0) {
            continue;
        }
        const int message = MCChatRules::messageIndexForRow(r);
        if (message >= m_model->messageCount()) {
            break;
        }
        const MCChatRow& row = m_model->messageAt(message);
        if (MCChatRules::countdownStartsNow(row, active) && row.message) {
            const MCMessagePtr msg = row.message;
            // The start time is set on the message and in the model at once, so the next tick does
            // not start it over. Only the write to the store goes to a worker.
            msg->setLocalSnapBeginTime(now);
            corvanel::Dispatch::global([msg, now] { msg->saveSnapMsgReadTime(now); });
            m_model->setCountdownStart(row.msgId, now);
        } else if (MCChatRules::burnt(row, now) && row.message) {
            // Expired messages are collected first and announced after the loop, because removing
            // a row during the walk would shift the rows still to be visited.
            burnt.append(row.message);
        }
    }
    for (const MCMessagePtr& message : burnt) {
        corvanel::NotificationCenter::defaultCenter().post(
            kNotifyDialogVCMessageNeedDelete, { { kNotifyKeyMessage, QVariant::fromValue(message) } });
    }
    m_table->viewport()->update();
}

void MCChatDialogVC::deleteBurntMessage(const MCMessagePtr& message)
{
    if (!message) {
        return;
    }
    // A message without a server id yet is found by its local mark instead.
    QString msgId = message->msgIdString();
    if (msgId.isEmpty()) {
        msgId = message->markId();
    }
    // This ignores messages of other chats, since the notification goes to each open dialog, and a
    // second announcement of one that is already removed.
    if (m_model->cellRowOfMessage(msgId) < 0) {
        return;
    }
    // The row leaves the screen at once, while the deletion itself runs on a worker. The captured
    // pointer keeps the message alive until that is done.
    m_model->removeMessage(msgId);
    corvanel::Dispatch::global([message] { message->deleteMessage(); });
}

void MCChatDialogVC::showImagePreview(const QUrl& fileURL)
{
    const QString path = fileURL.toLocalFile();
    if (!fileURL.isLocalFile() || !MCChatLinkOpener::refusalForFile(path).isEmpty()) {
        return;
    }
    QSize bound(900, 700);
    const QRect available = PopupPlacement::availableGeometryFor(window()->frameGeometry(), this);
    if (!available.isEmpty()) {
        // The picture gets at most 80 percent of the free screen area; 900 by 700 is the fallback
        // when no area is known. On a free area of 1920 by 1040 the bound is 1536 by 832.
        bound = available.size() * 0.8;
    }
    // A phone photo is read and decoded straight to the size shown on a worker: a whole one
    // decoded here held the window up.
    const double ratio = devicePixelRatioF();
    // The decoder works in device pixels. At a ratio of 1.5, a bound of 1536 by 832 becomes 2304
    // by 1248, and openImagePreview sets the same ratio on the pixmap so that it is shown at the
    // logical size again.
    const MCPictureFit fit { QSize(int(bound.width() * ratio), int(bound.height() * ratio)), Qt::KeepAspectRatio };
    const QPointer<QObject> guard(this);
    corvanel::Dispatch::pictures([this, guard, path, fileURL, fit, ratio] {
        PictureDecoder::Outcome outcome = PictureDecoder::Outcome::NotAPicture;
        const QImage image = MCChatPictureLoader::decodeFile(path, fit, nullptr, &outcome);
        const bool tooLarge = outcome == PictureDecoder::Outcome::TooLarge;
        // Widgets may only be created on the GUI thread, so the result goes back there. The guard
        // drops it when the dialog was closed during decoding.
        corvanel::Dispatch::main(guard, [this, fileURL, image, ratio, tooLarge] {
            if (image.isNull()) {
                // Its file is still there to be saved from the message's menu.
                UICommon::showError(tooLarge ? tooLargeToShowText() : tr("无法浏览"));
                return;
            }
            openImagePreview(fileURL, image, ratio);
        });
    });
}

void MCChatDialogVC::openImagePreview(const QUrl& fileURL, const QImage& image, double ratio)
{
    if (image.isNull()) {
        UICommon::showError(tr("无法浏览"));
        return;
    }
    // One preview is open at a time: a new picture closes the window of the previous one.
    if (m_preview) {
        m_preview->close();
    }
    auto* label = new ImagePreviewWindow;
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    // The size is in logical pixels with a minimum per side, so a 40 by 30 picture still gets a
    // 200 by 150 window that is easy to see and click.
    label->resize(pixmap.deviceIndependentSize().toSize().expandedTo(QSize(200, 150)));
    // The cache file's name means nothing to the user.
    label->setWindowTitle(tr("图片预览"));
    // Over the window the picture was clicked in: a window without a place of its own would
    // open wherever the window system puts it, without a window manager at the screen's corner.
    PopupPlacement::place(label, this);
    label->show();
    label->raise();
    label->activateWindow();
    label->setFocus();
    m_preview = label;
    emit imagePreviewRequested(fileURL);
}

void MCChatDialogVC::showUnreadList(const QVariantMap& userInfo)
{
    const auto message = userInfo.value(kNotifyKeyChatMessage).value<MCMessagePtr>();
    // Only clicks on this table's rows: a history or collection list has its own.
    QWidget* from = qobject_cast<QWidget*>(userInfo.value(kNotifyKeyFromView).value<QObject*>());
    // The click may come from the table or from a child such as its viewport, so both are
    // accepted.
    if (!message || !from || (from != m_table && !m_table->isAncestorOf(from))) {
        return;
    }
    // Who has read a message is asked of its group; a private chat's label says it all.
    if (message->chatType() != MCChatType::Group) {
        return;
    }
    MCConversationPtr current = MCChatBiz::findConversationById(MCChatBiz::currentConversationId());
    if (!current) {
        current = m_conversation;
    }
    QPoint point;
    if (userInfo.contains(kNotifyKeyPoint)) {
        // The click position arrives in screen coordinates and is converted to those of the
        // table's window. Without one the point stays at (0, 0).
        point = m_table->window()->mapFromGlobal(userInfo.value(kNotifyKeyPoint).toPoint());
    }
    MCGroupMsgUnreadListVC::show(message, current->toId().toInt(), m_table, point, 0);
}

// ---- message menu and title bar -------------------------------------------------------------

MCMessagePtr MCChatDialogVC::messageForRow(int row) const
{
    // Messages sit on the even rows from 2 on; row 0 is the load-more row and odd rows are
    // separators. An invalid index has row -1 and gives no message either.
    if (m_model->messageCount() == 0 || row <= 0 || row % 2 != 0) {
        return nullptr;
    }
    const int message = MCChatRules::messageIndexForRow(row);
    return message < m_model->messageCount() ? m_model->messageAt(message).message : nullptr;
}

void MCChatDialogVC::fillMessageMenu(QMenu* menu, int row)
{
    fillMessageMenu(menu, messageForRow(row));
}

void MCChatDialogVC::fillMessageMenu(QMenu* menu, const MCMessagePtr& message)
{
    const auto file = message ? message->bodyAs<MCFileMessageBody>() : nullptr;
    m_sender->fillMenu(menu, message, file && file->downloading(), file && file->downloaded());
}

void MCChatDialogVC::runMessageMenuAction(const QString& item, int row)
{
    runMessageMenuAction(item, messageForRow(row));
}

void MCChatDialogVC::runMessageMenuAction(const QString& item, const MCMessagePtr& openedOn)
{
    if (!openedOn || openedOn->deleted()) {
        return;
    }
    // The menu runs its own event loop, so the table may have been reloaded or the message deleted
    // while it was open. The message is looked up again instead of trusting the old row.
    const int index = m_model->indexOfMessage(*openedOn);
    if (index < 0) {
        return; // deleted, or no longer in this conversation
    }
    // This refers into the model and is valid only until the rows change, so it is used before the
    // action runs. The message is held by its own pointer, since actions such as deleting can
    // remove the row.
    const MCChatRow& shown = m_model->messageAt(index);
    const MCMessagePtr message = shown.message;
    if (!message || message->deleted()) {
        return;
    }
    // The item must still be offered, both for the message the menu was opened on (the object
    // a resend or a confirmation changes first) and for its row as last read from the store.
    const auto offers = [this, &item](const MCMessagePtr& m) {
        // A throwaway menu is filled by the same rules as the visible one, so the two cannot
        // disagree. Items are compared by their data, not by the displayed text, which may be
        // translated.
        QMenu menu;
        fillMessageMenu(&menu, m);
        const QList<QAction*> actions = menu.actions();
        return std::any_of(actions.cbegin(), actions.cend(), [&item](const QAction* a) { return a->data().toString() == item; });
    };
    if (!offers(openedOn) || (message != openedOn && !offers(message))) {
        return;
    }
    // Copy takes the part of the text selected in that message, when there is one.
    if (item == QStringLiteral("复制") && !m_textCells->selectedText(shown.msgId).isEmpty()) {
        m_textCells->copySelection();
        return;
    }
    // The last argument tells the sender whether this is the newest message: with five messages
    // that is index 4. Deleting that one also changes what the conversation list shows.
    m_sender->runMenuAction(item, message, index == m_model->messageCount() - 1);
}

void MCChatDialogVC::showMessageMenu(const QPoint& pos)
{
    // The menu belongs to the message clicked, wherever its row is when an item is chosen.
    const MCMessagePtr message = messageForRow(m_table->indexAt(pos).row());
    QMenu menu(this);
    fillMessageMenu(&menu, message);
    if (menu.isEmpty()) {
        return;
    }
    // exec blocks until a choice is made but keeps handling events. It returns null when the menu
    // is dismissed, and then nothing is run.
    const QAction* chosen = menu.exec(m_table->viewport()->mapToGlobal(pos));
    if (chosen) {
        runMessageMenuAction(chosen->data().toString(), message);
    }
}

void MCChatDialogVC::clickAtAudioCall()
{
    startCall(false);
}

void MCChatDialogVC::clickAtVideoCall()
{
    startCall(true);
}

void MCChatDialogVC::startCall(bool video)
{
    // Only one call can run at a time, so a second is refused before any setup is done.
    if (XMUtil::isInChat()) {
        UICommon::showError(tr("请先中断当前的通话"));
        return;
    }
    // The setup call below is given only the call type, 102 for video or 101 for audio, and not
    // the conversation. This chat is therefore made the current one first.
    MCChatBiz::setCurrentConversationId(m_conversation->conversationId());
    const QVariantMap setup = XMUtil::getEmploysAndChannelIdWithCallType(video ? 102 : 101);
    // A failure is reported as a string under "error". When the key is absent the value is
    // invalid, its type is not a string, and the call goes on.
    if (setup.value(QStringLiteral("error")).typeId() == QMetaType::QString) {
        UICommon::showError(setup.value(QStringLiteral("error")).toString());
        return;
    }
    const auto employs = setup.value(QStringLiteral("employs")).value<QList<EmployEntityPtr>>();
    const QString channelId = setup.value(QStringLiteral("channelId")).toString();
    UICommon::showLoading(tr("准备发起呼叫……"));
    QPointer<MCChatDialogVC> self(this);
    const MCConversationPtr conversation = m_conversation;
    const auto answer = [self, conversation, channelId, video](bool ok, const QString& text, const CAASTelPtr& tel) {
        // The loading notice is removed before the result is examined, so that it disappears on
        // failure as well.
        UICommon::hideLoading();
        if (!ok || !tel) {
            UICommon::showError(text);
            return;
        }
        // The call is tied to its conversation and registered as the current one before its window
        // is created, so the window finds both in place.
        tel->setStartupConversation(conversation);
        XMUtil::setCurrentTel(tel);
        if (video) {
            XMUtil::createVideoWithChannelId(channelId, tel);
        } else {
            XMUtil::createAudioWithChannelId(channelId, tel);
        }
    };
    if (video) {
        CLNAgoraBiz::startVideoCall(employs, channelId, answer);
    } else {
        CLNAgoraBiz::startAudioCall(employs, channelId, answer);
    }
}

void MCChatDialogVC::clickAtSpecialButton()
{
    if (m_conversation->type() == MCChatType::Group) {
        if (const ChatGroupEntityPtr group = MCGroupBiz::findGroupFromDBWithGroupId(m_conversation->toId().toInt())) {
            corvanel::NotificationCenter::defaultCenter().post(
                kNotifyHomeNeedShowGroupSetting, { { kNotifyKeyGroup, QVariant::fromValue(group) } });
        }
        return;
    }
    if (m_conversation->type() != MCChatType::Private) {
        return;
    }
    // The id is copied so that the picker's callback needs nothing from this dialog, which may be
    // closed by the time the user confirms.
    const QString peerId = m_conversation->toId();
    const EmployEntityPtr peer = C2Biz::findEmployById(peerId);
    QList<EmployEntityPtr> initial;
    if (peer) {
        initial.append(peer);
    }
    MCSelectWC::showSelect(initial, { QStringLiteral("sys_3") }, 0, QString(), false,
        { CLNCommonConfig::currentUserId() }, tr("不能选择自己"), [peerId](bool ok, const QList<MCSelectItem>& items) {
            if (!ok) {
                return;
            }
            QList<EmployEntityPtr> employs;
            for (const MCSelectItem& item : items) {
                // Picked entries that are not employees are left out and do not count towards the
                // size of the group.
                if (item.employ) {
                    employs.append(item.employ);
                }
            }
            // Two or more people make a group. A single person opens a private chat, unless it is
            // the peer of this one, whose chat is already open. With nobody picked nothing
            // happens.
            if (employs.size() >= 2) {
                UICommon::createGroupChatWithEmploys(employs);
            } else if (employs.size() == 1 && employs.first()->employId() != peerId) {
                UICommon::startPrivateChatWithEmployId(employs.first()->employId());
            }
        });
}

void MCChatDialogVC::clickAtGroupShareFile()
{
    if (const ChatGroupEntityPtr group = MCGroupBiz::findGroupFromDBWithGroupId(m_conversation->toId().toInt())) {
        corvanel::NotificationCenter::defaultCenter().post(
            kNotifyHomeNeedShowGroupSharedFile, { { kNotifyKeyGroup, QVariant::fromValue(group) } });
    }
}

QList<EmployEntityPtr> MCChatDialogVC::telephoneCallees() const
{
    QList<EmployEntityPtr> callees;
    if (m_conversation->type() == MCChatType::Private) {
        if (const EmployEntityPtr peer = C2Biz::findEmployById(m_conversation->toId()); peer && peer->hasPhoneNumber()) {
            callees.append(peer);
        }
    } else if (m_conversation->type() == MCChatType::Group) {
        if (const ChatGroupEntityPtr group = MCGroupBiz::findGroupFromDBWithGroupId(m_conversation->toId().toInt())) {
            const QString me = CLNCommonConfig::currentUserId();
            for (const EmployEntityPtr& member : group->members()) {
                // The user is left out of the conference list, and so are members without a
                // number. The result may be empty, which startTelephone reports instead of placing
                // a call.
                if (member && member->employId() != me && member->hasPhoneNumber()) {
                    callees.append(member);
                }
            }
        }
    }
    return callees;
}

void MCChatDialogVC::clickAtTelephone()
{
    QMenu menu(tr("Setting Menu"), this);
    QAction* domestic = menu.addAction(tr("国内电话"));
    QAction* international = menu.addAction(tr("国际电话"));
    const QAction* chosen = menu.exec(m_btnTel->mapToGlobal(QPoint(0, m_btnTel->height())));
    // Dismissing the menu returns null, which matches neither action, so no call is started.
    if (chosen == domestic) {
        startTelephone(301);
    } else if (chosen == international) {
        startTelephone(201);
    }
}

void MCChatDialogVC::startTelephone(qint64 callType)
{
    const QList<EmployEntityPtr> callees = telephoneCallees();
    if (callees.isEmpty()) {
        UICommon::showError(tr("用户均没有登记电话，无法发起呼叫"));
        return;
    }
    UICommon::showLoading(tr("准备发起呼叫……"));
    // The answer captures the conversation and not the dialog, so the call window still opens if
    // the chat was closed while the call was being set up.
    const MCConversationPtr conversation = m_conversation;
    CLNTelBiz::startCall(callees, callType, [conversation](bool ok, const QString& text, const CAASTelPtr& tel) {
        UICommon::hideLoading();
        if (!ok || !tel) {
            UICommon::showError(text);
            return;
        }
        tel->setStartupConversation(conversation);
        MCTelWC::showWithTel(tel, conversation);
    });
}
