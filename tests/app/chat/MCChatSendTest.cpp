#include "chat/MCChatCellActions.h"
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatDialogSender.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatInputVC.h"
#include "chat/MCChatOutbox.h"
#include "chat/MCChatPrivateFrameVC.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCChatTableView.h"
#include "chat/MCFailedSendCopies.h"
#include "chat/MCChatTextView.h"
#include "chat/SuggestionsWindowController.h"
#include "calls/XMUtil.h"
#include "directory/MCGroupModels.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/IsolatedText.h"
#include "shell/MCDebugUtil.h"
#include "shell/MCHomeWC.h"
#include "shell/MCKeyHelper.h"
#include "shell/OpenDialog.h"
#include "shell/ShellEnvironment.h"
#include "shell/ShellHooks.h"
#include "chat/SSCropView.h"
#include "chat/SSMarkupEditor.h"
#include "chat/ScreenSnapUtil.h"
#include <QAbstractTextDocumentLayout>
#include <QScreen>
#include <QToolButton>

#include "CallsEngineFake.h"
#include "ChatFrame.h"
#include "DrawnText.h"
#include "LinkedClientFixture.h"
#include "MessagingFixture.h"

#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNContact/C2Biz.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <CLNMessage/RichTextUtil.h>
#include <testserver/ChatService.h>
#include <testserver/Company.h>

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <platform/Dispatch.h>
#include <platform/StandardPaths.h>
#include <QPointer>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>

#include <HudText.h>
#include "FileWorkersHeld.h"
#include "PictureWorkersHeld.h"
#include "Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using corvanel::test::HudRecorder;
using corvanel::test::visibleHudTexts;

namespace {

using corvanel::testserver::ChatService;
using corvanel::testserver::HttpReply;

const QString kPiecePath = QStringLiteral("storage/file/saveChunkedFile");

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QString writePicture(const QString& path)
{
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path, "PNG");
    return path;
}

// Types the text as key presses (QTest's key clicks take ASCII only).
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        const int key = c == QLatin1Char('@') ? int(Qt::Key_At) : (c.isLetterOrNumber() && c.unicode() < 128 ? int(c.toUpper().unicode()) : 0);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The bytes at an address, or nothing.
QByteArray fetch(const QUrl& url)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !done.wait(corvanel::test::kPatienceMs)) {
        return {};
    }
    const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return bytes;
}

EmployEntityPtr member(const QString& id, const QString& name)
{
    return EmployEntity::employWithId(id, name, QString(), QString(), QString());
}

} // namespace

// ---- splitting the message text -----------------------------------------------------------------

TEST(ChatSendSplit, PicturesAndFilesGoFirstInOrderThenTheText)
{
    QTemporaryDir dir;
    const QString picture = writePicture(dir.filePath(QStringLiteral("a.png")));
    const QString file = writeFile(dir.filePath(QStringLiteral("notes.txt")), "notes");
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QFile::link(file, dir.filePath(QStringLiteral("link.txt")));

    QTextDocument input;
    QTextCursor cursor(&input);
    cursor.insertText(QStringLiteral("看"));
    MCChatAttachment::insertPicture(cursor, picture);
    cursor.insertText(QStringLiteral("这个"));
    MCChatAttachment::insertFile(cursor, folder);
    MCChatAttachment::insertFile(cursor, file);
    MCChatAttachment::insertFile(cursor, dir.filePath(QStringLiteral("link.txt")));
    cursor.insertText(QStringLiteral("和") + QChar(0x2028) + QStringLiteral("那个"));

    const MCChatSplit split = MCChatSendRules::splitRichText(input);
    EXPECT_TRUE(split.refusedFolder) << "the folder is left out and reported";
    ASSERT_EQ(split.pieces.size(), 4);
    EXPECT_EQ(split.pieces[0].kind, MCChatSendPiece::Kind::Image);
    EXPECT_EQ(split.pieces[0].path, picture);
    EXPECT_EQ(split.pieces[1].kind, MCChatSendPiece::Kind::File);
    EXPECT_EQ(split.pieces[1].path, file);
    EXPECT_EQ(split.pieces[2].kind, MCChatSendPiece::Kind::File) << "a link to a file goes as that file";
    EXPECT_EQ(split.pieces[2].path, dir.filePath(QStringLiteral("link.txt")));
    EXPECT_EQ(split.pieces[3].kind, MCChatSendPiece::Kind::Text);
    EXPECT_EQ(RichTextUtil::stringFromAttributedString(*split.pieces[3].text), QStringLiteral("看这个和\n那个"));

    // Faces stay in the text; a text of faces only is one text message.
    QTextDocument faces;
    QTextCursor faceCursor(&faces);
    RichTextUtil::insertFace(QImage(16, 16, QImage::Format_ARGB32), RichTextUtil::faceAltForIndex(0), faceCursor);
    const MCChatSplit facesOnly = MCChatSendRules::splitRichText(faces);
    ASSERT_EQ(facesOnly.pieces.size(), 1);
    EXPECT_EQ(facesOnly.pieces[0].kind, MCChatSendPiece::Kind::Text);
    EXPECT_FALSE(RichTextUtil::stringFromAttributedString(*facesOnly.pieces[0].text).isEmpty());

    // A picture alone gives no text message.
    QTextDocument pictureOnly;
    QTextCursor pictureCursor(&pictureOnly);
    MCChatAttachment::insertPicture(pictureCursor, picture);
    const MCChatSplit alone = MCChatSendRules::splitRichText(pictureOnly);
    ASSERT_EQ(alone.pieces.size(), 1);
    EXPECT_EQ(alone.pieces[0].kind, MCChatSendPiece::Kind::Image);
}

// A picture in the input shows within 160 x 120, never enlarged, decoded on a worker: a grey
// square stands in until it comes (and stays for what is no picture), and its coming is no edit.
TEST(ChatSendSplit, APictureInTheInputShowsWithinItsBox)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
        QSize shown; // invalid: the grey square stays
    } cases[] = {
        { "phone.jpg", corvanel::test::phonePhoto(), QSize(160, 120) },
        { "small.png", corvanel::test::pngOf(Qt::red, QSize(60, 40)), QSize(60, 40) },
        { "tall.png", corvanel::test::pngOf(Qt::red, QSize(100, 400)), QSize(30, 120) },
        { "strip.png", corvanel::test::pngOf(Qt::red, QSize(1, 65535)), QSize(1, 120) },
        { "bomb.png", corvanel::test::pngHeaderBomb(), QSize() },
        { "text.jpg", QByteArray("not a picture"), QSize() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument input;
        QTextCursor cursor(&input);
        cursor.insertText(QStringLiteral("看"));
        MCChatAttachment::insertPicture(cursor, writeFile(dir.filePath(QString::fromLatin1(c.name)), c.bytes));
        const int undoSteps = input.availableUndoSteps();
        QTextCursor reader(&input);
        reader.movePosition(QTextCursor::NextCharacter);
        reader.movePosition(QTextCursor::NextCharacter);
        const QTextImageFormat format = reader.charFormat().toImageFormat();
        ASSERT_TRUE(format.isValid());
        const auto shown = [&] { return input.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>(); };
        EXPECT_EQ(shown().size(), QSize(80, 80)) << "nothing is decoded on the GUI thread";
        if (c.shown.isValid()) {
            EXPECT_TRUE(corvanel::test::waitUntil([&] { return shown().size() == c.shown; }, corvanel::test::kPatienceMs))
                << shown().width() << "x" << shown().height();
            EXPECT_EQ(input.availableUndoSteps(), undoSteps);
            const QSizeF laidOut = input.documentLayout()->documentSize();
            EXPECT_GE(laidOut.height(), c.shown.height()) << "laid out again at the picture's size";
        }
    }
    // A document gone before its picture was decoded takes nothing, and the one beside it still
    // gets its own: both decodes have run and their hand-overs with them (a hand-over that
    // reached the gone document would write into freed memory).
    {
        QTextDocument kept;
        QTextCursor keptCursor(&kept);
        auto gone = std::make_unique<QTextDocument>();
        QTextCursor goneCursor(gone.get());
        MCChatAttachment::insertPicture(goneCursor, writeFile(dir.filePath(QStringLiteral("gone.jpg")), corvanel::test::phonePhoto()));
        MCChatAttachment::insertPicture(keptCursor, writeFile(dir.filePath(QStringLiteral("kept.jpg")), corvanel::test::phonePhoto()));
        gone.reset();
        ASSERT_TRUE(corvanel::Dispatch::waitForGlobal(corvanel::test::kPatienceMs));
        bool handedOver = false;
        corvanel::Dispatch::main([&handedOver] { handedOver = true; });
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return handedOver; }, corvanel::test::kPatienceMs));
        QTextCursor reader(&kept);
        reader.movePosition(QTextCursor::NextCharacter);
        const QTextImageFormat format = reader.charFormat().toImageFormat();
        ASSERT_TRUE(format.isValid());
        EXPECT_EQ(kept.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>().size(), QSize(160, 120));
    }
}

TEST(ChatSendSplit, FilesThatCannotBeSent)
{
    QTemporaryDir dir;
    // Another user may look into the folder (the mode of each file decides).
    QFile::setPermissions(dir.path(),
        QFile::permissions(dir.path()) | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString file = writeFile(dir.filePath(QStringLiteral("ok.bin")), "x");
    writeFile(dir.filePath(QStringLiteral("empty.bin")), {});
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    QFile::link(file, dir.filePath(QStringLiteral("link.bin")));
    QFile::link(dir.filePath(QStringLiteral("folder")), dir.filePath(QStringLiteral("folderLink")));
    QFile::link(dir.filePath(QStringLiteral("gone.bin")), dir.filePath(QStringLiteral("dangling.bin")));
    QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zeros.bin")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.bin"))).constData(), 0600), 0);
    QFile::setPermissions(writeFile(dir.filePath(QStringLiteral("unreadable.bin")), "secret"), {});
    // Sparse files: the size limit is judged without reading anything.
    for (const auto& [name, size] : { std::pair { "limit.bin", MCChatSendRules::kMaxFileBytes },
             std::pair { "huge.bin", MCChatSendRules::kMaxFileBytes + 1 } }) {
        QFile sparse(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(size)) << name;
    }
    const struct {
        const char* name;
        QString expected;
    } cases[] = {
        { "ok.bin", QString() },
        { "limit.bin", QString() },
        { "huge.bin", QStringLiteral("文件超过 1 GB，无法发送") },
        { "empty.bin", QStringLiteral("不能发送空文件") },
        { "missing.bin", QStringLiteral("文件已不存在") },
        { "dangling.bin", QStringLiteral("文件已不存在") },
        { "folder", QStringLiteral("不能发送文件夹") },
        { "folderLink", QStringLiteral("不能发送文件夹") },
        { "link.bin", QString() }, // what it names is an ordinary file
        { "zeros.bin", QStringLiteral("只能发送普通文件") },
        { "pipe.bin", QStringLiteral("只能发送普通文件") },
        { "unreadable.bin", QStringLiteral("无法读取文件") },
    };
    {
        // Root reads whatever the mode bits say: the files are judged as another user sees them.
        const bool switched = ::geteuid() == 0 && ::setresuid(65534, 65534, 0) == 0;
        const auto back = qScopeGuard([switched] {
            if (switched) {
                [[maybe_unused]] const int restored = ::setresuid(0, 0, 0);
            }
        });
        for (const auto& c : cases) {
            EXPECT_EQ(MCChatSendRules::refusalForFile(dir.filePath(QString::fromLatin1(c.name))), c.expected) << c.name;
        }
    }
    // A smaller limit for tests holds as the real one does, and goes again.
    MCChatSendRules::setMaxFileBytesForTests(1000);
    writeFile(dir.filePath(QStringLiteral("small.bin")), QByteArray(1001, 's'));
    EXPECT_EQ(MCChatSendRules::refusalForFile(dir.filePath(QStringLiteral("small.bin"))), QStringLiteral("文件超过 1 GB，无法发送"));
    MCChatSendRules::setMaxFileBytesForTests(0);
    EXPECT_EQ(MCChatSendRules::maxFileBytes(), MCChatSendRules::kMaxFileBytes);
    EXPECT_EQ(MCChatSendRules::refusalForFile(dir.filePath(QStringLiteral("small.bin"))), QString());
    EXPECT_EQ(MCChatSendRules::uploadFileName(MCMimeType::Image, QStringLiteral("/x/Shot.PNG")), QStringLiteral("image.png"));
    EXPECT_EQ(MCChatSendRules::uploadFileName(MCMimeType::Image, QStringLiteral("/x/a.jpeg")), QStringLiteral("image.jpg"));
    EXPECT_EQ(MCChatSendRules::uploadFileName(MCMimeType::Voice, QStringLiteral("/x/a.amr")), QStringLiteral("sound.wav"));
    EXPECT_EQ(MCChatSendRules::uploadFileName(MCMimeType::File, QStringLiteral("/x/报告.pdf")), QStringLiteral("报告.pdf"));
    // The failed-upload copy never takes a name from outside.
    const QString copy = MCChatSendRules::failedUploadCopyPath(QStringLiteral("/cache"), QStringLiteral("../../etc/x"));
    EXPECT_TRUE(copy.startsWith(QStringLiteral("/cache/Corvnel_sendfail/"))) << copy.toStdString();
    EXPECT_TRUE(copy.endsWith(QStringLiteral("/content")));
    EXPECT_EQ(QDir::cleanPath(copy), copy);
    EXPECT_EQ(copy.count(QLatin1Char('/')), 4);
}

// ---- input checks ----------------------------------------------------------------------------

// Failed sends kept a full copy of every file without limit (half a gigabyte after two):
// together they stay within the bound, the oldest giving way, and a file larger than the
// bound keeps no copy (nor the one an earlier try left).
TEST(FailedSendCopies, StayWithinTheirBoundOldestFirst)
{
    QTemporaryDir cache;
    QTemporaryDir originals;
    const auto original = [&](const char* name, int size) {
        const QString path = QDir(originals.path()).filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        return path;
    };
    const auto copyOf = [&](const char* key) {
        return MCChatSendRules::failedUploadCopyPath(cache.path(), QString::fromLatin1(key));
    };
    // Ages set apart so "oldest" does not rest on the file system's clock resolution.
    const auto age = [&](const char* key, int hours) {
        std::filesystem::last_write_time(QFileInfo(copyOf(key)).absolutePath().toStdString(),
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours));
    };
    constexpr qint64 kBound = 100;
    ASSERT_TRUE(MCFailedSendCopies::keep(cache.path(), "m1", original("a", 40), kBound));
    age("m1", 3);
    ASSERT_TRUE(MCFailedSendCopies::keep(cache.path(), "m2", original("b", 40), kBound));
    age("m2", 2);
    ASSERT_TRUE(MCFailedSendCopies::keep(cache.path(), "m3", original("c", 40), kBound));
    EXPECT_FALSE(QFileInfo::exists(copyOf("m1"))) << "the oldest gave way";
    EXPECT_EQ(QFileInfo(copyOf("m2")).size(), 40);
    EXPECT_EQ(QFileInfo(copyOf("m3")).size(), 40);

    // Too large for the bound: no copy, and the older one of that message is gone too;
    // the others stay.
    EXPECT_FALSE(MCFailedSendCopies::keep(cache.path(), "m2", original("huge", 101), kBound));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copyOf("m2")).absolutePath()));
    EXPECT_TRUE(QFileInfo::exists(copyOf("m3")));

    // A resend from the copy that failed again keeps it as it is.
    EXPECT_TRUE(MCFailedSendCopies::keep(cache.path(), "m3", copyOf("m3"), kBound));
    EXPECT_EQ(QFileInfo(copyOf("m3")).size(), 40);
    MCFailedSendCopies::remove(cache.path(), QStringLiteral("m3"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copyOf("m3")).absolutePath()));
}

// A copy is made of the file chosen alone, whole or not at all: another file put under the name
// is not copied, and a copy stopped on its way (the program ending, its message sent) leaves
// nothing behind.
TEST(FailedSendCopies, OnlyTheChosenFileIsCopiedWholeOrNotAtAll)
{
    QTemporaryDir cache;
    QTemporaryDir originals;
    const QString path = QDir(originals.path()).filePath(QStringLiteral("chosen.bin"));
    QByteArray bytes(3 * 1048576 + 5, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i % 251);
    }
    writeFile(path, bytes);
    corvanel::files::FileIdentity chosen;
    ASSERT_EQ(corvanel::files::lookAt(path, &chosen), corvanel::files::Look::Ordinary);
    const QString copy = MCChatSendRules::failedUploadCopyPath(cache.path(), QStringLiteral("m1"));
    const QString folder = QFileInfo(copy).absolutePath();

    // Stopped after its first step: no copy, no part of one.
    int steps = 0;
    EXPECT_FALSE(MCFailedSendCopies::keep(cache.path(), QStringLiteral("m1"), path, MCFailedSendCopies::kMaxTotalBytes, chosen,
        [&] { return ++steps > 1; }));
    EXPECT_EQ(steps, 2);
    EXPECT_FALSE(QFileInfo::exists(folder));

    ASSERT_TRUE(MCFailedSendCopies::keep(cache.path(), QStringLiteral("m1"), path, MCFailedSendCopies::kMaxTotalBytes, chosen));
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == bytes);
    kept.close();

    // Another file of the same length over the name: not the one chosen.
    const QString other = writeFile(QDir(originals.path()).filePath(QStringLiteral("other.bin")), QByteArray(bytes.size(), 'o'));
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_FALSE(MCFailedSendCopies::keep(cache.path(), QStringLiteral("m1"), path, MCFailedSendCopies::kMaxTotalBytes, chosen));
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// A copy is kept only of a file nobody wrote to while it was made. The original written in
// place, its modification time put back, left a copy of the old file's start and the new one's
// rest, which a resend uploaded; the original removed meanwhile keeps its copy (a resend needs
// it then). Each happens between the copy's first step and its second.
TEST(FailedSendCopies, NotKeptWhenTheOriginalWasWrittenMeanwhile)
{
    const QByteArray before(2 * 1048576 + 7, 'a');
    const struct {
        const char* name;
        std::function<void(const QString& path, const corvanel::files::FileIdentity& chosen)> meanwhile;
        bool kept;
    } cases[] = {
        { "written in place, its time put back",
            [&](const QString& path, const corvanel::files::FileIdentity& chosen) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
                ASSERT_GE(fd, 0);
                const QByteArray after(before.size(), 'b');
                EXPECT_EQ(::pwrite(fd, after.constData(), size_t(after.size()), 0), after.size());
                const timespec times[2] = { { 0, UTIME_OMIT },
                    { time_t(chosen.modifiedNs / 1000000000), long(chosen.modifiedNs % 1000000000) } };
                EXPECT_EQ(::futimens(fd, times), 0);
                ::close(fd);
                // Its length and time of last write tell nothing.
                corvanel::files::FileIdentity now;
                ASSERT_EQ(corvanel::files::lookAt(path, &now), corvanel::files::Look::Ordinary);
                EXPECT_TRUE(now.sameContent(chosen));
            },
            false },
        { "removed",
            [](const QString& path, const corvanel::files::FileIdentity&) {
                EXPECT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir cache;
        QTemporaryDir originals;
        const QString path = writeFile(QDir(originals.path()).filePath(QStringLiteral("chosen.bin")), before);
        corvanel::files::FileIdentity chosen;
        ASSERT_EQ(corvanel::files::lookAt(path, &chosen), corvanel::files::Look::Ordinary);
        // The file system's clock moves in ticks: until the next one, a write would leave the
        // time of any change as the file's making set it.
        const QString probe = QDir(originals.path()).filePath(QStringLiteral("probe"));
        corvanel::files::FileIdentity ticked;
        for (int i = 0; i < 1000 && ticked.changedNs <= chosen.changedNs; ++i) {
            QThread::msleep(1);
            writeFile(probe, "x");
            ASSERT_EQ(corvanel::files::lookAt(probe, &ticked), corvanel::files::Look::Ordinary);
        }

        int steps = 0;
        const bool kept = MCFailedSendCopies::keep(cache.path(), QStringLiteral("m1"), path, MCFailedSendCopies::kMaxTotalBytes,
            chosen, [&] {
                if (++steps == 2) {
                    c.meanwhile(path, chosen);
                }
                return false;
            });
        EXPECT_GE(steps, 2);
        EXPECT_EQ(kept, c.kept);
        const QString copy = MCChatSendRules::failedUploadCopyPath(cache.path(), QStringLiteral("m1"));
        QFile file(copy);
        EXPECT_EQ(file.open(QIODevice::ReadOnly), c.kept);
        if (c.kept) {
            EXPECT_TRUE(file.readAll() == before);
        }
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath() + QStringLiteral("/content.part")));
    }
}

TEST(ChatInputRules, BlankLinkAndLength)
{
    const auto doc = [](const QString& text) {
        auto document = std::make_unique<QTextDocument>();
        document->setPlainText(text);
        return document;
    };
    const struct {
        const char* name;
        QString text;
        bool link;
        QString expected; // null: silently refused
    } cases[] = {
        { "empty", QString(), true, QString() },
        { "spaces", QStringLiteral("  \t "), true, QStringLiteral("不能发送空白内容") },
        { "breaks", QStringLiteral(" \n\n "), true, QStringLiteral("不能发送空白内容") },
        { "5000", QString(5000, QLatin1Char('a')), true, QStringLiteral("") },
        { "5001", QString(5001, QLatin1Char('a')), true, QStringLiteral("您输入的文本过长，无法发送") },
        { "4999+break", QString(4999, QLatin1Char('a')) + QStringLiteral("\nb"), true,
            QStringLiteral("您输入的文本过长，无法发送") },
        { "linkDown", QStringLiteral("你好"), false, QStringLiteral("当前网络不佳，无法发送消息，请于网络畅通后再次尝试。") },
        { "blankBeforeLink", QStringLiteral(" "), false, QStringLiteral("不能发送空白内容") },
    };
    for (const auto& c : cases) {
        const QString refusal = MCChatSendRules::refusalForInput(*doc(c.text), c.link);
        EXPECT_EQ(refusal, c.expected) << c.name;
        EXPECT_EQ(refusal.isNull(), c.expected.isNull()) << c.name;
    }
    // A picture is content, and counts as one character.
    QTemporaryDir dir;
    QTextDocument picture;
    QTextCursor cursor(&picture);
    MCChatAttachment::insertPicture(cursor, writePicture(dir.filePath(QStringLiteral("p.png"))));
    EXPECT_EQ(MCChatSendRules::refusalForInput(picture, true), QStringLiteral(""));
    cursor.insertText(QString(4999, QLatin1Char('a')));
    EXPECT_EQ(MCChatSendRules::inputLength(picture), 5000);
    EXPECT_EQ(MCChatSendRules::refusalForInput(picture, true), QStringLiteral(""));
}

// ---- the message menu --------------------------------------------------------------------------

TEST(ChatMessageMenu, ItemsByKindStateAndWhisper)
{
    using FS = MCChatSendRules::FileState;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    const QDateTime old = now.addSecs(-3600);
    const struct {
        const char* name;
        qint64 kind;
        qint64 state;
        bool outgoing;
        bool whisper;
        FS file;
        QDateTime time;
        QStringList expected;
    } cases[] = {
        { "text", MCMimeType::Text, 1, false, false, FS::NotFile, old, { "复制", "转发", "收藏", "删除" } },
        { "link", MCMimeType::Link, 1, false, false, FS::NotFile, old, { "复制", "转发", "收藏", "删除" } },
        { "image", MCMimeType::Image, 1, false, false, FS::NotFile, old, { "复制", "保存", "转发", "收藏", "删除" } },
        { "voice", MCMimeType::Voice, 1, false, false, FS::NotFile, old, { "转发", "收藏", "删除" } },
        { "article", MCMimeType::Article, 1, false, false, FS::NotFile, old, { "转发", "收藏", "删除" } },
        { "location", MCMimeType::Location, 1, false, false, FS::NotFile, old, { "删除" } },
        { "vote", MCMimeType::Vote, 1, false, false, FS::NotFile, old, { "删除" } },
        { "fileDownloading", MCMimeType::File, 1, false, false, FS::Downloading, old, {} },
        { "fileDownloaded", MCMimeType::File, 1, false, false, FS::Downloaded, old,
            { "在Finder中显示", "保存", "转发", "收藏", "删除" } },
        { "fileNotDownloaded", MCMimeType::File, 1, false, false, FS::NotDownloaded, old, { "保存", "转发", "收藏", "删除" } },
        { "shortVideo", MCMimeType::ShortVideo, 1, false, false, FS::NotFile, old, { "保存", "转发", "收藏", "删除" } },
        { "caasCall", MCMimeType::CAASCall, 1, false, false, FS::NotFile, old, {} },
        { "lotteryFailed", MCMimeType::Lottery, 3, true, false, FS::NotFile, old, { "重发" } },
        { "videoCallFailed", MCMimeType::VideoCall, 3, true, false, FS::NotFile, now, {} },
        { "revoked", MCMimeType::Revoked, 0, true, false, FS::NotFile, now, {} },
        { "networkError", MCMimeType::NetworkError, 3, true, false, FS::NotFile, now, {} },
        { "failedText", MCMimeType::Text, 3, true, false, FS::NotFile, now, { "重发", "复制", "转发", "收藏", "删除" } },
        { "sent179s", MCMimeType::Text, 0, true, false, FS::NotFile, now.addSecs(-179),
            { "复制", "转发", "收藏", "删除", "撤回" } },
        { "sent180s", MCMimeType::Text, 0, true, false, FS::NotFile, now.addSecs(-180), { "复制", "转发", "收藏", "删除" } },
        { "received10s", MCMimeType::Text, 1, false, false, FS::NotFile, now.addSecs(-10), { "复制", "转发", "收藏", "删除" } },
        { "sending10s", MCMimeType::Text, 2, true, false, FS::NotFile, now.addSecs(-10), { "复制", "转发", "收藏", "删除" } },
        { "whisperImage", MCMimeType::Image, 0, true, true, FS::NotFile, now.addSecs(-10), { "删除" } },
        { "whisperFailed", MCMimeType::Text, 3, true, true, FS::NotFile, now, { "重发", "删除" } },
        { "whisperDownloading", MCMimeType::File, 1, false, true, FS::Downloading, old, {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCChatSendRules::menuItems(c.kind, c.state, c.outgoing, c.whisper, c.file, c.time, now), c.expected)
            << c.name;
    }
    EXPECT_EQ(MCChatSendRules::menuItems(MCMimeType::Text, 1, false, false, FS::NotFile, old, now, false),
        (QStringList { "复制", "收藏", "删除" }))
        << "without a picker there is no forwarding";
}

// ---- the mention popup -----------------------------------------------------------------------

TEST(MentionPopup, ArrowsStopAtTheEndsAndTheHeightIsCapped)
{
    QWidget window;
    window.resize(400, 300);
    MCChatTextView text(&window);
    text.resize(300, 100);
    window.show();
    SuggestionsWindowController popup(&window);
    QAbstractItemModelTester tester(popup.listView()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<EmployEntityPtr> ten;
    for (int i = 0; i < 10; ++i) {
        ten.append(member(QStringLiteral("m%1").arg(i), QStringLiteral("成员%1").arg(i)));
    }
    popup.setSuggestions(ten);
    EXPECT_EQ(popup.listView()->model()->rowCount(), 0) << "a hidden popup does not lay out";
    popup.beginForTextView(&text, QPoint(10, 10));
    ASSERT_TRUE(popup.isOpen());
    EXPECT_EQ(popup.height(), SuggestionsWindowController::kMaxHeight);
    EXPECT_EQ(popup.width(), SuggestionsWindowController::kWidth);
    EXPECT_EQ(popup.selectedRow(), 0);
    popup.moveUp();
    EXPECT_EQ(popup.selectedRow(), 0) << "no wrap at the top";
    for (int i = 0; i < 12; ++i) {
        popup.moveDown();
    }
    EXPECT_EQ(popup.selectedRow(), 9) << "no wrap at the bottom";

    QSignalSpy picked(&popup, &SuggestionsWindowController::picked);
    popup.fireAction();
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).value<EmployEntityPtr>()->employId(), QStringLiteral("m9"));
    EXPECT_FALSE(popup.isOpen());
    popup.cancelSuggestions(); // harmless when closed

    // A click on the text keeps it open; a click elsewhere in the window closes it and is swallowed.
    popup.setSuggestions(ten.mid(0, 2));
    popup.beginForTextView(&text, QPoint(10, 10));
    EXPECT_EQ(popup.height(), 2 * SuggestionsWindowController::kRowHeight + 2);
    QTest::mouseClick(text.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(popup.isOpen());
    auto* other = new QPushButton(QStringLiteral("x"), &window);
    other->setGeometry(320, 200, 60, 30);
    other->show();
    QSignalSpy clicked(other, &QPushButton::clicked);
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(popup.isOpen());
    EXPECT_EQ(clicked.count(), 0) << "the closing click does nothing else";
}

// ---- the input bar and sending against the local server -------------------------------------------

class ChatSendTest : public LinkedClientTest {
protected:
    void SetUp() override
    {
        LinkedClientTest::SetUp();
        CLNMessageNetwork::saveResourceServerAddress(server.baseUrl().toString());
        MCChatOutbox::setCacheRootForTests(cache.path());
        MCChatInputVC::setLinkConnectedCheck([this] { return linkUp; });
    }
    void TearDown() override
    {
        frame.reset();
        // Work a test left on its way must not reach the next test's store.
        MCChatOutbox::instance().failUnfinished();
        MCChatOutbox::setCacheRootForTests({});
        MCChatDialogSender::setClockForTests({});
        MCChatInputVC::setLinkConnectedCheck({});
        LinkedClientTest::TearDown();
    }

    // The frame of the conversation with u1003 (opened by a first message from them).
    MCChatPrivateFrameVC* openFrame()
    {
        if (ChatService::deliverText(server, QStringLiteral("u1003"), session.userId, QStringLiteral("在吗")) <= 0) {
            return nullptr;
        }
        frame = corvanel::test::openChatFrame(QStringLiteral("prv_u1003"));
        return frame.get();
    }
    // The frame of a group's conversation.
    MCChatPrivateFrameVC* openGroupFrame(qint32 groupId)
    {
        frame = corvanel::test::openChatFrame(MCChatBiz::createOrUpdateConversationWithGroupId(groupId));
        return frame.get();
    }
    MCChatInputVC* input() const { return frame->inputBar(); }

    // The question box of that name on screen; null when none shows.
    static QMessageBox* visibleBox(const QString& name)
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == name && top->isVisible()) {
                return qobject_cast<QMessageBox*>(top);
            }
        }
        return nullptr;
    }

    // A failed file row; `except`: ids of rows deleted meanwhile, which the model may still show.
    MCMessagePtr failedFileMessage(const QStringList& except = {})
    {
        MCMessagePtr failed;
        corvanel::test::waitUntil(
            [&] {
                for (int i = 0; i < dialog()->model()->messageCount(); ++i) {
                    const MCChatRow& row = dialog()->model()->messageAt(i);
                    if (row.mimeType == MCMimeType::File && row.sendState == MCSendState::Failed && row.message
                        && !except.contains(row.message->msgIdString())) {
                        failed = row.message;
                    }
                }
                return failed != nullptr;
            },
            kWaitMs);
        return failed;
    }
    MCChatDialogVC* dialog() const { return frame->dialog(); }
    // Waits until the failed message's copy is made and its making has ended: a copy is renamed
    // into place before its job ends, and a removal meanwhile only takes effect at that end.
    bool copyMade(const QString& msgId) const
    {
        const QString copy = MCChatSendRules::failedUploadCopyPath(cache.path(), msgId);
        return corvanel::test::waitUntil(
            [&] { return QFile::exists(copy) && !MCFailedSendCopies::copying(msgId); }, kWaitMs);
    }
    // Sends the file, whose upload fails at its first piece. The file pool is held from the
    // moment that piece arrives, before the client hears, until `workers` is released.
    MCMessagePtr failWithTheFilePoolHeld(const QString& file, std::optional<corvanel::test::FileWorkersHeld>& workers)
    {
        server.enqueueReply(kPiecePath, HttpReply::httpStatus(500));
        auto held = std::make_shared<QMetaObject::Connection>();
        *held = QObject::connect(&server, &corvanel::testserver::TestServer::requestReceived, &context,
            [&workers, held](const QString& path) {
                if (path == kPiecePath) {
                    workers.emplace();
                    QObject::disconnect(*held);
                }
            });
        dialog()->sender()->sendFileMessage(QUrl::fromLocalFile(file));
        return failedFileMessage();
    }

    QList<ChatService::ReceivedChat> sent() const { return ChatService::received(server); }

    QTemporaryDir cache;
    QTemporaryDir files;
    HudRecorder huds;
    bool linkUp = true;
    std::unique_ptr<MCChatPrivateFrameVC> frame;
};

TEST_F(ChatSendTest, ReturnSendsCtrlReturnBreaksTheLineAndRefusalsKeepTheText)
{
    ASSERT_TRUE(openFrame());
    MCChatTextView* text = input()->textView();
    text->setFocus();
    typeText(text, QStringLiteral("第一行"));
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    typeText(text, QStringLiteral("第二行"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("第一行\n第二行"));
    EXPECT_TRUE(sent().isEmpty());

    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sent().size() == 1; }, kWaitMs));
    EXPECT_EQ(sent().first().text, QStringLiteral("第一行\n第二行"));
    EXPECT_TRUE(text->toPlainText().isEmpty());
    EXPECT_TRUE(corvanel::test::waitUntil(
        [&] {
            const int n = dialog()->model()->messageCount();
            return n == 2 && dialog()->model()->messageAt(1).sendState == MCSendState::Sent;
        },
        kWaitMs))
        << "the own message shows at the bottom and is confirmed";

    // Blank, link down and too long: refused, the text stays, nothing goes out.
    const struct {
        const char* name;
        QString typed;
        bool link;
    } refused[] = {
        { "blank", QStringLiteral("   "), true },
        { "linkDown", QStringLiteral("你好"), false },
        { "tooLong", QString(5001, QLatin1Char('x')), true },
    };
    for (const auto& c : refused) {
        text->setPlainText(c.typed);
        linkUp = c.link;
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_EQ(text->toPlainText(), c.typed) << c.name;
    }
    linkUp = true;
    text->setPlainText(QString(5000, QLatin1Char('y')));
    EXPECT_TRUE(input()->sendCurrentText()) << "exactly 5000 characters go";
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sent().size() == 2; }, kWaitMs));
    EXPECT_EQ(sent().last().text.size(), 5000);
}

TEST_F(ChatSendTest, ThePictureAndFileInATextGoFirstAndAFailedUploadIsResentFromItsCopy)
{
    ASSERT_TRUE(openFrame());
    const QString picture = writePicture(files.filePath(QStringLiteral("p.png")));
    const QByteArray bytes(300000, 'f');
    const QString file = writeFile(files.filePath(QStringLiteral("报告.pdf")), bytes);
    writeFile(files.filePath(QStringLiteral("empty.txt")), {});

    // Pasted: a picture and two files (one empty), then typed text.
    MCChatTextView* text = input()->textView();
    auto* mime = new QMimeData;
    mime->setUrls({ QUrl::fromLocalFile(picture), QUrl::fromLocalFile(file), QUrl::fromLocalFile(files.filePath(QStringLiteral("empty.txt"))) });
    QGuiApplication::clipboard()->setMimeData(mime);
    text->paste();
    typeText(text, QStringLiteral("请看"));

    // The file's upload fails once: the piece after the picture's (one piece) is refused.
    bool armed = false;
    QObject::connect(&server, &corvanel::testserver::TestServer::requestReceived, &context, [&](const QString& path) {
        if (path == kPiecePath && !armed) {
            armed = true;
            server.enqueueReply(kPiecePath, HttpReply::httpStatus(500));
        }
    });
    const int before = int(sent().size());
    ASSERT_TRUE(input()->sendCurrentText());
    // The picture and the text reach the server (the file failed, the empty file was refused).
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sent().size() == before + 2; }, kWaitMs));
    QStringList kinds;
    for (int i = before; i < sent().size(); ++i) {
        kinds.append(sent().at(i).contentType);
    }
    // In the order they stood in the text: the picture, then (behind the failed file) the text.
    EXPECT_EQ(kinds, (QStringList { "PIC", "TEXT_CYBER_AES" })) << kinds.join(QLatin1Char(',')).toStdString();
    // The conversation holds the greeting, the picture, the file and the text; the file was
    // written before the text.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog()->model()->messageCount() == 4; }, kWaitMs));
    // Rows follow the times: the server's for confirmed rows, the writing time for the failed
    // file, so under load the file may come before the picture. Each kind is looked up.
    const auto rowOf = [&](qint64 kind) {
        for (int i = 1; i < dialog()->model()->messageCount(); ++i) {
            if (dialog()->model()->messageAt(i).mimeType == kind) {
                return i;
            }
        }
        return -1;
    };
    ASSERT_GT(rowOf(MCMimeType::File), 0);
    ASSERT_GT(rowOf(MCMimeType::Text), 0);
    EXPECT_EQ(dialog()->model()->messageAt(rowOf(MCMimeType::Text)).text, QStringLiteral("请看"));
    EXPECT_LE(dialog()->model()->messageAt(rowOf(MCMimeType::File)).serverTime,
        dialog()->model()->messageAt(rowOf(MCMimeType::Text)).serverTime);
    // Confirmed, the picture's row names a file the server serves: the one uploaded.
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] {
            const int row = rowOf(MCMimeType::Image);
            return row > 0 && dialog()->model()->messageAt(row).sendState == MCSendState::Sent;
        },
        kWaitMs));
    const auto image = dialog()->model()->messageAt(rowOf(MCMimeType::Image)).message->bodyAs<MCImageMessageBody>();
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->resourceFileId().isEmpty());
    const QByteArray served = fetch(image->fileURL());
    EXPECT_FALSE(QImage::fromData(served).isNull()) << image->fileURL().toString().toStdString();
    EXPECT_EQ(fetch(image->thumbFileURL()), served);

    // The failed file shows as failed, with its copy kept in our cache (made once it failed).
    const MCMessagePtr failed = failedFileMessage();
    ASSERT_TRUE(failed);
    EXPECT_EQ(dialog()->model()->messageCount(), 4) << "greeting, picture, file, text";
    const QString copy = MCChatSendRules::failedUploadCopyPath(cache.path(), failed->msgIdString());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return QFile::exists(copy); }, kWaitMs));
    EXPECT_EQ(QFileInfo(copy).size(), bytes.size());
    // Another person's document: readable by the user alone, in folders only the user enters.
    // (Owner, group and other; the "user" flags depend on who runs the test.)
    const auto mode = [](const QString& path) { return int(QFileInfo(path).permissions()) & 0x7077; };
    EXPECT_EQ(mode(copy), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString copyFolder = QFileInfo(copy).absolutePath();
    for (const QString& folder : { copyFolder, QFileInfo(copyFolder).absolutePath() }) {
        EXPECT_EQ(mode(folder), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            << folder.toStdString();
    }

    // The original goes away; "重发" sends the copy.
    ASSERT_TRUE(QFile::remove(file));
    const int row = dialog()->model()->cellRowOfMessage(failed->msgIdString());
    QMenu menu;
    dialog()->fillMessageMenu(&menu, row);
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_EQ(menu.actions().first()->data().toString(), QStringLiteral("重发"));
    dialog()->runMessageMenuAction(QStringLiteral("重发"), row);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sent().size() == before + 3; }, kWaitMs));
    EXPECT_EQ(sent().last().contentType, QStringLiteral("ANNEX"));
    // Confirmed, the row takes the server's id: still one file row, now sent, naming the upload.
    const MCChatRow* resent = nullptr;
    EXPECT_TRUE(corvanel::test::waitUntil(
        [&] {
            resent = nullptr;
            int files = 0;
            for (int i = 0; i < dialog()->model()->messageCount(); ++i) {
                const MCChatRow& r = dialog()->model()->messageAt(i);
                if (r.mimeType == MCMimeType::File) {
                    ++files;
                    resent = &r;
                }
            }
            return files == 1 && resent->sendState == MCSendState::Sent;
        },
        kWaitMs));
    ASSERT_TRUE(resent && resent->message);
    const auto body = resent->message->bodyAs<MCFileMessageBody>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->displayName(), QStringLiteral("报告.pdf"));
    // The resend went up whole from the kept copy, under the file's own name.
    const auto pieces = server.requests(kPiecePath);
    ASSERT_FALSE(pieces.isEmpty());
    EXPECT_EQ(pieces.last().param(QStringLiteral("fileName")), QStringLiteral("报告.pdf"));
    EXPECT_TRUE(pieces.last().body == bytes) << pieces.last().body.size();
    EXPECT_EQ(dialog()->model()->messageCount(), 4) << "no second row for the resend";
    // Sent, the message needs its copy no more.
    EXPECT_FALSE(QFileInfo::exists(copyFolder));
}

// A failed upload's copy for "重发" reads the whole file (half a gigabyte at most): it is made on
// the file pool, and the row fails without waiting for it. A resend right away still sends the
// file as chosen, and once it is sent nothing of the copy is left.
TEST_F(ChatSendTest, AFailedUploadIsCopiedOnTheFilePoolAndAResendNeedNotWaitForIt)
{
    ASSERT_TRUE(openFrame());
    QByteArray bytes(700000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 131) ^ (i >> 9));
    }
    const QString original = writeFile(files.filePath(QStringLiteral("大文件.bin")), bytes);
    std::optional<corvanel::test::FileWorkersHeld> workers;
    const MCMessagePtr failed = failWithTheFilePoolHeld(original, workers);
    ASSERT_TRUE(failed && workers);
    const QString copy = MCChatSendRules::failedUploadCopyPath(cache.path(), failed->msgIdString());
    EXPECT_FALSE(QFileInfo::exists(copy)) << "the copy was made before the row failed";
    EXPECT_TRUE(MCFailedSendCopies::copying(failed->msgIdString()));

    const int before = int(sent().size());
    dialog()->runMessageMenuAction(QStringLiteral("重发"), dialog()->model()->cellRowOfMessage(failed->msgIdString()));
    workers->release();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return int(sent().size()) == before + 1; }, kWaitMs));
    EXPECT_EQ(sent().last().contentType, QStringLiteral("ANNEX"));
    const auto pieces = server.requests(kPiecePath);
    ASSERT_FALSE(pieces.isEmpty());
    EXPECT_TRUE(pieces.last().body == bytes) << pieces.last().body.size();
    EXPECT_TRUE(corvanel::test::waitUntil(
        [&] { return !MCFailedSendCopies::copying(failed->msgIdString()) && !QFileInfo::exists(QFileInfo(copy).absolutePath()); },
        kWaitMs))
        << "sent, the message needs no copy";
}

// A resend whose original is gone while its copy is still to be made waits for the copy rather
// than failing at once; with no copy to be had either, it says the file is gone.
TEST_F(ChatSendTest, AResendWhoseOriginalWentWaitsForItsCopy)
{
    ASSERT_TRUE(openFrame());
    const QString original = writeFile(files.filePath(QStringLiteral("已删除.bin")), QByteArray(300000, 'g'));
    std::optional<corvanel::test::FileWorkersHeld> workers;
    const MCMessagePtr failed = failWithTheFilePoolHeld(original, workers);
    ASSERT_TRUE(failed && workers);
    ASSERT_TRUE(QFile::remove(original));
    const int pieces = int(server.requests(kPiecePath).size());
    huds.clear();
    dialog()->runMessageMenuAction(QStringLiteral("重发"), dialog()->model()->cellRowOfMessage(failed->msgIdString()));
    EXPECT_EQ(failed->msgSendState(), MCSendState::Sending);
    EXPECT_FALSE(MCChatOutbox::instance().uploading(QStringLiteral("prv_u1003"))) << "it waits for the copy";
    EXPECT_EQ(MCChatOutbox::instance().pending(QStringLiteral("prv_u1003")), 1);
    workers->release();
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(QStringLiteral("文件已不存在")); }, kWaitMs)) << huds.seen().toStdString();
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return failed->msgSendState() == MCSendState::Failed; }, kWaitMs));
    EXPECT_EQ(int(server.requests(kPiecePath).size()), pieces);
}

// A failed file deleted from the chat takes its kept copy with it.
TEST_F(ChatSendTest, DeletingAFailedFileRemovesItsCopy)
{
    ASSERT_TRUE(openFrame());
    server.enqueueReply(kPiecePath, HttpReply::httpStatus(500));
    dialog()->sender()->sendFileMessage(
        QUrl::fromLocalFile(writeFile(files.filePath(QStringLiteral("清单.txt")), QByteArray(5000, 'q'))));
    const MCMessagePtr failed = failedFileMessage();
    ASSERT_TRUE(failed);
    const QString copy = MCChatSendRules::failedUploadCopyPath(cache.path(), failed->msgIdString());
    ASSERT_TRUE(copyMade(failed->msgIdString()));
    ASSERT_EQ(QFileInfo(copy).size(), 5000);
    dialog()->runMessageMenuAction(QStringLiteral("删除"), dialog()->model()->cellRowOfMessage(failed->msgIdString()));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));
}

// A file is judged as it is when its turn comes, and goes only as it was when it was handed
// over: one swapped, grown or emptied meanwhile, while a file before it goes up, fails with the
// reason and its row shows the length it was judged at; the text behind it still goes, and
// another chat's texts are stored and sent at once all the while, with no reader left on the file.
struct SwapCase {
    const char* name;
    std::function<void(const QString& path)> swap;
    QString why; // empty: the file goes, as it now is
    qint64 shownLength;
};

void PrintTo(const SwapCase& c, std::ostream* os)
{
    *os << c.name;
}

class SwappedFileTest : public ChatSendTest, public ::testing::WithParamInterface<SwapCase> { };

namespace {

constexpr qint64 kSmallLimit = 1048576;
constexpr qint64 kHandedOverLength = 200000;

void replaceFile(const QString& path, const std::function<bool(const QByteArray&)>& make)
{
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(make(QFile::encodeName(path)));
}

void growTo(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(size));
}

} // namespace

TEST_P(SwappedFileTest, FailsSayingWhyWhileOtherChatsStayPrompt)
{
    const SwapCase& c = GetParam();
    MCChatSendRules::setMaxFileBytesForTests(kSmallLimit);
    const auto restore = qScopeGuard([&] {
        MCChatSendRules::setMaxFileBytesForTests(0);
        server.releaseHeldReplies(kPiecePath);
    });
    ASSERT_TRUE(openFrame());
    const int before = int(sent().size());
    const auto textIn = [](const QString& words) { return std::make_unique<QTextDocument>(words); };

    // The first file goes up and is held at its first piece; the second and a text wait behind it.
    server.holdReplies(kPiecePath);
    dialog()->sender()->sendFileMessage(QUrl::fromLocalFile(writeFile(files.filePath(QStringLiteral("first.bin")), QByteArray(300000, 'a'))));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !server.requests(kPiecePath).isEmpty(); }, kWaitMs));
    const QString second = writeFile(files.filePath(QStringLiteral("second.bin")), QByteArray(kHandedOverLength, 'b'));
    dialog()->sender()->sendFileMessage(QUrl::fromLocalFile(second));
    dialog()->sender()->sendTextMessage(*textIn(QStringLiteral("后面的话")));
    ASSERT_EQ(MCChatOutbox::instance().pending(QStringLiteral("prv_u1003")), 2);
    c.swap(second);

    // Another chat meanwhile: its text goes at once.
    ASSERT_TRUE(openGroupFrame(2001));
    dialog()->sender()->sendTextMessage(*textIn(QStringLiteral("另一个群")));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return int(sent().size()) == before + 1; }, kWaitMs));

    // The first file goes on; then the second's turn.
    server.releaseHeldReplies(kPiecePath);
    const QStringList expected = c.why.isEmpty() ? QStringList { "TEXT_CYBER_AES", "ANNEX", "ANNEX", "TEXT_CYBER_AES" }
                                                 : QStringList { "TEXT_CYBER_AES", "ANNEX", "TEXT_CYBER_AES" };
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return int(sent().size()) == before + expected.size(); }, kWaitMs))
        << "the text behind the file still goes";
    QStringList kinds;
    for (int i = before; i < sent().size(); ++i) {
        kinds.append(sent().at(i).contentType);
    }
    EXPECT_EQ(kinds, expected) << kinds.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(sent().last().text, QStringLiteral("后面的话"));
    if (!c.why.isEmpty()) {
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(c.why); }, kWaitMs)) << c.why.toStdString();
    }
    EXPECT_TRUE(corvanel::Dispatch::waitForGlobal(kWaitMs)) << "no reader is left on the file";

    // The group chat is still prompt: a text there is stored and sent.
    const int groupRows = dialog()->model()->messageCount();
    dialog()->sender()->sendTextMessage(*textIn(QStringLiteral("还在")));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return int(sent().size()) == before + expected.size() + 1; }, kWaitMs));
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return dialog()->model()->messageCount() == groupRows + 1; }, kWaitMs));

    // The second file's row: failed (or sent), showing the length it was judged at.
    frame = corvanel::test::openChatFrame(QStringLiteral("prv_u1003"));
    const auto secondRow = [&]() -> const MCChatRow* {
        for (int i = 0; i < dialog()->model()->messageCount(); ++i) {
            const MCChatRow& row = dialog()->model()->messageAt(i);
            const auto body = row.message ? row.message->bodyAs<MCFileMessageBody>() : nullptr;
            if (row.mimeType == MCMimeType::File && body && body->displayName() == QStringLiteral("second.bin")) {
                return &row;
            }
        }
        return nullptr;
    };
    const qint64 state = c.why.isEmpty() ? MCSendState::Sent : MCSendState::Failed;
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return secondRow() && secondRow()->sendState == state; }, kWaitMs));
    EXPECT_EQ(secondRow()->message->bodyAs<MCFileMessageBody>()->fileLength(), c.shownLength);
    // Nothing of a swapped-in file is copied for a resend.
    EXPECT_FALSE(QFileInfo::exists(MCChatSendRules::failedUploadCopyPath(cache.path(), secondRow()->message->msgIdString())));
    if (c.why.isEmpty()) {
        return;
    }

    // A resend judges the path as it now is and says the same why; nothing goes.
    huds.clear();
    const int sentBeforeResend = int(sent().size());
    const MCMessagePtr failed = secondRow()->message;
    dialog()->runMessageMenuAction(
        QStringLiteral("重发"), dialog()->model()->cellRowOfMessage(failed->msgIdString()));
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(c.why); }, kWaitMs))
        << huds.seen().toStdString();
    EXPECT_TRUE(
        corvanel::test::waitUntil([&] { return failed->msgSendState() == MCSendState::Failed; }, kWaitMs));
    EXPECT_TRUE(corvanel::Dispatch::waitForGlobal(kWaitMs)) << "no reader is left on the file";
    EXPECT_EQ(int(sent().size()), sentBeforeResend);
}

// A picture's path may name a pipe by the time a worker readies it: opening it there would
// hold that worker for ever. It fails saying why, and the chat goes on.
TEST_F(ChatSendTest, APictureSwappedForAPipeBeforeItIsReadiedHoldsNoWorker)
{
    ASSERT_TRUE(openFrame());
    const int before = int(sent().size());
    const QString photo = writeFile(files.filePath(QStringLiteral("swapped.png")), corvanel::test::pngOf(Qt::red));
    {
        corvanel::test::PictureWorkersHeld workers;
        dialog()->sender()->sendImageMessage(QUrl::fromLocalFile(photo));
        replaceFile(photo, [](const QByteArray& at) { return ::mkfifo(at.constData(), 0600) == 0; });
    }
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(QStringLiteral("只能发送普通文件")); }, kWaitMs));
    EXPECT_TRUE(corvanel::Dispatch::waitForGlobal(kWaitMs)) << "no worker is left on the pipe";
    dialog()->sender()->sendTextMessage(*std::make_unique<QTextDocument>(QStringLiteral("之后")));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return int(sent().size()) == before + 1; }, kWaitMs));
    EXPECT_EQ(sent().last().text, QStringLiteral("之后"));
}

INSTANTIATE_TEST_SUITE_P(ChatSend, SwappedFileTest,
    ::testing::Values(
        SwapCase { "swappedForAPipe",
            [](const QString& path) {
                replaceFile(path, [](const QByteArray& at) { return ::mkfifo(at.constData(), 0600) == 0; });
            },
            QStringLiteral("只能发送普通文件"), kHandedOverLength },
        SwapCase { "swappedForALinkToDevZero",
            [](const QString& path) {
                replaceFile(path, [](const QByteArray& at) { return ::symlink("/dev/zero", at.constData()) == 0; });
            },
            QStringLiteral("只能发送普通文件"), kHandedOverLength },
        SwapCase { "grownPastTheLimit", [](const QString& path) { growTo(path, 3 * kSmallLimit); },
            QStringLiteral("文件超过 1 GB，无法发送"), 3 * kSmallLimit },
        SwapCase { "removed", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }, QStringLiteral("文件已不存在"),
            kHandedOverLength },
        SwapCase { "emptied", [](const QString& path) { growTo(path, 0); }, QStringLiteral("不能发送空文件"), 0 },
        SwapCase { "grownWithinTheLimit", [](const QString& path) { growTo(path, 900000); },
            QStringLiteral("文件在发送时被改动，未能发送"), 900000 },
        // Its mode changed moves its time of change as a write with its time set back would: no
        // one can tell the two apart, so it does not go.
        SwapCase { "onlyItsModeChanged",
            [](const QString& path) { ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)); },
            QStringLiteral("文件在发送时被改动，未能发送"), kHandedOverLength },
        // Only read meanwhile: the same file goes.
        SwapCase { "onlyRead",
            [](const QString& path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                ASSERT_EQ(file.readAll().size(), kHandedOverLength);
            },
            QString(), kHandedOverLength }),
    [](const auto& info) { return std::string(info.param.name); });

// Only the file the user chose goes, as it was chosen. Whatever the path names at the file's
// turn (a folder on the way swapped for a link to another folder holding a file of that name,
// another file put over the name, another made on its freed inode), between its pieces (written
// with its time set back) or when its failed row is resent after a restart, nothing of another
// file reaches the server: the row fails saying why, nothing of it is kept for a resend, and a
// resend of another file says the same. A link into a folder the user may not enter is refused
// at once as unreadable, not as gone.
enum class ChosenWhen { AtHandOver, BeforeItsTurn, BetweenPieces, AfterARestart };

struct ChosenCase {
    const char* name;
    ChosenWhen when;
    // Lays out the files under `root`; answers the path the user chooses.
    std::function<QString(const QDir& root)> make;
    std::function<void(const QDir& root, const QString& path)> change;
    QString why;
};

void PrintTo(const ChosenCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChosenFileTest : public ChatSendTest, public ::testing::WithParamInterface<ChosenCase> { };

namespace {

const QString kChangedWhy = QStringLiteral("文件在发送时被改动，未能发送");

struct timespec modifiedTimeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mtim;
}

qint64 changedNsOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

// A file's time as a user's tool may set it back to.
const struct timespec kSetBackTo { 1700000000, 123456789 };

void setModifiedTime(const QString& path, const struct timespec& time)
{
    const struct timespec times[2] = { { 0, UTIME_OMIT }, time };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// File times come from a coarse clock: a change made within the same tick as the file's last
// one would leave its time of change as it was.
void waitForTheClockToPass(const QString& path, const QDir& scratch)
{
    const qint64 last = changedNsOf(path);
    const QString probe = scratch.filePath(QStringLiteral(".tick"));
    EXPECT_TRUE(corvanel::test::waitUntil(
        [&] {
            writeFile(probe, "t");
            return changedNsOf(probe) > last;
        },
        corvanel::test::kPatienceMs));
    QFile::remove(probe);
}

bool sameInode(const QString& path, const struct stat& other)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_ino == other.st_ino
        && info.st_dev == other.st_dev;
}

// Whether a file made in the folder right after one was removed gets its inode, as ext4 gives it.
bool inodesAreGivenAgain(const QDir& folder)
{
    const QString probe = writeFile(folder.filePath(QStringLiteral(".probe")), "p");
    struct stat was {};
    const bool looked = ::stat(QFile::encodeName(probe).constData(), &was) == 0;
    QFile::remove(probe);
    writeFile(probe, "p");
    const bool again = looked && sameInode(probe, was);
    QFile::remove(probe);
    return again;
}

// A file the user may choose, its time set to one given (as remadeOnItsFreedInode sets it).
QString writtenAtAGivenTime(const QString& path, const QByteArray& bytes)
{
    writeFile(path, bytes);
    setModifiedTime(path, kSetBackTo);
    return path;
}

// What a tester did to the chosen file: removed it, made files in its folder until one got its
// freed inode, wrote other bytes into that one, set its length and time to the chosen one's and
// put it under the chosen name. Device, inode, length and time of its content all match; only the
// time of its last change of any kind, which no one can set, tells it apart. Where the file
// system never gives an inode again, the other bytes are written into the chosen file itself,
// its time then set back: the same four match. The chosen file's time is the one given
// (writtenAtAGivenTime): a clock shifted for the whole process shifts a time read back.
void remadeOnItsFreedInode(const QDir& root, const QString& path, const QByteArray& other)
{
    const bool reusable = inodesAreGivenAgain(root);
    waitForTheClockToPass(path, root);
    struct stat chosen {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &chosen), 0);
    ASSERT_EQ(qint64(other.size()), qint64(chosen.st_size));
    QString remade = path;
    if (reusable) {
        ASSERT_TRUE(QFile::remove(path));
        QStringList others;
        remade.clear();
        for (int i = 0; i < 64 && remade.isEmpty(); ++i) {
            const QString made = writeFile(root.filePath(QStringLiteral(".made%1").arg(i)), {});
            if (sameInode(made, chosen)) {
                remade = made;
            } else {
                others.append(made);
            }
        }
        for (const QString& made : others) {
            QFile::remove(made);
        }
        ASSERT_FALSE(remade.isEmpty()) << "no file made got the freed inode";
    }
    QFile file(remade);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_EQ(file.write(other), other.size());
    file.close();
    setModifiedTime(remade, kSetBackTo);
    if (remade != path) {
        ASSERT_EQ(::rename(QFile::encodeName(remade).constData(), QFile::encodeName(path).constData()), 0);
    }
    ASSERT_TRUE(sameInode(path, chosen));
    struct stat now {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
    ASSERT_EQ(now.st_size, chosen.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, chosen.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, chosen.st_mtim.tv_nsec);
}

// The identities kept for failed rows as a version before this one kept them: without the
// time of the file's last change of any kind.
void keptAsBeforeTheTimeOfChange()
{
    const QDir kept(QFileInfo(QFileInfo(MCChatSendRules::failedUploadCopyPath(MCChatOutbox::cacheRoot(), QStringLiteral("m"))).absolutePath()).absolutePath());
    const QFileInfoList folders = kept.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(folders.isEmpty());
    for (const QFileInfo& folder : folders) {
        QFile file(QDir(folder.absoluteFilePath()).filePath(QStringLiteral("chosen")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QJsonObject identity = QJsonDocument::fromJson(file.readAll()).object();
        ASSERT_TRUE(identity.contains(QStringLiteral("inode")));
        identity.remove(QStringLiteral("changedNs"));
        ASSERT_TRUE(file.resize(0));
        ASSERT_TRUE(file.seek(0));
        file.write(QJsonDocument(identity).toJson(QJsonDocument::Compact));
    }
}

} // namespace

TEST_P(ChosenFileTest, OnlyTheChosenFileGoes)
{
    const ChosenCase& c = GetParam();
    ASSERT_TRUE(openFrame());
    const QDir root(files.path());
    // Another user may look into the folder (the modes inside decide).
    QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString path = c.make(root);
    QFile chosenFile(path);
    const QByteArray chosen = chosenFile.open(QIODevice::ReadOnly) ? chosenFile.readAll() : QByteArray();
    chosenFile.close();
    const QString name = QFileInfo(path).fileName();
    const int before = int(sent().size());
    const auto released = qScopeGuard([&] { server.releaseHeldReplies(kPiecePath); });
    const auto piecesOfTheChosen = [&] {
        QList<QByteArray> bodies;
        for (const auto& piece : server.requests(kPiecePath)) {
            if (piece.param(QStringLiteral("fileName")) == name) {
                bodies.append(piece.body);
            }
        }
        return bodies;
    };

    int annexesBefore = 0;
    switch (c.when) {
    case ChosenWhen::AtHandOver: {
        c.change(root, path);
        // Root enters any folder: the user is someone else while the file is handed over.
        const bool switched = ::geteuid() == 0 && ::setresuid(65534, 65534, 0) == 0;
        {
            const auto back = qScopeGuard([switched] {
                if (switched) {
                    [[maybe_unused]] const int restored = ::setresuid(0, 0, 0);
                }
            });
            dialog()->sender()->sendFileMessage(QUrl::fromLocalFile(path));
        }
        // The check is made as the file is handed over; the folder opens again to be removed.
        for (const QFileInfo& folder : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile::setPermissions(folder.absoluteFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        break;
    }
    case ChosenWhen::BeforeItsTurn:
        // A first file goes up and is held at its first piece: the chosen one waits behind it.
        server.holdReplies(kPiecePath);
        dialog()->sender()->sendFileMessage(QUrl::fromLocalFile(writeFile(root.filePath(QStringLiteral("first.bin")), QByteArray(300000, 'a'))));
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return !server.requests(kPiecePath).isEmpty(); }, kWaitMs));
        dialog()->sender()->sendFileMessage(QUrl::fromLocalFile(path));
        ASSERT_EQ(MCChatOutbox::instance().pending(QStringLiteral("prv_u1003")), 1);
        c.change(root, path);
        server.releaseHeldReplies(kPiecePath);
        annexesBefore = 1;
        break;
    case ChosenWhen::BetweenPieces:
        server.holdReplies(kPiecePath);
        dialog()->sender()->sendFileMessage(QUrl::fromLocalFile(path));
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return !server.requests(kPiecePath).isEmpty(); }, kWaitMs));
        waitForTheClockToPass(path, root);
        c.change(root, path);
        server.releaseHeldReplies(kPiecePath);
        break;
    case ChosenWhen::AfterARestart: {
        // Handed over, and the process ends before its upload reads it: its row and the identity
        // kept on disk are all the next start knows of the file chosen.
        {
            corvanel::test::FileWorkersHeld workers;
            dialog()->sender()->sendFileMessage(QUrl::fromLocalFile(path));
            frame.reset();
            CLNMessageDBUtil::onLogout();
            MCChatOutbox::instance().failUnfinished();
        }
        ASSERT_TRUE(corvanel::test::waitUntil([] { return MCChatBiz::uploadsAtPathRunning() == 0; }, kWaitMs));
        c.change(root, path);
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"), {}, {}, {}, 0);
        CLNMessageDBUtil::initDB();
        ASSERT_TRUE(CLNMessageDBUtil::isOpen());
        ASSERT_TRUE(openFrame());
        const MCMessagePtr stored = failedFileMessage();
        ASSERT_TRUE(stored) << "the next start fails the row left sending";
        dialog()->runMessageMenuAction(QStringLiteral("重发"), dialog()->model()->cellRowOfMessage(stored->msgIdString()));
        break;
    }
    }

    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(c.why); }, kWaitMs)) << huds.seen().toStdString();
    EXPECT_TRUE(corvanel::Dispatch::waitForGlobal(kWaitMs)) << "no reader is left on the file";
    const auto annexes = [&] {
        int count = 0;
        for (int i = before; i < sent().size(); ++i) {
            count += sent().at(i).contentType == QStringLiteral("ANNEX") ? 1 : 0;
        }
        return count;
    };
    // The first file's message, when there was one, goes on its own time.
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return annexes() >= annexesBefore; }, kWaitMs));
    EXPECT_EQ(annexes(), annexesBefore) << "no message names a file that went up";
    // Between pieces only the first went, of the file as chosen; otherwise none at all.
    const QList<QByteArray> pieces = piecesOfTheChosen();
    if (c.when == ChosenWhen::BetweenPieces) {
        ASSERT_EQ(pieces.size(), 1);
        EXPECT_TRUE(pieces.first() == chosen.left(pieces.first().size()));
    } else {
        EXPECT_TRUE(pieces.isEmpty()) << pieces.size() << " pieces of another file went up";
    }

    // Its row: failed, showing the length of the file chosen; nothing of it kept for a resend.
    const auto row = [&]() -> const MCChatRow* {
        for (int i = 0; i < dialog()->model()->messageCount(); ++i) {
            const MCChatRow& r = dialog()->model()->messageAt(i);
            const auto body = r.message ? r.message->bodyAs<MCFileMessageBody>() : nullptr;
            if (r.mimeType == MCMimeType::File && body && body->displayName() == name) {
                return &r;
            }
        }
        return nullptr;
    };
    if (c.when == ChosenWhen::AtHandOver) {
        EXPECT_EQ(row(), nullptr) << "a refused file leaves no row";
        return;
    }
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return row() && row()->sendState == MCSendState::Failed; }, kWaitMs));
    const MCMessagePtr failed = row()->message;
    EXPECT_EQ(failed->bodyAs<MCFileMessageBody>()->fileLength(), chosen.size());
    EXPECT_FALSE(QFileInfo::exists(MCChatSendRules::failedUploadCopyPath(cache.path(), failed->msgIdString())));

    huds.clear();
    const int sentBeforeResend = int(sent().size());
    const int piecesBeforeResend = int(piecesOfTheChosen().size());
    dialog()->runMessageMenuAction(QStringLiteral("重发"), dialog()->model()->cellRowOfMessage(failed->msgIdString()));
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(c.why); }, kWaitMs)) << huds.seen().toStdString();
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return failed->msgSendState() == MCSendState::Failed; }, kWaitMs));
    EXPECT_TRUE(corvanel::Dispatch::waitForGlobal(kWaitMs));
    EXPECT_EQ(int(sent().size()), sentBeforeResend);
    EXPECT_EQ(int(piecesOfTheChosen().size()), piecesBeforeResend) << "the resend sent nothing of another file";
}

// A picture is readied only from the file whose header was read as it was handed over: another
// put in its place before a worker readies it (its folder swapped for a link to another folder
// holding a picture of the same name, or a picture made anew on its freed inode with its length
// and time) goes nowhere, and the row says why.
struct PictureSwapCase {
    const char* name;
    // Lays out the picture the user chooses under `root`; answers its path.
    std::function<QString(const QDir& root)> make;
    std::function<void(const QDir& root, const QString& path)> swap;
};

void PrintTo(const PictureSwapCase& c, std::ostream* os)
{
    *os << c.name;
}

class PictureSwapTest : public ChatSendTest, public ::testing::WithParamInterface<PictureSwapCase> { };

namespace {

// A picture of one colour whose file is as long as any other of that size: a bitmap.
QByteArray bitmapOf(Qt::GlobalColor colour)
{
    return corvanel::test::pictureOf(colour, QSize(640, 480), "BMP");
}

} // namespace

TEST_P(PictureSwapTest, IsReadiedOnlyFromTheFileChosen)
{
    const PictureSwapCase& c = GetParam();
    ASSERT_TRUE(openFrame());
    const QDir root(files.path());
    const QString path = c.make(root);
    const int before = int(sent().size());
    {
        corvanel::test::PictureWorkersHeld workers;
        dialog()->sender()->sendImageMessage(QUrl::fromLocalFile(path));
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog()->model()->messageCount() > 0; }, kWaitMs));
        c.swap(root, path);
    }
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(kChangedWhy); }, kWaitMs)) << huds.seen().toStdString();
    EXPECT_TRUE(corvanel::Dispatch::waitForGlobal(kWaitMs));
    EXPECT_EQ(int(sent().size()), before) << "no message names the other picture";
    EXPECT_TRUE(server.requests(kPiecePath).isEmpty()) << "nothing of the other picture went up";
}

INSTANTIATE_TEST_SUITE_P(ChatSend, PictureSwapTest,
    ::testing::Values(
        PictureSwapCase { "folderSwappedForALinkToAnotherFolder",
            [](const QDir& root) {
                root.mkdir(QStringLiteral("h5dir"));
                return writeFile(root.filePath(QStringLiteral("h5dir/photo.jpg")), corvanel::test::phonePhoto(Qt::green, QSize(640, 480)));
            },
            [](const QDir& root, const QString&) {
                ASSERT_TRUE(root.mkdir(QStringLiteral("other")));
                writeFile(root.filePath(QStringLiteral("other/photo.jpg")), corvanel::test::phonePhoto(Qt::red, QSize(800, 600)));
                ASSERT_TRUE(QDir(root).rename(QStringLiteral("h5dir"), QStringLiteral("h5dir-was")));
                ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("other")), root.filePath(QStringLiteral("h5dir"))));
            } },
        PictureSwapCase { "madeAnewOnItsFreedInode",
            [](const QDir& root) { return writtenAtAGivenTime(root.filePath(QStringLiteral("photo.bmp")), bitmapOf(Qt::green)); },
            [](const QDir& root, const QString& path) { remadeOnItsFreedInode(root, path, bitmapOf(Qt::red)); } }),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(ChatSend, ChosenFileTest,
    ::testing::Values(
        ChosenCase { "folderSwappedForALinkToAnotherFolder", ChosenWhen::BeforeItsTurn,
            [](const QDir& root) {
                root.mkdir(QStringLiteral("h5dir"));
                return writeFile(root.filePath(QStringLiteral("h5dir/passwd")), QByteArray(56, 'p'));
            },
            [](const QDir& root, const QString&) {
                ASSERT_TRUE(root.mkdir(QStringLiteral("etc")));
                writeFile(root.filePath(QStringLiteral("etc/passwd")), QByteArray(1287, 'x'));
                ASSERT_TRUE(QDir(root).rename(QStringLiteral("h5dir"), QStringLiteral("h5dir-was")));
                ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("etc")), root.filePath(QStringLiteral("h5dir"))));
            },
            kChangedWhy },
        ChosenCase { "replacedByAnotherFileOfTheSameSizeAndTime", ChosenWhen::BeforeItsTurn,
            [](const QDir& root) { return writeFile(root.filePath(QStringLiteral("报告.bin")), QByteArray(200000, 'r')); },
            [](const QDir& root, const QString& path) {
                // Over the name in one step, as an editor saves; its time set to the chosen one's.
                const QString other = writeFile(root.filePath(QStringLiteral("other.bin")), QByteArray(200000, 'o'));
                setModifiedTime(other, modifiedTimeOf(path));
                ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
            },
            kChangedWhy },
        ChosenCase { "writtenBetweenPiecesWithItsTimeSetBack", ChosenWhen::BetweenPieces,
            [](const QDir& root) {
                const QString path = writeFile(root.filePath(QStringLiteral("moving.bin")), QByteArray(2500000, 'm'));
                setModifiedTime(path, kSetBackTo);
                return path;
            },
            [](const QDir&, const QString& path) {
                // Set back to a time given, not one read back: a clock shifted for the whole
                // process (the stress runs' libfaketime) shifts the times stat reads too.
                const struct timespec was = kSetBackTo;
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.seek(1500000));
                ASSERT_EQ(file.write(QByteArray(1000, 'w')), 1000);
                file.close();
                setModifiedTime(path, was);
            },
            kChangedWhy },
        ChosenCase { "madeAnewOnItsFreedInodeBeforeItsTurn", ChosenWhen::BeforeItsTurn,
            [](const QDir& root) { return writtenAtAGivenTime(root.filePath(QStringLiteral("合同.bin")), QByteArray(200000, 'c')); },
            [](const QDir& root, const QString& path) { remadeOnItsFreedInode(root, path, QByteArray(200000, 'o')); },
            kChangedWhy },
        ChosenCase { "madeAnewOnItsFreedInodeAfterARestart", ChosenWhen::AfterARestart,
            [](const QDir& root) { return writtenAtAGivenTime(root.filePath(QStringLiteral("合同.bin")), QByteArray(200000, 'c')); },
            [](const QDir& root, const QString& path) { remadeOnItsFreedInode(root, path, QByteArray(200000, 'o')); },
            kChangedWhy },
        // Nothing tells whether the file is still the one chosen: it does not go (a copy kept
        // when its upload failed still would).
        ChosenCase { "itsIdentityKeptByAnEarlierVersion", ChosenWhen::AfterARestart,
            [](const QDir& root) { return writeFile(root.filePath(QStringLiteral("旧.bin")), QByteArray(200000, 'e')); },
            [](const QDir&, const QString&) { keptAsBeforeTheTimeOfChange(); }, kChangedWhy },
        ChosenCase { "aLinkIntoAFolderShutToTheUser", ChosenWhen::AtHandOver,
            [](const QDir& root) {
                root.mkdir(QStringLiteral("shut"));
                writeFile(root.filePath(QStringLiteral("shut/secret.bin")), QByteArray(5000, 's'));
                QFile::link(root.filePath(QStringLiteral("shut/secret.bin")), root.filePath(QStringLiteral("secret-link.bin")));
                return root.filePath(QStringLiteral("secret-link.bin"));
            },
            [](const QDir& root, const QString&) {
                // Not even its owner may enter it (root is made someone else while handing over).
                ASSERT_TRUE(QFile::setPermissions(root.filePath(QStringLiteral("shut")), {}));
            },
            QStringLiteral("无法读取文件") }),
    [](const auto& info) { return std::string(info.param.name); });

// Clicking one's own failed file whose original is gone offers the resend (from the copy kept
// when its upload failed) rather than trying to download a file that never reached the server.
TEST_F(ChatSendTest, ClickingAFailedFileWhoseOriginalIsGoneOffersTheResend)
{
    ASSERT_TRUE(openFrame());
    const auto resendBox = [] { return visibleBox(QStringLiteral("resendFailedFileConfirm")); };
    struct Case {
        const char* name;
        bool copyKept;
        bool accept;
    };
    QStringList earlier; // rows of the cases before
    for (const Case& c : { Case { "copy kept, resend accepted", true, true }, Case { "copy kept, declined", true, false },
             Case { "no copy left", false, false } }) {
        SCOPED_TRACE(c.name);
        huds.clear();
        // Each case's own bytes: the server would know a file it already took and ask for no piece.
        const QByteArray bytes = QByteArray(4000, 'w') + c.name;
        const QString original = writeFile(files.filePath(QStringLiteral("方案.txt")), bytes);
        server.enqueueReply(kPiecePath, HttpReply::httpStatus(500));
        dialog()->sender()->sendFileMessage(QUrl::fromLocalFile(original));
        const MCMessagePtr failed = failedFileMessage(earlier);
        ASSERT_TRUE(failed);
        const QString id = failed->msgIdString();
        earlier.append(id);
        // The copy is made once the upload failed; the original goes afterwards.
        ASSERT_TRUE(copyMade(id));
        ASSERT_TRUE(QFile::remove(original));
        if (!c.copyKept) {
            MCFailedSendCopies::remove(cache.path(), id);
        }
        const int before = int(sent().size());
        const int row = dialog()->model()->cellRowOfMessage(id);
        ASSERT_GE(row, 0);
        dialog()->actions()->clickFile(dialog()->model()->messageAt(MCChatRules::messageIndexForRow(row)));
        EXPECT_FALSE(huds.saw(QStringLiteral("下载失败"))) << huds.seen().toStdString();
        if (!c.copyKept) {
            EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(QStringLiteral("原文件已被删除或移动，无法重新发送")); }, kWaitMs))
                << huds.seen().toStdString();
            EXPECT_EQ(resendBox(), nullptr);
            dialog()->runMessageMenuAction(QStringLiteral("删除"), row);
            continue;
        }
        QMessageBox* box = nullptr;
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return (box = resendBox()) != nullptr; }, kWaitMs));
        (c.accept ? box->button(QMessageBox::Yes) : box->button(QMessageBox::No))->click();
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return resendBox() == nullptr; }, kWaitMs));
        if (c.accept) {
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return int(sent().size()) == before + 1; }, kWaitMs));
            EXPECT_EQ(sent().last().contentType, QStringLiteral("ANNEX"));
            EXPECT_TRUE(server.requests(kPiecePath).last().body == bytes) << "the kept copy went up";
        } else {
            EXPECT_EQ(failed->msgSendState(), MCSendState::Failed);
            EXPECT_TRUE(QFile::exists(MCChatSendRules::failedUploadCopyPath(cache.path(), id))) << "the copy stays for a later resend";
            dialog()->runMessageMenuAction(QStringLiteral("删除"), row);
        }
        EXPECT_EQ(int(sent().size()), before + (c.accept ? 1 : 0));
    }
}

// A file whose server sends a byte now and then: the download stops on its own and the user
// hears why, rather than watching a bar that never moves.
TEST_F(ChatSendTest, ATricklingDownloadStopsAndSaysWhy)
{
    ASSERT_TRUE(openFrame());
    // The minute over which the pace is judged lasts 6 s; the 30-s stall time-out, 3 s, is still
    // ten times the trickle's gap.
    corvanel::Clock::setTimeScale(0.1);
    server.setReply(QStringLiteral("files/slow.bin"), HttpReply::trickle("s", 300, 5000));
    auto message = std::make_shared<MCMessage>();
    message->setMsgId(4001);
    message->setDirection(MCDirection::Incoming);
    message->setMimeType(MCMimeType::File);
    message->setBody(MCFileMessageBody::bodyWithFileURL(
        server.baseUrl().toString() + QStringLiteral("files/slow.bin"), QStringLiteral("慢.bin"), 5000));
    dialog()->actions()->clickFile(MCChatRow::fromMessage(message));
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(QStringLiteral("下载速度过慢，已停止，请稍后重试")); }, 30000))
        << huds.seen().toStdString();
    EXPECT_FALSE(dialog()->actions()->fileProgress(QStringLiteral("4001")).has_value()) << "no bar left behind";
}

TEST_F(ChatSendTest, MenuActionsCopyDeleteAndRevokeWindow)
{
    ASSERT_TRUE(openFrame());
    input()->textView()->setPlainText(QStringLiteral("撤回我"));
    ASSERT_TRUE(input()->sendCurrentText());
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] { return dialog()->model()->messageCount() == 2 && dialog()->model()->messageAt(1).sendState == MCSendState::Sent; },
        kWaitMs));
    const int row = MCChatRules::cellRowOf(1);
    const QDateTime sentAt = dialog()->model()->messageAt(1).serverTime;
    const auto titles = [&] {
        QMenu menu;
        dialog()->fillMessageMenu(&menu, row);
        QStringList out;
        for (QAction* action : menu.actions()) {
            out.append(action->data().toString());
        }
        return out;
    };
    MCChatDialogSender::setClockForTests([&] { return sentAt.addSecs(179); });
    EXPECT_TRUE(titles().contains(QStringLiteral("撤回")));
    MCChatDialogSender::setClockForTests([&] { return sentAt.addSecs(180); });
    EXPECT_FALSE(titles().contains(QStringLiteral("撤回")));
    QMenu none;
    dialog()->fillMessageMenu(&none, MCChatRules::separatorRowOf(1));
    EXPECT_TRUE(none.isEmpty()) << "a separator row has no menu";

    dialog()->runMessageMenuAction(QStringLiteral("复制"), row);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("撤回我"));

    observe(kNotifyMessageUpdated);
    const QString msgId = dialog()->model()->messageAt(1).msgId;
    dialog()->runMessageMenuAction(QStringLiteral("删除"), row);
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return dialog()->model()->messageCount() == 1; }, kWaitMs));
    EXPECT_EQ(rows(msgId), 0);
    EXPECT_GE(count(kNotifyMessageUpdated), 1) << "the newest message went: the list refreshes its preview";
}

// A message's menu acts on the message it was opened on, wherever its row is by the time an item
// is chosen: rows move while a menu is open (a late arrival, a row above deleted, the message
// itself sent or deleted meanwhile). Three failed texts A, B and C; the menu is opened on B.
TEST_F(ChatSendTest, AMessageMenuActsOnItsMessageWhereverTheRowsMoved)
{
    ASSERT_TRUE(openFrame());
    enum class Meanwhile { LateArrivalAbove, RowAboveDeleted, SentMeanwhile, DeletedMeanwhile };
    const struct {
        const char* name;
        Meanwhile meanwhile;
        const char* item;
        bool bGone; // B's row deleted at the end
        int bSends; // B's frames after its failed first attempt
    } cases[] = {
        { "delete, a late arrival above", Meanwhile::LateArrivalAbove, "删除", true, 0 },
        { "delete, the row above deleted", Meanwhile::RowAboveDeleted, "删除", true, 0 },
        { "delete, deleted meanwhile", Meanwhile::DeletedMeanwhile, "删除", true, 0 },
        { "resend, a late arrival above", Meanwhile::LateArrivalAbove, "重发", false, 1 },
        { "resend, the row above deleted", Meanwhile::RowAboveDeleted, "重发", false, 1 },
        { "resend, sent meanwhile", Meanwhile::SentMeanwhile, "重发", false, 1 },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // A, B and C fail: the server refuses them.
        ChatService::setSendAnswer(server, ChatService::SendAnswer::Fail);
        QStringList texts;
        for (const char* name : { "A", "B", "C" }) {
            texts.append(QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(round));
            input()->textView()->setPlainText(texts.constLast());
            ASSERT_TRUE(input()->sendCurrentText());
        }
        const auto find = [&](const QString& text) -> MCMessagePtr {
            for (int i = 0; i < dialog()->model()->messageCount(); ++i) {
                const MCChatRow& row = dialog()->model()->messageAt(i);
                if (row.text == text) {
                    return row.message;
                }
            }
            return nullptr;
        };
        const auto failed = [&](const QString& text) {
            const MCMessagePtr m = find(text);
            return m && m->msgSendState() == MCSendState::Failed;
        };
        ASSERT_TRUE(corvanel::test::waitUntil(
            [&] { return failed(texts[0]) && failed(texts[1]) && failed(texts[2]); }, kWaitMs));
        ChatService::setSendAnswer(server, ChatService::SendAnswer::Echo);
        const MCMessagePtr a = find(texts[0]);
        const MCMessagePtr b = find(texts[1]);
        // Unsent, a message's id is its mark on the link.
        const QString bId = b->msgIdString();
        const QString bMark = bId;
        const auto framesOf = [&](const QString& mark) {
            const auto all = sent();
            return int(std::count_if(all.cbegin(), all.cend(), [&](const auto& f) { return f.markId == mark; }));
        };
        const auto deleted = [&] {
            QStringList ids;
            for (const auto& frame : server.frames(corvanel::testserver::FrameDirection::FromClient, QStringLiteral("APP2PORTAL"))) {
                if (frame.json.value(QStringLiteral("operateType")).toString() == QLatin1String("DELETEMSG")) {
                    ids.append(frame.json.value(QStringLiteral("userMsgId")).toString());
                }
            }
            return ids;
        };
        const int bFramesBefore = framesOf(bMark);
        const int framesBefore = int(sent().size());
        const QStringList deletedBefore = deleted();
        const int lateBefore = dialog()->model()->messageCount();

        const int bRow = dialog()->model()->cellRowOfMessage(bId);
        ASSERT_GT(bRow, 0);
        MCChatTableView* table = dialog()->tableView();
        table->scrollTo(dialog()->model()->index(bRow));
        const QPoint at = table->visualRect(dialog()->model()->index(bRow)).center();
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            QPointer<QMenu> menu;
            if (!corvanel::test::waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, kWaitMs)) {
                return;
            }
            const auto close = qScopeGuard([&] {
                if (menu && menu->isVisible()) {
                    menu->close();
                }
            });
            switch (c.meanwhile) {
            case Meanwhile::LateArrivalAbove: {
                // An arrival older than everything shown sorts above B.
                const qint64 older = a->serverTime().addSecs(-3600).toMSecsSinceEpoch();
                ASSERT_GT(ChatService::deliver(server, session.userId,
                              { { QStringLiteral("senderId"), QStringLiteral("u1003") }, { QStringLiteral("target"), session.userId },
                                  { QStringLiteral("msgType"), 10 }, { QStringLiteral("contentType"), QStringLiteral("TEXT_PLAIN") },
                                  { QStringLiteral("content"), QStringLiteral("迟到-%1").arg(round) },
                                  { QStringLiteral("timeStamp"), older } }),
                    0);
                ASSERT_TRUE(corvanel::test::waitUntil(
                    [&] { return dialog()->model()->messageCount() == lateBefore + 1 && dialog()->model()->cellRowOfMessage(bId) == bRow + 2; },
                    kWaitMs));
                break;
            }
            case Meanwhile::RowAboveDeleted:
                dialog()->runMessageMenuAction(QStringLiteral("删除"), dialog()->model()->cellRowOfMessage(a->msgIdString()));
                ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog()->model()->cellRowOfMessage(bId) == bRow - 2; }, kWaitMs));
                break;
            case Meanwhile::SentMeanwhile:
                dialog()->runMessageMenuAction(QStringLiteral("重发"), bRow);
                ASSERT_TRUE(corvanel::test::waitUntil([&] {
                    const MCMessagePtr now = find(texts[1]);
                    return now && now->msgSendState() == MCSendState::Sent;
                }, kWaitMs));
                break;
            case Meanwhile::DeletedMeanwhile:
                dialog()->runMessageMenuAction(QStringLiteral("删除"), bRow);
                ASSERT_TRUE(corvanel::test::waitUntil([&] { return !find(texts[1]); }, kWaitMs));
                break;
            }
            if (!menu) {
                ADD_FAILURE() << "menu gone";
                return;
            }
            for (QAction* action : menu->actions()) {
                if (action->data().toString() == QString::fromUtf8(c.item)) {
                    chosen = true;
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
        });
        emit table->customContextMenuRequested(at);
        ASSERT_TRUE(chosen) << "B's menu offered " << c.item;

        // B's own frames: one more only for a resend not made already.
        if (c.bSends > 0) {
            ASSERT_TRUE(corvanel::test::waitUntil([&] { return framesOf(bMark) == bFramesBefore + c.bSends; }, kWaitMs));
            ASSERT_TRUE(corvanel::test::waitUntil([&] {
                const MCMessagePtr now = find(texts[1]);
                return now && now->msgSendState() == MCSendState::Sent;
            }, kWaitMs));
        }
        EXPECT_EQ(framesOf(bMark), bFramesBefore + c.bSends);
        EXPECT_EQ(int(sent().size()), framesBefore + c.bSends) << "nothing else was sent";
        // The server hears of deletions of B (and of A, deleted by the test) only.
        QStringList expectDeleted = deletedBefore;
        if (c.meanwhile == Meanwhile::RowAboveDeleted) {
            expectDeleted.append(a->msgIdString());
        }
        if (c.bGone) {
            expectDeleted.append(bId);
            EXPECT_TRUE(corvanel::test::waitUntil([&] { return !find(texts[1]); }, kWaitMs));
        }
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return deleted() == expectDeleted; }, kWaitMs))
            << deleted().join(u',').toStdString();
        EXPECT_EQ(rows(bId) + rows(QString::number(ChatService::serverIdForMarkId(server, bMark))), c.bGone ? 0 : 1);
        EXPECT_TRUE(find(texts[2])) << "C stays";
        EXPECT_EQ(find(texts[0]) != nullptr, c.meanwhile != Meanwhile::RowAboveDeleted) << "A stays unless the test deleted it";
    }
}

TEST_F(ChatSendTest, DraftsRoundTripAndMentionsTakeReturn)
{
    ASSERT_TRUE(openFrame());
    input()->textView()->setPlainText(QStringLiteral("还没写完"));
    observe(kNotifyDialogListDraftChanged);
    frame->hide();
    EXPECT_EQ(count(kNotifyDialogListDraftChanged), 1);
    EXPECT_EQ(MCChatBiz::findConversationById(QStringLiteral("prv_u1003"))->draft(), QStringLiteral("还没写完"));
    const MCConversationPtr conversation = frame->conversation();
    frame.reset();

    frame = std::make_unique<MCChatPrivateFrameVC>(MCChatBiz::findConversationById(QStringLiteral("prv_u1003")));
    observe(kNotifyMessageUpdated);
    frame->show();
    EXPECT_EQ(input()->textView()->toPlainText(), QStringLiteral("还没写完"));
    EXPECT_TRUE(MCChatBiz::findConversationById(QStringLiteral("prv_u1003"))->draft().isEmpty());
    EXPECT_GE(count(kNotifyMessageUpdated), 1);

    // Mentions: "@" opens the popup; Return picks and sends nothing.
    MCChatTextView* text = input()->textView();
    text->clear();
    text->setAllMembers({ member(QStringLiteral("u2001"), QStringLiteral("张伟")), member(QStringLiteral("u2002"), QStringLiteral("王伟")),
        member(session.userId, QStringLiteral("我自己")) });
    text->setFocus();
    const int before = int(sent().size());
    typeText(text, QStringLiteral("@"));
    ASSERT_TRUE(input()->suggestionsController()->isOpen());
    EXPECT_EQ(input()->suggestionsController()->suggestions().size(), 3) << "two members and everyone, not me";
    typeText(text, QStringLiteral("王"));
    ASSERT_EQ(input()->suggestionsController()->suggestions().size(), 2);
    QTest::keyClick(text, Qt::Key_Down);
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(MCChatMention::withoutMarks(*text->document())->toPlainText(), QStringLiteral("@全体成员 "));
    EXPECT_FALSE(input()->suggestionsController()->isOpen());
    typeText(text, QStringLiteral("x"));
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_FALSE(input()->suggestionsController()->isOpen());
    EXPECT_EQ(int(sent().size()), before);
}

// A name picked after "@" is shown isolated, so a right-to-left override in it cannot turn
// what is typed after it around; what goes out, what is kept as a draft and what is copied
// hold the name as it stands.
TEST_F(ChatSendTest, APickedNameIsShownIsolatedAndLeavesAsItStands)
{
    ASSERT_TRUE(openFrame());
    const QString name = QStringLiteral("午餐\u202E小分队");
    const QString typed = QStringLiteral("@") + name + QStringLiteral(" ok");
    MCChatTextView* text = input()->textView();
    text->setAllMembers({ member(QStringLiteral("u2001"), name) });
    text->setFocus();
    const auto mention = [&] {
        text->clear();
        typeText(text, QStringLiteral("@"));
        ASSERT_TRUE(input()->suggestionsController()->isOpen());
        QTest::keyClick(text, Qt::Key_Return); // the member, first in the list
        typeText(text, QStringLiteral("ok"));
    };

    mention();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(text->toPlainText(), QStringLiteral("@") + IsolatedText::isolated(name) + QStringLiteral(" ok"));
    const QStringList lines = corvanel::test::DrawnText::linesOf(text).filter(QStringLiteral("ok"));
    ASSERT_EQ(lines.size(), 1);
    const QString line = lines.first();
    EXPECT_EQ(line.count(IsolatedText::kFirstStrongIsolate), 1) << line.toStdString();
    EXPECT_LT(line.indexOf(IsolatedText::kFirstStrongIsolate), line.indexOf(QStringLiteral("午餐"))) << line.toStdString();
    EXPECT_LT(line.indexOf(IsolatedText::kPopDirectionalIsolate), line.indexOf(QStringLiteral("ok"))) << line.toStdString();

    text->selectAll();
    text->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), typed);
    QTextCursor end = text->textCursor();
    end.movePosition(QTextCursor::End);
    text->setTextCursor(end);

    const int before = int(sent().size());
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return int(sent().size()) == before + 1; }, kWaitMs));
    EXPECT_EQ(sent().last().text, typed) << "the mention the others' clients look for";
    EXPECT_TRUE(corvanel::test::waitUntil(
        [&] { return dialog()->model()->messageCount() > 0 && dialog()->model()->messageAt(dialog()->model()->messageCount() - 1).text == typed; },
        kWaitMs))
        << "kept as typed";

    mention();
    ASSERT_FALSE(HasFatalFailure());
    frame->hide();
    EXPECT_EQ(MCChatBiz::findConversationById(QStringLiteral("prv_u1003"))->draft(), typed);
}

// A right-to-left name typed by hand after "@", while it filters the mention list or never
// picked, is a name as a picked one is: the line reads in the direction of the words around it,
// as the sent bubble does, and the list stays at the caret beside the "@" rather than jumping to
// the far edge with a line turned round.
TEST_F(ChatSendTest, ANameTypedAfterTheAtLeavesTheLineToTheWordsAroundIt)
{
    ASSERT_TRUE(openFrame());
    const QString arabic // محمد علي حسن
        = QStringLiteral("\u0645\u062D\u0645\u062F \u0639\u0644\u064A \u062D\u0633\u0646");
    const QString hebrew // דוד כהן לוי
        = QStringLiteral("\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF \u05DC\u05D5\u05D9");
    MCChatTextView* text = input()->textView();
    text->setAllMembers({ member(QStringLiteral("u2001"), arabic), member(QStringLiteral("u2002"), hebrew) });
    text->setFocus();
    const auto laidOut = [&] {
        text->document()->documentLayout()->documentSize();
        const QTextBlock block = text->document()->firstBlock();
        return block.layout() ? block.layout()->textOption().textDirection() : Qt::LayoutDirectionAuto;
    };
    const struct {
        const char* name;
        QString words; // typed first; the caret then goes to the start of the line
        QString typed; // after "@", by hand
        QString after; // typed after it
        bool filtering; // the mention list is open
    } cases[] = {
        { "filteringBeforeLatinWords", QStringLiteral(" please check"), arabic.left(3), QString(), true },
        { "filteringBeforeChineseWords", QStringLiteral(" \u8BF7\u67E5\u770B"), hebrew.left(2), QString(),
            true },
        { "typedWholeThenLatinWords", QString(), arabic, QStringLiteral(" please check"), false },
        { "typedWholeThenChineseWords", QString(), hebrew, QStringLiteral(" \u8BF7\u67E5\u770B"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text->clear();
        typeText(text, c.words);
        QTest::keyClick(text, Qt::Key_Home);
        typeText(text, QStringLiteral("@") + c.typed + c.after);
        EXPECT_EQ(MCChatMention::withoutMarks(*text->document())->toPlainText(),
            QStringLiteral("@") + c.typed + c.after + c.words);
        EXPECT_EQ(laidOut(), Qt::LeftToRight);
        ASSERT_EQ(input()->suggestionsController()->isOpen(), c.filtering);
        if (c.filtering) {
            EXPECT_EQ(input()->suggestionsController()->suggestions().size(), 2) << "the member and everyone";
            // The "@" starts the line at the left: the list opens just right of it.
            const int fromLeft = input()->suggestionsController()->x() - text->mapToGlobal(QPoint(0, 0)).x();
            EXPECT_LT(fromLeft, text->width() / 4) << fromLeft << " of " << text->width();
        }
        QTest::keyClick(text, Qt::Key_Escape);
    }
}

TEST_F(ChatSendTest, ButtonRowsFollowTheConversationAndWhisperMode)
{
    ASSERT_TRUE(openFrame());
    EXPECT_EQ(input()->toolButtonTips(), (QStringList { "附件", "表情", "图片", "屏幕截图", "悄悄话" }));
    EXPECT_FALSE(input()->historyButton()->isHidden());
    observe(kNotifyTurnOnSecretMode);
    QTest::mouseClick(input()->toolButton(QStringLiteral("悄悄话")), Qt::LeftButton);
    EXPECT_EQ(count(kNotifyTurnOnSecretMode), 1);
    EXPECT_EQ(input()->toolButtonTips(), (QStringList { "表情", "图片" }));
    EXPECT_TRUE(input()->historyButton()->isHidden());
    dialog()->turnOffSecretMode();
    EXPECT_EQ(input()->toolButtonTips(), (QStringList { "附件", "表情", "图片", "屏幕截图", "悄悄话" }));

    // Pasting a finished screenshot lays the picture into the text.
    QImage shot(30, 20, QImage::Format_RGB32);
    shot.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(shot);
    input()->textView()->clear();
    input()->historyButton()->setFocusPolicy(Qt::StrongFocus);
    input()->historyButton()->setFocus(); // the keyboard elsewhere, as while the capture window had it
    ASSERT_FALSE(input()->textView()->hasFocus());
    corvanel::NotificationCenter::defaultCenter().post(kNotifyScreenSnapFinishedAndWrite2Pasteboard);
    EXPECT_TRUE(input()->textView()->hasFocus()) << "typing goes on in the text";
    MCChatSplit split;
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] { return (split = MCChatSendRules::splitRichText(*input()->textView()->document())).pieces.size() == 1; },
        kWaitMs));
    EXPECT_EQ(split.pieces[0].kind, MCChatSendPiece::Kind::Image);
    EXPECT_TRUE(split.pieces[0].path.startsWith(cache.path())) << "kept under our own name in our cache";
    EXPECT_FALSE(QImage(split.pieces[0].path).isNull());
}

// Pasting a photo holds nothing: its file is written on a picture worker, and the picture is
// laid in where it was pasted, before what was typed after it; an input gone meanwhile leaves
// no file behind.
TEST_F(ChatSendTest, APastedPhotoIsWrittenOnAWorkerAndLaidInWhereItWasPasted)
{
    ASSERT_TRUE(openFrame());
    const QImage photo = QImage::fromData(corvanel::test::phonePhoto(QColor(40, 120, 200), QSize(2133, 1600)));
    ASSERT_FALSE(photo.isNull());
    const QByteArray photoPng = corvanel::test::pngOf(Qt::magenta, QSize(640, 480));
    const auto pastedFiles = [&] { return QDir(cache.path()).entryList({ QStringLiteral("Paste_*") }, QDir::Files); };
    const struct {
        const char* name;
        std::function<QMimeData*()> clip;
        QSize size;
    } cases[] = {
        // A screenshot of our own: a picture to encode.
        { "ourPicture",
            [&] {
                auto* mime = new QMimeData;
                mime->setImageData(photo);
                return mime;
            },
            photo.size() },
        // Another program's picture: a file's bytes.
        { "anotherProgramsPng",
            [&] {
                auto* mime = new QMimeData;
                mime->setData(QStringLiteral("image/png"), photoPng);
                return mime;
            },
            QSize(640, 480) },
    };
    MCChatTextView* text = input()->textView();
    text->setFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text->clear();
        typeText(text, QStringLiteral("看"));
        QGuiApplication::clipboard()->setMimeData(c.clip());
        {
            corvanel::test::PictureWorkersHeld workers;
            QElapsedTimer held;
            held.start();
            text->paste(); // returns with every picture worker held
            // Encoding the photo takes over a second; the window may not wait for it (the
            // bound leaves room for a loaded machine).
            EXPECT_LT(held.elapsed(), 250);
            typeText(text, QStringLiteral("这张"));
            EXPECT_EQ(text->toPlainText(), QStringLiteral("看这张")) << "the picture comes once its file stands";
        }
        const QString withPicture = QStringLiteral("看") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral("这张");
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return text->toPlainText() == withPicture; }, kWaitMs))
            << text->toPlainText().toStdString();
        EXPECT_EQ(text->textCursor().position(), withPicture.size()) << "the caret stays after what was typed";
        const MCChatSplit split = MCChatSendRules::splitRichText(*text->document());
        ASSERT_EQ(split.pieces.size(), 2);
        EXPECT_EQ(split.pieces[0].kind, MCChatSendPiece::Kind::Image);
        EXPECT_TRUE(split.pieces[0].path.startsWith(cache.path())) << "kept under our own name in our cache";
        EXPECT_EQ(QImage(split.pieces[0].path).size(), c.size);
        EXPECT_EQ(RichTextUtil::stringFromAttributedString(*split.pieces[1].text), QStringLiteral("看这张"));
    }
    text->clear();
    const int kept = int(pastedFiles().size());

    // The chat closes while the picture is being written: its file goes.
    QGuiApplication::clipboard()->setMimeData(cases[0].clip());
    {
        corvanel::test::PictureWorkersHeld workers;
        input()->textView()->paste();
        frame.reset();
    }
    ASSERT_TRUE(corvanel::Dispatch::waitForGlobal(kWaitMs));
    EXPECT_EQ(pastedFiles().size(), kept + 1) << "written, not yet seen to";
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return pastedFiles().size() == kept; }, kWaitMs));
}

// A group's history is paged from the server as a private chat's is: its button stays.
TEST_F(ChatSendTest, AGroupRowHasTheVoteAndKeepsTheHistoryButton)
{
    ASSERT_TRUE(openGroupFrame(2001));
    EXPECT_EQ(input()->toolButtonTips(), (QStringList { "附件", "表情", "图片", "屏幕截图", "投票" }));
    EXPECT_FALSE(input()->historyButton()->isHidden());
}

// A picture sent in a group joins the group's shared files as a picture: its name and address
// keep the picture's extension, by which the shared-files list knows the kind.
TEST_F(ChatSendTest, APictureSentInAGroupIsSharedAsAPicture)
{
    ASSERT_TRUE(openGroupFrame(2001));
    auto* mime = new QMimeData;
    mime->setUrls({ QUrl::fromLocalFile(writePicture(files.filePath(QStringLiteral("看板.png")))) });
    QGuiApplication::clipboard()->setMimeData(mime);
    input()->textView()->paste();
    ASSERT_TRUE(input()->sendCurrentText());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !sent().isEmpty(); }, kWaitMs));
    ASSERT_EQ(sent().last().contentType, QStringLiteral("PIC"));

    QList<MCFileRecord> pictures;
    bool answered = false;
    MCGroupBiz::groupShareFiles(2001,
        [&](bool success, const QString&, const QList<MCFileRecord>&, const QList<MCFileRecord>&,
            const QList<MCFileRecord>& shown, const QList<MCFileRecord>&) {
            EXPECT_TRUE(success);
            // The group's other pictures are the server's own.
            for (const MCFileRecord& picture : shown) {
                if (picture.fileURL.path().contains(QLatin1String("storage/file/download/"))) {
                    pictures.append(picture);
                }
            }
            answered = true;
        });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return answered; }, kWaitMs));
    ASSERT_EQ(pictures.size(), 1);
    // The name the picture went up under (the client sends pictures as JPEG) ends the address.
    const QString suffix = QFileInfo(pictures.first().displayName).suffix();
    EXPECT_EQ(suffix, QStringLiteral("jpg")) << pictures.first().displayName.toStdString();
    EXPECT_TRUE(pictures.first().fileURL.path().endsWith(QLatin1Char('.') + suffix)) << pictures.first().fileURL.toString().toStdString();
    EXPECT_EQ(MCGroupSharedFileModel::fileKind(pictures.first()), MCFileMessageBody::FileTypePicture);
    // The address still serves the picture.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(pictures.first().fileURL)));
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return reply->isFinished(); }, kWaitMs));
    EXPECT_FALSE(QImage::fromData(reply->readAll()).isNull());
}

// A phone photo is read, scaled and written out on a worker, not while the chat waits; what
// is sent after it still goes after it, and one that is no picture goes as a file in its place.
TEST_F(ChatSendTest, APhonePhotoIsReadiedOnAWorkerAndKeepsItsPlaceBeforeWhatFollows)
{
    ASSERT_TRUE(openFrame());
    const QString photo = writeFile(files.filePath(QStringLiteral("手机.jpg")), corvanel::test::phonePhoto());
    const QString notPicture = writeFile(files.filePath(QStringLiteral("假的.jpg")), QByteArray(3000, 'x'));
    const QString document = writeFile(files.filePath(QStringLiteral("notes.txt")), QByteArray(2000, 'n'));
    const int before = int(sent().size());

    MCChatDialogSender* sender = dialog()->sender();
    sender->sendImageMessage(QUrl::fromLocalFile(photo));
    EXPECT_FALSE(sender->uploadRunning()) << "the photo was read while the chat waited";
    EXPECT_EQ(sender->pendingUploads(), 1) << "its place is held";
    QTextDocument text;
    text.setPlainText(QStringLiteral("拍得不错"));
    sender->sendTextMessage(text);
    sender->sendImageMessage(QUrl::fromLocalFile(notPicture));
    sender->sendFileMessage(QUrl::fromLocalFile(document));

    // Once all four frames are in, in the order the server read them: nothing overtook the photo
    // while it was readied.
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return sent().size() >= before + 4; }, 4 * kWaitMs));
    QStringList kinds;
    for (int i = before; i < sent().size(); ++i) {
        kinds.append(sent().at(i).contentType);
    }
    EXPECT_EQ(kinds, (QStringList { "PIC", "TEXT_CYBER_AES", "ANNEX", "ANNEX" })) << "nothing overtakes the photo: "
                                                                                  << kinds.join(QLatin1Char(',')).toStdString();

    // The message names the photo's own size; what went up is a copy no larger than 1920.
    std::shared_ptr<MCImageMessageBody> image;
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] {
            for (int i = 0; i < dialog()->model()->messageCount(); ++i) {
                const MCChatRow& row = dialog()->model()->messageAt(i);
                if (row.mimeType == MCMimeType::Image && row.sendState == MCSendState::Sent) {
                    image = row.message->bodyAs<MCImageMessageBody>();
                }
            }
            return image != nullptr;
        },
        kWaitMs));
    EXPECT_EQ(image->imageSize(), QSizeF(4032, 3024));
    EXPECT_EQ(QImage::fromData(fetch(image->fileURL())).size(), QSize(1920, 1440));
    QStringList names;
    for (int i = 0; i < dialog()->model()->messageCount(); ++i) {
        if (const auto file = dialog()->model()->messageAt(i).message->bodyAs<MCFileMessageBody>();
            file && dialog()->model()->messageAt(i).mimeType == MCMimeType::File) {
            names.append(file->displayName());
        }
    }
    names.sort();
    EXPECT_EQ(names, (QStringList { "notes.txt", "假的.jpg" }));
}

// The server takes no message for a group its owner dismissed: the chat shows the send as
// failed and says why in the server's words.
TEST_F(ChatSendTest, ADismissedGroupRefusesTheMessageAndTheChatSaysWhy)
{
    corvanel::testserver::Group owned;
    owned.id = QStringLiteral("3301");
    owned.name = QStringLiteral("临时小组");
    owned.ownerId = session.userId;
    owned.memberIds = { session.userId, QStringLiteral("u1004"), QStringLiteral("u1005") };
    owned.adminIds = { session.userId };
    server.company().groups.append(owned);
    bool dismissed = false;
    MCGroupBiz::dismissGroupWithGroupId(3301, [&](bool success, const QString&) { dismissed = success; });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return dismissed; }, kWaitMs));

    ASSERT_TRUE(openGroupFrame(3301));
    input()->textView()->setFocus();
    input()->textView()->setPlainText(QStringLiteral("还有人吗"));
    QTest::keyClick(input()->textView(), Qt::Key_Return);
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] {
            const int n = dialog()->model()->messageCount();
            return n > 0 && dialog()->model()->messageAt(n - 1).sendState == MCSendState::Failed;
        },
        kWaitMs));
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent().first().form.value(QStringLiteral("target")).toString(), QStringLiteral("3301"));
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(QStringLiteral("该群已解散")); }, kWaitMs)) << huds.seen().toStdString();
}

TEST_F(ChatSendTest, RefusalsSayWhyInTheErrorHud)
{
    ASSERT_TRUE(openFrame());
    // The directory knows nobody here: no callee has a number.
    dialog()->startTelephone(301);
    EXPECT_TRUE(visibleHudTexts().contains(QStringLiteral("用户均没有登记电话，无法发起呼叫"))) << visibleHudTexts().join('|').toStdString();
    FNHUD::hide();
    input()->textView()->setPlainText(QStringLiteral("  "));
    EXPECT_FALSE(input()->sendCurrentText());
    EXPECT_TRUE(visibleHudTexts().contains(QStringLiteral("不能发送空白内容"))) << visibleHudTexts().join('|').toStdString();
    FNHUD::hide();
}

// ---- message actions that reach other screens and the server -------------------------------------

namespace {

// The text of the last sent message, once the server confirmed it; its row in the table.
int sendAndConfirm(MCChatInputVC* input, MCChatDialogVC* dialog, const QString& text)
{
    input->textView()->setPlainText(text);
    if (!input->sendCurrentText()) {
        return -1;
    }
    const bool confirmed = corvanel::test::waitUntil(
        [&] {
            const int n = dialog->model()->messageCount();
            return n > 0 && dialog->model()->messageAt(n - 1).text == text
                && dialog->model()->messageAt(n - 1).sendState == MCSendState::Sent;
        },
        10000);
    return confirmed ? MCChatRules::cellRowOf(dialog->model()->messageCount() - 1) : -1;
}

QList<ChatService::ReceivedChat> sentTo(const QList<ChatService::ReceivedChat>& frames, const QString& target)
{
    QList<ChatService::ReceivedChat> out;
    for (const auto& frame : frames) {
        if (frame.form.value(QStringLiteral("target")).toString() == target) {
            out.append(frame);
        }
    }
    return out;
}

} // namespace

TEST_F(ChatSendTest, ForwardPicksThroughThePickerAndSkipsTheUser)
{
    ASSERT_TRUE(openFrame());
    const int row = sendAndConfirm(input(), dialog(), QStringLiteral("请转给大家"));
    ASSERT_GT(row, 0);
    dialog()->runMessageMenuAction(QStringLiteral("转发"), row);
    ASSERT_TRUE(MCSelectWC::current());
    EXPECT_EQ(MCSelectWC::title(), QStringLiteral("转发"));
    EXPECT_EQ(MCSelectWC::maxCount(), 10);
    EXPECT_EQ(MCSelectWC::getModules(), (QStringList { "sys_3", "sys_2", "sys_5" }));
    EXPECT_EQ(MCSelectWC::excludeEmployIds(), QStringList { session.userId });
    EXPECT_EQ(MCSelectWC::excludeErrMsg(), QStringLiteral("不能选择自己"));

    // The user slipped into the pick (the picker refuses it; the helper skips it as well).
    MCSelectWC::finishSelectedWithItems({ { EmployEntity::dummyEmploy(QStringLiteral("u1004")), nullptr },
        { EmployEntity::dummyEmploy(session.userId), nullptr } });
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return !sentTo(sent(), QStringLiteral("u1004")).isEmpty(); }, kWaitMs));
    EXPECT_EQ(sentTo(sent(), QStringLiteral("u1004")).first().text, QStringLiteral("请转给大家"));
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(QStringLiteral("已转发")); }, kWaitMs)) << huds.seen().toStdString();
    EXPECT_TRUE(sentTo(sent(), session.userId).isEmpty()) << "no copy to oneself";
    FNHUD::hide();
}

TEST_F(ChatSendTest, CollectSaysWhetherTheServerKeptIt)
{
    ASSERT_TRUE(openFrame());
    const int row = sendAndConfirm(input(), dialog(), QStringLiteral("值得收藏"));
    ASSERT_GT(row, 0);
    const QString path = QStringLiteral("vclient/msg/addCollection");
    const struct {
        const char* name;
        std::optional<HttpReply> reply;
        QString hud;
    } cases[] = {
        { "kept", std::nullopt, QStringLiteral("收藏成功!") },
        { "refused", HttpReply::failure(QStringLiteral("已经收藏过了")), QStringLiteral("已经收藏过了") },
    };
    for (const auto& c : cases) {
        FNHUD::hide();
        huds.clear();
        if (c.reply) {
            server.enqueueReply(path, *c.reply);
        }
        const int before = server.requestCount(path);
        dialog()->runMessageMenuAction(QStringLiteral("收藏"), row);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return server.requestCount(path) > before; }, kWaitMs)) << c.name;
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(c.hud); }, kWaitMs))
            << c.name << ": " << huds.seen().toStdString();
    }
    FNHUD::hide();
}

TEST_F(ChatSendTest, CreatingAGroupFromAPrivateChatStartsWithThePeer)
{
    C2Biz::addTempEmploy(EmployEntity::employWithId(QStringLiteral("u1003"), QStringLiteral("王五"), {}, {}, {}));
    ASSERT_TRUE(openFrame());
    observe(kNotifySidebarShouldHighlightDialog);
    QTest::mouseClick(dialog()->specialButton(), Qt::LeftButton);
    ASSERT_TRUE(MCSelectWC::current());
    EXPECT_EQ(MCSelectWC::getModules(), QStringList { "sys_3" });
    EXPECT_LT(MCSelectWC::maxCount(), 1) << "no limit";
    ASSERT_EQ(MCSelectWC::initValues().size(), 1);
    EXPECT_EQ(MCSelectWC::initValues().first()->employId(), QStringLiteral("u1003"));
    EXPECT_EQ(MCSelectWC::excludeEmployIds(), QStringList { session.userId });

    // The peer alone changes nothing.
    MCSelectWC::finishSelectedWithItems({ { EmployEntity::dummyEmploy(QStringLiteral("u1003")), nullptr } });
    EXPECT_EQ(count(kNotifySidebarShouldHighlightDialog), 0);

    // Someone else alone: a private chat with them.
    QTest::mouseClick(dialog()->specialButton(), Qt::LeftButton);
    ASSERT_TRUE(MCSelectWC::current());
    MCSelectWC::finishSelectedWithItems({ { EmployEntity::dummyEmploy(QStringLiteral("u1004")), nullptr } });
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return count(kNotifySidebarShouldHighlightDialog) == 1; }, kWaitMs));
    EXPECT_TRUE(corvanel::test::waitUntil(
        [&] { return MCChatBiz::findConversationById(QStringLiteral("prv_u1004")) != nullptr; }, kWaitMs));
}

TEST_F(ChatSendTest, TheDiagnosticsTriggerAsksFirstAndThenSendsOnlyTheReport)
{
    ASSERT_TRUE(openFrame());
    const auto confirmBox = [] { return visibleBox(QStringLiteral("debugReportConfirm")); };
    const int before = int(sent().size());

    // Declined: nothing goes, not even the trigger as text.
    input()->textView()->setPlainText(QStringLiteral("*#Trace Bundle"));
    ASSERT_TRUE(input()->sendCurrentText());
    QMessageBox* box = nullptr;
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return (box = confirmBox()) != nullptr; }, kWaitMs));
    box->button(QMessageBox::No)->click();
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return confirmBox() == nullptr; }, kWaitMs));
    EXPECT_EQ(int(sent().size()), before);
    EXPECT_EQ(dialog()->model()->messageCount(), 1);

    // Accepted: one file, the report, whose temporary archive goes once it is uploaded.
    input()->textView()->setPlainText(QStringLiteral("*#trace bundle"));
    ASSERT_TRUE(input()->sendCurrentText());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return (box = confirmBox()) != nullptr; }, kWaitMs));
    box->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return int(sent().size()) == before + 1; }, kWaitMs));
    EXPECT_EQ(sent().last().contentType, QStringLiteral("ANNEX"));
    const auto pieces = server.requests(kPiecePath);
    ASSERT_FALSE(pieces.isEmpty());
    const QString name = pieces.last().param(QStringLiteral("fileName"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^BugReport_Mac_%1_\\d+\\.zip$").arg(session.userId)).match(name).hasMatch())
        << name.toStdString();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog()->model()->messageCount() == 2; }, kWaitMs));
    const auto body = dialog()->model()->messageAt(1).message->bodyAs<MCFileMessageBody>();
    ASSERT_TRUE(body);
    EXPECT_TRUE(corvanel::test::waitUntil(
        [&] { return QDir(MCDebugUtil::reportsFolder()).entryList({ name }, QDir::Files).isEmpty(); },
        kWaitMs))
        << "the temporary archive is removed after the upload";

    // A report that cannot be made says why, not only that it failed: here the reports folder
    // is open to everyone.
    const QString folder = MCDebugUtil::reportsFolder();
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
    huds.clear();
    input()->textView()->setPlainText(QStringLiteral("*#trace bundle"));
    ASSERT_TRUE(input()->sendCurrentText());
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return (box = confirmBox()) != nullptr; }, kWaitMs));
    box->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.seen().contains(folder) && huds.seen().contains(QStringLiteral("0777")); }, kWaitMs))
        << huds.seen().toStdString();
    EXPECT_EQ(int(sent().size()), before + 1) << "nothing more was sent";

    // In a group the same words are ordinary text.
    EXPECT_FALSE(MCChatSendRules::isDiagnosticsTrigger(QStringLiteral("*#trace bundle"), MCChatType::Group));
    EXPECT_FALSE(MCChatSendRules::isDiagnosticsTrigger(QStringLiteral("*#trace bundle "), MCChatType::Private));
}

// ---- calls from the title bar ------------------------------------------------------------------

class ChatCallTest : public ChatSendTest, protected calls_test::FakeCalls {
protected:
    void SetUp() override
    {
        ChatSendTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        signInAndInstall(server.baseUrl().toString(), session.userId, session.token, session.tokenSN);
        auto peer = EmployEntity::employWithId(QStringLiteral("u1003"), QStringLiteral("王五"), {}, {}, QStringLiteral("13900000003"));
        peer->setAgoraId(1003);
        C2Biz::addTempEmploy(peer);
    }
    void TearDown() override
    {
        uninstall();
        CLNAgoraBiz::_stopHeartbeat();
        C2Biz::clearEmployCache();
        ChatSendTest::TearDown();
    }

};

TEST_F(ChatCallTest, VoiceAndVideoStartFromTheTitleBarThroughTheCallController)
{
    ASSERT_TRUE(openFrame());
    const QString startPath = QStringLiteral("caas/action/startCall");
    const struct {
        const char* name;
        bool video;
        QString channel;
        QString window;
    } cases[] = {
        { "voice", false, QStringLiteral("1v1_Audio_u1002_u1003"), QStringLiteral("audio") },
        { "video", true, QStringLiteral("1v1_Video_u1002_u1003"), QStringLiteral("video") },
    };
    for (const auto& c : cases) {
        ops.clear();
        windows.clear();
        const int before = server.requestCount(startPath);
        QTest::mouseClick(c.video ? dialog()->videoButton() : dialog()->audioButton(), Qt::LeftButton);
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return server.requestCount(startPath) > before; }, kWaitMs)) << c.name;
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return XMUtil::isInChat() && !windows.isEmpty(); }, kWaitMs)) << c.name;
        EXPECT_EQ(windows, QStringList { c.window }) << c.name;
        EXPECT_TRUE(ops.contains(QStringLiteral("create app-1"))) << c.name;
        EXPECT_EQ(ops.contains(QStringLiteral("enableVideo")), c.video) << c.name << ": " << ops.join('|').toStdString();
        EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [&](const QString& op) { return op.startsWith(QStringLiteral("joinChannel")) && op.contains(c.channel); }))
            << c.name << ": " << ops.join('|').toStdString();
        ASSERT_TRUE(XMUtil::currentTel()) << c.name;
        ASSERT_TRUE(XMUtil::currentTel()->startupConversation()) << c.name;
        EXPECT_EQ(XMUtil::currentTel()->startupConversation()->conversationId(), QStringLiteral("prv_u1003")) << c.name;

        // A second call while this one runs is refused before anything is asked.
        FNHUD::hide();
        const int during = server.requestCount(startPath);
        QTest::mouseClick(dialog()->audioButton(), Qt::LeftButton);
        EXPECT_TRUE(visibleHudTexts().contains(QStringLiteral("请先中断当前的通话"))) << c.name;
        EXPECT_EQ(server.requestCount(startPath), during) << c.name;
        FNHUD::hide();

        XMUtil::terimateCall();
        for (const auto& engine : std::as_const(engines)) {
            if (engine) {
                engine->completeLeave();
            }
        }
        ASSERT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr && !XMUtil::isInChat(); }, kWaitMs))
            << c.name;
    }

    // The call server refuses: its text shows.
    server.enqueueReply(startPath, HttpReply::failure(QStringLiteral("对方正在通话中")));
    QTest::mouseClick(dialog()->audioButton(), Qt::LeftButton);
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(QStringLiteral("对方正在通话中")); }, kWaitMs))
        << huds.seen().toStdString();
    EXPECT_FALSE(XMUtil::isInChat());
    FNHUD::hide();
}

TEST_F(ChatSendTest, TheFacesButtonOpensOnePickerWhosePickLandsInTheText)
{
    ASSERT_TRUE(openFrame());
    QPushButton* faces = input()->toolButton(QStringLiteral("表情"));
    ASSERT_TRUE(faces);
    QTest::mouseClick(faces, Qt::LeftButton);
    QTest::mouseClick(faces, Qt::LeftButton); // a double click
    const auto pickers = [] {
        int open = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            open += qobject_cast<MCPickFaceVC*>(top) && top->isVisible() ? 1 : 0;
        }
        return open;
    };
    EXPECT_EQ(pickers(), 1);
    ASSERT_TRUE(input()->facePicker());

    input()->textView()->setPlainText(QStringLiteral("好"));
    input()->textView()->moveCursor(QTextCursor::End);
    const QString alt = RichTextUtil::altForfaceName(QStringLiteral("微笑"));
    corvanel::NotificationCenter::defaultCenter().post(kNotifyPickFaceCloseWithFace,
        { { kNotifyKeyImage, QImage(16, 16, QImage::Format_ARGB32) }, { kNotifyKeyAlt, alt } });
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return pickers() == 0; }, kWaitMs)) << "the pick closes the picker";
    EXPECT_EQ(RichTextUtil::stringFromAttributedString(*input()->textView()->document()), QStringLiteral("好[%1]").arg(alt));

    // With no picker open, a pick meant for another input changes nothing here.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyPickFaceCloseWithFace,
        { { kNotifyKeyImage, QImage(16, 16, QImage::Format_ARGB32) }, { kNotifyKeyAlt, alt } });
    EXPECT_EQ(RichTextUtil::stringFromAttributedString(*input()->textView()->document()), QStringLiteral("好[%1]").arg(alt));
}

TEST_F(ChatSendTest, AnEmptyFileChosenWithTheAttachmentToolIsRefusedOverTheChat)
{
    ASSERT_TRUE(openFrame());
    const QString empty = writeFile(files.filePath(QStringLiteral("空.txt")), {});
    const int before = int(sent().size());
    QPushButton* attach = input()->toolButton(QStringLiteral("附件"));
    ASSERT_TRUE(attach);
    QTest::mouseClick(attach, Qt::LeftButton);
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(corvanel::test::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
                panel = dialog;
            }
        }
        return panel != nullptr;
    }, kWaitMs));
    // The panel is still the active window when it reports the choice, as when the user
    // presses its button; it closes right after.
    panel->activateWindow();
    huds.clear();
    emit panel->filesSelected({ empty });
    panel->close();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(QStringLiteral("不能发送空文件")); }, kWaitMs))
        << huds.seen().toStdString();
    EXPECT_EQ(huds.windowOf(QStringLiteral("不能发送空文件")), frame->window()) << "shown where the user looks";
    EXPECT_EQ(sent().size(), before);
}

TEST_F(ChatSendTest, TheInputBarStaysAtTheBottomOfTheFrameAtAnyHeight)
{
    ASSERT_TRUE(openFrame());
    for (const int height : { 600, 760, 900, 480 }) {
        frame->resize(800, height);
        QApplication::processEvents();
        EXPECT_EQ(input()->geometry().bottom(), height - 1) << height;
        EXPECT_LE(input()->height(), 160) << height;
        EXPECT_GE(input()->height(), 100) << height;
        EXPECT_EQ(dialog()->geometry().bottom() + 1, input()->geometry().top() - 1) << height << ": one line between them";
    }
}

TEST_F(ChatSendTest, SaveDownloadsTheFileUnderTheChosenNameKeepingItsExtension)
{
    ASSERT_TRUE(openFrame());
    const QByteArray bytes("第一季度的数字\n");
    dialog()->sender()->sendFileMessage(QUrl::fromLocalFile(writeFile(files.filePath(QStringLiteral("季度.txt")), bytes)));
    ASSERT_TRUE(corvanel::test::waitUntil(
        [&] {
            const int n = dialog()->model()->messageCount();
            return n == 2 && dialog()->model()->messageAt(1).sendState == MCSendState::Sent;
        },
        kWaitMs));
    const auto saveDialog = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
                return dialog;
            }
        }
        return static_cast<QFileDialog*>(nullptr);
    };
    const struct {
        const char* name;
        QString chosen;
        QString written;
    } cases[] = {
        { "no extension", QStringLiteral("副本"), QStringLiteral("副本.txt") },
        { "a trailing dot", QStringLiteral("副本2."), QStringLiteral("副本2.txt") },
        { "its own extension", QStringLiteral("副本3.md"), QStringLiteral("副本3.md") },
    };
    QTemporaryDir target;
    for (const auto& c : cases) {
        FNHUD::hide();
        huds.clear();
        dialog()->runMessageMenuAction(QStringLiteral("保存"), MCChatRules::cellRowOf(1));
        QFileDialog* panel = nullptr;
        ASSERT_TRUE(corvanel::test::waitUntil([&] { return (panel = saveDialog()) != nullptr; }, kWaitMs)) << c.name;
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave) << c.name;
        // Proposed in the user's download folder.
        EXPECT_EQ(panel->selectedFiles().value(0), QDir(corvanel::StandardPaths::downloads()).absoluteFilePath(QStringLiteral("季度.txt")))
            << c.name;
        emit panel->fileSelected(QDir(target.path()).filePath(c.chosen));
        panel->close();
        const QString written = QDir(target.path()).filePath(c.written);
        EXPECT_TRUE(corvanel::test::waitUntil(
            [&] { return QFileInfo(written).size() == bytes.size(); }, kWaitMs))
            << c.name;
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(file.readAll(), bytes) << c.name;
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return huds.saw(QStringLiteral("保存完成！")); }, kWaitMs))
            << c.name << ": " << huds.seen().toStdString();
    }
    FNHUD::hide();
}

// The choosers of pictures and files to send open in the user's Pictures and Documents, never
// in the folder the client was started from; once something was sent from another folder, the
// chooser of that kind opens there.
TEST_F(ChatSendTest, ChoosersForSendingOpenInPicturesOrDocumentsThenWhereTheUserLastChose)
{
    ASSERT_TRUE(openFrame());
    const QDir root = QFileInfo(corvanel::StandardPaths::downloads()).dir();
    ASSERT_TRUE(root.mkpath(QStringLiteral("Pictures")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("Documents")));
    QTemporaryDir elsewhere;
    const auto openChooser = [&](bool pictures) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog*>(top)) {
                top->close();
            }
        }
        pictures ? input()->clickAtInsertPhoto() : input()->clickAtInsertAttachment();
        QFileDialog* panel = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
                panel = dialog;
            }
        }
        return panel;
    };
    const struct {
        const char* name;
        bool pictures;
        QString folder;
    } firstOpen[] = {
        { "pictures", true, root.filePath(QStringLiteral("Pictures")) },
        { "files", false, root.filePath(QStringLiteral("Documents")) },
    };
    for (const auto& c : firstOpen) {
        QFileDialog* panel = openChooser(c.pictures);
        ASSERT_TRUE(panel) << c.name;
        EXPECT_EQ(panel->directory().absolutePath(), QDir(c.folder).absolutePath()) << c.name;
        EXPECT_NE(panel->directory().absolutePath(), QDir::currentPath()) << c.name;
        panel->close();
    }

    // A file sent from elsewhere: the file chooser opens there next time, the picture one not.
    const QString sent = writeFile(QDir(elsewhere.path()).filePath(QStringLiteral("季度.txt")), "第一季度\n");
    QFileDialog* files = openChooser(false);
    ASSERT_TRUE(files);
    emit files->filesSelected({ sent });
    files->close();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return dialog()->model()->messageCount() == 2; }, kWaitMs));
    files = openChooser(false);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->directory().absolutePath(), QDir(elsewhere.path()).absolutePath());
    files->close();
    QFileDialog* pictures = openChooser(true);
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->directory().absolutePath(), QDir(root.filePath(QStringLiteral("Pictures"))).absolutePath());
    pictures->close();
}

// A remembered folder that is gone is passed over; without Pictures or Documents a chooser
// opens at home.
TEST(OpenDialogTest, AFolderThatIsGoneOrMissingFallsBackToHome)
{
    corvanel::test::ScopedTestRoot root;
    const QDir folders = QFileInfo(corvanel::StandardPaths::downloads()).dir();
    EXPECT_EQ(OpenDialog::startFolder(OpenDialog::Kind::Pictures), QDir::homePath()) << "no Pictures folder";
    EXPECT_EQ(OpenDialog::startFolder(OpenDialog::Kind::Documents), QDir::homePath()) << "no Documents folder";
    ASSERT_TRUE(folders.mkpath(QStringLiteral("Documents")));
    {
        QTemporaryDir gone;
        OpenDialog::rememberChosen(OpenDialog::Kind::Documents, QDir(gone.path()).filePath(QStringLiteral("a.txt")));
        EXPECT_EQ(OpenDialog::startFolder(OpenDialog::Kind::Documents), QDir(gone.path()).absolutePath());
    }
    EXPECT_EQ(OpenDialog::startFolder(OpenDialog::Kind::Documents), QDir(folders.filePath(QStringLiteral("Documents"))).absolutePath());
}

// The two hot keys around a capture, with the main window on screen and in the tray. The
// capture key (Alt+Shift+X) comes from inside the client while it shows and from the desktop's
// grab while it is hidden; then the focus key (Alt+Shift+Z) the same way.
TEST_F(ChatSendTest, HotKeysAfterACaptureFollowWhetherTheWindowShows)
{
    ASSERT_TRUE(openFrame());
    ShellEnvironment environment;
    environment.serverURL = server.baseUrl().toString();
    environment.messagePort = server.tcpPort();
    MCHomeWC home { environment };
    ASSERT_TRUE(home.windowDidLoad());
    home.setMinimumSize(0, 0);
    home.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    home.resize(900, 640);
    MCChatPrivateFrameVC* chat = frame.release();
    home.setCentralWidget(chat);
    frame.reset(chat); // the fixture's accessors read it; the window owns it meanwhile
    struct Restore {
        MCHomeWC& home;
        ~Restore()
        {
            MCKeyHelper::sharedInstance().removeMonitor();
            ScreenSnapUtil::sharedInstance().notifyScreenSnapCancel();
            ScreenSnapUtil::sharedInstance().setScreenGrabber({});
            ShellHooks::instance().startScreenSnap = {};
            home.takeCentralWidget()->setParent(nullptr);
        }
    } restore { home };
    ShellHooks::instance().startScreenSnap = [] { ScreenSnapUtil::sharedInstance().snap(); };
    ScreenSnapUtil::sharedInstance().setScreenGrabber([](QScreen* screen) {
        QPixmap picture(screen->geometry().size());
        picture.fill(QColor(200, 100, 50));
        return picture;
    });
    MCKeyHelper& keys = MCKeyHelper::sharedInstance();
    keys.addMonitor();
    constexpr quint32 kAltShift = HotKeyValue::kOption | HotKeyValue::kShift;

    QStringList opened;
    QObject observer;
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyDialogSelectConversationById, &observer,
        [&](const corvanel::Notification& n) { opened.append(n.userInfo.value(kNotifyKeyConversationId).toString()); });

    const struct {
        const char* name;
        bool windowShown;
        bool finish; // else cancelled
    } cases[] = {
        { "shown, finished", true, true },
        { "shown, cancelled", true, false },
        { "hidden, finished", false, true },
        { "hidden, cancelled", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Someone writes, so there is an unread chat for the focus key to open.
        ASSERT_GT(ChatService::deliverText(server, QStringLiteral("u1004"), session.userId, QStringLiteral("开会了")), 0);
        ASSERT_TRUE(corvanel::test::waitUntil([] {
            const MCConversationPtr other = MCChatBiz::findConversationById(QStringLiteral("prv_u1004"));
            return other && other->unreadCount() > 0;
        }, kWaitMs));
        input()->textView()->clear();
        QGuiApplication::clipboard()->clear();
        opened.clear();
        if (c.windowShown) {
            home.show();
            home.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&home));
            QTest::keyClick(input()->textView(), Qt::Key_X, Qt::AltModifier | Qt::ShiftModifier);
        } else {
            home.hide(); // closed to the tray
            keys._procKeyCode(*HotKeyValue::keyCodeForQtKey(Qt::Key_X), kAltShift); // the desktop's grab
        }
        ASSERT_TRUE(corvanel::test::waitUntil([] { return ScreenSnapUtil::sharedInstance().cropView() != nullptr; }, kWaitMs));
        SSCropView* crop = ScreenSnapUtil::sharedInstance().cropView();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(crop->window()));
        if (c.finish) {
            QTest::mousePress(crop, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
            QTest::mouseMove(crop, QPoint(200, 180));
            QTest::mouseRelease(crop, Qt::LeftButton, Qt::NoModifier, QPoint(300, 250));
            ASSERT_TRUE(crop->markupEditor());
            QTest::mouseClick(crop->markupEditor()->okButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(crop, Qt::Key_Escape);
        }
        ASSERT_TRUE(corvanel::test::waitUntil([] { return !ScreenSnapUtil::sharedInstance().isSnapping(); }, kWaitMs));
        if (c.finish) {
            ASSERT_TRUE(corvanel::test::waitUntil([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }, kWaitMs));
        }
        const auto pictureInInput = [&] {
            return MCChatSendRules::splitRichText(*input()->textView()->document()).pieces.size() == 1;
        };
        // A finished capture lands in the chat only when the user can see it.
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return pictureInInput() == (c.finish && c.windowShown); }, kWaitMs));
        EXPECT_EQ(home.isVisible(), c.windowShown) << "a capture alone does not bring the window back";

        if (c.windowShown) {
            home.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&home));
            QTest::keyClick(input()->textView(), Qt::Key_Z, Qt::AltModifier | Qt::ShiftModifier);
            EXPECT_TRUE(corvanel::test::waitUntil([&] { return opened.contains(QStringLiteral("prv_u1004")); }, kWaitMs));
        } else {
            // The first press only brings the window back: no chat is opened behind the user's back.
            keys._procKeyCode(*HotKeyValue::keyCodeForQtKey(Qt::Key_Z), kAltShift);
            EXPECT_TRUE(corvanel::test::waitUntil([&] { return home.isVisible(); }, kWaitMs));
            EXPECT_TRUE(opened.isEmpty()) << opened.join(u',').toStdString();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&home));
            // The second opens the unread chat.
            keys._procKeyCode(*HotKeyValue::keyCodeForQtKey(Qt::Key_Z), kAltShift);
            EXPECT_TRUE(corvanel::test::waitUntil([&] { return opened.contains(QStringLiteral("prv_u1004")); }, kWaitMs));
        }
    }
}
