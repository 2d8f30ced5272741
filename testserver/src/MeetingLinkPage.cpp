/*
 * Answers requests under one path prefix with a small bilingual HTML page that hands the visitor
 * over to the desktop client. The rest of the path is taken as a session id, checked for its form
 * and then looked up through CallService; a failure at either step ends in noSuchMeeting,
 * otherwise meetingPage fills in the host and the link. Both answers are put together by page and
 * sent through withHeaders, so they share one frame and one set of headers.
 */
#include "MeetingLinkPage.h"

#include <testserver/CallService.h>
#include <testserver/TestServer.h>

#include <algorithm>

namespace corvanel::testserver {

namespace {

const QString kPrefix = QStringLiteral("caas/join/");
constexpr int kMaxSessionIdLength = 64;

// Only what a session id can be: nothing else reaches the page or the link.
bool isSessionId(const QString& text)
{
    // The empty text needs its own test, because all_of is true for an empty range.
    if (text.isEmpty() || text.size() > kMaxSessionIdLength) {
        return false;
    }
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        // Plain ASCII ranges, since QChar's letter test would also let in other scripts. None of
        // these characters needs escaping in HTML or in a URL query.
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
    });
}

// Escapes the title but puts the body in as it stands, so callers must escape any text they place
// there. The body starts inside the head and has to close head, body and html itself.
QByteArray page(const QString& title, const QString& body)
{
    // Both values go in through one arg call, so a "%1" inside the title or body is not replaced
    // again.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width\"><title>%1</title>"
                          "<style>body{font-family:sans-serif;margin:3em auto;max-width:36em;padding:0 1em;color:#222}"
                          "a.join{display:inline-block;background:#1f7ae0;color:#fff;padding:.6em 1.2em;border-radius:4px;text-decoration:none}"
                          "input{width:100%;font-family:monospace;padding:.3em}</style>%2")
        .arg(title.toHtmlEscaped(), body)
        .toUtf8();
}

// Replaces whatever headers the reply had. The policy must keep allowing inline styles, or the
// style element written by page would be ignored.
HttpReply withHeaders(HttpReply reply)
{
    // A page of its own: nothing loads from elsewhere, nothing runs, and the address (the key to
    // the call) is not handed on as a referrer.
    reply.headers = {
        { "Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'" },
        { "X-Content-Type-Options", "nosniff" },
        { "Referrer-Policy", "no-referrer" },
        { "Cache-Control", "no-store" },
    };
    return reply;
}

HttpReply noSuchMeeting()
{
    const QString body = QStringLiteral("</head><body><h1>会议不存在或已结束</h1>"
                                        "<p lang=\"en\">This meeting does not exist or has ended.</p></body></html>");
    return withHeaders(HttpReply::raw(page(QStringLiteral("会议不存在或已结束"), body), "text/html; charset=utf-8", 404));
}

HttpReply meetingPage(const QString& sessionId, const CallService::LinkFacts& facts)
{
    const bool video = facts.callType == 102;
    // Escaping turns each & of the query into &amp;, which the browser turns back when it reads
    // the attributes below.
    const QString link = MeetingLinkPage::clientLink(sessionId, facts.callType).toHtmlEscaped();
    // The host's name is the directory's, but shown as text only, kept apart from the words around it.
    const QString host = QStringLiteral("<bdi>%1</bdi>").arg(facts.hostName.toHtmlEscaped());
    // Without a host name the sentence has no place marker, so arg is applied to the other branch
    // only.
    const QString zh = facts.hostName.isEmpty() ? (video ? QStringLiteral("邀请您加入视频会议") : QStringLiteral("邀请您加入语音会议"))
                                                : (video ? QStringLiteral("%1邀请您加入视频会议") : QStringLiteral("%1邀请您加入语音会议")).arg(host);
    const QString en = facts.hostName.isEmpty()
        ? (video ? QStringLiteral("You are invited to a video meeting") : QStringLiteral("You are invited to a voice meeting"))
        : (video ? QStringLiteral("%1 invites you to a video meeting") : QStringLiteral("%1 invites you to a voice meeting")).arg(host);
    const QString body = QStringLiteral(
        "<meta http-equiv=\"refresh\" content=\"0;url=%1\"></head><body>"
        "<h1>%2</h1><p lang=\"en\">%3</p>"
        "<p><a class=\"join\" id=\"join\" href=\"%1\">用Corvanel加入会议 · Join with Corvanel</a></p>"
        "<p>Corvanel没有打开？复制下面的链接，在浏览器地址栏中打开：<br>"
        "<span lang=\"en\">Corvanel did not open? Copy this link and open it in the browser's address bar:</span></p>"
        "<p><input id=\"link\" readonly value=\"%1\" aria-label=\"Corvanel\"></p></body></html>")
                             .arg(link, zh, en);
    return withHeaders(HttpReply::raw(page(QStringLiteral("加入会议 · Join the meeting"), body), "text/html; charset=utf-8"));
}

} // namespace

QString MeetingLinkPage::clientLink(const QString& sessionId, int callType)
{
    // Session "ab-1" with type 102 ends in "sessionid=ab-1&callType=102". The id is not encoded
    // here, so callers must pass one that can stand in a query unchanged, as isSessionId ensures
    // for the page.
    return QStringLiteral("corvanel://%1/enter?action=addAgora&sessionid=%2&callType=%3").arg(joinHost(), sessionId).arg(callType);
}

void MeetingLinkPage::install(TestServer& server)
{
    TestServer* s = &server;
    server.registerPrefixHandler(kPrefix, [s](const HttpRequestRecord& request) {
        const QString sessionId = request.path.mid(kPrefix.size());
        if (!isSessionId(sessionId)) {
            return noSuchMeeting();
        }
        // The call is looked up on each request, so reloading the page after the call has ended
        // gives the 404 page.
        const auto facts = CallService::linkFacts(*s, sessionId);
        return facts ? meetingPage(sessionId, *facts) : noSuchMeeting();
    });
}

} // namespace corvanel::testserver
