/*
 * Holds the process-wide list of conversations, builds it from the database in one pass and
 * adjusts it as messages arrive, are read or change their pinning. An arriving message finds its
 * conversation by session id or conversation id, or creates the entry and its row. It then updates
 * counts, times, preview, title and icon, and moves the entry to its place. Inside an update batch
 * the thread postpones the ordering until the outermost batch ends. Until a build or a clear has
 * created the state, look-ups find nothing and additions are dropped. Conversations are shared
 * objects, so a change to one shows in snapshots taken earlier.
 */
#include "ConversationSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#include <CLNMessage/MCNotifications.h>

using messaging::store::columnText;
using messaging::store::dateOfSeconds;
using messaging::store::localized;
using messaging::store::nowSeconds;
using messaging::store::secondsOf;
using messaging::store::utf8;

namespace {

// Half the width of the span around the local clock in which a message counts as just arrived.
// Messages dated outside it, earlier or later, leave the conversation's local sort time alone.
constexpr double kRaiseWindowSeconds = 300.0;

// The list lock guards the list, its indexes and the mention patterns. Taken after the store
// lock, never before it; nothing under it reaches the database. Conversation field locks are
// leaves and may be taken under it.
std::mutex g_listMutex;
// Unset means the directory must be read at the next mention test. A filled value stays until
// dropAtPatterns or clearCache resets it.
std::optional<QStringList> g_atPatterns;
// Moves on whenever the patterns are dropped: patterns made from the directory as it was
// before are not kept.
quint64 g_atPatternsGeneration = 0;

// The list with two indexes: by conversation id, and by every non-empty session id a listed
// conversation has held (checked against the conversation on use). Conversations whose
// session id is still empty are kept apart: only they may need the database to answer.
struct ListState {
    QList<MCConversationPtr> list;
    QHash<QString, MCConversationPtr> byId;
    QHash<QString, MCConversationPtr> bySession;
    QHash<MCConversation*, MCConversationPtr> withoutSession;

    // Files the conversation by the session id it holds at this moment. If that id changes later,
    // the old entry may stay in bySession, which is why the look-up by session checks what it
    // finds.
    void index(const MCConversationPtr& c)
    {
        byId.insert(c->conversationId(), c);
        const QString session = c->storedSessionId();
        if (session.isEmpty()) {
            withoutSession.insert(c.get(), c);
        } else {
            bySession.insert(session, c);
        }
    }

    // Drops an entry only while it still points to this very conversation, so a successor that has
    // taken over the same id or session keeps its own. Entries under session ids held earlier are
    // not searched for; the look-up refuses them once byId no longer leads to the conversation.
    void unindex(const MCConversationPtr& c)
    {
        const QString id = c->conversationId();
        if (byId.value(id) == c) {
            byId.remove(id);
        }
        withoutSession.remove(c.get());
        const QString session = c->storedSessionId();
        if (bySession.value(session) == c) {
            bySession.remove(session);
        }
    }

    void reindex()
    {
        byId.clear();
        bySession.clear();
        withoutSession.clear();
        for (const MCConversationPtr& c : list) {
            index(c);
        }
    }
};
// Unset and empty differ: unset means no list was ever made, so arriving messages are not listed,
// while an empty state accepts new conversations. hasCache reports the difference.
std::optional<ListState> g_state;

// The open update batch of this thread (MCConversationCache::UpdateBatch).
struct BatchState {
    // Batches may nest. Only the step back to 0 drops the cached texts and sorts the list.
    int depth = 0;
    // Set when a message was applied during the batch, so a batch that touched nothing costs no
    // sort.
    bool unsorted = false;
    QDate today;                      // local date when the first date text was asked for
    QHash<qint64, QString> dateTexts; // texts of today, by whole minute since 1970
    // A half-open span from one local midnight to the next: startMs belongs to the day, endMs to
    // the following one.
    struct Day {
        qint64 startMs;
        qint64 endMs;
        QString text;
    };
    std::vector<Day> days; // texts of other days, by their span in ms since 1970
    // Conversations whose stored messages were seen to carry no session id during the batch;
    // a stored message of the batch with a session id takes its conversation off again.
    QSet<QString> withoutStoredSession;
    // The local time of the batch's raises: one event, one time, so that the conversations it
    // raises keep the order of their messages rather than the order they were stored in.
    double raiseTime = 0;
};
// Kept per thread, so it needs no lock, and a batch open on one thread does not delay the ordering
// of messages applied on another.
thread_local BatchState t_batch;

MCConversationPtr updateFromMessage(
    MCConversationPtr conversation, const MCMessagePtr& message, const QString& derivedId);

// A copy with its own buffer: an implicitly shared copy would let a reader's detach race
// with the next change of the list on another thread.
QList<MCConversationPtr> snapshot()
{
    std::lock_guard lock(g_listMutex);
    QList<MCConversationPtr> copy;
    if (g_state) {
        copy.reserve(g_state->list.size());
        for (const MCConversationPtr& c : g_state->list) {
            copy.append(c);
        }
    }
    return copy;
}

MCConversationPtr findById(const QString& conversationId)
{
    std::lock_guard lock(g_listMutex);
    return g_state ? g_state->byId.value(conversationId) : nullptr;
}

// Pin value first (greater first), then the sort key (greater first). Keys are read once per
// conversation, so the comparison takes no locks.
void sortLocked(QList<MCConversationPtr>& list)
{
    // The keys are copied before sorting because another thread may change a conversation
    // meanwhile. A comparison that read live values could contradict itself halfway, which
    // std::stable_sort does not allow.
    struct Keyed {
        qint32 onTop;
        double key;
        double last;
        MCConversationPtr conversation;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(list.size()));
    for (const MCConversationPtr& c : list) {
        keyed.push_back({c->onTop(), c->sortKey(), c->lastTimestamp(), c});
    }
    // Equal keys (raised at the same moment) go by their messages' times.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Pin 2 with key 100 comes before pin 0 with key 900. With equal pins and both keys 500,
        // the one whose last message is at 480 comes before the one at 470. Entries equal in all
        // three keep their present order.
        if (a.onTop != b.onTop) {
            return a.onTop > b.onTop;
        }
        return a.key != b.key ? a.key > b.key : a.last > b.last;
    });
    for (qsizetype i = 0; i < list.size(); ++i) {
        list[i] = keyed[static_cast<size_t>(i)].conversation;
    }
}

// Moves one conversation whose keys changed to its place in an otherwise ordered list.
void repositionLocked(QList<MCConversationPtr>& list, const MCConversationPtr& conversation)
{
    // The entry is taken out before the search, since with its changed keys it could break the
    // order that the binary search relies on. A conversation that is not listed is left unlisted.
    const qsizetype at = list.indexOf(conversation);
    if (at < 0) {
        return;
    }
    list.removeAt(at);
    const qint32 onTop = conversation->onTop();
    const double key = conversation->sortKey();
    const double last = conversation->lastTimestamp();
    // The predicate must hold for a leading run of the list and fail for the rest. With others at
    // 900, 700 and 500 and a moved key of 700, the entry lands before the other 700 if its last
    // message is later. Otherwise, equal times included, it lands after it.
    const auto place = std::partition_point(list.begin(), list.end(), [&](const MCConversationPtr& c) {
        const qint32 top = c->onTop();
        if (top != onTop) {
            return top > onTop;
        }
        const double other = c->sortKey();
        return other != key ? other > key : c->lastTimestamp() >= last;
    });
    list.insert(place, conversation);
}

QStringList atPatterns()
{
    // Remembered before the directory is read, so that a drop in the meantime can be noticed
    // before the result is stored.
    quint64 generation = 0;
    {
        std::lock_guard lock(g_listMutex);
        if (g_atPatterns) {
            return *g_atPatterns;
        }
        generation = g_atPatternsGeneration;
    }
    // The directory is read outside the list lock.
    QStringList patterns{QStringLiteral("@全体成员"), QStringLiteral("@ALL"), QStringLiteral("@全体成員")};
    // When the directory does not know the current user, just the fixed patterns for everyone
    // remain. They are cached like a full set, so the user's names join in only after the next
    // drop.
    if (const EmployEntityPtr me = C2Biz::findEmployById(CLNCommonConfig::currentUserId())) {
        for (const QString& name : {me->nameChn(), me->nameEng()}) {
            if (!name.isEmpty()) {
                // Each name gives two patterns, "@Li" and "@Li " for the name Li. The second lets
                // a text that ends in the mention and its trailing space match in the quick test
                // of endings.
                patterns << QLatin1Char('@') + name << QLatin1Char('@') + name + QLatin1Char(' ');
            }
        }
    }
    std::lock_guard lock(g_listMutex);
    if (g_atPatternsGeneration != generation) {
        return patterns; // the directory changed meanwhile: the next test reads it again
    }
    // Another thread may have filled the patterns while this one read the directory. The first
    // result stays, and both callers get the same list.
    if (!g_atPatterns) {
        g_atPatterns = patterns;
    }
    return *g_atPatterns;
}

void dropAtPatterns()
{
    // The reset and the new generation belong in one turn of the lock. A thread that is reading
    // the directory right now then finds the generation moved and does not store what it read.
    std::lock_guard lock(g_listMutex);
    g_atPatterns.reset();
    ++g_atPatternsGeneration;
}

QByteArray blobOf(const SQLite::Column& column)
{
    // A null column becomes an empty array. Otherwise the bytes are copied, because SQLite's
    // pointer is valid only until the statement steps on or is reset.
    if (column.isNull()) {
        return QByteArray();
    }
    return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
}

QString exceptionText(const std::exception& e)
{
    return messaging::exceptionExcerpt(QString::fromUtf8(e.what()));
}

QUrl imageURLOf(const QVariantMap& raw, const QString& key)
{
    return CLNMessageNetwork::url4image(corvanel::objectForKeyNullSafe(raw, key));
}

QUrl defaultIcon(const QVariantMap& raw)
{
    const QUrl sender = imageURLOf(raw, QStringLiteral("senderPic"));
    // The sender's picture is preferred; the session's icon stands in when the sender has none.
    return sender.isEmpty() ? imageURLOf(raw, QStringLiteral("sessionIcon")) : sender;
}

QUrl enterpriseNoticeIcon()
{
    const QString path = CLNMessageUICommon::imagePath(QStringLiteral("home_icon_EntNotice.png"));
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void updateDirectoryAvatar(const QString& employId, const QUrl& avatar)
{
    // The directory is written before the notification goes out, so that an observer reading it in
    // response does not come too early.
    C2Biz::updateEmployPhoto(employId, avatar.toString());
    corvanel::NotificationCenter::defaultCenter().post(
        kNotifyUserAvatarUpdatedByMessage, {{QStringLiteral("employId"), employId}});
}

// What a screen needs of the last message beside its preview text: whom the preview names as
// its sender and whom the message mentions.
void noteLastMessage(const MCConversationPtr& conversation, const MCMessagePtr& message)
{
    const QString sender = MCChatBiz::previewSenderName(message);
    conversation->setLastMsgSenderName(sender);
    // The id follows the name: when the preview names no sender, no id is kept either. A null
    // message therefore clears both.
    conversation->setLastMsgSenderId(sender.isEmpty() || !message ? QString() : message->from());
    const auto text = message ? message->bodyAs<MCTextMessageBody>() : nullptr;
    // Any body other than text, and a null message, clears the mentions left by the message
    // before.
    conversation->setLastMsgMentions(text ? text->mentions() : QList<MCMention>());
}

// The time a row's serverTimestamp gives: none for a row not dated yet (its own time is in
// its stored form).
QDateTime timeOfRow(const SQLite::Column& column)
{
    // An invalid result makes _fillConversationWithRaw take the time from the message itself.
    const qint64 seconds = column.getInt64();
    return MCChatBiz::isUndatedKey(double(seconds)) ? QDateTime() : QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

// ---- building -----------------------------------------------------------------------------

void MCConversationCache::buildConversationCache()
{
    // Without a database queue nothing is touched: an earlier list stays, and if there was none
    // hasCache goes on answering false.
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::findAllQueue();
    if (!queue) {
        return;
    }
    QElapsedTimer total;
    total.start();
    double rowsTime = 0;
    double lastTime = 0;
    double unreadTime = 0;
    double closeTime = 0;
    {
        // Held from the first query until the new list is in place. A message stored in between
        // could otherwise be missing both from the rows read and from the list that replaces the
        // old one.
        std::lock_guard storeLock(CLNMessageDBUtil::storeLock());
        queue->inDatabase([&](corvanel::Database& db) {
            try {
                // Must come before the rows are read, so that a row added here is part of the list
                // built from them.
                _insertEnterpriseNoticeIfNeed(db);
                QHash<QString, qint32> secretCounts;
                {
                    // One grouped query up front replaces a count for each conversation.
                    // Conversations without a group in the result get 0 when their row is read.
                    SQLite::Statement counts(db.raw(),
                        "SELECT COUNT(1), cid FROM message WHERE secret = 1 AND `to` = ? group by cid");
                    counts.bind(1, utf8(CLNCommonConfig::currentUserId()));
                    while (counts.executeStep()) {
                        secretCounts.insert(columnText(counts, 1), counts.getColumn(0).getInt());
                    }
                }
                // Each conversation's newest non-secret row, found through the (cid, secret,
                // serverTimestamp, msgId) index; secret rows of other conversations never match.
                SQLite::Statement rows(db.raw(),
                    "SELECT c.cid, c.onTop, c.silent, c.readOnly, c.ctype, c.sessionId, c.lastMsgTimestamp, "
                    "m.localRead, m.chatType, m.serverTimestamp, m.raw, m.msgId IS NOT NULL "
                    "FROM conversation AS c LEFT JOIN message AS m ON m.rowid = ("
                    "SELECT rowid FROM message WHERE cid = c.cid AND secret = 0 "
                    "AND NOT (serverTimestamp >= ?1 AND msgStatus = ?2) "
                    "ORDER BY serverTimestamp DESC, msgId DESC LIMIT 1) "
                    "ORDER BY c.onTop DESC, c.lastMsgTimestamp DESC");
                // The two values together exclude rows that are undated and failed at once. A
                // dated row that failed, or an undated one still on its way, can be the newest row
                // and supply the preview.
                rows.bind(1, MCChatBiz::kUndatedBase);
                rows.bind(2, static_cast<int64_t>(MCSendState::Failed));
                const QString noticeId = MCConversation::conversationIdWith4EnterpriseNotice();
                QList<MCConversationPtr> list;
                QElapsedTimer step;
                while (true) {
                    // The clock starts before the statement steps, so the time SQLite spends
                    // finding a row counts as row handling.
                    step.start();
                    if (!rows.executeStep()) {
                        break;
                    }
                    const MCConversationPtr c = MCConversation::create();
                    const QString cid = columnText(rows, 0);
                    c->setConversationId(cid);
                    c->setOnTop(rows.getColumn(1).getInt());
                    c->setSilent(rows.getColumn(2).getInt() != 0);
                    c->setReadOnly(rows.getColumn(3).getInt() != 0);
                    c->setType(rows.getColumn(4).getInt64());
                    c->setSessionId(columnText(rows, 5));
                    const double rowTime = rows.getColumn(6).isNull() ? 0 : rows.getColumn(6).getDouble();
                    // Provisional when a last message exists: _fillConversationWithRaw then
                    // replaces it with the message's time. It stands if there is no message or its
                    // stored form cannot be read.
                    c->setLastTimestamp(rowTime);
                    c->setSecretUnreadCount(secretCounts.value(cid, 0));
                    // Without a message the left join gives null in every column of m. Column 11
                    // tells this apart and must be tested before columns 7 to 10 are used.
                    const bool hasLast = rows.getColumn(11).getInt() != 0;
                    rowsTime += step.nsecsElapsed() / 1e9;
                    if (!hasLast) {
                        if (cid == noticeId) {
                            c->setDisplayTitle(localized("企业公告"));
                            c->setIconURL(enterpriseNoticeIcon());
                        } else if (cid.startsWith(GroupKey_3rd_Prefix)) {
                            // A third-party conversation without a remaining message is not
                            // listed. updateConversationWithConversationId applies the same rule
                            // when the last message goes.
                            continue;
                        } else {
                            // The empty map stands for the absent message, so the title can come
                            // only from the directory, the group or a fixed text.
                            _fillConversationTitleAndIcon(c, QVariantMap());
                        }
                        c->setDisplayTime(DateUtil::humanReadDate4msglist(dateOfSeconds(rowTime)));
                        list.append(c);
                        continue;
                    }
                    step.start();
                    const bool localRead = rows.getColumn(7).getInt() != 0;
                    const qint64 chatType = rows.getColumn(8).getInt64();
                    // An unreadable stored form yields no preview and leaves title and icon unset,
                    // yet the conversation is still listed and its unread rows are still counted.
                    const std::optional<QString> preview
                        = _fillConversationWithRaw(blobOf(rows.getColumn(10)), timeOfRow(rows.getColumn(9)), c);
                    if (preview) {
                        c->setLastMsgStringContent(*preview);
                    }
                    lastTime += step.nsecsElapsed() / 1e9;
                    // Older rows are looked at only when the newest one is unread. If it is read,
                    // the conversation keeps the unread count and mention mark it was created
                    // with.
                    if (!localRead) {
                        step.start();
                        // Starts at 1 for the newest row, which the query below skips with its
                        // offset of 1. Three unread rows give 1 + 2 = 3. The query returns at most
                        // 10000 rows, so the count ends at 10001.
                        qint32 unread = 1;
                        const bool group = chatType == MCChatType::Group;
                        // Mentions matter in groups alone. The newest message is tested by its
                        // preview, the older ones by their searchContent.
                        bool mention = group && preview && _containsAtMeOrAll(*preview);
                        SQLite::Statement more(db.raw(),
                            "SELECT searchContent FROM message WHERE cid = ? AND secret=0 AND localRead = 0 "
                            "ORDER BY serverTimestamp DESC, msgId DESC limit 1, 10000");
                        more.bind(1, utf8(cid));
                        while (more.executeStep()) {
                            ++unread;
                            // Once a mention is found the text tests stop, while the loop goes on
                            // for the count.
                            if (group && !mention && _containsAtMeOrAll(columnText(more, 0))) {
                                mention = true;
                            }
                        }
                        c->setUnreadCount(unread);
                        c->setSomeoneAtMe(mention);
                        unreadTime += step.nsecsElapsed() / 1e9;
                    }
                    list.append(c);
                }
                step.start();
                {
                    // The list is still private to this function, so sorting and indexing need no
                    // list lock. The lock covers just the final move, and a reader sees either the
                    // old list or the complete new one. An exception before that move leaves the
                    // old state in place.
                    sortLocked(list);
                    ListState state;
                    state.list = list;
                    state.reindex();
                    std::lock_guard lock(g_listMutex);
                    g_state = std::move(state);
                }
                closeTime = step.nsecsElapsed() / 1e9;
            } catch (const std::exception& e) {
                corvanel::logError(QStringLiteral("MCConversationCache:buildConversationCache 异常 = %1").arg(exceptionText(e)));
            }
        });
    }
    // The timings are written in every mode: they are how a slow start is told apart.
    corvanel::Logger& logger = corvanel::Logger::instance();
    logger.consoleLine(QStringLiteral("数据库中的消息加载完毕，总时间 = %1").arg(total.nsecsElapsed() / 1e9, 0, 'f', 6));
    logger.consoleLine(QStringLiteral("会话处理时间 = %1").arg(rowsTime, 0, 'f', 6));
    logger.consoleLine(QStringLiteral("最后一条消息处理时间 = %1").arg(lastTime, 0, 'f', 6));
    logger.consoleLine(QStringLiteral("while ([rs1 next]) 时间 = %1").arg(unreadTime, 0, 'f', 6));
    logger.consoleLine(QStringLiteral("释放资源，排序时间 = %1").arg(closeTime, 0, 'f', 6));
    // Also true when this build failed but an earlier state exists; the notification then carries
    // that earlier list.
    if (hasCache()) {
        // The list is fetched when the task runs on the main dispatch, not now, so it includes
        // changes made in between.
        corvanel::Dispatch::main([] {
            if (!hasCache()) {
                return;
            }
            corvanel::NotificationCenter::defaultCenter().post(kNotifyMessageUpdated,
                {{QStringLiteral("conversations"), QVariant::fromValue(findAllConversationFromCache())}});
        });
    }
}

void MCConversationCache::clearCache()
{
    // The patterns go along with the list because they contain the user's names. They are dropped
    // by hand here, since dropAtPatterns would lock the same non-recursive mutex again.
    std::lock_guard lock(g_listMutex);
    g_atPatterns.reset();
    ++g_atPatternsGeneration;
    // An empty state rather than none: hasCache stays true, and messages arriving afterwards can
    // build up a new list.
    g_state = ListState();
}

QList<MCConversationPtr> MCConversationCache::findAllConversationFromCache()
{
    return snapshot();
}

bool MCConversationCache::hasCache()
{
    std::lock_guard lock(g_listMutex);
    return g_state.has_value();
}

MCConversationPtr MCConversationCache::findConversationFromCacheById(const QString& conversationId)
{
    return findById(conversationId);
}

MCConversationPtr MCConversationCache::findConversationFromCacheBySessionId(const QString& sessionId)
{
    // An empty id names no session and must not match the conversations whose own id is still
    // empty.
    if (sessionId.isEmpty()) {
        return nullptr;
    }
    QList<MCConversationPtr> unknown;
    {
        std::lock_guard lock(g_listMutex);
        if (!g_state) {
            return nullptr;
        }
        const MCConversationPtr indexed = g_state->bySession.value(sessionId);
        // The index may be out of date, so a hit counts only if the conversation still holds this
        // session id and is still the one listed under its conversation id. One that was removed
        // or replaced fails the second test.
        if (indexed && indexed->storedSessionId() == sessionId && g_state->byId.value(indexed->conversationId()) == indexed) {
            return indexed;
        }
        // The candidates are copied out so that the list lock is free again before any of them
        // turns to the database.
        unknown = g_state->withoutSession.values();
    }
    // Only conversations without a session id yet may still hold this one: they look it up in
    // the database, outside the list lock.
    MCConversationPtr found;
    for (const MCConversationPtr& c : unknown) {
        const bool batch = t_batch.depth > 0;
        // Within a batch a conversation that already answered with no session id is not asked
        // again, which saves a database look-up for each further message of an unknown session.
        if (batch && t_batch.withoutStoredSession.contains(c->conversationId())) {
            continue;
        }
        // This needs sessionId() and not storedSessionId(): the latter gives just what is in
        // memory, which for these conversations was empty a moment ago.
        const QString stored = c->sessionId();
        if (stored == sessionId) {
            found = c;
        } else if (batch && stored.isEmpty()) {
            t_batch.withoutStoredSession.insert(c->conversationId());
        }
    }
    return found;
}

void MCConversationCache::_noteSessionId(const MCConversationPtr& conversation)
{
    std::lock_guard lock(g_listMutex);
    // A conversation that is not listed, or has been replaced by another with the same id, is
    // ignored. One that is added later gets indexed at that point.
    if (!g_state || g_state->byId.value(conversation->conversationId()) != conversation) {
        return;
    }
    const QString session = conversation->storedSessionId();
    if (session.isEmpty()) {
        g_state->withoutSession.insert(conversation.get(), conversation);
    } else {
        // Leaving the set of conversations without a session spares later look-ups a database
        // query. An entry under a former session id is not removed here; the check on use rejects
        // it.
        g_state->withoutSession.remove(conversation.get());
        g_state->bySession.insert(session, conversation);
    }
}

void MCConversationCache::removeConversationFromCacheWithConversationId(const QString& conversationId)
{
    std::lock_guard lock(g_listMutex);
    if (!g_state) {
        return;
    }
    // The shared pointer keeps the conversation alive while the indexes and the list let go of it.
    // Only the cache changes; the database row is not touched.
    const MCConversationPtr c = g_state->byId.value(conversationId);
    if (c) {
        g_state->unindex(c);
        g_state->list.removeOne(c);
    }
}

bool MCConversationCache::_containsAtMeOrAll(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    // A copy, so the tests below run without the list lock. Callers must not hold that lock, since
    // atPatterns takes it.
    const QStringList patterns = atPatterns();
    // Endings are tried first because a mention often closes a text. Whatever matches here would
    // match the second loop too, so this pass affects speed and not the answer. Matching is by
    // plain, case-sensitive text.
    for (const QString& pattern : patterns) {
        if (text.endsWith(pattern)) {
            return true;
        }
    }
    for (const QString& pattern : patterns) {
        if (text.contains(pattern)) {
            return true;
        }
    }
    return false;
}

void MCConversationCache::_insertEnterpriseNoticeIfNeed(corvanel::Database& db)
{
    bool done = false;
    // SQLite errors of the insert, a constraint violation included, end here. If they reached the
    // handler of the build, the whole list would be given up because of this one row.
    try {
        SQLite::Statement insert(db.raw(),
            "INSERT INTO conversation(cid, ctype, unreadCount, onTop, lastMsgTimestamp) VALUES(?, ?, 0, 2, ?)");
        insert.bind(1, utf8(MCConversation::conversationIdWith4EnterpriseNotice()));
        insert.bind(2, static_cast<int64_t>(MCChatType::ServiceAccount));
        // The current time serves as the last message time, so the row has a date to show and sort
        // by before any notice arrives.
        insert.bind(3, static_cast<int64_t>(QDateTime::currentSecsSinceEpoch()));
        insert.exec();
        done = true;
    } catch (const SQLite::Exception&) {
        done = false;
    }
    messaging::diagnostic(done ? QStringLiteral("消息框架: 手动添加企业公告成功") : QStringLiteral("消息框架: 手动添加企业公告失败"));
}

std::optional<QString> MCConversationCache::_fillConversationWithRaw(
    const QByteArray& raw, const QDateTime& msgTime, const MCConversationPtr& conversation)
{
    const QVariant parsed = corvanel::json::parse(raw);
    // Checked before anything is set: empty bytes, broken JSON or JSON that is not an object leave
    // the conversation as it was. The callers decide what an absent preview means for them.
    if (raw.isEmpty() || parsed.typeId() != QMetaType::QVariantMap) {
        corvanel::logError(QStringLiteral("MCConversationCache:_fillConversationWithResultSet: e = %1")
                               .arg(QStringLiteral("stored form of %1 is not a JSON object").arg(conversation->conversationId())));
        return std::nullopt;
    }
    const QVariantMap dict = parsed.toMap();
    const MCMessagePtr message = MCMessage::messageWithMinaRaw(dict, MCRawOrigin::Store);
    const QString preview = MCChatBiz::displayContentWithMessage(message);
    noteLastMessage(conversation, message);
    // The row's time is preferred. For an undated row it is invalid, and the time in the stored
    // form is used for both the sort key and the date text.
    const QDateTime time = msgTime.isValid() ? msgTime : message->serverTime();
    conversation->setLastTimestamp(secondsOf(time));
    conversation->setDisplayTime(DateUtil::humanReadDate4msglist(time));
    _fillConversationTitleAndIcon(conversation, dict);
    // The preview is returned and not set, since the callers also need it to test for a mention.
    return preview;
}

// ---- updates and ordering -----------------------------------------------------------------

void MCConversationCache::_sortConversations()
{
    std::lock_guard lock(g_listMutex);
    if (g_state) {
        sortLocked(g_state->list);
    }
}

void MCConversationCache::insertConversation(const MCConversationPtr& conversation)
{
    // The two steps lock the list separately, so another thread can see the new entry at the end
    // of the list for a moment.
    _safeAddConversation(conversation);
    _sortConversations();
}

void MCConversationCache::_safeAddConversation(const MCConversationPtr& conversation)
{
    if (!conversation) {
        return;
    }
    const QString id = conversation->conversationId();
    // Decides what happens to a duplicate: a conversation with content replaces the listed one, an
    // empty one is discarded so that it cannot blank an entry that already shows a message.
    const bool hasContent = !conversation->displayContent().isEmpty();
    QString line;
    {
        std::lock_guard lock(g_listMutex);
        if (!g_state) {
            return;
        }
        const MCConversationPtr listed = g_state->byId.value(id);
        if (!listed) {
            g_state->list.append(conversation);
            g_state->index(conversation);
            line = QStringLiteral("新增会话缓存：%1").arg(id);
        } else if (hasContent) {
            // The old conversation leaves the indexes while its keys can still be read from it;
            // then the new one takes over its position in the list. The position is not corrected
            // here, so the caller orders the list afterwards.
            g_state->unindex(listed);
            g_state->list[g_state->list.indexOf(listed)] = conversation;
            g_state->index(conversation);
            line = QStringLiteral("发现重复的会话，进行替换 conversationId = %1").arg(id);
        } else {
            line = QStringLiteral("发现重复的会话，但是内容为空，不进行替换");
        }
    }
    // Written after the list lock is released, so that logging does not hold up other threads.
    messaging::diagnostic(line);
}

void MCConversationCache::updateConvasationCacheWithMessage(const MCMessagePtr& message)
{
    if (message) {
        _applyIncomingMessage(message, MCChatBiz::getConversationIdFromMessage(message));
    }
}

MCConversationPtr MCConversationCache::_applyIncomingMessage(const MCMessagePtr& message, const QString& conversationId)
{
    if (!message) {
        return nullptr;
    }
    // An exception is logged and answered with null, as a null message is. The conversation may
    // already have been changed in part by then.
    try {
        MCConversationPtr conversation;
        const QString session = message->sessionId();
        if (!session.isEmpty()) {
            // The message's row, just stored, gives its conversation a session id.
            t_batch.withoutStoredSession.remove(conversationId);
            // The session id has precedence: if it leads to a listed conversation, the message
            // goes there even when conversationId differs.
            conversation = findConversationFromCacheBySessionId(session);
        }
        if (!conversation) {
            // Reached when the message has no session id or no listed conversation holds it.
            conversation = findById(conversationId);
        }
        if (!conversation) {
            // The first message of a conversation: a new entry, no fault.
            corvanel::Logger::instance().diagnostic(
                QStringLiteral("MCConversationCache:updateConvasationCacheWithMessage 无法查找到消息所在的会话，尝试新建 conversationId = %1")
                    .arg(conversationId));
        }
        return updateFromMessage(std::move(conversation), message, conversationId);
    } catch (const std::exception& e) {
        corvanel::logError(QStringLiteral("MCConversationCache:updateConvasationCacheWithMessage 异常 = %1").arg(exceptionText(e)));
    }
    return nullptr;
}

// Here the given id alone selects the conversation. The session id is not used for the look-up,
// and exceptions pass on to the caller.
void MCConversationCache::updateConvasationCacheWithMessage(const MCMessagePtr& message, const QString& conversationId)
{
    if (!message) {
        return;
    }
    // A conversation made for the message is the one its row was stored under: what the message
    // itself says of its other party needs the current user, whom a logout has already let go.
    updateFromMessage(findById(conversationId), message, conversationId);
}

namespace {

// The conversation updated (created when none is given). `derivedId` is the message's own
// conversation id when the caller has it already, else empty.
MCConversationPtr updateFromMessage(MCConversationPtr conversation, const MCMessagePtr& message, const QString& derivedId)
{
    const double msgTime = secondsOf(message->serverTime());
    if (!conversation) {
        conversation = MCConversation::create();
        const QString cid = derivedId.isEmpty() ? MCChatBiz::getConversationIdFromMessage(message) : derivedId;
        conversation->setConversationId(cid);
        conversation->setType(message->chatType());
        // A conversation first created by such a message gets the pin value 2, the same that
        // _insertEnterpriseNoticeIfNeed writes.
        if (cid.startsWith(GroupKey_ServerAccount_Prefix) && cid.endsWith(QLatin1String("EntNotice"))) {
            conversation->setOnTop(2);
        }
        // The entry is listed before its row is written, and the list lock is released again
        // before the store lock is taken. Holding the first while waiting for the second would
        // reverse the lock order and could deadlock.
        MCConversationCache::_safeAddConversation(conversation);
        if (const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::findAllQueue()) {
            std::lock_guard lock(CLNMessageDBUtil::storeLock());
            bool done = false;
            queue->inDatabase([&](corvanel::Database& db) {
                try {
                    SQLite::Statement& insert = db.cached(
                        "INSERT INTO conversation(cid, ctype, unreadCount, onTop, lastMsgTimestamp, sessionId) "
                        "VALUES(?, ?, ?, ?, ?, ?)");
                    insert.bind(1, utf8(cid));
                    insert.bind(2, static_cast<int64_t>(message->chatType()));
                    // The row starts with the state this first message produces. The in-memory
                    // count is raised separately further down.
                    insert.bind(3, message->localRead() ? 0 : 1);
                    insert.bind(4, conversation->onTop());
                    insert.bind(5, msgTime);
                    insert.bind(6, utf8(message->sessionId()));
                    // The try forms report errors as codes instead of throwing. The statement is
                    // cached and used again, so it is reset at once. A failed insert is only
                    // logged: the conversation stays in the list and goes on being updated.
                    done = insert.tryExecuteStep() == SQLITE_DONE;
                    insert.tryReset();
                } catch (const SQLite::Exception&) {
                    done = false;
                }
            });
            messaging::diagnostic(done ? QStringLiteral("消息框架: 收到新的会话，通过缓存写入数据库：成功")
                                       : QStringLiteral("消息框架: 收到新的会话，通过缓存写入数据库：失败"));
        }
    }
    // A message already read changes no count. An unread ordinary message counts in either
    // direction, an unread secret one only when it is incoming.
    if (!message->localRead()) {
        if (!message->isSecret()) {
            conversation->setUnreadCount(conversation->unreadCount() + 1);
        } else if (message->direction() == MCDirection::Incoming) {
            conversation->setSecretUnreadCount(conversation->secretUnreadCount() + 1);
        }
    }
    conversation->setLastTimestamp(msgTime);
    double now = nowSeconds();
    if (t_batch.depth > 0) {
        // The first message of the batch fixes the time. If messages are handled at 1000.2 and
        // 1000.9, both conversations are raised with 1000.2, and the times of their messages
        // decide which comes first.
        if (t_batch.raiseTime <= 0) {
            t_batch.raiseTime = now;
        }
        now = t_batch.raiseTime;
    }
    // With now at 10000, a message of 9701 is 299 seconds away and raises the conversation, while
    // one of 9700 is exactly 300 away and does not. Messages dated ahead of the local clock are
    // measured the same way.
    if (std::fabs(now - msgTime) < kRaiseWindowSeconds) {
        conversation->setLocalSortTimestamp(now);
    }
    // A secret message has already affected its count, the last time and the sorting, but it must
    // not show in the list: preview, sender, mentions and date text keep describing the last
    // ordinary message.
    if (!message->isSecret()) {
        conversation->setDisplayTime(MCConversationCache::_listDateText(message->serverTime()));
        const QString preview = MCChatBiz::displayContentWithMessage(message);
        conversation->setLastMsgStringContent(preview);
        noteLastMessage(conversation, message);
        if (!message->localRead() && message->chatType() == MCChatType::Group
            && MCConversationCache::_containsAtMeOrAll(preview)) {
            // The mark is only ever set here. A later message without a mention leaves it, and it
            // goes when the conversation is read or recounted.
            conversation->setSomeoneAtMe(true);
        }
    }
    // A message made here (a call record) carries nothing of the server's session: the title
    // stays as it was, so the list keeps the name the chat's header shows.
    if (!message->minaRaw().isEmpty() || conversation->displayTitle().isEmpty()) {
        MCConversationCache::_fillConversationTitleAndIcon(conversation, message->minaRaw());
    }
    const QString session = message->sessionId();
    // A message without a session id must not erase one the conversation already has.
    if (!session.isEmpty()) {
        conversation->setSessionId(session);
    }
    if (t_batch.depth > 0) {
        // The batch orders the list once when it ends.
        t_batch.unsorted = true;
        return conversation;
    }
    // Only this conversation's keys changed: it moves to its place instead of a full sort.
    std::lock_guard lock(g_listMutex);
    // A new conversation was appended at the end by _safeAddConversation, so this step also gives
    // it its first proper place.
    if (g_state) {
        repositionLocked(g_state->list, conversation);
    }
    return conversation;
}

} // namespace

void MCConversationCache::_keepPreviewOnWhatIsOnItsWay(const QString& conversationId, corvanel::Database& db)
{
    // Selects the newest message that has no server date yet and is still being sent. The caller
    // passes its open database, so this runs inside that caller's turn on the queue.
    SQLite::Statement newest(db.raw(),
        "SELECT raw FROM message WHERE cid = ? AND secret = 0 AND serverTimestamp >= ? AND msgStatus = ? "
        "ORDER BY serverTimestamp DESC, msgId DESC LIMIT 1");
    newest.bind(1, utf8(conversationId));
    newest.bind(2, MCChatBiz::kUndatedBase);
    newest.bind(3, static_cast<int64_t>(MCSendState::Sending));
    // With nothing on its way the preview stays as the caller left it. The same holds below for a
    // conversation that is not listed or a stored form that cannot be read.
    if (!newest.executeStep()) {
        return;
    }
    const MCConversationPtr conversation = findById(conversationId);
    const QVariant parsed = corvanel::json::parse(blobOf(newest.getColumn(0)));
    if (!conversation || parsed.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const MCMessagePtr message = MCMessage::messageWithMinaRaw(parsed.toMap(), MCRawOrigin::Store);
    // Just the preview and its sender and mentions change. Counts, times and the place in the list
    // stay.
    conversation->setLastMsgStringContent(MCChatBiz::displayContentWithMessage(message));
    noteLastMessage(conversation, message);
}

MCConversationCache::UpdateBatch::UpdateBatch()
{
    ++t_batch.depth;
}

MCConversationCache::UpdateBatch::~UpdateBatch()
{
    // An inner batch ends without effect. The outermost has brought the depth to 0 before it
    // sorts, so the thread is already outside the batch by then.
    if (--t_batch.depth > 0) {
        return;
    }
    // The cached texts depend on what "today" was during this batch and would be wrong if kept
    // past midnight.
    t_batch.dateTexts.clear();
    t_batch.days.clear();
    t_batch.today = QDate();
    t_batch.withoutStoredSession.clear();
    t_batch.raiseTime = 0;
    if (std::exchange(t_batch.unsorted, false)) {
        _sortConversations();
    }
}

QString MCConversationCache::_listDateText(const QDateTime& time)
{
    // Outside a batch nothing would ever clear the cache, so it is bypassed. An invalid time has
    // no position in milliseconds to look up.
    if (t_batch.depth == 0 || !time.isValid()) {
        return DateUtil::humanReadDate4msglist(time);
    }
    // Within a batch "today" stays put. A time of today shows "HH:mm", which changes once a
    // minute (time zones are whole minutes apart from UTC); a time of another day shows a
    // text of its local day alone.
    const qint64 ms = time.toMSecsSinceEpoch();
    for (const BatchState::Day& day : t_batch.days) {
        if (ms >= day.startMs && ms < day.endMs) {
            return day.text;
        }
    }
    // Rounds down for times before 1970 as well, where plain division would round towards zero.
    // For ms = -1 this gives (-1 - 59999) / 60000 = -1; plain division would give 0 and share the
    // minute with ms = 1.
    const qint64 minute = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
    const auto found = t_batch.dateTexts.constFind(minute);
    if (found != t_batch.dateTexts.constEnd()) {
        return *found;
    }
    const QString text = DateUtil::humanReadDate4msglist(time);
    if (!t_batch.today.isValid()) {
        // Fixed at the first text that has to be made, and kept for the rest of the batch even if
        // midnight passes.
        t_batch.today = corvanel::Clock::now().toLocalTime().date();
    }
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).date();
    const QDateTime start(date, QTime(0, 0), Qt::LocalTime);
    const QDateTime end(date.addDays(1), QTime(0, 0), Qt::LocalTime);
    // A text is shared across a whole day only if the day is not today and both its midnights
    // exist. Where a clock change skips midnight, Qt gives another time or date for the bound, and
    // the text is kept by the minute instead.
    if (date != t_batch.today && start.isValid() && end.isValid() && start.date() == date
        && start.time() == QTime(0, 0) && end.time() == QTime(0, 0)) {
        t_batch.days.push_back({start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch(), text});
    } else {
        t_batch.dateTexts.insert(minute, text);
    }
    return text;
}

void MCConversationCache::updateConversationTime(const QDateTime& time, const QString& conversationId)
{
    if (const MCConversationPtr c = findById(conversationId)) {
        // The local sort time is left alone, so a conversation raised earlier keeps that raise.
        // The full sort below runs even when the conversation is not listed.
        c->setLastTimestamp(secondsOf(time));
        c->setDisplayTime(DateUtil::humanReadDate4msglist(time));
    }
    _sortConversations();
}

bool MCConversationCache::updateConversationWithConversationId(const QString& conversationId)
{
    const MCConversationPtr c = findById(conversationId);
    if (c) {
        // Zeroed first, so that the counts are right if no message is left. They are set again
        // below once the rows have been counted.
        c->setUnreadCount(0);
        c->setSomeoneAtMe(false);
    }
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::findAllQueue();
    if (!queue) {
        // The result is true on each path, including a missing database and an exception that was
        // logged.
        return true;
    }
    // The removal is only noted inside the query and done after the store lock has been released.
    bool removeIt = false;
    {
        std::lock_guard lock(CLNMessageDBUtil::storeLock());
        queue->inDatabase([&](corvanel::Database& db) {
            try {
                // Uses the same exclusion as the build, so both choose the same row as the newest.
                // There is no row limit, since the unread rows are counted in the same pass.
                SQLite::Statement select(db.raw(),
                    "select * from message where cid = ? AND secret = 0 AND NOT (serverTimestamp >= ? AND msgStatus = ?) "
                    "ORDER BY serverTimestamp DESC, msgId DESC");
                select.bind(1, utf8(conversationId));
                select.bind(2, MCChatBiz::kUndatedBase);
                select.bind(3, static_cast<int64_t>(MCSendState::Failed));
                if (!select.executeStep()) {
                    if (c) {
                        // With its last message gone, a third-party or system conversation leaves
                        // the list. Others stay, with a title from the directory or group and an
                        // empty preview and date.
                        if (c->type() == MCChatType::ThirdParty || conversationId == GroupKey_System) {
                            removeIt = true;
                        } else {
                            _fillConversationTitleAndIcon(c, QVariantMap());
                            c->setLastMsgStringContent(QString());
                            c->setDisplayTime(QString());
                        }
                    }
                    // Ends only the work on the queue; the removal and the sort after it still
                    // run.
                    return;
                }
                if (!c) {
                    return;
                }
                // Counts over all rows and not just the newest: rows that are read, unread, unread
                // give 2.
                qint32 unread = 0;
                const bool firstUnread = select.getColumn("localRead").getInt() == 0;
                const qint64 chatType = select.getColumn("chatType").getInt64();
                const bool group = chatType == MCChatType::Group;
                if (firstUnread) {
                    ++unread;
                }
                // Whatever is needed of the newest row is taken before the loop steps on, because
                // each step replaces the column values.
                const QByteArray raw = blobOf(select.getColumn("raw"));
                const std::optional<QString> preview = _fillConversationWithRaw(raw, timeOfRow(select.getColumn("serverTimestamp")), c);
                // A stored form that cannot be read clears the preview, which would otherwise
                // still show the message that was there before.
                c->setLastMsgStringContent(preview.value_or(QString()));
                bool mention = firstUnread && group && preview && _containsAtMeOrAll(*preview);
                while (select.executeStep()) {
                    if (select.getColumn("localRead").getInt() == 0) {
                        ++unread;
                        // The remaining rows are tested by searchContent, and no longer once a
                        // mention is found.
                        if (group && !mention && _containsAtMeOrAll(columnText(select, select.getColumnIndex("searchContent")))) {
                            mention = true;
                        }
                    }
                }
                c->setUnreadCount(unread);
                c->setSomeoneAtMe(mention);
            } catch (const std::exception& e) {
                corvanel::logError(
                    QStringLiteral("MCConversationCache:updateConversationWithConversationId 异常 = %1").arg(exceptionText(e)));
            }
        });
    }
    if (removeIt) {
        removeConversationFromCacheWithConversationId(conversationId);
    }
    _sortConversations();
    return true;
}

void MCConversationCache::updateConversationOnTop(qint32 onTop, const QString& conversationId)
{
    if (const MCConversationPtr c = findById(conversationId)) {
        c->setOnTop(onTop);
        // A change of pinning also counts as a raise, so the conversation is placed by the present
        // moment among those with the same pin value.
        c->setLocalSortTimestamp(nowSeconds());
    }
    _sortConversations();
}

void MCConversationCache::updateConversationInterruptState(bool silent, const QString& sessionId)
{
    for (const MCConversationPtr& c : snapshot()) {
        // Compares the session id in memory, so no database look-up is made. A conversation that
        // has not learned its session id yet is not reached.
        if (c->storedSessionId() == sessionId) {
            c->setSilent(silent);
        }
    }
}

void MCConversationCache::updateConversationReadOnly(bool readOnly, const QString& conversationId)
{
    if (const MCConversationPtr c = findById(conversationId)) {
        c->setReadOnly(readOnly);
    }
}

void MCConversationCache::clearUnreadCountWithConversationId(const QString& conversationId, bool isSecret)
{
    if (const MCConversationPtr c = findById(conversationId)) {
        // The mention mark goes in both cases, while the secret and the ordinary count are cleared
        // separately. Neither affects the order, so no sort follows.
        c->setSomeoneAtMe(false);
        if (isSecret) {
            c->setSecretUnreadCount(0);
        } else {
            c->setUnreadCount(0);
        }
    }
}

void MCConversationCache::addDraftWithContent(const QString& draft, const QString& conversationId)
{
    // A draft for a conversation that is not listed is dropped. Drafts do not influence the order
    // of the list.
    if (const MCConversationPtr c = findById(conversationId)) {
        c->setDraft(draft);
    }
}

void MCConversationCache::removeFromDraftWithConversationId(const QString& conversationId)
{
    if (const MCConversationPtr c = findById(conversationId)) {
        c->setDraft(QString());
    }
}

QList<MCRecentChat> MCConversationCache::findRecentChatWith()
{
    QList<MCRecentChat> chats;
    // Directory and group look-ups run on the snapshot, outside the list lock.
    for (const MCConversationPtr& c : snapshot()) {
        const QString cid = c->conversationId();
        if (cid.startsWith(GroupKey_Private_Prefix)) {
            // The id without its prefix is the employee id. The entry is added without a check,
            // whereas a group that the database does not know is skipped below.
            chats.append(C2Biz::findEmployByIdNullSafe(cid.mid(GroupKey_Private_Prefix.size())));
        } else if (cid.startsWith(GroupKey_Group_Prefix)) {
            // The rest of the id must be a number; toInt gives 0 for anything else. Conversations
            // of other kinds are not offered, and the result keeps the order of the list.
            if (const ChatGroupEntityPtr group
                = MCGroupBiz::findGroupFromDBWithGroupId(cid.mid(GroupKey_Group_Prefix.size()).toInt())) {
                chats.append(group);
            }
        }
    }
    return chats;
}

// ---- titles and icons ---------------------------------------------------------------------

namespace {

// A person's name as the directory gives it in the interface's language; empty when the
// directory has no name for them (name() would answer the bare id).
QString directoryName(const EmployEntityPtr& employ)
{
    return employ && !(employ->nameChn().isEmpty() && employ->nameEng().isEmpty()) ? employ->name() : QString();
}

// A private chat's icon from the directory's picture of the peer (`a`) and the one its newest
// message gave (`m`): the newer by their stamps; a message's picture found newer is written to
// the directory. Left as it is when there is neither.
void applyPrivateIcon(const MCConversationPtr& conversation, const QString& employId, const QUrl& a, const QUrl& m)
{
    // Used for the log lines alone, so callers set the title before the icon.
    const QString title = conversation->displayTitle();
    if (a.isEmpty() && !m.isEmpty()) {
        conversation->setIconURL(m);
        messaging::diagnostic(QStringLiteral("%1 头像判定：没有通讯录头像，使用消息").arg(title));
    } else if (!a.isEmpty() && m.isEmpty()) {
        conversation->setIconURL(a);
        messaging::diagnostic(QStringLiteral("%1 头像判定：没有消息头像，使用通讯录").arg(title));
    } else if (!a.isEmpty()) {
        // A stamp of 200 in the directory against 300 in the message selects the message's
        // picture, the reverse the directory's. If only one of the two has a stamp, that one is
        // used.
        const auto as = MCConversationCache::avatarStamp(a);
        const auto ms = MCConversationCache::avatarStamp(m);
        // Tested before the stamps so that an unchanged picture does not cause a write to the
        // directory and a notification.
        if (a.toString() == m.toString()) {
            conversation->setIconURL(a);
            messaging::diagnostic(QStringLiteral("%1 头像判定：通讯录中的头像和消息中的头像相同").arg(title));
        } else if (!ms) {
            conversation->setIconURL(a);
            messaging::diagnostic(QStringLiteral("%1 头像判定：消息中的头像没有时间戳，使用通讯录").arg(title));
        } else if (!as) {
            conversation->setIconURL(m);
            messaging::diagnostic(QStringLiteral("%1 头像判定：通讯录中的头像没有时间戳，使用消息").arg(title));
        } else if (*as > *ms) {
            conversation->setIconURL(a);
            messaging::diagnostic(QStringLiteral("%1 头像判定：通讯录中的头像时间戳新，以通讯录为准").arg(title));
        } else {
            conversation->setIconURL(m);
            messaging::diagnostic(QStringLiteral("%1 头像判定：消息中的头像时间戳新，以消息为准，并更新通讯录").arg(title));
            // The one case that writes to the directory. It includes equal stamps on different
            // addresses: with 200 on both sides the message's picture is taken and stored.
            updateDirectoryAvatar(employId, m);
        }
    }
}

} // namespace

std::optional<qint64> MCConversationCache::avatarStamp(const QUrl& url)
{
    const QString text = url.toString();
    // Finds the stamp only as the first parameter of the query, directly after the question mark.
    // Without it there is no stamp at all, which callers treat differently from a stamp of 0.
    const qsizetype at = text.indexOf(QLatin1String("?rd="));
    if (at < 0) {
        return std::nullopt;
    }
    qsizetype end = at + 4;
    // Reads up to the first character that is not a digit, so "a.png?rd=123&s=1" gives 123.
    while (end < text.size() && text.at(end).isDigit()) {
        ++end;
    }
    bool ok = false;
    const qint64 stamp = text.mid(at + 4, end - at - 4).toLongLong(&ok);
    // A marker without digits, or with a number too large for 64 bits, counts as stamp 0 and so as
    // older than any positive stamp.
    return ok ? std::optional<qint64>(stamp) : std::optional<qint64>(0);
}

bool MCConversationCache::followDirectory()
{
    // Must come first: every mention test from here on, on any thread, reads the names from the
    // changed directory.
    dropAtPatterns();
    // Messages are stored, and the list built, under the store lock, reading the directory as
    // they go: once it is free, whatever was filled from the directory as it was before is
    // listed, and is seen below.
    { std::lock_guard storeLock(CLNMessageDBUtil::storeLock()); }

    bool changed = false;
    QList<MCConversationPtr> unmarkedGroups;
    for (const MCConversationPtr& conversation : findAllConversationFromCache()) {
        const QString cid = conversation->conversationId();
        if (cid.startsWith(GroupKey_Group_Prefix)) {
            // Only groups with unread messages and no mark yet can gain one. They are collected
            // and checked later, since that needs the store lock and the database.
            if (conversation->unreadCount() > 0 && !conversation->someoneAtMe()) {
                unmarkedGroups.append(conversation);
            }
            continue;
        }
        if (!cid.startsWith(GroupKey_Private_Prefix)) {
            continue;
        }
        const QString employId = cid.mid(GroupKey_Private_Prefix.size());
        const EmployEntityPtr employ = C2Biz::findEmployById(employId);
        const QString name = directoryName(employ);
        // If the directory has no name, the title from the session or the bare id stays.
        if (!name.isEmpty() && conversation->displayTitle() != name) {
            conversation->setDisplayTitle(name);
            changed = true;
        }
        // applyPrivateIcon does not report what it did, so the icon is compared before and after.
        // It can also write a newer message picture back to the directory.
        const QUrl before = conversation->iconURL();
        applyPrivateIcon(conversation, employId, employ ? employ->url4Avatar() : QUrl(), conversation->messageIconURL());
        changed = changed || conversation->iconURL() != before;
    }

    // A mention that came while the patterns lacked the user's names is marked as a build would
    // mark it. Each conversation is read and marked in one turn of the store lock, which marking
    // it read also takes: a conversation the user reads meanwhile is not marked afterwards.
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::findAllQueue();
    for (const MCConversationPtr& conversation : std::as_const(unmarkedGroups)) {
        if (!queue) {
            break;
        }
        std::lock_guard storeLock(CLNMessageDBUtil::storeLock());
        queue->inDatabase([&](corvanel::Database& db) {
            try {
                // A mark is considered only if the newest row is an unread group message, the
                // condition under which the build looks for one.
                SQLite::Statement newest(db.raw(),
                    "SELECT localRead, chatType FROM message WHERE cid = ? AND secret = 0 "
                    "ORDER BY serverTimestamp DESC, msgId DESC LIMIT 1");
                newest.bind(1, utf8(conversation->conversationId()));
                if (!newest.executeStep() || newest.getColumn(0).getInt() != 0
                    || newest.getColumn(1).getInt64() != MCChatType::Group) {
                    return;
                }
                // The preview stands for the newest message, and the query below begins with the
                // second unread one. The first match ends the loop, as no count is needed here.
                bool mention = _containsAtMeOrAll(conversation->lastMsgStringContent());
                SQLite::Statement more(db.raw(),
                    "SELECT searchContent FROM message WHERE cid = ? AND secret=0 AND localRead = 0 "
                    "ORDER BY serverTimestamp DESC, msgId DESC limit 1, 10000");
                more.bind(1, utf8(conversation->conversationId()));
                while (!mention && more.executeStep()) {
                    mention = _containsAtMeOrAll(columnText(more, 0));
                }
                // Tested again because the group was collected before this turn of the lock, and
                // its unread count or mark may have changed since.
                if (mention && conversation->unreadCount() > 0 && !conversation->someoneAtMe()) {
                    conversation->setSomeoneAtMe(true);
                    changed = true;
                }
            } catch (const std::exception& e) {
                corvanel::logError(QStringLiteral("MCConversationCache:followDirectory 异常 = %1").arg(exceptionText(e)));
            }
        });
    }
    return changed;
}

void MCConversationCache::_fillConversationTitleAndIcon(const MCConversationPtr& conversation, const QVariantMap& raw)
{
    if (!conversation) {
        return;
    }
    // The form of the conversation id selects the source of title and icon: the directory for
    // private chats, the session or group for groups, a fixed title for the system conversation,
    // and the sender for the rest.
    const QString cid = conversation->conversationId();
    const auto text = [&raw](const char* key) {
        return corvanel::json::toString(corvanel::objectForKeyNullSafe(raw, QString::fromLatin1(key)));
    };
    if (cid.startsWith(GroupKey_Private_Prefix)) {
        const QString employId = cid.mid(GroupKey_Private_Prefix.size());
        const EmployEntityPtr e = C2Biz::findEmployById(employId);
        const QUrl a = e ? e->url4Avatar() : QUrl();
        const QUrl m = imageURLOf(raw, QStringLiteral("sessionIcon"));
        // The directory's name whether or not it has the peer's picture: the session's name is
        // in whatever language the server keeps, and the chat's header and its messages name
        // the peer as the directory does.
        conversation->setDisplayTitle(directoryName(e).isEmpty() ? text("sessionName") : directoryName(e));
        // The last steps of the fallback: directory name, session name, then name(), and at the
        // end the employee id, so the title is not left empty as long as the id has a part after
        // its prefix.
        if (conversation->displayTitle().isEmpty()) {
            // A session without its name must still read as someone in the list.
            conversation->setDisplayTitle(e && !e->name().isEmpty() ? e->name() : employId);
        }
        // Kept so that followDirectory can compare pictures again later without reading the
        // message. It is replaced even when this message gave none.
        conversation->setMessageIconURL(m);
        applyPrivateIcon(conversation, employId, a, m);
        const QString me = CLNCommonConfig::currentUserId();
        // A message sent by the current user carries the user's own picture in senderPic, which
        // may be newer than the directory's. This concerns the directory only; the conversation
        // shows the peer.
        if (!me.isEmpty() && text("senderId") == me) {
            const EmployEntityPtr self = C2Biz::findEmployById(me);
            const QUrl a2 = self ? self->url4Avatar() : QUrl();
            const QUrl m2 = imageURLOf(raw, QStringLiteral("senderPic"));
            bool write = false;
            if (!m2.isEmpty() && a2.isEmpty()) {
                write = true;
            } else if (!m2.isEmpty() && a2.toString() != m2.toString()) {
                const auto as = avatarStamp(a2);
                const auto ms = avatarStamp(m2);
                // A picture is written when the directory has none, with or without a stamp. If
                // both exist and differ, the message needs a stamp that is strictly greater: 201
                // against 200 writes, 200 against 200 does not.
                write = ms && (!as || *as < *ms);
            }
            if (write) {
                messaging::diagnostic(QStringLiteral("从消息中发现当前用户的头像已经更新"));
                updateDirectoryAvatar(me, m2);
            }
        }
        return;
    }
    if (cid.startsWith(GroupKey_Group_Prefix)) {
        const qint32 groupId = cid.mid(GroupKey_Group_Prefix.size()).toInt();
        const ChatGroupEntityPtr g = MCGroupBiz::findGroupFromDBWithGroupId(groupId);
        const QString n = g && !g->name().isEmpty() ? g->name() : localized("群消息");
        // The session's own name comes first, then the stored group, then the sender's name, and
        // last a general text. The group's icon also fills in when the session gives a name
        // without an icon.
        if (corvanel::hasNoNullKey(raw, QStringLiteral("sessionName"))) {
            conversation->setDisplayTitle(text("sessionName"));
            const QUrl icon = imageURLOf(raw, QStringLiteral("sessionIcon"));
            conversation->setIconURL(icon.isEmpty() && g ? g->groupIcon() : icon);
        } else if (g) {
            conversation->setDisplayTitle(n);
            conversation->setIconURL(g->groupIcon());
        } else if (corvanel::hasNoNullKey(raw, QStringLiteral("senderName"))) {
            conversation->setDisplayTitle(text("senderName"));
            conversation->setIconURL(imageURLOf(raw, QStringLiteral("senderPic")));
        } else {
            conversation->setDisplayTitle(localized("群消息"));
            conversation->setIconURL(imageURLOf(raw, QStringLiteral("senderPic")));
        }
        const QString title = conversation->displayTitle();
        const QString senderId = text("senderId");
        const EmployEntityPtr e = senderId.isEmpty() ? nullptr : C2Biz::findEmployById(senderId);
        const QUrl a = e ? e->url4Avatar() : QUrl();
        const QUrl m = imageURLOf(raw, QStringLiteral("senderPic"));
        // From here on only the sender's picture in the directory is concerned; the group's title
        // and icon are settled. Without a known sender and a picture on both sides there is
        // nothing to compare.
        if (!e || a.isEmpty() || m.isEmpty()) {
            return;
        }
        const auto as = avatarStamp(a);
        const auto ms = avatarStamp(m);
        if (a.toString() == m.toString()) {
            messaging::diagnostic(QStringLiteral("%1 群组头像判定：通讯录中的头像和消息中的头像相同，不处理").arg(title));
        } else if (!ms) {
            messaging::diagnostic(QStringLiteral("%1 群组头像判定：消息中的头像没有时间戳，不处理").arg(title));
        } else if (!as) {
            messaging::diagnostic(QStringLiteral("%1 群组头像判定：通讯录中的头像没有时间戳，不处理").arg(title));
        } else if (*as > *ms) {
            messaging::diagnostic(QStringLiteral("%1 群组头像判定：通讯录中的头像时间戳新，不处理").arg(title));
        } else {
            messaging::diagnostic(QStringLiteral("%1 群组头像判定：消息中的头像时间戳新，以消息为准，并更新通讯录").arg(title));
            // Reached with a message stamp that is newer or equal, on a different address. This is
            // the only outcome here that changes the directory.
            updateDirectoryAvatar(senderId, m);
        }
        return;
    }
    if (cid == GroupKey_System) {
        conversation->setDisplayTitle(localized("系统消息"));
        conversation->setIconURL(defaultIcon(raw));
        return;
    }
    // For the remaining kinds the sender's name is the title. The two names tested below are shown
    // in the interface's language; any other stays as the message gives it.
    QString title = text("senderName");
    if (title == QStringLiteral("市场新闻")) {
        title = localized("市场新闻");
    } else if (title == QStringLiteral("企业公告")) {
        title = localized("企业公告");
    }
    conversation->setDisplayTitle(title);
    conversation->setIconURL(defaultIcon(raw));
}
