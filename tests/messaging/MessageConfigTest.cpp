/*
 * Checks the message module's shared settings: application badge, fonts, action delegate and
 * logging, plus two display helpers for colours and short names. The settings are static and
 * outlive a test, so tests that change them put them back at the end. Badge and delegate are also
 * used from serial queues, since other threads touch them. The logging tests write real files
 * under a test root and move a test clock instead of waiting.
 */
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/MCLogTags.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Clock.h>
#include <platform/Logger.h>
#include <platform/SerialQueue.h>

#include <QFile>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

// Does nothing when called. The delegate test needs an object whose lifetime it can watch.
class NullDelegate : public CLNActionDelegate {
public:
    void agoraIncomingCall(const Employ&, const QString&, const QString&, bool, const QVariantMap&) override
    {
    }
    void agoraEmployIn(const Employ&, const QVariant&, const QString&, const QVariantMap&) override { }
    void agoraEmployOut(const Employ&, const QString&, const QVariantMap&) override { }
    void agoraEmployReject(const Employ&, const QString&, const QVariantMap&) override { }
    void agoraEmployMuted(const Employ&, const QString&, const QVariantMap&) override { }
    void agoraEmployUnmuted(const Employ&, const QString&, const QVariantMap&) override { }
    void agoraEmployNeedOut(const Employ&, const QString&, const QVariantMap&) override { }
    void agoraEnded(const QString&, const QVariantMap&) override { }
    void telEmployNoAnswer(const Employ&, const QString&, const QVariantMap&) override { }
    void telEmployRinging(const Employ&, const QString&, const QVariantMap&) override { }
    void telEmployFailed(const Employ&, const QString&, const QVariantMap&) override { }
    void contactUpdated() override { }
};

// Returns nothing when the file cannot be opened. A check that some text is absent would then
// pass, so pair it with one for text that must be there.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

struct BadgeCase {
    qint64 badge;
    qint64 lowerBy;
    qint64 expected;
};

class BadgeFloorTest : public ::testing::TestWithParam<BadgeCase> { };

TEST_P(BadgeFloorTest, LoweringNeverGoesBelowZeroNorRaises)
{
    const BadgeCase c = GetParam();
    MCMessageConfig::setApplicationBadge(c.badge);
    // The returned value must be the new badge itself, the same one a later read gives.
    EXPECT_EQ(MCMessageConfig::lowerApplicationBadge(c.lowerBy), c.expected);
    EXPECT_EQ(MCMessageConfig::applicationBadge(), c.expected);
    MCMessageConfig::setApplicationBadge(0);
}

// 3 lowered by 5 stops at 0 instead of -2. Lowering by -2 would raise 4 to 6, so a negative amount
// changes nothing.
INSTANTIATE_TEST_SUITE_P(Badge, BadgeFloorTest,
    ::testing::Values(BadgeCase { 3, 5, 0 }, BadgeCase { 5, 3, 2 }, BadgeCase { 0, 1, 0 },
        BadgeCase { 7, 7, 0 }, BadgeCase { 4, -2, 4 }));

TEST(MessageConfig, BadgeLoweredFromManyThreadsLandsOnZero)
{
    // Two queues of 600 steps make 1200 against a badge of 1000. The surplus 200 must find zero
    // and stay there, and the result is above zero if more than 200 steps get lost between
    // threads.
    MCMessageConfig::setApplicationBadge(1000);
    {
        corvanel::SerialQueue a(QStringLiteral("badge-a"));
        corvanel::SerialQueue b(QStringLiteral("badge-b"));
        for (int i = 0; i < 600; ++i) {
            a.async([] { MCMessageConfig::lowerApplicationBadge(1); });
            b.async([] { MCMessageConfig::lowerApplicationBadge(1); });
        }
    } // the queues finish their work before they go
    EXPECT_EQ(MCMessageConfig::applicationBadge(), 0);
}

TEST(MessageConfig, FontsFallBackToTheirDefaultsWhenCleared)
{
    // The fonts are shared by the whole process, so they are cleared first to start from the
    // defaults.
    MCMessageConfig::setChatFont(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(MCMessageConfig::getChatFont().pointSize(), 16);
    EXPECT_EQ(MCMessageConfig::getSystemFont().pointSize(), 14);
    EXPECT_EQ(MCMessageConfig::getMsgListContentFont().pointSize(), 13);

    QFont big;
    big.setPointSize(30);
    // An empty argument clears that font instead of leaving it as it was. The order is chat,
    // system, list content.
    MCMessageConfig::setChatFont(big, std::nullopt, big);
    EXPECT_EQ(MCMessageConfig::getChatFont().pointSize(), 30);
    EXPECT_EQ(MCMessageConfig::getSystemFont().pointSize(), 14);
    EXPECT_EQ(MCMessageConfig::getMsgListContentFont().pointSize(), 30);

    MCMessageConfig::setChatFont(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(MCMessageConfig::getChatFont().pointSize(), 16);
}

TEST(MessageConfig, DelegateIsHeldUntilReplacedAndReadableFromOtherThreads)
{
    auto first = std::make_shared<NullDelegate>();
    // A weak pointer watches the delegate without keeping it alive. Once first is reset, the
    // configuration holds the one strong reference left.
    std::weak_ptr<NullDelegate> watch = first;
    MCMessageConfig::setActionDelegate(first);
    first.reset();
    ASSERT_FALSE(watch.expired()); // held strongly

    CLNActionDelegatePtr seen;
    {
        corvanel::SerialQueue readQueue(QStringLiteral("_minaReadQueue"));
        // sync waits for its block, so writing to a local variable by reference is sound here.
        readQueue.sync([&] { seen = MCMessageConfig::actionDelegate(); });
    }
    EXPECT_EQ(seen.get(), watch.lock().get());
    // This copy is a strong reference too; if it were kept, the delegate could not expire when it
    // is replaced below.
    seen.reset();

    MCMessageConfig::setActionDelegate(std::make_shared<NullDelegate>());
    EXPECT_TRUE(watch.expired());
    MCMessageConfig::setActionDelegate(nullptr);
    EXPECT_EQ(MCMessageConfig::actionDelegate(), nullptr);
}

class LoggingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the logger is shut down
        // while the test root still exists.
        corvanel::Logger::instance().shutdown();
        CLNCommonConfig::onLogout();
        corvanel::Clock::reset();
    }
    corvanel::test::ScopedTestRoot root;
};

TEST_F(LoggingTest, EachSetUpStartsANewFileWithTheStartLine)
{
    MCMessageConfig::setupLogging();
    auto& logger = corvanel::Logger::instance();
    const QString firstFile = logger.currentFilePath();
    ASSERT_TRUE(firstFile.startsWith(MCMessageConfig::logDirectory()));
    EXPECT_TRUE(readAll(firstFile).contains(kAppStartLogLine));

    // The clock counts milliseconds, so this is one second. The second set-up must open another
    // file and keep the first.
    corvanel::Clock::advance(1000);
    MCMessageConfig::setupLogging();
    EXPECT_NE(logger.currentFilePath(), firstFile);
    EXPECT_EQ(logger.files().size(), 2);
    EXPECT_TRUE(readAll(logger.currentFilePath()).contains(kAppStartLogLine));
}

TEST_F(LoggingTest, RollsAfterADayAndNeverWritesTheSessionToken)
{
    MCMessageConfig::setupLogging();
    auto& logger = corvanel::Logger::instance();
    const QString firstFile = logger.currentFilePath();
    // Signs in with a token and a serial that appear in the next log line; neither may reach the
    // file as typed.
    CLNCommonConfig::setUserInfo(QStringLiteral("u1"), QStringLiteral("tok-9f8e7d6c"),
        QStringLiteral("sn-5544"), QString(), QString(), QString(), QString(), 0);

    corvanel::logInfo(
        QStringLiteral("%1 token=tok-9f8e7d6c sent, serial sn-5544").arg(QLatin1String(kMinaLogSend)));
    // A full day, 86,400,000 ms. The line logged after it belongs in a new file, while the earlier
    // lines stay in the first.
    corvanel::Clock::advance(qint64(86400) * 1000);
    corvanel::logInfo(QStringLiteral("%1 next day").arg(QLatin1String(kMinaLogRec)));

    EXPECT_NE(logger.currentFilePath(), firstFile);
    const QByteArray before = readAll(firstFile);
    // Finding the masked text proves the line was written, which gives the two absence checks
    // after it their meaning.
    EXPECT_TRUE(before.contains("[MINA_SEND] token=***"));
    EXPECT_FALSE(before.contains("tok-9f8e7d6c"));
    EXPECT_FALSE(before.contains("sn-5544"));
    EXPECT_TRUE(readAll(logger.currentFilePath()).contains("[MINA_REC] next day"));
}

struct HexCase {
    const char* hex;
    int red, green, blue; // -1: grey
};

class ColorWithHexTest : public ::testing::TestWithParam<HexCase> { };

TEST_P(ColorWithHexTest, ReadsSixHexDigits)
{
    const HexCase c = GetParam();
    const QColor color = CLNMessageUICommon::colorWithHex(QString::fromUtf8(c.hex), 0.5);
    if (c.red < 0) {
        // rgb() reports full opacity whatever the alpha is, so alpha is left out here and checked
        // on its own below.
        EXPECT_EQ(color.rgb(), QColor::fromRgbF(0.5f, 0.5f, 0.5f).rgb()) << c.hex;
    } else {
        EXPECT_EQ(color.red(), c.red) << c.hex;
        EXPECT_EQ(color.green(), c.green) << c.hex;
        EXPECT_EQ(color.blue(), c.blue) << c.hex;
    }
    // QColor keeps alpha as an integer, so 0.5 does not come back exactly.
    EXPECT_NEAR(color.alphaF(), 0.5, 1e-3);
}

// Blanks around the text and a leading 0x are dropped, then six characters must remain: #FF8800
// has seven and 0x12345 leaves five, so both give grey. Each pair is read up to its first bad
// digit: 1z2345 gives 1, 0x23 = 35 and 0x45 = 69, and zz gives 0.
INSTANTIATE_TEST_SUITE_P(Hex, ColorWithHexTest,
    ::testing::Values(HexCase { "#FF8800", -1, 0, 0 }, HexCase { "0xff8800", 255, 136, 0 },
        HexCase { "fff", -1, 0, 0 }, HexCase { "  00ff00\n", 0, 255, 0 }, HexCase { "zz0000", 0, 0, 0 },
        HexCase { "1z2345", 1, 35, 69 }, HexCase { "0x12345", -1, 0, 0 }));

TEST(MessageUICommon, ShortNames)
{
    // A Chinese name keeps its last two characters and a Latin one its first two. Spaces inside do
    // not count, and a blank name gets a fixed word.
    const QList<QPair<QString, QString>> cases {
        { QStringLiteral("张三丰"), QStringLiteral("三丰") },
        { QStringLiteral("John Smith"), QStringLiteral("Jo") },
        { QStringLiteral("李四"), QStringLiteral("李四") },
        { QStringLiteral(" 王 小 明 "), QStringLiteral("小明") },
        { QStringLiteral("   "), QStringLiteral("号码") },
        // A character outside the BMP is never split.
        { QStringLiteral("😀😀x"), QStringLiteral("😀😀") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLNMessageUICommon::shortName4FullName(c.first), c.second) << c.first.toStdString();
    }
}
