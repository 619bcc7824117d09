// A network peer that stops answering never freezes the desk: on the whole
// program, the GUI thread's longest stall while the cashier opens the goods
// lookup, presses "New" in the customer form, presents a customer card or
// reads a gift card, with the central database behind a proxy that never
// answers or stalls after the login, and with the credit server's stand-in
// holding its lookups or answering them late.
//
// The desk may wait for a peer at most its limit, once; while the peer stays
// down, the next action does not wait for it at all. The limit is set to
// kLimitMs here. The bounds below are wide on purpose: a desk that waits has
// waited at least the limit (its wait is timed by the limit itself), one that
// does not wait has stalled for a local query, and a peer that hangs for good
// hangs a desk that waits for it until the test's own time limit.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/controller/state/peer_stall_desk.h"
#include "tests/support/central_db.h"
#include "tests/support/gui_stall.h"

namespace {

constexpr int32_t kLimitMs = 2000;
constexpr auto kLimit = std::chrono::milliseconds(kLimitMs);
// What may come on top of the limit once: building the form, the local
// query, a busy machine.
constexpr auto kSlack = std::chrono::milliseconds(3000);

using A = PeerStallDesk::Action;
using S = PeerStallDesk::Server;

struct Case {
    const char* name;
    const char* what;
    PeerStallDesk::Action first, second;
    bool central;   // the central database's case, else the credit server's
    PeerStallDesk::Server server;
};

class PeerStall : public ::testing::TestWithParam<Case> {};

TEST_P(PeerStall, TheDeskWaitsAtMostTheLimitOnceAndNotAgainWhileThePeerIsDown) {
    REQUIRE_CENTRAL_DB();
    const Case& c = GetParam();
    const CentralDb& db = CentralDb::Get();
    PeerStallDesk desk(db.database, db.user, db.password);
    desk.SetLimitMs(kLimitMs);
    desk.Prepare(c.first);
    if (c.central)
        desk.Central(c.server);
    else
        desk.Credit(c.server, 3 * kLimitMs);   // a slow server answers well after the limit
    const auto first = LongestGuiStall([&] { desk.Run(c.first); });
    EXPECT_GE(first, kLimit) << c.what << ": the first action asked the peer and waited for it";
    EXPECT_LT(first, kLimit + kSlack) << c.what << ": the first action";
    if (c.first != c.second) desk.Prepare(c.second);   // only the credit server is down
    const auto second = LongestGuiStall([&] { desk.Run(c.second); });
    EXPECT_LT(second, kLimit) << c.what << ": the next action, the peer still down";
    // What the cashier is told: the database is not there; the credit
    // server is busy (nothing was sent to it).
    std::string shown;
    for (const auto& d : desk.Rig().answerer->shown) shown += d.kind + ": " + d.text + "\n";
    if (c.second == A::CustomerNew) {
        EXPECT_TRUE(desk.Rig().answerer->Shows("Database not available")) << shown;
    }
    if (c.second == A::GiftCardRead) {
        EXPECT_TRUE(desk.Rig().answerer->Shows(TCreditModule::ResultText(108))) << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desk, PeerStall,
    ::testing::Values(
        Case{"LookupSilentDatabase", "goods lookup, a silent database", A::Lookup, A::Lookup, true, S::Silent},
        Case{"LookupStallingDatabase", "goods lookup, a database that stalls", A::Lookup, A::Lookup, true, S::Stalls},
        Case{"CustomerNewSilentDatabase", "customer form, a silent database", A::CustomerNew, A::CustomerNew, true,
             S::Silent},
        Case{"CustomerNewStallingDatabase", "customer form, a database that stalls", A::CustomerNew, A::CustomerNew,
             true, S::Stalls},
        Case{"CardSilentCreditServer", "customer card, a silent credit server", A::CustomerCard, A::CustomerCard,
             false, S::Silent},
        Case{"CardSlowCreditServer", "customer card, a slow credit server", A::CustomerCard, A::CustomerCard, false,
             S::Stalls},
        Case{"GiftCardSilentCreditServer", "gift card after a card, a silent credit server", A::CustomerCard,
             A::GiftCardRead, false, S::Silent},
        Case{"GiftCardSlowCreditServer", "gift card after a card, a slow credit server", A::CustomerCard,
             A::GiftCardRead, false, S::Stalls}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
