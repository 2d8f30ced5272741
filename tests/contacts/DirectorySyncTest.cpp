/*
 * Runs the contact directory client, C2Biz and C2Util, against a scripted test server and checks
 * what ends up in the database, the employee cache, the exported JSON and the stored time stamp.
 * Most directory tests go through the fixture's sync(), which starts one update check, waits for
 * its result and reports how it ended. The stored stamp links one sync to the next: it is sent
 * with the check, and the server's reply decides between no change, an increment and a full
 * archive. Other tests call the archive download, presence and favourites functions directly.
 * State carries over within a test, so the order of its steps matters.
 */
#include "DirectoryTestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Files.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testserver/DemoData.h>
#include <testserver/DirectoryArchive.h>
#include <testserver/TestServer.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <gtest/gtest.h>

#include <optional>

#include <functional>
#include <CLNContact/C2Notifications.h>

using contacts_test::queryNumber;
using contacts_test::queryText;
using corvanel::NotificationCenter;
using corvanel::UserDefaults;
using corvanel::test::staysFalse;
using corvanel::test::waitUntil;
using corvanel::testserver::ArchiveEncryption;
using corvanel::testserver::HttpReply;
using corvanel::testserver::TestServer;

namespace {

const QString kUser = QString::fromLatin1(corvanel::testserver::kDemoAccount.userId);
const QString kCheck = QStringLiteral("vclient/contacts/checkUpdate");
// Starting stamp of each case in ModesAndFailures. The scripted replies carry 2001 to 2008, so a
// stamp still at 1000 afterwards shows that the reply's stamp was not stored.
constexpr qint64 kOldStamp = 1000;

// NoCallback means that the forced logout notification arrived and neither the success nor the
// failure callback ran.
enum class Outcome { Success, Fail, NoCallback };

// Adds a forced logout counter and the sync() helper to the server fixture. The counter grows
// through a whole test, so users compare it with an earlier value instead of with zero.
class DirectorySyncTest : public contacts_test::ServerDirectoryFixture {
protected:
    void SetUp() override
    {
        ServerDirectoryFixture::SetUp();
        // Read after the base set-up and before a test alters the company, so it stays the stamp
        // of the untouched demo directory even when a test moves directoryTimeStamp on.
        stamp = server.company().contacts.directoryTimeStamp;
        observer = NotificationCenter::defaultCenter().addObserver(
            QString(kNotifyForceLogout), [this](const corvanel::Notification&) { ++forcedLogouts; });
    }
    void TearDown() override
    {
        // The observer's lambda holds this fixture's address, so it has to be unregistered before
        // the fixture goes away.
        NotificationCenter::defaultCenter().removeObserver(observer);
        ServerDirectoryFixture::TearDown();
    }

    // The default of -1 separates a stamp that is absent from one stored as 0.
    qint64 storedStamp() { return UserDefaults::standard().integerValue(C2Biz::_saveKey4contactTimestamp(), -1); }
    qint64 employCount() { return queryNumber("SELECT COUNT(1) FROM employ"); }

    // Runs one update and turns its callbacks into an Outcome. The wait ends on a callback or on a
    // new forced logout, whichever comes first. The expectations here are not fatal: if nothing
    // arrives in time, the test is marked failed and Fail is returned.
    Outcome sync(bool force)
    {
        int successes = 0;
        int failures = 0;
        const int logoutsBefore = forcedLogouts;
        const int checksBefore = server.requestCount(kCheck);
        C2Biz::downloadContactWithForce(force, [&] { ++successes; }, [&] { ++failures; });
        EXPECT_TRUE(waitUntil([&] { return successes + failures > 0 || forcedLogouts > logoutsBefore; }, 10000));
        // Exactly one outcome, and nothing arrives late.
        EXPECT_TRUE(staysFalse([&] { return successes + failures > 1; }, 100));
        // Counted as a difference, because a test may sync several times against the same server.
        // Each sync, forced or not, must send exactly one check.
        EXPECT_EQ(server.requestCount(kCheck), checksBefore + 1);
        if (forcedLogouts > logoutsBefore) {
            EXPECT_EQ(successes + failures, 0);
            return Outcome::NoCallback;
        }
        return successes == 1 ? Outcome::Success : Outcome::Fail;
    }
    // Looks at the latest check only, so it must be called after a sync() and before the next one.
    QString sentStamp() { return server.lastRequest(kCheck)->param(QStringLiteral("timeStamp")); }

    NotificationCenter::Token observer = 0;
    int forcedLogouts = 0;
    qint64 stamp = 0;
};

} // namespace

// Follows the stamp through four syncs: 0 is sent on the first run, the stored stamp on the
// second, 0 again when forced, and 0 once more after a logout has removed the stored value.
TEST_F(DirectorySyncTest, FullDownloadThenNoChangeThenForced)
{
    const qint64 people = server.company().employees.size();
    ASSERT_EQ(sync(false), Outcome::Success);
    EXPECT_EQ(sentStamp(), QStringLiteral("0")) << "first run of a user";
    EXPECT_EQ(employCount(), people);
    EXPECT_EQ(storedStamp(), stamp);
    EXPECT_EQ(C2Biz::findEmployById(kUser)->employId(), kUser);
    EXPECT_FALSE(C2Biz::findRootDeptId().isEmpty());
    const QVariantMap exported = corvanel::files::readJson(C2Biz::contactExportPath()).toMap();
    EXPECT_EQ(exported.value(QStringLiteral("SAVE_CLNCONTACTEXT_USERS")).toList().size(), people);
    const QVariantList departs = exported.value(QStringLiteral("SAVE_CLNCONTACTEXT_DEPARTS")).toList();
    EXPECT_EQ(departs.size(), server.company().departments.size());
    // A department is exported as one comma-separated string, not as a map, so this check also
    // fixes the order of its fields.
    EXPECT_TRUE(departs.contains(QStringLiteral("d11,客户端组,Client Team,8,1,d1")));
    const EmployEntityPtr me = C2Biz::findEmployById(kUser);
    // Stays empty if the user is not in the export, which makes the comparison below fail.
    QVariantMap mine;
    for (const QVariant& user : exported.value(QStringLiteral("SAVE_CLNCONTACTEXT_USERS")).toList()) {
        if (user.toMap().value(QStringLiteral("employId")) == kUser) {
            mine = user.toMap();
        }
    }
    // Compares the whole map, so a key added to or dropped from the exported user fails here as
    // well as a wrong value.
    EXPECT_EQ(mine, (QVariantMap { { QStringLiteral("employId"), kUser }, { QStringLiteral("deptId"), me->deptId() },
                        { QStringLiteral("photoUrl"), me->photoUrl() }, { QStringLiteral("deptName"), me->deptName() },
                        { QStringLiteral("mobileNumber"), me->mobileNumber() }, { QStringLiteral("jobType"), me->jobType() },
                        { QStringLiteral("job"), me->job() }, { QStringLiteral("name"), me->name() } }));
    // The user defaults stay small: every settings write rewrites their whole file.
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("SAVE_CLNCONTACTEXT_USERS")));

    // No change: the cached record stays the same object.
    const EmployEntityPtr cached = C2Biz::findEmployById(kUser);
    ASSERT_EQ(sync(false), Outcome::Success);
    EXPECT_EQ(sentStamp(), QString::number(stamp));
    EXPECT_EQ(C2Biz::findEmployById(kUser).get(), cached.get());

    // Forced: asks with 0 and imports again (the traditional method this time).
    server.company().contacts.archive.encryption = ArchiveEncryption::Traditional;
    // One person fewer makes the second import visible in the row count. The server's stamp is
    // left alone, so it is the force flag that brings the new download.
    server.company().employees.removeLast();
    ASSERT_EQ(sync(true), Outcome::Success);
    EXPECT_EQ(sentStamp(), QStringLiteral("0"));
    EXPECT_EQ(employCount(), people - 1);
    // The cached pointer still holds the old record, so its address cannot be reused and a
    // different address really means a new object.
    EXPECT_NE(C2Biz::findEmployById(kUser).get(), cached.get()) << "the import empties the employee cache";

    C2Biz::onLogout();
    // -1 is the default of storedStamp(): logging out removes the key, it does not write 0.
    EXPECT_EQ(storedStamp(), -1);
    ASSERT_EQ(sync(false), Outcome::Success);
    EXPECT_EQ(sentStamp(), QStringLiteral("0"));
}

// The archive download runs on the application's shared session: quitting in the middle takes
// the transfer with it, and nothing is imported from what was cut off.
TEST_F(DirectorySyncTest, ADownloadUnderWayGoesWithTheSharedSession)
{
    const QString url = server.baseUrl().toString() + server.company().contacts.archivePath;
    // Holds the reply back long enough for the session to be deleted while the transfer is still
    // open.
    server.setDelay(server.company().contacts.archivePath, 3000);
    QPointer<QNetworkAccessManager> session = CLNCommonNetwork::sessionManager();
    ASSERT_EQ(session->parent(), QCoreApplication::instance());
    std::optional<bool> result;
    // Calls the download directly, without an update check, so the callback result belongs to the
    // transfer alone.
    C2Util::downloadContactWithPath(url, [&](bool ok) { result = ok; });
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(server.company().contacts.archivePath) > 0; }, 10000));
    // Qt makes each reply a child of the manager that started it. Finding the one transfer here
    // proves that it runs on the shared session, and deleting the session deletes the reply too.
    const QList<QNetworkReply*> transfers = session->findChildren<QNetworkReply*>();
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_EQ(transfers.first()->url(), QUrl(url));

    delete session.data(); // as the application's end does
    // Both no callback at all and a callback with false are accepted; only a reported success is
    // wrong.
    EXPECT_NE(result, std::optional<bool>(true));
    // No sync ran earlier in this test, so a single row would have to come from the interrupted
    // archive.
    EXPECT_EQ(employCount(), 0);
}

TEST_F(DirectorySyncTest, ModesAndFailures)
{
    // Fills the table first, so the failing cases can show that existing rows survive.
    ASSERT_EQ(sync(false), Outcome::Success);
    const qint64 people = employCount();
    const QString url = server.baseUrl().toString() + server.company().contacts.archivePath;
    const auto check = [](const QVariantMap& resObj) { return HttpReply::ok({ { QStringLiteral("resObj"), resObj } }); };

    // Each case scripts one reply to the check, then states the outcome, the stored stamp and the
    // row count expected. On success the reply's stamp is stored, even when no rows came with it;
    // on failure or forced logout the old one stays, so the next check asks from the same point
    // again.
    const struct {
        const char* name;
        std::function<void(TestServer&)> script;
        Outcome outcome;
        qint64 storedAfter; // kOldStamp: unchanged
        qint64 employsAfter;
    } cases[] = {
        { "no change", [&](TestServer& s) { s.enqueueReply(kCheck, check({ { "mode", -1 }, { "timeStamp", 2001 } })); },
            Outcome::Success, 2001, people },
        { "no mode: full download",
            [&](TestServer& s) { s.enqueueReply(kCheck, check({ { "timeStamp", 2002 }, { "url", url } })); },
            Outcome::Success, 2002, people },
        { "mode 2: full download",
            [&](TestServer& s) { s.enqueueReply(kCheck, check({ { "mode", 2 }, { "timeStamp", 2003 }, { "url", url } })); },
            Outcome::Success, 2003, people },
        { "empty increment", [&](TestServer& s) { s.enqueueReply(kCheck, check({ { "mode", 1 }, { "timeStamp", 2004 } })); },
            Outcome::Success, 2004, people },
        { "no address: the new stamp is not kept",
            [&](TestServer& s) { s.enqueueReply(kCheck, check({ { "mode", 0 }, { "timeStamp", 2005 } })); }, Outcome::Fail,
            kOldStamp, people },
        { "address of another scheme",
            [&](TestServer& s) {
                s.enqueueReply(kCheck, check({ { "mode", 0 }, { "timeStamp", 2006 }, { "url", "file:///etc/passwd" } }));
            },
            Outcome::Fail, kOldStamp, people },
        { "archive with another password",
            [&](TestServer& s) {
                // Changes the password on the server's side only, so the download itself works but
                // the archive does not open. The loop sets the password back before each case.
                s.company().contacts.archive.password = QStringLiteral("not-the-key");
                s.enqueueReply(kCheck, check({ { "mode", 0 }, { "timeStamp", 2007 }, { "url", url } }));
            },
            Outcome::Fail, kOldStamp, people },
        { "archive missing (404)",
            [&](TestServer& s) {
                // The suffix must be the same here and in the error status below, or the 404 would
                // be set for a path that is not requested.
                s.enqueueReply(kCheck, check({ { "mode", 0 }, { "timeStamp", 2008 }, { "url", url + "-gone" } }));
                s.setErrorStatus(s.company().contacts.archivePath + "-gone", 404);
            },
            Outcome::Fail, kOldStamp, people },
        { "envelope failure", [&](TestServer& s) { s.enqueueReply(kCheck, HttpReply::failure(QStringLiteral("忙"))); },
            Outcome::Fail, kOldStamp, people },
        { "forced logout", [&](TestServer& s) { s.enqueueReply(kCheck, HttpReply::envelope(9, QStringLiteral("下线"))); },
            Outcome::NoCallback, kOldStamp, people },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one server, one database and one set of defaults. Stamp, password and
        // logout mode are therefore reset before each script runs, so that no case depends on the
        // one before it.
        UserDefaults::standard().setValue(C2Biz::_saveKey4contactTimestamp(), kOldStamp);
        server.company().contacts.archive.password = QStringLiteral("Qm9kYk8FeR9fBk1K");
        CLNCommonConfig::setForceLogoutMode(false);
        c.script(server);
        EXPECT_EQ(sync(false), c.outcome);
        EXPECT_EQ(sentStamp(), QString::number(kOldStamp));
        EXPECT_EQ(storedStamp(), c.storedAfter);
        EXPECT_EQ(employCount(), c.employsAfter);
    }
}

// Syncs once in full, then lets the server offer an increment with a new department and a changed
// employee, and checks that rows, cached record and stamp all follow.
TEST_F(DirectorySyncTest, IncrementalRowsFromTheServer)
{
    ASSERT_EQ(sync(false), Outcome::Success);
    // Keeps the old record alive, so that the address comparison further down is meaningful.
    const EmployEntityPtr before = C2Biz::findEmployById(QStringLiteral("u1003"));
    ASSERT_TRUE(before);

    corvanel::testserver::Company& company = server.company();
    corvanel::testserver::Department lab { QStringLiteral("d14"), QStringLiteral("d1"), QStringLiteral("实验室"),
        QStringLiteral("Lab"), 9 };
    company.departments.append(lab);
    // A copy: the server's own employee list keeps the old department and title. The new values
    // can therefore reach the client only through the increment, not through another full
    // download.
    corvanel::testserver::Employee moved = *company.employee(QStringLiteral("u1003"));
    moved.departmentId = lab.id;
    moved.title = QStringLiteral("研究员");
    corvanel::testserver::DirectoryIncrement increment;
    // Equals the stamp stored by the first sync, which is the one the next check sends.
    increment.since = stamp;
    // The increment is grouped by kind of record, then by action, and each action holds a list of
    // rows. Here one department is saved and one user updated.
    increment.increData = { { QStringLiteral("dept"),
                                QVariantMap { { QStringLiteral("save"),
                                    QVariantList { corvanel::testserver::directoryIncrementDepartment(lab) } } } },
        { QStringLiteral("user"),
            QVariantMap { { QStringLiteral("update"),
                QVariantList { corvanel::testserver::directoryIncrementEmployee(moved) } } } } };
    company.contacts.increment = increment;
    company.contacts.directoryTimeStamp = stamp + 60000;

    ASSERT_EQ(sync(false), Outcome::Success);
    EXPECT_EQ(storedStamp(), stamp + 60000);
    const EmployEntityPtr after = C2Biz::findEmployById(QStringLiteral("u1003"));
    ASSERT_TRUE(after);
    // The increment must also drop the cached employee; otherwise lookups would go on returning
    // the old department and title.
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(after->deptId(), QStringLiteral("d14"));
    EXPECT_EQ(after->jobChn(), QStringLiteral("研究员"));
    EXPECT_EQ(after->storedDeptName(), QStringLiteral("实验室"));
    EXPECT_EQ(queryNumber("SELECT deep FROM dept WHERE deptId = 'd14'"), 1);
}

TEST_F(DirectorySyncTest, PresenceReplacesTheCacheAndNotifies)
{
    int posted = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        kNotifyContactEmployStateChanged, [&](const corvanel::Notification&) { ++posted; });
    const QString path = QStringLiteral("vclient/contacts/getUserOnlineInfo");

    // Plants a record that the server's list does not contain, to tell replacing the cache from
    // merging into it.
    C2Biz::employStateChangeWithEmployId(QStringLiteral("stale"), true, true, true);
    C2Biz::updateEmployStateAndNotifyUI();
    ASSERT_TRUE(waitUntil([&] { return posted == 1; }));
    EXPECT_FALSE(C2Biz::findEmployStateByEmployId(QStringLiteral("stale"))) << "the whole cache is replaced";
    const C2EmployStatePtr state = C2Biz::findEmployStateByEmployId(QStringLiteral("u1004"));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->pcOnline());
    EXPECT_TRUE(state->mobileOnline());
    // Built from an id alone, with no directory sync in this test, so its presence must come from
    // the state cache.
    const EmployEntityPtr person = EmployEntity::dummyEmploy(QStringLiteral("u1005"));
    EXPECT_TRUE(person->meetingOnline());

    // A failed fetch changes nothing and posts nothing.
    server.enqueueReply(path, HttpReply::failure(QStringLiteral("忙")));
    C2Biz::updateEmployStateAndNotifyUI();
    ASSERT_TRUE(server.waitForRequest(path));
    // A notification that must not come can only be checked by watching for a while; the count has
    // to stay at 1.
    EXPECT_TRUE(staysFalse([&] { return posted > 1; }, 300));
    EXPECT_TRUE(C2Biz::findEmployStateByEmployId(QStringLiteral("u1004")));

    // An empty list leaves everyone without a record, and is announced.
    server.enqueueReply(path, HttpReply::ok({ { QStringLiteral("resObjs"), QVariantList() } }));
    C2Biz::updateEmployStateAndNotifyUI();
    // Reaching exactly 2 also confirms that the failed fetch in between was not announced.
    ASSERT_TRUE(waitUntil([&] { return posted == 2; }));
    // The same object reported a meeting earlier, so presence is looked up in the cache at each
    // call and not copied when the entity is made.
    EXPECT_TRUE(person->offline());
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(DirectorySyncTest, Favourites)
{
    ASSERT_EQ(sync(false), Outcome::Success);
    QList<EmployEntityPtr> loaded;
    bool done = false;
    C2Biz::loadFavorsFromServer([&](bool ok, const QString&, const QList<EmployEntityPtr>& employs) {
        EXPECT_TRUE(ok);
        loaded = employs;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded.first()->employId(), QStringLiteral("u1003"));

    // The flag is shared by three requests and must be cleared before each one, or the next wait
    // would end at once.
    done = false;
    C2Biz::addFavor({ QStringLiteral("u1010") }, [&](bool ok, const QString&) {
        EXPECT_TRUE(ok);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(server.lastRequest(QStringLiteral("helper/contacts/saveContactsCommonly"))->param(QStringLiteral("userId")),
        QStringLiteral("u1010"));
    bool favor = false;
    // The result is read on the next line without waiting, so this callback has to run before
    // isFavorUser returns. The same holds for _getCachedFavorsId below.
    C2Biz::isFavorUser(QStringLiteral("u1010"), [&](bool value) { favor = value; });
    EXPECT_TRUE(favor);

    done = false;
    QString text;
    // Makes the delete fail with a text of its own, which must reach the callback unchanged.
    server.enqueueReply(QStringLiteral("helper/contacts/deleteContactsCommonly"), HttpReply::failure(QStringLiteral("不行")));
    C2Biz::deleteFavor(QStringLiteral("u1010"), [&](bool ok, const QString& message) {
        EXPECT_FALSE(ok);
        text = message;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(text, QStringLiteral("不行"));
    QSet<QString> ids;
    C2Biz::_getCachedFavorsId([&](const QSet<QString>& value) { ids = value; });
    // A refused delete must leave the cached favourites alone, so that they still match the
    // server.
    EXPECT_TRUE(ids.contains(QStringLiteral("u1010")));
}

// The archive is taken as it arrives; one larger than the cap is refused and the directory
// stays as it was.
TEST_F(DirectorySyncTest, AnArchiveOverTheCapIsRefusedAndTheDirectoryKept)
{
    const qint64 people = server.company().employees.size();
    ASSERT_EQ(sync(false), Outcome::Success);
    ASSERT_EQ(employCount(), people);
    const QString url = server.baseUrl().toString() + server.company().contacts.archivePath;
    // Makes the server's archive differ from the imported directory: the count stays at people if
    // the archive is refused and becomes people - 1 if it is imported.
    server.company().employees.removeLast();

    const C2Util::Limits saved = C2Util::limits();
    struct Case {
        const char* name;
        qint64 cap;
        bool imported;
    };
    // The order matters. The refused download runs first, while the table still holds all people;
    // after the accepted one the count would already be one lower. The second case also shows that
    // the cap alone caused the refusal.
    for (const Case& c : { Case { "a cap below the archive", 512, false }, Case { "the usual cap", saved.maxArchiveBytes, true } }) {
        C2Util::Limits limits = saved;
        limits.maxArchiveBytes = c.cap;
        C2Util::setLimits(limits);
        std::optional<bool> result;
        C2Util::downloadContactWithPath(url, [&](bool ok) { result = ok; });
        // Not fatal on purpose of the line after the loop: a failed case must still reach the call
        // that restores the limits.
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 10000)) << c.name;
        EXPECT_EQ(result, std::optional<bool>(c.imported)) << c.name;
        EXPECT_EQ(employCount(), c.imported ? people - 1 : people) << c.name;
    }
    // The limits belong to C2Util and not to this fixture, so they are put back for whatever runs
    // next.
    C2Util::setLimits(saved);
}
