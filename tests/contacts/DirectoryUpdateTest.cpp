// A directory change while the program runs: the archive is imported beside the caller, the old
// directory answering until the new one is in; a failed import leaves the old one whole; of
// changes that arrive close together the newest stands.

#include "DirectoryTestSupport.h"
#include "ThreadProbes.h"

#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Notifications.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <platform/DbQueue.h>
#include <platform/Files.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testserver/DirectoryArchive.h>
#include <testserver/TestServer.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

using contacts_test::distinct;
using contacts_test::ImportProbe;
using contacts_test::processNiceness;
using contacts_test::queryNumber;
using corvanel::test::waitUntil;
using corvanel::testserver::HttpReply;

namespace {

const QString kCheck = QStringLiteral("vclient/contacts/checkUpdate");
const QString kPeer = QStringLiteral("u1003");

// Keeps the directory's write queue busy until released, so an import that reaches it waits
// there, half done. Gives up by itself after a while, so code that waits for the import on the
// releasing thread ends (and fails its checks) instead of hanging.
class WriteQueueHold {
public:
    WriteQueueHold()
        : m_thread([this, queue = CLNContactDBUtil::queue4Create()] {
            queue->inDatabase([this](corvanel::Database&) {
                std::unique_lock lock(m_lock);
                m_held = true;
                m_changed.notify_all();
                m_changed.wait_for(lock, std::chrono::seconds(15), [this] { return m_released; });
            });
        })
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_held; });
    }
    ~WriteQueueHold()
    {
        release();
        m_thread.join();
    }
    void release()
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
    std::thread m_thread;
};

// Runs `then` right after the client has handled the end of the archive download from `url`
// (connected after the client's own handler); false when no such download is under way.
bool afterDownloadOf(const QString& url, std::function<void()> then)
{
    for (QNetworkReply* reply : CLNCommonNetwork::sessionManager()->findChildren<QNetworkReply*>()) {
        if (reply->url() == QUrl(url) && !reply->isFinished()) {
            QObject::connect(reply, &QNetworkReply::finished, reply, std::move(then));
            return true;
        }
    }
    return false;
}

class DirectoryUpdateTest : public contacts_test::ServerDirectoryFixture {
protected:
    struct Outcome {
        int successes = 0;
        int failures = 0;
    };

    void SetUp() override
    {
        ServerDirectoryFixture::SetUp();
        Outcome first;
        synchronise(first, true);
        ASSERT_TRUE(waitUntil([&] { return first.successes == 1; }));
        oldName = server.company().employee(kPeer)->name;
        people = queryNumber("SELECT COUNT(1) FROM employ");
        ASSERT_EQ(nameNow(), oldName);
    }

    void synchronise(Outcome& outcome, bool force = false)
    {
        C2Biz::downloadContactWithForce(force, [&outcome] { ++outcome.successes; }, [&outcome] { ++outcome.failures; });
    }
    // The next check names a full download from `path` under the server's time stamp `stamp`.
    QString announceArchive(const QString& path, qint64 stamp)
    {
        const QString url = server.baseUrl().toString() + path;
        server.enqueueReply(kCheck,
            HttpReply::ok({ { QStringLiteral("resObj"),
                QVariantMap { { QStringLiteral("mode"), 0 }, { QStringLiteral("timeStamp"), stamp },
                    { QStringLiteral("url"), url } } } }));
        return url;
    }
    // The company's archive with kPeer named `name`.
    QByteArray archiveNaming(const QString& name)
    {
        corvanel::testserver::Company company = server.company();
        company.employee(kPeer)->name = name;
        return corvanel::testserver::buildDirectoryArchive(company, company.contacts.archive);
    }
    // kPeer's name as read from the database now, past the employee cache.
    static QString nameNow()
    {
        const EmployEntityPtr peer = C2Biz::findEmployById(kPeer, true);
        return peer ? peer->nameChn() : QString();
    }
    static bool searchFinds(const QString& key)
    {
        for (const EmployEntityPtr& found : C2Biz::searchWithKey(key)) {
            if (found->employId() == kPeer) {
                return true;
            }
        }
        return false;
    }
    qint64 storedStamp() { return corvanel::UserDefaults::standard().integerValue(C2Biz::_saveKey4contactTimestamp(), -1); }
    static QByteArray exportBytes()
    {
        QFile file(C2Biz::contactExportPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString exportedName()
    {
        const QVariantMap exported = corvanel::files::readJson(C2Biz::contactExportPath()).toMap();
        for (const QVariant& user : exported.value(QStringLiteral("SAVE_CLNCONTACTEXT_USERS")).toList()) {
            if (user.toMap().value(QStringLiteral("employId")) == kPeer) {
                return user.toMap().value(QStringLiteral("name")).toString();
            }
        }
        return {};
    }

    QString oldName;
    qint64 people = 0;
};

} // namespace

// The import waits half done on the write queue; meanwhile the caller's thread is free and the
// old directory answers lookups and search; once the caller hears the change is in, the new one
// answers.
TEST_F(DirectoryUpdateTest, TheImportRunsBesideTheCallerWhileTheOldDirectoryAnswers)
{
    const QString newName = QStringLiteral("龙安娜");
    const QString path = QStringLiteral("vclient/contacts/archive/renamed.zip");
    server.enqueueReply(path, HttpReply::raw(archiveNaming(newName), "application/zip"));
    const QString url = announceArchive(path, 5000);
    server.holdReplies(path);
    WriteQueueHold hold;
    Outcome outcome;
    synchronise(outcome);
    ASSERT_TRUE(server.waitForRequest(path));

    // Taken as soon as the client has handled the download's end.
    struct {
        bool arrived = false;
        int callbacks = -1;
        QString name;
        bool oldFound = false;
    } atArrival;
    ASSERT_TRUE(afterDownloadOf(url, [&] {
        atArrival.arrived = true;
        atArrival.callbacks = outcome.successes + outcome.failures;
        atArrival.name = nameNow();
        atArrival.oldFound = searchFinds(oldName);
    }));
    server.releaseHeldReplies(path);
    ASSERT_TRUE(waitUntil([&] { return atArrival.arrived; }));
    EXPECT_EQ(atArrival.callbacks, 0) << "the import ran on the caller's thread";
    EXPECT_EQ(atArrival.name, oldName);
    EXPECT_TRUE(atArrival.oldFound);

    // Still under way: the event loop runs and the old directory answers.
    EXPECT_TRUE(corvanel::test::staysFalse([&] { return outcome.successes + outcome.failures > 0; }, 200));
    EXPECT_EQ(C2Biz::findEmployById(kPeer)->nameChn(), oldName);
    EXPECT_EQ(nameNow(), oldName);
    EXPECT_TRUE(searchFinds(oldName));
    EXPECT_FALSE(searchFinds(newName));

    hold.release();
    ASSERT_TRUE(waitUntil([&] { return outcome.successes + outcome.failures > 0; }));
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(C2Biz::findEmployById(kPeer)->nameChn(), newName);
    EXPECT_EQ(nameNow(), newName);
    EXPECT_EQ(storedStamp(), 5000);
    EXPECT_EQ(exportedName(), newName);
    C2Biz::waitForSearchIndex();
    EXPECT_TRUE(searchFinds(newName));
    EXPECT_FALSE(searchFinds(oldName));
}

// A broken archive fails beside the caller and leaves the old directory as it was: its rows,
// its search, the stored time stamp and the export.
TEST_F(DirectoryUpdateTest, AFailedImportLeavesTheOldDirectoryWhole)
{
    const QByteArray good = archiveNaming(QStringLiteral("龙安娜"));
    // One byte of the first entry's encrypted data, behind its salt and verifier (AES).
    QByteArray tampered = good;
    const auto u16 = [&](int at) { return int(quint8(tampered[at])) | int(quint8(tampered[at + 1])) << 8; };
    tampered[30 + u16(26) + u16(28) + 16 + 2 + 3] ^= 0x5a;
    corvanel::testserver::DirectoryArchiveOptions otherKey = server.company().contacts.archive;
    otherKey.password = QStringLiteral("not-the-key");
    const struct {
        const char* name;
        QByteArray archive;
    } cases[] = {
        { "not a zip", QByteArray("PK\x03\x04 this is not an archive") },
        { "cut short", good.left(good.size() / 2) },
        { "a damaged entry", tampered },
        { "another password", corvanel::testserver::buildDirectoryArchive(server.company(), otherKey) },
    };
    const qint64 stampBefore = storedStamp();
    const QByteArray exportBefore = exportBytes();
    qint64 stamp = 6000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("vclient/contacts/archive/broken%1.zip").arg(stamp);
        server.enqueueReply(path, HttpReply::raw(c.archive, "application/zip"));
        const QString url = announceArchive(path, ++stamp);
        server.holdReplies(path);
        Outcome outcome;
        synchronise(outcome);
        ASSERT_TRUE(server.waitForRequest(path));
        int callbacksAtArrival = -1;
        ASSERT_TRUE(afterDownloadOf(url, [&] { callbacksAtArrival = outcome.successes + outcome.failures; }));
        server.releaseHeldReplies(path);
        ASSERT_TRUE(waitUntil([&] { return outcome.successes + outcome.failures > 0; }));
        EXPECT_EQ(callbacksAtArrival, 0) << "the import ran on the caller's thread";
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(queryNumber("SELECT COUNT(1) FROM employ"), people);
        EXPECT_EQ(nameNow(), oldName);
        EXPECT_EQ(C2Biz::findEmployById(kPeer)->nameChn(), oldName);
        EXPECT_FALSE(C2Biz::findRootDeptId().isEmpty());
        EXPECT_TRUE(searchFinds(oldName));
        EXPECT_EQ(storedStamp(), stampBefore) << "a failed import is asked for again";
        EXPECT_EQ(exportBytes(), exportBefore);
        EXPECT_EQ(exportedName(), oldName);
    }
}

// The session ends while the archive is on its way and another user logs in: the archive belongs
// to the directory it was asked for, which is closed; the new user's directory stays as it is.
TEST_F(DirectoryUpdateTest, AnArchiveArrivingAfterTheLoginEndedGoesNowhere)
{
    const QString path = QStringLiteral("vclient/contacts/archive/late.zip");
    server.enqueueReply(path, HttpReply::raw(archiveNaming(QStringLiteral("龙安娜")), "application/zip"));
    announceArchive(path, 8000);
    server.holdReplies(path);
    Outcome outcome;
    synchronise(outcome);
    ASSERT_TRUE(server.waitForRequest(path));

    CLNContactDBUtil::onLogout();
    contacts_test::login(QStringLiteral("u9"), QStringLiteral("other.com"));
    CLNContactDBUtil::initDB();
    server.releaseHeldReplies(path);
    ASSERT_TRUE(waitUntil([&] { return outcome.successes + outcome.failures > 0; }));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(queryNumber("SELECT COUNT(1) FROM employ"), 0) << "the last user's company went into this one's directory";
    EXPECT_FALSE(C2Biz::findEmployById(kPeer));
}

// Downloads asked for one after the other whose archives arrive in either order, also while an
// import is being written: the directory ends with the newest, its time stamp and export too,
// and every caller hears of its change once.
TEST_F(DirectoryUpdateTest, ChangesArrivingCloseTogetherEndWithTheNewest)
{
    enum class Arrival { NewestFirst, InOrderWhileWriting, ThreeWhileWriting };
    const struct {
        const char* name;
        Arrival arrival;
    } cases[] = {
        { "the newer archive arrives first", Arrival::NewestFirst },
        { "in order, while the first is being written", Arrival::InOrderWhileWriting },
        { "three, while the first is being written", Arrival::ThreeWhileWriting },
    };
    qint64 stamp = 7000;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = c.arrival == Arrival::ThreeWhileWriting ? 3 : 2;
        std::vector<QString> paths;
        std::vector<QString> names;
        std::vector<qint64> stamps;
        std::vector<Outcome> outcomes(std::size_t(count), Outcome {});
        std::unique_ptr<WriteQueueHold> hold;
        if (c.arrival != Arrival::NewestFirst) {
            hold = std::make_unique<WriteQueueHold>();
        }
        for (int i = 0; i < count; ++i) {
            ++round;
            paths.push_back(QStringLiteral("vclient/contacts/archive/change%1.zip").arg(round));
            names.push_back(QStringLiteral("龙%1号").arg(QChar(u'甲' + round)));
            stamps.push_back(++stamp);
            server.enqueueReply(paths.back(), HttpReply::raw(archiveNaming(names.back()), "application/zip"));
            announceArchive(paths.back(), stamps.back());
            if (c.arrival == Arrival::NewestFirst && i == 0) {
                server.holdReplies(paths.back()); // the older archive comes late
            }
            // Each download is asked for once the one before it is on its way.
            synchronise(outcomes[std::size_t(i)]);
            ASSERT_TRUE(server.waitForRequest(paths.back()));
        }
        const auto heard = [&](int i) { return outcomes[std::size_t(i)].successes + outcomes[std::size_t(i)].failures; };
        if (c.arrival == Arrival::NewestFirst) {
            ASSERT_TRUE(waitUntil([&] { return heard(1) > 0; }));
            EXPECT_EQ(nameNow(), names[1]);
            server.releaseHeldReplies(paths[0]);
        } else {
            // Every archive is in the client's hands before the first write can go on.
            for (QNetworkReply* reply : CLNCommonNetwork::sessionManager()->findChildren<QNetworkReply*>()) {
                ASSERT_TRUE(waitUntil([reply = QPointer<QNetworkReply>(reply)] { return !reply || reply->isFinished(); }));
            }
            hold->release();
        }
        ASSERT_TRUE(waitUntil([&] {
            for (int i = 0; i < count; ++i) {
                if (heard(i) == 0) {
                    return false;
                }
            }
            return true;
        }));
        EXPECT_TRUE(corvanel::test::staysFalse(
            [&] {
                for (int i = 0; i < count; ++i) {
                    if (heard(i) > 1) {
                        return true;
                    }
                }
                return false;
            },
            200));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(outcomes[std::size_t(i)].successes, 1) << i;
        }
        EXPECT_EQ(nameNow(), names.back());
        EXPECT_EQ(C2Biz::findEmployById(kPeer)->nameChn(), names.back());
        EXPECT_EQ(storedStamp(), stamps.back());
        EXPECT_EQ(exportedName(), names.back());
        EXPECT_EQ(queryNumber("SELECT COUNT(1) FROM employ"), people);
    }
}

// Every import runs at the default priority, whoever waits for it: the user's download, the
// first synchronisation of a login and the link's later notices alike (these too are to answer
// within seconds beside busy cores). Seen from inside the import's own rows and commit.
TEST_F(DirectoryUpdateTest, EveryImportRunsAtTheDefaultPriority)
{
    const struct {
        const char* name;
        bool force;
        bool newLogin;
    } cases[] = {
        { "a later notice of a change", false, false },
        { "a download the user asked for", true, false },
        { "the first synchronisation of a login", false, true },
    };
    qint64 stamp = 9000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.newLogin) {
            CLNContactDBUtil::onLogout();
            CLNContactDBUtil::initDB();
        }
        ImportProbe probe(CLNContactDBUtil::queue4Create());
        const QString name = QStringLiteral("龙%1号").arg(QChar(u'子' + int(stamp - 9000)));
        const QString path = QStringLiteral("vclient/contacts/archive/priority%1.zip").arg(stamp);
        server.enqueueReply(path, HttpReply::raw(archiveNaming(name), "application/zip"));
        announceArchive(path, ++stamp);
        Outcome outcome;
        synchronise(outcome, c.force);
        ASSERT_TRUE(waitUntil([&] { return outcome.successes + outcome.failures > 0; }));
        ASSERT_EQ(outcome.successes, 1);
        EXPECT_EQ(nameNow(), name);
        const std::vector<int> rows = probe.rows();
        ASSERT_EQ(rows.size(), std::size_t(people));
        EXPECT_EQ(distinct(rows), std::set<int> { processNiceness() });
        EXPECT_EQ(probe.commits(), std::vector<int> { processNiceness() });
    }
}

// The session ends while an import is being written: the logout does not wait for it. The import ends unfinished and its connection closes behind it; at the next login
// the directory is as it was, and the next synchronisation brings the change in.
TEST_F(DirectoryUpdateTest, ALogoutDuringAnImportEndsItAndLeavesTheOldDirectoryWhole)
{
    const qint64 stampBefore = storedStamp();
    const QString newName = QStringLiteral("龙安娜");
    const QString path = QStringLiteral("vclient/contacts/archive/atLogout.zip");
    server.enqueueReply(path, HttpReply::raw(archiveNaming(newName), "application/zip"));
    announceArchive(path, 9500);
    ImportProbe probe(CLNContactDBUtil::queue4Create());
    probe.holdNext();
    Outcome outcome;
    synchronise(outcome);
    ASSERT_TRUE(probe.waitUntilHeld());

    CLNContactDBUtil::onLogout();
    EXPECT_TRUE(probe.holding()) << "the logout waited for the import";
    probe.release();
    ASSERT_TRUE(waitUntil([&] { return outcome.successes + outcome.failures > 0; }));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_TRUE(probe.commits().empty());
    EXPECT_TRUE(waitUntil([&] { return probe.connectionClosed(); }));

    CLNContactDBUtil::initDB(); // the same user again
    EXPECT_EQ(queryNumber("SELECT COUNT(1) FROM employ"), people);
    EXPECT_EQ(nameNow(), oldName);
    EXPECT_FALSE(C2Biz::findRootDeptId().isEmpty());
    EXPECT_EQ(storedStamp(), stampBefore);

    const QString again = QStringLiteral("vclient/contacts/archive/afterLogin.zip");
    server.enqueueReply(again, HttpReply::raw(archiveNaming(newName), "application/zip"));
    announceArchive(again, 9501);
    Outcome next;
    synchronise(next);
    ASSERT_TRUE(waitUntil([&] { return next.successes + next.failures > 0; }));
    EXPECT_EQ(next.successes, 1);
    EXPECT_EQ(nameNow(), newName);
    EXPECT_EQ(storedStamp(), 9501);
}

namespace {

QByteArray storedArchive()
{
    QFile file(CLNContactCacheMgr::path4relative(QStringLiteral("contact2.zip")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The limits of a download, put back when the test ends.
class ScopedLimits {
public:
    explicit ScopedLimits(const std::function<void(C2Util::Limits&)>& change)
    {
        C2Util::Limits limits = m_saved;
        change(limits);
        C2Util::setLimits(limits);
    }
    ~ScopedLimits() { C2Util::setLimits(m_saved); }
    ScopedLimits(const ScopedLimits&) = delete;
    ScopedLimits& operator=(const ScopedLimits&) = delete;

private:
    const C2Util::Limits m_saved = C2Util::limits();
};

// Counts the notices that the new directory could not be loaded, with their reasons, and which
// of them said it is too large to load.
class FailureNotices {
public:
    FailureNotices()
        : m_failed(corvanel::NotificationCenter::defaultCenter().addObserver(
            kNotifyDirectoryUpdateFailed, [this](const corvanel::Notification& notice) { take(notice, false); }))
        , m_tooLarge(corvanel::NotificationCenter::defaultCenter().addObserver(
              kNotifyDirectoryTooLarge, [this](const corvanel::Notification& notice) { take(notice, true); }))
    {
    }
    ~FailureNotices()
    {
        corvanel::NotificationCenter::defaultCenter().removeObserver(m_failed);
        corvanel::NotificationCenter::defaultCenter().removeObserver(m_tooLarge);
    }
    FailureNotices(const FailureNotices&) = delete;
    FailureNotices& operator=(const FailureNotices&) = delete;

    QStringList reasons;
    QList<bool> tooLarge; // of each notice

private:
    void take(const corvanel::Notification& notice, bool large)
    {
        reasons.append(notice.userInfo.value(QString(kDirectoryFailureReasonKey)).toString());
        tooLarge.append(large);
    }

    corvanel::NotificationCenter::Token m_failed;
    corvanel::NotificationCenter::Token m_tooLarge;
};

enum class Refusal { OverTheCap, DeclaredOverTheCap, TooManyEntries, CutShort, Damaged, ZipBomb, NotFound };

struct RefusedArchive {
    const char* name;
    Refusal refusal;
    const char* reasonSays; // part of the reason the notice and the log give
    bool tooLarge; // told as too large to load (taking it again will not help)
};

void PrintTo(const RefusedArchive& archive, std::ostream* out)
{
    *out << archive.name;
}

class RefusedArchiveTest : public DirectoryUpdateTest, public ::testing::WithParamInterface<RefusedArchive> {
protected:
    // The archive the case's server hands out, with kPeer named `name`.
    QByteArray refusedArchive(const QString& name)
    {
        const QByteArray good = archiveNaming(name);
        switch (GetParam().refusal) {
        case Refusal::CutShort:
            return good.left(good.size() * 3 / 4);
        case Refusal::Damaged: {
            // One byte of the first entry's encrypted data, behind its salt and verifier (AES).
            QByteArray tampered = good;
            const auto u16 = [&](int at) { return int(quint8(tampered[at])) | int(quint8(tampered[at + 1])) << 8; };
            tampered[30 + u16(26) + u16(28) + 16 + 2 + 3] ^= 0x5a;
            return tampered;
        }
        case Refusal::ZipBomb: {
            // A few KiB that inflate to 16 MiB: the unpacking stops at the cap.
            corvanel::testserver::Company company = server.company();
            company.employee(kPeer)->name = name;
            auto files = corvanel::testserver::directoryArchiveFiles(company, company.contacts.archive.rowsPerFile);
            files.append({ QStringLiteral("user0002.txt"), QByteArray(16 * 1024 * 1024, '\n') });
            return corvanel::testserver::buildZipArchive(files, company.contacts.archive);
        }
        case Refusal::OverTheCap:
        case Refusal::DeclaredOverTheCap:
        case Refusal::TooManyEntries:
        case Refusal::NotFound:
            return good;
        }
        return good;
    }
    // The limits the case runs under: the usual ones but a cap below the archive, fewer entries
    // than it holds, or entries capped far below what the bomb inflates to (and above what the
    // real entries hold).
    void limitsOf(C2Util::Limits& limits) const
    {
        if (GetParam().refusal == Refusal::OverTheCap) {
            limits.maxArchiveBytes = 1024;
        } else if (GetParam().refusal == Refusal::TooManyEntries) {
            limits.maxEntries = 1;
        } else if (GetParam().refusal == Refusal::ZipBomb) {
            limits.maxEntryBytes = 2 * 1024 * 1024;
            limits.maxTotalBytes = 4 * 1024 * 1024;
        }
    }
    // A full download the server answers as the case says; how the caller heard of it.
    Outcome downloadRefused(qint64 stamp)
    {
        const QString path = QStringLiteral("vclient/contacts/archive/refused%1.zip").arg(stamp);
        const qint64 bodyBefore = server.endlessBytesWritten();
        if (GetParam().refusal == Refusal::NotFound) {
            server.setErrorStatus(path, 404);
        } else if (GetParam().refusal == Refusal::DeclaredOverTheCap) {
            // Headers declaring 600,000,000 bytes, the body's first byte only a minute later: the
            // length alone is to refuse it.
            server.enqueueReply(path, HttpReply::trickle("P", 60000, 600000000, "application/zip"));
        } else {
            server.enqueueReply(path, HttpReply::raw(refusedArchive(QStringLiteral("龙安娜")), "application/zip"));
        }
        announceArchive(path, stamp);
        Outcome outcome;
        synchronise(outcome);
        EXPECT_TRUE(waitUntil([&] { return outcome.successes + outcome.failures > 0; }, 20000));
        if (GetParam().refusal == Refusal::DeclaredOverTheCap) {
            EXPECT_EQ(server.endlessBytesWritten(), bodyBefore) << "refused only once the body came";
        }
        return outcome;
    }
};

} // namespace

// A refused archive changes nothing: the directory, its time stamp and the archive kept on disk
// stay as they were. The user hears once of a run of such failures, with the reason in the
// notice, and again only after a new directory came in.
TEST_P(RefusedArchiveTest, LeavesTheDirectoryAndTheStoredArchiveAndIsToldOnce)
{
    const QByteArray storedBefore = storedArchive();
    ASSERT_FALSE(storedBefore.isEmpty()) << "the imported archive is kept";
    const qint64 stampBefore = storedStamp();
    FailureNotices notices;
    {
        ScopedLimits limits([this](C2Util::Limits& l) { limitsOf(l); });
        for (const qint64 stamp : { 11001, 11002 }) {
            SCOPED_TRACE(stamp);
            const Outcome outcome = downloadRefused(stamp);
            EXPECT_EQ(outcome.failures, 1);
            EXPECT_EQ(outcome.successes, 0);
            EXPECT_EQ(storedArchive(), storedBefore);
            EXPECT_EQ(queryNumber("SELECT COUNT(1) FROM employ"), people);
            EXPECT_EQ(nameNow(), oldName);
            EXPECT_EQ(storedStamp(), stampBefore);
            // Told once: the second failure of the run finds the first one's notice posted.
            ASSERT_TRUE(waitUntil([&] { return !notices.reasons.isEmpty(); }));
            EXPECT_EQ(notices.reasons.size(), 1);
            EXPECT_TRUE(notices.reasons.first().contains(QLatin1String(GetParam().reasonSays)))
                << notices.reasons.first().toStdString();
            EXPECT_EQ(notices.tooLarge.first(), GetParam().tooLarge);
        }
    }

    // A directory that comes in ends the run; it is the archive kept from then on.
    const QString newName = QStringLiteral("龙安娜");
    const QByteArray good = archiveNaming(newName);
    const QString path = QStringLiteral("vclient/contacts/archive/good.zip");
    server.enqueueReply(path, HttpReply::raw(good, "application/zip"));
    announceArchive(path, 11003);
    Outcome imported;
    synchronise(imported);
    ASSERT_TRUE(waitUntil([&] { return imported.successes + imported.failures > 0; }));
    ASSERT_EQ(imported.successes, 1);
    EXPECT_EQ(nameNow(), newName);
    EXPECT_EQ(storedArchive(), good);

    ScopedLimits limits([this](C2Util::Limits& l) { limitsOf(l); });
    EXPECT_EQ(downloadRefused(11004).failures, 1);
    EXPECT_EQ(storedArchive(), good);
    ASSERT_TRUE(waitUntil([&] { return notices.reasons.size() == 2; }));
    EXPECT_TRUE(notices.reasons.last().contains(QLatin1String(GetParam().reasonSays)))
        << notices.reasons.last().toStdString();
    EXPECT_EQ(notices.tooLarge.last(), GetParam().tooLarge);
}

INSTANTIATE_TEST_SUITE_P(Archives, RefusedArchiveTest,
    ::testing::Values(RefusedArchive { "over the cap", Refusal::OverTheCap, "larger than the cap", true },
        RefusedArchive { "declared over the cap", Refusal::DeclaredOverTheCap, "larger than the cap", true },
        RefusedArchive { "too many entries", Refusal::TooManyEntries, "more than 1 entries", true },
        RefusedArchive { "cut short", Refusal::CutShort, "cut short", false },
        RefusedArchive { "damaged", Refusal::Damaged, "cannot be read", false },
        RefusedArchive { "a zip bomb", Refusal::ZipBomb, "unpacks to more than the cap", true },
        RefusedArchive { "not found", Refusal::NotFound, "HTTP status 404", false }),
    [](const ::testing::TestParamInfo<RefusedArchive>& info) {
        std::string name;
        for (const char c : std::string(info.param.name)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// A login whose first archive is refused has no older directory to show: the caller reports that
// (the notice is about an older directory kept).
TEST_F(DirectoryUpdateTest, ARefusedFirstArchiveIsNoNoticeOfAnOlderDirectory)
{
    CLNContactDBUtil::onLogout();
    C2Biz::onLogout();
    contacts_test::login(QStringLiteral("u9"), QStringLiteral("other.com"));
    CLNContactDBUtil::initDB();
    FailureNotices notices;
    const QString path = QStringLiteral("vclient/contacts/archive/firstRefused.zip");
    server.enqueueReply(path, HttpReply::raw(QByteArray("PK\x03\x04 this is not an archive"), "application/zip"));
    announceArchive(path, 12001);
    Outcome outcome;
    synchronise(outcome);
    ASSERT_TRUE(waitUntil([&] { return outcome.successes + outcome.failures > 0; }));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(queryNumber("SELECT COUNT(1) FROM employ"), 0);
    EXPECT_TRUE(storedArchive().isEmpty() || storedArchive() != QByteArray("PK\x03\x04 this is not an archive"));

    // The same failure once a directory is in is told.
    const QString good = QStringLiteral("vclient/contacts/archive/firstGood.zip");
    server.enqueueReply(good, HttpReply::raw(archiveNaming(oldName), "application/zip"));
    announceArchive(good, 12002);
    Outcome in;
    synchronise(in);
    ASSERT_TRUE(waitUntil([&] { return in.successes + in.failures > 0; }));
    ASSERT_EQ(in.successes, 1);
    EXPECT_TRUE(notices.reasons.isEmpty()) << "told of a failure with nothing older to show";
    server.enqueueReply(path, HttpReply::raw(QByteArray("PK\x03\x04 this is not an archive"), "application/zip"));
    announceArchive(path, 12003);
    Outcome refused;
    synchronise(refused);
    ASSERT_TRUE(waitUntil([&] { return refused.successes + refused.failures > 0; }));
    EXPECT_EQ(refused.failures, 1);
    ASSERT_TRUE(waitUntil([&] { return notices.reasons.size() == 1; }));
}

namespace {

// The most archive downloads seen under way at once in the application's session.
class TransferWatch {
public:
    explicit TransferWatch(const QString& pathPart)
        : m_pathPart(pathPart)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start();
    }
    int most()
    {
        sample();
        return m_most;
    }

private:
    void sample()
    {
        int running = 0;
        for (QNetworkReply* reply : CLNCommonNetwork::sessionManager()->findChildren<QNetworkReply*>()) {
            if (reply->url().path().contains(m_pathPart) && !reply->isFinished()) {
                ++running;
            }
        }
        m_most = std::max(m_most, running);
    }

    QString m_pathPart;
    QTimer m_timer;
    int m_most = 0;
};

} // namespace

// Quick notices of changes, each naming a full download: one archive is on its way at a time (a
// later one replaces the one under way), every caller hears once, and the directory ends with the
// newest.
TEST_F(DirectoryUpdateTest, QuickNoticesDownloadOneArchiveAtATimeAndEndWithTheNewest)
{
    const struct {
        const char* name;
        bool oneByOne; // each notice once the archive before it is asked of the server, each its own
    } cases[] = {
        { "each while the one before is on its way", true },
        // The checks' answers may come back in any order: they all name the newest archive.
        { "all at once", false },
    };
    constexpr int kNotices = 6;
    qint64 stamp = 13000;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferWatch watch(QStringLiteral("/quick"));
        std::vector<QString> paths;
        std::vector<Outcome> outcomes(kNotices, Outcome {});
        QString newest;
        QByteArray newestArchive;
        const int checksBefore = server.requestCount(kCheck);
        if (!c.oneByOne) {
            ++round;
            paths.push_back(QStringLiteral("vclient/contacts/archive/quick%1.zip").arg(round));
            newest = QStringLiteral("龙%1号").arg(QChar(u'甲' + round));
            newestArchive = archiveNaming(newest);
            server.setReply(paths.back(), HttpReply::raw(newestArchive, "application/zip"));
            server.holdReplies(paths.back());
            ++stamp;
        }
        for (int i = 0; i < kNotices; ++i) {
            if (c.oneByOne) {
                ++round;
                paths.push_back(QStringLiteral("vclient/contacts/archive/quick%1.zip").arg(round));
                newest = QStringLiteral("龙%1号").arg(QChar(u'甲' + round));
                newestArchive = archiveNaming(newest);
                server.enqueueReply(paths.back(), HttpReply::raw(newestArchive, "application/zip"));
                server.holdReplies(paths.back());
                ++stamp;
            }
            announceArchive(paths.back(), stamp);
            synchronise(outcomes[std::size_t(i)]);
            if (c.oneByOne) {
                ASSERT_TRUE(server.waitForRequest(paths.back()));
            }
        }
        if (!c.oneByOne) {
            ASSERT_TRUE(waitUntil([&] { return server.requestCount(kCheck) == checksBefore + kNotices; }));
            ASSERT_TRUE(server.waitForRequest(paths.back()));
        }
        EXPECT_LE(watch.most(), 1);
        for (const QString& path : paths) {
            server.releaseHeldReplies(path);
        }
        const auto heard = [&](int i) { return outcomes[std::size_t(i)].successes + outcomes[std::size_t(i)].failures; };
        ASSERT_TRUE(waitUntil([&] {
            for (int i = 0; i < kNotices; ++i) {
                if (heard(i) == 0) {
                    return false;
                }
            }
            return true;
        }));
        for (int i = 0; i < kNotices; ++i) {
            EXPECT_EQ(outcomes[std::size_t(i)].successes, 1) << i;
            EXPECT_EQ(heard(i), 1) << i;
        }
        EXPECT_LE(watch.most(), 1);
        EXPECT_EQ(nameNow(), newest);
        EXPECT_EQ(C2Biz::findEmployById(kPeer)->nameChn(), newest);
        EXPECT_EQ(storedStamp(), stamp);
        EXPECT_EQ(exportedName(), newest);
        EXPECT_EQ(storedArchive(), newestArchive);
        for (const QString& path : paths) {
            server.clearReplies(path);
        }
    }
}

// Change notices during an import: the archive in flight stays the only one from its download to
// the end of its import. The notices download nothing beside it; once it is in, the newest of them
// is downloaded, once, the older one never, and every caller hears of the directory that came in.
TEST_F(DirectoryUpdateTest, NoticesDuringAnImportWaitAndTheNewestRunsOnceAfter)
{
    const auto archiveRepliesUnderWay = [](const QString& pathPart) {
        int running = 0;
        for (QNetworkReply* reply : CLNCommonNetwork::sessionManager()->findChildren<QNetworkReply*>()) {
            running += reply->url().path().contains(pathPart) && !reply->isFinished() ? 1 : 0;
        }
        return running;
    };
    const QString paths[] = { QStringLiteral("vclient/contacts/archive/inFlight.zip"),
        QStringLiteral("vclient/contacts/archive/duringOlder.zip"),
        QStringLiteral("vclient/contacts/archive/duringNewer.zip") };
    const QString names[] = { QStringLiteral("龙一号"), QStringLiteral("龙二号"), QStringLiteral("龙三号") };
    const qint64 stamps[] = { 14001, 14002, 14003 };
    Outcome outcomes[3];
    int importsHeardAtNewest = -1;
    QObject context;
    QObject::connect(&server, &corvanel::testserver::TestServer::requestReceived, &context,
        [&](const QString& path) {
            if (path == paths[2]) {
                importsHeardAtNewest = outcomes[0].successes + outcomes[0].failures;
            }
        });

    ImportProbe probe(CLNContactDBUtil::queue4Create());
    probe.holdNext();
    server.enqueueReply(paths[0], HttpReply::raw(archiveNaming(names[0]), "application/zip"));
    announceArchive(paths[0], stamps[0]);
    synchronise(outcomes[0]);
    ASSERT_TRUE(probe.waitUntilHeld());

    const int checksBefore = server.requestCount(kCheck);
    for (int i = 1; i < 3; ++i) {
        server.enqueueReply(paths[i], HttpReply::raw(archiveNaming(names[i]), "application/zip"));
        announceArchive(paths[i], stamps[i]);
        synchronise(outcomes[i]);
        ASSERT_TRUE(waitUntil([&] { return server.requestCount(kCheck) == checksBefore + i; }));
    }
    // Both checks answered and their answers taken (each names its archive to download).
    ASSERT_TRUE(waitUntil([&] { return archiveRepliesUnderWay(kCheck) == 0; }));
    EXPECT_EQ(archiveRepliesUnderWay(QStringLiteral("/archive/")), 0) << "an archive is downloaded beside the import";
    EXPECT_TRUE(probe.holding());

    probe.release();
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(std::begin(outcomes), std::end(outcomes),
            [](const Outcome& o) { return o.successes + o.failures > 0; });
    }));
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.failures, 0);
    }
    EXPECT_EQ(server.requestCount(paths[0]), 1);
    EXPECT_EQ(server.requestCount(paths[1]), 0) << "the older notice's archive was downloaded";
    EXPECT_EQ(server.requestCount(paths[2]), 1);
    EXPECT_EQ(importsHeardAtNewest, 1) << "the newest archive was downloaded before the import in flight ended";
    EXPECT_EQ(nameNow(), names[2]);
    EXPECT_EQ(C2Biz::findEmployById(kPeer)->nameChn(), names[2]);
    EXPECT_EQ(storedStamp(), stamps[2]);
    EXPECT_EQ(exportedName(), names[2]);
    EXPECT_EQ(queryNumber("SELECT COUNT(1) FROM employ"), people);
}
