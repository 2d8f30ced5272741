#pragma once

namespace corvanel::testserver {

class TestServer;

// The public-account server under "sps/helper/pubaccount/...": the demo company's service
// accounts, who follows them and receives their messages, and their articles. The client
// reaches it at <base URL>sps/ when the address list names no other server.
class PublicAccountService {
public:
    static constexpr char kPrefix[] = "sps/";
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
