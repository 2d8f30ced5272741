#include "chat/MCDialogUpdates.h"

#include "chat/MCChatRow.h"

#include "shell/DockBadge.h"
#include "shell/IsolatedText.h"
#include "shell/UICommon.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Clock.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

// ---- badge ----------------------------------------------------------------------------------

qint64 MCDialogBadge::unreadSum(const QList<MCDialogRow>& rows)
{
    qint64 sum = 0;
    for (const MCDialogRow& row : rows) {
        if (!row.silent && row.plainUnread > 0) {
            sum += row.plainUnread;
        }
    }
    return sum;
}

QString MCDialogBadge::labelFor(const QList<MCDialogRow>& rows)
{
    return DockBadge::labelForCount(unreadSum(rows));
}

void MCDialogBadge::apply(const QList<MCDialogRow>& rows)
{
    const QString label = labelFor(rows);
    if (label != DockBadge::label()) {
        DockBadge::setLabel(label);
    }
}

// ---- notices --------------------------------------------------------------------------------

namespace {

std::function<bool()>& presentationRule()
{
    static std::function<bool()> rule;
    return rule;
}

} // namespace

bool MCNewMessageNotifier::shouldNotify(const MCMessagePtr& message)
{
    return message && !message->silent() && message->direction() == MCDirection::Incoming && !message->localRead();
}

QString MCNewMessageNotifier::noticeTitle(const MCMessagePtr& message)
{
    // The name this user's directory gives the sender first: the name a message carries is the
    // one the sender's own client showed, in the sender's language.
    if (const EmployEntityPtr sender = C2Biz::findEmployById(message->from()); sender && !sender->name().isEmpty()) {
        return sender->name();
    }
    if (!message->senderName().isEmpty()) {
        return message->senderName();
    }
    // Without either a notice would have no title and would not show at all.
    return message->from().isEmpty() ? QStringLiteral("") : message->from();
}

QString MCNewMessageNotifier::whisperText()
{
    return QStringLiteral("[悄悄话]");
}

QString MCNewMessageNotifier::noticeText(const MCMessagePtr& message)
{
    if (message->isSecret()) {
        return whisperText();
    }
    // One line: a notice area shows the start of the text anyway.
    return MCChatBiz::displayContentWithMessage(message).simplified();
}

void MCNewMessageNotifier::notify(const QList<MCMessagePtr>& messages)
{
    if (messages.isEmpty() || !presentNow()) {
        return;
    }
    for (const MCMessagePtr& message : messages) {
        if (!shouldNotify(message)) {
            continue;
        }
        const QString conversationId = message->conversationIdFromMessage();
        const QString text = noticeText(message);
        const QStringList mentionNames = text.contains(QLatin1Char('@'))
            ? MCChatRow::mentionNamesOf(message->chatType(), message->from(), message->to(), nullptr,
                  message->bodyAs<MCTextMessageBody>() ? message->bodyAs<MCTextMessageBody>()->mentions() : QList<MCMention>())
            : QStringList();
        // Names stand apart from the words around them, as on every screen.
        UICommon::sendSysNotify(IsolatedText::isolated(noticeTitle(message)),
            MCDialogRow::previewWithSenderIsolated(text, MCChatBiz::previewSenderName(message), mentionNames),
            UICommon::defaultSoundName(),
            {{QStringLiteral("conversationId"), conversationId.isNull() ? QString(QLatin1String("")) : conversationId}});
    }
}

void MCNewMessageNotifier::setPresentationRule(std::function<bool()> rule)
{
    presentationRule() = std::move(rule);
}

bool MCNewMessageNotifier::presentNow()
{
    if (presentationRule()) {
        return presentationRule()();
    }
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        return true;
    }
    QWidget* window = UICommon::currentWindow();
    return window && window->isMinimized();
}

// ---- coalescing -----------------------------------------------------------------------------

MCMessageUpdateCoalescer::MCMessageUpdateCoalescer(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(corvanel::Clock::scaled(kIntervalMs));
    connect(&m_timer, &QTimer::timeout, this, &MCMessageUpdateCoalescer::tick);
}

void MCMessageUpdateCoalescer::add(const QVariantMap& userInfo)
{
    m_pending = true;
    if (userInfo.value(kNotifyKeyFrom).toString() == QLatin1String("devezorur")) {
        // Appended, not replaced: a batch that arrives before the tick still gets its notices.
        m_messages.append(userInfo.value(kNotifyKeyMsgs).value<QList<MCMessagePtr>>());
    }
    if (!m_timer.isActive()) {
        m_timer.start();
    }
}

void MCMessageUpdateCoalescer::tick()
{
    if (!m_pending) {
        m_timer.stop(); // idle: the next change starts it again
        return;
    }
    m_pending = false;
    const QList<MCMessagePtr> messages = std::exchange(m_messages, {});
    emit flushed(messages);
}
