/*
 * Checks where the platform folders and the settings file live, who may read them, and that stored
 * values come back unchanged. ScopedTestRoot points StandardPaths at a temporary root for as long
 * as it lives, and UserDefaults::standard() follows it, so each test makes one before touching a
 * path.
 */
#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvanel;

namespace {

// The permission bits of the file, or -1 when stat fails, which equals no real mode, so a missing
// file fails the comparison too.
int fileMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return -1;
    }
    return st.st_mode & 0777;
}

} // namespace

TEST(StandardPathsTest, TestRootRedirectsAndCreatesEveryFolder)
{
    // Outlives the scope, so that the paths can be compared with the old root once the redirection
    // has ended.
    QString root;
    {
        test::ScopedTestRoot scoped;
        root = scoped.path();
        const QStringList folders = {StandardPaths::caches(), StandardPaths::appData(), StandardPaths::downloads(),
                                     StandardPaths::config()};
        QStringList distinct = folders;
        distinct.removeDuplicates();
        EXPECT_EQ(distinct.size(), 4);
        for (const QString& folder : folders) {
            EXPECT_TRUE(folder.startsWith(root)) << folder.toStdString();
            EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        }
        // The application's own folders are owner-only; the Downloads folder is left as it is.
        for (const QString& folder : {StandardPaths::caches(), StandardPaths::appData(), StandardPaths::config()}) {
            // Qt's permission flags give each class of user one hex digit; 0x0077 covers group and
            // others.
            EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << folder.toStdString();
        }
        // Removed behind our back: the getter makes it again.
        QDir(StandardPaths::caches()).removeRecursively();
        EXPECT_TRUE(QFileInfo(StandardPaths::caches()).isDir());
        EXPECT_TRUE(UserDefaults::standard().filePath().startsWith(StandardPaths::config()));
    }
    EXPECT_FALSE(StandardPaths::appData().startsWith(root));
    // The shared defaults must move back as well, not stay on the file they had inside the scope.
    EXPECT_FALSE(UserDefaults::standard().filePath().startsWith(root));
}

TEST(UserDefaultsTest, ValuesKeepTheirTypesAcrossReopening)
{
    test::ScopedTestRoot scoped;
    const QString path = QDir(StandardPaths::config()).filePath("roundtrip.ini");
    // 2^53 + 1, the first whole number a double cannot hold: stored through one it would come back
    // as 9007199254740992.
    constexpr qint64 big = 9007199254740993LL;
    const QVariantMap nested{{"name", QStringLiteral("张三")}, {"n", 5}, {"flags", QVariantList{true, 1.5, "x"}}};
    {
        UserDefaults defaults(path);
        // Text that resembles an encoded value must stay text; the next one copies the form
        // QSettings uses for byte arrays in INI files.
        defaults.setValue("text", QStringLiteral("[looks like json]"));
        defaults.setValue("at", QStringLiteral("@ByteArray(not really)"));
        defaults.setValue("big", big);
        defaults.setValue("ratio", 2.5);
        defaults.setValue("on", true);
        defaults.setValue("off", false);
        defaults.setValue("map", nested);
        defaults.setValue("list", QVariantList{1, "two", QVariantMap{{"three", 3}}});
        defaults.setValue("gone", 1);
        defaults.remove("gone");
    }
    // The first object is gone by now, so these values come from the file rather than its memory.
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.value("text"), QVariant(QStringLiteral("[looks like json]")));
    EXPECT_EQ(reopened.stringValue("at"), QStringLiteral("@ByteArray(not really)"));
    EXPECT_EQ(reopened.value("big").typeId(), QMetaType::LongLong);
    EXPECT_EQ(reopened.integerValue("big"), big);
    EXPECT_EQ(reopened.value("ratio").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(reopened.doubleValue("ratio"), 2.5);
    EXPECT_EQ(reopened.value("on").typeId(), QMetaType::Bool);
    EXPECT_TRUE(reopened.boolValue("on"));
    EXPECT_TRUE(reopened.contains("off"));
    // The fallback is the opposite of the stored value, so false can only come from the file.
    EXPECT_FALSE(reopened.boolValue("off", true));
    EXPECT_EQ(reopened.mapValue("map"), nested);
    EXPECT_EQ(reopened.listValue("list"), (QVariantList{1, "two", QVariantMap{{"three", 3}}}));
    EXPECT_FALSE(reopened.contains("gone"));
    EXPECT_EQ(reopened.integerValue("gone", -1), -1);
    // Asking for a map where a string is stored gives an empty map.
    EXPECT_TRUE(reopened.mapValue("text").isEmpty());
}

TEST(UserDefaultsTest, FileStaysOwnerOnly)
{
    test::ScopedTestRoot scoped;
    UserDefaults& defaults = UserDefaults::standard();
    const QString path = defaults.filePath();
    // Holds before the first write of this test, so the file must already exist here.
    EXPECT_EQ(fileMode(path), 0600);
    for (int i = 0; i < 3; ++i) {
        defaults.setValue(QStringLiteral("k%1").arg(i), i);
        EXPECT_EQ(fileMode(path), 0600) << "after write " << i;
    }
    // Someone loosened it: the next write restores it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    defaults.setValue("again", "x");
    EXPECT_EQ(fileMode(path), 0600);
    defaults.synchronize();
    EXPECT_EQ(fileMode(path), 0600);
    // Written in the loop's last round, and still there after the later write and synchronize.
    EXPECT_EQ(defaults.integerValue("k2"), 2);
}
