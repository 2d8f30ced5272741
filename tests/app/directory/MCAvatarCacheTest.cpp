// Avatars as colleagues have them: phone photos of twelve megapixels, and replies that are no
// picture at all.

#include "directory/MCAvatarCache.h"
#include "directory/MCContactEntListModel.h"
#include "directory/MCEntContactHomeVC.h"
#include "shell/AppNotifications.h"
#include "DirectoryFixture.h"
#include "Pictures.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <platform/NotificationCenter.h>
#include <testserver/DirectoryArchive.h>

#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using corvanel::NotificationCenter;
using corvanel::test::kPatienceMs;
using corvanel::test::waitUntil;
using corvanel::testserver::HttpReply;

namespace {

// The contacts list of the client team (d11), open and drawn; u1005 is one of its people.
class AvatarCacheTest : public corvanel::test::DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        MCAvatarCache::instance().clear();
    }
    void TearDown() override
    {
        list.reset();
        MCAvatarCache::instance().clear();
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
        CLNCommonConfig::setServerURL(QString());
        AppFixture::TearDown();
    }

    void openList()
    {
        list = std::make_unique<MCContactEntListVC>();
        list->resize(400, 900);
        list->setDeptItem(QStringLiteral("d11"));
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        ASSERT_TRUE(waitUntil([&] { return list->model()->isLoaded(); }));
    }
    QModelIndex rowOf(const QString& employId) const
    {
        for (int i = 0; i < list->model()->rowCount(); ++i) {
            if (list->model()->employIdAt(i) == employId) {
                return list->model()->index(i);
            }
        }
        return {};
    }
    QImage avatarAt(const QModelIndex& index) const { return index.data(MCContactRole::Avatar).value<QImage>(); }
    // The colour the list shows in the middle of the row's avatar.
    QColor drawnAvatarColor(const QModelIndex& index) const
    {
        QListView* view = list->tableView();
        view->scrollTo(index);
        const QRect row = view->visualRect(index);
        const QImage shown = view->viewport()->grab().toImage();
        const qreal ratio = shown.devicePixelRatio();
        return shown.pixelColor(QPointF((row.left() + 12 + 20) * ratio, row.center().y() * ratio).toPoint());
    }

    std::unique_ptr<MCContactEntListVC> list;
};

bool isGrey(const QColor& c)
{
    return qAbs(c.red() - c.green()) <= 1 && qAbs(c.green() - c.blue()) <= 1;
}

TEST_F(AvatarCacheTest, APhonePhotoIsKeptAtTheSizeDrawnAndAnOfflinePersonsGreyCopyIsMadeOnce)
{
    server.setReply(QStringLiteral("avatar/u1005.png"), HttpReply::raw(corvanel::test::phonePhoto(), "image/jpeg"));
    C2Biz::employStateChangeWithEmployId(QStringLiteral("u1005"), false, false, false);
    openList();
    const QModelIndex index = rowOf(QStringLiteral("u1005"));
    ASSERT_TRUE(index.isValid());
    ASSERT_EQ(MCContactPresence(index.data(MCContactRole::Presence).toInt()), MCContactPresence::Offline);
    ASSERT_TRUE(waitUntil([&] { return !avatarAt(index).isNull(); }, kPatienceMs));

    const QImage first = avatarAt(index);
    const int side = MCAvatarCache::pixelSide(MCAvatarCache::kListSide);
    EXPECT_LE(first.width(), side);
    EXPECT_LE(first.height(), side);
    EXPECT_GE(std::max(first.width(), first.height()), side) << "as sharp as it is drawn";
    for (int y = 0; y < first.height(); y += 7) {
        for (int x = 0; x < first.width(); x += 7) {
            ASSERT_TRUE(isGrey(first.pixelColor(x, y))) << x << "," << y;
        }
    }
    // Every paint, hover and scroll reads the same copy: nothing is turned grey again.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(avatarAt(index).cacheKey(), first.cacheKey());
    }
    const QImage colour = MCAvatarCache::instance().image(list->model()->index(index.row()).data(MCContactRole::PhotoURL).toUrl());
    ASSERT_FALSE(colour.isNull());
    EXPECT_EQ(colour.size(), first.size());
    EXPECT_FALSE(isGrey(colour.pixelColor(colour.width() / 2, colour.height() / 2)));
}

TEST_F(AvatarCacheTest, ManyDistinctPhotosHoldNoMoreThanTheBound)
{
    // Photos asked for at a large side, so that a few dozen would pass the bound if all were kept.
    const QByteArray photo = corvanel::test::phonePhoto(QColor(200, 90, 40), QSize(1600, 1200));
    server.registerPrefixHandler(QStringLiteral("many/"), [photo](const corvanel::testserver::HttpRequestRecord&) {
        return HttpReply::raw(photo, "image/jpeg");
    });
    auto& cache = MCAvatarCache::instance();
    const int side = 1200;
    const int count = 24;
    QSignalSpy loaded(&cache, &MCAvatarCache::loaded);
    QSet<QUrl> urls;
    for (int i = 0; i < count; ++i) {
        const QUrl url = server.baseUrl().resolved(QUrl(QStringLiteral("many/%1.jpg").arg(i)));
        urls.insert(url);
        EXPECT_TRUE(cache.image(url, side).isNull());
    }
    ASSERT_TRUE(waitUntil([&] { return loaded.size() >= count; }, kPatienceMs)) << loaded.size();
    for (const QList<QVariant>& arrival : std::as_const(loaded)) {
        EXPECT_TRUE(urls.contains(arrival.first().toUrl()));
    }
    const qint64 onePicture = qint64(MCAvatarCache::pixelSide(side)) * MCAvatarCache::pixelSide(side) * 3 / 4 * 5;
    const qint64 wanted = onePicture * count;
    ASSERT_GT(wanted, MCAvatarCache::kMaxPictureBytes) << "the photos would pass the bound if all were kept";
    EXPECT_LE(cache.heldBytes(), MCAvatarCache::kMaxPictureBytes + MCAvatarCache::kMaxRoundBytes);
    EXPECT_GT(cache.heldBytes(), 0);
}

TEST_F(AvatarCacheTest, AFewLoadsRunAtOnceTheRowsAskedLastFirst)
{
    // A fast scroll asks for a screenful after a screenful: each phone photo is megabytes on its
    // way, so only a few travel at once, and those of the rows shown now go first.
    auto& cache = MCAvatarCache::instance();
    const int count = 12;
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("held/%1.png").arg(i);
        server.setReply(path, HttpReply::raw(corvanel::test::pngOf(QColor(10 * i, 100, 100), QSize(60, 60)), "image/png"));
        server.holdReplies(path);
        urls.append(server.baseUrl().resolved(QUrl(path)));
    }
    const auto asked = [&] {
        QList<int> seen;
        for (int i = 0; i < count; ++i) {
            if (server.requestCount(QStringLiteral("held/%1.png").arg(i)) > 0) {
                seen.append(i);
            }
        }
        return seen;
    };
    for (const QUrl& url : urls) {
        EXPECT_TRUE(cache.image(url).isNull());
    }
    ASSERT_TRUE(waitUntil([&] { return asked().size() >= MCAvatarCache::kMaxRunningLoads; }, kPatienceMs));
    // Whatever the event loop had queued has run: no further load starts while these are held.
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(asked(), (QList<int> { 8, 9, 10, 11 }));

    QSignalSpy loaded(&cache, &MCAvatarCache::loaded);
    for (int i = count - 1; i >= 0; --i) {
        server.releaseHeldReplies(QStringLiteral("held/%1.png").arg(i));
    }
    ASSERT_TRUE(waitUntil([&] { return loaded.size() >= count; }, kPatienceMs)) << loaded.size();
    for (const QUrl& url : urls) {
        EXPECT_FALSE(cache.image(url).isNull()) << url.toString().toStdString();
    }
}

struct BadReply {
    const char* name;
    QByteArray (*bytes)();
};

QByteArray errorPage() { return "<html><body><h1>502 Bad Gateway</h1></body></html>"; }
QByteArray truncatedPng() { return corvanel::test::pngOf(Qt::green, QSize(400, 300)).left(60); }
QByteArray headerBomb() { return corvanel::test::pngHeaderBomb(); }

class FailedAvatarTest : public AvatarCacheTest, public ::testing::WithParamInterface<BadReply> {};

TEST_P(FailedAvatarTest, IsAFailureAskedForAgainAfterADirectoryChangeAndShowsInTheOpenList)
{
    const QString path = QStringLiteral("avatar/u1005.png");
    server.setReply(path, HttpReply::raw(GetParam().bytes(), "image/png"));
    // Online: the picture shows in its colours.
    C2Biz::employStateChangeWithEmployId(QStringLiteral("u1005"), true, false, false);
    openList();
    const QModelIndex index = rowOf(QStringLiteral("u1005"));
    ASSERT_TRUE(index.isValid());
    const QUrl url = index.data(MCContactRole::PhotoURL).toUrl();
    auto& cache = MCAvatarCache::instance();
    ASSERT_TRUE(waitUntil([&] { return cache.failed(url); }, kPatienceMs));
    EXPECT_TRUE(avatarAt(index).isNull()) << "no empty picture stands in as loaded";
    EXPECT_TRUE(cache.image(url).isNull());
    const int asked = server.requestCount(path);
    EXPECT_EQ(asked, 1);

    // The server has the picture now; the directory changes; nobody navigates.
    server.setReply(path, HttpReply::raw(corvanel::test::pngOf(QColor(0, 200, 0), QSize(80, 80)), "image/png"));
    NotificationCenter::defaultCenter().post(kNotifyContactUpdated);
    ASSERT_TRUE(waitUntil([&] {
        const QColor shown = drawnAvatarColor(rowOf(QStringLiteral("u1005")));
        return shown.green() > 150 && shown.red() < 80 && shown.blue() < 80;
    }, kPatienceMs)) << drawnAvatarColor(rowOf(QStringLiteral("u1005"))).name().toStdString();
    EXPECT_EQ(server.requestCount(path), asked + 1);
    EXPECT_FALSE(cache.failed(url));
}

INSTANTIATE_TEST_SUITE_P(Replies, FailedAvatarTest,
    ::testing::Values(BadReply { "error_page", errorPage }, BadReply { "truncated_png", truncatedPng },
        BadReply { "header_bomb", headerBomb }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
