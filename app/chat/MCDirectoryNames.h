#pragma once

#include <QString>
#include <QStringView>

// The names of everyone in the directory, in both languages, to find where a mention ends when
// neither the message nor the group's members say whom it names (a message from a client that
// sends no mention data, on a device that has not read the group yet). Read on first use, again
// after the directory changes and for another user. Any thread.
namespace MCDirectoryNames {
// The longest directory name that `text` starts with and that ends there as a word does (the
// text ends, or a space or a sign follows); empty when there is none.
QString longestAt(QStringView text);
// Drops what was read: the next use reads the directory again.
void forget();
} // namespace MCDirectoryNames
