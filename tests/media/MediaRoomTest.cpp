// Two endpoints in one room of a real Janus: pictures, sound, muting and leaving arrive as the
// other side sees and hears them.

#include "JanusServer.h"
#include "SoundMeter.h"
#include "SoundServer.h"

#include <media/JanusClient.h>
#include <media/JanusRooms.h>
#include <media/MediaRoom.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

using corvanel::test::JanusServer;
using corvanel::test::SoundMeter;
using corvanel::test::SoundServer;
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

// A picture of one colour and silence, or no sound at all.
media::Sources colourPicture(const QColor& colour, media::Sources::Audio audio = media::Sources::Audio::Silence)
{
    media::Sources sources;
    sources.video = media::Sources::Video::Colour;
    sources.colour = colour;
    sources.audio = audio;
    return sources;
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

// Who sees a share come and go: the times a screen came into the tile and left it.
struct ScreenWatch {
    int in = 0;
    int out = 0;
    int pictures = 0;
    QElapsedTimer sinceFirst;
    qint64 lastPictureAt = -1;

    void watch(media::MediaRoom& room, quint64 sharer)
    {
        QObject::connect(&room, &media::MediaRoom::feedIn, &room, [this, sharer](quint64 uid, bool screen) { in += uid == sharer && screen; });
        QObject::connect(&room, &media::MediaRoom::feedOut, &room, [this, sharer](quint64 uid, bool screen) { out += uid == sharer && screen; });
        QObject::connect(&room, &media::MediaRoom::feedFrame, &room, [this, sharer](quint64 uid, bool screen, const QImage&) {
            if (uid == sharer && screen) {
                if (!sinceFirst.isValid()) {
                    sinceFirst.start();
                }
                lastPictureAt = sinceFirst.elapsed();
                ++pictures;
            }
        });
    }
};


// A feed published by hand under the id and display given, as a modified client would: the
// room's rules are the media server's, and what it lets through is for the receivers to judge.
class HandPublisher {
public:
    HandPublisher(const JanusServer& janus, const media::RoomAccess& access, qint64 id, const QString& display, const media::Sources& sources)
        : m_janus(janus.url(), QString())
        , m_peer(media::WebRtcPeer::publisher(sources, janus.settings().ice))
    {
        m_janus.setToken(access.token);
        QObject::connect(m_peer.get(), &media::WebRtcPeer::localDescription, m_peer.get(), [this](const QString& type, const QString& sdp) {
            m_janus.message(m_handle, { { QStringLiteral("request"), QStringLiteral("publish") } },
                { { QStringLiteral("type"), type }, { QStringLiteral("sdp"), sdp } },
                [this](bool ok, const QJsonObject& answer, const QString& error) {
                    m_error = error;
                    if (ok) {
                        m_peer->setRemoteDescription(QStringLiteral("answer"),
                            answer.value(QLatin1String("jsep")).toObject().value(QLatin1String("sdp")).toString());
                        m_published = true;
                    }
                });
        });
        m_janus.createSession([this, access, id, display](bool ok, const QString& error) {
            m_error = error;
            if (!ok) {
                return;
            }
            m_janus.attach([this, access, id, display](bool ok, qint64 own, const QString& error) {
                m_error = error;
                if (!ok) {
                    return;
                }
                m_handle = own;
                m_janus.message(m_handle,
                    { { QStringLiteral("request"), QStringLiteral("join") }, { QStringLiteral("ptype"), QStringLiteral("publisher") },
                        { QStringLiteral("room"), access.room }, { QStringLiteral("id"), id }, { QStringLiteral("display"), display },
                        { QStringLiteral("pin"), access.pin }, { QStringLiteral("token"), access.token } },
                    {}, [this](bool ok, const QJsonObject&, const QString& error) {
                        m_error = error;
                        if (ok && !m_peer->start(&m_error)) {
                            return;
                        }
                        if (ok) {
                            m_peer->createOffer();
                        }
                    });
            });
        });
    }
    ~HandPublisher() { end(); }
    // Waits until the media server took the feed; false with the reason in error() if it did not.
    bool published() { return waitUntil([this] { return m_published || !m_error.isEmpty(); }, corvanel::test::kPatienceMs) && m_published; }
    QString error() const { return m_error; }
    media::WebRtcPeer& peer() { return *m_peer; }
    // Gone from the room at once (the handle let go), not when the session times out.
    void end()
    {
        if (!m_peer) {
            return;
        }
        m_peer.reset();
        if (m_handle != 0) {
            m_janus.detach(m_handle);
        }
        m_janus.destroy();
    }

private:
    media::JanusClient m_janus;
    std::unique_ptr<media::WebRtcPeer> m_peer;
    qint64 m_handle = 0;
    bool m_published = false;
    QString m_error;
};


class MediaRoomTest : public corvanel::test::JanusTest {
protected:
    std::unique_ptr<media::MediaRoom> endpoint(const media::Sources& sources, bool tap)
    {
        return endpoint(sources, tap, m_janus.settings());
    }
    std::unique_ptr<media::MediaRoom> endpoint(const media::Sources& sources, bool tap, const media::RoomSettings& settings)
    {
        auto room = std::make_unique<media::MediaRoom>(settings);
        room->setSources(sources);
        media::Sinks sinks;
        sinks.tapAudio = tap;
        room->setSinks(sinks);
        return room;
    }

    // A (a red camera) and B in a room of their own, A sharing a screen that B sees.
    struct Share {
        std::unique_ptr<media::MediaRoom> a;
        std::unique_ptr<media::MediaRoom> b;
        Receiver atB;
        ScreenWatch screenAtB;
        std::unique_ptr<QSignalSpy> screenFailed;
        JanusServer::Room room;
    };
    void startShare(Share& share, const media::RoomSettings& settingsOfB, quint64 uidA, std::optional<media::RoomSettings> settingsOfA = {})
    {
        share.a = endpoint(colourPicture(QColor(220, 30, 30)), false, settingsOfA.value_or(m_janus.settings()));
        share.b = std::make_unique<media::MediaRoom>(settingsOfB);
        share.atB.watch(*share.b);
        share.screenAtB.watch(*share.b, uidA);
        share.screenFailed = std::make_unique<QSignalSpy>(share.a.get(), &media::MediaRoom::screenFailed);
        share.room = m_janus.openRoom();
        share.a->join(QStringLiteral("channel-share"), m_janus.member(share.room), uidA);
        share.b->join(QStringLiteral("channel-share"), m_janus.member(share.room), kUidB);
        ASSERT_TRUE(waitUntil([&] { return share.atB.frames.value(uidA) >= 3; }, corvanel::test::kPatienceMs)) << qPrintable(m_janus.output());
        // A picture of its own stands for the screen: what counts is the feed, not what it shows.
        ASSERT_TRUE(share.a->startScreen(colourPicture(QColor(30, 30, 220), media::Sources::Audio::None)));
        ASSERT_TRUE(waitUntil([&] { return share.screenAtB.pictures > 0; }, corvanel::test::kPatienceMs)) << qPrintable(m_janus.output());
        ASSERT_EQ(share.screenAtB.in, 1);
    }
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
    JanusServer::Room room = m_janus.openRoom();
    a->join(QStringLiteral("channel-red"), m_janus.member(room), kUidA);
    ASSERT_TRUE(aJoined.wait(corvanel::test::kPatienceMs)) << qPrintable(m_janus.output())
                                     << (aJoinFailed.isEmpty() ? "" : qPrintable(aJoinFailed.at(0).at(0).toString()));
    EXPECT_EQ(aJoined.at(0).at(0).toULongLong(), kUidA);
    b->join(QStringLiteral("channel-red"), m_janus.member(room), kUidB);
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

// The microphone as a desktop has it (the sound server's default source, with the call's echo
// cancelling, noise suppression and gain): what it hears reaches the other side.
TEST_F(MediaRoomTest, WhatTheMicrophoneHearsReachesTheOtherSide)
{
    SoundServer& sound = SoundServer::shared();
    if (!sound.running()) {
        GTEST_SKIP() << qPrintable(sound.output());
    }
    corvanel::test::SoundServerReset resetSound;
    constexpr int kSaidHz = 523;
    ASSERT_TRUE(sound.useToneAsMicrophone(kSaidHz));
    media::Sources talking;
    talking.video = media::Sources::Video::None;
    talking.audio = media::Sources::Audio::Microphone;
    auto speaker = endpoint(talking, false);
    media::Sources quiet;
    quiet.video = media::Sources::Video::None;
    auto listener = endpoint(quiet, true);
    QStringList speakerFailures;
    QObject::connect(speaker.get(), &media::MediaRoom::joinFailed, [&](const QString& reason) { speakerFailures << reason; });
    QObject::connect(speaker.get(), &media::MediaRoom::failure, [&](const QString& reason) { speakerFailures << reason; });
    SoundMeter heard;
    QObject::connect(listener.get(), &media::MediaRoom::feedAudio, [&](quint64, const QByteArray& samples, int) { heard.add(samples); });

    JanusServer::Room room = m_janus.openRoom();
    speaker->join(QStringLiteral("channel-microphone"), m_janus.member(room), kUidA);
    listener->join(QStringLiteral("channel-microphone"), m_janus.member(room), kUidB);
    ASSERT_TRUE(waitUntil([&] { return heard.sampleCount() >= kRate && heard.powerAt(kSaidHz, kRate, 4800) > 0.01; },
        corvanel::test::kPatienceMs))
        << heard.sampleCount() << " samples, power " << heard.powerAt(kSaidHz, kRate, 4800) << " "
        << qPrintable(speakerFailures.join(QLatin1String("; ")));
    EXPECT_GT(heard.powerAt(kSaidHz, kRate, 4800), 50 * heard.powerAt(1000, kRate, 4800));
    // The microphone goes on being heard once the canceller and the gain control have settled.
    const int later = heard.sampleCount() + 2 * kRate;
    ASSERT_TRUE(waitUntil([&] { return heard.sampleCount() >= later; }, corvanel::test::kPatienceMs));
    EXPECT_GT(heard.powerAt(kSaidHz, kRate, 4800), 0.01);
    EXPECT_TRUE(speakerFailures.isEmpty()) << qPrintable(speakerFailures.join(QLatin1String("; ")));
}

// Own media that cannot start (here a screen of a display that is not there) is said as the own
// devices' fault, not as a failure of the media server, and the others are still received.
TEST_F(MediaRoomTest, OwnMediaThatCannotStartIsNotBlamedOnTheMediaServer)
{
    media::Sources broken;
    broken.video = media::Sources::Video::Screen;
    broken.display = QStringLiteral(":59999");
    auto own = endpoint(broken, false);
    media::Sources picture;
    picture.video = media::Sources::Video::TestPicture;
    auto other = endpoint(picture, false);
    Receiver atOwn;
    atOwn.watch(*own);
    QSignalSpy ownFailed(own.get(), &media::MediaRoom::ownMediaFailed);
    JanusServer::Room room = m_janus.openRoom();
    other->join(QStringLiteral("channel-broken"), m_janus.member(room), kUidB);
    own->join(QStringLiteral("channel-broken"), m_janus.member(room), kUidA);
    ASSERT_TRUE(waitUntil([&] { return !ownFailed.isEmpty(); }, corvanel::test::kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return atOwn.frames.value(kUidB) >= 3; }, corvanel::test::kPatienceMs)) << qPrintable(m_janus.output());
    EXPECT_TRUE(atOwn.failures.isEmpty()) << qPrintable(atOwn.failures.join(QLatin1String("; ")));
}

// The camera's state is the media server's word: those in the room hear of it at once, and
// someone who comes later learns it with the feed.
TEST_F(MediaRoomTest, CameraOffReachesEveryoneInTheRoomAndLaterComers)
{
    media::Sources picture;
    picture.video = media::Sources::Video::TestPicture;
    auto a = endpoint(picture, false);
    auto b = endpoint(picture, false);
    QList<QPair<quint64, bool>> atB;
    QObject::connect(b.get(), &media::MediaRoom::feedCamera, b.get(), [&](quint64 uid, bool on) { atB.append({ uid, on }); });
    QSignalSpy bIn(b.get(), &media::MediaRoom::feedIn);
    QSignalSpy aJoined(a.get(), &media::MediaRoom::joined);
    JanusServer::Room room = m_janus.openRoom();
    a->join(QStringLiteral("channel-camera"), m_janus.member(room), kUidA);
    ASSERT_TRUE(aJoined.wait(corvanel::test::kPatienceMs)) << qPrintable(m_janus.output());
    b->join(QStringLiteral("channel-camera"), m_janus.member(room), kUidB);
    ASSERT_TRUE(waitUntil([&] { return !bIn.isEmpty(); }, 10000));
    EXPECT_TRUE(atB.isEmpty());

    QElapsedTimer clock;
    clock.start();
    a->setSendVideo(false);
    ASSERT_TRUE(waitUntil([&] { return atB.contains(qMakePair(kUidA, false)); }, 10000)) << qPrintable(m_janus.output());
    // Told within a second, not guessed from pictures that stopped.
    EXPECT_LT(clock.elapsed(), 1000);

    auto c = endpoint(picture, false);
    QList<QPair<quint64, bool>> atC;
    QObject::connect(c.get(), &media::MediaRoom::feedCamera, c.get(), [&](quint64 uid, bool on) { atC.append({ uid, on }); });
    c->join(QStringLiteral("channel-camera"), m_janus.member(room), kUidB + 1);
    ASSERT_TRUE(waitUntil([&] { return atC.contains(qMakePair(kUidA, false)); }, 10000));
    EXPECT_FALSE(atC.contains(qMakePair(kUidB, false)));

    a->setSendVideo(true);
    ASSERT_TRUE(waitUntil([&] { return atB.contains(qMakePair(kUidA, true)) && atC.contains(qMakePair(kUidA, true)); }, 10000));
}

// Whose picture a feed is comes from the id the media server let it publish under (the call
// server's word), never from the display its publisher wrote: a member whose display names a
// colleague is seen only as itself, and a feed under an id no member has is neither seen nor
// heard under anybody's name. Who is taken follows the members as they change.
TEST_F(MediaRoomTest, AFeedIsTheMemberItsIdSaysNeverTheOneItsDisplayNames)
{
    constexpr quint64 kColleague = kUidA;
    constexpr quint64 kModified = kUidA + 50;
    constexpr quint64 kOutsider = kUidA + 60;
    const QColor red(220, 30, 30);
    auto colleague = endpoint(colourPicture(red), false);
    auto b = endpoint(media::Sources(), false);
    b->setMembers({ kColleague, kUidB, kModified });
    struct Seen {
        quint64 uid;
        bool screen;
        QColor colour;
    };
    QList<Seen> seen;
    QObject::connect(b.get(), &media::MediaRoom::feedFrame, b.get(),
        [&](quint64 uid, bool screen, const QImage& frame) { seen.append({ uid, screen, centreColour(frame) }); });
    QList<quint64> gone;
    QObject::connect(b.get(), &media::MediaRoom::feedOut, b.get(), [&](quint64 uid, bool) { gone.append(uid); });
    const auto shown = [&](const QColor& colour, std::optional<quint64> as = std::nullopt) {
        return std::any_of(seen.cbegin(), seen.cend(), [&](const Seen& s) { return near(s.colour, colour) && (!as || s.uid == *as); });
    };
    JanusServer::Room room = m_janus.openRoom();
    colleague->join(QStringLiteral("channel-claims"), m_janus.member(room), kColleague);
    b->join(QStringLiteral("channel-claims"), m_janus.member(room), kUidB);
    ASSERT_TRUE(waitUntil([&] { return shown(red, kColleague); }, corvanel::test::kPatienceMs)) << qPrintable(m_janus.output());

    const QString colleagueDisplay = QString::number(kColleague);
    const struct {
        const char* name;
        qint64 id;
        QString display;
        QColor colour;
        std::optional<quint64> takenAs;
    } cases[] = {
        { "a member whose display names a colleague", qint64(kModified), colleagueDisplay, QColor(30, 200, 60), kModified },
        { "an id no member has, its display naming a colleague", qint64(kOutsider), colleagueDisplay, QColor(30, 30, 220), std::nullopt },
        { "a screen of an id no member has, naming a colleague's screen", media::screenFeedIdOf(kOutsider), colleagueDisplay + QStringLiteral("/screen"),
            QColor(220, 220, 30), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandPublisher feed(m_janus, m_janus.member(room), c.id, c.display, colourPicture(c.colour));
        ASSERT_TRUE(feed.published()) << qPrintable(feed.error()) << qPrintable(m_janus.output());
        if (c.takenAs) {
            EXPECT_TRUE(waitUntil([&] { return shown(c.colour, *c.takenAs); }, corvanel::test::kPatienceMs)) << qPrintable(m_janus.output());
        } else {
            EXPECT_TRUE(corvanel::test::staysFalse([&] { return shown(c.colour); }, 3000));
        }
        EXPECT_FALSE(shown(c.colour, kColleague));
        feed.end();
    }

    // Once the rows name someone not a member before, its feed is taken under its own id; the
    // colleague whom they no longer name goes.
    constexpr quint64 kNewcomer = kUidA + 70;
    const QColor cyan(30, 200, 200);
    HandPublisher newcomer(m_janus, m_janus.member(room), qint64(kNewcomer), colleagueDisplay, colourPicture(cyan));
    ASSERT_TRUE(newcomer.published()) << qPrintable(newcomer.error());
    EXPECT_TRUE(corvanel::test::staysFalse([&] { return shown(cyan); }, 1000));
    b->setMembers({ kUidB, kNewcomer });
    EXPECT_TRUE(waitUntil([&] { return shown(cyan, kNewcomer); }, corvanel::test::kPatienceMs)) << qPrintable(m_janus.output());
    EXPECT_TRUE(waitUntil([&] { return gone.contains(kColleague); }, corvanel::test::kPatienceMs));
    EXPECT_FALSE(shown(cyan, kColleague));
    EXPECT_FALSE(gone.contains(kNewcomer));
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
    room.join(QStringLiteral("channel-x"), { 1, QStringLiteral("pin"), QStringLiteral("token") }, kUidA);
    ASSERT_TRUE(failed.wait(corvanel::test::kPatienceMs));
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QLatin1String("unreachable")));
    EXPECT_TRUE(joined.isEmpty());
    QSignalSpy left(&room, &media::MediaRoom::left);
    room.leave();
    EXPECT_TRUE(left.wait(corvanel::test::kPatienceMs));
}

// Without a token the server knows, or without any access, the join fails in words that never
// quote the token.
TEST_F(MediaRoomTest, AJoinWithoutValidAccessIsRefused)
{
    JanusServer::Room room = m_janus.openRoom();
    const media::RoomAccess member = m_janus.member(room);
    const struct {
        const char* name;
        media::RoomAccess access;
    } cases[] = {
        { "unknown token", { member.room, member.pin, QStringLiteral("not-a-token-of-the-server") } },
        { "no access", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media::MediaRoom endpoint(m_janus.settings());
        QSignalSpy failed(&endpoint, &media::MediaRoom::joinFailed);
        endpoint.join(QStringLiteral("channel-x"), c.access, kUidA);
        ASSERT_TRUE(failed.wait(corvanel::test::kPatienceMs));
        const QString reason = failed.at(0).at(0).toString();
        EXPECT_TRUE(reason.contains(QLatin1String("refused")) || reason.contains(QLatin1String("no access"))) << qPrintable(reason);
        if (!c.access.token.isEmpty()) {
            EXPECT_FALSE(reason.contains(c.access.token)) << qPrintable(reason);
        }
    }
}

// A user whose earlier run ended abruptly is still in the room (its session not yet timed out):
// the server answers the new join with 436, the new run joins all the same, and takes the old
// place back once it is free, when the others see the new feed.
TEST_F(MediaRoomTest, JoinTakesBackThePlaceOfAnEarlierRunStillInTheRoom)
{
    const QString channel = QStringLiteral("channel-ghost");
    JanusServer::Room room = m_janus.openRoom();
    const media::RoomAccess earlier = m_janus.member(room);
    media::JanusClient ghost(m_janus.url(), QString());
    ghost.setToken(earlier.token);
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
            const QJsonObject join { { QStringLiteral("request"), QStringLiteral("join") }, { QStringLiteral("room"), earlier.room },
                { QStringLiteral("ptype"), QStringLiteral("publisher") }, { QStringLiteral("id"), qint64(kUidA) },
                { QStringLiteral("display"), QString::number(kUidA) }, { QStringLiteral("pin"), earlier.pin },
                { QStringLiteral("token"), earlier.token } };
            ghost.message(handle, join, {}, [&](bool ok, const QJsonObject&, const QString& error) {
                ghostIn = ok;
                ghostError = error;
            });
        });
    });
    ASSERT_TRUE(waitUntil([&] { return ghostIn || !ghostError.isEmpty(); }, 10000));
    ASSERT_TRUE(ghostIn) << qPrintable(ghostError);

    const media::Sources red = colourPicture(QColor(220, 30, 30));
    auto a = endpoint(red, false);
    QSignalSpy aJoined(a.get(), &media::MediaRoom::joined);
    QSignalSpy aJoinFailed(a.get(), &media::MediaRoom::joinFailed);
    a->join(channel, m_janus.member(room), kUidA);
    ASSERT_TRUE(waitUntil([&] { return !aJoined.isEmpty() || !aJoinFailed.isEmpty(); }, 10000));
    ASSERT_TRUE(aJoinFailed.isEmpty()) << qPrintable(aJoinFailed.at(0).at(0).toString());

    auto b = endpoint(media::Sources(), false);
    Receiver atB;
    atB.watch(*b);
    b->join(channel, m_janus.member(room), kUidB);
    // The others know the member only by its own id, which the earlier run holds: nothing of
    // the new run is shown under any other, and once the earlier run is gone (its session
    // timed out, here ended) the new one takes the member's place.
    b->setMembers({ kUidA, kUidB });
    ASSERT_TRUE(QSignalSpy(b.get(), &media::MediaRoom::joined).wait(corvanel::test::kPatienceMs) || b->isJoined());
    ghost.destroy();
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= 3 && near(centreColour(atB.lastFrame.value(kUidA)), red.colour); }, corvanel::test::kPatienceMs))
        << qPrintable(m_janus.output());
    EXPECT_EQ(atB.frames.size(), 1);
}

// The media server restarts mid-call: the call server makes the room and tokens again, both
// sides make their sessions again, pictures flow again, and nobody is told that the other left.
TEST_F(MediaRoomTest, CallGoesOnAfterTheServerRestarts)
{
    // Another member's feed is kept for that member's recovery time (and a while after): both
    // sides get one that no load makes them overrun, so what counts is that the feed is taken
    // up again, not how fast a busy machine makes a session again. How long a late member is
    // waited for is the concern of AMemberBackLateAfterARestartKeepsItsPlace.
    media::RoomSettings patient = m_janus.settings();
    patient.recoverMs = corvanel::test::kPatienceMs;
    const media::Sources red = colourPicture(QColor(220, 30, 30));
    auto a = endpoint(red, false, patient);
    auto b = endpoint(media::Sources(), false, patient);
    Receiver atA;
    atA.watch(*a);
    Receiver atB;
    atB.watch(*b);
    QSignalSpy aRejoined(a.get(), &media::MediaRoom::rejoined);
    QSignalSpy bRejoined(b.get(), &media::MediaRoom::rejoined);
    QSignalSpy bReconnecting(b.get(), &media::MediaRoom::reconnecting);
    QSignalSpy bFeedIn(b.get(), &media::MediaRoom::feedIn);
    JanusServer::Room room = m_janus.openRoom();
    a->join(QStringLiteral("channel-restart"), m_janus.member(room), kUidA);
    b->join(QStringLiteral("channel-restart"), m_janus.member(room), kUidB);
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= 3 && atA.frames.value(kUidB) >= 3; }, 15000))
        << qPrintable(m_janus.output());

    ASSERT_TRUE(m_janus.restart()) << qPrintable(m_janus.output());
    ASSERT_TRUE(m_janus.restore(room));
    ASSERT_TRUE(waitUntil([&] { return !bReconnecting.isEmpty(); }, corvanel::test::kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return !aRejoined.isEmpty() && !bRejoined.isEmpty(); }, corvanel::test::kPatienceMs))
        << qPrintable(atA.failures.join(QLatin1String("; "))) << qPrintable(atB.failures.join(QLatin1String("; ")));
    const int before = atB.frames.value(kUidA);
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= before + 5; }, corvanel::test::kPatienceMs)) << qPrintable(m_janus.output());
    EXPECT_TRUE(near(centreColour(atB.lastFrame.value(kUidA)), red.colour));
    const int beforeAtA = atA.frames.value(kUidB);
    ASSERT_TRUE(waitUntil([&] { return atA.frames.value(kUidB) >= beforeAtA + 5; }, corvanel::test::kPatienceMs));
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

// The call server takes the members' access to the room away when the call ends, which a member
// may hear of from the media server before the call server's word arrives: that member's room
// does not take it for a lost server and does not join again, and it is left as ever. A server that restarts is still joined again (CallGoesOnAfterTheServerRestarts).
TEST_F(MediaRoomTest, AnAccessTheCallServerTookAwayIsNotJoinedAgain)
{
    auto a = endpoint(colourPicture(QColor(220, 30, 30)), false);
    auto b = endpoint(media::Sources(), false);
    Receiver atB;
    atB.watch(*b);
    QSignalSpy reconnecting(a.get(), &media::MediaRoom::reconnecting);
    QSignalSpy failure(a.get(), &media::MediaRoom::failure);
    QSignalSpy withdrawn(a.get(), &media::MediaRoom::accessWithdrawn);
    JanusServer::Room room = m_janus.openRoom();
    const media::RoomAccess access = m_janus.member(room);
    a->join(QStringLiteral("channel-withdrawn"), access, kUidA);
    b->join(QStringLiteral("channel-withdrawn"), m_janus.member(room), kUidB);
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= 3; }, corvanel::test::kPatienceMs)) << qPrintable(m_janus.output());

    // The call ends, as the call server ends it: the members' tokens go, and the room.
    media::JanusRooms rooms(m_janus.adminSettings());
    ASSERT_TRUE(rooms.removeToken(access.token));
    ASSERT_TRUE(rooms.destroyRoom(room.secrets));
    ASSERT_TRUE(waitUntil([&] { return !withdrawn.isEmpty() || !reconnecting.isEmpty(); }, corvanel::test::kPatienceMs));
    EXPECT_EQ(withdrawn.size(), 1);
    EXPECT_TRUE(reconnecting.isEmpty());
    EXPECT_FALSE(a->isJoined());
    // Nor a while later: nothing tries again.
    EXPECT_TRUE(corvanel::test::staysFalse([&] { return !reconnecting.isEmpty() || !failure.isEmpty(); }, 1500));

    QSignalSpy left(a.get(), &media::MediaRoom::left);
    a->leave();
    EXPECT_TRUE(!left.isEmpty() || left.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(reconnecting.isEmpty());
}

// A share ends with the sharer's session: after a restart the sharer hears that its screen
// stopped, and the others drop the screen as soon as they hear that the server went, not once
// they are back in the room nor after the time an absent member is waited for.
TEST_F(MediaRoomTest, AShareTheServerLostEndsForEveryone)
{
    // B waits long for absent members (a loaded machine may take a while to publish again):
    // the screen must go at once all the same. Both sides get a recovery time that no load makes
    // them overrun, and B gives up a silent screen only after a long while: a loaded machine's
    // pause in the pictures before the restart would take the screen out of the tile and bring
    // it in again, which is not what this is about.
    media::RoomSettings patient = m_janus.settings();
    patient.recoverMs = corvanel::test::kPatienceMs;
    patient.screenStallMs = 600000;
    media::RoomSettings patientA = m_janus.settings();
    patientA.recoverMs = corvanel::test::kPatienceMs;
    Share share;
    ASSERT_NO_FATAL_FAILURE(startShare(share, patient, kUidA, patientA));
    auto& [a, b, atB, screenAtB, screenFailedSpy, room] = share;
    QSignalSpy& screenFailed = *screenFailedSpy;
    // How many times the screen had left B's tile when B heard that the server went.
    int outWhenLost = -1;
    QObject::connect(b.get(), &media::MediaRoom::reconnecting, b.get(), [&] {
        if (outWhenLost < 0) {
            outWhenLost = screenAtB.out;
        }
    });

    ASSERT_TRUE(m_janus.restart()) << qPrintable(m_janus.output());
    ASSERT_TRUE(m_janus.restore(room));
    ASSERT_TRUE(waitUntil([&] { return outWhenLost >= 0; }, corvanel::test::kPatienceMs));
    EXPECT_EQ(outWhenLost, 1);
    ASSERT_TRUE(waitUntil([&] { return !screenFailed.isEmpty(); }, corvanel::test::kPatienceMs));
    EXPECT_FALSE(a->isSharingScreen());
    const int before = atB.frames.value(kUidA);
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= before + 5; }, corvanel::test::kPatienceMs))
        << qPrintable(m_janus.output());
    EXPECT_EQ(screenAtB.out, 1);
    EXPECT_EQ(screenAtB.in, 1);
    // The camera goes on: only the screen ended.
    EXPECT_TRUE(atB.gone.isEmpty());
}

// After a restart another member may be back only near the end of its own recovery time, well
// after us: its feed is not given up meanwhile, so its tile neither goes nor comes in anew.
TEST_F(MediaRoomTest, AMemberBackLateAfterARestartKeepsItsPlace)
{
    // The late member is let in again only after B is back: its own recovery time is longer
    // than B's, so that a loaded machine's slow restart does not use it up.
    media::RoomSettings lateSettings = m_janus.settings();
    lateSettings.recoverMs = 2 * corvanel::test::kPatienceMs;
    media::MediaRoom late(lateSettings);
    const media::Sources red = colourPicture(QColor(220, 30, 30));
    late.setSources(red);
    // B waits only a moment beyond the others' recovery time for a feed of the lost session.
    // That recovery time is one no load makes B overrun: what counts is that the feed is kept
    // while the late member may still come, not how fast a busy machine makes a session again.
    media::RoomSettings quickSettings = m_janus.settings();
    quickSettings.recoverMs = corvanel::test::kPatienceMs;
    quickSettings.staleFeedMs = 1000;
    auto b = endpoint(media::Sources(), false, quickSettings);
    Receiver atB;
    atB.watch(*b);
    QSignalSpy lateRejoined(&late, &media::MediaRoom::rejoined);
    QSignalSpy bRejoined(b.get(), &media::MediaRoom::rejoined);
    QSignalSpy bFeedIn(b.get(), &media::MediaRoom::feedIn);
    JanusServer::Room room = m_janus.openRoom();
    const media::RoomAccess lateAccess = m_janus.member(room);
    const media::RoomAccess bAccess = m_janus.member(room);
    late.join(QStringLiteral("channel-late"), lateAccess, kUidA);
    b->join(QStringLiteral("channel-late"), bAccess, kUidB);
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= 3; }, corvanel::test::kPatienceMs))
        << qPrintable(m_janus.output());

    // The call server restores the room with B's key first and the other member's only later,
    // longer after B is back than B waits beyond the others' recovery time.
    ASSERT_TRUE(m_janus.restart()) << qPrintable(m_janus.output());
    ASSERT_TRUE(m_janus.restore({ room.secrets, { bAccess.token } }));
    ASSERT_TRUE(waitUntil([&] { return !bRejoined.isEmpty(); }, corvanel::test::kPatienceMs));
    EXPECT_TRUE(corvanel::test::staysFalse([&] { return !atB.gone.isEmpty(); }, 2 * quickSettings.staleFeedMs));
    media::JanusRooms rooms(m_janus.adminSettings());
    ASSERT_TRUE(rooms.addToken(lateAccess.token));
    ASSERT_TRUE(rooms.allow(room.secrets, lateAccess.token, true));
    ASSERT_TRUE(waitUntil([&] { return !lateRejoined.isEmpty(); }, corvanel::test::kPatienceMs));
    const int before = atB.frames.value(kUidA);
    ASSERT_TRUE(waitUntil([&] { return atB.frames.value(kUidA) >= before + 5; }, corvanel::test::kPatienceMs));
    EXPECT_EQ(bFeedIn.size(), 1);
    EXPECT_TRUE(atB.gone.isEmpty());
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
    JanusServer::Room room = m_janus.openRoom();
    a.join(QStringLiteral("channel-gone"), m_janus.member(room), kUidA);
    b->join(QStringLiteral("channel-gone"), m_janus.member(room), kUidB);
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

TEST(RoomAccessKey, RoundTripsAndAPartialKeyGivesNoAccess)
{
    const media::RoomAccess access { (qint64(1) << 52) + 3, QStringLiteral("p-1"), QStringLiteral("t-1") };
    const media::RoomAccess back = media::RoomAccess::fromKey(access.toKey());
    EXPECT_EQ(back.room, access.room);
    EXPECT_EQ(back.pin, access.pin);
    EXPECT_EQ(back.token, access.token);
    EXPECT_TRUE(back.isValid());
    for (const char* key : { "", "not json", R"({"room":5,"pin":"p"})", R"({"pin":"p","token":"t"})", R"({"room":5,"token":"t"})" }) {
        EXPECT_FALSE(media::RoomAccess::fromKey(QString::fromLatin1(key)).isValid()) << key;
    }
}

} // namespace


// The media server ends only the share (the screen's connection hung up, its handle let go, or
// the screen put out of the room) while the camera goes on: the sharer hears that its share
// ended and may share again, and the others drop the screen from the room's word alone.
TEST_F(MediaRoomTest, AShareTheServerEndsAloneEndsForEveryone)
{
    enum class End { HangUp, Detach, Kick };
    const QList<std::pair<End, const char*>> ends = { { End::HangUp, "connection hung up" }, { End::Detach, "handle let go" },
        { End::Kick, "screen put out of the room" } };
    quint64 uidA = kUidA;
    for (const auto& [end, what] : ends) {
        SCOPED_TRACE(what);
        uidA += 10;
        // B would give up a silent screen only after a long while: what ends it here is the room.
        media::RoomSettings patient = m_janus.settings();
        patient.screenStallMs = 600000;
        Share share;
        ASSERT_NO_FATAL_FAILURE(startShare(share, patient, uidA));
        auto& [a, b, atB, screenAtB, screenFailedSpy, room] = share;
        QSignalSpy& screenFailed = *screenFailedSpy;

        const QString handle = m_janus.publisherHandle(media::screenFeedIdOf(uidA));
        ASSERT_FALSE(handle.isEmpty());
        if (end == End::Kick) {
            // As the room's keeper does it, with the room's secret.
            media::JanusClient keeper(m_janus.url(), JanusServer::apiSecret());
            bool kicked = false;
            keeper.createSession([&](bool ok, const QString&) {
                ASSERT_TRUE(ok);
                keeper.attach([&](bool ok, qint64 own, const QString&) {
                    ASSERT_TRUE(ok);
                    keeper.message(own,
                        { { QStringLiteral("request"), QStringLiteral("kick") }, { QStringLiteral("room"), room.secrets.room },
                            { QStringLiteral("secret"), room.secrets.secret }, { QStringLiteral("id"), media::screenFeedIdOf(uidA) } },
                        {}, [&](bool ok, const QJsonObject&, const QString& error) {
                            EXPECT_TRUE(ok) << qPrintable(error);
                            kicked = true;
                        });
                });
            });
            ASSERT_TRUE(waitUntil([&] { return kicked; }, corvanel::test::kPatienceMs));
            keeper.destroy();
        } else {
            const QJsonObject answer = m_janus.askAdmin(handle, end == End::HangUp ? QStringLiteral("hangup_webrtc") : QStringLiteral("detach_handle"));
            ASSERT_EQ(answer.value(QLatin1String("janus")).toString(), QStringLiteral("success")) << qPrintable(QJsonDocument(answer).toJson());
        }

        ASSERT_TRUE(waitUntil([&] { return !screenFailed.isEmpty(); }, corvanel::test::kPatienceMs));
        EXPECT_FALSE(a->isSharingScreen());
        ASSERT_TRUE(waitUntil([&] { return screenAtB.out == 1; }, corvanel::test::kPatienceMs));
        EXPECT_EQ(screenAtB.in, 1);
        // Only the share ended: the camera goes on, and the button shares again.
        const int before = atB.frames.value(uidA);
        ASSERT_TRUE(waitUntil([&] { return atB.frames.value(uidA) >= before + 5; }, corvanel::test::kPatienceMs));
        EXPECT_TRUE(atB.gone.isEmpty());
        EXPECT_EQ(screenFailed.size(), 1);
        const int picturesBefore = screenAtB.pictures;
        ASSERT_TRUE(a->startScreen(colourPicture(QColor(30, 220, 30), media::Sources::Audio::None)));
        ASSERT_TRUE(waitUntil([&] { return screenAtB.in == 2 && screenAtB.pictures > picturesBefore; }, corvanel::test::kPatienceMs))
            << qPrintable(m_janus.output());

        QSignalSpy aLeft(a.get(), &media::MediaRoom::left);
        QSignalSpy bLeft(b.get(), &media::MediaRoom::left);
        a->leave();
        b->leave();
        ASSERT_TRUE(aLeft.wait(corvanel::test::kPatienceMs) || !aLeft.isEmpty());
        ASSERT_TRUE(!bLeft.isEmpty() || bLeft.wait(corvanel::test::kPatienceMs));
    }
}

// A screen that the server still lists but that sends nothing (its sharer's sending stopped
// without a word) leaves the others' tile after a silence no unchanging screen has: a screen
// that shows the same picture all along still delivers pictures and stays. Pictures again bring
// it back.
TEST_F(MediaRoomTest, ASilentScreenLeavesTheTileAndAStillOneStays)
{
    constexpr quint64 kSharer = kUidA + 100;
    media::RoomSettings settings = m_janus.settings();
    settings.screenStallMs = 2000;
    auto b = std::make_unique<media::MediaRoom>(settings);
    b->setSources(colourPicture(QColor(20, 20, 200)));
    ScreenWatch screenAtB;
    screenAtB.watch(*b, kSharer);
    JanusServer::Room room = m_janus.openRoom();
    b->join(QStringLiteral("channel-silent"), m_janus.member(room), kUidB);
    ASSERT_TRUE(QSignalSpy(b.get(), &media::MediaRoom::joined).wait(corvanel::test::kPatienceMs) || b->isJoined());

    // The screen, published as a sharer publishes it, by a hand that can silence it.
    HandPublisher screen(m_janus, m_janus.member(room), media::screenFeedIdOf(kSharer), QStringLiteral("%1/screen").arg(kSharer),
        colourPicture(QColor(30, 30, 220), media::Sources::Audio::None));
    ASSERT_TRUE(screen.published()) << qPrintable(screen.error()) << qPrintable(m_janus.output());
    ASSERT_TRUE(waitUntil([&] { return screenAtB.pictures > 0; }, corvanel::test::kPatienceMs)) << qPrintable(m_janus.output());
    ASSERT_EQ(screenAtB.in, 1);

    // An unchanging picture goes on arriving well past the bound, and the screen stays.
    ASSERT_TRUE(waitUntil([&] { return screenAtB.lastPictureAt >= 3 * settings.screenStallMs; }, corvanel::test::kPatienceMs));
    EXPECT_EQ(screenAtB.out, 0);

    // Silenced, while the server still lists it: out of the tile.
    screen.peer().setSendVideo(false);
    ASSERT_TRUE(waitUntil([&] { return screenAtB.out == 1; }, corvanel::test::kPatienceMs));
    const int pictures = screenAtB.pictures;
    // Sending again: back in the tile.
    screen.peer().setSendVideo(true);
    ASSERT_TRUE(waitUntil([&] { return screenAtB.in == 2 && screenAtB.pictures > pictures; }, corvanel::test::kPatienceMs));
    EXPECT_EQ(screenAtB.out, 1);

    // Gone for good: out once more, and only once.
    screen.end();
    ASSERT_TRUE(waitUntil([&] { return screenAtB.out == 2; }, corvanel::test::kPatienceMs));
    QSignalSpy bLeft(b.get(), &media::MediaRoom::left);
    b->leave();
    ASSERT_TRUE(!bLeft.isEmpty() || bLeft.wait(corvanel::test::kPatienceMs));
}
