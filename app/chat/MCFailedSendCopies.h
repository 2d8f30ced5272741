#pragma once

#include <platform/Files.h>

#include <QString>

#include <functional>

// What a message whose file did not go keeps for "重发", in a folder of its own per message
// (the folder of MCChatSendRules::failedUploadCopyPath):
// - the identity of the file the user chose, from its hand-over until it is sent or deleted,
//   so that a resend, after a restart too, sends that file and no other put under its name;
// - a copy of the file made when its upload failed, so that a resend still works once the
//   original is gone. Copies hold other people's documents: each is private to the user (0600
//   in 0700 folders), all of them together stay within a bound (the oldest give way to a new
//   one), and a copy goes as soon as its message no longer needs it (sent, or deleted).
// Copies are made on the file pool, one at a time. Everything else: GUI thread only.
class MCFailedSendCopies {
public:
    MCFailedSendCopies() = delete;

    static constexpr qint64 kMaxTotalBytes = qint64(512) * 1024 * 1024;

    // Keeps a copy of `source` for the message `key`; with `chosen` valid, only of that file as
    // it was chosen. A file larger than the bound is not kept. Answers whether the copy is there
    // afterwards. It reads and writes the whole file, in steps: never on the GUI thread, and
    // never beside another copy. Once `stop` answers true between two steps, no copy is kept.
    static bool keep(const QString& cacheRoot, const QString& key, const QString& source,
        qint64 maxTotalBytes = kMaxTotalBytes, const corvanel::files::FileIdentity& chosen = {},
        const std::function<bool()>& stop = {});
    // The same on the file pool, after the copies asked for before; it stops at its next step
    // once the program ends or the message's copy is removed. `removeSource`: the source is
    // ours (a report), removed once the copy is made or given up. `done` runs on the GUI thread.
    static void keepLater(const QString& cacheRoot, const QString& key, const QString& source,
        const corvanel::files::FileIdentity& chosen, bool removeSource, std::function<void(bool kept)> done);
    // The session ended (a logout, a quit): no copy waiting is made, the one being made stops at
    // its next step, and none makes the user's folder again once the logout removed it. What the
    // messages kept stays (their rows are failed, and a resend after the next login needs it).
    static void stopAll();
    // Whether a copy for the message is waiting or being made.
    static bool copying(const QString& key);
    // Removes what the message kept (its copy, the identity of its file) and its folder; a
    // copy on its way stops and leaves nothing.
    static void remove(const QString& cacheRoot, const QString& key);

    // Keeps the identity of the file chosen for the message.
    static void remember(const QString& cacheRoot, const QString& key, const corvanel::files::FileIdentity& chosen);
    // The identity kept for the message; invalid when none is.
    static corvanel::files::FileIdentity chosen(const QString& cacheRoot, const QString& key);
};
