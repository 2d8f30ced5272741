#pragma once

namespace corvanel::testserver {

class TestServer;

// storage/file/*: the resource server. Chunked upload ("content-range" pieces named by the
// file's MD5 token, position query), files kept in memory, ranged download (200, 206, 416),
// group picture and whole-file multipart uploads.
class ResourceService {
public:
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
