/*
 * Records which runs of messages went unsaved, per conversation, in a file of fixed size next to
 * the database. Message lists are condensed into one run per conversation, appended to the runs
 * already known, and the whole file is rewritten in place. One shared record, guarded by its
 * mutex, holds the runs of the database opened last, and gapsOf answers from that memory alone.
 * Call open first: it replaces the runs in memory with those in the file, so runs recorded while
 * no path was set are dropped by it.
 */
#include <CLNMessage/MCUnsavedMessages.h>

#include <CLNMessage/MCChatBiz.h>
#include <platform/Logger.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <mutex>

#include <unistd.h>

namespace {

// The mutex guards both fields below it. An empty path means no record is open; runs can still
// gather in memory then.
struct Record {
    std::mutex mutex;
    QString path;
    QList<MCUnsavedGap> gaps;
};

Record& theRecord()
{
    static Record r;
    return r;
}

QJsonObject toJson(const MCUnsavedGap& gap)
{
    // Times are stored as milliseconds since the epoch, which a JSON double holds exactly for
    // present-day dates.
    return { { QStringLiteral("cid"), gap.conversationId }, { QStringLiteral("count"), gap.count },
        { QStringLiteral("first"), gap.first.toMSecsSinceEpoch() }, { QStringLiteral("last"), gap.last.toMSecsSinceEpoch() },
        { QStringLiteral("firstMsgId"), gap.firstMsgId }, { QStringLiteral("lastMsgId"), gap.lastMsgId } };
}

MCUnsavedGap fromJson(const QJsonObject& o)
{
    MCUnsavedGap gap;
    gap.conversationId = o.value(QStringLiteral("cid")).toString();
    gap.count = o.value(QStringLiteral("count")).toInt();
    gap.first = QDateTime::fromMSecsSinceEpoch(qint64(o.value(QStringLiteral("first")).toDouble()));
    gap.last = QDateTime::fromMSecsSinceEpoch(qint64(o.value(QStringLiteral("last")).toDouble()));
    gap.firstMsgId = o.value(QStringLiteral("firstMsgId")).toString();
    gap.lastMsgId = o.value(QStringLiteral("lastMsgId")).toString();
    return gap;
}

QList<MCUnsavedGap> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<MCUnsavedGap> gaps;
    // The read is capped at the reserved size and the padding blanks are trimmed before parsing.
    // Text that does not parse yields an empty array, and so no runs.
    const QJsonArray list = QJsonDocument::fromJson(file.read(MCUnsavedMessages::kReservedBytes).trimmed()).array();
    for (const QJsonValue& value : list) {
        MCUnsavedGap gap = fromJson(value.toObject());
        // A missing count reads as 0 and a missing cid as empty, so incomplete entries are left
        // out here.
        if (!gap.conversationId.isEmpty() && gap.count > 0 && gap.first.isValid()) {
            gaps.append(std::move(gap));
        }
    }
    return gaps;
}

// Writes the whole room: the record, then blanks. Over bytes the file holds already, no new
// block is needed, so this works on a full disk once the room was taken. The oldest runs that
// do not fit are dropped from `gaps`.
bool writeFile(const QString& path, QList<MCUnsavedGap>& gaps)
{
    QByteArray bytes;
    for (;;) {
        QJsonArray list;
        for (const MCUnsavedGap& gap : gaps) {
            list.append(toJson(gap));
        }
        bytes = QJsonDocument(list).toJson(QJsonDocument::Compact);
        if (bytes.size() <= MCUnsavedMessages::kReservedBytes || gaps.isEmpty()) {
            break;
        }
        // New runs are appended at the end, so the front is the oldest. If four runs are too long
        // and three fit, one is removed and the next pass stops. The caller's list shrinks too,
        // even if the write then fails.
        gaps.removeFirst();
    }
    // Padding makes every write cover the same range, so a shorter record leaves no tail of a
    // longer one behind: 300 bytes of JSON are followed by kReservedBytes - 300 blanks.
    bytes.append(QByteArray(MCUnsavedMessages::kReservedBytes - bytes.size(), ' '));
    QFile file(path);
    // No truncation: the bytes are written over the room in place.
    if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size() || !file.flush()) {
        return false;
    }
    // flush only hands QFile's buffer to the system; fsync waits for the device, so true is
    // returned only after both succeed.
    return ::fsync(file.handle()) == 0;
}

} // namespace

QString MCUnsavedMessages::pathFor(const QString& databasePath)
{
    return databasePath + QStringLiteral("-unsaved");
}

void MCUnsavedMessages::open(const QString& databasePath)
{
    Record& r = theRecord();
    std::lock_guard lock(r.mutex);
    // An empty databasePath closes the record: the path and the runs in memory are both cleared.
    r.path = databasePath.isEmpty() ? QString() : pathFor(databasePath);
    r.gaps = r.path.isEmpty() ? QList<MCUnsavedGap>() : readFile(r.path);
    // A file too short has not taken its room yet (a first start, or a start on a full disk).
    if (!r.path.isEmpty() && QFile(r.path).size() < kReservedBytes && !writeFile(r.path, r.gaps)) {
        corvanel::logWarning(QStringLiteral("[MINA_CHAT]: 未能预留记录未保存消息的空间 %1").arg(r.path));
    }
}

namespace {

// Each conversation's run of the messages.
QList<MCUnsavedGap> gapsIn(const QList<MCMessagePtr>& messages)
{
    QList<MCUnsavedGap> added;
    for (const MCMessagePtr& message : messages) {
        if (!message) {
            continue;
        }
        const QString cid = MCChatBiz::getConversationIdFromMessage(message);
        const QDateTime time = message->serverTime();
        if (cid.isEmpty() || !time.isValid()) {
            continue;
        }
        auto gap = std::find_if(added.begin(), added.end(), [&](const MCUnsavedGap& g) { return g.conversationId == cid; });
        if (gap == added.end()) {
            // The count starts at 0 because the increment below also counts the message that
            // opened the run.
            added.append({ cid, 0, time, time, message->msgIdString(), message->msgIdString() });
            // Appending can move the list's storage, so the iterator is taken afresh.
            gap = added.end() - 1;
        }
        ++gap->count;
        // Messages may come in any order. Times 10, 30, 20 give count 3, first 10 and last 30. On
        // equal times, the strict test here keeps the earlier message as first, while >= below
        // takes the later one as last.
        if (time < gap->first) {
            gap->first = time;
            gap->firstMsgId = message->msgIdString();
        }
        if (time >= gap->last) {
            gap->last = time;
            gap->lastMsgId = message->msgIdString();
        }
    }
    return added;
}

} // namespace

void MCUnsavedMessages::record(const QList<MCMessagePtr>& messages)
{
    const QList<MCUnsavedGap> added = gapsIn(messages);
    if (added.isEmpty()) {
        return;
    }
    Record& r = theRecord();
    std::lock_guard lock(r.mutex);
    // Runs are added, not merged with earlier ones, so a conversation can have several. They stay
    // in memory even if the write fails.
    r.gaps += added;
    if (r.path.isEmpty() || !writeFile(r.path, r.gaps)) {
        corvanel::logError(QStringLiteral("[MINA_CHAT]: 未能记录未保存的消息 %1").arg(r.path));
    }
}

void MCUnsavedMessages::record(const QList<MCMessagePtr>& messages, const QString& databasePath)
{
    const QList<MCUnsavedGap> added = gapsIn(messages);
    if (added.isEmpty() || databasePath.isEmpty()) {
        return;
    }
    Record& r = theRecord();
    std::lock_guard lock(r.mutex);
    const QString path = pathFor(databasePath);
    // For the open record the memory must change along with the file; otherwise gapsOf would miss
    // these runs and the next write would erase them.
    if (path == r.path) {
        r.gaps += added;
        if (!writeFile(r.path, r.gaps)) {
            corvanel::logError(QStringLiteral("[MINA_CHAT]: 未能记录未保存的消息 %1").arg(path));
        }
        return;
    }
    // A record not open now: read, added to and written back over its room. One whose file is
    // gone went with its database (a logout that clears the user's data).
    if (!QFile::exists(path)) {
        corvanel::logInfo(QStringLiteral("[MINA_CHAT]: 数据库已删除，不记录未保存的消息"));
        return;
    }
    // The lock is still held, so two calls cannot both read the old list and lose one's runs. The
    // shared runs stay untouched; gapsOf sees these only after open is called for that database.
    QList<MCUnsavedGap> gaps = readFile(path);
    gaps += added;
    if (!writeFile(path, gaps)) {
        corvanel::logError(QStringLiteral("[MINA_CHAT]: 未能记录未保存的消息 %1").arg(path));
    }
}

QList<MCUnsavedGap> MCUnsavedMessages::gapsOf(const QString& conversationId)
{
    Record& r = theRecord();
    std::lock_guard lock(r.mutex);
    QList<MCUnsavedGap> found;
    // Returns copies, in the order they were recorded. as_const keeps the loop from detaching the
    // shared list.
    for (const MCUnsavedGap& gap : std::as_const(r.gaps)) {
        if (gap.conversationId == conversationId) {
            found.append(gap);
        }
    }
    return found;
}
