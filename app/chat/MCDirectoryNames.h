#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// The names of everyone in the directory, in both languages, to find where a mention ends when
// neither the message nor the group's members say whom it names (a message from a client that
// sends no mention data, on a device that has not read the group yet).
//
// The names are read on a worker thread, from the directory's search index, when first wanted
// and again each time the directory changes, and swapped in whole: a lookup (any thread, also
// while painting) never reads the directory nor waits for a read. Until the names of the open
// directory are in, a lookup finds nothing, and the caller isolates the mention as the text
// shows it; kNotifyDirectoryNamesChanged then tells the screens to draw it again.
namespace MCDirectoryNames {
// The longest directory name that `text` starts with, whatever follows it: the client's own
// picker puts no space after a name ("@李伟请确认"), so a letter after the name does not end
// the search. Longest wins: with "李伟" and "李伟明" in the directory, "@李伟明好" takes "李伟明"
// and "@李伟好" takes "李伟". A name of one character is never taken (it would cut off the
// mention of anyone whose name merely starts with it). Empty when there is none.
QString longestAt(QStringView text);
// Counts the names swapped in: a drawing that depends on them is out of date once it changes.
std::uint64_t generation();
// Reads the names again on a worker (the directory changed); requests made while a read is
// under way make one more read after it.
void reload();
// Follows the directory from now on: its changes and the logout (the names are let go of).
void follow();
// Blocks until no read is asked for or under way (tests and benchmarks).
void waitForReload();
} // namespace MCDirectoryNames
