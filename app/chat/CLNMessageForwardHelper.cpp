/*
 * Forwards a message by building a separate outgoing copy for each picked person or group and
 * sending it into that target's conversation, and builds the checked address of a group's vote
 * page before opening it. Forwarding goes item by item: a copy that cannot be built or has no
 * conversation is passed over, and the rest still go out. The vote part reports an error to the
 * user when no usable address results.
 */
#include "chat/CLNMessageForwardHelper.h"

#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <platform/Clock.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>

#include <QCoreApplication>
#include <QUrl>
#include <QUuid>

CLNMessageForwardHelper::Copy CLNMessageForwardHelper::_forwardCopy(
    const MCMessagePtr& message, const MCSelectItem& item)
{
    // A null message ends here too, so forwarding one sends nothing and returns false.
    if (!message || (!item.employ && !item.group)) {
        return {};
    }
    MCMessagePtr copy = message->copy();
    copy->setSessionIcon(QString());
    copy->setSessionName(QString());
    copy->setSessionId(QString());
    copy->setMinaRaw({});
    // The copy is the user's own message now: the original sender's picture and name and the
    // original's read counters no longer describe it.
    copy->setSenderPic(QString());
    copy->setSenderName(QString());
    copy->setLocalRead(true);
    copy->setRemoteUnread(-1);
    copy->setFrom(CLNCommonConfig::currentUserId());
    // Each copy gets its own id, so one message forwarded to three targets goes out under three
    // different ids.
    copy->setMsgId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    copy->setMarkId(QString());
    copy->setDirection(MCDirection::Outgoing);
    copy->setServerTime(corvanel::Clock::now());

    Copy result;
    // The person wins if an item carries both. Either branch also creates or updates the
    // conversation, so building a copy has an effect even before anything is sent.
    if (item.employ) {
        copy->setTo(item.employ->employId());
        copy->setChatType(MCChatType::Private);
        result.conversationId = MCChatBiz::createOrUpdateConversationWithEmployId(item.employ->employId());
    } else {
        copy->setTo(QString::number(item.group->groupId()));
        copy->setChatType(MCChatType::Group);
        result.conversationId = MCChatBiz::createOrUpdateConversationWithGroupId(item.group->groupId());
    }
    result.message = copy;
    return result;
}

bool CLNMessageForwardHelper::forwardMessage(const MCMessagePtr& message, const QList<MCSelectItem>& selectedItems)
{
    const QString me = CLNCommonConfig::currentUserId();
    bool sent = false;
    for (const MCSelectItem& item : selectedItems) {
        // Forwarding to oneself is skipped; the others still get their copy.
        if (item.employ && item.employ->employId() == me) {
            continue;
        }
        const Copy copy = _forwardCopy(message, item);
        if (!copy.message || copy.conversationId.isEmpty()) {
            continue;
        }
        copy.message->sendMessageWithConversationId(copy.conversationId, {});
        // Counts the hand-over to sending; the outcome of the send is not awaited.
        sent = true;
    }
    return sent;
}

QUrl MCVoteBiz::voteURL(qint32 groupId)
{
    QString base = CLNCommonConfig::serverURL();
    if (base.isEmpty()) {
        return {};
    }
    if (!base.endsWith(QLatin1Char('/'))) {
        base.append(QLatin1Char('/'));
    }
    // Encoding keeps a value from breaking the query: "a&b" becomes "a%26b". All four values must
    // go into one arg() call, since chained calls would take the "%2" of an earlier value's "%26"
    // for a placeholder.
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    // The page knows its user by the session in the address (the browser adds the token header
    // too); the address is the configured server's, so the token goes nowhere else.
    const QUrl url(base + QStringLiteral("questionnaire/main/vote?tokenSn=%1&token=%2&groupId=%3&user_id=%4&clientType=MAC")
                              .arg(encoded(CLNCommonConfig::currentUserTokenSN()), encoded(CLNCommonConfig::currentUserToken()),
                                  QString::number(groupId), encoded(CLNCommonConfig::currentUserId())),
        QUrl::StrictMode);
    // A base without a scheme, such as "host/app", parses as a relative path with no host and is
    // refused here.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return {};
    }
    return url;
}

void MCVoteBiz::showVoteWithGroupId(qint32 groupId)
{
    const QUrl url = voteURL(groupId);
    if (!url.isValid()) {
        UICommon::showError(QCoreApplication::translate("MCVoteBiz", "无法获取投票地址"));
        return;
    }
    UICommon::openURLByInnerBrowser(url);
}
