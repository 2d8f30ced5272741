#pragma once

namespace corvanel::testserver {

class TestServer;

// vclient/groupLottery/*: lotteries in the demo company's groups. Creating, joining, opening
// and looking up; opening draws the winners from the participants in joining order.
class LotteryService {
public:
    static void install(TestServer& server);
};

} // namespace corvanel::testserver
