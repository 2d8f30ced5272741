#include "TestSupport.h"

#include <platform/Files.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace corvanel;

TEST(FilesTest, SafeFileNames)
{
    struct Case {
        QString name;
        QString expected;
    };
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
    const QString name = han.left(84) + QString::fromUtf8("\xF0\x9F\x98\x80") + han;
    const QString safe = files::safeFileName(name);
    EXPECT_LE(safe.toUtf8().size(), 255);
    EXPECT_EQ(QString::fromUtf8(safe.toUtf8()), safe); // no broken sequence
    EXPECT_TRUE(safe.startsWith(han.left(84)));
    EXPECT_FALSE(safe.back().isHighSurrogate());
}

TEST(FilesTest, JsonFilesRoundTripWithoutNullsAndOwnerOnly)
{
    test::ScopedTestRoot root;
    const QString path = root.path() + QStringLiteral("/new/folder/cache.json");
    QVariantMap map{{QStringLiteral("name"), QStringLiteral("王芳")},
                    {QStringLiteral("gone"), QVariant::fromValue(nullptr)},
                    {QStringLiteral("list"), QVariantList{1, QVariant::fromValue(nullptr), 2}}};
    ASSERT_TRUE(files::writeJson(path, map));

    const QVariantMap back = files::readJson(path).toMap();
    EXPECT_EQ(back.value(QStringLiteral("name")).toString(), QStringLiteral("王芳"));
    EXPECT_FALSE(back.contains(QStringLiteral("gone")));
    EXPECT_EQ(back.value(QStringLiteral("list")).toList().size(), 2);
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "group or others may read the file";

    // A rewrite replaces the content whole.
    ASSERT_TRUE(files::writeJson(path, QVariantList{QStringLiteral("x")}));
    EXPECT_EQ(files::readJson(path).toList(), QVariantList{QStringLiteral("x")});
    EXPECT_FALSE(files::readJson(root.path() + QStringLiteral("/missing.json")).isValid());
}

TEST(FilesTest, RemoveFileNeverRemovesFolders)
{
    test::ScopedTestRoot root;
    const QString folder = root.path() + QStringLiteral("/keep");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    EXPECT_FALSE(files::removeFile(folder));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/inner")));

    const QString file = folder + QStringLiteral("/a.txt");
    ASSERT_TRUE(files::writeAtomically(file, "x"));
    EXPECT_TRUE(files::removeFile(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(files::removeFile(file)); // nothing left is success
}
