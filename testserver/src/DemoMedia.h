#pragma once

#include <media/MediaRoom.h>

#include <QHash>
#include <QObject>

#include <memory>

namespace corvanel::testserver {

class TestServer;

// The demo people's feeds: a person who answers a call joins its room on the media server and
// sends a moving test picture and a tone until their part of the call is over.
class DemoMedia : public QObject {
    Q_OBJECT
public:
    DemoMedia(TestServer& server, const media::RoomSettings& settings, QObject* parent = nullptr);
    ~DemoMedia() override;

    void setIn(const QString& channelId, const QString& userId, bool in);
    // The call's room got a new PIN: the demo people in it take their new key.
    void renewKeys(const QString& channelId);

private:
    TestServer& m_server;
    media::RoomSettings m_settings;
    QHash<QString, media::MediaRoom*> m_rooms;
};

} // namespace corvanel::testserver
