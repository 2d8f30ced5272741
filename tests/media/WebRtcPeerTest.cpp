// One endpoint's media connection straight to another, without a media server: what it leaves
// behind once both are gone.

#include <media/MediaRoom.h>
#include <media/WebRtcPeer.h>

#include <QDir>
#include <QFile>
#include <QSet>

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

} // namespace

// A connection's ICE agent keeps a thread and its sockets until its peer's pipeline is freed; a
// pipeline kept alive leaves them running into the process's exit.
TEST(WebRtcPeerTest, NoIceThreadOutlivesAConnectedPair)
{
    QString reason;
    if (!media::WebRtcPeer::initialise(&reason)) {
        GTEST_SKIP() << qPrintable(reason);
    }
    media::IceSettings ice;
    ice.localAddress = media::MediaRoom::ownAddress();
    if (ice.localAddress.isEmpty()) {
        GTEST_SKIP() << "no non-loopback network interface is up";
    }
    const QSet<QString> before = iceThreads();

    media::Sources sources;
    sources.video = media::Sources::Video::Colour;
    sources.colour = QColor(30, 200, 60);
    sources.audio = media::Sources::Audio::Silence;
    auto publisher = media::WebRtcPeer::publisher(sources, ice);
    auto subscriber = media::WebRtcPeer::subscriber(media::Sinks {}, ice);
    QStringList failures;
    for (media::WebRtcPeer* peer : { publisher.get(), subscriber.get() }) {
        QObject::connect(peer, &media::WebRtcPeer::failed, [&](const QString& error) { failures << error; });
    }
    QObject::connect(publisher.get(), &media::WebRtcPeer::localDescription,
        [&](const QString& type, const QString& sdp) { subscriber->setRemoteDescription(type, sdp); });
    QObject::connect(subscriber.get(), &media::WebRtcPeer::localDescription,
        [&](const QString& type, const QString& sdp) { publisher->setRemoteDescription(type, sdp); });
    int frames = 0;
    QObject::connect(subscriber.get(), &media::WebRtcPeer::videoFrame, [&](const QImage&) { ++frames; });
    QString error;
    ASSERT_TRUE(publisher->start(&error)) << qPrintable(error);
    ASSERT_TRUE(subscriber->start(&error)) << qPrintable(error);
    publisher->createOffer();
    ASSERT_TRUE(waitUntil([&] { return frames >= 3 || !failures.isEmpty(); }, 30000)) << "no picture arrived";
    ASSERT_TRUE(failures.isEmpty()) << qPrintable(failures.join(u','));

    const QSet<QString> ours = iceThreads() - before;
    EXPECT_EQ(ours.size(), 2);
    publisher.reset();
    subscriber.reset();
    EXPECT_TRUE(waitUntil([&] { return !iceThreads().intersects(ours); }, 30000))
        << (iceThreads() & ours).size() << " ICE threads still run";
}
