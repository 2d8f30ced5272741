/*
 * Runs the public account calls of PABiz against the local test server and checks both what they
 * return and what they send. The calls answer through callbacks, so a test sets a flag in the
 * callback and waits for it before reading the results. Replies queued on the server stand in for
 * its normal answer to the next list request. Saved prefixes, cache files and the signed-in user
 * outlast a single call, so the order of steps within a test matters. The last test needs no
 * server and checks that the built-in pictures can be loaded.
 */
#include "ServicesFixture.h"

#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/MCMessageBody.h>
#include <CLNMessage/PABiz.h>
#include <platform/UserDefaults.h>

#include <QFileInfo>
#include <QImage>

using corvanel::testserver::HttpReply;

namespace {

// Replies are queued under this exact path, so it has to match the one the library requests.
const QString kList = QStringLiteral("sps/helper/pubaccount/getpubacoount");

} // namespace

class PublicAccountTest : public ServicesTest {
protected:
    void SetUp() override
    {
        // The prefix is reset after the base set-up and again before the base tear-down, so that
        // one saved by a test can't redirect the requests of another.
        ServicesTest::SetUp();
        PABiz::_resetServerPrefix();
    }
    void TearDown() override
    {
        PABiz::_resetServerPrefix();
        ServicesTest::TearDown();
    }

    struct ListResult {
        // Set on failure as well, so it says only that the callback ran. A failed fetch may still
        // carry accounts, with `fromCache` true.
        bool done = false;
        bool success = false;
        bool fromCache = false;
        QList<PAPublicAccountPtr> accounts;
        QString failure;
    };
    ListResult fetchAll()
    {
        ListResult result;
        PABiz::remoteAllAccount([&](bool success, bool fromCache, const QList<PAPublicAccountPtr>& accounts,
                                    const QString& failure) {
            // The values follow the declaration order of ListResult. `success` and `fromCache` are
            // both bool, so swapping them would still compile.
            result = {true, success, fromCache, accounts, failure};
        });
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. On a timeout the result keeps its defaults, with `done` false.
        EXPECT_TRUE(wait(result.done));
        return result;
    }
};

TEST_F(PublicAccountTest, PrefixDefaultsToTheServerAndIsKeptWithASlash)
{
    // No address-list entry: beside the configured server, never stored.
    EXPECT_EQ(PABiz::_serverPrefix(), server.baseUrl().toString() + "sps/");
    EXPECT_FALSE(corvanel::UserDefaults::standard().contains("__pzServerPrefix"));
    EXPECT_EQ(PABiz::absURLFromPath("helper/x"), server.baseUrl().toString() + "sps/helper/x");

    // A missing slash is added, while the next prefix already ends in one and doesn't get a
    // second. Paths can therefore be appended directly.
    PABiz::saveServerPrefix("https://pa.example/sps");
    EXPECT_EQ(PABiz::_serverPrefix(), "https://pa.example/sps/");
    EXPECT_EQ(corvanel::UserDefaults::standard().stringValue("__pzServerPrefix"), "https://pa.example/sps/");
    PABiz::saveServerPrefix("https://pa.example/other/");
    EXPECT_EQ(PABiz::_serverPrefix(), "https://pa.example/other/");
    // An empty prefix removes the stored entry rather than saving a lone slash.
    PABiz::saveServerPrefix(QString());
    EXPECT_FALSE(corvanel::UserDefaults::standard().contains("__pzServerPrefix"));
}

TEST_F(PublicAccountTest, AccountRecords)
{
    struct Case {
        QVariantMap raw;
        bool followed;
        bool receiving;
        qint64 pubSeconds;
    };
    // Both flags are inverted: 1 means not followed or not receiving, while 0, null or a missing
    // key means yes. The time is in milliseconds, so 1999 reads back as 1 whole second.
    const QList<Case> cases{
        {{{"focus", 1}, {"receive", 1}, {"latestMsgTime", 1999}}, false, false, 1},
        {{}, true, true, 0},
        {{{"focus", 0}, {"receive", QVariant::fromValue(nullptr)}}, true, true, 0},
    };
    for (const Case& c : cases) {
        const PAPublicAccountPtr account = PAPublicAccount::accountWithRaw(c.raw);
        EXPECT_EQ(account->followed, c.followed);
        EXPECT_EQ(account->allowReceiveMsg, c.receiving);
        EXPECT_EQ(account->pubTime.toSecsSinceEpoch(), c.pubSeconds);
        EXPECT_EQ(account->name, "");
    }
    // Pictures only from the server.
    EXPECT_TRUE(PAPublicAccount::accountWithRaw({{"icon", "file:///etc/shadow"}})->iconURL.isEmpty());
    // The server's address already ends in a slash, so the icon path's leading one must not be
    // doubled.
    EXPECT_EQ(PAPublicAccount::accountWithRaw({{"icon", "/pa/1.png"}})->iconURL,
        QUrl(server.baseUrl().toString() + "pa/1.png"));
}

TEST_F(PublicAccountTest, ListIsCachedPerUserAndServesAsFallback)
{
    // Failure without a cache file.
    server.enqueueReply(kList, HttpReply::httpStatus(500));
    // This has to come before the first successful fetch, which writes the cache file and would
    // turn the failure into a cached answer.
    ListResult failed = fetchAll();
    EXPECT_FALSE(failed.success);
    EXPECT_FALSE(failed.fromCache);
    EXPECT_TRUE(failed.accounts.isEmpty());
    EXPECT_EQ(failed.failure, "网络通讯失败");

    // Nothing is queued now, so the server answers with its own three accounts.
    const ListResult fresh = fetchAll();
    ASSERT_TRUE(fresh.success);
    ASSERT_EQ(fresh.accounts.size(), 3);
    EXPECT_EQ(fresh.accounts.first()->paAccount, "hrnotice");
    EXPECT_TRUE(fresh.accounts.first()->followed);
    EXPECT_FALSE(fresh.accounts.last()->followed);
    const QString cache = CLNMessageCacheMgr::path4userRelative("FILE_CACHE_PUBLIC_ACCOUNT.json");
    EXPECT_TRUE(cache.endsWith("/u1002_corvanel/FILE_CACHE_PUBLIC_ACCOUNT.json")) << cache.toStdString();
    EXPECT_TRUE(QFileInfo::exists(cache));

    server.enqueueReply(kList, HttpReply::failure("维护中"));
    // The list comes from the file written by the fetch before, but the call still reports
    // failure, with the server's own message instead of the fixed text used for the HTTP error.
    const ListResult cached = fetchAll();
    EXPECT_FALSE(cached.success);
    EXPECT_TRUE(cached.fromCache);
    EXPECT_EQ(cached.failure, "维护中");
    ASSERT_EQ(cached.accounts.size(), 3);
    EXPECT_EQ(cached.accounts.first()->name, "人事通知");
    EXPECT_EQ(cached.accounts.first()->pubTime, fresh.accounts.first()->pubTime);
    EXPECT_TRUE(cached.accounts.first()->intro.isEmpty()); // not archived
    EXPECT_EQ(cached.accounts.first()->unreadMsgCount, 0);

    // Another user of the same machine does not see this user's list.
    signIn("u1003", "corvanel");
    // The relative name resolves against whoever is signed in, so this looks in the folder of
    // u1003 and not in that of u1002.
    EXPECT_FALSE(QFileInfo::exists(CLNMessageCacheMgr::path4userRelative("FILE_CACHE_PUBLIC_ACCOUNT.json")));

    // A success without "data" stores an empty list.
    signIn("u1002", "corvanel");
    server.enqueueReply(kList, HttpReply::ok());
    // The empty list also has to replace the three accounts cached earlier for this user.
    EXPECT_TRUE(fetchAll().accounts.isEmpty());
    server.enqueueReply(kList, HttpReply::failure("x"));
    // An empty cached list still counts as a cache, unlike the absent file at the start of the
    // test.
    EXPECT_TRUE(fetchAll().fromCache);
}

TEST_F(PublicAccountTest, FollowReceiveAndArticlesSendTheirParameters)
{
    bool done = false;
    // Starts at a value the server isn't expected to send, so the check for 1 can't pass by
    // default.
    qint64 state = -1;
    PABiz::remoteFollowAccount("canteen", [&](bool ok, qint64 s) {
        EXPECT_TRUE(ok);
        state = s;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(server.lastRequest("sps/helper/pubaccount/userapplypubaccount")->param("pubAccount"), "canteen");

    done = false;
    PABiz::remoteChangeAccount("canteen", true, [&](bool ok) {
        EXPECT_TRUE(ok);
        done = true;
    });
    ASSERT_TRUE(wait(done));
    // `true` is sent as "0", the same inverted sense as "receive" in the account records.
    EXPECT_EQ(server.lastRequest("sps/helper/pubaccount/updatereceivestate")->param("receiveState"), "0");

    struct Page {
        qint32 offset;
        bool history;
        QVariantMap expected;
        QStringList absent;
        int articles;
    };
    // Offset 0 sends neither id. A later offset goes out as "maxId" for the account's messages but
    // as "sinceId" for its history, which also differs in "method" and adds "ord". The last number
    // is how many articles the test server returns.
    const QList<Page> pages{
        {0, false, {{"method", "0"}}, {"maxId", "sinceId"}, 3},
        {5004, false, {{"maxId", "5004"}, {"method", "0"}}, {"sinceId"}, 1},
        {5003, true, {{"sinceId", "5003"}, {"method", "1"}, {"ord", "-1"}}, {"maxId"}, 2},
    };
    for (const Page& page : pages) {
        // Reset before each call; a flag left from the previous page would end the wait at once.
        done = false;
        QList<MCMessagePtr> articles;
        auto block = [&](bool ok, const QList<MCMessagePtr>& list, const QString&) {
            EXPECT_TRUE(ok);
            articles = list;
            done = true;
        };
        if (page.history) {
            PABiz::remoteHistoryMsgs("itservice", page.offset, block);
        } else {
            PABiz::remoteAccountMsgs("itservice", page.offset, block);
        }
        ASSERT_TRUE(wait(done));
        // Both calls use the same path, so only the parameters tell them apart.
        const auto request = server.lastRequest("sps/helper/pubaccount/getNewArticleListV2");
        EXPECT_EQ(request->param("pubAccount"), "itservice");
        for (auto it = page.expected.cbegin(); it != page.expected.cend(); ++it) {
            EXPECT_EQ(request->param(it.key()), it.value().toString()) << it.key().toStdString();
        }
        for (const QString& key : page.absent) {
            // Looks for the key itself, so a parameter sent with an empty value fails too.
            EXPECT_FALSE(request->params.contains(key)) << key.toStdString();
        }
        EXPECT_EQ(articles.size(), page.articles) << page.offset;
        // Each record arrives as an incoming article of the account, newest first.
        for (const MCMessagePtr& message : articles) {
            ASSERT_TRUE(message);
            EXPECT_EQ(message->mimeType(), MCMimeType::Article);
            EXPECT_EQ(message->chatType(), MCChatType::ServiceAccount);
            EXPECT_EQ(message->from(), "itservice");
            EXPECT_EQ(message->direction(), MCDirection::Incoming);
            const auto body = std::dynamic_pointer_cast<MCArticleMessageBody>(message->body());
            // The cast gives null when the body is of another type, which ends the test before
            // `body` is used.
            ASSERT_TRUE(body);
            EXPECT_FALSE(body->title().isEmpty());
            EXPECT_EQ(body->webLink().toString(),
                QStringLiteral("https://articles.example/itservice/%1").arg(message->msgId().toString()));
        }
        for (qsizetype i = 1; i < articles.size(); ++i) {
            // Ids are compared as numbers, since text order would put "999" above "1000". The
            // comparison is strict, so a repeated id fails as well; a page with one article has
            // nothing to compare.
            EXPECT_GT(articles[i - 1]->msgId().toLongLong(), articles[i]->msgId().toLongLong()) << "newest first";
        }
    }
}

TEST_F(PublicAccountTest, LocalLookupPrefersTheStoredDetail)
{
    const PAPublicAccountPtr notice = PABiz::findAccountById("EntNotice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->name, "企业公告");
    EXPECT_EQ(PABiz::findAccountById("MarketNews")->name, "市场新闻");
    // Only the built-in accounts are known before anything is fetched, and their ids are
    // case-sensitive, as the next line shows.
    EXPECT_EQ(PABiz::findAccountById("hrnotice"), nullptr);
    EXPECT_EQ(PABiz::findAccountById("entnotice"), nullptr);

    bool done = false;
    PABiz::remoteFindAccountById("hrnotice", [&](bool ok, const PAPublicAccountPtr& account) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(account->intro, "人事部的制度与通知");
        done = true;
    });
    ASSERT_TRUE(wait(done));
    // The remote lookup stored the detail, so the local lookup that found nothing above now
    // succeeds.
    const PAPublicAccountPtr stored = PABiz::findAccountById("hrnotice");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "人事通知");

    // The enterprise notice, which every conversation list holds, is answered too.
    done = false;
    PABiz::remoteFindAccountById("EntNotice", [&](bool ok, const PAPublicAccountPtr& account) {
        EXPECT_TRUE(ok);
        // A null account is compared as an empty name, so it fails the check instead of being
        // dereferenced.
        EXPECT_EQ(account ? account->name : QString(), "企业公告");
        done = true;
    });
    ASSERT_TRUE(wait(done));

    // A stored detail wins over the built-in account; an id cannot name a path.
    CLNMessageCacheMgr::writeFile(PABiz::_path4cacheAccount("EntNotice"), {{"account", "EntNotice"}, {"name", "公告栏"}});
    EXPECT_EQ(PABiz::findAccountById("EntNotice")->name, "公告栏");
    // Only the folders are compared: an id with "../" must still give a file beside that of a
    // plain id.
    EXPECT_EQ(QFileInfo(PABiz::_path4cacheAccount("../../x")).absolutePath(),
        QFileInfo(PABiz::_path4cacheAccount("x")).absolutePath());
}

// The pictures the library names for built-in accounts and reminders ship with it.
TEST(BuiltInPictures, EveryNamedPictureShips)
{
    for (const char* name : { "home_icon_EntNotice", "home_icon_Market", "app_btn_remind" }) {
        EXPECT_FALSE(CLNMessageUICommon::imageNamed(QString::fromLatin1(name)).isNull()) << name;
    }
    for (const PAPublicAccountPtr& account :
        { PAPublicAccount::accountWithEnterpriseNotice(), PAPublicAccount::accountWithMarketNews() }) {
        ASSERT_EQ(account->iconURL.scheme(), QStringLiteral("qrc"));
        // QImage takes resource paths that start with ":" and not "qrc:" URLs, so the URL's path
        // is put behind a colon: qrc:/a.png becomes :/a.png.
        EXPECT_FALSE(QImage(QLatin1Char(':') + account->iconURL.path()).isNull()) << account->paAccount.toStdString();
    }
}
