#pragma once

#include <QString>

// Copies of files whose upload failed, kept so that "重发" still works once the original is
// gone. They hold other people's documents: each is private to the user (0600 in 0700
// folders), all of them together stay within a bound (the oldest give way to a new one), and
// a copy goes as soon as its message no longer needs it (sent, or deleted). Paths are
// MCChatSendRules::failedUploadCopyPath. GUI thread only.
class MCFailedSendCopies {
public:
    MCFailedSendCopies() = delete;

    static constexpr qint64 kMaxTotalBytes = qint64(512) * 1024 * 1024;

    // Keeps a copy of `source` for the message `key`. A file larger than the bound is not kept.
    // Answers whether the copy is there afterwards.
    static bool keep(const QString& cacheRoot, const QString& key, const QString& source,
        qint64 maxTotalBytes = kMaxTotalBytes);
    // Removes the message's copy and its folder; nothing when there is none.
    static void remove(const QString& cacheRoot, const QString& key);
};
