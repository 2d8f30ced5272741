// Sending one message with confirmation, time-out and resend.
#include <CLNMessage/MCMessage.h>

#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageSocketFormatter.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversationCache.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <deque>
#include <unordered_map>
#include <vector>
#include <functional>
#include <mutex>

// One message's send in flight. Each attempt has its own generation: confirmations, failures
// and time-outs of an earlier attempt find a newer generation and do nothing.
struct MCMessageSendState {
    std::mutex mutex;
    quint64 generation = 0;
    bool unsettled = false;
    MCMessage::SendBlock block;
    MCMessagePtr strongRef; // the message itself while unsettled
    QString serverMsgId; // the server's id of the confirmed copy, when the confirmation names it
    QString refusal; // the server's words when it refused the last attempt
    QList<corvanel::NotificationCenter::Token> observers;

    // The attempts' jobs run one after another, in the order of the calls.
    std::mutex jobsMutex;
    std::deque<std::function<void()>> jobs;
    bool draining = false;
};

namespace {

constexpr int kSendTimeoutMs = 50'000;

std::mutex g_sendStateMutex; // guards the creation of a message's send state

// Every message whose send waits for its confirmation. Changed under the message's state lock,
// in the same step as `unsettled`; taken inside it, never the other way round.
std::mutex g_unsettledMutex;
std::unordered_map<const MCMessageSendState*, std::weak_ptr<MCMessage>> g_unsettled;

void setUnsettled(MCMessageSendState& state, const MCMessagePtr& message, bool unsettled)
{
    state.unsettled = unsettled;
    std::lock_guard lock(g_unsettledMutex);
    if (unsettled) {
        g_unsettled[&state] = message;
    } else {
        g_unsettled.erase(&state);
    }
}

// Messages waiting for their jobs to run, in the order they were asked; one worker at a time
// runs them. Sent one after another (a picture whose upload ended, then the text behind it),
// two messages' frames would otherwise race each other to the link from two workers.
std::mutex g_sendOrderMutex;
std::deque<std::shared_ptr<MCMessageSendState>> g_sendOrder;
bool g_sendOrderRunning = false;

void drainSendOrder()
{
    for (;;) {
        std::shared_ptr<MCMessageSendState> state;
        {
            std::lock_guard lock(g_sendOrderMutex);
            if (g_sendOrder.empty()) {
                g_sendOrderRunning = false;
                return;
            }
            state = std::move(g_sendOrder.front());
            g_sendOrder.pop_front();
        }
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(state->jobsMutex);
                if (state->jobs.empty()) {
                    state->draining = false;
                    break;
                }
                next = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            next();
        }
    }
}

// Runs the job on a worker after every earlier job of the same message: a late first attempt
// can then never save its row after a resend (or its confirmation) has dealt with it.
// Every earlier message's jobs run first too.
void runInOrder(const std::shared_ptr<MCMessageSendState>& state, std::function<void()> job)
{
    {
        std::lock_guard lock(state->jobsMutex);
        state->jobs.push_back(std::move(job));
        if (state->draining) {
            return;
        }
        state->draining = true;
    }
    {
        std::lock_guard lock(g_sendOrderMutex);
        g_sendOrder.push_back(state);
        if (g_sendOrderRunning) {
            return;
        }
        g_sendOrderRunning = true;
    }
    corvanel::Dispatch::global(drainSendOrder);
}

void removeObservers(const QList<corvanel::NotificationCenter::Token>& tokens)
{
    for (const auto token : tokens) {
        corvanel::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

// A resend puts the existing row back to sending instead of inserting it again.
void markRowSending(const QString& msgId)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (!queue) {
        return;
    }
    const corvanel::DbResult result = queue->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement update(db.raw(), "UPDATE message SET msgStatus = 2, sending = 1 WHERE msgId = ?");
        update.bind(1, msgId.toStdString());
        update.exec();
    });
    if (!result.ok()) {
        corvanel::logError(QStringLiteral("[MINA_SEND] 重发消息时更新状态失败 msgId:[%1] %2").arg(msgId, result.message));
    }
}

// The user deleted the message while it was being sent: the server's copy that the echo has
// just stored must not bring it back, and the server is told to delete its copy too.
void forgetDeletedWhileSending(MCMessage& message, const QString& serverMsgId)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::queue();
    if (queue) {
        queue->inDatabase([&](corvanel::Database& db) {
            SQLite::Statement remove(db.raw(), "DELETE FROM message WHERE msgId = ? OR msgId = ?");
            remove.bind(1, message.msgIdString().toStdString());
            remove.bind(2, serverMsgId.toStdString());
            remove.exec();
        });
        MCConversationCache::updateConversationWithConversationId(message.conversationIdFromMessage());
    }
    if (!serverMsgId.isEmpty()) {
        message._remoteDeleteMessage(serverMsgId);
    }
}

} // namespace

std::shared_ptr<MCMessageSendState> MCMessage::sendState()
{
    std::lock_guard lock(g_sendStateMutex);
    if (!m_send) {
        m_send = std::make_shared<MCMessageSendState>();
    }
    return m_send;
}

bool MCMessage::sendUnsettled() const
{
    std::shared_ptr<MCMessageSendState> state;
    {
        std::lock_guard lock(g_sendStateMutex);
        state = m_send;
    }
    if (!state) {
        return false;
    }
    std::lock_guard lock(state->mutex);
    return state->unsettled;
}

int MCMessage::unsettledSendCount()
{
    std::lock_guard lock(g_unsettledMutex);
    return int(g_unsettled.size());
}

void MCMessage::failUnsettledSends()
{
    std::vector<MCMessagePtr> waiting;
    {
        std::lock_guard lock(g_unsettledMutex);
        for (const auto& [state, message] : g_unsettled) {
            if (MCMessagePtr alive = message.lock()) {
                waiting.push_back(std::move(alive));
            }
        }
    }
    for (const MCMessagePtr& message : waiting) {
        message->_messageSendFail();
    }
}

QString MCMessage::sendRefusal() const
{
    std::shared_ptr<MCMessageSendState> state;
    {
        std::lock_guard lock(g_sendStateMutex);
        state = m_send;
    }
    if (!state) {
        return QString();
    }
    std::lock_guard lock(state->mutex);
    return state->refusal;
}

void MCMessage::sendMessageWithConversationId(const QString& conversationId, SendBlock block, SaveBlock dbWriteCompletionBlock)
{
    startSend(conversationId, std::move(block), std::move(dbWriteCompletionBlock), true);
}

void MCMessage::resendWithConversationId(const QString& conversationId, SendBlock block)
{
    startSend(conversationId, std::move(block), {}, false);
}

void MCMessage::startSend(const QString& conversationId, SendBlock block, SaveBlock saveBlock, bool newRow)
{
    const MCMessagePtr self = weak_from_this().lock();
    if (!self) {
        corvanel::logWarning(QStringLiteral("[MINA_SEND] 消息不在共享指针中，无法发送 msgId:[%1]").arg(msgIdString()));
        if (block) {
            corvanel::Dispatch::main([block] { block(false); });
        }
        return;
    }
    const std::shared_ptr<MCMessageSendState> state = sendState();
    quint64 generation = 0;
    QList<corvanel::NotificationCenter::Token> stale;
    {
        std::lock_guard lock(state->mutex);
        generation = ++state->generation;
        setUnsettled(*state, self, true);
        state->serverMsgId.clear();
        state->refusal.clear();
        state->block = std::move(block);
        state->strongRef = self;
        stale = std::exchange(state->observers, {});
    }
    removeObservers(stale);

    runInOrder(state, [self, state, generation, conversationId, saveBlock, newRow] {
        bool current = false;
        {
            // Held across the save, so the attempt cannot settle half-way through it: an
            // attempt that timed out before its job ran stores its row as failed and sends
            // nothing.
            std::lock_guard lock(state->mutex);
            current = state->generation == generation && state->unsettled;
            if (current) {
                self->setSending(true);
                self->setMsgSendState(MCSendState::Sending);
            }
            self->setLocalRead(true);
            if (newRow) {
                // A message deleted before its job ran is not brought back.
                if (!self->deleted()) {
                    MCChatBiz::saveLocalMessage(self, conversationId);
                }
            } else if (current) {
                markRowSending(self->msgIdString());
            }
        }
        if (!newRow && current) {
            MCConversationCache::updateConversationWithConversationId(conversationId);
        }
        if (saveBlock) {
            corvanel::Dispatch::main([saveBlock] { saveBlock(true); });
        }
        if (!current) {
            return;
        }
        // Building the frame gives the message its mark id (its message id).
        const QByteArray frame = CLNMessageSocketFormatter::dataFromSendingMessage(self);
        const QString markId = self->markId();

        // Listen before the frame leaves, so an immediate echo is never missed.
        const std::weak_ptr<MCMessage> weak = self;
        auto& center = corvanel::NotificationCenter::defaultCenter();
        const QList<corvanel::NotificationCenter::Token> tokens {
            center.addObserver(markId,
                [weak, state, generation](const corvanel::Notification& n) {
                    if (const MCMessagePtr message = weak.lock()) {
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->generation == generation && state->unsettled) {
                                state->serverMsgId = corvanel::json::toString(n.userInfo.value(QStringLiteral("msgId")));
                            }
                        }
                        message->settleSend(generation, corvanel::json::toBool(n.userInfo.value(QStringLiteral("success"))));
                    }
                }),
            center.addObserver(markId + QStringLiteral("_fail"),
                [weak, state, generation](const corvanel::Notification& n) {
                    if (const MCMessagePtr message = weak.lock()) {
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->generation == generation && state->unsettled) {
                                state->refusal = n.userInfo.value(kNotifyKeyMsg).toString();
                            }
                        }
                        message->settleSend(generation, false);
                    }
                }),
        };
        {
            std::lock_guard lock(state->mutex);
            current = state->generation == generation && state->unsettled;
            if (current) {
                state->observers.append(tokens);
            }
        }
        if (!current) {
            removeObservers(tokens); // settled or superseded meanwhile
            return;
        }
        corvanel::Logger::instance().diagnostic(QStringLiteral("消息发送，监听:[%1]").arg(markId));
        if (!frame.isEmpty()) {
            CLNMessageSocketMgr::sharedInstance().sendDataMsg(frame);
        }
    });

    corvanel::Dispatch::after(kSendTimeoutMs, [self, generation] { self->settleSend(generation, false); });
}

void MCMessage::settleSend(quint64 generation, bool success)
{
    const std::shared_ptr<MCMessageSendState> state = sendState();
    SendBlock block;
    MCMessagePtr keepAlive;
    QList<corvanel::NotificationCenter::Token> observers;
    QString serverMsgId;
    {
        std::lock_guard lock(state->mutex);
        if (state->generation != generation || !state->unsettled) {
            return;
        }
        setUnsettled(*state, nullptr, false);
        serverMsgId = std::exchange(state->serverMsgId, QString());
        observers = std::exchange(state->observers, {});
        block = state->block;
        keepAlive = std::exchange(state->strongRef, nullptr);
    }
    removeObservers(observers);
    setSending(false);
    if (success && deleted()) {
        setMsgSendState(MCSendState::Sent);
        forgetDeletedWhileSending(*this, serverMsgId);
    } else if (success) {
        setMsgSendState(MCSendState::Sent);
        // Without the server's copy (it held the message already) the row stays, as sent.
        MCChatBiz::markSentWithoutServerCopy(msgIdString());
    } else {
        setMsgSendState(MCSendState::Failed);
        MCChatBiz::updateSendState(MCSendState::Failed, msgIdString());
    }
    if (block) {
        block(success);
    }
}

void MCMessage::notifyMessageSendFinished(const QVariantMap& userInfo)
{
    const std::shared_ptr<MCMessageSendState> state = sendState();
    quint64 generation = 0;
    {
        std::lock_guard lock(state->mutex);
        generation = state->generation;
    }
    settleSend(generation, corvanel::json::toBool(userInfo.value(QStringLiteral("success"))));
}

void MCMessage::notifyMessageSendFailed()
{
    _messageSendFail();
}

void MCMessage::_messageSendFail()
{
    const std::shared_ptr<MCMessageSendState> state = sendState();
    quint64 generation = 0;
    {
        std::lock_guard lock(state->mutex);
        generation = state->generation;
    }
    settleSend(generation, false);
}
