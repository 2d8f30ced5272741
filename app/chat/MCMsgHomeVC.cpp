/*
 * Shows the conversation list beside a pane that holds at most one current chat frame.
 * Notifications drive it: a click on a conversation replaces the frame, and a cleared selection or
 * a logout removes it. The frame itself comes from a factory kept in state shared by the whole
 * process, together with the displayed conversation's id and the latest screen. A clicked desktop
 * notification goes the other way: it raises the window, then posts the selection for others to
 * act on.
 */
#include "chat/MCMsgHomeVC.h"

#include "chat/MCDialogListVC.h"

#include "shell/AppNotifications.h"
#include "shell/MCHomeWC.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/MCChatBiz.h>
#include <platform/DesktopNotifier.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

struct HomeState {
    QString displayConversationId;
    MCMsgHomeVC::ChatFrameFactory factory;
    // Becomes null by itself when the screen is destroyed, so the static state never holds a
    // dangling pointer.
    QPointer<MCMsgHomeVC> screen;
};

HomeState& state()
{
    // Built on first use, so the factory can be set before any screen exists.
    static HomeState value;
    return value;
}

} // namespace

MCMsgHomeVC::MCMsgHomeVC(QWidget* parent)
    : QWidget(parent)
    , m_split(new QSplitter(Qt::Horizontal, this))
    , m_list(new MCDialogListVC(m_split))
    , m_detail(new QWidget(m_split))
{
    state().screen = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);
    m_list->setMinimumWidth(200);
    m_list->setMaximumWidth(300);
    m_split->setChildrenCollapsible(false);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({250, 650});
    m_split->setHandleWidth(1);
    m_split->setStyleSheet(QStringLiteral("QSplitter::handle { background: #E5E5E5; }"));
    auto* detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detail->setAutoFillBackground(true);
    QPalette ground = m_detail->palette();
    ground.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
    m_detail->setPalette(ground);

    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyMsgListClickAtConversation, this, [this](const corvanel::Notification& note) {
        showConversation(note.userInfo.value(kNotifyKeyConversation).value<MCConversationPtr>());
    });
    center.observe(kNotifyMsgListClearSelection, this, [this](const corvanel::Notification&) { clearSelection(); });
    center.observe(kNotifyOnLogout, this, [this](const corvanel::Notification&) { clearSelection(); });

    // Comes last because showing a frame needs the detail pane's layout. Without a factory set by
    // now, only the id is recorded and the pane stays empty.
    if (const MCConversationPtr notice = MCChatBiz::findConversationById(MCConversation::conversationIdWith4EnterpriseNotice())) {
        showConversation(notice);
    }
}

MCMsgHomeVC::~MCMsgHomeVC()
{
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCMsgHomeVC [dealloc]"));
}

void MCMsgHomeVC::setChatFrameFactory(ChatFrameFactory factory)
{
    state().factory = std::move(factory);
}

QString MCMsgHomeVC::currentDisplayConversationId()
{
    return state().displayConversationId;
}

void MCMsgHomeVC::showConversation(const MCConversationPtr& conversation)
{
    if (!conversation) {
        return;
    }
    // Set before the factory runs, so a frame that asks for the current id while being built gets
    // the new one. It stays set even if no frame results.
    state().displayConversationId = conversation->conversationId();
    dropFrame();
    if (state().factory) {
        m_frame = state().factory(conversation, m_detail);
        if (m_frame) {
            m_detail->layout()->addWidget(m_frame);
            m_frame->show();
        }
    }
}

void MCMsgHomeVC::clearSelection()
{
    state().displayConversationId.clear();
    dropFrame();
}

void MCMsgHomeVC::dropFrame()
{
    // Later, not now: the frame may be the one whose click led here.
    if (m_frame) {
        // Deletion waits for the event loop, so without hiding, the old frame would still show
        // beside its replacement.
        m_frame->hide();
        m_frame->deleteLater();
    }
    m_frame = nullptr;
}

void MCMsgHomeVC::didActivateNotification(const QVariantMap& userInfo)
{
    // The main window, or the window holding the messages tab; it may be minimised or gone to
    // the tray.
    QWidget* window = MCHomeWC::homeWindow();
    if (!window && state().screen) {
        window = state().screen->window();
    }
    if (window) {
        // Qt counts a minimised window as visible, hence the two tests.
        if (window->isMinimized() || !window->isVisible()) {
            window->showNormal();
        }
        window->raise();
        window->activateWindow();
    }
    // The window comes forward even when logged out; only the selection needs a login.
    if (!UserConfig::getUserAlreadyLogin()) {
        return;
    }
    const QVariant id = userInfo.value(kNotifyKeyConversationId);
    if (!id.isNull() && id.isValid()) {
        auto& center = corvanel::NotificationCenter::defaultCenter();
        const QVariantMap select{{kNotifyKeyConversationId, id.toString()}};
        center.post(kNotifySidebarShouldHighlightDialog);
        center.post(kNotifyDialogSelectConversationById, select);
        // The map is captured by value because this call has returned by the time the second post
        // runs.
        corvanel::Dispatch::after(kReselectDelayMs, [select] {
            corvanel::NotificationCenter::defaultCenter().post(kNotifyDialogSelectConversationById, select);
        });
    }
    // Reached without a conversation id too, but not when logged out.
    corvanel::DesktopNotifier::shared().removeAllDelivered();
}
