/*
 * Tests the files helpers on a real disk: cleaning file names, writing and reading JSON, replacing
 * a file whole, removing files and making private folders. Tests that touch the disk get a
 * ScopedTestRoot of their own and build their paths below it. They call a helper, then check its
 * return value together with what Qt or lstat finds on disk afterwards.
 */
#include "TestSupport.h"

#include <platform/Files.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvanel;

TEST(FilesTest, SafeFileNames)
{
    struct Case {
        QString name;
        QString expected;
    };
    // Both kinds of slash become an underscore, so the result is a single path component and the
    // dots in "../secret" can stay. Names that are nothing but "." or ".." get an underscore for
    // each dot, and an empty name gets one. NUL and the bidirectional formatting characters are
    // dropped: with U+202E kept, the name "invoice", U+202E, "fdp.sh" would be displayed as
    // "invoicehs.pdf" although it ends in .sh.
    const QList<Case> cases = {
        {QStringLiteral("avatar.jpg"), QStringLiteral("avatar.jpg")},
        {QStringLiteral("a/b/c.png"), QStringLiteral("a_b_c.png")},
        {QStringLiteral("..\\..\\etc"), QStringLiteral(".._.._etc")},
        {QStringLiteral("../secret"), QStringLiteral(".._secret")},
        {QStringLiteral(""), QStringLiteral("_")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".."), QStringLiteral("__")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("ab")},
        {QStringLiteral("张三.txt"), QStringLiteral("张三.txt")},
        {QStringLiteral("invoice\u202Efdp.sh"), QStringLiteral("invoicefdp.sh")},
        {QStringLiteral("\u2066a\u2069\u202Ab\u202C"), QStringLiteral("ab")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::safeFileName(c.name), c.expected) << c.name.toStdString();
    }
}

TEST(FilesTest, LongNamesAreCutAtCharacterBoundaries)
{
    // 100 three-byte characters and an emoji (a surrogate pair) at the cut.
    const QString han(100, QChar(0x5F20));
    // The first 84 characters take 84 * 3 = 252 bytes and the emoji 4 more, 256 in all. A plain
    // cut at 255 bytes would therefore split the emoji, so it has to go as a whole while the 84
    // characters before it stay.
    const QString name = han.left(84) + QString::fromUtf8("\xF0\x9F\x98\x80") + han;
    const QString safe = files::safeFileName(name);
    EXPECT_LE(safe.toUtf8().size(), 255);
    EXPECT_EQ(QString::fromUtf8(safe.toUtf8()), safe); // no broken sequence
    EXPECT_TRUE(safe.startsWith(han.left(84)));
    // In UTF-16 the emoji is two units; dropping only the second would leave a lone high surrogate
    // at the end.
    EXPECT_FALSE(safe.back().isHighSurrogate());
}

TEST(FilesTest, JsonFilesRoundTripWithoutNullsAndOwnerOnly)
{
    test::ScopedTestRoot root;
    // Neither new nor folder exists yet, so writeJson has to create the parent folders itself.
    const QString path = root.path() + QStringLiteral("/new/folder/cache.json");
    QVariantMap map{{QStringLiteral("name"), QStringLiteral("王芳")},
                    {QStringLiteral("gone"), QVariant::fromValue(nullptr)},
                    {QStringLiteral("list"), QVariantList{1, QVariant::fromValue(nullptr), 2}}};
    ASSERT_TRUE(files::writeJson(path, map));

    const QVariantMap back = files::readJson(path).toMap();
    EXPECT_EQ(back.value(QStringLiteral("name")).toString(), QStringLiteral("王芳"));
    // A null in a map takes its key with it, and a null in a list takes its element, so the
    // three-element list comes back with two.
    EXPECT_FALSE(back.contains(QStringLiteral("gone")));
    EXPECT_EQ(back.value(QStringLiteral("list")).toList().size(), 2);
    // Qt's permission flags use one hexadecimal digit for each class of user, and 0x0077 covers
    // the digits of group and others.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "group or others may read the file";

    // A rewrite replaces the content whole.
    ASSERT_TRUE(files::writeJson(path, QVariantList{QStringLiteral("x")}));
    EXPECT_EQ(files::readJson(path).toList(), QVariantList{QStringLiteral("x")});
    // A file that does not exist gives an invalid QVariant, which a caller can tell apart from an
    // empty map or list.
    EXPECT_FALSE(files::readJson(root.path() + QStringLiteral("/missing.json")).isValid());
}

// Content made piece by piece replaces the file only once all of it went; a writer that gives up
// half-way leaves the old content and no stray file beside it.
TEST(FilesTest, ContentWrittenInPiecesReplacesTheFileOnlyWhole)
{
    test::ScopedTestRoot root;
    const QString path = root.path() + QStringLiteral("/pieces/export.json");
    const struct {
        const char* name;
        bool whole;
        QByteArray after;
    } cases[] = {
        { "every piece written", true, QByteArray("abcabcabc") },
        { "given up after two pieces", false, QByteArray("old") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the same content, so the second does not inherit what the
        // first wrote.
        ASSERT_TRUE(files::writeAtomically(path, QByteArray("old")));
        // The writer's return value decides what happens to the file. In the second case "abcabc"
        // has already gone to out when it returns false, and those six bytes must be thrown away.
        const bool written = files::writeAtomically(path, [&c](QIODevice& out) {
            for (int piece = 0; piece < 3; ++piece) {
                if (piece == 2 && !c.whole) {
                    return false;
                }
                if (out.write("abc") != 3) {
                    return false;
                }
            }
            return true;
        });
        EXPECT_EQ(written, c.whole);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.after);
        // Hidden files are listed too, so a leftover temporary file whose name starts with a dot
        // would also be found.
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("export.json") });
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "group or others may read the file";
    }
}

TEST(FilesTest, RemoveFileNeverRemovesFolders)
{
    test::ScopedTestRoot root;
    const QString folder = root.path() + QStringLiteral("/keep");
    // The folder gets content of its own, so a recursive delete would show up through the missing
    // inner.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    EXPECT_FALSE(files::removeFile(folder));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/inner")));

    const QString file = folder + QStringLiteral("/a.txt");
    ASSERT_TRUE(files::writeAtomically(file, "x"));
    EXPECT_TRUE(files::removeFile(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(files::removeFile(file)); // nothing left is success
}

// A private folder is made owner-only; one planted by someone else (a link, a folder of
// another user, a folder open to all, a file) is refused as it stands and left untouched.
TEST(FilesTest, PrivateFolderIsMadeOwnerOnlyAndAPlantedOneIsRefused)
{
    test::ScopedTestRoot root;
    const QString fresh = root.path() + QStringLiteral("/fresh");
    QString why;
    ASSERT_TRUE(files::ensurePrivateFolder(fresh, &why)) << why.toStdString();
    struct stat info {};
    // lstat describes a link itself and not its target, which the link case below depends on.
    ASSERT_EQ(::lstat(QFile::encodeName(fresh).constData(), &info), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits, so the mode has to be exactly
    // 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(files::ensurePrivateFolder(fresh)); // taken again as it stands

    const QString elsewhere = root.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(files::ensurePrivateFolder(elsewhere));
    struct Case {
        const char* name;
        std::function<void(const QByteArray&)> plant;
        int owner; // -1: the effective user
    };
    // Each entry is wrong in one respect only. The link points to a folder that was itself
    // accepted, so being a link is the sole ground for refusal. Where the mode matters, chmod
    // follows mkdir because the umask filters the mode given to mkdir. The last entry changes the
    // expected owner instead of the real one, so it needs no root rights.
    const QList<Case> cases{
        {"link to an owner-only folder", [&](const QByteArray& at) { ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), at.constData()), 0); }, -1},
        {"folder open to all", [](const QByteArray& at) { ASSERT_EQ(::mkdir(at.constData(), 0700), 0); ASSERT_EQ(::chmod(at.constData(), 0777), 0); }, -1},
        {"folder readable by the group", [](const QByteArray& at) { ASSERT_EQ(::mkdir(at.constData(), 0700), 0); ASSERT_EQ(::chmod(at.constData(), 0750), 0); }, -1},
        {"a file", [](const QByteArray& at) { QFile file(QFile::decodeName(at)); ASSERT_TRUE(file.open(QIODevice::WriteOnly)); }, -1},
        // Another user's folder: its owner differs from whom the caller expects.
        {"folder of another user", [](const QByteArray& at) { ASSERT_EQ(::mkdir(at.constData(), 0700), 0); }, int(::geteuid()) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the index of the case, giving planted-0 to planted-4. It works
        // only while c is a reference into the list; a copy would break it.
        const QString planted = root.path() + QStringLiteral("/planted-") + QString::number(&c - cases.constData());
        const QByteArray native = QFile::encodeName(planted);
        c.plant(native);
        struct stat before {};
        ASSERT_EQ(::lstat(native.constData(), &before), 0);
        // Emptied first, so that a text found afterwards must come from this call.
        why.clear();
        EXPECT_FALSE(files::ensurePrivateFolder(planted, &why, c.owner));
        EXPECT_FALSE(why.isEmpty());
        struct stat after {};
        ASSERT_EQ(::lstat(native.constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << "left as it was";
    }
    if (::geteuid() == 0) {
        // As root a folder can really be given to another user.
        const QString foreign = root.path() + QStringLiteral("/foreign");
        ASSERT_EQ(::mkdir(QFile::encodeName(foreign).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 4242, 4242), 0);
        EXPECT_FALSE(files::ensurePrivateFolder(foreign, &why));
        // The reason must name the actual owner's id, so that whoever reads it can tell whose
        // folder is in the way.
        EXPECT_TRUE(why.contains(QStringLiteral("4242"))) << why.toStdString();
    }
}
