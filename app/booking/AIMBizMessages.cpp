// The booking client's templates, outside attendees and meeting messages.

#include "booking/AIMBiz.h"
#include "booking/AIMBizSupport.h"
#include "booking/BookingTexts.h"
#include "shell/CacheMgr.h"

#include <CLNCommon/Base64.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Files.h>
#include <platform/Json.h>
#include <platform/Logger.h>

#include <QJsonDocument>

using namespace booking;

namespace {

// Adapts an ActionBlock to the raw reply signature that the request helpers take.
// _checkErrorAndReturnMsg signals success with a null string, so the test is isNull(), not
// isEmpty(): a refusal that carries an empty text is still reported as a failure. With an empty
// block the reply is dropped unread.
AIMBiz::RawResult actionOf(AIMBiz::ActionBlock block)
{
    return [block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (block) {
            const QString failure = AIMBiz::_checkErrorAndReturnMsg(reply);
            block(failure.isNull(), failure);
        }
    };
}

// The server takes lists as one text with semicolons between the items: the ids 3 and 7 travel as
// "3;7", and an empty list travels as an empty text.
QString joined(const QStringList& pieces)
{
    return pieces.join(QLatin1Char(';'));
}

// The PUT of a meeting message: {"msg": compact JSON text of the row with "action" (and
// "url")}, as JSON, to "notice/msg?lang=<language>".
void putMessage(const QVariantMap& body, std::function<void(const CLNRequestTaskPtr&, const QVariant&)> done)
{
    // The row is turned into text first and then placed in a second JSON object, so the server
    // receives "msg" as a string that holds JSON, not as a nested object.
    const QVariantMap wrapper { { QStringLiteral("msg"), AIMBiz::_convertDictionarayToString(body) } };
    CLNRequest request;
    request.method = CLNRequest::Method::Put;
    request.encoding = CLNRequest::Encoding::Raw;
    request.url = AIMBiz::_absURLFromPath(QStringLiteral("notice/msg?lang=") + I18NUtil::isoLocaleString());
    request.rawBody = corvanel::json::toCompactJson(wrapper);
    request.rawContentType = "application/json; charset=utf-8";
    send(std::move(request), std::move(done));
}

} // namespace

// ---- templates ------------------------------------------------------------------------------------

CLNRequestTaskPtr AIMBiz::templateCreate(const QString& topic, const QList<int>& roomIds,
    const QStringList& roomNames, const QString& hostId, const QList<EmployEntityPtr>& attends,
    RawResult result)
{
    // Id 0 marks a template that does not exist yet. Creating and editing share one endpoint and
    // one set of parameters, so a field added in _templateSycnWithId reaches both.
    return _templateSycnWithId(0, topic, roomIds, roomNames, hostId, attends, std::move(result));
}

CLNRequestTaskPtr AIMBiz::templateEdit(qint64 templateId, const QString& topic, const QList<int>& roomIds,
    const QStringList& roomNames, const QString& hostId, const QList<EmployEntityPtr>& attends,
    RawResult result)
{
    return _templateSycnWithId(templateId, topic, roomIds, roomNames, hostId, attends, std::move(result));
}

// Builds the parameters for both saving paths and hands the returned task to the caller. The raw
// reply goes to result unread, so the caller has to check it for errors itself, unlike the methods
// here that take an ActionBlock.
CLNRequestTaskPtr AIMBiz::_templateSycnWithId(qint64 templateId, const QString& topic,
    const QList<int>& roomIds, const QStringList& roomNames, const QString& hostId,
    const QList<EmployEntityPtr>& attends, RawResult result)
{
    // The lookup may find nobody. The name then stays empty and "holder" falls back to the host's
    // id further down, so a host missing from the contacts does not stop the save.
    const EmployEntityPtr host = C2Biz::findEmployByIdNullSafe(hostId);
    const QString hostName = host ? host->name() : QString();
    QStringList members;
    QStringList memberNames;
    for (const EmployEntityPtr& attendee : attends) {
        // Null entries are skipped for both lists at once. This keeps members and memberNames in
        // step: the n-th name belongs to the n-th id, which would no longer hold if only one of
        // them were filtered.
        if (attendee) {
            members.append(attendee->employId());
            memberNames.append(attendee->name());
        }
    }
    QStringList ids;
    for (int id : roomIds) {
        ids.append(QString::number(id));
    }
    // The topic travels as Base64 of its UTF-8 bytes, while the names go as plain text. roomIds
    // and roomNames are joined in the order given and are not compared here, so the caller has to
    // pass them in matching order.
    const QVariantMap parameters {
        { QStringLiteral("tempId"), templateId },
        { QStringLiteral("meetingName"), corvanel::base64EncodedString(topic.toUtf8()) },
        { QStringLiteral("holdId"), notEmpty(hostId) },
        { QStringLiteral("holder"), hostName.isEmpty() ? notEmpty(hostId) : hostName },
        { QStringLiteral("members"), joined(members) },
        { QStringLiteral("memberNames"), joined(memberNames) },
        { QStringLiteral("roomIds"), joined(ids) },
        { QStringLiteral("roomNames"), joined(roomNames) },
    };
    return commonPostRequest(QStringLiteral("smart/meetingTemp/saveOrUpdate"),
        corvanel::dictionaryWithRequestParam(parameters), std::move(result));
}

void AIMBiz::findTemplates(MeetingsBlock block)
{
    // One request asks for a page size of 1000 and no second page is fetched, so the callback gets
    // what that single page holds.
    commonPostRequest(QStringLiteral("smart/meetingTemp/findTempByPage"),
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("pageSize"), QStringLiteral("1000") } }),
        [block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
            // Without a receiver there is nothing to do with the reply, so parsing is skipped
            // altogether.
            if (!block) {
                return;
            }
            const QString failure = _checkErrorAndReturnMsg(reply);
            if (!failure.isNull()) {
                block(false, failure, {});
                return;
            }
            // The rows sit under data.list in the reply. They become template entities through
            // meetingWithTemplateRaw, not through the meetingWithDictionary used for booked
            // meetings, and keep the server's order.
            const QVariantMap data
                = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("data"));
            QList<MeetingEntityPtr> templates;
            for (const QVariant& item : corvanel::objectForKeyNullSafeArray(data, QStringLiteral("list"))) {
                templates.append(MeetingEntity::meetingWithTemplateRaw(item.toMap()));
            }
            block(true, QString(), templates);
        });
}

// The reply brings nothing the caller needs beyond success or failure, so actionOf reduces it to a
// flag and a message.
void AIMBiz::deleteTemplateById(qint64 templateId, ActionBlock block)
{
    commonPostRequest(QStringLiteral("smart/meetingTemp/delete"),
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("tempId"), templateId } }),
        actionOf(std::move(block)));
}

// ---- outside attendees ----------------------------------------------------------------------------

CLNRequestTaskPtr AIMBiz::addOutsideMemberWithName(
    const QString& name, const QString& phone, const QString& email, RawResult result)
{
    // The same three keys, userName, mobile and email, are used again by editOutsideMember; a
    // change of format has to be made in both.
    const QVariantMap parameters {
        { QStringLiteral("userName"), notEmpty(name) },
        { QStringLiteral("mobile"), notEmpty(phone) },
        { QStringLiteral("email"), notEmpty(email) },
    };
    return commonGetRequest(QStringLiteral("iwork/external/saveUser"),
        corvanel::dictionaryWithRequestParam(parameters), std::move(result));
}

// Sends all the fields, not just the changed ones, so the member has to hold the complete new
// state. A null member is not refused here: the request goes out with id 0 and empty texts.
void AIMBiz::editOutsideMember(const MCMeetingOutsideMemberPtr& member, ActionBlock block)
{
    const QVariantMap parameters {
        { QStringLiteral("id"), member ? member->userId() : 0 },
        { QStringLiteral("userName"), member ? notEmpty(member->name()) : QStringLiteral("") },
        { QStringLiteral("mobile"), member ? notEmpty(member->phone()) : QStringLiteral("") },
        { QStringLiteral("email"), member ? notEmpty(member->email()) : QStringLiteral("") },
    };
    commonGetRequest(QStringLiteral("iwork/external/updateUser"),
        corvanel::dictionaryWithRequestParam(parameters), actionOf(std::move(block)));
}

void AIMBiz::deleteOutsideMember(const MCMeetingOutsideMemberPtr& member, ActionBlock block)
{
    // Deleting names the person by "externalId", whereas editing uses "id" for the same userId().
    commonGetRequest(QStringLiteral("iwork/external/delUser"),
        corvanel::dictionaryWithRequestParam(
            { { QStringLiteral("externalId"), member ? member->userId() : 0 } }),
        actionOf(std::move(block)));
}

// The user id is part of the name so that accounts on one machine keep separate lists: user 42
// gets "AIMoutsideMembers_42", and outsideMembersCachePath adds ".json" to it.
QString AIMBiz::_saveKey4Outside()
{
    return QStringLiteral("AIMoutsideMembers_%1").arg(CLNCommonConfig::currentUserId());
}

QString AIMBiz::outsideMembersCachePath()
{
    return CacheMgr::path4relative(_saveKey4Outside() + QStringLiteral(".json"));
}

// Fetches the list, hands it to the caller and refreshes the cache file on the way. The block has
// no error argument, so a failed request and an account without outside attendees both arrive as
// an empty list.
void AIMBiz::getAllOutsideMembers(OutsideMembersBlock block)
{
    commonGetRequest(QStringLiteral("iwork/external/getAllUser"), corvanel::dictionaryWithRequestParam({}),
        [block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
            // checkErrorAndProc answers true when there was an error. Returning here leaves the
            // cache file as it was, so a failed request does not wipe the last stored list.
            if (checkErrorAndProc(reply)) {
                if (block) {
                    block({});
                }
                return;
            }
            const QString data = corvanel::json::toString(
                corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("data")));
            // "data" is not a JSON array but Base64 text of one, hence two steps: text to bytes,
            // then bytes to JSON. Content that does not parse as JSON, or whose top level is no
            // array, comes out of toList() as an empty list.
            const QVariant decoded
                = QJsonDocument::fromJson(QByteArray::fromBase64(data.toLatin1())).toVariant();
            const QVariantList raws = decoded.toList();
            QList<MCMeetingOutsideMemberPtr> members;
            for (const QVariant& item : raws) {
                members.append(MCMeetingOutsideMember::memberWithRaw(item.toMap()));
            }
            // Guests' phone numbers and addresses stay out of the settings file: a per-user,
            // owner-only cache file holds them (nothing reads it back yet).
            const QString path = outsideMembersCachePath();
            // An empty list removes the file instead of writing an empty one, so people deleted on
            // the server do not linger on disk. The raw rows are stored, not the parsed members,
            // which keeps fields the entity may not know.
            if (raws.isEmpty()) {
                corvanel::files::removeFile(path);
            } else if (!corvanel::files::writeJson(path, raws)) {
                // The cache is a side product: a failed write is only logged, and the caller still
                // gets the members below.
                corvanel::logWarning(QStringLiteral("AIMBiz: the outside attendees could not be cached"));
            }
            if (block) {
                block(members);
            }
        });
}

// ---- meeting messages -----------------------------------------------------------------------------

void AIMBiz::findUnreadCount(CountBlock block)
{
    commonGetRequest(QStringLiteral("notice/msg/getMessageCount"),
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("state"), QStringLiteral("1") } }),
        [block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (!block) {
                return;
            }
            const QString failure = _checkErrorAndReturnMsg(reply);
            if (!failure.isNull()) {
                block(false, failure, 0);
                return;
            }
            // Here "data" is the count itself, not an object with a list inside.
            block(true, QString(),
                corvanel::json::toInt64(
                    corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("data"))));
        });
}

// Delivers the messages together with an unread number counted from the same rows. That number
// covers only the rows fetched, whereas findUnreadCount asks the server for its own count.
void AIMBiz::findAllMessages(MessagesBlock block)
{
    commonGetRequest(QStringLiteral("notice/msg/getUserMessages"),
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("row"), QStringLiteral("1000") } }),
        [block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (!block) {
                return;
            }
            const QString failure = _checkErrorAndReturnMsg(reply);
            if (!failure.isNull()) {
                block(false, failure, {}, 0);
                return;
            }
            const QVariantMap data
                = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("data"));
            QList<AIMMeetingMsgPtr> messages;
            qint64 unread = 0;
            for (const QVariant& item : corvanel::objectForKeyNullSafeArray(data, QStringLiteral("rows"))) {
                const AIMMeetingMsgPtr message = AIMMeetingMsg::msgWithRaw(item.toMap());
                // State 1 is unread, the same value findUnreadCount filters by. Rows with the
                // states 1, 0 and 1 give an unread count of 2.
                unread += message->state() == 1 ? 1 : 0;
                messages.append(message);
            }
            block(true, QString(), messages, unread);
        });
}

void AIMBiz::makeMessageRead(const AIMMeetingMsgPtr& message, ActionBlock block)
{
    // The body is a local copy of the message's row, so adding "action" does not change the
    // message object. Action 0 marks as read; performMessageActionWith sends 1 through the same
    // request.
    QVariantMap body = message ? message->raw() : QVariantMap();
    body.insert(QStringLiteral("action"), 0);
    putMessage(body, [block = std::move(block)](const CLNRequestTaskPtr& task, const QVariant& reply) {
        // Only a request that failed on its way counts: a 2xx reply whose body reads as no
        // JSON still marked the message.
        const bool arrived = task && task->statusCode() >= 200 && task->statusCode() < 300
            && (task->errorKind() == CLNRequestTask::ErrorKind::None
                || task->errorKind() == CLNRequestTask::ErrorKind::Serialization);
        // Both conditions must hold for a failure. A 204 with no JSON and a Serialization error
        // counts as done, while a 500 without JSON fails. Any reply that did parse passes as
        // success without a look at its error code.
        if (corvanel::json::isNull(reply) && !arrived) {
            corvanel::Logger::instance().diagnostic(
                QStringLiteral("设置会议消息未读失败 : %1").arg(task ? task->errorString() : QString()));
            if (block) {
                block(false, booking::text("操作失败"));
            }
            return;
        }
        if (block) {
            block(true, QString());
        }
    });
}

// Answers a meeting message by sending its row with action 1 and the answer link. Language and
// token are appended with "&", so actionUrl must already carry a query. Its three values go into
// one arg() call on purpose: Qt then replaces all markers in one pass, while chained calls would
// take an escape such as "%2F" in the encoded link for the marker %2.
void AIMBiz::performMessageActionWith(
    const AIMMeetingMsgPtr& message, const QUrl& actionUrl, ActionBlock block, std::function<void()> refused)
{
    QVariantMap body = message ? message->raw() : QVariantMap();
    body.insert(QStringLiteral("action"), 1);
    // The answer link travels to the booking server as the server wrote it, with the language
    // and the session's token that the server's answer page asks for.
    body.insert(QStringLiteral("url"),
        QStringLiteral("%1&lang=%2&token=%3")
            .arg(actionUrl.toString(QUrl::FullyEncoded), I18NUtil::isoLocaleString(),
                CLNCommonConfig::currentUserToken()));
    putMessage(body, [block = std::move(block), refused = std::move(refused)](
                         const CLNRequestTaskPtr& task, const QVariant& reply) {
        // Unlike in makeMessageRead, a 2xx status does not rescue a reply without JSON: the
        // server's verdict is in the body, so without a body the outcome is unknown and is
        // reported as failed.
        if (corvanel::json::isNull(reply)) {
            corvanel::Logger::instance().diagnostic(
                QStringLiteral("设置会议消息未读失败 : %1").arg(task ? task->errorString() : QString()));
            if (block) {
                block(false, booking::text("操作失败"));
            }
            return;
        }
        // A refused answer is a failure, not the "done" the user would otherwise see.
        const QString failure = _checkErrorAndReturnMsg(reply);
        if (!failure.isNull()) {
            // refused runs only when the server answered and said no, not when the request itself
            // failed, and it runs before block. Callers can use it to react to a refusal apart
            // from a lost connection.
            if (refused) {
                refused();
            }
            if (block) {
                // The failure can be non-null and yet empty; the general text then keeps the user
                // from seeing a blank message.
                block(false, failure.isEmpty() ? booking::text("操作失败") : failure);
            }
            return;
        }
        if (block) {
            block(true, booking::named(QStringLiteral("common.operation.ok")));
        }
    });
}

// Opens the action link directly with a GET instead of passing it through putMessage. The URL is
// used as given, with no language or token added.
void AIMBiz::clickAtMeetingActionURL(const QUrl& url, ActionBlock block)
{
    CLNRequest request;
    request.method = CLNRequest::Method::Get;
    request.url = url.toString(QUrl::FullyEncoded);
    send(std::move(request), [block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (checkErrorAndProc(reply)) {
            if (block) {
                block(false, booking::text("操作失败"));
            }
            return;
        }
        const QString msg
            = corvanel::json::toString(corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("msg")));
        if (block) {
            // The server's own wording wins when it sends one; the stock success text only fills
            // the gap.
            block(true, msg.isEmpty() ? booking::named(QStringLiteral("common.operation.ok")) : msg);
        }
    });
}
