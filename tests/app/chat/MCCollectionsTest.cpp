/*
 * Drives the collections tab and its detail views as a user would, against a test server, and
 * checks what is drawn, requested and shown as a HUD text. The shared fixture puts up one window;
 * a test then loads the tab into it, or builds a detail view on its own, acts on it and reads the
 * widgets and the server's request log. Loads, deletes, downloads and repaints finish later, so
 * their results are polled with a time limit, while a check with no wait demands that the effect
 * is immediate. Two plain tests at the level of functions cover the web address rule and the time
 * and download texts, with no server or window.
 */
#include "chat/MCCollectionDetailVC.h"
#include "chat/MCCollectionHomeVC.h"

#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/MCWebBrowserPolicy.h"

#include "DrawnRows.h"
#include "LinkedClientFixture.h"

#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNCMBiz.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessageBody.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <testserver/ChatService.h>

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <HudText.h>
#include <gtest/gtest.h>

#include <algorithm>

using corvanel::test::hudTextsIn;

namespace {

using corvanel::testserver::ChatService;
using corvanel::testserver::HttpReply;
using corvanel::testserver::HttpRequestRecord;

// The tests count requests and queue replies under these paths, so they must equal the paths the
// client really asks for.
const QString kListPath = QStringLiteral("vclient/msg/listCollection");
const QString kDeletePath = QStringLiteral("vclient/msg/delCollection");

// Catches what the screens hand to the desktop, so nothing really opens.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Qt calls the slot by its name, so "open" must stay a slot that takes one QUrl. Q_OBJECT in a
    // .cpp file is also why the .moc file is included at the end.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler is registered for the whole process, not for one test; without this, later tests
    // would not get the default handling of file addresses back.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // Addresses in the order they were opened; the size tells how many times something was opened.
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// Starts from a plain text message and overwrites its type and body. The two are set separately,
// so the caller must pass a type that fits the body. Every message gets the id 9900; a test that
// lists several must give them ids of their own.
MCMessagePtr messageOf(qint64 mimeType, const MCMessageBodyPtr& body)
{
    MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("x"), MCChatType::Private, QStringLiteral("u1002"));
    message->setMsgId(QStringLiteral("9900"));
    message->setFrom(QStringLiteral("u1003"));
    message->setMimeType(mimeType);
    message->setBody(body);
    return message;
}

// Gives each test a visible window and a HUD with no texts left from before. The tab is not made
// here, because some tests need other data on the server first or use no tab at all.
class CollectionsTest : public LinkedClientTest {
protected:
    // Time limit for the picture tests, which wait in turn for a delivery, a collect request, the
    // list, the picture itself and a repaint.
    static constexpr int kPictureWaitMs = 30000;

    void SetUp() override
    {
        LinkedClientTest::SetUp();
        FNHUD::setup();
        window.resize(900, 600);
        window.show();
        // Mouse clicks, grabbed pixels and isVisible() checks need a window that is really on
        // screen; isVisible() is false for a child of a hidden window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // The selection is reached through static calls, so one left open by a test would still be
        // there in the next.
        MCSelectWC::exitSelect();
        // The tab goes before the base class takes down what it was working with.
        home.reset();
        FNHUD::hide();
        // Hiding may take a moment. A HUD still listed when the next test starts could satisfy
        // that test's search for a text.
        corvanel::test::waitUntil([] { return FNHUD::shownHUDs().isEmpty(); }, 3000);
        LinkedClientTest::TearDown();
    }

    // The tab, loaded with the demo user's two collections (a link and a text).
    void openHome()
    {
        // Request counts read after this belong to this tab alone.
        server.clearRequests();
        home = std::make_unique<MCCollectionHomeVC>(&window);
        // Watches the model from before its first rows arrive. In Fatal mode an inconsistent index
        // or row signal aborts the run at the point where it happens.
        tester = std::make_unique<QAbstractItemModelTester>(home->list()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        home->setGeometry(window.rect());
        home->show();
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return home->list()->model()->rows().size() == 2; }, kWaitMs));
    }

    // Selects the text collection "周五前请提交版本说明。" (the second row).
    MCCollectionDetailOutterVC* selectText()
    {
        // Making the row current has to build the detail view at once, since it is read on the
        // next line without waiting.
        home->list()->tableView()->setCurrentIndex(home->list()->model()->index(1));
        return home->detail();
    }

    // Serves the picture as PNG at the path; its address.
    QString serve(const QString& path, const QImage& picture)
    {
        // The picture is encoded once and the bytes are copied into the handler, which is called
        // long after this function has returned. PNG is lossless, so a test may compare the shown
        // pixels with the original exactly.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        server.registerHandler(path, [png](const HttpRequestRecord&) { return HttpReply::raw(png, "image/png"); });
        // Path and base address are joined as they are: the base must end with a slash and the
        // path must not begin with one.
        return server.baseUrl().toString() + path;
    }

    // A colleague sends a picture (its file and the server's thumbnail at their addresses), the
    // user collects it, opens the collections and clicks it: its detail view, or null.
    MCCollectionMediaDetailVC* openCollectedPicture(const QString& address, const QString& thumbAddress, QSize size)
    {
        // The declared size travels as text, "160,120" for a picture 160 wide and 120 high. It is
        // independent of the served file, so a test can declare a shape the file does not have.
        const qint64 sent = ChatService::deliver(server, session.userId,
            { { "senderId", "u1003" }, { "target", session.userId }, { "msgType", 10 }, { "contentType", "PIC" },
                { "source", address }, { "extAttr0", thumbAddress },
                { "extAttr1", QStringLiteral("%1,%2").arg(size.width()).arg(size.height()) }, { "extAttr2", 4096 } });
        EXPECT_GT(sent, 0);
        // The conversation with the sender is looked up until it exists, as the delivered message
        // reaches the client some time after the call above.
        MCConversationPtr conversation;
        EXPECT_TRUE(corvanel::test::waitUntil(
            [&] { return (conversation = MCChatBiz::findConversationById(QStringLiteral("prv_u1003"))) != nullptr; },
            kPictureWaitMs));
        MCMessagePtr received;
        EXPECT_TRUE(conversation && corvanel::test::waitUntil([&] {
            // The answer comes through a callback, so each poll asks again and then looks at what
            // has been found so far. If there are several images, the last in the list is taken.
            conversation->loadMessages([&](const std::optional<QList<MCMessagePtr>>& list) {
                for (const MCMessagePtr& m : list.value_or(QList<MCMessagePtr>())) {
                    if (m->mimeType() == MCMimeType::Image) {
                        received = m;
                    }
                }
            });
            return received != nullptr;
        }, kPictureWaitMs));
        if (!received) {
            return nullptr;
        }

        // Empty means no answer yet, which keeps a refusal apart from a request still under way.
        std::optional<bool> collected;
        CLNCMBiz::addCollectionWithMessage(received, [&](bool ok, const QString&) { collected = ok; });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return collected.has_value(); }, kPictureWaitMs));
        EXPECT_TRUE(collected.value_or(false));
        server.clearRequests();
        // The tab is made only after the collecting has succeeded, so that its first load already
        // contains the picture.
        home = std::make_unique<MCCollectionHomeVC>(&window);
        home->setGeometry(window.rect());
        home->show();
        // Stays -1 until a loaded row is an image; with several, the last one counts.
        int row = -1;
        EXPECT_TRUE(corvanel::test::waitUntil([&] {
            const auto& rows = home->list()->model()->rows();
            for (int i = 0; i < rows.size(); ++i) {
                if (rows.at(i).mimeType == MCMimeType::Image) {
                    row = i;
                }
            }
            return row >= 0;
        }, kPictureWaitMs));
        if (row < 0) {
            return nullptr;
        }
        // visualRect() is in viewport coordinates, so the click has to go to the viewport and not
        // to the list view itself.
        const QRect cell = home->list()->tableView()->visualRect(home->list()->model()->index(row));
        QTest::mouseClick(home->list()->tableView()->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return home->detail() != nullptr; }, kPictureWaitMs));
        // The cast gives null when the frame holds another kind of view, so callers assert on the
        // result before using it.
        return home->detail() ? qobject_cast<MCCollectionMediaDetailVC*>(home->detail()->detail()) : nullptr;
    }

    // Declared before the tab so that it is destroyed after it. The tab is a child of the window
    // but owned by the unique_ptr; if the window went first, it would delete the tab and the
    // pointer would delete it again.
    QWidget window;
    std::unique_ptr<MCCollectionHomeVC> home;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(CollectionsTest, TheListFiltersLocallyAndReloadsWhenTheTabShows)
{
    openHome();
    EXPECT_FALSE(home->list()->loadingView()->isVisible());
    // The baseline for two checks: the count must stay here while searching and must rise once the
    // tab appears again.
    const int loads = server.requestCount(kListPath);

    home->list()->searchField()->insert(QStringLiteral("版本"));
    // Checked without a wait, so the filter has to take effect as the text is inserted.
    ASSERT_EQ(home->list()->model()->rows().size(), 1);
    EXPECT_EQ(home->list()->model()->rows().first().text, QStringLiteral("周五前请提交版本说明。"));
    home->list()->searchField()->clear();
    EXPECT_EQ(home->list()->model()->rows().size(), 2);
    EXPECT_EQ(server.requestCount(kListPath), loads) << "the search never asks the server";

    home->list()->searchField()->insert(QStringLiteral("没有这个"));
    EXPECT_EQ(home->list()->model()->rowCount(), 1); // the no-data row
    EXPECT_FALSE(home->list()->model()->flags(home->list()->model()->index(0)) & Qt::ItemIsSelectable);
    // The tab has to empty its search field during this call, while the reload may follow later.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyMyCollectionWillAppear);
    EXPECT_TRUE(home->list()->searchField()->text().isEmpty());
    // The request is awaited before the rows: emptying the search could bring back both rows from
    // local data, so the row count alone would not prove a reload.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return server.requestCount(kListPath) > loads; }, kWaitMs));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return home->list()->model()->rows().size() == 2; }, kWaitMs));
}

TEST_F(CollectionsTest, AFailedLoadShowsTheServersTextAndKeepsTheList)
{
    openHome();
    // Queued only after the first load is done; queued earlier, the failure would be used up by
    // that load and the tab would never get its two rows.
    server.enqueueReply(kListPath, HttpReply::failure(QStringLiteral("服务器忙")));
    home->list()->load();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return hudTextsIn(FNHUD::shownHUDs()).contains(QStringLiteral("服务器忙")); }, kWaitMs));
    EXPECT_EQ(home->list()->model()->rows().size(), 2);
}

TEST_F(CollectionsTest, EachKindGetsItsDetailView)
{
    const QString base = server.baseUrl().toString();
    const auto text = MCTextMessageBody::bodyWithStringText(QStringLiteral("一段收藏的文字"));
    const auto voice = MCVoiceMessageBody::bodyWithFileURL(base + QStringLiteral("files/a.amr"), 75, 2048, false);
    const auto file = MCFileMessageBody::bodyWithFileURL(base + QStringLiteral("files/r.pdf"), QStringLiteral("报告.pdf"), 4096);
    const auto image = MCImageMessageBody::bodyWithMsgId(1, QString(), base + QStringLiteral("files/p.png"), QSizeF(40, 30), 100);
    const auto video = MCShortVideoMessageBody::bodyWithVideoURL(
        base + QStringLiteral("files/v.mp4"), base + QStringLiteral("files/v.png"), 65.4, QSizeF(40, 30), 100);
    const auto article = MCArticleMessageBody::create();
    article->setTitle(QStringLiteral("季度总结"));
    article->setWebLink(QUrl(base + QStringLiteral("webapp/echo")));
    const auto gps = MCGPSMessageBody::create();
    const auto link = MCURLMessageBody::create();
    link->setUrl(QUrl(base + QStringLiteral("webapp/files/page.html")));

    // The class of the detail view a frame makes, or "" for none.
    const auto detailOf = [](const MCMessagePtr& message) {
        // The frame lives only inside this call and takes its detail view with it, so the class
        // name is copied out as a string.
        const MCCollectionDetailOutterVC frame(message);
        return frame.detail() ? QString::fromLatin1(frame.detail()->metaObject()->className()) : QString();
    };
    {
        MCCollectionDetailOutterVC frame(messageOf(MCMimeType::Text, text));
        auto* view = qobject_cast<MCCollectionTextDetailVC*>(frame.detail());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->textView()->toPlainText(), QStringLiteral("一段收藏的文字"));
        EXPECT_TRUE(view->textView()->isReadOnly());
        EXPECT_TRUE(frame.titleLabel()->text().isEmpty());
    }
    {
        MCCollectionDetailOutterVC frame(messageOf(MCMimeType::Voice, voice));
        auto* view = qobject_cast<MCCollectionVoiceDetailVC*>(frame.detail());
        ASSERT_TRUE(view);
        // 75 seconds are 1 minute and 15 seconds. The progress bar counts in whole seconds, so its
        // maximum is the 75 itself.
        EXPECT_EQ(view->durationLabel()->text(), QStringLiteral("01:15"));
        EXPECT_EQ(view->currentLabel()->text(), QStringLiteral("00:00"));
        EXPECT_EQ(view->progress()->maximum(), 75);
        // Ticks are called by hand, which tests the progress without sound or a running clock: two
        // ticks move both the label and the bar to 2 seconds.
        view->tick();
        view->tick();
        EXPECT_EQ(view->currentLabel()->text(), QStringLiteral("00:02"));
        EXPECT_EQ(view->progress()->value(), 2);
    }
    {
        MCCollectionDetailOutterVC frame(messageOf(MCMimeType::File, file));
        auto* view = qobject_cast<MCCollectionFileDetailVC*>(frame.detail());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->nameLabel()->text(), QStringLiteral("报告.pdf"));
        EXPECT_EQ(view->nameLabel()->textFormat(), Qt::PlainText) << "a file's name is never markup";
        EXPECT_EQ(view->sizeLabel()->text(), file->displayFileSize());
        EXPECT_EQ(view->saveButton()->text(), QStringLiteral("下载"));
    }
    {
        MCCollectionDetailOutterVC frame(messageOf(MCMimeType::ShortVideo, video));
        auto* view = qobject_cast<MCCollectionMediaDetailVC*>(frame.detail());
        ASSERT_TRUE(view);
        // 65.4 seconds show as 1:05; unlike the voice view, a video's minutes are not padded to
        // two digits.
        EXPECT_EQ(view->durationLabel()->text(), QStringLiteral("1:05"));
    }
    {
        MCCollectionDetailOutterVC frame(messageOf(MCMimeType::Article, article));
        auto* view = qobject_cast<MCCollectionURLDetailVC*>(frame.detail());
        ASSERT_TRUE(view);
        EXPECT_EQ(frame.titleLabel()->text(), QStringLiteral("季度总结"));
        EXPECT_EQ(frame.titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(view->address(), article->webLink());
        EXPECT_FALSE(view->webView()) << "no browser before the view shows";
    }
    EXPECT_EQ(detailOf(messageOf(MCMimeType::Image, image)), QStringLiteral("MCCollectionMediaDetailVC"));
    {
        // A link's title is the page's title from the preview, or its host.
        MCCollectionDetailOutterVC frame(messageOf(MCMimeType::Link, link));
        auto* view = qobject_cast<MCCollectionURLDetailVC*>(frame.detail());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->address(), link->url());
        // The title may come late and from either source, so the test asks only that it stops
        // being empty.
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return !frame.titleLabel()->text().isEmpty(); }, kWaitMs));
    }
    // A location and a vote have no detail view: the frame itself is still made, but its detail()
    // is null.
    EXPECT_EQ(detailOf(messageOf(MCMimeType::Location, gps)), QString());
    EXPECT_EQ(detailOf(messageOf(MCMimeType::Vote, MCVoteMessageBody::create())), QString());
}

TEST_F(CollectionsTest, ACollectedPictureShowsInItsDetail)
{
    // A colleague's picture in the chat, as the server delivers it.
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor(0x2E, 0x8B, 0x57));
    const QString address = serve(QStringLiteral("collected/photo.png"), picture);
    // The same address serves as picture and thumbnail, so this test passes whichever of the two
    // the view shows.
    MCCollectionMediaDetailVC* view = openCollectedPicture(address, address, picture.size());
    ASSERT_TRUE(view);
    // The picture itself, not an empty pane nor only the placeholder.
    const auto showsThePicture = [&] {
        // Before anything is loaded the pixmap is null and has no middle pixel to read.
        const QImage shown = view->pictureLabel()->pixmap().toImage();
        if (shown.isNull()) {
            return false;
        }
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        // The differences of the three channels are added up, which leaves room for small colour
        // shifts. The target is (46, 139, 87), so (48, 137, 90) differs by 2 + 2 + 3 = 7 and
        // passes.
        return std::abs(middle.red() - 0x2E) + std::abs(middle.green() - 0x8B) + std::abs(middle.blue() - 0x57) < 12;
    };
    EXPECT_TRUE(corvanel::test::waitUntil(showsThePicture, kWaitMs));
}

TEST_F(CollectionsTest, ACollectedPictureShowsWholeAtItsOwnSizeAndShrinksOnlyToFit)
{
    // The server keeps a thumbnail of its own making beside the picture: smaller, and square.
    // Fine stripes show any scaling: a smooth one blends them, a coarse one keeps them pure.
    QImage picture(320, 200, QImage::Format_RGB32);
    for (int x = 0; x < picture.width(); ++x) {
        for (int y = 0; y < picture.height(); ++y) {
            picture.setPixelColor(x, y, x % 2 ? QColor(Qt::white) : QColor(0x2E, 0x8B, 0x57));
        }
    }
    // Plain and square, so it can never equal the striped picture: a view that stopped at the
    // thumbnail would fail the comparison below.
    QImage thumbnail(100, 100, QImage::Format_RGB32);
    thumbnail.fill(QColor(0x2E, 0x8B, 0x57));
    const QString address = serve(QStringLiteral("collected/photo.png"), picture);
    const QString thumbAddress = serve(QStringLiteral("collected/photo_thumb.png"), thumbnail);
    MCCollectionMediaDetailVC* view = openCollectedPicture(address, thumbAddress, picture.size());
    ASSERT_TRUE(view);
    // Comparing two QImages also compares their formats, so the shown one is first brought to the
    // format of the original.
    const auto shown = [&] { return view->pictureLabel()->pixmap().toImage().convertToFormat(QImage::Format_RGB32); };
    const auto showsTheWholePicture = [&] { return shown() == picture; };
    EXPECT_TRUE(corvanel::test::waitUntil(showsTheWholePicture, kPictureWaitMs))
        << "shown " << shown().width() << "x" << shown().height();

    // A narrow window: the picture shrinks to the room, proportions kept within a pixel,
    // blended rather than picked pixel by pixel, and still whole in sight.
    home->resize(470, 600);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return shown().width() < picture.width(); }, kPictureWaitMs))
        << "view " << view->width() << "x" << view->height();
    const QImage small = shown();
    // Cross-multiplied to stay in whole numbers: the height may be off by at most one pixel. At a
    // width of 240 the exact height is 150; 151 gives 151 * 320 - 240 * 200 = 320, just allowed,
    // while 152 gives 640.
    EXPECT_LE(std::abs(small.height() * picture.width() - small.width() * picture.height()), picture.width())
        << small.width() << "x" << small.height();
    // The label holds the whole pixmap and lies whole in the view.
    const auto inSight = [&] {
        const QLabel* label = view->pictureLabel();
        // Both halves are needed: a label smaller than its pixmap would cut the picture off even
        // though the label itself lies inside the view.
        return view->rect().contains(label->geometry()) && label->width() >= label->pixmap().width()
            && label->height() >= label->pixmap().height();
    };
    EXPECT_TRUE(corvanel::test::waitUntil(inSight, kPictureWaitMs));
    // Counts the pixels of the middle row that are neither pure white nor pure green. Picking
    // single source pixels would leave none of them, blending neighbouring stripes leaves many.
    int blended = 0;
    for (int x = 0; x < small.width(); ++x) {
        const QColor c = small.pixelColor(x, small.height() / 2);
        blended += c != QColor(Qt::white) && c != QColor(0x2E, 0x8B, 0x57);
    }
    EXPECT_GT(blended, small.width() / 2);

    // Room again: the picture itself, not the shrunken copy blown up.
    home->resize(window.size());
    // Only the untouched original can match here, because a copy scaled back up has already lost
    // its pure stripes.
    EXPECT_TRUE(corvanel::test::waitUntil(showsTheWholePicture, kPictureWaitMs))
        << "shown " << shown().width() << "x" << shown().height();
    EXPECT_TRUE(corvanel::test::waitUntil(inSight, kPictureWaitMs));
}

TEST_F(CollectionsTest, AListedPictureKeepsItsShapeInsideTheDeclaredBox)
{
    // The message declares a tall picture; the file the server holds is three times as wide as
    // high. The list's box follows the declaration; the picture must not be stretched into it.
    const QColor green(0x2E, 0x8B, 0x57);
    QImage picture(300, 100, QImage::Format_RGB32);
    picture.fill(green);
    const QString address = serve(QStringLiteral("collected/wide.png"), picture);
    // The declared size, 120 by 200, is passed on purpose in place of the file's 300 by 100.
    ASSERT_TRUE(openCollectedPicture(address, address, QSize(120, 200)));
    QListView* table = home->list()->tableView();
    const auto& rows = home->list()->model()->rows();
    const auto found = std::find_if(rows.begin(), rows.end(), [](const MCChatRow& row) { return row.mimeType == MCMimeType::Image; });
    ASSERT_NE(found, rows.end());
    const QSizeF box = MCChatRules::thumbSize(*found);
    // The declaration is small enough to be used unscaled; the numbers below rest on a box of
    // exactly 120 by 200.
    ASSERT_EQ(box, QSizeF(120, 200));
    const QRect cell = table->visualRect(home->list()->model()->index(int(found - rows.begin())));
    // The box starts 12 from the left of the row and ends 10 above its lower edge. QRect::bottom()
    // is the last row of pixels, hence the + 1: for a cell from 0 with height 250, bottom() is 249
    // and the box runs from 40 to 240.
    const QRectF boxRect(cell.left() + 12, cell.bottom() + 1 - 10 - box.height(), box.width(), box.height());
    const auto isGreen = [&](const QColor& c) {
        return std::abs(c.red() - green.red()) + std::abs(c.green() - green.green()) + std::abs(c.blue() - green.blue()) < 12;
    };
    // The picture's extent as drawn in the box.
    QRect drawn;
    const auto paintedExtent = [&] {
        const QImage shot = table->viewport()->grab().toImage();
        // Cleared on every poll, so the extent comes from one screenshot and not from several
        // added together.
        drawn = QRect();
        for (int y = int(boxRect.top()); y < int(boxRect.bottom()); ++y) {
            for (int x = int(boxRect.left()); x < int(boxRect.right()); ++x) {
                if (isGreen(shot.pixelColor(x, y))) {
                    // Uniting the single pixels gives the smallest rectangle around all the green
                    // ones.
                    drawn |= QRect(x, y, 1, 1);
                }
            }
        }
        // A 3:1 picture in this box is limited by the width, so it counts as drawn once the green
        // spans that width, less 2 pixels for soft edges.
        return drawn.width() >= box.width() - 2;
    };
    ASSERT_TRUE(corvanel::test::waitUntil(paintedExtent, kPictureWaitMs)) << drawn.width() << "x" << drawn.height();
    // Fitted inside, proportions kept (3:1 within a pixel or two), centred in the box.
    EXPECT_NEAR(drawn.height(), box.width() / 3, 2) << drawn.width() << "x" << drawn.height();
    EXPECT_NEAR(drawn.center().y(), boxRect.center().y(), 2);
    EXPECT_NEAR(drawn.center().x(), boxRect.center().x(), 2);
}

// A collected text's row holds what it draws at the width the list gives it, a scroll bar
// beside it or not: no line is cut at the bottom, and less than a line is left blank.
TEST_F(CollectionsTest, ATextRowHoldsWhatItDrawsAtEveryWidth)
{
    openHome();
    QList<MCMessagePtr> collected;
    for (const QString& text : corvanel::test::textsToLayOut()) {
        MCMessagePtr message = messageOf(MCMimeType::Text, MCTextMessageBody::bodyWithStringText(text));
        // Replaces the shared id from messageOf() with 9901, 9902 and so on, so that each row
        // stands for a message of its own.
        message->setMsgId(QString::number(9901 + collected.size()));
        collected.append(message);
    }
    for (const int width : { 200, 250, 300 }) {
        SCOPED_TRACE(testing::Message() << "list " << width);
        home->list()->setFixedWidth(width);
        // A list without a scroll bar takes rows that need one.
        home->list()->model()->setMessages({});
        // The rows must first be measured at the full width. The scroll bar they then bring
        // narrows the viewport, and text that wraps into more lines needs taller rows.
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return !home->list()->tableView()->verticalScrollBar()->isVisible(); }, kWaitMs));
        home->list()->model()->setMessages(collected);
        // Waits until the narrower width applies, as measuring before that would test the wrong
        // layout.
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return home->list()->tableView()->verticalScrollBar()->isVisible(); }, kWaitMs));
        // The text starts under the sender strip; the row leaves 40 under it.
        corvanel::test::expectRowsHoldTheirText(home->list()->tableView(), 40, 40, MCMessageConfig::getChatFont());
    }
}

TEST(CollectionWebPageTest, OnlyWebAddressesAreFollowed)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        { "http://127.0.0.1:8080/a", true }, { "https://example.org/", true }, { "HTTPS://example.org/", true },
        { "file:///etc/passwd", false }, { "javascript:alert(1)", false }, { "data:text/html,hi", false },
        { "ftp://example.org/x", false }, { "qrc:/pages/license.html", false }, { "http:///nohost", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCWebBrowserPolicy::isWebAddress(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
    }
}

TEST(CollectionFormatTest, TimesAndDownloadTexts)
{
    // The two formats differ only in the padding of the minutes: 65.4 seconds give "01:05" and
    // "1:05", but at 600 seconds both give "10:00".
    const struct {
        double seconds;
        const char* voice;
        const char* video;
    } times[] = { { 0, "00:00", "0:00" }, { 8, "00:08", "0:08" }, { 65.4, "01:05", "1:05" }, { 75, "01:15", "1:15" },
        { 600, "10:00", "10:00" } };
    for (const auto& t : times) {
        EXPECT_EQ(MCCollectionFormat::voiceTime(t.seconds), QString::fromLatin1(t.voice)) << t.seconds;
        EXPECT_EQ(MCCollectionFormat::videoLength(t.seconds), QString::fromLatin1(t.video)) << t.seconds;
    }
    EXPECT_EQ(MCCollectionFormat::downloadPercent(37, 100), 37);
    // With a total of 0 there is nothing to divide by, and the result is 0.
    EXPECT_EQ(MCCollectionFormat::downloadPercent(5, 0), 0);
    // 99.9 is cut down to 99, so 100 stands only for a finished download. That matters because at
    // 100 the text changes from the progress to the plain size.
    EXPECT_EQ(MCCollectionFormat::downloadPercent(999, 1000), 99);
    EXPECT_EQ(MCCollectionFormat::downloadText(37, QStringLiteral("4 KB")), QStringLiteral("下载中 (37%)"));
    EXPECT_EQ(MCCollectionFormat::downloadText(0, QStringLiteral("4 KB")), QStringLiteral("下载中 (0%)"));
    EXPECT_EQ(MCCollectionFormat::downloadText(100, QStringLiteral("4 KB")), QStringLiteral("4 KB"));
}

TEST_F(CollectionsTest, DeleteAsksFirstThenReloadsWithAnEmptyDetail)
{
    openHome();
    MCCollectionDetailOutterVC* detail = selectText();
    ASSERT_TRUE(detail);
    ASSERT_TRUE(qobject_cast<MCCollectionTextDetailVC*>(detail->detail()));

    detail->clickDelete();
    ASSERT_TRUE(detail->confirmation());
    EXPECT_EQ(detail->confirmation()->informativeText(), QStringLiteral("确定删除此条收藏?"));
    // Asks for the current confirmation on each call, so the same lambda serves the box opened by
    // the second clickDelete() as well.
    const auto buttonOf = [&](const QString& text) -> QAbstractButton* {
        for (QAbstractButton* button : detail->confirmation()->buttons()) {
            if (button->text() == text) {
                return button;
            }
        }
        return nullptr;
    };
    QTest::mouseClick(buttonOf(QStringLiteral("取消")), Qt::LeftButton);
    // The box is let go some time after the click, and the second question must not start before
    // the first is gone.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !detail->confirmation(); }, kWaitMs));
    EXPECT_TRUE(hudTextsIn(FNHUD::shownHUDs()).isEmpty()) << "cancelling asks nothing";
    EXPECT_EQ(home->detail(), detail);

    const int loads = server.requestCount(kListPath);
    detail->clickDelete();
    QTest::mouseClick(buttonOf(QStringLiteral("确定")), Qt::LeftButton);
    ASSERT_TRUE(server.waitForRequest(kDeletePath));
    // The id of the text collection picked in selectText(), which shows that the selected row and
    // not the first one is deleted.
    EXPECT_EQ(server.lastRequest(kDeletePath)->param(QStringLiteral("id")), QStringLiteral("9001"));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return home->list()->model()->rows().size() == 1; }, kWaitMs));
    EXPECT_GT(server.requestCount(kListPath), loads);
    // The frame of the deleted collection is no longer the tab's detail, so the test asks the tab
    // and leaves the earlier pointer alone.
    EXPECT_FALSE(home->detail());
}

TEST_F(CollectionsTest, AFailedDeleteKeepsTheCollection)
{
    openHome();
    MCCollectionDetailOutterVC* detail = selectText();
    ASSERT_TRUE(detail);
    server.enqueueReply(kDeletePath, HttpReply::failure(QStringLiteral("收藏不存在")));
    detail->clickDelete();
    detail->confirmation()->buttons().first()->click(); // "确定"
    ASSERT_TRUE(corvanel::test::waitUntil([] { return hudTextsIn(FNHUD::shownHUDs()).contains(QStringLiteral("收藏不存在")); }, kWaitMs));
    // The same frame is still in place: a refused delete neither rebuilds nor closes the view.
    EXPECT_EQ(home->detail(), detail);
    EXPECT_EQ(home->list()->model()->rows().size(), 2);
}

TEST_F(CollectionsTest, ForwardSendsACopyToEachPick)
{
    openHome();
    MCCollectionDetailOutterVC* detail = selectText();
    ASSERT_TRUE(detail);
    QTest::mouseClick(detail->forwardButton(), Qt::LeftButton);
    ASSERT_TRUE(MCSelectWC::current());
    EXPECT_EQ(MCSelectWC::title(), QStringLiteral("转发"));
    EXPECT_EQ(MCSelectWC::maxCount(), 10);
    EXPECT_EQ(MCSelectWC::getModules(), (QStringList { "sys_3", "sys_2", "sys_5" }));
    // The user cannot forward to themselves; the text checked next belongs to this exclusion.
    EXPECT_EQ(MCSelectWC::excludeEmployIds(), QStringList { session.userId });
    EXPECT_EQ(MCSelectWC::excludeErrMsg(), QStringLiteral("不能选择自己"));
    EXPECT_FALSE(MCSelectWC::showTab());

    // Ends the selection with two people directly, without working through the picker's window.
    MCSelectWC::finishSelectedWithItems({ { EmployEntity::dummyEmploy(QStringLiteral("u1003")), nullptr },
        { EmployEntity::dummyEmploy(QStringLiteral("u1004")), nullptr } });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return ChatService::received(server).size() >= 2; }, kWaitMs));
    // The loop covers every frame the server got, so an extra one with another text or sender
    // would fail the test too.
    for (const auto& frame : ChatService::received(server)) {
        EXPECT_EQ(frame.text, QStringLiteral("周五前请提交版本说明。"));
        EXPECT_EQ(frame.userId, session.userId);
    }
    EXPECT_TRUE(corvanel::test::waitUntil([] { return hudTextsIn(FNHUD::shownHUDs()).contains(QStringLiteral("已转发")); }, kWaitMs));
}

TEST_F(CollectionsTest, AFileDownloadsThenShowsItsFolder)
{
    // Installed before the click, since the download ends by opening a folder through the desktop.
    OpenedUrls opened;
    // 9 bytes of header and 307200 of filling, large enough to leave room for progress reports
    // before the end.
    const QByteArray pdf = "%PDF-1.4\n" + QByteArray(300 * 1024, 'p');
    server.registerHandler(QStringLiteral("files/report.pdf"),
        [pdf](const HttpRequestRecord&) { return HttpReply::raw(pdf, "application/octet-stream"); });
    const QString base = server.baseUrl().toString();
    const auto file = MCFileMessageBody::bodyWithFileURL(base + QStringLiteral("files/report.pdf"), QStringLiteral("报告.pdf"), pdf.size());
    MCCollectionFileDetailVC view(messageOf(MCMimeType::File, file), &window);
    view.show();
    QList<int> percents;
    QStringList sizes;
    QObject::connect(&view, &MCCollectionFileDetailVC::downloadProgress, [&](int percent) {
        percents.append(percent);
        // The label is read inside the signal, so the view has to update it before it reports the
        // percentage.
        sizes.append(view.sizeLabel()->text());
    });
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    // Opening the folder is the last step of a download, so its address marks the end for all the
    // checks that follow.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !opened.urls.isEmpty(); }, kWaitMs));
    EXPECT_EQ(view.sizeLabel()->text(), file->displayFileSize());
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    for (qsizetype i = 0; i < percents.size(); ++i) {
        EXPECT_EQ(sizes[i], MCCollectionFormat::downloadText(percents[i], file->displayFileSize()));
    }
    // The folder that holds the downloaded copy is shown.
    QFile saved(file->getCacheFileAbsolutePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), pdf);
    // Both sides are made canonical, so links or another spelling of the same folder make no
    // difference.
    EXPECT_EQ(QFileInfo(opened.urls.first().toLocalFile()).canonicalFilePath(), QFileInfo(saved).canonicalPath());

    // A second click shows the copy without downloading again; a missing file reports failure.
    const int requests = server.requestCount(QStringLiteral("files/report.pdf"));
    view.download();
    // Checked at once: with a copy on disk the folder opens within the call itself.
    EXPECT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(server.requestCount(QStringLiteral("files/report.pdf")), requests);

    // This test registers no handler for this path, so there is no file to fetch.
    const auto missing = MCFileMessageBody::bodyWithFileURL(base + QStringLiteral("files/missing.pdf"), QStringLiteral("丢失.pdf"), 10);
    MCCollectionFileDetailVC failing(messageOf(MCMimeType::File, missing), &window);
    failing.download();
    ASSERT_TRUE(corvanel::test::waitUntil([] { return hudTextsIn(FNHUD::shownHUDs()).contains(QStringLiteral("下载失败")); }, kWaitMs));
    // After the failure the label is back to the plain size instead of staying at a percentage.
    EXPECT_EQ(failing.sizeLabel()->text(), missing->displayFileSize());
    EXPECT_EQ(opened.urls.size(), 2);
}

} // namespace

#include "MCCollectionsTest.moc"
