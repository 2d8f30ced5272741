/*
 * Keeps favourite messages on the server and mirrors them in the local SQLite table favor. Adding
 * and deleting go to the server first, and their result blocks run from the network reply. Loading
 * the remote list turns the reply into messages, stores them through _sync2db and then hands the
 * same list to the caller. The two local readers share readFavourites, which rebuilds messages
 * from the JSON in the raw column. That JSON is what _sync2db wrote, so the saving form and the
 * Store parsing form must stay compatible.
 */
#include "ServiceSupport.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNCMBiz.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <platform/Dispatch.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

namespace {

QString failureText(const QVariant& reply)
{
    return messaging::failureMessage(reply, messaging::networkFailureText());
}

// The row's raw JSON as a favourite; rows are written by this service from the stored form.
MCMessagePtr messageFromRaw(const SQLite::Column& column)
{
    // The blob pointer belongs to SQLite and stays valid only until the statement steps or is
    // reset. Building the QByteArray from pointer and length copies the bytes, so the JSON parser
    // works on memory of its own.
    const QByteArray bytes(static_cast<const char*>(column.getBlob()), column.getBytes());
    return MCMessage::messageWithCollectionRaw(corvanel::json::parse(bytes).toMap(), MCRawOrigin::Store);
}

// Two outcomes look similar but differ: nullopt means there was no database queue, while an empty
// list means that no row matched or that the query failed. The SQL must select raw as its first
// column. It must hold two placeholders when a pattern is given, and none when the pattern is
// null.
std::optional<QList<MCMessagePtr>> readFavourites(
    const CLNMessageDBQueuePtr& queue, const char* sql, const QString& pattern)
{
    if (!queue) {
        return std::nullopt;
    }
    QList<MCMessagePtr> messages;
    // The lambda fills messages by reference, and the list is read straight after this call, so
    // the code relies on the work being finished when inDatabase returns.
    const corvanel::DbResult result = queue->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement select(db.raw(), sql);
        // The test is isNull, not isEmpty: an empty but non-null pattern is still bound, and
        // against SQL without placeholders that bind would fail.
        if (!pattern.isNull()) {
            select.bind(1, pattern.toStdString());
            select.bind(2, pattern.toStdString());
        }
        while (select.executeStep()) {
            messages.append(messageFromRaw(select.getColumn(0)));
        }
    });
    // Rows gathered before the failure are dropped, so a caller does not get a partial list.
    if (!result.ok()) {
        messaging::diagnostic(QStringLiteral("消息框架: 查询收藏消息失败 %1").arg(result.message));
        return QList<MCMessagePtr>();
    }
    return messages;
}

} // namespace

// Success here does not touch the local table; a new favourite gets its row when
// loadRemoteCollectionsWithBlock next syncs. A null block is allowed, and the request is still
// sent.
void CLNCMBiz::addCollectionWithMessage(const MCMessagePtr& message, ResultBlock block)
{
    if (!message) {
        if (block) {
            // Posted through the dispatcher rather than called inline, so the caller's block does
            // not run before this method has returned.
            corvanel::Dispatch::main([block] { block(false, messaging::networkFailureText()); });
        }
        return;
    }
    // The request names the sender as the directory knows them; the caller's message keeps
    // its own fields (it may be on screen or in the store's hands).
    const MCMessagePtr outgoing = message->copy();
    outgoing->setIsSecret(message->isSecret());
    outgoing->setSenderName(message->senderName());
    // Picture and name are filled in together, and only when the message has no picture. In that
    // case from changes from an employee id to the sender's name in the request. The lookup uses
    // the original message's from, so overwriting the copy cannot disturb it.
    if (message->senderPic().isEmpty()) {
        const EmployEntityPtr sender = C2Biz::findEmployByIdNullSafe(message->from());
        const QUrl avatar = sender->url4Avatar();
        outgoing->setSenderPic(avatar.isEmpty() ? QStringLiteral("") : avatar.toString(QUrl::FullyEncoded));
        const QString name = sender->name();
        outgoing->setFrom(name.isNull() ? QStringLiteral("") : name);
    }
    const QVariantMap parameters = outgoing->rawFromMessage4Sending(true);
    CLNMessageNetwork::commonPostRequest(QStringLiteral("vclient/msg/addCollection"), parameters,
        [block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (!block) {
                return;
            }
            // A true result from checkErrorAbsent takes the failure path here and in the other
            // callbacks; read the branch, not the function's name.
            if (CLNMessageNetwork::checkErrorAbsent(reply)) {
                block(false, failureText(reply));
            } else {
                block(true, QString());
            }
        });
}

// The local row goes only after the server has accepted the deletion, so a refused request leaves
// the favourite in place. A local failure afterwards is only logged, and the block still reports
// success.
void CLNCMBiz::deleteCollectionWithMessageId(const QVariant& msgId, ResultBlock block)
{
    CLNMessageNetwork::commonPostRequest(QStringLiteral("vclient/msg/delCollection"), {{QStringLiteral("id"), msgId}},
        [msgId, block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (CLNMessageNetwork::checkErrorAbsent(reply)) {
                if (block) {
                    block(false, failureText(reply));
                }
                return;
            }
            // Runs before the block, and whether or not there is one, so a caller that reloads the
            // local list inside its block no longer finds a row that was deleted successfully.
            _deleteFromDbWithMsgId(msgId);
            if (block) {
                block(true, QString());
            }
        });
}

// The block receives the list parsed from the reply, not a read of the table, so a failed local
// write does not shorten it. On failure the list is empty and the table is left alone.
void CLNCMBiz::loadRemoteCollectionsWithBlock(ListBlock block)
{
    CLNMessageNetwork::commonPostRequest(
        QStringLiteral("vclient/msg/listCollection"), {}, [block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (CLNMessageNetwork::checkErrorAbsent(reply)) {
                if (block) {
                    block(false, failureText(reply), {});
                }
                return;
            }
            QList<MCMessagePtr> messages;
            for (const QVariant& element :
                corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("resObjs"))) {
                messages.append(MCMessage::messageWithCollectionRaw(element.toMap()));
            }
            _sync2db(messages);
            if (block) {
                block(true, QString(), messages);
            }
        });
}

// Only inserts: rows whose message is no longer in the server's list are not removed here, and
// rows already stored are not refreshed.
void CLNCMBiz::_sync2db(const QList<MCMessagePtr>& messages)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::groupQueue();
    if (!queue) {
        return;
    }
    queue->inDatabase([&messages](corvanel::Database& db) {
        // The try block sits inside the loop, so one rejected insert is logged and the remaining
        // messages are still stored.
        for (const MCMessagePtr& message : messages) {
            if (!message) {
                continue;
            }
            // msgId is unique in the table: a favourite stored by an earlier load fails here
            // and keeps its row.
            try {
                SQLite::Statement& insert
                    = db.cached("INSERT INTO favor(msgId, raw, searchContent, senderName) VALUES(?, ?, ?, ?)");
                insert.bind(1, message->msgIdString().toStdString());
                const QByteArray raw = corvanel::json::toCompactJson(message->rawFromMessage4Saving());
                insert.bind(2, raw.constData(), static_cast<int>(raw.size()));
                // searchContent and senderName are the two columns that searchWithKeyword matches.
                // A message without a body stores an empty text, so it can still be found by its
                // sender. The senderName column is filled from from(), not from senderName().
                insert.bind(3, (message->body() ? message->body()->description() : QString()).toStdString());
                insert.bind(4, message->from().toStdString());
                insert.exec();
                messaging::diagnostic(QStringLiteral("保存收藏消息到数据库成功"));
            } catch (const SQLite::Exception& e) {
                messaging::diagnostic(
                    QStringLiteral("保存收藏消息到数据库失败 %1").arg(QString::fromUtf8(e.getErrorStr())));
            }
        }
    });
}

void CLNCMBiz::_deleteFromDbWithMsgId(const QVariant& msgId)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::groupQueue();
    if (!queue) {
        return;
    }
    // The id is compared as text because _sync2db binds msgId as text. Deleting an id that has no
    // row is not an SQL error and is logged as a success.
    const QString id = corvanel::json::toString(msgId);
    const corvanel::DbResult result = queue->inDatabase([&id](corvanel::Database& db) {
        SQLite::Statement& remove = db.cached("DELETE FROM favor WHERE msgId = ?");
        remove.bind(1, id.toStdString());
        remove.exec();
    });
    messaging::diagnostic(result.ok() ? QStringLiteral("删除收藏消息到数据库成功")
                                      : QStringLiteral("删除收藏消息到数据库失败 %1").arg(result.message));
}

std::optional<QList<MCMessagePtr>> CLNCMBiz::searchWithKeyword(const QString& keyword)
{
    // One pattern is bound to both placeholders, so a hit in either column is enough. The C++
    // literal '\\' reaches SQLite as a single backslash, which lets a pattern mark % or _ as an
    // ordinary character.
    return readFavourites(CLNMessageDBUtil::queue(),
        "SELECT raw FROM favor WHERE searchContent LIKE ? ESCAPE '\\' OR senderName LIKE ? ESCAPE '\\'",
        corvanel::likeContainsPattern(keyword));
}

std::optional<QList<MCMessagePtr>> CLNCMBiz::loadAllLocalCollections()
{
    // QString() is null, which tells readFavourites to bind nothing. The query has no ORDER BY, so
    // callers must not rely on the order of the result.
    return readFavourites(CLNMessageDBUtil::groupQueue(), "SELECT raw FROM favor", QString());
}
