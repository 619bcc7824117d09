// The GUI thread's longest stall while a network peer is down, on the whole
// program at the desk's own limit (8000 ms): the goods lookup and the
// customer form's "New" against the central database (behind a proxy on
// 127.0.0.1), a customer card and a gift-card read against the credit
// server's stand-in. Each case runs against a dead peer (it takes the
// request and never answers) and a slow one (the database stalls the first
// statement after the login for 20 s; the credit server answers each lookup
// 20 s late). The first action may wait the limit, once; the next one, while
// the peer is still down, should stall under 100 ms. The stall is measured
// from the GUI thread (tests/support/gui_stall.h). The reference run is the
// same action with the peer answering; each stall is printed with its ratio
// to that reference, and against the goals.
//
//   bench_peer_stall
//
// Needs the Firebird test database of scripts/servers/firebird.sh
// (TILLANT_FB_ADDRESS, _DATABASE, _USER, _PASSWORD_USER in the environment).
// A run takes a few minutes: every slow case waits for its peer to answer
// before the next begins.
#include <QApplication>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "base/dialogs/dialogs.h"
#include "tests/controller/state/peer_stall_desk.h"
#include "tests/support/gui_stall.h"

namespace {

using A = PeerStallDesk::Action;
using S = PeerStallDesk::Server;
using Ms = std::chrono::milliseconds;

constexpr int kSlowMs = 20000;
constexpr Ms kGoalFirst{8000};
constexpr Ms kGoalNext{100};

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

struct Case {
    const char* what;
    A first, second;
    bool central;
};

struct Stalls {
    Ms first{}, second{};
};

// Releases the proxy's stall after the slow database's 20 s, from a thread of
// its own (the GUI thread may be the one waiting).
class Release {
public:
    Release(PeerStallDesk& desk, bool armed) {
        if (!armed) return;
        thread_ = std::thread([this, &desk] {
            std::unique_lock<std::mutex> g(lock_);
            if (!done_.wait_for(g, Ms(kSlowMs), [&] { return stop_; })) desk.Central(S::Answers);
        });
    }
    ~Release() {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        done_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    bool stop_ = false;
    std::thread thread_;
};

Stalls Measure(const Case& c, S server) {
    PeerStallDesk desk(Env("TILLANT_FB_DATABASE"), Env("TILLANT_FB_USER"), Env("TILLANT_FB_PASSWORD_USER"));
    desk.Prepare(c.first);   // while the peers answer
    if (c.central)
        desk.Central(server);
    else
        desk.Credit(server, kSlowMs);
    Release release(desk, c.central && server == S::Stalls);
    Stalls s;
    s.first = std::chrono::duration_cast<Ms>(LongestGuiStall([&] { desk.Run(c.first); }));
    if (c.first != c.second) desk.Prepare(c.second);
    s.second = std::chrono::duration_cast<Ms>(LongestGuiStall([&] { desk.Run(c.second); }));
    return s;
}

double Ratio(Ms stall, Ms reference) {
    return static_cast<double>(stall.count()) / static_cast<double>(std::max<Ms::rep>(reference.count(), 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (Env("TILLANT_FB_DATABASE").empty()) {
        std::fprintf(stderr, "bench_peer_stall: no Firebird test database (start scripts/servers/firebird.sh)\n");
        return 0;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const Case cases[] = {
        {"goods lookup", A::Lookup, A::Lookup, true},
        {"customer form New", A::CustomerNew, A::CustomerNew, true},
        {"customer card", A::CustomerCard, A::CustomerCard, false},
        {"gift card after a card", A::CustomerCard, A::GiftCardRead, false},
    };
    std::printf("%-24s %-6s %10s %10s %10s %8s %8s  %s\n", "case", "peer", "reference", "first", "next", "first/r",
                "next/r", "goals: first <= 8000 ms (+ the action's own 250 ms), next < 100 ms");
    bool met = true;
    for (const Case& c : cases) {
        const Stalls reference = Measure(c, S::Answers);
        for (const auto& [server, name] : {std::pair{S::Silent, "dead"}, std::pair{S::Stalls, "slow"}}) {
            const Stalls s = Measure(c, server);
            const bool ok = s.first <= kGoalFirst + Ms(250) && s.second < kGoalNext;
            met = met && ok;
            std::printf("%-24s %-6s %8lld ms %7lld ms %7lld ms %8.1f %8.1f  %s\n", c.what, name,
                        static_cast<long long>(reference.second.count()), static_cast<long long>(s.first.count()),
                        static_cast<long long>(s.second.count()), Ratio(s.first, reference.second),
                        Ratio(s.second, reference.second), ok ? "met" : "MISSED");
            std::fflush(stdout);
        }
    }
    std::printf("%s\n", met ? "all goals met" : "a goal was missed");
    return 0;
}
