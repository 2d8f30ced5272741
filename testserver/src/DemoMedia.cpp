/*
 * Keeps one media room for each demo person in a call, in a hash keyed by channel and user.
 * setIn() opens or closes such a room, and renewKeys() hands new access to the open rooms of one
 * channel. Rooms are children of this object, and the server is held by reference, so it must
 * outlive it.
 */
#include "DemoMedia.h"

#include <testserver/CallService.h>
#include <testserver/TestServer.h>

#include <QColor>

#include <cstdio>

namespace corvanel::testserver {

DemoMedia::DemoMedia(TestServer& server, const media::RoomSettings& settings, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_settings(settings)
{
}

DemoMedia::~DemoMedia() = default;

void DemoMedia::renewKeys(const QString& channelId)
{
    // The line break ends the channel id, so channel 12 does not match rooms of channel 123.
    const QString prefix = channelId + QLatin1Char('\n');
    for (auto it = m_rooms.cbegin(); it != m_rooms.cend(); ++it) {
        if (it.key().startsWith(prefix)) {
            it.value()->renewAccess(media::RoomAccess::fromKey(CallService::mediaKeyOf(m_server, channelId, it.key().mid(prefix.size()))));
        }
    }
}

void DemoMedia::setIn(const QString& channelId, const QString& userId, bool in)
{
    const QString key = channelId + QLatin1Char('\n') + userId;
    if (!in) {
        // Taken out of the hash at once, so the person can enter again while the old room is still
        // leaving. The connection precedes leave() so that an early signal is not missed.
        if (media::MediaRoom* room = m_rooms.take(key)) {
            connect(room, &media::MediaRoom::left, room, &QObject::deleteLater);
            room->leave();
        }
        return;
    }
    const Employee* employee = m_server.company().employee(userId);
    if (!employee || m_rooms.contains(key)) {
        return;
    }
    auto* room = new media::MediaRoom(m_settings, this);
    media::Sources sources;
    sources.video = media::Sources::Video::TestPicture;
    // A colour and a pitch per person, so two of them are told apart.
    const int number = int(employee->agoraId % 12);
    sources.colour = QColor::fromHsv((number * 30) % 360, 160, 150);
    sources.audio = media::Sources::Audio::Tone;
    sources.toneHz = 330 + 55 * (number % 6);
    room->setSources(sources);
    connect(room, &media::MediaRoom::joinFailed, this, [userId](const QString& reason) {
        std::fprintf(stderr, "demo media: %s cannot send a feed: %s\n", qPrintable(userId), qPrintable(reason));
    });
    connect(room, &media::MediaRoom::failure, this, [userId](const QString& reason) {
        std::fprintf(stderr, "demo media: %s: %s\n", qPrintable(userId), qPrintable(reason));
    });
    m_rooms.insert(key, room);
    // The demo people enter with the token the call server handed them, as any member does.
    room->join(channelId, media::RoomAccess::fromKey(CallService::mediaKeyOf(m_server, channelId, userId)),
        static_cast<quint64>(employee->agoraId));
}

} // namespace corvanel::testserver
