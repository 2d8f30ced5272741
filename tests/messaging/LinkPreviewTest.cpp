/*
 * Checks how a web address becomes a link preview: which picture addresses are accepted, what
 * stands in for missing text, and when the server is asked at all. The first test calls the
 * picture filter directly. The others start a parse, wait for its callback, and compare the result
 * with the server's request record and the cache file. A page has to be set on the server before
 * its address is parsed, because a successful answer is cached under that address and later
 * changes on the server go unseen.
 */
#include "ServicesFixture.h"

#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/WebPageUtil.h>

#include "../../testserver/src/WebPageService.h"

using corvanel::testserver::HttpReply;
using corvanel::testserver::WebPageService;

namespace {

// The server counts requests by this path, so an unchanged count shows that an answer came from
// the cache.
const QString kParse = QStringLiteral("vclient/assist/parsePage");

struct Preview {
    // Set by the callback, which tells a preview that never arrived from one whose fields came
    // back empty.
    bool done = false;
    QUrl url;
    QString title;
    QString desc;
    QUrl thumb;
};

} // namespace

TEST(LinkPreviewThumbnail, OnlyWebAddressesAfterResolving)
{
    const QUrl page("https://news.example/a/b.html?x=1");
    struct Case {
        QString img;
        QString expected; // empty: no picture
    };
    // Relative forms resolve against the page: pic.png replaces b.html under /a/, a leading slash
    // starts at the host, and // borrows the page's https. Scheme and host come out in lower case
    // while the path keeps its own, as Y.png shows.
    const QList<Case> cases{
        {"/img/x.png", "https://news.example/img/x.png"},
        {"pic.png", "https://news.example/a/pic.png"},
        {"//cdn.example/z.png", "https://cdn.example/z.png"},
        {"HTTPS://CDN.example/Y.png", "https://cdn.example/Y.png"},
        {"http://plain.example/p.jpg", "http://plain.example/p.jpg"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"data:image/png;base64,AAAA", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebPageUtil::_thumbnailFor(page, c.img).toString(), c.expected) << c.img.toStdString();
    }
    // A relative picture of a link that is no web address is no web address either.
    EXPECT_TRUE(WebPageUtil::_thumbnailFor(QUrl("ftp://files.example/dir/x"), "/a.png").isEmpty());
}

class LinkPreviewTest : public ServicesTest {
protected:
    Preview parse(const QString& address)
    {
        Preview preview;
        WebPageUtil::createInstanceWithURL(QUrl(address))->beginParse(
            [&](const QUrl& url, const QString& title, const QString& desc, const QUrl& thumb) {
                preview = {true, url, title, desc, thumb};
            });
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_TRUE(wait(preview.done)) << address.toStdString();
        return preview;
    }
};

TEST_F(LinkPreviewTest, AnswersAndFallbacks)
{
    const QString longText = QString(250, QChar(u'字'));
    // 199 units, then a pair that would straddle the cut.
    const QString pairAtCut = QString(199, QChar(u'a')) + QString::fromUtf8("😀") + QStringLiteral("tail");
    struct Case {
        QString address;
        WebPageService::Page page;
        QString title;
        QString desc;
        QString thumb;
    };
    // The long text is cut from 250 to 200 UTF-16 units. In the pair case the emoji fills units
    // 199 and 200, counted from zero, so it is dropped whole and 199 units remain, not 200 ending
    // in half a surrogate pair.
    const QList<Case> cases{
        {"https://a.example/one", {"标题", "简介", "/logo.png"}, "标题", "简介", "https://a.example/logo.png"},
        // Empty title and no description: the host and the whole address.
        {"https://b.example/x/y?q=1", {"", QString(), QString()}, "b.example", "https://b.example/x/y?q=1", ""},
        {"https://c.example/long", {"t", longText, "javascript:alert(1)"}, "t", longText.left(200), ""},
        {"https://d.example/pair", {"t", pairAtCut, "HTTPS://IMG.example/p.png"}, "t", QString(199, QChar(u'a')),
            "https://img.example/p.png"},
    };
    for (const Case& c : cases) {
        WebPageService::setPage(server, c.address, c.page);
        const Preview preview = parse(c.address);
        EXPECT_EQ(preview.url, QUrl(c.address));
        EXPECT_EQ(preview.title, c.title) << c.address.toStdString();
        EXPECT_EQ(preview.desc, c.desc) << c.address.toStdString();
        EXPECT_EQ(preview.thumb.toString(), c.thumb) << c.address.toStdString();
        // The address arrives whole: the ?q=1 of the second case stays inside the url parameter.
        EXPECT_EQ(server.lastRequest(kParse)->param("url"), c.address);
    }

    // Every answer is cached under the address, and only web pictures are written.
    const std::optional<QVariantMap> cache = CLNMessageCacheMgr::loadDictFromFile(WebPageUtil::_cachePath());
    // Must stop the test on failure, since the lines below dereference the optional.
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->size(), cases.size());
    const QVariantMap fallback = cache->value("https://b.example/x/y?q=1").toMap();
    EXPECT_EQ(fallback.value("pageTitle").toString(), "b.example");
    EXPECT_EQ(fallback.value("pageDesc").toString(), "https://b.example/x/y?q=1");
    // Without a picture the key is absent, not stored as an empty string.
    EXPECT_FALSE(fallback.contains("thumbImage"));
    EXPECT_EQ(cache->value("https://c.example/long").toMap().value("pageDesc").toString().size(), 200);
}

TEST_F(LinkPreviewTest, CachedAddressesAnswerAtOnceWithoutAsking)
{
    const QString address = "https://www.corvanel.example/"; // in the server's demo table
    const Preview first = parse(address);
    EXPECT_EQ(first.title, "科沃诺科技");
    EXPECT_EQ(first.thumb.toString(), "https://www.corvanel.example/static/logo.png");
    ASSERT_EQ(server.requestCount(kParse), 1);

    // The server's table changes; the cached answer stays and nothing is sent.
    WebPageService::removePage(server, address);
    // The call is spelled out because parse() waits for the callback and would hide an answer that
    // came late.
    Preview second;
    WebPageUtil::createInstanceWithURL(QUrl(address))->beginParse(
        [&](const QUrl& url, const QString& title, const QString& desc, const QUrl& thumb) {
            second = {true, url, title, desc, thumb};
        });
    ASSERT_TRUE(second.done); // before beginParse returned
    EXPECT_EQ(second.title, first.title);
    EXPECT_EQ(second.desc, first.desc);
    EXPECT_EQ(second.thumb, first.thumb);
    EXPECT_EQ(server.requestCount(kParse), 1);

    // A picture address in the cache file that is no web address is not handed out.
    CLNMessageCacheMgr::writeFile(WebPageUtil::_cachePath(),
        {{address, QVariantMap{{"pageTitle", "T"}, {"pageDesc", "D"}, {"thumbImage", "file:///etc/passwd"}}}});
    EXPECT_TRUE(parse(address).thumb.isEmpty());
}

TEST_F(LinkPreviewTest, FailuresAreNotCached)
{
    const QString unknown = "https://unknown.example/page";
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const Preview preview = parse(unknown);
        EXPECT_EQ(preview.title, "unknown.example");
        EXPECT_EQ(preview.desc, unknown);
        EXPECT_TRUE(preview.thumb.isEmpty());
        // The attempt number is also the expected total, so a fallback cached by the first pass
        // would leave the count at 1 and fail the second.
        EXPECT_EQ(server.requestCount(kParse), attempt); // asked again each time
    }
    // The queued 500 answers the next parse ahead of the page set below. The first parse therefore
    // falls back to the host, and the second gets the new title because the failure was not
    // stored.
    server.enqueueReply(kParse, HttpReply::httpStatus(500));
    WebPageService::setPage(server, unknown, {"后来有了", "d", QString()});
    EXPECT_EQ(parse(unknown).title, "unknown.example");
    EXPECT_EQ(parse(unknown).title, "后来有了");
    EXPECT_FALSE(CLNMessageCacheMgr::loadDictFromFile(WebPageUtil::_cachePath())->isEmpty());

    // Without an address nothing happens.
    bool called = false;
    WebPageUtil::createInstanceWithURL(QUrl())->beginParse([&](auto&&...) { called = true; });
    EXPECT_FALSE(called);
}
