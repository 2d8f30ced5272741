// Avatars as colleagues have them: phone photos of twelve megapixels, and replies that are no
// picture at all.

#include "directory/MCAvatarCache.h"
#include "directory/MCContactCellDelegate.h"
#include "directory/MCContactEntListModel.h"
#include "shell/CacheMgr.h"
#include "shell/PictureDecoder.h"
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

#include <QAbstractListModel>
#include <QBuffer>
#include <QFileInfo>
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
    EXPECT_EQ(first.size(), QSize(side, side)) << "a square of the photo's middle, as sharp as it is drawn";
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
// A download cut short: the decoder reads it with its lower part grey.
QByteArray truncatedJpeg()
{
    const QByteArray photo = corvanel::test::phonePhoto(QColor(30, 160, 60), QSize(800, 600));
    return photo.left(photo.size() / 2);
}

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
        BadReply { "header_bomb", headerBomb }, BadReply { "truncated_jpeg", truncatedJpeg }),
    [](const auto& info) { return std::string(info.param.name); });

// A list of people drawn by the directory's delegate, each row's avatar asked for as the
// contacts list asks (the model's data() during the row's paint).
class PeopleModel : public QAbstractListModel {
public:
    PeopleModel(int count, std::function<QUrl(int)> urlOf)
        : m_count(count)
        , m_urlOf(std::move(urlOf))
    {
        connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, [this](const QUrl& url) {
            for (int row = 0; row < m_count; ++row) {
                if (m_urlOf(row) == url) {
                    emit dataChanged(index(row), index(row));
                }
            }
        });
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        switch (role) {
        case Qt::DisplayRole:
            return QStringLiteral("员工%1").arg(index.row());
        case MCContactRole::Kind:
            return int(MCContactRowKind::Person);
        case MCContactRole::Avatar:
            return QVariant::fromValue(MCAvatarCache::instance().image(m_urlOf(index.row())));
        default:
            return {};
        }
    }

private:
    int m_count;
    std::function<QUrl(int)> m_urlOf;
};

class AvatarListTest : public AvatarCacheTest {
protected:
    void show(int count, int height)
    {
        model = std::make_unique<PeopleModel>(count, [this](int row) { return urlOf(row); });
        view = std::make_unique<QListView>();
        view->setItemDelegate(new MCContactCellDelegate(view.get()));
        view->setModel(model.get());
        view->resize(300, height);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    QUrl urlOf(int row) const { return server.baseUrl().resolved(QUrl(pathOf(row))); }
    static QString pathOf(int row) { return QStringLiteral("people/%1.jpg").arg(row); }
    QList<int> shownRows() const
    {
        QList<int> rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (view->visualRect(model->index(row)).intersects(view->viewport()->rect())) {
                rows.append(row);
            }
        }
        return rows;
    }
    // The colour drawn at `at` within the row's avatar (a 30-point circle 6 points from the left).
    QColor drawnAt(int row, const QPoint& at) const
    {
        const QRect rect = view->visualRect(model->index(row));
        const QPoint avatar(rect.left() + 6, rect.center().y() - 15 + 1);
        const QImage shown = view->viewport()->grab().toImage();
        return shown.pixelColor((avatar + at) * shown.devicePixelRatio());
    }

    std::unique_ptr<PeopleModel> model;
    std::unique_ptr<QListView> view;
};

// The photo of a face as people send it: its middle square (at its shown proportions) green,
// the rest red, so that a squeezed or letterboxed avatar shows red at its edges.
QByteArray markedPhoto(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    const int side = std::min(size.width(), size.height());
    const QRect middle((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + middle.left(), line + middle.right() + 1, qRgb(0, 200, 0));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

struct ShapeCase {
    const char* name;
    QSize photo;
};

class AvatarShapeTest : public AvatarListTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(AvatarShapeTest, IsTheMiddleOfThePhotoUnstretchedAndKeptSmallOnTheDisk)
{
    const QByteArray photo = markedPhoto(GetParam().photo);
    server.setReply(pathOf(0), HttpReply::raw(photo, "image/jpeg"));
    show(1, 100);
    auto& cache = MCAvatarCache::instance();
    ASSERT_TRUE(waitUntil([&] { return !cache.image(urlOf(0)).isNull(); }, kPatienceMs));
    const int side = MCAvatarCache::pixelSide(MCAvatarCache::kListSide);
    EXPECT_EQ(cache.image(urlOf(0)).size(), QSize(side, side));
    view->viewport()->repaint();
    // Green next to every edge of the circle and in its middle: no red strip, no squeeze.
    for (const QPoint& at : { QPoint(3, 15), QPoint(26, 15), QPoint(15, 3), QPoint(15, 26), QPoint(15, 15) }) {
        const QColor drawn = drawnAt(0, at);
        EXPECT_GT(drawn.green(), 120) << at.x() << "," << at.y() << " " << drawn.name().toStdString();
        EXPECT_LT(drawn.red(), 90) << at.x() << "," << at.y() << " " << drawn.name().toStdString();
    }
    // The circle cut for the conversation lists is cut from the same square.
    const QPixmap round = cache.round(cache.image(urlOf(0)), 30, 1.0);
    const QColor edge = round.toImage().pixelColor(3, 15);
    EXPECT_GT(edge.green(), 120) << edge.name().toStdString();
    EXPECT_LT(edge.red(), 90) << edge.name().toStdString();

    // On the disk: a square of the photo's middle at most kStoredSide wide, not the photo.
    const QString file = CacheMgr::cachedImagePath(urlOf(0));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file); }, kPatienceMs));
    const QImage stored(file);
    const int storedSide = std::min({ MCAvatarCache::kStoredSide, GetParam().photo.width(), GetParam().photo.height() });
    EXPECT_EQ(stored.size(), QSize(storedSide, storedSide));
    EXPECT_LT(QFileInfo(file).size(), photo.size());
}

INSTANTIATE_TEST_SUITE_P(Photos, AvatarShapeTest,
    ::testing::Values(ShapeCase { "landscape_4_3", QSize(1600, 1200) }, ShapeCase { "portrait_3_4", QSize(1200, 1600) },
        ShapeCase { "panorama", QSize(4000, 900) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AvatarListTest, RowsScrolledPastDropTheirWaitingLoadsTheRowsShownGetTheirs)
{
    constexpr int kPeople = 60;
    for (int row = 0; row < kPeople; ++row) {
        server.setReply(pathOf(row), HttpReply::raw(corvanel::test::pngOf(QColor(0, 150, row), QSize(60, 60)), "image/png"));
        server.holdReplies(pathOf(row));
    }
    show(kPeople, 200);
    auto& cache = MCAvatarCache::instance();
    ASSERT_TRUE(waitUntil([&] { return cache.runningLoads() == MCAvatarCache::kMaxRunningLoads; }, kPatienceMs));
    const QList<int> first = shownRows();
    // A scroll through the list, row by row, each drawn while the first loads are held.
    for (int row = 0; row < kPeople; ++row) {
        view->scrollTo(model->index(row));
        view->viewport()->repaint();
    }
    const QList<int> last = shownRows();
    ASSERT_FALSE(last.contains(first.last()));
    ASSERT_GT(cache.queuedLoads(), last.size()) << "the rows scrolled past asked too";

    for (int row = 0; row < kPeople; ++row) {
        server.releaseHeldReplies(pathOf(row));
    }
    // The rows shown now get their pictures; then nothing is left to load.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(last.begin(), last.end(), [&](int row) { return !cache.image(urlOf(row)).isNull(); })
            && cache.queuedLoads() == 0 && cache.runningLoads() == 0;
    }, kPatienceMs)) << cache.queuedLoads() << " queued, " << cache.runningLoads() << " running";
    QList<int> fetched;
    for (int row = 0; row < kPeople; ++row) {
        if (server.requestCount(pathOf(row)) > 0) {
            fetched.append(row);
        }
    }
    for (int row = 0; row < kPeople; ++row) {
        if (first.contains(row) || last.contains(row)) {
            continue;
        }
        EXPECT_FALSE(fetched.contains(row)) << "row " << row << " was scrolled past before its load started";
    }
    EXPECT_LE(fetched.size(), MCAvatarCache::kMaxRunningLoads + last.size());
    // Scrolled back: the first rows are drawn again and ask again.
    view->scrollToTop();
    view->viewport()->repaint();
    for (const int row : shownRows()) {
        ASSERT_TRUE(waitUntil([&] { return !cache.image(urlOf(row)).isNull(); }, kPatienceMs)) << row;
    }
}

TEST_F(AvatarListTest, AHiddenListsWaitingLoadsAreDroppedOthersAsksAreKept)
{
    constexpr int kPeople = 12;
    for (int row = 0; row < kPeople; ++row) {
        server.setReply(pathOf(row), HttpReply::raw(corvanel::test::pngOf(QColor(0, 150, row), QSize(60, 60)), "image/png"));
        server.holdReplies(pathOf(row));
    }
    show(kPeople, 900);
    auto& cache = MCAvatarCache::instance();
    ASSERT_TRUE(waitUntil([&] { return cache.runningLoads() == MCAvatarCache::kMaxRunningLoads; }, kPatienceMs));
    ASSERT_EQ(cache.queuedLoads(), kPeople - MCAvatarCache::kMaxRunningLoads);
    // A profile asks for one of the waiting pictures (the first row's, asked first, loaded
    // last) outside any list; then the list is hidden.
    EXPECT_TRUE(cache.image(urlOf(0)).isNull());
    view->hide();
    for (int row = 0; row < kPeople; ++row) {
        server.releaseHeldReplies(pathOf(row));
    }
    ASSERT_TRUE(waitUntil([&] { return cache.queuedLoads() == 0 && cache.runningLoads() == 0; }, kPatienceMs));
    EXPECT_FALSE(cache.image(urlOf(0)).isNull()) << "an ask outside a list is kept";
    int fetched = 0;
    for (int row = 0; row < kPeople; ++row) {
        fetched += server.requestCount(pathOf(row)) > 0 ? 1 : 0;
    }
    EXPECT_EQ(fetched, MCAvatarCache::kMaxRunningLoads + 1);
}

} // namespace
