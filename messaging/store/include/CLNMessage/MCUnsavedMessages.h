#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/MCMessage.h>

#include <QDateTime>
#include <QList>
#include <QString>

// Received messages the store never took: the link held them while the disk was full and the
// user quit (or logged out) before space returned. The server's history still has them; the
// chat shows where they are missing. One run of such messages per conversation and loss.
struct MCUnsavedGap {
    QString conversationId;
    int count = 0;
    QDateTime first; // server time of the oldest and the newest message not stored
    QDateTime last;
    QString firstMsgId;
    QString lastMsgId;
};

// The record of unsaved messages, kept beside the user's message database in a file whose room
// is taken while the disk has it (when the store opens): the record is written when the disk
// is full, so it is written over those bytes in place and never grows the file. Thread-safe.
class CLNMESSAGEDEVEZORUR_EXPORT MCUnsavedMessages {
public:
    MCUnsavedMessages() = delete;

    // The room the file keeps; the oldest runs go first when the record would not fit.
    static constexpr qint64 kReservedBytes = 64 * 1024;

    // Reads the record of the database at `databasePath` and makes sure its file holds its
    // room (store thread, as the store opens). An empty path forgets the record (logout).
    static void open(const QString& databasePath);
    // Notes each conversation's run of `messages` as not stored and writes the record.
    static void record(const QList<MCMessagePtr>& messages);
    // The same in the record of the database at `databasePath`, whether that store is open
    // now or not (a batch given up after its store closed, another one open meanwhile).
    static void record(const QList<MCMessagePtr>& messages, const QString& databasePath);
    // The runs of one conversation, oldest first.
    static QList<MCUnsavedGap> gapsOf(const QString& conversationId);
    // The file beside a database.
    static QString pathFor(const QString& databasePath);
};
