/*
 * Serves the workspace side of the test server: the app list with its icons, shared calendar
 * events, feedback, an OAuth token, small HTML pages and file downloads. install creates one state
 * object owned by the server and registers the handlers that use it. The static functions at the
 * end find the same object by name, so what a test sets shows in the next answer and what a client
 * sends can be read back; install has to come before them. The API handlers for apps, events,
 * feedback and tokens require a session first, while pages, icons and files are served without
 * one.
 */
#include <testserver/WorkspaceService.h>

#include "ServiceSupport.h"

#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QObject>
#include <QUrlQuery>

namespace corvanel::testserver {

namespace {

const QString kNoEvent = QStringLiteral("日程不存在");
const QString kNotShared = QStringLiteral("该日程未分享给您");
const QString kBadAnswer = QStringLiteral("参数不完整");
const QString kBadClient = QStringLiteral("应用认证失败");
const QString kNoType = QStringLiteral("请选择反馈类型");
const QString kNoContent = QStringLiteral("反馈意见不能为空");

// Per-server state, a child of the server.
class WorkspaceState : public QObject {
public:
    explicit WorkspaceState(TestServer& server) : QObject(&server) { setObjectName(QStringLiteral("WorkspaceService")); }
    // Empty until the first getAppBriefs request builds the demo list, unless setApps fills it
    // earlier.
    QVariantList apps;
    // Kept apart from the list itself, so that an empty list given to setApps stays empty instead
    // of being replaced by the demo apps.
    bool appsSet = false;
    // Keyed by schedule id. Handlers look up the key and do not compare it with the "scheduleId"
    // inside the record, so a test has to keep the two in step.
    QHash<qint64, QVariantMap> events;
    QVariantList feedbackTypes;
    // The parameters of accepted feedback, oldest first.
    QList<QVariantMap> feedback;
    QHash<QString, QByteArray> files;
};

// Without Q_OBJECT the class shares QObject's meta-object, so the match rests on the name, which
// no other direct child of the server may carry. Only the server is const here: the state returned
// can be changed.
WorkspaceState* stateOf(const TestServer& server)
{
    return server.findChild<WorkspaceState*>(QStringLiteral("WorkspaceService"), Qt::FindDirectChildrenOnly);
}

// The record shape shared by the built-in demo apps, with the name doubling as the intro. The icon
// path is answered by the "static/app/" handler, so a new module also needs a row in appIcon, or
// its icon gets a 404.
QVariantMap module(const QString& uid, const QString& name, const QString& icon)
{
    return {{QStringLiteral("uid"), uid}, {QStringLiteral("name"), name}, {QStringLiteral("sourceType"), 1},
            {QStringLiteral("icon"), icon}, {QStringLiteral("isDef"), 1}, {QStringLiteral("isAuth"), true},
            {QStringLiteral("intro"), name}};
}

QVariantList demoApps(const QString& base)
{
    QVariantList apps{
        module(QStringLiteral("MSG"), QStringLiteral("消息"), QStringLiteral("/static/app/msg.png")),
        module(QStringLiteral("COT"), QStringLiteral("通讯录"), QStringLiteral("/static/app/contact.png")),
        module(QStringLiteral("SMT"), QStringLiteral("会议室预定"), QStringLiteral("/static/app/meeting.png")),
        module(QStringLiteral("NTC"), QStringLiteral("企业公告"), QStringLiteral("/static/app/notice.png")),
        module(QStringLiteral("WKF"), QStringLiteral("流程审批"), QStringLiteral("/static/app/workflow.png")),
        module(QStringLiteral("VMT"), QStringLiteral("视频会议"), QStringLiteral("/static/app/video.png")),
        module(QStringLiteral("CAS"), QStringLiteral("电话会议"), QStringLiteral("/static/app/phone.png")),
        module(QStringLiteral("CLD"), QStringLiteral("云盘"), QStringLiteral("/static/app/cloud.png")),
    };
    // A web app's start page has to be a full address, so the server's base is put in front of the
    // page path. The two are joined as they are, with no slash added between them.
    apps.append(QVariantMap{{QStringLiteral("uid"), QStringLiteral("web-survey")},
                            {QStringLiteral("name"), QStringLiteral("问卷调查")},
                            {QStringLiteral("sourceType"), 4},
                            {QStringLiteral("icon"), QStringLiteral("/static/app/survey.png")},
                            {QStringLiteral("webAppUrl4Pc"), base + QLatin1String(WorkspaceService::kBridgePagePath)},
                            {QStringLiteral("isDef"), 0}});
    // This record has no icon, intro or start page, only install details, so the list also gives
    // clients an entry with keys left out.
    apps.append(QVariantMap{{QStringLiteral("uid"), QStringLiteral("mobile-expense")},
                            {QStringLiteral("name"), QStringLiteral("移动报销")},
                            {QStringLiteral("sourceType"), 2},
                            {QStringLiteral("installType"), 0},
                            {QStringLiteral("installUrl"), QStringLiteral("itms://apps.example/expense")}});
    return apps;
}

// An event created by u1003 and shared with the demo account and u1004; demoState sets only the
// demo account's "userState". The share ids come from the event id so that they differ between the
// demo events: 501 gives 5011 and 5012, 502 gives 5021 and 5022. The creation time is one day
// (86400000 ms) before the start.
QVariantMap demoEvent(qint64 id, const QString& subject, qint64 startMs, qint64 endMs, int demoState)
{
    return {{QStringLiteral("scheduleId"), id},
            {QStringLiteral("subject"), subject},
            {QStringLiteral("createTime"), startMs - 86400000},
            {QStringLiteral("startTime"), startMs},
            {QStringLiteral("endTime"), endMs},
            {QStringLiteral("isAllDay"), false},
            {QStringLiteral("isShareSchedule"), 1},
            {QStringLiteral("isRecurrence"), false},
            {QStringLiteral("createUserId"), QStringLiteral("u1003")},
            {QStringLiteral("state"), 0},
            {QStringLiteral("share"),
             QVariantList{QVariantMap{{QStringLiteral("userId"), QString::fromLatin1(kDemoAccount.userId)},
                                      {QStringLiteral("userState"), demoState},
                                      {QStringLiteral("shareId"), id * 10 + 1}},
                          QVariantMap{{QStringLiteral("userId"), QStringLiteral("u1004")},
                                      {QStringLiteral("userState"), 1},
                                      {QStringLiteral("shareId"), id * 10 + 2}}}}};
}

// The demo list's icons: a coloured rounded square with the app's first character, as SVG so
// the server needs no image library. Unknown names are not found.
QByteArray appIcon(const QString& file)
{
    struct Icon {
        const char* file;
        const char* colour;
        const char* glyph;
    };
    // File names have to equal the last part of the demo apps' icon paths, case included. The
    // glyphs are UTF-8 and need fromUtf8 below; names and colours are plain ASCII, so
    // QLatin1String is enough for them.
    static const Icon icons[] = {
        {"msg.png", "#1A85FF", "消"},      {"contact.png", "#13B27A", "通"}, {"meeting.png", "#F5A623", "会"},
        {"notice.png", "#E0393E", "告"},   {"workflow.png", "#7B61FF", "批"}, {"video.png", "#00A2C9", "视"},
        {"phone.png", "#2EAD5B", "话"},    {"cloud.png", "#5A8DEE", "云"},    {"survey.png", "#FF7A45", "问"},
    };
    for (const Icon& icon : icons) {
        if (file == QLatin1String(icon.file)) {
            return QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="90" height="90" viewBox="0 0 90 90">)"
                                  R"(<rect x="3" y="3" width="84" height="84" rx="18" fill="%1"/>)"
                                  R"(<text x="45" y="58" font-size="40" text-anchor="middle" fill="#FFFFFF">%2</text></svg>)")
                .arg(QLatin1String(icon.colour), QString::fromUtf8(icon.glyph))
                .toUtf8();
        }
    }
    // Empty bytes mean an unknown name, which the "static/app/" handler turns into a 404.
    return {};
}

// The charset in the content type has to agree with toUtf8, as the pages hold Chinese text. The
// body is sent as given, so callers escape any request or company text before putting it in.
HttpReply html(const QString& body)
{
    return HttpReply::raw(body.toUtf8(), "text/html; charset=utf-8");
}

QString escapeHtml(const QString& text)
{
    return text.toHtmlEscaped();
}

// A page whose functions the client calls through its bridge; each call is kept in
// window.bridgeLog (and the last one in the title) so a test can read what arrived.
QString bridgePage()
{
    // The relative links "echo" and "files/report.txt" resolve against the page's own address, so
    // they reach the "webapp/" handlers only while the page is served directly under "webapp/". In
    // the text, %1 and %2 are filled with the client id and secret that "oauth/token" accepts; any
    // other percent sign followed by a digit would be read as a place marker too.
    return QStringLiteral(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bridge</title>
<script>
window.bridgeLog = [];
function note(entry) { window.bridgeLog.push(entry); document.title = entry.kind; }
function configReady() { note({kind: 'configReady'}); }
function configError() { note({kind: 'configError'}); }
function loginResult(code, identity, b, c) { note({kind: 'loginResult', code: code, identity: identity, b: b, c: c}); }
</script></head>
<body>
<h3>应用桥接测试页</h3>
<p><a id="login" href="cln3browser://login">登录信息</a></p>
<p><a id="config" href="cln3browser://config?clientid=%1&clientsecret=%2">应用配置</a></p>
<p><a id="qr" href="cln3browser://captureqr">扫一扫</a></p>
<p><a id="file" href="files/report.txt">下载报告</a></p>
<p><a id="print" href="brantelbrowser://print">打印</a> <a id="close" href="brantelbrowser://close">关闭</a></p>
<form id="post" method="post" action="echo"><input name="note" value="表单内容"><button>提交</button></form>
<iframe id="inner" src="about:blank" width="10" height="10"></iframe>
</body></html>)")
        .arg(QLatin1String(WorkspaceService::kOAuthClientId), QLatin1String(WorkspaceService::kOAuthClientSecret));
}

} // namespace

void WorkspaceService::install(TestServer& server)
{
    // The handlers below keep this bare pointer, which stays valid while the server lives because
    // the server owns the state. Install once per server: a second state would carry the same
    // name, and stateOf returns just one.
    auto* state = new WorkspaceState(server);
    TestServer* s = &server;
    state->feedbackTypes = {QVariantMap{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("功能建议")}},
                            QVariantMap{{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("问题反馈")}}};
    state->files.insert(QStringLiteral("report.txt"), QByteArrayLiteral("quarterly report\n"));
    // Tomorrow at 10:00 local time, so the demo events lie ahead on whatever day the server
    // starts. Event 501 lasts two hours, until 12:00, with the demo account's "userState" at 0;
    // event 502 starts 24 hours after it, lasts one hour and has 1. The times are worked out once,
    // here, and do not move while the server runs.
    const qint64 day = QDateTime(QDate::currentDate().addDays(1), QTime(10, 0)).toMSecsSinceEpoch();
    state->events.insert(501, demoEvent(501, QStringLiteral("季度产品评审"), day, day + 2 * 3600000, 0));
    state->events.insert(502, demoEvent(502, QStringLiteral("客户端周会"), day + 86400000, day + 86400000 + 3600000, 1));

    server.registerHandler(QStringLiteral("vclient/appMgr/getAppBriefs"), [s, state](const HttpRequestRecord& request) {
        if (s->sessionForRequest(request).isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        // Relative start pages of the demo resolve against this server.
        if (!state->appsSet) {
            // Built on the first request, so the start page gets the base address the server has
            // by then, not the one it had during install. Later requests reuse the list.
            state->apps = demoApps(s->baseUrl().toString());
            state->appsSet = true;
        }
        return HttpReply::ok({{QStringLiteral("resObjs"), state->apps}});
    });

    server.registerHandler(QStringLiteral("sps/helper/schedule/getScheduleDetail"),
        [s, state](const HttpRequestRecord& request) {
            if (s->sessionForRequest(request).isEmpty()) {
                return HttpReply::failure(kNotLoggedIn);
            }
            // Text that is not a number becomes 0, which finds nothing unless a test has set an
            // event with id 0.
            const auto found = state->events.constFind(request.param(QStringLiteral("scheduleId")).toLongLong());
            if (found == state->events.cend()) {
                return HttpReply::failure(kNoEvent);
            }
            return HttpReply::ok({{QStringLiteral("resObj"), *found}});
        });

    server.registerHandler(QStringLiteral("sps/helper/schedule/responseShare"),
        [s, state](const HttpRequestRecord& request) {
            const QString userId = s->sessionForRequest(request);
            if (userId.isEmpty()) {
                return HttpReply::failure(kNotLoggedIn);
            }
            // A mutable iterator, since the answer is written into the stored event through it.
            const auto found = state->events.find(request.param(QStringLiteral("scheduleId")).toLongLong());
            if (found == state->events.end()) {
                return HttpReply::failure(kNoEvent);
            }
            // A missing or unreadable answer becomes 0 and is refused like any value other than 1
            // and 2. The event is looked up first, so an unknown event with a bad answer is
            // reported as an unknown event.
            const int answer = request.param(QStringLiteral("responseType")).toInt();
            if (answer != 1 && answer != 2) {
                return HttpReply::failure(kBadAnswer);
            }
            // This list and each map taken from it are copies, so a change has to be written back
            // twice: the map into its entry, then the list into the event. Without the second step
            // the answer would be lost. If the demo account answers 2 to event 501, its
            // "userState" goes from 0 to 2 and getScheduleDetail returns 2 from then on. Only the
            // user's first entry is changed.
            QVariantList share = found->value(QStringLiteral("share")).toList();
            for (QVariant& entry : share) {
                QVariantMap map = entry.toMap();
                if (map.value(QStringLiteral("userId")).toString() == userId) {
                    map.insert(QStringLiteral("userState"), answer);
                    entry = map;
                    found->insert(QStringLiteral("share"), share);
                    return HttpReply::ok();
                }
            }
            return HttpReply::failure(kNotShared);
        });

    server.registerHandler(QStringLiteral("vclient/feedback/getTypeList"), [s, state](const HttpRequestRecord& request) {
        if (s->sessionForRequest(request).isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        return HttpReply::ok({{QStringLiteral("resObjs"), state->feedbackTypes}});
    });

    server.registerHandler(QStringLiteral("vclient/feedback/saveFeedback"), [s, state](const HttpRequestRecord& request) {
        if (s->sessionForRequest(request).isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        // Any non-empty type id passes; it is not compared with the list that getTypeList returns.
        if (request.param(QStringLiteral("typeId")).isEmpty()) {
            return HttpReply::failure(kNoType);
        }
        // Content of nothing but white space counts as empty. Trimming is for this test only, and
        // the text is stored as it came.
        if (request.param(QStringLiteral("content")).trimmed().isEmpty()) {
            return HttpReply::failure(kNoContent);
        }
        state->feedback.append(request.params);
        return HttpReply::ok();
    });

    // The web apps' OAuth client: the implicit grant of a known client id and secret.
    server.registerHandler(QStringLiteral("oauth/token"), [s](const HttpRequestRecord& request) {
        if (s->sessionForRequest(request).isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        // Id, secret and grant type all have to match; a mismatch in any of them gives the same
        // failure, so the reply does not tell which one was wrong.
        if (request.param(QStringLiteral("client_id")) != QLatin1String(kOAuthClientId)
            || request.param(QStringLiteral("client_secret")) != QLatin1String(kOAuthClientSecret)
            || request.param(QStringLiteral("grant_type")) != QLatin1String("implicit")) {
            return HttpReply::failure(kBadClient);
        }
        // The access token is made from the request's "token" parameter, so a test can predict it:
        // "abc" gives "at-abc". The requested scope is returned unchanged.
        return HttpReply::ok({{QStringLiteral("access_token"), QStringLiteral("at-") + request.param(QStringLiteral("token"))},
                              {QStringLiteral("token_type"), QStringLiteral("bearer")},
                              {QStringLiteral("scope"), request.param(QStringLiteral("scope"))}});
    });

    server.registerPrefixHandler(QStringLiteral("static/app/"), [](const HttpRequestRecord& request) {
        // Cutting off the prefix leaves the bare name: "static/app/msg.png" becomes "msg.png". The
        // names end in .png but the bytes are SVG, so the reply has to state the type itself.
        const QByteArray icon = appIcon(request.path.mid(int(qstrlen("static/app/"))));
        return icon.isEmpty() ? HttpReply::httpStatus(404) : HttpReply::raw(icon, "image/svg+xml");
    });

    // ---- pages for the embedded browser ----
    server.registerHandler(QLatin1String(kBridgePagePath), [](const HttpRequestRecord&) { return html(bridgePage()); });

    // The workflow page knows its user by the "token" header, or by the query as older clients send it.
    server.registerHandler(QLatin1String(kWorkflowPagePath), [s](const HttpRequestRecord& request) {
        // The header wins when a request carries both tokens.
        QString token = QString::fromUtf8(request.header("token"));
        if (token.isEmpty()) {
            token = request.param(QStringLiteral("token"));
        }
        const auto session = s->sessionForToken(token);
        // A missing or unknown token is no error here: the page is still served, with "未登录" in
        // place of the name. The same happens when the session's user is not in the company.
        const Employee* employee = session ? s->company().employee(session->userId) : nullptr;
        const QString who = employee ? employee->name : QStringLiteral("未登录");
        return html(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>流程审批</title></head>"
                                   "<body><h3>流程审批</h3><p id=\"user\">%1</p></body></html>")
                        .arg(escapeHtml(who)));
    });

    // The vote page of a group: its user from the query's "token" (or the header), the group
    // from the query.
    server.registerHandler(QLatin1String(kVotePagePath), [s](const HttpRequestRecord& request) {
        // The query wins here, the reverse of the workflow page, which matters when a request
        // carries two different tokens.
        QString token = request.param(QStringLiteral("token"));
        if (token.isEmpty()) {
            token = QString::fromUtf8(request.header("token"));
        }
        const auto session = s->sessionForToken(token);
        const Employee* employee = session ? s->company().employee(session->userId) : nullptr;
        const QString who = employee ? employee->name : QStringLiteral("未登录");
        return html(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>群投票</title></head>"
                                   "<body><h3>群投票</h3><p id=\"group\">%1</p><p id=\"user\">%2</p>"
                                   "<p>暂无进行中的投票</p></body></html>")
                        .arg(escapeHtml(request.param(QStringLiteral("groupId"))), escapeHtml(who)));
    });

    // Form posts come back with what they carried.
    server.registerHandler(QStringLiteral("webapp/echo"), [](const HttpRequestRecord& request) {
        // One arg call fills all three markers in a single pass, so inserted text is not searched
        // for markers again. With chained calls, a query holding "%2F" would have its "%2"
        // replaced by the note.
        return html(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1 %2</title></head>"
                                   "<body>%3</body></html>")
                        .arg(QString::fromLatin1(request.method), escapeHtml(request.query),
                             escapeHtml(request.param(QStringLiteral("note")))));
    });

    // Shared by the path route and the "fileId" route. It captures the state pointer by value,
    // because the copies held by the handlers outlive install. The name is one exact key in a
    // table in memory: "a/b.txt" is a key like any other, and no disk file is read.
    auto serveFile = [state](const QString& name) {
        const auto found = state->files.constFind(name);
        if (found == state->files.cend()) {
            return HttpReply::httpStatus(404);
        }
        return HttpReply::raw(*found, "application/octet-stream");
    };
    server.registerPrefixHandler(QStringLiteral("webapp/files/"), [serveFile](const HttpRequestRecord& request) {
        // "webapp/files/report.txt" is looked up as "report.txt".
        return serveFile(request.path.mid(int(qstrlen("webapp/files/"))));
    });
    server.registerHandler(QStringLiteral("storage/file/getFile"), [serveFile](const HttpRequestRecord& request) {
        return serveFile(request.param(QStringLiteral("fileId")));
    });
}

void WorkspaceService::setApps(TestServer& server, const QVariantList& records)
{
    stateOf(server)->apps = records;
    // Stops the next getAppBriefs from putting the demo list over these records, even when the
    // list given is empty.
    stateOf(server)->appsSet = true;
}

QVariantList WorkspaceService::apps(const TestServer& server)
{
    // Does not build the demo list: before the first successful getAppBriefs or a setApps call the
    // result is empty.
    return stateOf(server)->apps;
}

void WorkspaceService::setEvent(TestServer& server, qint64 scheduleId, const QVariantMap& record)
{
    // Replaces the whole record, including answers already stored in it. Its "share" list decides
    // who may respond: responseShare looks there for the user's id, so a record without the list
    // refuses everyone.
    stateOf(server)->events.insert(scheduleId, record);
}

QVariantMap WorkspaceService::event(const TestServer& server, qint64 scheduleId)
{
    // Includes the answers stored by responseShare. An unknown id gives an empty map.
    return stateOf(server)->events.value(scheduleId);
}

void WorkspaceService::setFeedbackTypes(TestServer& server, const QVariantList& types)
{
    stateOf(server)->feedbackTypes = types;
}

QList<QVariantMap> WorkspaceService::feedback(const TestServer& server)
{
    // Requests refused for a missing session, type or content are not in the list.
    return stateOf(server)->feedback;
}

void WorkspaceService::setFile(TestServer& server, const QString& name, const QByteArray& bytes)
{
    // Replaces any file of that name. Empty bytes still count as a file, because the lookup asks
    // whether the name is present and not how long the content is.
    stateOf(server)->files.insert(name, bytes);
}

} // namespace corvanel::testserver
