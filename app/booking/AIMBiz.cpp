// The connection layer of the booking client: base URL, token registration, requests and the
// reply envelope.

#include "booking/AIMBiz.h"

#include "booking/AIMBizSupport.h"
#include "booking/BookingTexts.h"
#include "booking/ClockTime.h"
#include "shell/AppNotifications.h"
#include "shell/SettingsKeys.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/DictionaryUtil.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <algorithm>

namespace booking {

namespace {

// What the client remembers between calls, kept in one struct so that resetForTesting() can put it
// all back by assigning a fresh value.
struct ClientState {
    QString baseURL;
    bool admin = false;
    QString reminderText = QStringLiteral("");
    QVariant resourceId;
    // One registration at a time; a call meanwhile asks for one more run after it.
    bool registering = false;
    // A flag and not a count: however many calls arrive during one registration, they lead to one
    // further run.
    bool registerAgain = false;
    // At most one retry waits; a newer registration makes a waiting one stale.
    bool retryPending = false;
    quint64 retryGeneration = 0;
    // Moves on at every logout: answers to the old session's requests are dropped.
    quint64 sessionGeneration = 0;
};

ClientState& state()
{
    static ClientState s;
    return s;
}

// The flag is stored before the notification goes out, so an observer that asks isAdmin() reads
// the new value.
void setAdmin(bool admin)
{
    if (state().admin == admin) {
        return;
    }
    state().admin = admin;
    corvanel::NotificationCenter::defaultCenter().post(kNotifyAIMAdminChanged);
}

// Lets a URL that names its scheme's usual port match one that leaves the port out.
int defaultPort(const QString& scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

} // namespace

void diag(const QString& text)
{
    if (CLNCommonConfig::getDebugMode()) {
        corvanel::Logger::instance().diagnostic(QStringLiteral("Common框架: ") + text);
    }
}

// Scheme, host and port must all agree. With an https base that names no port, an https URL on
// port 443 of that host matches; the same host on 8443 or over http does not.
bool isBookingServerURL(const QUrl& url)
{
    const QUrl base(AIMBiz::_meetingClient());
    const QString scheme = url.scheme().toLower();
    return url.isValid() && base.isValid() && !url.host().isEmpty() && scheme == base.scheme().toLower()
        && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
        && url.port(defaultPort(scheme)) == base.port(defaultPort(base.scheme().toLower()));
}

// GET and POST requests both end here. A missing task, a task error and a null reply all reach the
// callback as an invalid QVariant, so a caller can judge failure from the reply alone.
CLNRequestTaskPtr send(CLNRequest request, AIMBiz::RawResult result)
{
    const QUrl target(request.url);
    // The session's token is for the booking server alone, never for a host a reply names.
    if (isBookingServerURL(target)) {
        request.headers.append({ QByteArrayLiteral("token"), CLNCommonConfig::currentUserToken().toUtf8() });
    }
    request.timeoutMs = corvanel::Clock::scaled(AIMBiz::kRequestTimeoutMs);
    // A serializer the caller has set stays; JSON is the default.
    if (!request.responseSerializer) {
        request.responseSerializer = CLNCommonNetwork::_createJsonSerializer();
    }
    return CLNCommonNetwork::startRequest(std::move(request),
        [result = std::move(result)](const CLNRequestTaskPtr& task, const QVariant& reply) {
            if (!task || task->hasError() || corvanel::json::isNull(reply)) {
                diag(QStringLiteral("[operation error] =%1").arg(task ? task->errorString() : QString()));
                if (result) {
                    result(task, QVariant());
                }
                return;
            }
            // The description leaves out the query (the session's token); bodies stay out of the
            // log, as meeting messages carry answer links.
            diag(QStringLiteral("请求[%1]返回的结果是：status=%2")
                     .arg(task->description(),
                         corvanel::json::toString(
                             corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("status")))));
            if (result) {
                result(task, reply);
            }
        });
}

CLNRequest formRequest(CLNRequest::Method method, const QString& path, const QVariantMap& parameters)
{
    CLNRequest request;
    request.method = method;
    request.encoding = CLNRequest::Encoding::Form;
    // Resolved before the parameters, because the check below compares the absolute URL with the
    // base.
    request.url = AIMBiz::_absURLFromPath(path);
    // POST parameters always carry the session (the wrapper keeps what the caller set), but
    // only towards the booking server.
    request.parameters = method == CLNRequest::Method::Post && isBookingServerURL(QUrl(request.url))
        ? corvanel::dictionaryWithRequestParam(parameters)
        : parameters;
    return request;
}

// Qt's == treats a null and an empty string as equal, so only isNull() can tell them apart here.
QString notEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QString failureText(const QString& msg)
{
    return msg.isNull() ? QStringLiteral("") : msg;
}

} // namespace booking

using namespace booking;

// ---- base URL -------------------------------------------------------------------------------------

void AIMBiz::changeServerAddr(const QString& address)
{
    // Trimming and the final slash come before the check, so the text that is checked is also the
    // text that is stored. StrictMode makes a malformed address invalid where the default mode
    // would try to repair it.
    QString normalised = address.trimmed();
    if (!normalised.endsWith(QLatin1Char('/'))) {
        normalised += QLatin1Char('/');
    }
    const QUrl url(normalised, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        corvanel::logWarning(
            QStringLiteral("AIMBiz: the booking server address is not an http(s) URL; kept the old one"));
        return;
    }
    auto& defaults = corvanel::UserDefaults::standard();
    defaults.setValue(QString::fromLatin1(settings::kMeeting5ServerAddr), normalised);
    defaults.synchronize();
    // Must be set before the registration, whose path is joined to this value as the request is
    // built. If a registration to the old address is still running, the call below only asks for
    // another run, which then goes to the new one.
    state().baseURL = normalised;
    registToken2MeetingWithBlock({});
}

QString AIMBiz::_meetingClient()
{
    ClientState& s = state();
    // While the common library has no server URL either, the value stays empty and the next call
    // asks again.
    if (s.baseURL.isEmpty()) {
        s.baseURL = CLNCommonConfig::serverURL();
    }
    return s.baseURL;
}

QString AIMBiz::_absURLFromPath(const QString& path)
{
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"))) {
        return path;
    }
    // The join adds only the slash that ends the base, so paths are given without a leading one,
    // as in "iwork/login/clnTokenIn".
    QString base = _meetingClient();
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return base + path;
}

QString AIMBiz::_userIdWithDomain()
{
    return QStringLiteral("%1@%2").arg(
        CLNCommonConfig::currentUserId(), CLNCommonConfig::currentUserDomain());
}

// ---- registration ---------------------------------------------------------------------------------

void AIMBiz::registToken2MeetingWithBlock(const std::function<void()>&)
{
    // The answer below ends in one of four ways: it is dropped, it starts the run that was asked
    // for meanwhile, it loads the session's values, or it schedules a retry.
    ClientState& s = state();
    if (s.registering) {
        s.registerAgain = true;
        return;
    }
    s.registering = true;
    s.retryPending = false; // this run takes the waiting retry's place
    // Captured by value, so the answer can tell whether a logout has happened since the request
    // was sent.
    const quint64 session = s.sessionGeneration;
    commonPostRequest(QStringLiteral("iwork/login/clnTokenIn"), corvanel::dictionaryWithRequestParam({}),
        [session](const CLNRequestTaskPtr&, const QVariant& reply) {
            ClientState& s = state();
            // Cleared before anything else, or the rerun below would stop at the guard above and
            // no registration could start again.
            s.registering = false;
            // An answer for a session that has ended sets nothing; a registration asked for
            // meanwhile (the next session's) runs now.
            if (s.registerAgain || session != s.sessionGeneration) {
                if (!s.registerAgain) {
                    return;
                }
                // The address or the session changed while this one ran: register with the new.
                s.registerAgain = false;
                registToken2MeetingWithBlock({});
                return;
            }
            // Success is judged by a non-null "data", not by "status". A failed request arrives as
            // an invalid reply, fails the type test and so takes the retry path as well.
            const QVariantMap map = reply.toMap();
            if (reply.typeId() == QMetaType::QVariantMap
                && corvanel::hasNoNullKey(map, QStringLiteral("data"))) {
                const QVariantMap data
                    = corvanel::objectForKeyNullSafeDictionary(map, QStringLiteral("data"));
                // A roleId other than 4 clears the flag, so registering again can also take the
                // administrator role away.
                setAdmin(
                    corvanel::json::toInt(corvanel::objectForKeyNullSafe(data, QStringLiteral("roleId"))) == 4);
                // Both loads wait for a successful registration but not for each other, so neither
                // may count on the other's value being there.
                getMeetingResourceId();
                getMeetingReminderType();
                return;
            }
            corvanel::Logger::instance().diagnostic(QStringLiteral("初始化会议Token错误，稍后再试"));
            if (s.retryPending) {
                return;
            }
            s.retryPending = true;
            // Each timer keeps its own number. Say a failure schedules retry 5, a new call then
            // clears retryPending, fails too and schedules retry 6: when timer 5 fires it finds a
            // retry pending but the number 6, and leaves the work to timer 6.
            const quint64 generation = ++s.retryGeneration;
            corvanel::Dispatch::after(3000, [generation] {
                ClientState& s = state();
                if (!s.retryPending || generation != s.retryGeneration) {
                    return;
                }
                // Cleared even when nobody is logged in. The chain of retries then ends here, and
                // the next registration has to come from another call.
                s.retryPending = false;
                if (UserConfig::getUserAlreadyLogin()) {
                    registToken2MeetingWithBlock({});
                }
            });
        });
}

void AIMBiz::getMeetingResourceId()
{
    const quint64 session = state().sessionGeneration;
    commonPostRequest(QStringLiteral("iwork/resource/getResourceTypeByType"),
        corvanel::dictionaryWithRequestParam({ { QStringLiteral("type"), 0 } }),
        [session](const CLNRequestTaskPtr&, const QVariant& reply) {
            ClientState& s = state();
            if (session != s.sessionGeneration) {
                return;
            }
            // No reply makes the id unknown again, while a reply without an id stores "4".
            // meetingResourceId() answers "4" in both cases.
            if (corvanel::json::isNull(reply)) {
                s.resourceId = QVariant();
            } else {
                const QVariantMap data
                    = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("data"));
                const QVariant id = corvanel::objectForKeyNullSafe(data, QStringLiteral("id"));
                s.resourceId = corvanel::json::isNull(id) ? QVariant(QStringLiteral("4")) : id;
            }
            corvanel::Logger::instance().diagnostic(
                QStringLiteral("全局的会议ID = %1").arg(corvanel::json::toString(s.resourceId)));
        });
}

void AIMBiz::getMeetingReminderType()
{
    const quint64 session = state().sessionGeneration;
    commonPostRequest(QStringLiteral("iwork/noticeState/getState"), corvanel::dictionaryWithRequestParam({}),
        [session](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (session != state().sessionGeneration) {
                return;
            }
            const QVariantMap data
                = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("data"));
            // A state of 0 turns a channel on, and a missing state counts as 1, which is off. A
            // failed request therefore leaves no channel and an empty text.
            const int emailState = corvanel::json::toInt(
                corvanel::objectForKeyNullSafe(data, QStringLiteral("emailState")), 1);
            const int smsState
                = corvanel::json::toInt(corvanel::objectForKeyNullSafe(data, QStringLiteral("smsState")), 1);
            QStringList channels;
            if (emailState == 0) {
                channels.append(booking::text("邮件"));
            }
            if (smsState == 0) {
                channels.append(booking::text("短信"));
            }
            // With both states 0 the text is "邮件、短信"; with only smsState 0 it is "短信", without a
            // separator.
            state().reminderText = channels.join(booking::text("、"));
            corvanel::Logger::instance().diagnostic(
                QStringLiteral("全局的会议ID = %1").arg(corvanel::json::toString(state().resourceId)));
        });
}

bool AIMBiz::isAdmin()
{
    return state().admin;
}

void AIMBiz::onLogout()
{
    // The base URL and the registering flag stay as they are. A registration still under way keeps
    // the flag until its answer comes, so a call from the next session is noted in registerAgain
    // and runs from that answer.
    ClientState& s = state();
    s.reminderText = QStringLiteral("");
    s.resourceId = QVariant();
    // A retry waiting for the old session must not register the next one's token early.
    s.retryPending = false;
    ++s.retryGeneration;
    ++s.sessionGeneration;
    // Comes last, so that observers of the change find the other values already cleared.
    setAdmin(false);
}

QString AIMBiz::commonReminderText()
{
    return state().reminderText;
}

// The fallback is applied on reading, so callers get a usable id before the first load and after a
// logout too.
QVariant AIMBiz::meetingResourceId()
{
    return corvanel::json::isNull(state().resourceId) ? QVariant(QStringLiteral("4")) : state().resourceId;
}

// ---- requests -------------------------------------------------------------------------------------

CLNRequestTaskPtr AIMBiz::commonGetRequest(
    const QString& path, const QVariantMap& parameters, RawResult result)
{
    return send(formRequest(CLNRequest::Method::Get, path, parameters), std::move(result));
}

CLNRequestTaskPtr AIMBiz::commonPostRequest(
    const QString& path, const QVariantMap& parameters, RawResult result)
{
    // The flag only selects the four-argument overload, which ignores it.
    return commonPostRequest(path, parameters, true, std::move(result));
}

CLNRequestTaskPtr AIMBiz::commonPostRequest(
    const QString& path, const QVariantMap& parameters, bool, RawResult result)
{
    return send(formRequest(CLNRequest::Method::Post, path, parameters), std::move(result));
}

// ---- replies --------------------------------------------------------------------------------------

QString AIMBiz::_checkErrorAndReturnMsg(const QVariant& reply)
{
    // Tested before the type, as an invalid reply is no map either and would otherwise get the
    // wrong text.
    if (corvanel::json::isNull(reply)) {
        return booking::text("服务器没有响应！");
    }
    if (reply.typeId() != QMetaType::QVariantMap) {
        return booking::text("服务器通讯异常");
    }
    const QVariantMap map = reply.toMap();
    const QVariant status = corvanel::objectForKeyNullSafe(map, QStringLiteral("status"));
    // Only status 1 is a failure. A missing status, or any other number, returns the null text
    // that stands for success.
    if (corvanel::json::isNull(status) || corvanel::json::toInt(status) != 1) {
        return {};
    }
    const QVariant msg = corvanel::objectForKeyNullSafe(map, QStringLiteral("msg"));
    // A failure without a message must return an empty text that is not null, or callers would
    // take it for success.
    return corvanel::json::isNull(msg) ? QStringLiteral("") : corvanel::json::toString(msg);
}

bool AIMBiz::checkErrorAndProc(const QVariant& reply)
{
    // isNull() decides between success and failure; isEmpty() decides only whether there is
    // something to show.
    const QString text = _checkErrorAndReturnMsg(reply);
    if (text.isNull()) {
        return false;
    }
    if (!text.isEmpty()) {
        UICommon::xalert(text);
    }
    return true;
}

QString AIMBiz::_convertDictionarayToString(const QVariantMap& dictionary)
{
    return QString::fromUtf8(corvanel::json::toCompactJson(dictionary));
}

// ---- the enterprise's clock ------------------------------------------------------------------------

QTimeZone AIMBiz::enterpriseTimeZone()
{
    // Read from the settings on each call, so a changed zone applies from the next conversion on.
    // IANA ids are plain ASCII, so toLatin1() loses nothing of a valid one.
    const QByteArray id = corvanel::UserDefaults::standard()
                              .stringValue(QString::fromLatin1(settings::kMeetingEnterpriseTimeZone))
                              .trimmed()
                              .toLatin1();
    if (!id.isEmpty()) {
        const QTimeZone zone(id);
        if (zone.isValid()) {
            return zone;
        }
    }
    return QTimeZone::systemTimeZone();
}

void AIMBiz::setEnterpriseTimeZone(const QByteArray& ianaId)
{
    auto& defaults = corvanel::UserDefaults::standard();
    const QString key = QString::fromLatin1(settings::kMeetingEnterpriseTimeZone);
    // Removing the key, instead of storing a bad id, is what sends enterpriseTimeZone() back to
    // the machine's zone.
    if (ianaId.trimmed().isEmpty() || !QTimeZone(ianaId.trimmed()).isValid()) {
        defaults.remove(key);
    } else {
        defaults.setValue(key, QString::fromLatin1(ianaId.trimmed()));
    }
    defaults.synchronize();
}

QDate AIMBiz::enterpriseDate(const QDateTime& instant)
{
    // The same instant can fall on different days: 23:30 UTC on 1 May is 07:30 on 2 May in
    // Asia/Shanghai.
    return instant.toTimeZone(enterpriseTimeZone()).date();
}

QDateTime AIMBiz::enterpriseTime(const QDate& day, qint64 minutes)
{
    // Negative minutes count as 0. Whole days are split off because QTime has no 24:00: 1440
    // becomes 00:00 of the next day, and 1530 becomes 01:30 of it.
    minutes = std::max<qint64>(minutes, 0);
    const QDate date = day.addDays(minutes / 1440);
    const qint64 rest = minutes % 1440;
    // A clock time the day skips (clocks going forward) is the first instant after the gap.
    return booking::clockTime(date, QTime(static_cast<int>(rest / 60), static_cast<int>(rest % 60)), enterpriseTimeZone())
        .toLocalTime();
}

qint64 AIMBiz::localUnitOfEnterpriseUnit(const QDate& localDay, qint64 unit)
{
    // Take a user in UTC and an enterprise in Asia/Shanghai. Noon on 10 May is 20:00 there on the
    // same date, so unit 540 (09:00) is 01:00 for the user and gives 60. Unit 420 (07:00) is 23:00
    // on 9 May, before the user's day, and gives 0.
    const QDate day = enterpriseDate(booking::clockTime(localDay, QTime(12, 0)));
    const QDateTime local = enterpriseTime(day, unit);
    if (local.date() < localDay) {
        return 0;
    }
    // The opposite case: for a user in Asia/Shanghai and an enterprise in UTC, unit 1080 (18:00)
    // is 02:00 on the user's next day and is cut to 1440.
    if (local.date() > localDay) {
        return 1440;
    }
    return local.time().hour() * 60 + local.time().minute();
}

QDateTime AIMBiz::UnitWindow::beginOn(const QDate& day) const
{
    return beginAt.isValid() ? beginAt : booking::clockMinutes(day, begin);
}

QDateTime AIMBiz::UnitWindow::endOn(const QDate& day) const
{
    return endAt.isValid() ? endAt : booking::clockMinutes(day, end);
}

std::optional<AIMBiz::UnitWindow> AIMBiz::localWindowOfEnterpriseWindow(
    const QDate& localDay, const QDate& enterpriseDay, qint64 begin, qint64 end)
{
    // The window is cut to the user's day by comparing instants, which stay in order even on days
    // when clocks change.
    const QDateTime dayStart = booking::dayStart(localDay);
    const QDateTime dayEnd = booking::dayEnd(localDay);
    const QDateTime from = std::max(enterpriseTime(enterpriseDay, begin), dayStart);
    const QDateTime to = std::min(enterpriseTime(enterpriseDay, end), dayEnd);
    // Equality counts as no overlap, so an empty window, or one that only touches the day's edge,
    // gives no stretch.
    if (from >= to) {
        return std::nullopt;
    }
    // Clock minutes for the record (the day's end is 1440); the instants are what count, as an
    // edge in an hour the clocks repeat may be the second pass of it.
    auto unit = [&](const QDateTime& when) -> qint64 {
        const QDateTime local = when.toLocalTime();
        // Without the test against dayEnd, a window that runs to midnight would end at minute 0 of
        // the next day instead of 1440.
        return when >= dayEnd ? 1440 : local.time().hour() * 60 + local.time().minute();
    };
    return UnitWindow { unit(from), unit(to), from.toLocalTime(), to.toLocalTime() };
}

QList<AIMBiz::UnitWindow> AIMBiz::localWindowsOfEnterpriseWindow(const QDate& localDay, qint64 begin, qint64 end)
{
    const QDate first = enterpriseDate(booking::dayStart(localDay));
    // The day's end already belongs to the next day. One second less keeps a user in the
    // enterprise's own zone from getting a second enterprise day.
    const QDate last = enterpriseDate(booking::dayEnd(localDay).addSecs(-1));
    QList<UnitWindow> windows;
    // For a user in UTC and an enterprise in Asia/Shanghai, 10 May touches the enterprise's 10 and
    // 11 May. The window 0 to 1440 gives [0, 960) and [960, 1440), which stay two entries; 540 to
    // 1080 gives only [60, 600), as the second day's part starts after the user's day.
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        if (const auto window = localWindowOfEnterpriseWindow(localDay, day, begin, end)) {
            windows.append(*window);
        }
    }
    return windows;
}

// ---- tests ----------------------------------------------------------------------------------------

void AIMBiz::resetForTesting()
{
    // Both counters are read before the assignment, which sets them to 0; counting up from there
    // could reach a number that an old timer or answer still holds.
    const quint64 generation = state().retryGeneration;
    const quint64 session = state().sessionGeneration;
    state() = ClientState();
    // A retry scheduled before the reset finds a newer generation and stays quiet, and so
    // do answers still under way.
    state().retryGeneration = generation + 1;
    state().sessionGeneration = session + 1;
}
