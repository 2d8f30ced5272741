// One endpoint's media connection straight to another, without a media server: what it leaves
// behind once both are gone, the roles its descriptions take, and a process that ends while its
// threads still end.

#include <media/MediaRoom.h>
#include <media/WebRtcPeer.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>

#include <memory>

#include <TestSupport.h>

#include <gtest/gtest.h>

using corvanel::test::waitUntil;

namespace {

// The threads of this process that run an ICE agent (named "<element>:ice" by webrtcbin).
QSet<QString> iceThreads()
{
    QSet<QString> ids;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& id : tasks) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(id));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed().endsWith(":ice")) {
            ids.insert(id);
        }
    }
    return ids;
}

// A publisher straight to a subscriber on the machine's own address: the descriptions each
// sent, and the pictures and failures the subscriber met.
struct DirectPair {
    std::unique_ptr<media::WebRtcPeer> publisher;
    std::unique_ptr<media::WebRtcPeer> subscriber;
    QString offer;
    QString answer;
    int frames = 0;
    QStringList failures;

    explicit DirectPair(const media::IceSettings& ice)
    {
        media::Sources sources;
        sources.video = media::Sources::Video::Colour;
        sources.colour = QColor(30, 200, 60);
        sources.audio = media::Sources::Audio::Silence;
        publisher = media::WebRtcPeer::publisher(sources, ice);
        subscriber = media::WebRtcPeer::subscriber(media::Sinks {}, ice);
        for (media::WebRtcPeer* peer : { publisher.get(), subscriber.get() }) {
            QObject::connect(peer, &media::WebRtcPeer::failed, [this](const QString& error) { failures << error; });
        }
        QObject::connect(publisher.get(), &media::WebRtcPeer::localDescription, [this](const QString& type, const QString& sdp) {
            offer = sdp;
            subscriber->setRemoteDescription(type, sdp);
        });
        QObject::connect(subscriber.get(), &media::WebRtcPeer::localDescription, [this](const QString& type, const QString& sdp) {
            answer = sdp;
            publisher->setRemoteDescription(type, sdp);
        });
        QObject::connect(subscriber.get(), &media::WebRtcPeer::videoFrame, [this](const QImage&) { ++frames; });
    }
    // Started, offered, and three pictures through; false with the reason in failures.
    bool connect()
    {
        QString error;
        if (!publisher->start(&error) || !subscriber->start(&error)) {
            failures << error;
            return false;
        }
        publisher->createOffer();
        return waitUntil([&] { return frames >= 3 || !failures.isEmpty(); }, 30000) && failures.isEmpty();
    }
};

// The machine's own address for ICE, or empty (the test is skipped) where media cannot run.
media::IceSettings ownIce(QString* reason)
{
    media::IceSettings ice;
    if (!media::WebRtcPeer::initialise(reason)) {
        return ice;
    }
    ice.localAddress = media::MediaRoom::ownAddress();
    if (ice.localAddress.isEmpty()) {
        *reason = QStringLiteral("no non-loopback network interface is up");
    }
    return ice;
}

} // namespace

// A connection's ICE agent keeps a thread and its sockets until its peer's pipeline is freed; a
// pipeline kept alive leaves them running into the process's exit.
TEST(WebRtcPeerTest, NoIceThreadOutlivesAConnectedPair)
{
    QString reason;
    const media::IceSettings ice = ownIce(&reason);
    if (!reason.isEmpty()) {
        GTEST_SKIP() << qPrintable(reason);
    }
    const QSet<QString> before = iceThreads();

    DirectPair pair(ice);
    ASSERT_TRUE(pair.connect()) << "no picture arrived: " << qPrintable(pair.failures.join(u','));

    const QSet<QString> ours = iceThreads() - before;
    EXPECT_EQ(ours.size(), 2);
    pair.publisher.reset();
    pair.subscriber.reset();
    EXPECT_TRUE(waitUntil([&] { return !iceThreads().intersects(ours); }, 30000))
        << (iceThreads() & ours).size() << " ICE threads still run";
}

// A process that ends while threads that use OpenSSL (the DTLS elements' streaming threads) are
// still ending ends as cleanly as any other: OpenSSL's clean-up at exit, which would free its
// tables under them, never runs (the probe looks at each exit; a crash from it is rarer).
TEST(WebRtcPeerTest, AProcessEndsCleanlyWhileItsDtlsThreadsAreStillEnding)
{
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        QProcess probe;
        probe.start(QStringLiteral(OPENSSL_AT_EXIT_PROBE), {});
        ASSERT_TRUE(probe.waitForStarted(corvanel::test::kPatienceMs));
        const bool ended = probe.waitForFinished(corvanel::test::kPatienceMs);
        if (!ended) {
            probe.kill();
            probe.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the program hung at exit";
        EXPECT_EQ(probe.readAllStandardOutput().trimmed(), QByteArray("ended"));
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << qPrintable(QString::fromLocal8Bit(probe.readAllStandardError()));
        EXPECT_EQ(probe.exitCode(), 0) << qPrintable(QString::fromLocal8Bit(probe.readAllStandardError()));
    }
}

// An answer to an offer that leaves the DTLS roles open takes the server's part in every
// section (the offerer, like the media server, starts the handshake once its side of ICE is
// connected), and the connection is made so.
TEST(WebRtcPeerTest, AnAnswerTakesTheDtlsServersPart)
{
    QString reason;
    const media::IceSettings ice = ownIce(&reason);
    if (!reason.isEmpty()) {
        GTEST_SKIP() << qPrintable(reason);
    }
    DirectPair pair(ice);
    ASSERT_TRUE(pair.connect()) << "no picture arrived: " << qPrintable(pair.failures.join(u','));
    const auto setups = [](const QString& sdp) {
        QStringList found;
        for (const QString& line : sdp.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("a=setup:"))) {
                found << line.trimmed().mid(8);
            }
        }
        return found;
    };
    EXPECT_EQ(setups(pair.offer), QStringList({ QStringLiteral("actpass"), QStringLiteral("actpass") }));
    EXPECT_EQ(setups(pair.answer), QStringList({ QStringLiteral("passive"), QStringLiteral("passive") }));
}
