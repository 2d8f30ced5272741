// Two endpoints in one room of a real Janus: pictures, sound, muting and leaving arrive as the
// other side sees and hears them.

#include "JanusServer.h"
#include "SoundMeter.h"

#include <media/JanusClient.h>
#include <media/MediaRoom.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using corvanel::test::JanusServer;
using corvanel::test::SoundMeter;
using corvanel::test::waitUntil;

namespace {

constexpr quint64 kUidA = 7001;
constexpr quint64 kUidB = 7002;
constexpr int kRate = 48000;

// The average colour of a picture's centre.
QColor centreColour(const QImage& image)
{
    const QRect centre(image.width() / 4, image.height() / 4, image.width() / 2, image.height() / 2);
    qint64 r = 0;
    qint64 g = 0;
    qint64 b = 0;
    qint64 n = 0;
    for (int y = centre.top(); y <= centre.bottom(); y += 4) {
        for (int x = centre.left(); x <= centre.right(); x += 4) {
            const QRgb pixel = image.pixel(x, y);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
            ++n;
        }
    }
    return n == 0 ? QColor() : QColor(int(r / n), int(g / n), int(b / n));
}

bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// What one endpoint receives from the others.
struct Receiver {
    QHash<quint64, QImage> lastFrame;
    QHash<quint64, int> frames;
    QHash<quint64, QImage> lastScreen;
    SoundMeter sound;
    QList<quint64> gone;
    QStringList failures;

    void watch(media::MediaRoom& room)
    {
        QObject::connect(&room, &media::MediaRoom::feedFrame, &room, [this](quint64 uid, bool screen, const QImage& frame) {
            if (screen) {
                lastScreen[uid] = frame;
            } else {
                lastFrame[uid] = frame;
                ++frames[uid];
            }
        });
        QObject::connect(&room, &media::MediaRoom::feedAudio, &room,
            [this](quint64, const QByteArray& samples, int) { sound.add(samples); });
        QObject::connect(&room, &media::MediaRoom::feedOut, &room, [this](quint64 uid, bool screen) {
            if (!screen) {
                gone.append(uid);
            }
        });
        QObject::connect(&room, &media::MediaRoom::failure, &room, [this](const QString& reason) { failures.append(reason); });
    }
};

class MediaRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = JanusServer::unavailableReason();
        if (!reason.isEmpty()) {
            GTEST_SKIP() << qPrintable(reason);
        }
        ASSERT_TRUE(m_janus.start()) << qPrintable(m_janus.output());
    }

    std::unique_ptr<media::MediaRoom> endpoint(const media::Sources& sources, bool tap)
    {
        auto room = std::make_unique<media::MediaRoom>(m_janus.settings());
        room->setSources(sources);
        media::Sinks sinks;
        sinks.tapAudio = tap;
        room->setSinks(sinks);
        return room;
    }

    JanusServer m_janus;
};

TEST_F(MediaRoomTest, TwoPartiesSeeHearMuteAndLeave)
{
    media::Sources red;
    red.video = media::Sources::Video::Colour;
    red.colour = QColor(220, 30, 30);
    red.audio = media::Sources::Audio::Tone;
    red.toneHz = 440;
    auto a = endpoint(red, false);
    media::Sources quiet;
    quiet.video = media::Sources::Video::TestPicture;
    quiet.audio = media::Sources::Audio::Silence;
    auto b = endpoint(quiet, true);
    Receiver atB;
    atB.watch(*b);
    Receiver atA;
    atA.watch(*a);

    QSignalSpy aJoined(a.get(), &media::MediaRoom::joined);
    QSignalSpy aJoinFailed(a.get(), &media::MediaRoom::joinFailed);
    QSignalSpy bIn(b.get(), &media::MediaRoom::feedIn);
    a->join(QStringLiteral("channel-red"), QString(), kUidA);
    ASSERT_TRUE(aJoined.wait(corvanel::test::kPatienceMs)) << qPrintable(m_janus.output())
                                     << (aJoinFailed.isEmpty() ? "" : qPrintable(aJoinFailed.at(0).at(0).toString()));
    EXPECT_EQ(aJoined.at(0).at(0).toULongLong(), kUidA);
    b->join(QStringLiteral("channel-red"), QString(), kUidB);
    ASSERT_TRUE(waitUntil([&] { return !bIn.isEmpty(); }, 10000));
    EXPECT_EQ(bIn.at(0).at(0).toULongLong(), kUidA);

    // B sees A's colour, A sees B's picture.
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= 5; }, 15000)) << qPrintable(m_janus.output());
    EXPECT_TRUE(near(centreColour(atB.lastFrame.value(kUidA)), red.colour)) << qPrintable(centreColour(atB.lastFrame.value(kUidA)).name());
    ASSERT_TRUE(waitUntil([&] { return atA.frames.value(kUidB) >= 5; }, 15000));
    EXPECT_FALSE(near(centreColour(atA.lastFrame.value(kUidB)), red.colour));

    // B hears 440 Hz, far above a frequency that is not sent.
    ASSERT_TRUE(waitUntil([&] { return atB.sound.sampleCount() >= kRate; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return atB.sound.powerAt(440, kRate, 4800) > 0.01; }, 5000))
        << atB.sound.powerAt(440, kRate, 4800);
    EXPECT_GT(atB.sound.powerAt(440, kRate, 4800), 50 * atB.sound.powerAt(1000, kRate, 4800));

    // A mutes: B's sound falls silent; A unmutes: the tone is back.
    a->setSendAudio(false);
    ASSERT_TRUE(waitUntil([&] { return atB.sound.level(4800) < 0.005; }, 5000)) << atB.sound.level(4800);
    a->setSendAudio(true);
    ASSERT_TRUE(waitUntil([&] { return atB.sound.powerAt(440, kRate, 4800) > 0.01; }, 5000));

    // B mutes what it plays of A: the samples it would play are silent.
    b->setPlaybackMuted(kUidA, true);
    ASSERT_TRUE(waitUntil([&] { return atB.sound.level(4800) < 0.005; }, 5000));
    b->setPlaybackMuted(kUidA, false);

    // A leaves: B hears of it.
    QSignalSpy aLeft(a.get(), &media::MediaRoom::left);
    a->leave();
    ASSERT_TRUE(aLeft.wait(corvanel::test::kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return atB.gone.contains(kUidA); }, 5000));
    EXPECT_TRUE(atB.failures.isEmpty()) << qPrintable(atB.failures.join(QLatin1String("; ")));
}

TEST_F(MediaRoomTest, UnreachableServerFailsTheJoinQuickly)
{
    media::RoomSettings settings = m_janus.settings();
    settings.server = QUrl(QStringLiteral("http://127.0.0.1:%1/janus").arg(JanusServer::freePort()));
    media::MediaRoom room(settings);
    QSignalSpy failed(&room, &media::MediaRoom::joinFailed);
    QSignalSpy joined(&room, &media::MediaRoom::joined);
    QElapsedTimer clock;
    clock.start();
    room.join(QStringLiteral("channel-x"), QString(), kUidA);
    ASSERT_TRUE(failed.wait(corvanel::test::kPatienceMs));
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QLatin1String("unreachable")));
    EXPECT_TRUE(joined.isEmpty());
    QSignalSpy left(&room, &media::MediaRoom::left);
    room.leave();
    EXPECT_TRUE(left.wait(corvanel::test::kPatienceMs));
}

TEST_F(MediaRoomTest, WrongApiSecretIsRefused)
{
    media::RoomSettings settings = m_janus.settings();
    settings.apiSecret = QStringLiteral("not-the-secret");
    media::MediaRoom room(settings);
    QSignalSpy failed(&room, &media::MediaRoom::joinFailed);
    room.join(QStringLiteral("channel-x"), QString(), kUidA);
    ASSERT_TRUE(failed.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QLatin1String("unreachable"))
        || failed.at(0).at(0).toString().contains(QLatin1String("refused")));
}

// A user whose earlier run ended abruptly is still in the room (its session not yet timed out):
// the server answers the new join with 436, the old place is taken back and the others see the
// new feed.
TEST_F(MediaRoomTest, JoinTakesBackThePlaceOfAnEarlierRunStillInTheRoom)
{
    const QString channel = QStringLiteral("channel-ghost");
    const QString secret = media::MediaRoom::roomSecretOf(channel, QString(), JanusServer::apiSecret());
    const qint64 room = media::MediaRoom::roomIdOf(channel);
    media::JanusClient ghost(m_janus.url(), JanusServer::apiSecret());
    bool ghostIn = false;
    QString ghostError;
    ghost.createSession([&](bool ok, const QString& error) {
        if (!ok) {
            ghostError = error;
            return;
        }
        ghost.attach([&](bool ok, qint64 handle, const QString& error) {
            if (!ok) {
                ghostError = error;
                return;
            }
            const QJsonObject create { { QStringLiteral("request"), QStringLiteral("create") }, { QStringLiteral("room"), room },
                { QStringLiteral("secret"), secret }, { QStringLiteral("pin"), secret }, { QStringLiteral("is_private"), true },
                { QStringLiteral("admin_key"), JanusServer::adminKey() } };
            ghost.message(handle, create, {}, [&, handle](bool, const QJsonObject&, const QString&) {
                const QJsonObject join { { QStringLiteral("request"), QStringLiteral("join") }, { QStringLiteral("room"), room },
                    { QStringLiteral("ptype"), QStringLiteral("publisher") }, { QStringLiteral("id"), qint64(kUidA) },
                    { QStringLiteral("display"), QString::number(kUidA) }, { QStringLiteral("pin"), secret } };
                ghost.message(handle, join, {}, [&](bool ok, const QJsonObject&, const QString& error) {
                    ghostIn = ok;
                    ghostError = error;
                });
            });
        });
    });
    ASSERT_TRUE(waitUntil([&] { return ghostIn || !ghostError.isEmpty(); }, 10000));
    ASSERT_TRUE(ghostIn) << qPrintable(ghostError);

    media::Sources red;
    red.video = media::Sources::Video::Colour;
    red.colour = QColor(220, 30, 30);
    red.audio = media::Sources::Audio::Silence;
    auto a = endpoint(red, false);
    QSignalSpy aJoined(a.get(), &media::MediaRoom::joined);
    QSignalSpy aJoinFailed(a.get(), &media::MediaRoom::joinFailed);
    a->join(channel, QString(), kUidA);
    ASSERT_TRUE(waitUntil([&] { return !aJoined.isEmpty() || !aJoinFailed.isEmpty(); }, 10000));
    ASSERT_TRUE(aJoinFailed.isEmpty()) << qPrintable(aJoinFailed.at(0).at(0).toString());

    auto b = endpoint(media::Sources(), false);
    Receiver atB;
    atB.watch(*b);
    b->join(channel, QString(), kUidB);
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= 3; }, 15000)) << qPrintable(m_janus.output());
    EXPECT_TRUE(near(centreColour(atB.lastFrame.value(kUidA)), red.colour));
}

// The media server restarts mid-call: both sides make their sessions again, pictures flow
// again, and nobody is told that the other left.
TEST_F(MediaRoomTest, CallGoesOnAfterTheServerRestarts)
{
    media::Sources red;
    red.video = media::Sources::Video::Colour;
    red.colour = QColor(220, 30, 30);
    red.audio = media::Sources::Audio::Silence;
    auto a = endpoint(red, false);
    auto b = endpoint(media::Sources(), false);
    Receiver atA;
    atA.watch(*a);
    Receiver atB;
    atB.watch(*b);
    QSignalSpy aRejoined(a.get(), &media::MediaRoom::rejoined);
    QSignalSpy bRejoined(b.get(), &media::MediaRoom::rejoined);
    QSignalSpy bReconnecting(b.get(), &media::MediaRoom::reconnecting);
    QSignalSpy bFeedIn(b.get(), &media::MediaRoom::feedIn);
    a->join(QStringLiteral("channel-restart"), QString(), kUidA);
    b->join(QStringLiteral("channel-restart"), QString(), kUidB);
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= 3 && atA.frames.value(kUidB) >= 3; }, 15000))
        << qPrintable(m_janus.output());

    ASSERT_TRUE(m_janus.restart()) << qPrintable(m_janus.output());
    ASSERT_TRUE(waitUntil([&] { return !bReconnecting.isEmpty(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !aRejoined.isEmpty() && !bRejoined.isEmpty(); }, 15000))
        << qPrintable(atA.failures.join(QLatin1String("; "))) << qPrintable(atB.failures.join(QLatin1String("; ")));
    const int before = atB.frames.value(kUidA);
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= before + 5; }, 15000)) << qPrintable(m_janus.output());
    EXPECT_TRUE(near(centreColour(atB.lastFrame.value(kUidA)), red.colour));
    const int beforeAtA = atA.frames.value(kUidB);
    ASSERT_TRUE(waitUntil([&] { return atA.frames.value(kUidB) >= beforeAtA + 5; }, 15000));
    EXPECT_EQ(bFeedIn.size(), 1);
    EXPECT_TRUE(atB.gone.isEmpty());
    EXPECT_TRUE(atA.failures.isEmpty() && atB.failures.isEmpty())
        << qPrintable(atA.failures.join(QLatin1String("; "))) << qPrintable(atB.failures.join(QLatin1String("; ")));

    // The call still ends as before.
    QSignalSpy aLeft(a.get(), &media::MediaRoom::left);
    a->leave();
    ASSERT_TRUE(aLeft.wait(corvanel::test::kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return atB.gone.contains(kUidA); }, 5000));
}

// The media server goes for good: after trying again for a while the call hears why.
TEST_F(MediaRoomTest, ServerGoneForGoodFailsTheCallInWords)
{
    media::RoomSettings settings = m_janus.settings();
    settings.recoverMs = 3000;
    settings.requestTimeoutMs = 2000;
    media::MediaRoom a(settings);
    a.setSources(media::Sources());
    auto b = endpoint(media::Sources(), false);
    Receiver atB;
    atB.watch(*b);
    QSignalSpy reconnecting(&a, &media::MediaRoom::reconnecting);
    QSignalSpy failure(&a, &media::MediaRoom::failure);
    a.join(QStringLiteral("channel-gone"), QString(), kUidA);
    b->join(QStringLiteral("channel-gone"), QString(), kUidB);
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= 3; }, 15000)) << qPrintable(m_janus.output());
    QElapsedTimer clock;
    clock.start();
    m_janus.stop();
    ASSERT_TRUE(waitUntil([&] { return !failure.isEmpty(); }, 15000));
    EXPECT_EQ(reconnecting.size(), 1);
    EXPECT_GE(clock.elapsed(), settings.recoverMs);
    const QString reason = failure.at(0).at(0).toString();
    EXPECT_TRUE(reason.contains(QLatin1String("media server"))) << qPrintable(reason);
    EXPECT_FALSE(reason.contains(JanusServer::apiSecret())) << qPrintable(reason);
    EXPECT_EQ(failure.size(), 1);
    QSignalSpy left(&a, &media::MediaRoom::left);
    a.leave();
    EXPECT_TRUE(left.wait(corvanel::test::kPatienceMs));
}

TEST(MediaRoomSecret, DependsOnChannelAndKey)
{
    const QString base = media::MediaRoom::roomSecretOf(QStringLiteral("c"), QStringLiteral("k"), QStringLiteral("s"));
    EXPECT_NE(base, media::MediaRoom::roomSecretOf(QStringLiteral("c2"), QStringLiteral("k"), QStringLiteral("s")));
    EXPECT_NE(base, media::MediaRoom::roomSecretOf(QStringLiteral("c"), QStringLiteral("k2"), QStringLiteral("s")));
    EXPECT_NE(base, media::MediaRoom::roomSecretOf(QStringLiteral("c"), QStringLiteral("k"), QStringLiteral("s2")));
    EXPECT_NE(media::MediaRoom::roomIdOf(QStringLiteral("a")), media::MediaRoom::roomIdOf(QStringLiteral("b")));
    EXPECT_LT(media::MediaRoom::roomIdOf(QStringLiteral("a")), qint64(1) << 53);
}

} // namespace
