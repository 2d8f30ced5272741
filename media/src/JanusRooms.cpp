/*
 * Manages Janus video rooms over HTTP in two ways. JanusRooms blocks its caller: a call starts a
 * worker thread with its own network manager, sends its requests one after another and joins the
 * thread. JanusKeeper queues ending and checking work for threads that live as long as it does,
 * and tells of failures through a callback. Room requests go through a short-lived session and
 * plugin handle, while token, session and handle upkeep goes to the admin API. Both decide through
 * mayStay which handles must go, and both count a session or handle that is already gone as ended.
 */
#include "media/JanusRooms.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace media {

namespace {

// The plugin's own code, read from `error_code` in its data; the two below come in the `error`
// object of Janus itself and are matched as text in AdminAsk::gone.
constexpr int kErrorNoSuchRoom = 426;
// The admin API's answers for a session or handle that is not there (any longer).
constexpr int kErrorNoSuchSession = 458;
constexpr int kErrorNoSuchHandle = 459;
const QString kVideoRoom = QStringLiteral("janus.plugin.videoroom");

// One request to Janus and its answer; empty with `error` set on failure.
using Post = std::function<QJsonObject(const QUrl& url, QJsonObject request, QString* error)>;
// Several requests to Janus under way together: what failed of each, in order (empty: done).
using PostAll = std::function<QStringList(const QList<QPair<QUrl, QJsonObject>>& requests)>;

// Starts a POST and returns at once; the reply belongs to the caller, who has to delete it. The
// request is taken by value because each sending gets a transaction text of its own.
QNetworkReply* send(QNetworkAccessManager& network, int timeoutMs, const QUrl& url, QJsonObject request)
{
    request.insert(QStringLiteral("transaction"), JanusRooms::randomText(9));
    QNetworkRequest http(url);
    http.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Aborts a request on which no data moves for this long. The abort also emits finished, which
    // is what frees the waiting loops below when the server hangs.
    http.setTransferTimeout(timeoutMs);
    return network.post(http, QJsonDocument(request).toJson(QJsonDocument::Compact));
}

// What failed of a finished request (empty: nothing), and its answer into `answer`.
QString failureOf(QNetworkReply& reply, QJsonObject* answer)
{
    if (reply.error() != QNetworkReply::NoError) {
        // Qt's words name the host, never the body that carries the secrets.
        return QStringLiteral("media server unreachable: %1").arg(reply.errorString());
    }
    // Text that is no JSON object reads as an empty object and gives no failure text, so success
    // has to be told from the fields of the answer.
    const QJsonObject read = QJsonDocument::fromJson(reply.readAll()).object();
    if (read.value(QLatin1String("janus")).toString() == QLatin1String("error")) {
        const QJsonObject e = read.value(QLatin1String("error")).toObject();
        return QStringLiteral("%1 %2").arg(e.value(QLatin1String("code")).toInt()).arg(e.value(QLatin1String("reason")).toString());
    }
    if (answer) {
        *answer = read;
    }
    return {};
}

// Requests to Janus through `network`, each waited for in a loop of its own: the thread that
// asks has no event loop of its own running.
Post postThrough(QNetworkAccessManager& network, int timeoutMs)
{
    return [&network, timeoutMs](const QUrl& url, QJsonObject request, QString* error) {
        std::unique_ptr<QNetworkReply> reply(send(network, timeoutMs, url, std::move(request)));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has finished already will not emit the signal again, and the loop would
        // then never quit.
        if (!reply->isFinished()) {
            loop.exec();
        }
        QJsonObject answer;
        const QString failure = failureOf(*reply, &answer);
        if (!failure.isEmpty()) {
            if (error) {
                *error = failure;
            }
            return QJsonObject();
        }
        return answer;
    };
}

// The same for requests that go out together (over as many connections as the network manager
// opens to one server) and are waited for together.
PostAll postAllThrough(QNetworkAccessManager& network, int timeoutMs)
{
    return [&network, timeoutMs](const QList<QPair<QUrl, QJsonObject>>& requests) {
        std::vector<std::unique_ptr<QNetworkReply>> replies;
        QEventLoop loop;
        const auto allFinished = [&] { return std::all_of(replies.cbegin(), replies.cend(), [](const auto& reply) { return reply->isFinished(); }); };
        for (const auto& [url, request] : requests) {
            replies.emplace_back(send(network, timeoutMs, url, request));
        }
        for (const std::unique_ptr<QNetworkReply>& reply : replies) {
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
                // Runs for every reply, but quits only with the last: with three requests the
                // first two signals leave the loop running.
                if (allFinished()) {
                    loop.quit();
                }
            });
        }
        if (!allFinished()) {
            loop.exec();
        }
        QStringList failures;
        for (const std::unique_ptr<QNetworkReply>& reply : replies) {
            failures.append(failureOf(*reply, nullptr));
        }
        return failures;
    };
}

// Runs `work` on a thread of its own that talks to Janus through one network manager, and waits
// for it: the caller's thread may have no event loop running (a request handler of the call
// server).
void onWorker(int timeoutMs, const std::function<void(const Post& post)>& work)
{
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // Made inside the thread, since a network manager may only be used on the thread it
        // belongs to.
        QNetworkAccessManager network;
        work(postThrough(network, timeoutMs));
    }));
    worker->start();
    worker->wait();
}

// The id of a new session or handle, or 0 when the answer is empty or carries none; callers take 0
// as failure. Going through double is exact up to 2^53.
qint64 idOf(const QJsonObject& answer)
{
    return static_cast<qint64>(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
}

} // namespace

JanusRooms::JanusRooms(JanusAdminSettings settings)
    : m_settings(std::move(settings))
{
}

// Text for pins, secrets and transactions from the system's generator, in the URL-safe alphabet
// without padding. For 9 bytes, fillRange writes two 32-bit words (8 bytes), the loop adds byte 8,
// and Base64 makes 12 characters of them.
QString JanusRooms::randomText(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), bytes / 4);
    for (int i = bytes / 4 * 4; i < bytes; ++i) {
        random[i] = char(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// One request in a session of its own. The result stays empty if no session or handle could be
// had; a refusal by the plugin comes back as its data, with `error` set as well, so callers can
// still read `error_code`.
QJsonObject JanusRooms::videoRoom(const QJsonObject& body, QString* error)
{
    QJsonObject data;
    inVideoRoom([&](const Ask& ask) { data = ask(body); }, error);
    return data;
}

// A session of its own per piece of work: nothing to keep alive between calls.
void JanusRooms::inVideoRoom(const std::function<void(const Ask& ask)>& work, QString* error)
{
    // Each request to this API needs the secret, the closing destroy included.
    const auto with = [this](QJsonObject request) {
        request.insert(QStringLiteral("apisecret"), m_settings.apiSecret);
        return request;
    };
    onWorker(m_settings.timeoutMs, [&](const Post& post) {
        const qint64 session = idOf(post(m_settings.api, with({ { QStringLiteral("janus"), QStringLiteral("create") } }), error));
        if (session == 0) {
            return;
        }
        QUrl sessionUrl = m_settings.api;
        sessionUrl.setPath(m_settings.api.path() + QLatin1Char('/') + QString::number(session));
        const qint64 handle = idOf(post(sessionUrl,
            with({ { QStringLiteral("janus"), QStringLiteral("attach") }, { QStringLiteral("plugin"), kVideoRoom } }), error));
        if (handle != 0) {
            QUrl handleUrl = sessionUrl;
            handleUrl.setPath(sessionUrl.path() + QLatin1Char('/') + QString::number(handle));
            work([&](const QJsonObject& body) {
                const QJsonObject answer
                    = post(handleUrl, with({ { QStringLiteral("janus"), QStringLiteral("message") }, { QStringLiteral("body"), body } }), error);
                const QJsonObject data = answer.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
                // The plugin reports its errors inside an answer that Janus itself counts as a
                // success, so failureOf has let it pass.
                if (data.contains(QLatin1String("error_code")) && error) {
                    *error = QStringLiteral("%1 %2").arg(data.value(QLatin1String("error_code")).toInt()).arg(data.value(QLatin1String("error")).toString());
                }
                return data;
            });
        }
        // Also reached when attaching failed, so the session does not linger. The null error keeps
        // a failed clean-up from overwriting the outcome of the work.
        post(sessionUrl, with({ { QStringLiteral("janus"), QStringLiteral("destroy") } }), nullptr);
    });
}

// One request to the root of the admin API. An empty object means failure, which addToken and
// removeToken use as their only test.
QJsonObject JanusRooms::admin(const QJsonObject& request, QString* error)
{
    QJsonObject withSecret = request;
    withSecret.insert(QStringLiteral("admin_secret"), m_settings.adminSecret);
    QJsonObject answer;
    onWorker(m_settings.timeoutMs, [&](const Post& post) { answer = post(m_settings.admin, withSecret, error); });
    return answer;
}

std::optional<RoomSecrets> JanusRooms::createRoom(const QStringList& tokens, QString* error)
{
    RoomSecrets room;
    // Ids as large as a JSON number carries exactly: nobody finds a room by counting.
    room.room = qint64(QRandomGenerator::system()->bounded(quint64(1) << 52)) + 1;
    room.pin = randomText();
    room.secret = randomText();
    // An id that is already taken makes the creation fail like any other refusal; no second id is
    // tried.
    if (!openRoom(room, tokens, error)) {
        return std::nullopt;
    }
    return room;
}

// Three outcomes: true or false as the server answered, and no value when it could not be asked.
// Callers must not take the missing value for a missing room.
std::optional<bool> JanusRooms::exists(const RoomSecrets& room, QString* error)
{
    const QJsonObject data = videoRoom({ { QStringLiteral("request"), QStringLiteral("exists") }, { QStringLiteral("room"), room.room } }, error);
    if (!data.contains(QLatin1String("exists"))) {
        return std::nullopt;
    }
    return data.value(QLatin1String("exists")).toBool();
}

// Brings back a known room under its old id, pin and secret. The tokens are registered with the
// server before the room that lists them is opened; the first that fails stops it, and those added
// before it stay registered.
bool JanusRooms::restore(const RoomSecrets& room, const QStringList& tokens, QString* error)
{
    for (const QString& token : tokens) {
        if (!addToken(token, error)) {
            return false;
        }
    }
    return openRoom(room, tokens, error);
}

// Shared by createRoom and restore. Only the answer "created" counts, so a room that exists
// already gives false.
bool JanusRooms::openRoom(const RoomSecrets& room, const QStringList& tokens, QString* error)
{
    QJsonObject body {
        { QStringLiteral("request"), QStringLiteral("create") },
        { QStringLiteral("room"), room.room },
        { QStringLiteral("secret"), room.secret },
        { QStringLiteral("pin"), room.pin },
        { QStringLiteral("is_private"), true },
        { QStringLiteral("allowed"), QJsonArray::fromStringList(tokens) },
        { QStringLiteral("publishers"), 32 },
        { QStringLiteral("audiocodec"), QStringLiteral("opus") },
        { QStringLiteral("videocodec"), QStringLiteral("vp8") },
    };
    // Sent only when one is configured.
    if (!m_settings.adminKey.isEmpty()) {
        body.insert(QStringLiteral("admin_key"), m_settings.adminKey);
    }
    return videoRoom(body, error).value(QLatin1String("videoroom")).toString() == QLatin1String("created");
}

bool JanusRooms::destroyRoom(const RoomSecrets& room, QString* error)
{
    const QJsonObject data = videoRoom({ { QStringLiteral("request"), QStringLiteral("destroy") }, { QStringLiteral("room"), room.room },
                                           { QStringLiteral("secret"), room.secret } },
        error);
    // A room that is not there is as good as destroyed, so a repeated call succeeds. `error` may
    // then still hold the plugin's text: go by the return value.
    const int code = data.value(QLatin1String("error_code")).toInt();
    return data.value(QLatin1String("videoroom")).toString() == QLatin1String("destroyed") || code == kErrorNoSuchRoom;
}

bool JanusRooms::allow(const RoomSecrets& room, const QString& token, bool allowed, QString* error)
{
    const QJsonObject data = videoRoom({ { QStringLiteral("request"), QStringLiteral("allowed") }, { QStringLiteral("room"), room.room },
                                           { QStringLiteral("secret"), room.secret },
                                           { QStringLiteral("action"), allowed ? QStringLiteral("add") : QStringLiteral("remove") },
                                           { QStringLiteral("allowed"), QJsonArray { token } } },
        error);
    return data.value(QLatin1String("videoroom")).toString() == QLatin1String("success");
}

// Changes `room` in place, and only on success; the worker is joined before this returns, so the
// reference stays valid throughout.
bool JanusRooms::renewPin(RoomSecrets& room, QString* error)
{
    bool ok = false;
    inVideoRoom([&](const Ask& ask) { ok = editPin(ask, room); }, error);
    return ok;
}

bool JanusRooms::editPin(const Ask& ask, RoomSecrets& room)
{
    // Held apart until the server confirms it. Written into `room` earlier, a refused edit would
    // leave the caller with a pin that does not open the room.
    const QString pin = randomText();
    const QJsonObject data = ask({ { QStringLiteral("request"), QStringLiteral("edit") }, { QStringLiteral("room"), room.room },
        { QStringLiteral("secret"), room.secret }, { QStringLiteral("new_pin"), pin } });
    if (data.value(QLatin1String("videoroom")).toString() != QLatin1String("edited")) {
        return false;
    }
    room.pin = pin;
    return true;
}

bool JanusRooms::endSessionsOf(const QString& token, QString* error)
{
    // Sessions opened without a token report an empty one, so there is nothing to look for.
    if (token.isEmpty()) {
        return true;
    }
    // With no rooms given, mayStay lets every handle stay, and only sessions that carry the token
    // are ended.
    return keepRooms({}, { token }, error);
}

// `rooms` maps a room to its members' tokens, and each token to the feed ids its holder may
// publish. With room 7 holding token "a" with ids 1 and 2, a publisher in room 7 with token "a"
// and id 3 must go, as must anyone there with token "b"; a subscriber with token "a" stays, and so
// does everyone in room 8.
bool JanusRooms::mayStay(const QJsonObject& info, const KeptRooms& rooms)
{
    const QJsonObject joined = info.value(QLatin1String("plugin_specific")).toObject();
    const qint64 room = joined.value(QLatin1String("room")).toInteger();
    const auto kept = rooms.constFind(room);
    // A handle in no room, or in a room not listed, is none of the caller's business and is left
    // alone.
    if (room == 0 || kept == rooms.cend()) {
        return true;
    }
    const auto member = kept->constFind(info.value(QLatin1String("token")).toString());
    if (member == kept->cend()) {
        return false;
    }
    // A feed is shown as its publisher's by its id: one under an id not the holder's would pass
    // for another member.
    if (joined.value(QLatin1String("type")).toString() == QLatin1String("publisher")) {
        return member->contains(joined.value(QLatin1String("id")).toInteger());
    }
    return true;
}

// The admin API, one request at a time on a worker's thread.
class AdminAsk {
public:
    AdminAsk(const JanusAdminSettings& settings, const Post& post)
        : m_settings(settings)
        , m_post(post)
    {
    }

    QJsonObject operator()(const QString& path, const QString& what, QString* failure) const
    {
        const auto [url, body] = request(m_settings, path, what);
        return m_post(url, body, failure);
    }

    // Where a request of the admin API goes, and its body.
    static QPair<QUrl, QJsonObject> request(const JanusAdminSettings& settings, const QString& path, const QString& what)
    {
        QUrl url = settings.admin;
        url.setPath(settings.admin.path() + path);
        return { url, { { QStringLiteral("janus"), what }, { QStringLiteral("admin_secret"), settings.adminSecret } } };
    }

    // What ended by itself meanwhile needs no ending.
    static bool gone(const QString& failure)
    {
        return failure.startsWith(QString::number(kErrorNoSuchSession)) || failure.startsWith(QString::number(kErrorNoSuchHandle));
    }

    // pathOf(5) gives "/5" for a session, pathOf(5, 9) gives "/5/9" for a handle in it; 0 stands
    // for no handle.
    static QString pathOf(qint64 session, qint64 handle = 0)
    {
        return QLatin1Char('/') + QString::number(session) + (handle != 0 ? QLatin1Char('/') + QString::number(handle) : QString());
    }

    // Ends one handle unless it may stay; false when that could not be told or done.
    bool keep(qint64 session, qint64 handle, const KeptRooms& rooms, QString* error) const
    {
        QString failure;
        const QJsonObject info = (*this)(pathOf(session, handle), QStringLiteral("handle_info"), &failure).value(QLatin1String("info")).toObject();
        if (!failure.isEmpty()) {
            return fail(failure, error);
        }
        if (JanusRooms::mayStay(info, rooms)) {
            return true;
        }
        (*this)(pathOf(session, handle), QStringLiteral("detach_handle"), &failure);
        return fail(failure, error);
    }

    // Returns true when all is well, despite its name: for an empty failure and for something
    // already gone. Otherwise it passes the text on and returns false.
    static bool fail(const QString& failure, QString* error)
    {
        if (failure.isEmpty() || gone(failure)) {
            return true;
        }
        if (error) {
            *error = failure;
        }
        return false;
    }

private:
    const JanusAdminSettings& m_settings;
    const Post& m_post;
};

namespace {

// Goes through every session of the media server (see JanusRooms::keepRooms); gives up between
// sessions once `stop` is set.
bool lookThrough(const AdminAsk& ask, const KeptRooms& rooms, const QStringList& withdrawn, QString* error, const std::atomic_bool* stop = nullptr)
{
    const QJsonObject sessions = ask(QString(), QStringLiteral("list_sessions"), error);
    // An empty list is a valid answer, a missing one is not: without it nothing can be said about
    // any session.
    if (!sessions.contains(QLatin1String("sessions"))) {
        return false;
    }
    bool ok = true;
    for (const QJsonValue& sessionValue : sessions.value(QLatin1String("sessions")).toArray()) {
        if (stop && *stop) {
            // Leaves `error` empty, so JanusKeeper::report stays silent about a look that was cut
            // short by shutting down.
            return false;
        }
        const qint64 session = sessionValue.toInteger();
        QString failure;
        const QJsonArray handles = ask(AdminAsk::pathOf(session), QStringLiteral("list_handles"), &failure).value(QLatin1String("handles")).toArray();
        QList<qint64> ending;
        bool withdrawnToken = false;
        for (const QJsonValue& handleValue : handles) {
            const qint64 handle = handleValue.toInteger();
            QString lookFailure;
            const QJsonObject info = ask(AdminAsk::pathOf(session, handle), QStringLiteral("handle_info"), &lookFailure)
                                         .value(QLatin1String("info"))
                                         .toObject();
            if (!lookFailure.isEmpty()) {
                failure = lookFailure;
                continue;
            }
            const QString token = info.value(QLatin1String("token")).toString();
            if (!token.isEmpty() && withdrawn.contains(token)) {
                withdrawnToken = true;
                // The remaining handles need no look, and those collected in `ending` no
                // detaching, since destroying the session takes them all with it.
                break;
            }
            if (!JanusRooms::mayStay(info, rooms)) {
                ending.append(handle);
            }
        }
        if (withdrawnToken) {
            // The session was opened with a key that is withdrawn: all of it was the leaver's.
            failure.clear();
            ask(AdminAsk::pathOf(session), QStringLiteral("destroy_session"), &failure);
        } else {
            for (qint64 handle : std::as_const(ending)) {
                QString endFailure;
                ask(AdminAsk::pathOf(session, handle), QStringLiteral("detach_handle"), &endFailure);
                if (!AdminAsk::fail(endFailure, nullptr)) {
                    failure = endFailure;
                }
            }
        }
        // A session that could not be looked at may hold what has to end.
        if (!AdminAsk::fail(failure, error)) {
            ok = false;
        }
    }
    return ok;
}

// Ends sessions whole and handles alone; false with `error` when one of them stays.
bool endThrough(const AdminAsk& ask, const QList<qint64>& sessions, const QList<HandleId>& handles, QString* error)
{
    bool ok = true;
    for (qint64 session : sessions) {
        QString failure;
        ask(AdminAsk::pathOf(session), QStringLiteral("destroy_session"), &failure);
        // fail comes first so that it runs even after an earlier failure; `ok && fail(...)` would
        // skip it and lose the later text. `error` ends up with the last failure.
        ok = AdminAsk::fail(failure, error) && ok;
    }
    for (const HandleId& handle : handles) {
        // Destroying its session has ended this handle already.
        if (sessions.contains(handle.first)) {
            continue;
        }
        QString failure;
        ask(AdminAsk::pathOf(handle.first, handle.second), QStringLiteral("detach_handle"), &failure);
        ok = AdminAsk::fail(failure, error) && ok;
    }
    return ok;
}

} // namespace

// Goes through the whole server, with one request per handle besides those per session, and blocks
// the caller meanwhile; JanusKeeper::keepRooms does the same in the background.
bool JanusRooms::keepRooms(const KeptRooms& rooms, const QStringList& withdrawn, QString* error)
{
    bool ok = false;
    onWorker(m_settings.timeoutMs, [&](const Post& post) { ok = lookThrough(AdminAsk(m_settings, post), rooms, withdrawn, error); });
    return ok;
}

bool JanusRooms::end(const QList<qint64>& sessions, const QList<HandleId>& handles, QString* error)
{
    // Spares starting a thread for nothing.
    if (sessions.isEmpty() && handles.isEmpty()) {
        return true;
    }
    bool ok = false;
    onWorker(m_settings.timeoutMs, [&](const Post& post) { ok = endThrough(AdminAsk(m_settings, post), sessions, handles, error); });
    return ok;
}

bool JanusRooms::keepHandle(qint64 session, qint64 handle, const KeptRooms& rooms, QString* error)
{
    bool ok = false;
    onWorker(m_settings.timeoutMs, [&](const Post& post) { ok = AdminAsk(m_settings, post).keep(session, handle, rooms, error); });
    return ok;
}

bool JanusRooms::addToken(const QString& token, QString* error)
{
    return !admin({ { QStringLiteral("janus"), QStringLiteral("add_token") }, { QStringLiteral("token"), token },
                      { QStringLiteral("plugins"), QJsonArray { kVideoRoom } } },
        error)
                .isEmpty();
}

bool JanusRooms::removeToken(const QString& token, QString* error)
{
    return !admin({ { QStringLiteral("janus"), QStringLiteral("remove_token") }, { QStringLiteral("token"), token } }, error).isEmpty();
}

// ---- JanusKeeper ---------------------------------------------------------------------------------

namespace {

// Sessions one worker ends together: requests under way at once over its connections.
constexpr int kBulkBatch = 24;

} // namespace

// What the threads share. `lock` guards all of it except `stop`, which is atomic because
// lookThrough reads it between sessions without the lock.
struct JanusKeeper::Queue {
    using Job = std::function<void(const AdminAsk&)>;
    std::mutex lock;
    // One condition per lane: the thread that only ends what must end now is never woken for
    // work it would leave, which would leave that work waiting for the next wake-up.
    std::condition_variable nowWake;
    std::condition_variable workWake;
    std::condition_variable readyWake;
    // What must end now, taken before anything else.
    std::deque<Job> now;
    std::deque<Job> jobs;
    // Sessions to end in bulk: each once, in the order first named.
    std::deque<qint64> bulkOrder;
    // The sessions that still have to end; `bulkOrder` only gives their order and may name some
    // that have left this set.
    std::unordered_set<qint64> bulk;
    int running = 0;
    int ready = 0;
    bool looking = false;
    // The thread for what must end now waits for it: it takes the first such job, the other
    // threads what is left.
    bool urgentWaiting = false;
    std::atomic_bool stop = false;

    // While the urgent thread waits, one job is reserved for it: with one job in `now` the others
    // see none, with two they may take one. Once it is busy, a single job is enough for them.
    bool nowForOthers() const { return now.size() > (urgentWaiting ? 1U : 0U); }
    bool workForOthers() const { return nowForOthers() || !jobs.empty() || !bulk.empty(); }
};

JanusKeeper::JanusKeeper(JanusAdminSettings settings, Report report, int threads)
    : m_settings(std::move(settings))
    , m_report(std::move(report))
    , m_queue(std::make_unique<Queue>())
{
    // One thread takes only what must end now, so that it never waits behind other work.
    m_threads.emplace_back(QThread::create([this] { serve(true); }));
    m_threads.back()->start();
    // At least one general thread runs even if `threads` is 0 or less, since `jobs` and `bulk` are
    // not served by the urgent one.
    for (int i = 0; i < std::max(threads, 1); ++i) {
        m_threads.emplace_back(QThread::create([this] { serve(false); }));
        m_threads.back()->start();
    }
    // Ready when every thread waits in its lane: what must end now goes to its own thread from
    // the first job on.
    std::unique_lock<std::mutex> guard(m_queue->lock);
    // A thread counts itself ready and goes to wait without letting go of the lock in between, so
    // the full count proves that all of them are waiting and `urgentWaiting` is set.
    m_queue->readyWake.wait(guard, [this] { return m_queue->ready == int(m_threads.size()); });
}

// Work not yet begun is dropped, work under way is finished. The jobs hold `this`, so the threads
// have to be joined before any member goes away.
JanusKeeper::~JanusKeeper()
{
    {
        const std::lock_guard<std::mutex> guard(m_queue->lock);
        // Set under the lock although it is atomic: a thread that has just tested its condition
        // but not yet gone to sleep would otherwise miss the wake-up.
        m_queue->stop = true;
        m_queue->now.clear();
        m_queue->jobs.clear();
        m_queue->bulk.clear();
        m_queue->bulkOrder.clear();
    }
    m_queue->nowWake.notify_all();
    m_queue->workWake.notify_all();
    for (const std::unique_ptr<QThread>& thread : m_threads) {
        thread->wait();
    }
}

// The loop of each thread, with its own network manager. It takes one piece of work under the lock
// and does it without: urgent jobs first, then ordinary ones, then a batch of sessions.
void JanusKeeper::serve(bool nowOnly)
{
    QNetworkAccessManager network;
    const Post post = postThrough(network, m_settings.timeoutMs);
    const PostAll postAll = postAllThrough(network, m_settings.timeoutMs);
    const AdminAsk ask(m_settings, post);
    Queue& queue = *m_queue;
    bool first = true;
    for (;;) {
        Queue::Job job;
        QList<qint64> batch;
        bool wakeOthers = false;
        {
            std::unique_lock<std::mutex> guard(queue.lock);
            if (first) {
                first = false;
                ++queue.ready;
                queue.readyWake.notify_all();
            }
            if (nowOnly) {
                queue.urgentWaiting = true;
                queue.nowWake.wait(guard, [&] { return queue.stop || !queue.now.empty(); });
                // Reset before the work left is counted below, so that jobs beyond the one taken
                // here are offered to the other threads.
                queue.urgentWaiting = false;
            } else {
                queue.workWake.wait(guard, [&] { return queue.stop || queue.workForOthers(); });
            }
            if (queue.stop) {
                return;
            }
            if (nowOnly || queue.nowForOthers()) {
                job = std::move(queue.now.front());
                queue.now.pop_front();
            } else if (!queue.jobs.empty()) {
                job = std::move(queue.jobs.front());
                queue.jobs.pop_front();
            } else {
                // With 50 sessions waiting, three rounds take 24, 24 and 2, possibly on different
                // threads.
                while (batch.size() < kBulkBatch && !queue.bulkOrder.empty()) {
                    const qint64 session = queue.bulkOrder.front();
                    queue.bulkOrder.pop_front();
                    // Gone from the set: taken to end now meanwhile.
                    if (queue.bulk.erase(session) > 0) {
                        batch.append(session);
                    }
                }
                // Whatever is left in the order then names only sessions taken out by end().
                if (queue.bulk.empty()) {
                    queue.bulkOrder.clear();
                }
            }
            // Counted under the same lock that took the work out, so idle() never sees it neither
            // queued nor running.
            ++queue.running;
            // What this thread was not woken for, or left for the others, is passed on.
            wakeOthers = queue.workForOthers();
        }
        if (wakeOthers) {
            queue.workWake.notify_one();
        }
        if (job) {
            // The lock must not be held here: jobs such as the one of keepRooms take it
            // themselves.
            job(ask);
        } else if (!batch.isEmpty()) {
            endTogether(postAll, batch);
        }
        const std::lock_guard<std::mutex> guard(queue.lock);
        --queue.running;
    }
}

// Gives one report for the whole batch, however many fail: with two of 24 staying it says so once,
// along with the text of the last failure. Sessions that were gone already are not counted.
void JanusKeeper::endTogether(const PostAll& postAll, const QList<qint64>& sessions) const
{
    QList<QPair<QUrl, QJsonObject>> requests;
    for (qint64 session : sessions) {
        requests.append(AdminAsk::request(m_settings, AdminAsk::pathOf(session), QStringLiteral("destroy_session")));
    }
    int staying = 0;
    QString error;
    for (const QString& failure : postAll(requests)) {
        if (!AdminAsk::fail(failure, &error)) {
            ++staying;
        }
    }
    if (staying > 0) {
        report(QStringLiteral("%1 media sessions stay").arg(staying), error);
    }
}

void JanusKeeper::enqueue(std::function<void(const AdminAsk&)> job, bool now)
{
    bool wakeOthers = true;
    {
        const std::lock_guard<std::mutex> guard(m_queue->lock);
        (now ? m_queue->now : m_queue->jobs).push_back(std::move(job));
        if (now) {
            // A lone urgent job goes to the waiting urgent thread only. A second one, or one that
            // arrives while that thread is busy, wakes a general thread too.
            wakeOthers = m_queue->nowForOthers();
        }
    }
    if (now) {
        m_queue->nowWake.notify_one();
    }
    if (wakeOthers) {
        m_queue->workWake.notify_one();
    }
}

// Called on the worker threads, possibly on several at once, so the callback has to cope with
// that.
void JanusKeeper::report(const QString& what, const QString& error) const
{
    if (m_report && !error.isEmpty()) {
        m_report(what, error);
    }
}

void JanusKeeper::end(const QList<qint64>& sessions, const QList<HandleId>& handles)
{
    if (!sessions.isEmpty()) {
        // Named to end now: not a second time in bulk.
        const std::lock_guard<std::mutex> guard(m_queue->lock);
        for (qint64 session : sessions) {
            // Its entry in `bulkOrder` stays and is skipped when its turn comes, which spares a
            // search through the deque.
            m_queue->bulk.erase(session);
        }
    }
    // One job for each, so that several threads can share them and one slow answer does not hold
    // up the rest. If a batch already under way ends the same session, the "no such session"
    // answer counts as done.
    for (qint64 session : sessions) {
        enqueue([this, session](const AdminAsk& ask) {
            QString error;
            endThrough(ask, { session }, {}, &error);
            report(QStringLiteral("a media session stays"), error);
        }, true);
    }
    for (const HandleId& handle : handles) {
        enqueue([this, handle](const AdminAsk& ask) {
            QString error;
            endThrough(ask, {}, { handle }, &error);
            report(QStringLiteral("a handle in a media room stays"), error);
        }, true);
    }
}

void JanusKeeper::endInBulk(const QList<qint64>& sessions)
{
    if (sessions.isEmpty()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(m_queue->lock);
        for (qint64 session : sessions) {
            // A session still waiting is not queued twice. One that has left the set may be added
            // again: the first of its entries in the order takes it, the other is skipped.
            if (m_queue->bulk.insert(session).second) {
                m_queue->bulkOrder.push_back(session);
            }
        }
    }
    // Wakes all the general threads, since each takes only one batch at a time.
    m_queue->workWake.notify_all();
}

void JanusKeeper::run(std::function<void()> work)
{
    enqueue([work = std::move(work)](const AdminAsk&) { work(); });
}

void JanusKeeper::keepHandle(qint64 session, qint64 handle, const KeptRooms& rooms)
{
    // Copies `rooms`, because the job runs after the caller has gone on.
    enqueue([this, session, handle, rooms](const AdminAsk& ask) {
        QString error;
        ask.keep(session, handle, rooms, &error);
        report(QStringLiteral("a handle in a media room could not be looked at"), error);
    }, true);
}

// True means that the look is queued, not that it went well. False means that one is queued or
// under way already or the keeper is stopping, so calls made faster than the server can be gone
// through do not pile up.
bool JanusKeeper::keepRooms(const KeptRooms& rooms)
{
    {
        const std::lock_guard<std::mutex> guard(m_queue->lock);
        if (m_queue->looking || m_queue->stop) {
            return false;
        }
        m_queue->looking = true;
    }
    enqueue([this, rooms](const AdminAsk& ask) {
        QString error;
        if (!lookThrough(ask, rooms, {}, &error, &m_queue->stop)) {
            report(QStringLiteral("the media rooms could not be gone through"), error);
        }
        const std::lock_guard<std::mutex> guard(m_queue->lock);
        // Cleared whether the look succeeded or not; otherwise no further one could ever be
        // queued.
        m_queue->looking = false;
    });
    return true;
}

// True only for the moment of asking, as other threads may queue work right after.
bool JanusKeeper::idle() const
{
    const std::lock_guard<std::mutex> guard(m_queue->lock);
    return m_queue->now.empty() && m_queue->jobs.empty() && m_queue->bulk.empty() && m_queue->running == 0 && !m_queue->looking;
}

int JanusKeeper::waitingInBulk() const
{
    const std::lock_guard<std::mutex> guard(m_queue->lock);
    // Counts the set and not the order, which may hold skipped or double entries. Batches already
    // taken are no longer included.
    return int(m_queue->bulk.size());
}

} // namespace media
