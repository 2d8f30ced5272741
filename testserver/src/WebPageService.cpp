/*
 * Answers page parser requests from a table of titles, descriptions and images keyed by address.
 * The table sits in an object parented to the server, so it lives as long as the server does, and
 * the handler and the editing functions share it. install has to run first; after that an edit
 * shows in the next reply.
 */
#include "WebPageService.h"
#include "ServiceSupport.h"

#include <testserver/TestServer.h>

#include <QHash>
#include <QObject>
#include <QVariantMap>

namespace corvanel::testserver {

namespace {

const QString kNoResult = QStringLiteral("网页解析失败");

// Per-server state, a child of the server.
class WebPageState : public QObject {
public:
    explicit WebPageState(TestServer& server) : QObject(&server) { setObjectName(QStringLiteral("WebPageService")); }
    QHash<QString, WebPageService::Page> pages;
};

// The class has no Q_OBJECT, so findChild matches it as a plain QObject; the name alone tells it
// from the server's other direct children.
WebPageState* stateOf(TestServer& server)
{
    return server.findChild<WebPageState*>(QStringLiteral("WebPageService"), Qt::FindDirectChildrenOnly);
}

} // namespace

void WebPageService::install(TestServer& server)
{
    auto* state = new WebPageState(server);
    state->pages.insert(QStringLiteral("https://www.corvanel.example/"),
        {QStringLiteral("科沃诺科技"), QStringLiteral("科沃诺科技有限公司：企业即时通讯与会议服务。"),
            QStringLiteral("/static/logo.png")});
    state->pages.insert(QStringLiteral("https://www.corvanel.example/release-notes"),
        {QStringLiteral("版本说明"), QStringLiteral("客户端2.0版本的新功能与修复。"),
            QStringLiteral("https://www.corvanel.example/static/release.png")});

    TestServer* s = &server;
    server.registerHandler(QStringLiteral("vclient/assist/parsePage"), [s, state](const HttpRequestRecord& request) {
        if (s->sessionForRequest(request).isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        const auto found = state->pages.constFind(request.param(QStringLiteral("url")));
        if (found == state->pages.cend()) {
            return HttpReply::failure(kNoResult);
        }
        QVariantMap page;
        // The test is for null, not for empty: an empty but non-null title still goes out, as an
        // empty text.
        if (!found->title.isNull()) {
            page.insert(QStringLiteral("title"), found->title);
        }
        if (!found->description.isNull()) {
            page.insert(QStringLiteral("des"), found->description);
        }
        if (!found->image.isNull()) {
            page.insert(QStringLiteral("img"), found->image);
        }
        return HttpReply::ok({{QStringLiteral("resObj"), page}});
    });
}

void WebPageService::setPage(TestServer& server, const QString& url, const Page& page)
{
    // Before install there is no state and the call does nothing; afterwards, setting a known
    // address replaces its whole page.
    if (WebPageState* state = stateOf(server)) {
        state->pages.insert(url, page);
    }
}

void WebPageService::removePage(TestServer& server, const QString& url)
{
    if (WebPageState* state = stateOf(server)) {
        state->pages.remove(url);
    }
}

} // namespace corvanel::testserver
