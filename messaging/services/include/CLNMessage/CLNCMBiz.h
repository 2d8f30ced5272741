#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/MCMessage.h>

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// Favourites (collected messages): the server holds the list; table favor of the message
// database keeps a copy, refreshed at every load and searched offline. Server completions run
// on the main thread and a missing one is skipped; the database steps run synchronously under
// the store lock.
class CLNMESSAGEDEVEZORUR_EXPORT CLNCMBiz {
public:
    using ResultBlock = std::function<void(bool success, const QString& failure)>;
    using ListBlock
        = std::function<void(bool success, const QString& failure, const QList<MCMessagePtr>& messages)>;

    // Saves the message on the server. When it has no sender picture, the request carries the
    // directory's picture and name of its sender; the caller's message is left as it is. Table
    // favor is not touched: the favourite arrives with the next load.
    static void addCollectionWithMessage(const MCMessagePtr& message, ResultBlock block);
    // Removes it on the server, then its row.
    static void deleteCollectionWithMessageId(const QVariant& msgId, ResultBlock block);
    // The server's list in reply order, stored in table favor (a favourite already stored is
    // not stored twice).
    static void loadRemoteCollectionsWithBlock(ListBlock block);

    // Favourites whose text or sender name holds the keyword as literal text ("%", "_", quotes
    // and backslashes match themselves), in stored order. Nothing while the database is closed.
    static std::optional<QList<MCMessagePtr>> searchWithKeyword(const QString& keyword);
    static std::optional<QList<MCMessagePtr>> loadAllLocalCollections();

    // Inner steps, public for tests.
    static void _sync2db(const QList<MCMessagePtr>& messages);
    static void _deleteFromDbWithMsgId(const QVariant& msgId);
};
