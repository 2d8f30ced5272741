/*
 * Takes the secret store's file fallback through writing, reading, overwriting and removing, and
 * checks that the file stays readable and writable by its owner alone.
 */
#include <platform/SecretStore.h>
#include <platform/StandardPaths.h>

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvanel;

TEST(SecretStoreTest, FileFallbackRoundTripIsOwnerOnly)
{
    test::ScopedTestRoot scoped;
    SecretStore& store = SecretStore::instance();
    store.setFileFallbackOnly(true);
    EXPECT_TRUE(store.fallbackFilePath().startsWith(StandardPaths::appData()));

    EXPECT_FALSE(store.read("login.password").has_value());
    ASSERT_TRUE(store.write("login.password", QStringLiteral("p@ss 密码")));
    ASSERT_TRUE(store.write("zip.key", QStringLiteral("k1")));
    EXPECT_TRUE(store.usingFileFallback());
    EXPECT_EQ(store.read("login.password"), std::optional<QString>(QStringLiteral("p@ss 密码")));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(store.fallbackFilePath()).constData(), &st), 0);
    // The mask leaves only the permission bits; the mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    ASSERT_TRUE(store.write("zip.key", QStringLiteral("k2"))); // overwrite
    EXPECT_EQ(store.read("zip.key"), std::optional<QString>(QStringLiteral("k2")));
    ASSERT_TRUE(store.remove("login.password"));
    EXPECT_FALSE(store.read("login.password").has_value());
    EXPECT_EQ(store.read("zip.key"), std::optional<QString>(QStringLiteral("k2")));
    // Removing a key that does not exist counts as success.
    EXPECT_TRUE(store.remove("never.there"));

    // Looked at again, because the overwrite and the removal may have written the file anew, and
    // with it its permissions.
    ASSERT_EQ(::stat(QFile::encodeName(store.fallbackFilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // The store is one shared instance, so the setting would otherwise carry over into later
    // tests.
    store.setFileFallbackOnly(false);
}
