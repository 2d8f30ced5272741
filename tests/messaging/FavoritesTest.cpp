/*
 * Checks favourites on two levels: the local favor table and the exchange with the server. The
 * store tests fill the table through _sync2db and read it back by search, full load or plain SQL.
 * The server tests turn the asynchronous calls into blocking ones, then compare the callback's
 * answer, the recorded request and the row count. A remote load adds rows and a successful removal
 * drops one, while saving leaves the table as it is until the next load.
 */
#include "ServicesFixture.h"

#include <CLNMessage/CLNCMBiz.h>

#include <QSet>

using corvanel::testserver::HttpReply;

namespace {

// A favourite as the server lists it: plain text from a sender known only by name.
MCMessagePtr favourite(qint64 id, const QString& text, const QString& senderName = QStringLiteral("someone"))
{
    return MCMessage::messageWithCollectionRaw({{"id", id}, {"senderName", senderName}, {"contentType", "TEXT_PLAIN"},
        {"content", text}, {"timeStamp", 1'700'000'000'000LL + id}});
}

QString textOf(const MCMessagePtr& message)
{
    // A body of another type yields null, which becomes an empty string here.
    const auto body = message->bodyAs<MCTextMessageBody>();
    return body ? body->stringText() : QString();
}

QSet<QString> textsOf(const QList<MCMessagePtr>& messages)
{
    // A set ignores order and folds equal texts together, so duplicates have to be caught by
    // counting rows.
    QSet<QString> texts;
    for (const MCMessagePtr& message : messages) {
        texts.insert(textOf(message));
    }
    return texts;
}

int favorRows()
{
    // Counts by SQL, past CLNCMBiz, so a duplicate or leftover row cannot hide behind its reading
    // code.
    return StoreTest::scalar("SELECT COUNT(*) FROM favor").toInt();
}

} // namespace

using FavoritesStoreTest = StoreTest;

TEST_F(FavoritesStoreTest, SearchMatchesKeywordsAsLiteralText)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    // The rows include near misses: "增长500" would match "50%" if the percent sign were a wildcard,
    // and "ctemp" would match "\t" if the backslash were dropped.
    CLNCMBiz::_sync2db({favourite(1, "利润增长50%"), favourite(2, "增长500"), favourite(3, "file_name.txt"),
        favourite(4, "filename"), favourite(5, "it's done"), favourite(6, R"(C:\temp\x)"), favourite(7, "ctemp"),
        favourite(8, "会议纪要", "李伟")});
    ASSERT_EQ(favorRows(), 8);

    struct Case {
        QString keyword;
        QSet<QString> found;
    };
    // "\%" must find nothing: taken as an escaped percent sign it would wrongly find "利润增长50%".
    // "FILENAME" shows that ASCII case is ignored, while the underscore still keeps
    // "file_name.txt" out.
    const QList<Case> cases{
        {"50%", {"利润增长50%"}},
        {"%", {"利润增长50%"}},
        {"_", {"file_name.txt"}},
        {"e_n", {"file_name.txt"}},
        {"'", {"it's done"}},
        {"it's", {"it's done"}},
        {R"(\)", {R"(C:\temp\x)"}},
        {R"(\t)", {R"(C:\temp\x)"}},
        {R"(\%)", {}},
        {"李伟", {"会议纪要"}}, // the sender name only
        {"FILENAME", {"filename"}},
        {"nothing like it", {}},
    };
    for (const Case& c : cases) {
        // No value means the search could not run, an empty list means no match, so the optional
        // is checked before it is dereferenced.
        const std::optional<QList<MCMessagePtr>> found = CLNCMBiz::searchWithKeyword(c.keyword);
        ASSERT_TRUE(found) << c.keyword.toStdString();
        EXPECT_EQ(textsOf(*found), c.found) << c.keyword.toStdString();
    }
    // Stored order, ids and senders come back from the rows.
    const QList<MCMessagePtr> all = *CLNCMBiz::loadAllLocalCollections();
    // Fatal, because first() and last() below need a non-empty list.
    ASSERT_EQ(all.size(), 8);
    EXPECT_EQ(all.first()->msgIdString(), "1");
    EXPECT_EQ(all.last()->from(), "李伟");
    EXPECT_EQ(textOf(all.last()), "会议纪要");
}

TEST_F(FavoritesStoreTest, StoringAgainNeverDuplicates)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    const QList<MCMessagePtr> list{favourite(11, "a"), favourite(12, "b")};
    CLNCMBiz::_sync2db(list);
    CLNCMBiz::_sync2db(list);
    // The same id as text is the same favourite.
    CLNCMBiz::_sync2db({MCMessage::messageWithCollectionRaw(
        {{"id", "12"}, {"contentType", "TEXT_PLAIN"}, {"content", "b again"}}), favourite(13, "c")});
    // Ids 11, 12 and 13 remain: the second pass and the textual "12" add nothing.
    EXPECT_EQ(favorRows(), 3);
    // "b again" also contains "b", so this result shows that the row stored first is kept, not
    // overwritten.
    EXPECT_EQ(textsOf(*CLNCMBiz::searchWithKeyword("b")), QSet<QString>{"b"});

    CLNCMBiz::_deleteFromDbWithMsgId(12);
    EXPECT_EQ(favorRows(), 2);
}

TEST_F(FavoritesStoreTest, AnOlderFileLosesItsCopiesAndGainsTheUniqueIndex)
{
    ASSERT_TRUE(CLNMessageDBUtil::initDB());
    // Without the index the table accepts the repeated ids inserted next.
    exec("DROP INDEX idx_favor_msgId_unique");
    exec("INSERT INTO favor(msgId, raw, searchContent, senderName) VALUES('7', '{}', 'x', 'a'), ('7', '{}', 'x', 'a'), "
         "('8', '{}', 'y', 'b'), (NULL, '{}', 'z', 'c'), (NULL, '{}', 'z', 'c')");
    CLNMessageDBUtil::onLogout(); // keeps the file
    // False does not mean that opening failed, as the queries below work; the call that created
    // the file returned true.
    EXPECT_FALSE(CLNMessageDBUtil::initDB());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM favor WHERE msgId = '7'"), "1");
    // Five rows become four: one copy of '7' goes, while both NULL rows stay, since a unique index
    // in SQLite treats NULLs as distinct.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM favor"), "4");
    CLNCMBiz::_sync2db({favourite(8, "y")});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM favor WHERE msgId = '8'"), "1");
}

TEST_F(FavoritesStoreTest, ClosedDatabaseAnswersNothing)
{
    // initDB() is not called in this test. The check is for a missing value, which an empty list
    // would not satisfy.
    EXPECT_FALSE(CLNCMBiz::searchWithKeyword("x"));
    EXPECT_FALSE(CLNCMBiz::loadAllLocalCollections());
    CLNCMBiz::_sync2db({favourite(1, "x")}); // no effect, no crash
    CLNCMBiz::_deleteFromDbWithMsgId(1);
}

class FavoritesServerTest : public ServicesTest {
protected:
    struct Loaded {
        bool done = false;
        bool success = false;
        QString failure;
        QList<MCMessagePtr> messages;
    };
    Loaded load()
    {
        Loaded loaded;
        // The callback writes to a local by reference, so the helper waits for it before
        // returning.
        CLNCMBiz::loadRemoteCollectionsWithBlock(
            [&](bool success, const QString& failure, const QList<MCMessagePtr>& messages) {
                // One assignment sets done together with the results.
                loaded = {true, success, failure, messages};
            });
        EXPECT_TRUE(wait(loaded.done));
        return loaded;
    }
    std::pair<bool, QString> save(const MCMessagePtr& message)
    {
        bool done = false;
        std::pair<bool, QString> outcome;
        CLNCMBiz::addCollectionWithMessage(message, [&](bool success, const QString& failure) {
            outcome = {success, failure};
            done = true;
        });
        EXPECT_TRUE(wait(done));
        return outcome;
    }
    // Takes a QVariant so that a message's own msgId() and a plain number both fit.
    std::pair<bool, QString> remove(const QVariant& id)
    {
        bool done = false;
        std::pair<bool, QString> outcome;
        CLNCMBiz::deleteCollectionWithMessageId(id, [&](bool success, const QString& failure) {
            outcome = {success, failure};
            done = true;
        });
        EXPECT_TRUE(wait(done));
        return outcome;
    }
};

TEST_F(FavoritesServerTest, SaveListSearchAndRemove)
{
    // The demo user's two favourites, in reply order, stored once however often loaded.
    Loaded loaded = load();
    ASSERT_TRUE(loaded.success) << loaded.failure.toStdString();
    ASSERT_EQ(loaded.messages.size(), 2);
    EXPECT_EQ(loaded.messages.at(0)->msgIdString(), "9002");
    EXPECT_EQ(loaded.messages.at(1)->msgIdString(), "9001");
    EXPECT_EQ(loaded.messages.at(1)->from(), "u1003");
    EXPECT_EQ(textOf(loaded.messages.at(1)), "周五前请提交版本说明。");
    load();
    EXPECT_EQ(favorRows(), 2);

    // Registers the sender so that the request can carry a name and photo; an unknown id would be
    // sent unchanged with no photo.
    C2Biz::addTempEmploy(EmployEntity::employWithId("u1099", "测试员", "avatar/u1099.png", QString(), QString()));
    const MCMessagePtr message = MCMessage::buildTextMsgWithString("季度目标已更新", 10, "u1003");
    message->setFrom("u1099");
    // Precondition: a message that already has a picture keeps its own sender fields, and nothing
    // would be looked up.
    ASSERT_TRUE(message->senderPic().isEmpty());
    const auto [saved, failure] = save(message);
    ASSERT_TRUE(saved) << failure.toStdString();
    const auto request = server.lastRequest("vclient/msg/addCollection");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("senderId"), "测试员");
    // The relative avatar path is sent as an absolute address under the server's base.
    EXPECT_EQ(request->param("senderPic"), server.baseUrl().toString() + "avatar/u1099.png");
    // The caller's message is not changed.
    EXPECT_EQ(message->from(), "u1099");
    EXPECT_TRUE(message->senderPic().isEmpty());
    EXPECT_EQ(favorRows(), 2); // the new favourite arrives with the next load

    loaded = load();
    ASSERT_EQ(loaded.messages.size(), 3);
    EXPECT_EQ(favorRows(), 3);
    const std::optional<QList<MCMessagePtr>> found = CLNCMBiz::searchWithKeyword("季度");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(textOf(found->first()), "季度目标已更新");
    // The text does not contain this name, so only the stored sender name can match.
    EXPECT_EQ(CLNCMBiz::searchWithKeyword("测试员")->size(), 1); // the sender's name was stored
    // The reply lists the newest favourite first.
    const QVariant newId = loaded.messages.first()->msgId();

    const auto [removed, removeFailure] = remove(newId);
    ASSERT_TRUE(removed) << removeFailure.toStdString();
    EXPECT_EQ(favorRows(), 2);
    EXPECT_TRUE(CLNCMBiz::searchWithKeyword("季度")->isEmpty());
    // Two again from the server too, so the removal was not merely local.
    EXPECT_EQ(load().messages.size(), 2);
}

TEST_F(FavoritesServerTest, SenderFieldsForTheRequest)
{
    struct Case {
        QString from;
        QString senderPic;
        QString expectedSenderId;
        QString expectedPic;
    };
    const QList<Case> cases{
        {"u1003", QString(), "员工u1003", ""},       // known, without a photo
        {"nobody", QString(), "nobody", ""},          // unknown: the placeholder's values
        {"u1003", "https://cdn.example/me.png", "u1003", "https://cdn.example/me.png"}, // kept
    };
    for (const Case& c : cases) {
        const MCMessagePtr message = MCMessage::buildTextMsgWithString("x", 10, "u1004");
        message->setFrom(c.from);
        message->setSenderPic(c.senderPic);
        // Saves once per case, so lastRequest() below belongs to this case.
        ASSERT_TRUE(save(message).first);
        const auto request = server.lastRequest("vclient/msg/addCollection");
        EXPECT_EQ(request->param("senderId"), c.expectedSenderId) << c.from.toStdString();
        EXPECT_EQ(request->param("senderPic"), c.expectedPic) << c.from.toStdString();
        EXPECT_EQ(message->from(), c.from);
    }
}

TEST_F(FavoritesServerTest, FailuresLeaveTheTableAlone)
{
    load();
    const auto [removed, failure] = remove(424242);
    EXPECT_FALSE(removed);
    // A refusal carries the server's own text, whereas the 502 below gives a general network
    // message.
    EXPECT_EQ(failure, "收藏不存在");
    EXPECT_EQ(favorRows(), 2);

    server.enqueueReply("vclient/msg/listCollection", HttpReply::httpStatus(502));
    Loaded loaded = load();
    EXPECT_FALSE(loaded.success);
    EXPECT_EQ(loaded.failure, "哎呀呀,网络通讯失败了,请稍候再试");
    EXPECT_TRUE(loaded.messages.isEmpty());

    server.enqueueReply("vclient/msg/addCollection", HttpReply::failure("收藏已达上限"));
    EXPECT_EQ(save(MCMessage::buildTextMsgWithString("x", 10, "u1004")), std::make_pair(false, QString("收藏已达上限")));

    // A reply without a list is an empty list.
    server.enqueueReply("vclient/msg/listCollection", HttpReply::ok());
    loaded = load();
    EXPECT_TRUE(loaded.success);
    EXPECT_TRUE(loaded.messages.isEmpty());
    // An empty reply does not clear the stored rows.
    EXPECT_EQ(favorRows(), 2);
}
