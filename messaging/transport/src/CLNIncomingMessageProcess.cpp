/*
 * Turns raw frames from the message link into decoded objects and hands them to a router.
 * incomingFrames brackets the frames in router batches and passes each to IncomingDecoder::decode,
 * where serverData2Dict picks a branch by the word the text starts with. Heartbeats and
 * confirmations are dealt with on the spot, chat bodies come back as a QVariant for routing, and
 * split or zipped frames are unpacked and go through decode again one level deeper. Pending split
 * frames, finished split ids, the router and the token poll share one DecoderState under one
 * mutex.
 */
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNIncomingMessageRouter.h>

#include "MessagingLog.h"
#include "MinaFrameLog.h"

#include <CLNCommon/Base64.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNCommon/RNTimer.h>
#include <CLNMessage/CLNMessageSocketFormatter.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/CLNMinaProtocol.h>
#include <CLNMessage/LFCGzipUtility.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <deque>
#include <mutex>

CLNIncomingRouter::~CLNIncomingRouter() = default;

namespace {

QString word(const char* text) { return QString::fromLatin1(text); }

// The Base64 text a split frame may hold: a whole frame of the largest length, encoded.
constexpr qsizetype kMaxSplitFrameChars = qsizetype(mina::kMaxFrameLength) / 3 * 4 + 4;

// One split frame being collected. pieces gets its length from the first piece seen, and an empty
// string marks a slot still missing, so filled counts the non-empty slots and chars sums their
// lengths.
struct SplitEntry {
    QStringList pieces;
    int filled = 0;
    qsizetype chars = 0;
};

// Process-wide decoder state. The link touches it from its read queue only; the lock keeps
// direct callers (tests, tools) safe as well. Never held while a frame is decoded.
struct DecoderState {
    std::mutex mutex;
    // splits and splitOrder hold the same uuids, and pendingChars is the sum of chars over splits.
    // Change the three together, or eviction and the character budget go wrong.
    QHash<QString, SplitEntry> splits;
    std::deque<QString> splitOrder; // oldest first
    qsizetype pendingChars = 0;
    std::deque<QString> completedOrder;
    QSet<QString> completed;
    CLNIncomingRouterPtr router;
    RNTimerPtr tokenPoll;

    void removeSplit(const QString& uuid)
    {
        const auto it = splits.find(uuid);
        if (it == splits.end()) {
            return;
        }
        pendingChars -= it->chars;
        splits.erase(it);
        splitOrder.erase(std::remove(splitOrder.begin(), splitOrder.end(), uuid), splitOrder.end());
    }

    void evictOldest()
    {
        // A copy, not a reference: removeSplit compares against the uuid while it shifts and
        // erases elements of the deque this one comes from.
        const QString oldest = splitOrder.front();
        corvanel::logWarning(QStringLiteral("[MINA_REC] 丢弃未收全的分割消息 %1").arg(oldest));
        removeSplit(oldest);
    }

    // Keeps the newest kRememberedSplitIds ids: with a limit of 2, finishing A, B and C leaves B
    // and C. An id must not be added twice, which parseSplitMsg ensures by checking completed
    // first.
    void rememberCompleted(const QString& uuid)
    {
        completed.insert(uuid);
        completedOrder.push_back(uuid);
        while (completedOrder.size() > size_t(mina::kRememberedSplitIds)) {
            completed.remove(completedOrder.front());
            completedOrder.pop_front();
        }
    }
};

DecoderState& state()
{
    // Allocated once and never deleted, so code that still runs while static objects are destroyed
    // at exit can use it.
    static DecoderState* instance = new DecoderState;
    return *instance;
}

// The leading word of a body (its intent), at most a short run of letters: a body that is not
// understood may still carry someone's chat text, so logs show no more than this and its size.
QString intentWord(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && end < 32 && (text[end].isLetterOrNumber() || text[end] == QLatin1Char('_'))) {
        ++end;
    }
    return text.left(end);
}

void warnUnparsable(const QString& text)
{
    corvanel::logWarning(QStringLiteral("[MINA_DATA_TYPE] 收到无法解析为JSON的消息 %1 (%2字符)")
                             .arg(intentWord(text))
                             .arg(text.size()));
}

// The connection log line of a received body: its intent and its object as a log may show it.
void logReceived(const QString& text, const QByteArray& data, const QString& intent, const QVariant& parsed)
{
    // serverData2Dict passes a null text when the bytes are not valid UTF-8. A frame of zero bytes
    // is reported as empty content below instead.
    if (text.isNull() && !data.isEmpty()) {
        corvanel::logWarning(QStringLiteral("[MINA_REC] !!!收到%1个字节，无法转换为UTF8字符串").arg(data.size()));
        return;
    }
    if (text.isEmpty()) {
        corvanel::logWarning(QStringLiteral("[MINA_REC] !!!收到错误的内容"));
        return;
    }
    QString shown;
    if (parsed.isValid()) {
        // Masked in one pass over the text as received rather than a copy of the parsed
        // object written out again.
        const QString masked = mina::log::maskedJson(QStringView(text).mid(intent.size()));
        shown = intent + (masked.isNull() ? mina::log::text(parsed) : masked);
    } else if (!intent.isEmpty()) {
        // A known intent whose JSON did not parse may still carry chat text: size only.
        shown = QStringLiteral("%1 (%2字节)").arg(intent).arg(data.size());
    } else {
        shown = QStringLiteral("%1 (%2字节)").arg(intentWord(text)).arg(data.size());
    }
    corvanel::logInfo(mina::log::cut(QStringLiteral("[MINA_REC] ") + shown, QStringLiteral("(...省略)")));
}

void postOnMain(const QString& name, const QVariantMap& userInfo)
{
    corvanel::NotificationCenter::defaultCenter().postOnMain(name, userInfo);
}

void startTokenPoll()
{
    // Polls until the session has a token serial (then logs the connection in) or the link is
    // found down.
    auto self = std::make_shared<std::weak_ptr<RNTimer>>();
    // The callback finds its own timer through the weak pointer in self; capturing the shared
    // pointer would form an ownership cycle. The weak pointer is filled in after createTimer
    // returns, so the callback tests current before using it.
    RNTimerPtr timer = RNTimer::createTimer(mina::kTokenPollSeconds, [self] {
        const RNTimerPtr current = self->lock();
        auto& link = CLNMessageSocketMgr::sharedInstance();
        // An interactive login sends the connection login itself; sending it again would log
        // the same connection in twice.
        if (link.tokenSNSent()) {
            if (current) {
                current->invalidate();
            }
            return;
        }
        if (!CLNCommonConfig::currentUserTokenSN().isEmpty()) {
            link.sendTokenSN();
            if (current) {
                current->invalidate();
            }
        }
        if (!link.isMINAConnected() && current) {
            current->invalidate();
        }
    });
    *self = timer;
    RNTimerPtr previous;
    {
        std::lock_guard lock(state().mutex);
        previous = std::exchange(state().tokenPoll, timer);
    }
    if (previous) {
        previous->invalidate();
    }
}

} // namespace

// The decoding steps; a struct so the header need not name them.
struct IncomingDecoder {
    static void decode(const QByteArray& data, int depth);
    static QVariant serverData2Dict(const QByteArray& data, int depth);
    static void parseSplitMsg(const QVariantMap& piece, int depth);
    static void parseZippedMsg(const QVariantMap& object, int depth);
    static void parseMinaConfirm(const QString& text);
    static void decodeInner(const QByteArray& data, int depth, const char* what);
};

// Routes what serverData2Dict returned. An invalid result means the frame was already handled or
// logged there. List elements go out one by one in list order, without a type check here.
void IncomingDecoder::decode(const QByteArray& data, int depth)
{
    const QVariant result = serverData2Dict(data, depth);
    switch (result.typeId()) {
    case QMetaType::UnknownType:
        return;
    case QMetaType::QVariantMap:
        CLNIncomingMessageProcess::_processSingleDictMsg(result);
        return;
    case QMetaType::QVariantList:
        for (const QVariant& element : result.toList()) {
            CLNIncomingMessageProcess::_processSingleDictMsg(element);
        }
        return;
    default:
        corvanel::logWarning(QStringLiteral("[MINA_DATA_TYPE] 收到错误的消息 (%1, %2字节)")
                                 .arg(QString::fromLatin1(result.typeName()))
                                 .arg(data.size()));
    }
}

QVariant IncomingDecoder::serverData2Dict(const QByteArray& data, int depth)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing into a QString runs the conversion at once. decode returns a lazy proxy, so with
    // auto the hasError check would come before any decoding. Stateless also makes a sequence cut
    // off at the end an error.
    QString text = decoder.decode(data);
    if (decoder.hasError()) {
        text = QString();
    }

    static const QString heartbeat = word(mina::kHeartbeatPayload);
    static const QString apps = word(mina::kIntentPortal2Apps);
    static const QString app = word(mina::kIntentPortal2App);
    static const QString confirm = word(mina::kIntentConfirm);
    static const QString split = word(mina::kIntentSplit);
    static const QString gzip = word(mina::kIntentGzip);

    if (text.startsWith(heartbeat)) {
        logReceived(text, data, heartbeat, {});
        CLNMessageSocketMgr::sharedInstance().sendDataMsg(CLNMessageSocketFormatter::heartBeat());
        return {};
    }
    // The order matters: PORTAL2APPS begins with PORTAL2APP, so trying the short word first would
    // take a composite body for a single one and leave an S in front of the JSON. The branches
    // below compare the addresses of the static words, not their text.
    for (const QString* intent : {&apps, &app, &confirm, &split, &gzip}) {
        if (!text.startsWith(*intent)) {
            continue;
        }
        const QVariant parsed = CLNIncomingMessageProcess::_parseJSONFromStr(text, *intent);
        logReceived(text, data, *intent, parsed);
        if (intent == &apps) {
            const QVariant body = parsed.toMap().value(QStringLiteral("body"));
            if (body.typeId() != QMetaType::QVariantList) {
                corvanel::logWarning(QStringLiteral("[MINA_DATA_TYPE] 没能将多条消息解析PORTAL2APPS为JSON格式"));
                return {};
            }
            QVariantList list = body.toList();
            corvanel::logInfo(QStringLiteral("[MINA_DATA_TYPE] 收到复合消息PORTAL2APPS 共%1条").arg(list.size()));
            // Stable, so equal times keep their received order: times 30, 10, 10 become the two
            // 10s as received, then 30.
            std::stable_sort(list.begin(), list.end(), [](const QVariant& a, const QVariant& b) {
                const auto time = [](const QVariant& v) {
                    return corvanel::json::toInt64(v.toMap().value(QStringLiteral("timeStamp")));
                };
                return time(a) < time(b);
            });
            return list;
        }
        if (intent == &app) {
            if (!parsed.isValid()) {
                corvanel::logWarning(QStringLiteral("[MINA_DATA_TYPE] 没能将单条消息PORTAL2APP解析为JSON格式"));
            }
            return parsed;
        }
        if (intent == &confirm) {
            // Takes the raw text, because the state is searched there and counts even when the
            // JSON did not parse.
            parseMinaConfirm(text);
            return {};
        }
        if (parsed.typeId() != QMetaType::QVariantMap) {
            warnUnparsable(text);
            return {};
        }
        if (intent == &split) {
            parseSplitMsg(parsed.toMap(), depth);
        } else {
            parseZippedMsg(parsed.toMap(), depth);
        }
        return {};
    }
    logReceived(text, data, {}, {});
    warnUnparsable(text);
    return {};
}

// Re-enters decode for a frame found inside another and bounds that recursion. A frame from the
// link has depth 0; a zipped frame inside a split one is decoded at 1 and its content at 2.
// Content whose depth would exceed kMaxNestedDecoding is dropped.
void IncomingDecoder::decodeInner(const QByteArray& data, int depth, const char* what)
{
    if (depth + 1 > mina::kMaxNestedDecoding) {
        corvanel::logWarning(QStringLiteral("[MINA_REC] %1嵌套超过%2层，丢弃").arg(QString::fromUtf8(what)).arg(mina::kMaxNestedDecoding));
        return;
    }
    decode(data, depth + 1);
}

// Stores one piece under its uuid and, once each slot is filled, joins the pieces and decodes the
// whole frame. Pieces may arrive out of order and more than once.
void IncomingDecoder::parseSplitMsg(const QVariantMap& piece, int depth)
{
    messaging::diagnostic(QStringLiteral("收到需要拼装的消息"));
    const QString uuid = corvanel::json::toString(corvanel::objectForKeyNullSafe(piece, QStringLiteral("uuid")));
    if (uuid.isEmpty()) {
        return;
    }
    const qint64 size = corvanel::json::toInt64(piece.value(QStringLiteral("size")));
    const qint64 order = corvanel::json::toInt64(piece.value(QStringLiteral("order")));
    const QString body = corvanel::json::toString(corvanel::objectForKeyNullSafe(piece, QStringLiteral("body")));

    QString joined;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // Without this check, a repeated piece of a finished frame would open a new entry that
        // might never fill.
        if (s.completed.contains(uuid)) {
            corvanel::logInfo(QStringLiteral("[MINA_REC] 分割消息%1已经处理过，忽略重复的片段").arg(uuid));
            return;
        }
        auto it = s.splits.find(uuid);
        if (it == s.splits.end()) {
            // size comes from the message, so it is bounded before a list of that length is
            // allocated. Later pieces do not change it.
            if (size <= 0 || size > mina::kMaxSplitPieces) {
                corvanel::logWarning(QStringLiteral("[MINA_REC] 分割消息的份数%1不可接受").arg(size));
                return;
            }
            while (s.splits.size() >= mina::kMaxPendingSplitFrames) {
                s.evictOldest();
            }
            SplitEntry entry;
            entry.pieces = QStringList(qsizetype(size), QString());
            it = s.splits.insert(uuid, entry);
            s.splitOrder.push_back(uuid);
            messaging::diagnostic(QStringLiteral("收到新的分割消息，分割了%1份").arg(size));
        }
        // order counts from 0, so a frame of 3 pieces accepts 0, 1 and 2. An empty body is refused
        // because an empty slot means missing.
        if (body.isEmpty() || order < 0 || order >= it->pieces.size()) {
            return;
        }
        QString& held = it->pieces[qsizetype(order)];
        // A repeat replaces the held piece and books the difference: 80 characters over a held 100
        // give -20 and leave filled alone.
        const qsizetype delta = body.size() - held.size();
        if (held.isEmpty()) {
            ++it->filled;
        }
        held = body;
        it->chars += delta;
        s.pendingChars += delta;
        if (it->chars > kMaxSplitFrameChars) {
            corvanel::logWarning(QStringLiteral("[MINA_REC] 分割消息%1超过长度上限，丢弃").arg(uuid));
            s.removeSplit(uuid);
            return;
        }
        if (it->filled < it->pieces.size()) {
            // Evicts the oldest frames while the shared budget is exceeded, but stops at the frame
            // that just grew, so it is not thrown away for its own piece. If it is the oldest,
            // nothing is evicted.
            while (s.pendingChars > mina::kMaxPendingSplitChars && s.splitOrder.front() != uuid) {
                s.evictOldest();
            }
            return;
        }
        joined = it->pieces.join(QString());
        s.removeSplit(uuid);
        // Remembered before decoding, so a frame that turns out unreadable is not collected a
        // second time either.
        s.rememberCompleted(uuid);
    }
    messaging::diagnostic(QStringLiteral("分割消息已经收集全了"));
    bool ok = false;
    const QByteArray frame = corvanel::base64DecodedData(joined, &ok);
    if (!ok) {
        corvanel::logWarning(QStringLiteral("[MINA_REC] 分割消息%1不是Base64文本，丢弃").arg(uuid));
        return;
    }
    // The lock is released by now. Decoding may come back into parseSplitMsg or call router(),
    // which take the same non-recursive mutex, so holding it here would deadlock.
    decodeInner(frame, depth, "分割消息");
}

void IncomingDecoder::parseZippedMsg(const QVariantMap& object, int depth)
{
    messaging::diagnostic(QStringLiteral("收到需要解压缩的消息"));
    const QString body = corvanel::json::toString(corvanel::objectForKeyNullSafe(object, QStringLiteral("body")));
    const QByteArray packed = corvanel::base64DecodedData(body);
    const auto unpacked = LFCGzipUtility::ungzipData(packed);
    if (!unpacked || unpacked->isEmpty()) {
        corvanel::logWarning(QStringLiteral("[MINA_REC] !!!收到错误的内容"));
        return;
    }
    messaging::diagnostic(QStringLiteral("压缩消息解压完成，压缩前长度 = %1, 解压后长度 = %2")
                              .arg(packed.size())
                              .arg(unpacked->size()));
    decodeInner(*unpacked, depth, "压缩消息");
}

// Checks the states in a fixed order: invalid login, failure, success; others are ignored. A
// success while the connection login has not been sent also triggers that login, at once if a
// token serial exists and through startTokenPoll if not.
void IncomingDecoder::parseMinaConfirm(const QString& text)
{
    const auto hasState = [&text](const char* value) {
        // Matches the exact characters, with no space around the colon.
        return text.contains(QStringLiteral("\"state\":\"%1\"").arg(word(value)));
    };
    const QString markIdKey = QStringLiteral("markId");
    if (hasState(mina::kConfirmInvalid)) {
        CLNCommonConfig::setForceLogoutMode(true);
        const QString msg = QCoreApplication::translate("CLNMessage", mina::kInvalidLoginText);
        postOnMain(kNotifyForceLogout, {{kNotifyKeyMsg, msg}});
        return;
    }
    const QVariantMap object = CLNIncomingMessageProcess::_parseJSONFromStr(text, word(mina::kIntentConfirm)).toMap();
    const QString markId = corvanel::json::toString(corvanel::objectForKeyNullSafe(object, markIdKey));
    if (hasState(mina::kConfirmFail)) {
        // The name of the failure notification is built from markId, so without one nothing can be
        // posted.
        if (!markId.isEmpty()) {
            // The server may say why, in words meant for the user.
            const QString refusal = corvanel::json::toString(corvanel::objectForKeyNullSafe(object, QString(kNotifyKeyMsg)));
            QVariantMap info{{kNotifyKeySuccess, false}};
            if (!refusal.isEmpty()) {
                info.insert(kNotifyKeyMsg, refusal);
            }
            postOnMain(markId + kNotifyFailSuffix, info);
        }
        return;
    }
    if (!hasState(mina::kConfirmSuccess)) {
        return;
    }
    const QString reason = corvanel::json::toString(corvanel::objectForKeyNullSafe(object, QStringLiteral("reason")));
    // Among successes, only a repeated one is posted here, under markId itself. The login step
    // below still runs afterwards.
    if (reason == QLatin1String(mina::kReasonRepeatSuccess) && !markId.isEmpty()) {
        postOnMain(markId, {{kNotifyKeySuccess, true}});
    }
    auto& link = CLNMessageSocketMgr::sharedInstance();
    if (link.tokenSNSent()) {
        return;
    }
    if (!CLNCommonConfig::currentUserTokenSN().isEmpty()) {
        link.sendTokenSN();
        return;
    }
    startTokenPoll();
}

// ---- public ---------------------------------------------------------------------------------

void CLNIncomingMessageProcess::incomingData(const QByteArray& data)
{
    incomingFrames({ data });
}

// Decodes the frames in the order given. For chat, chat, heartbeat, chat the first batch holds two
// chats, the second the heartbeat and the last chat. An empty list still opens and finishes one
// batch, so each startBatch has its finishBatch.
void CLNIncomingMessageProcess::incomingFrames(const QList<QByteArray>& frames)
{
    CLNIncomingRouterPtr target = router();
    if (!target) {
        target = CLNIncomingMessageRouter::shared();
    }
    target->startBatch();
    for (const QByteArray& frame : frames) {
        // Only message frames join the batch; anything else (a confirmation, a heartbeat, a
        // split or packed frame) comes after the chat messages before it are stored.
        if (!frame.startsWith(mina::kIntentPortal2App)) {
            target->finishBatch();
            target->startBatch();
        }
        IncomingDecoder::decode(frame, 0);
    }
    target->finishBatch();
}

void CLNIncomingMessageProcess::setRouter(CLNIncomingRouterPtr router)
{
    std::lock_guard lock(state().mutex);
    state().router = std::move(router);
}

// Returns a shared copy, so the router stays alive for the caller after the lock is released, even
// if setRouter replaces it meanwhile.
CLNIncomingRouterPtr CLNIncomingMessageProcess::router()
{
    std::lock_guard lock(state().mutex);
    return state().router;
}

void CLNIncomingMessageProcess::_processSingleDictMsg(const QVariant& object)
{
    // The library's own router serves whenever no other one is set.
    CLNIncomingRouterPtr target = router();
    if (!target) {
        target = CLNIncomingMessageRouter::shared();
    }
    target->processSingleDictMsg(object);
}

// Skips prefix by its length alone, so the caller must know that text starts with it. Returns an
// invalid QVariant when both attempts fail.
QVariant CLNIncomingMessageProcess::_parseJSONFromStr(const QString& text, const QString& prefix)
{
    const QStringView rest = QStringView(text).mid(prefix.size());
    QVariant parsed = corvanel::json::parse(rest.toUtf8());
    if (!parsed.isValid() && !rest.isEmpty()) {
        // One stray character after the JSON is tolerated (some servers add a terminator).
        const qsizetype drop = rest.size() > 1 && rest.back().isLowSurrogate() ? 2 : 1;
        // {"a":1}# fails as a whole and parses once the # is gone. A character stored as a
        // surrogate pair takes two UTF-16 units, so both are dropped together.
        parsed = corvanel::json::parse(rest.chopped(drop).toUtf8());
    }
    return parsed;
}

QString CLNIncomingMessageProcess::getMinaLogDir()
{
    return MCMessageConfig::logDirectory();
}

QStringList CLNIncomingMessageProcess::debugAllMsgs()
{
    return {QStringLiteral("已经修改为写入日志文件了")};
}

int CLNIncomingMessageProcess::pendingSplitFrameCount()
{
    std::lock_guard lock(state().mutex);
    return int(state().splits.size());
}

// Forgets half-collected frames when a new connection starts. The finished ids stay, so pieces
// repeated over the new connection are still recognised, and a running token poll is left alone.
void CLNIncomingMessageProcess::connectionRestarted()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.splits.isEmpty()) {
        corvanel::logInfo(QStringLiteral("[MINA_REC] 新连接，丢弃%1个未收全的分割消息").arg(s.splits.size()));
    }
    s.splits.clear();
    s.splitOrder.clear();
    s.pendingChars = 0;
}

// Clears what connectionRestarted clears, plus the finished ids and the token poll. The router set
// through setRouter stays.
void CLNIncomingMessageProcess::resetState()
{
    RNTimerPtr poll;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.splits.clear();
        s.splitOrder.clear();
        s.pendingChars = 0;
        s.completed.clear();
        s.completedOrder.clear();
        poll = std::exchange(s.tokenPoll, nullptr);
    }
    if (poll) {
        poll->invalidate();
    }
}
