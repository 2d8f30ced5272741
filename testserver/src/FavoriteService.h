#pragma once

namespace corvanel::testserver {

class TestServer;

// vclient/msg/*Collection: each user's favourites (saved messages), newest first. A message
// saved twice (same "userMsgId") is kept once. The demo user starts with two favourites.
class FavoriteService {
public:
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
