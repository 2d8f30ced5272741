/*
 * Checks, without a server, how paths become absolute URLs, how the base address is stored and
 * reloaded, and how reply envelopes are judged. The URL tests run once per base address, with and
 * without the final slash, against the same expected values. The base address is process-wide
 * state, so each test that sets it also clears it. The envelope tests hand ready-made values
 * straight to the checks.
 */
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/CLNContactNetwork.h>
#include <CLNContact/EmployEntity.h>
#include <platform/UserDefaults.h>

#include <gtest/gtest.h>

namespace {

// The parameter is the base address under test.
class NetworkUrlTest : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override { CLNCommonConfig::setServerURL(GetParam()); }
    void TearDown() override { CLNCommonConfig::setServerURL(QString()); }
    corvanel::test::ScopedTestRoot root;
};

// Ends in "/" for both parameters, so the expected values also prove that a missing slash is
// added: ".../app" and "x" must give ".../app/x".
const QString kBase = QStringLiteral("https://im.example.com/app/");

} // namespace

// The same results whether or not the base address ends in "/".
INSTANTIATE_TEST_SUITE_P(BaseAddress, NetworkUrlTest,
    ::testing::Values(
        QStringLiteral("https://im.example.com/app/"), QStringLiteral("https://im.example.com/app")));

TEST_P(NetworkUrlTest, AbsoluteUrlFromPath)
{
    // A path that already has an http or https scheme, in upper or lower case, comes back
    // unchanged. An empty path gives the base address itself, with its slash.
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        { "vclient/contacts/checkUpdate", kBase + "vclient/contacts/checkUpdate" },
        { "http://other.example/x", "http://other.example/x" },
        { "HTTPS://other.example/x", "HTTPS://other.example/x" },
        { "", kBase },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLNContactNetwork::_absURLFromPath(c.path), c.expected) << c.path.toStdString();
    }
}

TEST_P(NetworkUrlTest, ImageUrls)
{
    // A leading slash does not lead to the host's root: "/avatar/E1.jpg" stays below "/app/". The
    // file scheme is refused in capitals and after a leading space too.
    const struct {
        QString input;
        QString expected; // empty: no URL
    } cases[] = {
        { "avatar/E1.jpg", kBase + "avatar/E1.jpg" },
        { "/avatar/E1.jpg", kBase + "avatar/E1.jpg" },
        { "https://cdn.example/a.png", "https://cdn.example/a.png" },
        { "http://cdn.example/a.png", "http://cdn.example/a.png" },
        // File URLs from server or peer JSON never name a local file.
        { "file:///etc/passwd", "" },
        { "FILE:///home/u/.ssh/id_rsa", "" },
        { " file:/tmp/x.png", "" },
        { "", "" },
        { QString(), "" },
    };
    for (const auto& c : cases) {
        const QUrl url = CLNContactNetwork::url4image(c.input);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(url.isEmpty()) << c.input.toStdString() << " -> " << url.toString().toStdString();
        } else {
            EXPECT_EQ(url, QUrl(c.expected)) << c.input.toStdString();
            EXPECT_FALSE(url.isLocalFile());
        }
    }
    // The employee's own avatar builder has to refuse file URLs as well.
    auto employ = EmployEntity::dummyEmploy("E1");
    employ->setPhotoUrl("file:///tmp/a.jpg");
    EXPECT_TRUE(employ->url4Avatar().isEmpty());
}

TEST_P(NetworkUrlTest, BigAvatarAndOtherBuilders)
{
    // The big variant puts ".big" before the ".jpg" ending; a name ending in ".png" is left as it
    // is.
    EXPECT_EQ(CLNContactNetwork::url4bigAvatar("avatar/E1.jpg"), QUrl(kBase + "avatar/E1.big.jpg"));
    EXPECT_EQ(CLNContactNetwork::url4bigAvatar("avatar/E1.png"), QUrl(kBase + "avatar/E1.png"));
    EXPECT_TRUE(CLNContactNetwork::url4bigAvatar("file:///a.jpg").isEmpty());
    EXPECT_EQ(CLNContactNetwork::url4api("/vclient/x"), QUrl(kBase + "vclient/x"));
    EXPECT_EQ(CLNContactNetwork::url4api("vclient/x"), QUrl(kBase + "vclient/x"));
    EXPECT_EQ(CLNContactNetwork::url4sound("sound/a.amr"), QUrl(kBase + "sound/a.amr"));
    EXPECT_TRUE(CLNContactNetwork::url4sound("file:///a.amr").isEmpty());
    EXPECT_EQ(CLNContactNetwork::url4register(), QUrl(kBase + "portalManager/initReg"));
    EXPECT_EQ(CLNContactNetwork::webAuthLoginAddress(), kBase + "login.jsp");
    const QString prefix = QStringLiteral("itms-services:///?action=download-manifest&url=");
    // The manifest address follows the prefix as it stands. A relative name is first made
    // absolute, so "m.plist" becomes the prefix, the base address and "m.plist".
    EXPECT_EQ(CLNContactNetwork::url4plist("HTTPS://dl.example/m.plist").toString(),
        prefix + "HTTPS://dl.example/m.plist");
    EXPECT_EQ(CLNContactNetwork::url4plist("m.plist").toString(), prefix + kBase + "m.plist");
    EXPECT_TRUE(CLNContactNetwork::url4plist("file:///m.plist").isEmpty());
    // Here a local path is the wanted input, unlike for the builders above that refuse file URLs.
    EXPECT_TRUE(CLNContactNetwork::url4pickedFile("/tmp/picked.png").isLocalFile());
}

// The address lives in two places: the current configuration and the stored defaults. Clearing the
// first and calling loadServerURL() shows what a fresh start would read back.
TEST(ServerUrlTest, DefaultIsNotStored)
{
    corvanel::test::ScopedTestRoot root;
    auto& defaults = corvanel::UserDefaults::standard();
    CLNContactNetwork::setServerURL("http://10.0.0.1:8080/");
    EXPECT_EQ(CLNCommonConfig::serverURL(), QStringLiteral("http://10.0.0.1:8080/"));
    EXPECT_EQ(defaults.stringValue("__serverURL_2_x"), QStringLiteral("http://10.0.0.1:8080/"));

    CLNCommonConfig::setServerURL(QString());
    CLNContactNetwork::loadServerURL();
    EXPECT_EQ(CLNCommonConfig::serverURL(), QStringLiteral("http://10.0.0.1:8080/"));

    // Setting the default address removes the stored entry instead of writing it, so the next load
    // falls back to getDefaultURL().
    CLNContactNetwork::setServerURL(CLNContactNetwork::getDefaultURL());
    EXPECT_FALSE(defaults.contains("__serverURL_2_x"));
    CLNCommonConfig::setServerURL(QString());
    CLNContactNetwork::loadServerURL();
    EXPECT_EQ(CLNCommonConfig::serverURL(), CLNContactNetwork::getDefaultURL());
    EXPECT_TRUE(CLNContactNetwork::getDefaultURL().startsWith("https://"));
    EXPECT_TRUE(CLNContactNetwork::getDefaultURL().endsWith("/"));

    // A null base address is filled from the stored one before it is used.
    CLNContactNetwork::setServerURL("http://10.0.0.2/");
    CLNCommonConfig::setServerURL(QString());
    // No loadServerURL() call comes before this one: building the URL must fetch the stored
    // address by itself.
    EXPECT_EQ(CLNContactNetwork::_absURLFromPath("p"), QStringLiteral("http://10.0.0.2/p"));
    // There is no fixture to reset the shared address, so the test does it.
    CLNCommonConfig::setServerURL(QString());
}

// True means error. Anything that is not a map is an error; in a map, a missing or null result is
// success. Of the results listed, only 1, as number or text, is an error, while 2 and 8 are not.
TEST(ReplyCheckTest, EnvelopeTable)
{
    // A valid variant holding a null pointer, unlike the invalid QVariant() in the "missing" row;
    // both must be errors as a whole reply.
    const QVariant null = QVariant::fromValue(nullptr);
    const struct {
        const char* name;
        QVariant reply;
        bool error;
    } cases[] = {
        { "missing", QVariant(), true },
        { "json null", null, true },
        { "array", QVariantList { 1 }, true },
        { "text", QStringLiteral("ok"), true },
        { "{}", QVariantMap {}, false },
        { "result 0", QVariantMap { { "result", 0 } }, false },
        { "result 1", QVariantMap { { "result", 1 } }, true },
        { "result \"1\"", QVariantMap { { "result", "1" } }, true },
        { "result null", QVariantMap { { "result", null } }, false },
        { "result 8", QVariantMap { { "result", 8 } }, false },
        { "result 2", QVariantMap { { "result", 2 } }, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLNContactNetwork::checkErrorAbsent(c.reply), c.error) << c.name;
        EXPECT_EQ(CLNContactNetwork::checkErrorAndProc(c.reply), c.error) << c.name;
    }
}

// The joined ids lose their braces, so "E1{2}" contributes "E1", and an empty list gives an empty
// string.
TEST(ReplyCheckTest, IdsJoined)
{
    EXPECT_EQ(CLNContactNetwork::array2StringJoin({}), QStringLiteral(""));
    EXPECT_EQ(CLNContactNetwork::array2StringJoin(
                  { EmployEntity::dummyEmploy("E1{2}"), EmployEntity::dummyEmploy("E2") }),
        QStringLiteral("E1,E2"));
}
