/*
 * Drives the shared-file panel, the announcement list and editor, the upload barrier and the
 * picture preview against a scripted test server, then checks what the user sees and what reached
 * the server. A test sets replies, creates a signal spy, acts on the widget, waits for the
 * finishing signal and reads model rows, HUD texts and recorded requests. The spy must exist
 * before the action, since a signal emitted earlier is not recorded. Save path chooser, image
 * chooser, decode observer, URL handler and current preview are reached through static calls, so
 * what one test sets there is visible beyond a single widget.
 */
#include "directory/MCGAAnnouncement.h"
#include "directory/MCGAUploadBarrier.h"
#include "directory/MCGroupModels.h"
#include "directory/MCGroupSharedFileVC.h"
#include "directory/MCPicturePreview.h"

#include "shell/AppNotifications.h"
#include "shell/CachedImageLoader.h"
#include "shell/IsolatedText.h"

#include "GroupFixture.h"
#include "ModalDialog.h"
#include "Pictures.h"

#include <CLNMessage/CLNAnnounceBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Dispatch.h>
#include <platform/StandardPaths.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>

using namespace corvanel::test;
using corvanel::testserver::HttpReply;

namespace {

// Takes the desktop's "open this address" requests in place of a viewer.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // The addresses in the order they were asked for; an empty list proves that nothing was handed
    // to the desktop.
    QList<QUrl> opened;
public slots:
    // QDesktopServices::setUrlHandler finds this by the string "open", so it has to stay a slot
    // taking a QUrl. Renaming it breaks the tests at run time, not at compile time.
    void open(const QUrl& url) { opened.append(url); }
};

// Answers the marker "<missing>" when the file can't be opened, so a comparison tells an absent
// file from one that exists but is empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first, then answers true only when the file opened and write() took
// every byte. Existing content is replaced, because WriteOnly alone truncates.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// ---- shared files -----------------------------------------------------------------------------

class SharedFileTest : public GroupFixture {
protected:
    // Scripts four files whose times are offsets in hours from one start: b.docx 0, photo 1,
    // song.mp3 2, plan.xlsx 3. Newest first is therefore plan, song, photo, b, while docList
    // itself has b before plan, so the two orders can be told apart. The reply has to be set
    // before open(), which loads the list.
    void SetUp() override
    {
        GroupFixture::SetUp();
        const qint64 t0 = QDateTime(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
        // Builds one server record. The hours become milliseconds, so 3 adds 3 * 3600000 =
        // 10800000 to the start time. The URL points at the test server, which lets a test script
        // the file's download under the same path.
        const auto file = [&](const char* name, const char* path, qint64 size, qint64 hours) {
            return QVariantMap{ { "name", QString::fromUtf8(name) }, { "url", baseUrl() + QString::fromLatin1(path) },
                { "size", size }, { "timeStamp", t0 + hours * 3600000 } };
        };
        // The picture's name has no extension while its address ends in .jpeg, which is what the
        // icon check relies on. The 300000 declared for plan.xlsx must match the bytes served in
        // the saving test.
        server.setReply(QStringLiteral("vclient/group/getGroupShared"),
            HttpReply::ok({ { "resObj",
                QVariantMap{ { "docList", QVariantList{ file("b.docx", "files/b.docx", 1023, 0), file("plan.xlsx", "files/plan.xlsx", 300000, 3) } },
                    { "picList", QVariantList{ file("photo", "files/photo.jpeg", 1048576, 1) } },
                    { "otherList", QVariantList{ file("song.mp3", "files/song.mp3", 5, 2) } } } } }));
    }
    // Builds the panel for a group and returns once its first load has finished. The ASSERT leaves
    // only this helper on a timeout; the calling test goes on, with the failure recorded.
    void open(qint32 groupId = kProject)
    {
        panel.reset(MCGroupSharedFileVC::createWithGroup(fetchGroup(groupId), nullptr));
        // The tester checks the model on each change and aborts the run at the first broken rule.
        // The panel is its parent, so it is deleted along with the panel and must not be deleted
        // by hand.
        new QAbstractItemModelTester(panel->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, panel.get());
        QSignalSpy loaded(panel.get(), &MCGroupSharedFileVC::loadFinished);
        panel->resize(260, 600);
        panel->show();
        ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
    }
    // Reads the names through the model's role in row order, so a comparison checks both the
    // content and the sorting of the current tab.
    QStringList names() const
    {
        QStringList out;
        for (int row = 0; row < panel->model()->rowCount(); ++row) {
            out.append(panel->model()->index(row, 0).data(MCSharedFileRole::Name).toString());
        }
        return out;
    }
    // Answers -1 when no row of the current tab has that name. Callers pass the result on to the
    // model, so the file has to be in the tab that is showing.
    int rowOf(const QString& name) const { return int(names().indexOf(name)); }
    // Saves a row into `dir` under the name typed; answers whether it was written.
    bool save(int row, const QString& typed)
    {
        QStringList proposed;
        // The chooser stands in for the save dialog and returns a path inside the temporary
        // folder. It is a static setting of the class, so it replaces the one set before and
        // applies to later saves too.
        MCGroupSharedFileVC::setSavePathChooser([&](QWidget*, const QString& name) {
            proposed.append(name);
            return dir.filePath(typed);
        });
        QSignalSpy saved(panel.get(), &MCGroupSharedFileVC::saveFinished);
        // The row must hold a real file, because the result of fileAt() is dereferenced; on the
        // "no data" row it is empty.
        panel->downloadAndSaveFile(*panel->model()->fileAt(row));
        // A cached copy is saved at once; a download later.
        EXPECT_TRUE(!saved.isEmpty() || saved.wait(corvanel::test::kPatienceMs));
        // The first argument of the first saveFinished signal is the outcome. An empty spy means
        // the wait above ran out, which is reported as not written.
        return !saved.isEmpty() && saved.first().first().toBool();
    }
    std::unique_ptr<MCGroupSharedFileVC> panel;
    QTemporaryDir dir;
};

// The All tab merges the three lists by time, newest first, while the document tab keeps the
// server's order: b.docx (hour 0) stands before plan.xlsx (hour 3) there and after it in All.
TEST_F(SharedFileTest, TabsShowTheirListsAndAllIsNewestFirst)
{
    open();
    EXPECT_EQ(panel->tabIndex(), 0);
    EXPECT_EQ(names(), QStringList({ "plan.xlsx", "song.mp3", "photo", "b.docx" }));
    const struct {
        int tab;
        QStringList names;
    } tabs[] = { { 1, { "b.docx", "plan.xlsx" } }, { 2, { "photo" } }, { 3, { "song.mp3" } },
        { 0, { "plan.xlsx", "song.mp3", "photo", "b.docx" } } };
    // Goes through the three single lists and then back to All, so the merged order is checked
    // again after the model has held other rows.
    for (const auto& tab : tabs) {
        QTest::mouseClick(panel->buttons().at(tab.tab), Qt::LeftButton);
        EXPECT_EQ(panel->tabIndex(), tab.tab);
        EXPECT_EQ(names(), tab.names) << tab.tab;
    }
    // The kind follows the address: a picture named without an extension.
    EXPECT_EQ(panel->model()->index(rowOf("photo"), 0).data(MCSharedFileRole::IconName).toString(), QStringLiteral("icon_pic"));
    EXPECT_EQ(panel->model()->index(rowOf("b.docx"), 0).data(MCSharedFileRole::Date).toString().isEmpty(), false);

    // The close button is checked by the notification it posts: one click, one post. The log has
    // to be created before the click to catch it.
    PostLog log({ QString(kNotifyHomeNeedHideGroupSharedFile) });
    QTest::mouseClick(panel->btnClose(), Qt::LeftButton);
    EXPECT_EQ(log.posts.size(), 1);
}

// With nothing to list, the model still has one row, flagged NoData and without a file behind it.
// Code that counts rows must therefore ask fileAt() before treating a row as a file.
TEST_F(SharedFileTest, NoFilesShowOneEmptyRowInEveryTabAndAFailureKeepsTheRows)
{
    // An empty resObj has none of the three lists in it, so this also covers absent keys and not
    // just empty lists.
    server.setReply(QStringLiteral("vclient/group/getGroupShared"), HttpReply::ok({ { "resObj", QVariantMap{} } }));
    open();
    for (int tab = 0; tab < 4; ++tab) {
        panel->changeTabIndex(tab);
        ASSERT_EQ(panel->model()->rowCount(), 1);
        EXPECT_TRUE(panel->model()->index(0, 0).data(MCSharedFileRole::NoData).toBool());
        EXPECT_FALSE(panel->model()->fileAt(0));
    }
    // The second load fails: loadFinished is still emitted, the server's message goes to the HUD,
    // and the row from the earlier load stays.
    server.setReply(QStringLiteral("vclient/group/getGroupShared"), HttpReply::failure(QStringLiteral("读取失败")));
    QSignalSpy loaded(panel.get(), &MCGroupSharedFileVC::loadFinished);
    panel->loadData();
    ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("读取失败")));
    EXPECT_EQ(panel->model()->rowCount(), 1);
}

// All thirty files are documents, so All and the document tab both have 30 rows. The scroll range
// is then the same on both, and a position of 0 after the click can only come from the tab change,
// not from a shorter list.
TEST_F(SharedFileTest, ATabChangeScrollsToTheTopAReloadKeepsThePlace)
{
    QVariantList docs;
    for (int i = 0; i < 30; ++i) {
        docs.append(QVariantMap{ { "name", QStringLiteral("doc%1.pdf").arg(i) }, { "url", baseUrl() + QStringLiteral("files/doc%1.pdf").arg(i) },
            { "size", 100 }, { "timeStamp", 1700000000000LL + i } });
    }
    server.setReply(QStringLiteral("vclient/group/getGroupShared"), HttpReply::ok({ { "resObj", QVariantMap{ { "docList", docs } } } }));
    open();
    QScrollBar* bar = panel->tableView()->verticalScrollBar();
    // The scroll bar has no range until the view has laid out its rows; taking the middle earlier
    // would give 0 and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    ASSERT_GT(place, 0);
    QSignalSpy loaded(panel.get(), &MCGroupSharedFileVC::loadFinished);
    panel->loadData();
    ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
    EXPECT_EQ(bar->value(), place);
    QTest::mouseClick(panel->buttons().at(1), Qt::LeftButton);
    EXPECT_EQ(panel->model()->rowCount(), 30);
    EXPECT_EQ(bar->value(), 0);
}

// The proposed name comes from the display name, or from the last part of the address when the
// display name is blank. Only the part after the last slash or backslash counts, reserved
// characters and line breaks are dropped, and leading dots go. So "..\..\evil.bat" gives
// "evil.bat", ".bashrc" gives "bashrc", and ".." with no address gives an empty name.
TEST(SharedFileNames, ProposedNameIsAPlainFileName)
{
    const struct {
        const char* displayName;
        const char* url;
        const char* proposed;
    } cases[] = {
        { "plan.xlsx", "http://h/files/a.xlsx", "plan.xlsx" },
        { "", "http://h/files/report.pdf", "report.pdf" },
        { "   ", "http://h/files/report.pdf", "report.pdf" },
        { "../../.ssh/authorized_keys", "http://h/x", "authorized_keys" },
        { "..\\..\\evil.bat", "http://h/x", "evil.bat" },
        { "a:b*?<>|\".txt", "http://h/x", "ab.txt" },
        { ".bashrc", "http://h/x", "bashrc" },
        { "line\nbreak.txt", "http://h/x", "linebreak.txt" },
        { "", "http://h/", "" },
        { "..", "", "" },
    };
    for (const auto& c : cases) {
        MCFileRecord file;
        file.displayName = QString::fromUtf8(c.displayName);
        file.fileURL = QUrl(QString::fromLatin1(c.url));
        EXPECT_EQ(MCGroupSharedFileVC::proposedSaveName(file), QString::fromUtf8(c.proposed)) << c.displayName;
    }
}

// An extension is added only when the last path part has none. "/t/v1.2/plan" becomes
// "/t/v1.2/plan.xlsx", since the dot in the folder name doesn't count; "/t/plan." doesn't end up
// with two dots; a typed ".txt" is kept. An empty path, as a cancelled choice gives, stays empty
// instead of turning into ".xlsx".
TEST(SharedFileNames, TargetTakesTheExtensionWhenNoneWasTyped)
{
    const struct {
        const char* chosen;
        const char* extension;
        const char* target;
    } cases[] = {
        { "/t/plan", "xlsx", "/t/plan.xlsx" },
        { "/t/plan.", "xlsx", "/t/plan.xlsx" },
        { "/t/plan.txt", "xlsx", "/t/plan.txt" },
        { "/t/plan", "", "/t/plan" },
        { "/t/v1.2/plan", "xlsx", "/t/v1.2/plan.xlsx" },
        { "", "xlsx", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCGroupSharedFileVC::targetPath(QString::fromLatin1(c.chosen), QString::fromLatin1(c.extension)),
            QString::fromLatin1(c.target))
            << c.chosen;
    }
}

TEST_F(SharedFileTest, SavingStreamsTheDownloadOrCopiesTheCache)
{
    open();
    const QByteArray sheet(300000, 'x');
    // As long as the group's list declares it: a download never takes more.
    server.setReply(QStringLiteral("files/plan.xlsx"), HttpReply::raw(sheet, "application/octet-stream"));
    // "plan" is typed without an extension, so the file has to appear as plan.xlsx, and the HUD
    // names it that way.
    ASSERT_TRUE(save(rowOf("plan.xlsx"), QStringLiteral("plan")));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("plan.xlsx"))), sheet);
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("plan.xlsx下载完成!")));

    // The cached copy is used as it is: the server is not asked.
    const MCFileRecord doc = *panel->model()->fileAt(rowOf("b.docx"));
    // The message body is built from the row's own address, name and length, so that what it
    // caches is what the panel looks up for this row.
    auto body = MCFileMessageBody::bodyWithFileURL(doc.fileURL.toString(), doc.displayName, doc.fileLength);
    ASSERT_TRUE(body->saveFileCacheData("cached document", true));
    // The 15 cached bytes are copied although the list declares 1023 for this file: the declared
    // size does not rule out a cached copy.
    ASSERT_TRUE(save(rowOf("b.docx"), QStringLiteral("copy.docx")));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("copy.docx"))), QByteArray("cached document"));
    EXPECT_EQ(server.requestCount(QStringLiteral("files/b.docx")), 0);

    // A failed download leaves what was there.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("song.mp3")), "old"));
    server.setErrorStatus(QStringLiteral("files/song.mp3"), 404);
    EXPECT_FALSE(save(rowOf("song.mp3"), QStringLiteral("song.mp3")));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("song.mp3"))), QByteArray("old"));
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("下载失败")));
}

// The save panel opens in the user's download folder, proposing the file's name there.
TEST_F(SharedFileTest, TheSavePanelOpensInTheDownloadFolder)
{
    open();
    const SaveProposal proposal = saveProposal([&] { panel->downloadAndSaveFile(*panel->model()->fileAt(rowOf("b.docx"))); });
    const QString downloads = QDir(corvanel::StandardPaths::downloads()).absolutePath();
    EXPECT_EQ(proposal.folder, downloads);
    EXPECT_EQ(proposal.file, QDir(downloads).filePath(QStringLiteral("b.docx")));
}

TEST_F(SharedFileTest, DoubleClickOpensWebPicturesAndSavesOtherFiles)
{
    open();
    UrlRecorder recorder;
    // Requests for http addresses now go to the recorder. A picture that went to the desktop would
    // show up in its list and fail the test, not start a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    QStringList asked;
    // An empty path stands for a cancelled dialog, so nothing is downloaded. The names collected
    // show whether a save was offered at all, which is the only difference between the cases here.
    MCGroupSharedFileVC::setSavePathChooser([&](QWidget*, const QString& name) {
        asked.append(name);
        return QString(); // cancelled
    });
    // A picture opens in our own preview, not in whatever the desktop may have.
    panel->openRow(rowOf("photo"));
    ASSERT_TRUE(MCPicturePreview::current());
    ASSERT_EQ(MCPicturePreview::current()->urls().size(), 1);
    EXPECT_EQ(MCPicturePreview::current()->urls().first().path(), QStringLiteral("/files/photo.jpeg"));
    EXPECT_TRUE(recorder.opened.isEmpty());
    EXPECT_TRUE(asked.isEmpty());
    MCPicturePreview::current()->close();
    panel->openRow(rowOf("b.docx"));
    EXPECT_EQ(asked, QStringList({ "b.docx" }));
    // The recorder is a local object, so the handler is removed before it goes out of scope;
    // otherwise a later address would be sent to a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

    // A file with neither a name nor an address: no save is offered.
    server.setReply(QStringLiteral("vclient/group/getGroupShared"),
        HttpReply::ok({ { "resObj", QVariantMap{ { "docList", QVariantList{ QVariantMap{ { "name", "" }, { "url", "" } } } } } } }));
    QSignalSpy loaded(panel.get(), &MCGroupSharedFileVC::loadFinished);
    panel->loadData();
    ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
    // The record with an empty name and address is still a real row, unlike the "no data" row. It
    // is proposedSaveName() that has nothing to offer for it, so the list of names asked for must
    // not grow.
    ASSERT_TRUE(panel->model()->fileAt(0));
    panel->openRow(0);
    EXPECT_EQ(asked, QStringList({ "b.docx" }));
}

// ---- upload barrier ---------------------------------------------------------------------------

// Counts the pictures decoded while it lives, and those decoded on the GUI thread.
class DecodeCount {
public:
    DecodeCount()
    {
        CachedImageLoader::setDecodeObserver([this] {
            ++decodes;
            // The application object lives on the GUI thread, so a decode reported from its thread
            // would have blocked the user interface.
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                ++onGuiThread;
            }
        });
    }
    ~DecodeCount() { CachedImageLoader::setDecodeObserver({}); }
    // Atomic because picture workers raise the counters while the test reads them from the GUI
    // thread.
    std::atomic<int> decodes { 0 };
    std::atomic<int> onGuiThread { 0 };
};

// How the scripted uploader treats one upload. Never means the completion callback is dropped, so
// that only the barrier's own timeout can end the run.
enum class Answer { Succeed, Fail, Never };

// One run of the barrier: what is put in, how each upload answers, and what must come out. When
// allSucceeded is false, saved is empty, even if some of the uploads went through.
struct BarrierCase {
    const char* name;
    QStringList images;  // "A", "B" readable pictures, "C" unreadable, "X" a file not picked here, else an address
    QList<Answer> answers; // per upload, in order
    bool allSucceeded;
    QStringList saved;   // "up1", "up2"... the uploads' addresses, else the address itself
    // The names handed to the uploader. They number the uploads from 1 and skip pictures that are
    // not uploaded, so the size of this list is also the expected number of uploads.
    QStringList fileNames;
};

class UploadBarrierTest : public ::testing::TestWithParam<BarrierCase> {};

// The callback must come exactly once, after the last answer or the timeout, and must not come
// from inside start(). Results keep the order of the input images, with each local file replaced
// by its upload's address.
TEST_P(UploadBarrierTest, ReportsOnceEveryUploadHasAnswered)
{
    const BarrierCase& c = GetParam();
    QTemporaryDir dir;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("A.png"))));
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("B.png"))));
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("X.png"))));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("C.png")), "not a picture"));
    QList<QUrl> images;
    QSet<QUrl> picked;
    for (const QString& image : c.images) {
        // A single letter names a file in the temporary folder; anything longer is taken as an
        // address and passed on unchanged.
        if (image.size() == 1) {
            const QUrl url = QUrl::fromLocalFile(dir.filePath(image + QStringLiteral(".png")));
            images.append(url);
            // X is a perfectly readable picture on disk. Being absent from the picked set is the
            // only thing that keeps it from being read and uploaded.
            if (image != QStringLiteral("X")) {
                picked.insert(url);
            }
        } else {
            images.append(QUrl(image));
        }
    }
    MCGAUploadBarrier barrier;
    // Short enough to keep the "never answers" case quick, and well under the 5000 ms the test
    // waits for the result.
    barrier.setTimeoutMs(200);
    QStringList fileNames;
    barrier.setUploader([&](const QByteArray& jpeg, const QString& fileName, MCGAUploadBarrier::UploadDone done) {
        // FF D8 is how a JPEG stream starts. The sources are PNG files, so this shows that the
        // pictures are encoded anew and the files are not sent as they are.
        EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
        fileNames.append(fileName);
        // The name was appended just above, so the first upload sees a size of 1 and takes answer
        // 0. Uploads beyond the list count as Never, so an unexpected extra one runs into the
        // timeout and is noticed.
        const Answer answer = c.answers.value(fileNames.size() - 1, Answer::Never);
        const QUrl address(QStringLiteral("http://res.example/up%1").arg(fileNames.size()));
        if (answer != Answer::Never) {
            // The answer goes through Dispatch::main and is not given inside the uploader call, as
            // a network reply would also arrive after the request was made.
            corvanel::Dispatch::main([done, answer, address] { done(answer == Answer::Succeed, address); });
        }
    });
    bool finished = false;
    int calls = 0;
    bool all = false;
    QList<QUrl> saved;
    DecodeCount count;
    barrier.start(images, picked, [&](bool allSucceeded, const QList<QUrl>& result) {
        ++calls;
        finished = true;
        all = allSucceeded;
        saved = result;
    });
    // The pictures are read and encoded on the picture workers before anything goes up.
    EXPECT_EQ(barrier.started(), 0);
    // This holds for "nothing_to_upload" too: even without any work to do, the callback arrives
    // through the event loop, so callers can finish their own setup after start() returns.
    EXPECT_FALSE(finished);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 5000));
    EXPECT_EQ(barrier.started(), c.fileNames.size());
    EXPECT_EQ(count.onGuiThread, 0);
    EXPECT_EQ(all, c.allSucceeded);
    EXPECT_EQ(fileNames, c.fileNames);
    QStringList savedTexts;
    for (const QUrl& url : saved) {
        savedTexts.append(url.toString().remove(QStringLiteral("http://res.example/")));
    }
    EXPECT_EQ(savedTexts, c.saved);
    EXPECT_FALSE(barrier.running());
    EXPECT_EQ(calls, 1);
}

// In "duplicate_uploaded_once" the images A, B, A cause two uploads, 1.jpg and 2.jpg, and the
// result is up1, up2, up1: the third image reuses the first one's address. In
// "unreadable_left_out" C is dropped without failing the run, so A becomes 1.jpg. The last
// argument names each run after its case, so case names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Announcements, UploadBarrierTest,
    ::testing::Values(
        BarrierCase{ "all_succeed", { "http://old/1.jpg", "A", "B" }, { Answer::Succeed, Answer::Succeed }, true,
            { "http://old/1.jpg", "up1", "up2" }, { "1.jpg", "2.jpg" } },
        BarrierCase{ "one_fails", { "A", "B" }, { Answer::Succeed, Answer::Fail }, false, {}, { "1.jpg", "2.jpg" } },
        BarrierCase{ "one_never_answers", { "A", "B" }, { Answer::Never, Answer::Succeed }, false, {}, { "1.jpg", "2.jpg" } },
        BarrierCase{ "duplicate_uploaded_once", { "A", "B", "A" }, { Answer::Succeed, Answer::Succeed }, true,
            { "up1", "up2", "up1" }, { "1.jpg", "2.jpg" } },
        BarrierCase{ "unreadable_left_out", { "C", "A" }, { Answer::Succeed }, true, { "up1" }, { "1.jpg" } },
        BarrierCase{ "file_not_picked_here_never_read", { "X", "https://old/2.jpg" }, {}, true, { "https://old/2.jpg" }, {} },
        BarrierCase{ "nothing_to_upload", { "http://old/1.jpg", "http://old/2.jpg" }, {}, true,
            { "http://old/1.jpg", "http://old/2.jpg" }, {} }),
    [](const ::testing::TestParamInfo<BarrierCase>& info) { return std::string(info.param.name); });

// ---- announcements ----------------------------------------------------------------------------

// English for the announcement screens' own refusal, so a test tells it from the server's.
class RefusalTexts : public QTranslator {
public:
    // The translator is active exactly as long as the object lives, so a test limits its effect by
    // where it declares it.
    RefusalTexts() { QCoreApplication::installTranslator(this); }
    ~RefusalTexts() override { QCoreApplication::removeTranslator(this); }
    // Translates one text in one context. A null QString for the rest makes Qt go on to the next
    // translator and at last to the source text, so other labels keep their wording.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        const QString text = QString::fromUtf8(source);
        return qstrcmp(context, "MCGAAnnoucementListVC") == 0 && text == QStringLiteral("只有群主或管理员可以管理群公告")
            ? QStringLiteral("EN:") + text
            : QString();
    }
    // A QTranslator that has loaded no file reports itself as empty; answering false makes Qt
    // treat this one as having texts.
    bool isEmpty() const override { return false; }
};

class AnnouncementTest : public GroupFixture {
protected:
    // Asks the server directly, past any open list, so a test can compare the stored state with
    // what a screen shows. The success flag is not looked at: a failed request gives back whatever
    // list came with it.
    QList<CLNAnnouncementPtr> serverList(qint32 groupId)
    {
        QList<CLNAnnouncementPtr> out;
        bool done = false;
        CLNAnnounceBiz::findAllAnnouncementsWithGroupId(groupId, [&](bool, const QString&, const QList<CLNAnnouncementPtr>& list) {
            out = list;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return out;
    }
    // Creates an announcement in the project group through the business call, without an editor,
    // and waits for the server's answer. A list opened afterwards is therefore sure to find it.
    void publish(const QString& title, const QString& content, const QList<QUrl>& images = {})
    {
        CLNAnnouncement announcement;
        announcement.title = title;
        announcement.content = content;
        announcement.images = images;
        bool done = false;
        CLNAnnounceBiz::createAnnouncement(announcement, kProject, [&](bool success, const QString&) {
            EXPECT_TRUE(success);
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    // The project group's list as its administrator opens it, read; null when it was not.
    std::unique_ptr<MCGAAnnoucementListVC> administratorsList()
    {
        auto list = std::make_unique<MCGAAnnoucementListVC>(kProject, true);
        QSignalSpy loaded(list.get(), &MCGAAnnoucementListVC::downloadFinished);
        list->show();
        return loaded.wait(corvanel::test::kPatienceMs) ? std::move(list) : nullptr;
    }
    // Types a valid announcement into the editor and saves: whether it was saved (nullopt:
    // no answer).
    std::optional<bool> save(MCGAAnnoucementEditVC* vc, const QString& title, const QString& content)
    {
        vc->txtTitle()->setText(title);
        vc->txtContent()->setPlainText(content);
        QSignalSpy saved(vc, &MCGAAnnoucementEditVC::saveFinished);
        QTest::mouseClick(vc->btnOk(), Qt::LeftButton);
        if (!saved.wait(corvanel::test::kPatienceMs)) {
            return std::nullopt;
        }
        return saved.first().first().toBool();
    }
    // Deletes the list's first announcement, confirmed: whether it was deleted (nullopt: no
    // question or no answer).
    std::optional<bool> deleteFirst(MCGAAnnoucementListVC& list)
    {
        QSignalSpy deleted(&list, &MCGAAnnoucementListVC::deleteFinished);
        list.clickAtDelete(0);
        // The question is answered first, as the request is sent only after it; when no question
        // appears, the second half is skipped and the signal is not waited for.
        if (!answerQuestion(&list, QStringLiteral("确定")) || !deleted.wait(corvanel::test::kPatienceMs)) {
            return std::nullopt;
        }
        return deleted.first().first().toBool();
    }
    // An editor whose uploads never reach the network unless a test lets them.
    std::unique_ptr<MCGAAnnoucementEditVC> editor(const CLNAnnouncementPtr& announcement = nullptr)
    {
        auto vc = std::make_unique<MCGAAnnoucementEditVC>(kProject, announcement);
        vc->show();
        // Mouse clicks need a window that is really on screen. EXPECT is used because ASSERT can't
        // be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(vc.get()));
        return vc;
    }
    QTemporaryDir dir;
};

// The table sits on the edges of both ranges: 4 and 16 fail for the title, 5 and 15 pass; 14 and
// 501 fail for the body, 15 and 500 pass. In the case 4/14 both are wrong and only the title is
// complained about, which fixes the order of the checks.
TEST_F(AnnouncementTest, ValidationChecksTheTitleFirstThenTheBody)
{
    const struct {
        int title;
        int body;
        const char* hud; // nullptr: saved
    } cases[] = {
        { 4, 15, "主题必须在5-15字之间" }, { 16, 15, "主题必须在5-15字之间" }, { 4, 14, "主题必须在5-15字之间" },
        { 5, 14, "正文必须在15-500字之间" }, { 5, 501, "正文必须在15-500字之间" },
        { 5, 15, nullptr }, { 15, 500, nullptr },
    };
    const QString path = QStringLiteral("vclient/groupNotice/saveNotice");
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.title).arg(c.body).toStdString());
        // Takes away the previous case's message, since two cases in a row expect the same text
        // and the old one would satisfy the check.
        FNHUD::hide();
        auto vc = editor();
        vc->txtTitle()->setText(QString(c.title, QChar(u'题')));
        vc->txtContent()->setPlainText(QString(c.body, QChar(u'文')));
        const int before = server.requestCount(path);
        QSignalSpy saved(vc.get(), &MCGAAnnoucementEditVC::saveFinished);
        QTest::mouseClick(vc->btnOk(), Qt::LeftButton);
        if (c.hud) {
            EXPECT_TRUE(hudTexts().contains(QString::fromUtf8(c.hud))) << hudTexts().join(u'|').toStdString();
            // Checked right after the click, without waiting: a refusal sends no request, emits no
            // signal and leaves the editor enabled for a correction.
            EXPECT_TRUE(saved.isEmpty());
            EXPECT_EQ(server.requestCount(path), before);
            EXPECT_TRUE(vc->isEnabled());
        } else {
            ASSERT_TRUE(saved.wait(corvanel::test::kPatienceMs));
            EXPECT_TRUE(saved.first().first().toBool());
            EXPECT_EQ(server.requestCount(path), before + 1);
            EXPECT_EQ(server.lastRequest(path)->param(QStringLiteral("title")), QString(c.title, QChar(u'题')));
        }
    }
}

// Of the twelve files chosen, the first nine are kept in order and the rest are dropped with a
// message. The add button follows the count: disabled at nine, enabled again at eight.
TEST_F(AnnouncementTest, NinePicturesAtMostAndATileRemovesItsPicture)
{
    auto vc = editor();
    QList<QUrl> chosen;
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int i = 0; i < 12; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
        ASSERT_TRUE(picture.save(path));
        chosen.append(QUrl::fromLocalFile(path));
    }
    MCGAAnnoucementEditVC::setImageChooser([&](QWidget*) { return chosen; });
    QTest::mouseClick(vc->btnAddImage(), Qt::LeftButton);
    EXPECT_EQ(vc->images(), chosen.mid(0, 9));
    EXPECT_EQ(vc->imageItems().size(), 9);
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("上传的图片不能超过9张")));
    EXPECT_FALSE(vc->btnAddImage()->isEnabled());

    QTest::mouseClick(vc->imageItems().at(2)->btnDelete(), Qt::LeftButton);
    // The removal is waited for and not read straight after the click, so it may take effect in a
    // later turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return vc->images().size() == 8; }));
    EXPECT_FALSE(vc->images().contains(chosen.at(2)));
    EXPECT_TRUE(vc->btnAddImage()->isEnabled());
}

TEST_F(AnnouncementTest, APictureOpensOnlyWhenPickedHereOrFromTheWeb)
{
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString path = dir.filePath(QStringLiteral("mine.png"));
    ASSERT_TRUE(picture.save(path));
    auto edited = std::make_shared<CLNAnnouncement>();
    edited->groupId = kProject;
    edited->title = QStringLiteral("原来的标题");
    // Two kinds of address a server may send. The web one gets a tile; the file one is dropped
    // when the editor opens, which is why two tiles, not three, are left after the local picture
    // is added.
    edited->images = { QUrl(QStringLiteral("https://pics.example/1.jpg")), QUrl(QStringLiteral("file:///etc/hosts")) };
    auto vc = editor(edited);
    vc->addImages({ QUrl::fromLocalFile(path) });
    ASSERT_EQ(vc->imageItems().size(), 2);
    // Each tile opens the preview at itself, paging through the pictures that may be shown.
    const QList<QUrl> shown { QUrl(QStringLiteral("https://pics.example/1.jpg")), QUrl::fromLocalFile(path) };
    for (int i = 0; i < vc->imageItems().size(); ++i) {
        // The point (20, 60) lies on the tile but away from its delete button, which has a check
        // of its own at the end of the test.
        QTest::mouseClick(vc->imageItems().at(i), Qt::LeftButton, {}, QPoint(20, 60));
        ASSERT_TRUE(waitUntil([&] { return MCPicturePreview::current() && MCPicturePreview::current()->index() == i; }));
        EXPECT_EQ(MCPicturePreview::current()->urls(), shown);
    }
    // The picked file is shown; the left arrow key pages back to the first.
    MCPicturePreview* preview = MCPicturePreview::current();
    // The loop ended on the second tile, the local file, so the preview can load it without a
    // network. The web picture is not waited for.
    EXPECT_TRUE(waitUntil([&] { return !preview->picture().isNull(); }));
    QTest::keyClick(preview, Qt::Key_Left);
    EXPECT_EQ(preview->index(), 0);
    QTest::keyClick(preview, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return MCPicturePreview::current() == nullptr; }));
    // A server's file address never reached the editor, so never opens either.
    vc->previewImage(QUrl(QStringLiteral("file:///etc/hosts")));
    EXPECT_EQ(MCPicturePreview::current(), nullptr);
    // The remove button removes and does not open.
    QTest::mouseClick(vc->imageItems().first()->btnDelete(), Qt::LeftButton);
    // One of two pictures is left and no preview has opened: the button's click must not reach the
    // tile below it as well.
    ASSERT_TRUE(waitUntil([&] { return vc->images().size() == 1; }));
    EXPECT_EQ(MCPicturePreview::current(), nullptr);
}

// A thin picture is shown as a line of its pixels, never as nothing: fitting it in the window
// keeps a pixel of its thin side.
TEST(PicturePreviewTest, AThinPictureShowsAtLeastAPixelOfEachSide)
{
    // With plain proportional scaling, a 1 x 65535 picture in a label 600 high would be 600 /
    // 65535, about 0.009 pixels wide, which rounds to nothing. The 40 x 30 picture is the ordinary
    // case for comparison.
    const QSize sizes[] = { QSize(40, 30), QSize(1, 65535), QSize(65535, 1) };
    QTemporaryDir dir;
    const QColor green(0, 200, 0);
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const QString path = dir.filePath(QStringLiteral("%1x%2.png").arg(size.width()).arg(size.height()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(corvanel::test::pngOf(green, size));
        file.close();
        MCPicturePreview* preview = MCPicturePreview::showPictures({ QUrl::fromLocalFile(path) }, 0, nullptr);
        ASSERT_TRUE(preview);
        ASSERT_TRUE(waitUntil([&] { return !preview->picture().isNull(); }));
        const QImage shown = preview->pictureLabel()->pixmap().toImage();
        ASSERT_FALSE(shown.isNull());
        EXPECT_LE(shown.width(), preview->pictureLabel()->width());
        EXPECT_LE(shown.height(), preview->pictureLabel()->height());
        // The middle pixel must have the picture's own colour: green near 200 and hardly any red.
        // That tells a really drawn line from a pixmap that has a size but shows only background.
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        EXPECT_NEAR(middle.green(), green.green(), 8) << middle.name().toStdString();
        EXPECT_LT(middle.red(), 16) << middle.name().toStdString();
        preview->close();
        // The preview is found through a single current() pointer, so the next size may start only
        // when this one is gone.
        ASSERT_TRUE(waitUntil([] { return MCPicturePreview::current() == nullptr; }));
    }
}

// The text file is called notes.png, so a check by extension would let it through; it is the
// content that counts. The real picture from the same choice is still added, and the message names
// the file left out.
TEST_F(AnnouncementTest, AFileThatIsNotAPictureIsRefusedWhenChosen)
{
    auto vc = editor();
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString real = dir.filePath(QStringLiteral("real.png"));
    ASSERT_TRUE(picture.save(real));
    const QString fake = dir.filePath(QStringLiteral("notes.png"));
    QFile text(fake);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("only some words, not a picture\n");
    text.close();
    MCGAAnnoucementEditVC::setImageChooser([&](QWidget*) { return QList<QUrl>{ QUrl::fromLocalFile(real), QUrl::fromLocalFile(fake) }; });
    QTest::mouseClick(vc->btnAddImage(), Qt::LeftButton);
    EXPECT_EQ(vc->images(), QList<QUrl>{ QUrl::fromLocalFile(real) });
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("不是图片，未添加：notes.png"))) << hudTexts().join(u'|').toStdString();
}

// The whole path with the editor's own uploader: pictures go up first, then the announcement is
// sent with the addresses the server gave for them. On success the two notifications are posted in
// this order and the editor closes.
TEST_F(AnnouncementTest, SavingUploadsThePickedPicturesThenSends)
{
    auto vc = editor();
    QImage picture(64, 48, QImage::Format_RGB32);
    QList<QUrl> chosen;
    // Two different colours give two different files, so the two addresses can be expected to
    // differ.
    for (const QColor& color : { QColor(Qt::red), QColor(Qt::green) }) {
        picture.fill(color);
        const QString path = dir.filePath(color.name().mid(1) + QStringLiteral(".png"));
        ASSERT_TRUE(picture.save(path));
        chosen.append(QUrl::fromLocalFile(path));
    }
    vc->addImages(chosen);
    vc->txtTitle()->setText(QStringLiteral("五月团建通知"));
    vc->txtContent()->setPlainText(QStringLiteral("本周五下午三点在一楼大厅集合，请准时参加。"));
    PostLog log({ QString(kNotifyGroupAnnoucementUpdated), QString(kNotifyGroupAnnoucementLastChanged) });
    QSignalSpy saved(vc.get(), &MCGAAnnoucementEditVC::saveFinished);
    QTest::mouseClick(vc->btnOk(), Qt::LeftButton);
    // The editor is disabled as soon as the save starts, so neither a second click nor further
    // typing can interfere while the uploads are running.
    EXPECT_FALSE(vc->isEnabled());
    ASSERT_TRUE(saved.wait(corvanel::test::kPatienceMs));
    ASSERT_TRUE(saved.first().first().toBool()) << hudTexts().join(u'|').toStdString();
    const QStringList pictures = server.lastRequest(QStringLiteral("vclient/groupNotice/saveNotice"))->param(QStringLiteral("picUrl")).split(u',');
    ASSERT_EQ(pictures.size(), 2);
    for (const QString& address : pictures) {
        // Addresses under the test server's base show that the local file paths were replaced
        // before sending.
        EXPECT_TRUE(address.startsWith(baseUrl())) << address.toStdString();
    }
    EXPECT_NE(pictures.at(0), pictures.at(1));
    EXPECT_EQ(log.names(), QStringList({ QString(kNotifyGroupAnnoucementUpdated), QString(kNotifyGroupAnnoucementLastChanged) }));
    EXPECT_FALSE(vc->isVisible());
}

// Nine photos: each tile's picture is decoded once, at the tile's size, on a worker (not
// again when pictures are added or removed), and each upload's JPEG once for the editor's life
// (a save tried again reuses it); the GUI thread decodes none.
TEST_F(AnnouncementTest, EachPictureIsDecodedOnceOnTheWorkersForItsTileAndOnceForItsUpload)
{
    auto vc = editor();
    QList<QUrl> chosen;
    // Larger than an upload is sent (1920 a side), smaller than a phone's for a quicker test.
    const QByteArray photo = phonePhoto(QColor(40, 120, 200), QSize(2400, 1800));
    for (int i = 0; i < 10; ++i) {
        const QString path = dir.filePath(QStringLiteral("IMG_%1.jpg").arg(i));
        ASSERT_TRUE(writeFile(path, photo));
        chosen.append(QUrl::fromLocalFile(path));
    }
    DecodeCount count;
    // True for an editor without tiles as well, so the number of tiles is checked on its own
    // before this is relied on.
    const auto tilesShown = [&] {
        for (MCGAUploadImageItem* item : vc->imageItems()) {
            if (item->picture().isNull()) {
                return false;
            }
        }
        return true;
    };
    vc->addImages(chosen.mid(0, 9));
    ASSERT_EQ(vc->imageItems().size(), 9);
    ASSERT_TRUE(waitUntil(tilesShown, kPatienceMs));
    // The files all hold the same bytes and still count as nine: each file is decoded for itself.
    EXPECT_EQ(count.decodes, 9);
    const qreal ratio = std::max<qreal>(1.0, vc->devicePixelRatioF());
    for (MCGAUploadImageItem* item : vc->imageItems()) {
        // 2400 x 1800 is 4:3, so it comes out as 96 x 72, multiplied by the screen's pixel ratio;
        // at a ratio of 2 that is 192 x 144.
        EXPECT_EQ(item->picture().size(), QSize(96, 72) * ratio) << "made at the tile's size";
    }

    // Removing one and adding another decodes the new one only.
    QTest::mouseClick(vc->imageItems().at(4)->btnDelete(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vc->images().size() == 8; }));
    EXPECT_TRUE(tilesShown()) << "the tiles left keep their pictures";
    vc->addImages({ chosen.at(9) });
    ASSERT_TRUE(waitUntil(tilesShown, kPatienceMs));
    EXPECT_EQ(count.decodes, 10);

    // A save whose uploads fail, then again: the nine JPEGs are made once.
    QList<QByteArray> sent;
    // Keeps each JPEG and reports a failure, so the editor stays open and the same nine pictures
    // can be saved a second time.
    vc->uploads()->setUploader([&](const QByteArray& jpeg, const QString&, MCGAUploadBarrier::UploadDone done) {
        sent.append(jpeg);
        corvanel::Dispatch::main([done] { done(false, {}); });
    });
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(save(vc.get(), QStringLiteral("五月团建通知"), QStringLiteral("本周五下午三点在一楼大厅集合，请准时参加。")),
            std::optional<bool>(false));
        EXPECT_EQ(sent.size(), 9 * round);
        EXPECT_EQ(count.decodes, 19);
    }
    QImage uploaded;
    ASSERT_TRUE(uploaded.loadFromData(sent.first(), "JPEG"));
    // The long side is cut to kMaxSide and the other follows in proportion, 3/4 of it for a 2400 x
    // 1800 photo.
    EXPECT_EQ(uploaded.size(), QSize(MCGAUploadBarrier::kMaxSide, MCGAUploadBarrier::kMaxSide * 3 / 4));
    EXPECT_EQ(count.onGuiThread, 0);
}

// The uploader drops its callback, so the save can only end by the 200 ms timeout. It must then
// fail as a whole: no announcement is sent without its picture, and the editor is enabled and
// still open for another try.
TEST_F(AnnouncementTest, AnUploadThatNeverAnswersFailsTheSaveAndFreesTheEditor)
{
    auto vc = editor();
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const QString path = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(picture.save(path));
    vc->addImages({ QUrl::fromLocalFile(path) });
    vc->uploads()->setUploader([](const QByteArray&, const QString&, MCGAUploadBarrier::UploadDone) {});
    vc->uploads()->setTimeoutMs(200);
    vc->txtTitle()->setText(QStringLiteral("五月团建通知"));
    vc->txtContent()->setPlainText(QStringLiteral("本周五下午三点在一楼大厅集合，请准时参加。"));
    QSignalSpy saved(vc.get(), &MCGAAnnoucementEditVC::saveFinished);
    vc->clickAtOk();
    EXPECT_FALSE(vc->isEnabled());
    EXPECT_TRUE(vc->uploads()->running());
    ASSERT_TRUE(saved.wait(corvanel::test::kPatienceMs));
    EXPECT_FALSE(saved.first().first().toBool());
    EXPECT_TRUE(vc->isEnabled());
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("图片上传失败")));
    EXPECT_EQ(server.requestCount(QStringLiteral("vclient/groupNotice/saveNotice")), 0);
    EXPECT_TRUE(vc->isVisible());
}

// Web addresses go back to the server in their old order without being uploaded, and the file
// address is missing from what is sent. Since an announcement was given to the editor, the save
// goes to updateNotice, not saveNotice.
TEST_F(AnnouncementTest, EditingKeepsWebPicturesAndNeverReadsAServerFileAddress)
{
    publish(QStringLiteral("原来的标题"), QStringLiteral("原来的正文内容，至少十五个字的长度。"));
    const QList<CLNAnnouncementPtr> list = serverList(kProject);
    ASSERT_FALSE(list.isEmpty());
    // Works on a copy, so changing the pictures leaves the announcement in the fetched list
    // untouched.
    auto edited = std::make_shared<CLNAnnouncement>(*list.first());
    edited->images = { QUrl(QStringLiteral("http://pics.example/1.jpg")), QUrl(QStringLiteral("file:///etc/passwd")),
        QUrl(QStringLiteral("https://pics.example/2.jpg")) };
    auto vc = editor(edited);
    EXPECT_EQ(vc->labTitle()->text(), QStringLiteral("编辑群公告"));
    EXPECT_EQ(vc->images(), QList<QUrl>({ QUrl(QStringLiteral("http://pics.example/1.jpg")), QUrl(QStringLiteral("https://pics.example/2.jpg")) }));
    bool uploaded = false;
    vc->uploads()->setUploader([&](const QByteArray&, const QString&, MCGAUploadBarrier::UploadDone) { uploaded = true; });
    vc->txtTitle()->setText(QStringLiteral("改过的标题"));
    QSignalSpy saved(vc.get(), &MCGAAnnoucementEditVC::saveFinished);
    vc->clickAtOk();
    ASSERT_TRUE(saved.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(saved.first().first().toBool()) << hudTexts().join(u'|').toStdString();
    EXPECT_FALSE(uploaded);
    const auto request = server.lastRequest(QStringLiteral("vclient/groupNotice/updateNotice"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param(QStringLiteral("picUrl")), QStringLiteral("http://pics.example/1.jpg,https://pics.example/2.jpg"));
    EXPECT_EQ(request->param(QStringLiteral("title")), QStringLiteral("改过的标题"));
}

TEST_F(AnnouncementTest, MembersReadAndAdministratorsManage)
{
    // A member of a group without announcements.
    {
        MCGAAnnoucementListVC list(kLunch, false);
        // Deleted together with the list, its parent, and fatal at the first broken model rule,
        // such as a reset that is not announced.
        new QAbstractItemModelTester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal, &list);
        QSignalSpy loaded(&list, &MCGAAnnoucementListVC::downloadFinished);
        list.show();
        // One placeholder row stands in the model from the start. Its text changes from "loading"
        // to "no announcements" when the reply arrives, so a row count of 1 alone doesn't mean
        // there is an announcement.
        EXPECT_EQ(list.model()->index(0, 0).data().toString(), QStringLiteral("正在加载"));
        ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
        ASSERT_EQ(list.model()->rowCount(), 1);
        EXPECT_EQ(list.model()->index(0, 0).data().toString(), QStringLiteral("没有群公告"));
        EXPECT_FALSE(list.btnCreate()->isVisible());
    }
    const QList<QUrl> four{ QUrl("http://p/1.jpg"), QUrl("http://p/2.jpg"), QUrl("http://p/3.jpg"), QUrl("http://p/4.jpg") };
    publish(QStringLiteral("第二条公告"), QStringLiteral("第二条公告的正文，足够十五个字了吧。"));
    publish(QStringLiteral("第三条公告"), QStringLiteral("第三条公告的正文，足够十五个字了吧。"), four);
    MCGAAnnoucementListVC list(kProject, true);
    new QAbstractItemModelTester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal, &list);
    QSignalSpy loaded(&list, &MCGAAnnoucementListVC::downloadFinished);
    list.show();
    ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(list.btnCreate()->isVisible());
    MCGAAnnouncementModel* model = list.model();
    // The two just published and the one the group already has.
    ASSERT_EQ(model->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model->index(row, 0).data(MCGARole::Expanded).toBool(), row == 0) << row;
    }
    // The expanded announcement with four pictures: two picture rows.
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 640, 0);
    const QModelIndex first = model->index(0, 0);
    const int body = int(std::ceil(UICommon::text(first.data(MCGARole::Content).toString(), QSizeF(555, 1e6), UICommon::getThinFont(14)).height()));
    // Four pictures at three to a row need two rows of 116, which makes the 232. The 70 is the
    // height of a collapsed card, checked further down. The text is measured at 555 wide, so a
    // change in the delegate's text width has to be made here as well.
    EXPECT_EQ(list.delegate()->sizeHint(option, first).height(), body + 70 + 232 + 40);
    // A click on the fourth picture (the second row's first) opens it in the desktop's viewer.
    {
        // Only here to show that the desktop is not asked: its list has to stay empty.
        UrlRecorder viewer;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &viewer, "open");
        const QRect rect = list.tableView()->visualRect(first);
        QPoint fourth;
        // Looks for the fourth picture by asking the delegate about every fourth pixel, so the
        // test needs no copy of the card's layout. Picture numbers start at 0, so the fourth is 3;
        // the extra 8 pixels move the click off the picture's edge.
        for (int y = rect.top(); y < rect.bottom() && fourth.isNull(); y += 4) {
            for (int x = rect.left(); x < rect.right() && fourth.isNull(); x += 4) {
                const auto hit = list.delegate()->hitTest(rect, first, QPoint(x, y));
                if (hit.part == MCGAAnnouncementDelegate::Part::Picture && hit.picture == 3) {
                    fourth = QPoint(x + 8, y + 8);
                }
            }
        }
        ASSERT_FALSE(fourth.isNull());
        // The far right of the first picture row is not the second row's first picture.
        EXPECT_LT(list.delegate()->hitTest(rect, first, QPoint(rect.right() - 1, fourth.y() - 116)).picture, 3);
        QTest::mouseClick(list.tableView()->viewport(), Qt::LeftButton, {}, fourth);
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // Our own preview opens at the fourth picture and pages through all four.
        EXPECT_TRUE(viewer.opened.isEmpty());
        ASSERT_TRUE(MCPicturePreview::current());
        EXPECT_EQ(MCPicturePreview::current()->urls(), four);
        EXPECT_EQ(MCPicturePreview::current()->index(), 3);
        MCPicturePreview::current()->close();
    }
    // Expanding the second card leaves the first one open; cards are independent of each other.
    list.clickAtExpand(1);
    EXPECT_TRUE(model->index(1, 0).data(MCGARole::Expanded).toBool());
    EXPECT_TRUE(model->index(0, 0).data(MCGARole::Expanded).toBool());
    EXPECT_EQ(list.delegate()->sizeHint(option, model->index(2, 0)).height(), 70);

    // A save elsewhere makes the list read again, with only the first expanded.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyGroupAnnoucementUpdated);
    // The same spy as for the first load: wait() returns only for a signal that comes after the
    // call, so the earlier one can't satisfy it.
    ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
    EXPECT_FALSE(model->index(1, 0).data(MCGARole::Expanded).toBool());

    // Deleting asks first.
    PostLog log({ QString(kNotifyGroupAnnoucementLastChanged) });
    QSignalSpy deleted(&list, &MCGAAnnoucementListVC::deleteFinished);
    list.clickAtDelete(0);
    QString question;
    ASSERT_TRUE(answerQuestion(&list, QStringLiteral("确定"), &question));
    EXPECT_EQ(question, QStringLiteral("确定要删除本条群公告?"));
    ASSERT_TRUE(deleted.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(deleted.first().first().toBool());
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(log.posts.size(), 1);
    // The row is gone from the server too, not just from the model.
    EXPECT_EQ(serverList(kProject).size(), 2);
}

TEST_F(AnnouncementTest, ExpandingACardBringsItIntoViewTopFirst)
{
    // Long bodies: the list scrolls, and the last card expanded is taller than the list.
    QString body;
    for (int line = 0; line < 30; ++line) {
        body += QStringLiteral("第%1行：这条公告的正文很长，需要滚动才能读完。\n").arg(line + 1);
    }
    for (int i = 0; i < 6; ++i) {
        // Only the second one gets the full thirty lines; the others are cut to 200 characters so
        // that their expanded cards fit in the list.
        publish(QStringLiteral("公告%1").arg(i + 1), i == 1 ? body : body.left(200));
    }
    MCGAAnnoucementListVC list(kProject, false);
    QSignalSpy loaded(&list, &MCGAAnnoucementListVC::downloadFinished);
    list.resize(640, 520);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
    QListView* view = list.tableView();
    MCGAAnnouncementModel* model = list.model();
    ASSERT_GE(model->rowCount(), 7);
    const int viewHeight = view->viewport()->height();

    // Clicks the expand link of a row as the user sees it, after scrolling it to the bottom edge.
    const auto clickExpand = [&](int row) {
        view->scrollToBottom();
        // Lets the view settle its layout after scrolling; the rectangle read next would otherwise
        // be out of date.
        QApplication::processEvents();
        const QModelIndex index = model->index(row, 0);
        QRect rect = view->visualRect(index);
        ASSERT_TRUE(view->viewport()->rect().intersects(rect)) << row;
        QPoint link;
        // The card may stick out of the viewport at either end, so only its visible part is
        // searched. The step is 2 pixels because the link is a small target.
        for (int y = std::max(0, rect.top()); y < std::min(rect.bottom(), viewHeight) && link.isNull(); y += 2) {
            for (int x = rect.left(); x < rect.right() && link.isNull(); x += 2) {
                if (list.delegate()->hitTest(rect, index, QPoint(x, y)).part == MCGAAnnouncementDelegate::Part::Expand) {
                    link = QPoint(x + 2, y + 2);
                }
            }
        }
        ASSERT_FALSE(link.isNull()) << row;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, link);
    };

    const auto rowOf = [&](const QString& title) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(MCGARole::Title).toString() == title) {
                return row;
            }
        }
        // A missing title gives -1, which the check for a row above 0 catches. Row 0 is ruled out
        // as well, since it is already expanded after a load.
        return -1;
    };
    const struct {
        const char* name;
        int row;
        bool tallerThanTheList;
    } cases[] = { { "short card at the bottom", rowOf(QStringLiteral("公告1")), false },
        { "card taller than the list", rowOf(QStringLiteral("公告2")), true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.row, 0);
        const QModelIndex index = model->index(c.row, 0);
        ASSERT_FALSE(index.data(MCGARole::Expanded).toBool());
        clickExpand(c.row);
        ASSERT_TRUE(index.data(MCGARole::Expanded).toBool());
        // The model's flag changes before the view has given the card its new height, so the test
        // waits until it is taller than a collapsed card's 70.
        ASSERT_TRUE(waitUntil([&] { return view->visualRect(index).height() > 70; }, 2000));
        const QRect card = view->visualRect(index);
        EXPECT_EQ(card.height() > viewHeight, c.tallerThanTheList) << card.height() << " " << viewHeight;
        if (c.tallerThanTheList) {
            // As much as fits, its top first; and the rest can still be scrolled to.
            EXPECT_TRUE(waitUntil([&] { return view->visualRect(index).top() == 0; }, 2000)) << view->visualRect(index).top();
            view->scrollToBottom();
            // QRect::bottom() is the last pixel row inside the rectangle, so with a viewport 500
            // high the lowest visible row is 499, hence the minus 1.
            EXPECT_LE(view->visualRect(index).bottom(), viewHeight - 1);
        } else {
            EXPECT_TRUE(waitUntil([&] { return view->visualRect(index).top() >= 0; }, 2000)) << view->visualRect(index).top();
            EXPECT_LE(view->visualRect(index).bottom(), viewHeight - 1);
        }
        // Collapses the card again, so the next case starts with the same layout as this one.
        list.clickAtExpand(c.row);
    }
}

TEST_F(AnnouncementTest, TheServersRefusalShowsAndNothingChanges)
{
    publish(QStringLiteral("原来的标题"), QStringLiteral("原来的正文内容，至少十五个字的长度。"));
    const std::unique_ptr<MCGAAnnoucementListVC> shown = administratorsList();
    ASSERT_TRUE(shown);
    MCGAAnnoucementListVC& list = *shown;
    const int rows = list.model()->rowCount();
    ASSERT_GE(rows, 1);
    // Taken while the list still counts as an administrator's; the editing case and the deletion
    // below both concern this announcement.
    const CLNAnnouncementPtr first = list.model()->announcementAt(0);
    ASSERT_TRUE(first);

    // The user is no longer an administrator there, though the screens still think so.
    corvanel::testserver::Group* group = server.company().group(QStringLiteral("2001"));
    // Changed on the server only, so the open list still offers its buttons and the refusal comes
    // as the answer to a request.
    group->adminIds = { QStringLiteral("u1003") };
    group->ownerId = QStringLiteral("u1003");
    // Told in the screen's own words (translated), not in the server's.
    RefusalTexts english;
    const QString refusal = QStringLiteral("EN:只有群主或管理员可以管理群公告");
    // Shows that a refusal makes the client look at the group again: a change of its details must
    // have been posted by the time both saves are over.
    PostLog followed({ QString(kNotifyGroupDetailChanged) });

    const struct {
        const char* name;
        bool editing;
    } cases[] = { { "create", false }, { "edit", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FNHUD::hide();
        auto vc = editor(c.editing ? first : nullptr);
        EXPECT_EQ(save(vc.get(), QStringLiteral("不被允许的公告"), QStringLiteral("这条公告的正文足够十五个字，但服务器会拒绝它。")),
            std::optional<bool>(false));
        EXPECT_TRUE(hudTexts().contains(refusal)) << hudTexts().join(u'|').toStdString();
        // The editor stays open with what was typed, ready for another try.
        EXPECT_TRUE(vc->isVisible());
        EXPECT_TRUE(vc->isEnabled());
        EXPECT_EQ(vc->txtTitle()->text(), QStringLiteral("不被允许的公告"));
        // The list behind follows the group: no more publishing, editing or deleting there.
        EXPECT_FALSE(list.isAdmin());
        EXPECT_FALSE(list.btnCreate()->isVisible());
    }
    EXPECT_FALSE(followed.posts.isEmpty());

    // The refusal is still showing from the last save and has to go, or the deletion's check would
    // pass on the old text.
    FNHUD::hide();
    PostLog log({ QString(kNotifyGroupAnnoucementLastChanged) });
    EXPECT_EQ(deleteFirst(list), std::optional<bool>(false));
    EXPECT_TRUE(hudTexts().contains(refusal)) << hudTexts().join(u'|').toStdString();
    EXPECT_EQ(list.model()->rowCount(), rows);
    EXPECT_TRUE(log.posts.isEmpty());
    // The stored title is still the original, so the refused edit changed nothing and the refused
    // deletion removed nothing.
    EXPECT_EQ(serverList(kProject).first()->title, QStringLiteral("原来的标题"));
}

TEST_F(AnnouncementTest, ARefusalForAnotherReasonShowsTheServersText)
{
    publish(QStringLiteral("原来的标题"), QStringLiteral("原来的正文内容，至少十五个字的长度。"));
    const std::unique_ptr<MCGAAnnoucementListVC> shown = administratorsList();
    ASSERT_TRUE(shown);
    MCGAAnnoucementListVC& list = *shown;
    // Installed although no translation is expected: if the screen took this failure for lost
    // rights, it would show its own text with the "EN:" prefix and not the server's.
    RefusalTexts english;
    const QString busy = QStringLiteral("公告服务维护中，请稍后再试");
    // The user still manages the group: the server's reason is the only one there is.
    server.enqueueReply(QStringLiteral("vclient/groupNotice/saveNotice"), corvanel::testserver::HttpReply::failure(busy));
    auto vc = editor();
    EXPECT_EQ(save(vc.get(), QStringLiteral("维护期间的公告"), QStringLiteral("这条公告的正文足够十五个字，服务器正在维护。")),
        std::optional<bool>(false));
    EXPECT_TRUE(hudTexts().contains(busy)) << hudTexts().join(u'|').toStdString();
    EXPECT_TRUE(list.isAdmin());
    EXPECT_TRUE(list.btnCreate()->isVisible());

    FNHUD::hide();
    server.enqueueReply(QStringLiteral("vclient/groupNotice/deleteNotice"), corvanel::testserver::HttpReply::failure(busy));
    EXPECT_EQ(deleteFirst(list), std::optional<bool>(false));
    EXPECT_TRUE(hudTexts().contains(busy)) << hudTexts().join(u'|').toStdString();
    EXPECT_TRUE(list.isAdmin());
}

// The project group's own announcement saves as it stands; its card then names the one who
// edited it and the day of the edit.
TEST_F(AnnouncementTest, TheGroupsAnnouncementSavesAsItStandsAndNamesItsEditor)
{
    const std::unique_ptr<MCGAAnnoucementListVC> shown = administratorsList();
    ASSERT_TRUE(shown);
    MCGAAnnouncementModel* model = shown->model();
    ASSERT_EQ(model->rowCount(), 1);
    // Names as the directory gives them.
    const auto nameOf = [](const char* id) { return IsolatedText::isolated(C2Biz::findEmployById(QString::fromLatin1(id))->name()); };
    EXPECT_TRUE(model->index(0, 0).data(MCGARole::Footer).toString().startsWith(nameOf("u1003")));
    const QList<CLNAnnouncementPtr> seeded = serverList(kProject);
    ASSERT_EQ(seeded.size(), 1);

    auto vc = editor(seeded.first());
    QSignalSpy reloaded(shown.get(), &MCGAAnnoucementListVC::downloadFinished);
    QSignalSpy saved(vc.get(), &MCGAAnnoucementEditVC::saveFinished);
    const QDate before = QDate::currentDate();
    vc->clickAtOk();
    ASSERT_TRUE(saved.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(saved.first().first().toBool()) << hudTexts().join(u'|').toStdString();
    // The list is not told to reload by the test; it does so by itself after the save, and only
    // then can the footer have changed.
    ASSERT_TRUE(reloaded.wait(corvanel::test::kPatienceMs));
    const QDate after = QDate::currentDate();
    ASSERT_EQ(model->rowCount(), 1);
    const QString footer = model->index(0, 0).data(MCGARole::Footer).toString();
    const auto writtenOn = [&](const QDate& day) {
        return QStringLiteral("%1 发表于 %2").arg(nameOf("u1002"), day.toString(QStringLiteral("MM-dd")));
    };
    // The day is taken before and after the save, because it may run over midnight: one begun on 4
    // March may be stamped 03-04 or 03-05, and both are right.
    EXPECT_TRUE(footer == writtenOn(before) || footer == writtenOn(after)) << footer.toStdString();
}

} // namespace

#include "MCGroupFilesTest.moc"
