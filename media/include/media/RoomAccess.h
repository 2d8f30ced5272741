#pragma once

#include <QString>
#include <QtGlobal>

namespace media {

// What a member needs to enter a call's room on the media server, as the call server hands it
// out: the room, its PIN and the member's own token. Nothing in it is derived from anything
// a client holds, so only those the call server gave it to can join.
struct RoomAccess {
    qint64 room = 0;
    QString pin;
    QString token;

    bool isValid() const { return room != 0 && !pin.isEmpty() && !token.isEmpty(); }
    // The key passed to join: the call server's "mediaKey" object as compact JSON.
    static RoomAccess fromKey(const QString& key);
    QString toKey() const;
};

// A feed's id in the room: the uid for a participant's own feed, a distinct id for the screen
// the participant shares.
qint64 screenFeedIdOf(quint64 uid);

} // namespace media
