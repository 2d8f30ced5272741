/*
 * Checks the announcement calls of CLNAnnounceBiz against the fixture's test server: how raw
 * records are read, what the requests carry, and when a group's cached last text is filled, kept
 * or dropped. The calls answer through callbacks, so listAll, latest and change each start one,
 * wait for its callback and hand back the outcome as a value. Tests then read the cache with
 * cached and the sent parameters from the server's last recorded request. Both carry over from one
 * step of a test to the next, so the order of steps matters.
 */
#include "ServicesFixture.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/CLNAnnounceBiz.h>
#include <platform/NotificationCenter.h>
#include <testserver/DemoData.h>

using corvanel::testserver::HttpReply;

namespace {

// Full lists, pages and the last-text call all go to this one path, so lastRequest(kList) has to
// be read before the next of them replaces it.
const QString kList = QStringLiteral("vclient/groupNotice/getNoticeList");

// The announcement the demo company's project group starts with.
QString demoNotice()
{
    // Taken from the demo data instead of written out, so the expected text follows a change of
    // that data.
    return corvanel::testserver::demoCompany().group(QStringLiteral("2001"))->announcement;
}

// Lets the cases state their pictures as plain strings. The order is kept, so comparing the lists
// also checks the order of the pictures.
QStringList texts(const QList<QUrl>& urls)
{
    QStringList result;
    for (const QUrl& url : urls) {
        result.append(url.toString());
    }
    return result;
}

} // namespace

class AnnouncementTest : public ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        // The cache is reached through static calls and outlives the test object. A text left by
        // another test would break the checks that a group starts with nothing cached.
        CLNAnnounceBiz::_clearCache();
    }
    void TearDown() override
    {
        CLNAnnounceBiz::_clearCache();
        ServicesTest::TearDown();
    }

    // The outcome of one list call. If the callback does not come in time, the defaults stand and
    // success stays false.
    struct Listed {
        bool done = false;
        bool success = false;
        QString failure;
        QList<CLNAnnouncementPtr> announcements;
    };
    Listed listAll(qint64 groupId)
    {
        Listed listed;
        CLNAnnounceBiz::findAllAnnouncementsWithGroupId(
            groupId, [&](bool success, const QString& failure, const QList<CLNAnnouncementPtr>& announcements) {
                // All four fields are assigned together, so once done is seen the rest is filled
                // in as well. The callback writes to a local of listAll, which therefore has to
                // wait here before returning.
                listed = {true, success, failure, announcements};
            });
        EXPECT_TRUE(wait(listed.done));
        return listed;
    }
    // Fetches the newest text from the server, past the cache. The second value is the content on
    // success and the failure text otherwise, so one comparison covers both outcomes.
    std::pair<bool, QString> latest(qint64 groupId)
    {
        bool done = false;
        std::pair<bool, QString> outcome;
        CLNAnnounceBiz::lastAnnouncementContentFromRemoteWithGroupId(
            groupId, [&](bool success, const QString& failure, const QString& content) {
                outcome = {success, success ? content : failure};
                done = true;
            });
        EXPECT_TRUE(wait(done));
        return outcome;
    }
    using Change = std::function<void(CLNAnnounceBiz::ResultBlock)>;
    // Serves create, edit and delete alike, since all three report through a ResultBlock: the
    // caller's lambda binds the announcement and passes the given block on.
    std::pair<bool, QString> change(const Change& operation)
    {
        bool done = false;
        std::pair<bool, QString> outcome;
        operation([&](bool success, const QString& failure) {
            outcome = {success, failure};
            done = true;
        });
        EXPECT_TRUE(wait(done));
        return outcome;
    }
    static QString cached(qint64 groupId) { return CLNAnnounceBiz::lastAnnouncementContentFromCacheWithGroupId(groupId); }
};

TEST_F(AnnouncementTest, Records)
{
    struct Case {
        QVariantMap raw;
        QStringList images;
        QString author;
    };
    const QString base = server.baseUrl().toString();
    // The first record has an id without a name, and its author comes out as 员工u1003; the second
    // has both for an id of 外部人员 and shows the given name. Blanks around the first picture list
    // are trimmed, and an empty picUrl gives no picture at all rather than one empty address.
    const QList<Case> cases{
        {{{"picUrl", " https://a.example/1.png,https://a.example/2.png\t"}, {"senderId", "u1003"}},
            {"https://a.example/1.png", "https://a.example/2.png"}, "员工u1003"},
        {{{"picUrl", ""}, {"senderId", "u7777"}, {"senderName", "外部人员"}}, {}, "外部人员"},
        {{{"senderName", "无名"}}, {}, "无名"},
        // Only web addresses: a relative path is on the server, other schemes are dropped.
        {{{"picUrl", "upload/p.png,javascript:alert(1),file:///etc/passwd"}}, {base + "upload/p.png"}, ""},
    };
    for (const Case& c : cases) {
        const CLNAnnouncementPtr announcement = CLNAnnouncement::announcementWithRaw(c.raw);
        EXPECT_EQ(texts(announcement->images), c.images);
        EXPECT_EQ(announcement->author, c.author);
    }
    // sendTime counts milliseconds since the epoch, which takes a 64-bit value, and pubTime must
    // be the same instant as a date.
    const CLNAnnouncementPtr full = CLNAnnouncement::announcementWithRaw({{"noticeId", 8123}, {"title", "t"},
        {"content", "c"}, {"groupId", 2001}, {"sendTime", 1'709'280'000'000LL}});
    EXPECT_EQ(full->identity, QVariant(8123));
    EXPECT_EQ(full->groupId, 2001);
    EXPECT_EQ(full->sendTime, 1'709'280'000'000LL);
    EXPECT_EQ(full->pubTime.toMSecsSinceEpoch(), 1'709'280'000'000LL);
    EXPECT_FALSE(full->ui_expand);
    // An empty record still yields an announcement, with time 0 and pubTime at the epoch.
    const CLNAnnouncementPtr bare = CLNAnnouncement::announcementWithRaw({});
    EXPECT_EQ(bare->sendTime, 0);
    EXPECT_EQ(bare->pubTime.toMSecsSinceEpoch(), 0);
}

// One chain of steps on group 2001: its list grows from one entry to two and shrinks to one again,
// so no step can be moved or dropped alone.
TEST_F(AnnouncementTest, ListCreateEditDeleteAndTheCache)
{
    EXPECT_EQ(cached(2001), "");
    Listed listed = listAll(2001);
    ASSERT_TRUE(listed.success) << listed.failure.toStdString();
    ASSERT_EQ(listed.announcements.size(), 1);
    EXPECT_EQ(listed.announcements.first()->content, demoNotice());
    EXPECT_EQ(listed.announcements.first()->author, "员工u1003");
    // The full list is an ordinary page request that starts at position 0 and asks for 100000
    // rows.
    EXPECT_EQ(server.lastRequest(kList)->param("rows"), "100000");
    EXPECT_EQ(server.lastRequest(kList)->param("startId"), "0");
    EXPECT_EQ(cached(2001), demoNotice());

    CLNAnnouncement draft;
    draft.title = "发布计划";
    draft.content = "3月15日发布2.0版本。";
    draft.images = {QUrl("https://cdn.example/a.png"), QUrl("https://cdn.example/b c.png")};
    EXPECT_EQ(change([&](auto block) { CLNAnnounceBiz::createAnnouncement(draft, 2001, block); }),
        std::make_pair(true, QString()));
    auto request = server.lastRequest("vclient/groupNotice/saveNotice");
    EXPECT_EQ(request->param("groupId"), "2001");
    // The pictures travel as one comma-joined string, with the blank in the second file name sent
    // as %20.
    EXPECT_EQ(request->param("picUrl"), "https://cdn.example/a.png,https://cdn.example/b%20c.png");
    // No list request has been made since the create, so the new text was put in the cache by the
    // create itself.
    EXPECT_EQ(cached(2001), "3月15日发布2.0版本。");
    EXPECT_EQ(latest(2001), std::make_pair(true, QString("3月15日发布2.0版本。")));
    EXPECT_EQ(server.lastRequest(kList)->param("rows"), "1");

    listed = listAll(2001);
    ASSERT_EQ(listed.announcements.size(), 2);
    CLNAnnouncement edited = *listed.announcements.first();
    // The list puts the new announcement first, and its pictures have survived joining and
    // splitting unchanged.
    EXPECT_EQ(edited.images, draft.images);
    edited.content = "改期到3月20日。";
    edited.images.clear();
    EXPECT_TRUE(change([&](auto block) { CLNAnnounceBiz::editAnnouncement(edited, block); }).first);
    request = server.lastRequest("vclient/groupNotice/updateNotice");
    EXPECT_EQ(request->param("noticeId"), edited.identity.toString());
    // Removing the last picture has to send the key with an empty value; contains tells that apart
    // from a request that leaves the key out.
    EXPECT_TRUE(request->params.contains("picUrl"));
    EXPECT_EQ(request->param("picUrl"), "");
    EXPECT_EQ(cached(2001), ""); // until the next answer
    // Where a create caches its text at once, an edit just drops the old one, and this fetch fills
    // the cache again.
    EXPECT_EQ(latest(2001), std::make_pair(true, QString("改期到3月20日。")));
    EXPECT_EQ(cached(2001), "改期到3月20日。");

    EXPECT_TRUE(change([&](auto block) { CLNAnnounceBiz::deleteAnnouncement(edited, block); }).first);
    EXPECT_EQ(cached(2001), "");
    listed = listAll(2001);
    ASSERT_EQ(listed.announcements.size(), 1);
    EXPECT_EQ(cached(2001), demoNotice());
}

TEST_F(AnnouncementTest, PagesAskFromAPosition)
{
    bool done = false;
    // The start time lies after the demo announcement, so the page holds it. Here the position
    // goes out as startTime and no startId may go with it.
    CLNAnnounceBiz::findAnnouncementsWithGroupIdStartTime(2001, 1'800'000'000'000LL, 5,
        [&](bool success, const QString&, const QList<CLNAnnouncementPtr>& list) {
            EXPECT_TRUE(success);
            EXPECT_EQ(list.size(), 1);
            done = true;
        });
    ASSERT_TRUE(wait(done));
    auto request = server.lastRequest(kList);
    EXPECT_EQ(request->param("startTime"), "1800000000000");
    EXPECT_EQ(request->param("rows"), "5");
    EXPECT_FALSE(request->params.contains("startId"));

    // The flag is used for both calls; left true, the second wait would return before its callback
    // had run.
    done = false;
    CLNAnnounceBiz::findAnnouncementsWithGroupId(2001, 1, 5, [&](bool success, const QString&, const QList<CLNAnnouncementPtr>& list) {
        EXPECT_TRUE(success);
        EXPECT_TRUE(list.isEmpty()); // nothing older than the first id
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(server.lastRequest(kList)->param("startId"), "1");
}

TEST_F(AnnouncementTest, FailuresAndEmptyRepliesKeepTheCache)
{
    ASSERT_TRUE(listAll(2001).success);
    const QString demo = demoNotice();

    // Not an administrator of group 2002: the server's text.
    CLNAnnouncement draft;
    draft.content = "午饭改到12点";
    // The refusal reaches the caller in the server's own words, and the refused draft must not get
    // into the cache.
    EXPECT_EQ(change([&](auto block) { CLNAnnounceBiz::createAnnouncement(draft, 2002, block); }),
        std::make_pair(false, QString("只有群主或管理员可以管理群公告")));
    EXPECT_EQ(cached(2002), "");

    // An HTTP error carries no text from the server, so the caller gets the client's own network
    // message. The delete did not happen, so the cached text stays.
    server.enqueueReply("vclient/groupNotice/deleteNotice", HttpReply::httpStatus(502));
    CLNAnnouncement existing;
    existing.identity = 8001;
    existing.groupId = 2001;
    EXPECT_EQ(change([&](auto block) { CLNAnnounceBiz::deleteAnnouncement(existing, block); }),
        std::make_pair(false, QString("哎呀呀,网络通讯失败了,请稍候再试")));
    EXPECT_EQ(cached(2001), demo);

    server.enqueueReply(kList, HttpReply::failure("服务器忙"));
    const Listed failed = listAll(2001);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.failure, "服务器忙");
    EXPECT_EQ(cached(2001), demo);

    // An empty answer keeps the text; so does an answer without a list.
    EXPECT_EQ(latest(2002), std::make_pair(true, QString("")));
    // The queued reply answers one request. The next call gets the group's real, empty answer
    // again: it returns an empty text while the cache still holds 旧公告.
    server.enqueueReply(kList, HttpReply::ok({{"resObjs", QVariantList{QVariantMap{{"content", "旧公告"}}}}}));
    EXPECT_EQ(latest(2002), std::make_pair(true, QString("旧公告")));
    EXPECT_EQ(latest(2002), std::make_pair(true, QString("")));
    EXPECT_EQ(cached(2002), "旧公告");
    server.enqueueReply(kList, HttpReply::ok());
    EXPECT_EQ(latest(2002), std::make_pair(true, QString("")));
    EXPECT_EQ(cached(2002), "旧公告");
}

TEST_F(AnnouncementTest, CacheBelongsToTheAccountAndEndsAtLogout)
{
    ASSERT_TRUE(listAll(2001).success);
    const QString demo = demoNotice();
    ASSERT_EQ(cached(2001), demo);

    // First another domain with the same user, then another user in the same domain: neither sees
    // the text. Back at the first account it is still there, without a new request.
    signIn("u1002", "other-domain");
    EXPECT_EQ(cached(2001), "");
    signIn("u1003", "corvanel");
    EXPECT_EQ(cached(2001), "");
    signIn("u1002", "corvanel");
    EXPECT_EQ(cached(2001), demo);

    corvanel::NotificationCenter::defaultCenter().post(QString(kNotifyOnLogout));
    EXPECT_EQ(cached(2001), "");

    // A reply that lands after the logout fills nothing.
    CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"), QString(),
        QString(), QString(), 0);
    // The delay holds the reply back long enough for the logout to fall between request and
    // answer. The earlier requests are cleared so that waitForRequest cannot be met by one of
    // them.
    server.setDelay(kList, 300);
    server.clearRequests();
    bool done = false;
    CLNAnnounceBiz::findAllAnnouncementsWithGroupId(2001, [&](bool success, const QString&, const QList<CLNAnnouncementPtr>&) {
        EXPECT_TRUE(success);
        done = true;
    });
    ASSERT_TRUE(server.waitForRequest(kList));
    corvanel::NotificationCenter::defaultCenter().post(QString(kNotifyOnLogout));
    // The caller still gets its successful answer after the logout; just the cache stays empty.
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(cached(2001), "");
}
