#pragma once

#include <QString>

namespace corvanel::testserver {

class TestServer;

// storage/file/*: the resource server. Chunked upload ("content-range" pieces named by the
// file's MD5 token, position query), files kept in memory, ranged download (200, 206, 416),
// group picture and whole-file multipart uploads.
class ResourceService {
public:
    static void install(TestServer& server);
    // Where a stored file is downloaded from: the address ends in the file's id, as the
    // client takes a file's id from the last part of its address.
    static QString downloadUrlOf(const TestServer& server, const QString& fileId);
};

} // namespace corvanel::testserver
