#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/CLNIncomingRouter.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Decodes the bodies the message link reads (a frame without its length field) into message
// objects and hands each to the router; answers the server's heartbeat; reassembles split
// frames, inflates gzip frames, and handles the server's confirmation ("MINACONFIRM"), which
// may force a logout, settle a send, or log the connection in.
//
// Runs on the link's read queue, one body at a time; the reassembly state is process-wide
// and touched only there.
class CLNMESSAGEDEVEZORUR_EXPORT CLNIncomingMessageProcess {
public:
    CLNIncomingMessageProcess() = delete;

    // The entry point: decodes one body and routes everything in it before returning.
    static void incomingData(const QByteArray& data);
    // Bodies already received, in order, as one batch of the router (chat messages among
    // them may be stored together); everything is routed before returning.
    static void incomingFrames(const QList<QByteArray>& frames);

    // The routing entry point's implementation; while none is set (or after nullptr), the
    // library's own CLNIncomingMessageRouter routes. Replacing it is safe between frames.
    static void setRouter(CLNIncomingRouterPtr router);
    static CLNIncomingRouterPtr router();
    // Hands one decoded object to the router.
    static void _processSingleDictMsg(const QVariant& object);

    // The JSON after the intent word: an object or a list, with one retry without the last
    // character; invalid when neither parses.
    static QVariant _parseJSONFromStr(const QString& text, const QString& prefix);

    // The folder of the rolling log files (packed into debug reports).
    static QString getMinaLogDir();
    static QStringList debugAllMsgs();

    // Split frames waiting for pieces (for diagnostics and tests).
    static int pendingSplitFrameCount();
    // Forgets pending split frames, completed split ids and the token poll.
    static void resetState();
    // A new connection: pieces of a split frame that the old one carried can never be
    // completed, so they are dropped. Completed split ids are kept.
    static void connectionRestarted();

private:
    friend struct IncomingDecoder;
};
