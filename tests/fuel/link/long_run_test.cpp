// A minute of simulated traffic: eight pumps lifted, filled, stopped and hung
// up at random while the line loses, refuses and shortens frames. No filling
// the controller finished may be lost or stored twice, and no STOP may be
// lost. The clock is the test's own: nothing here waits.
#include <gtest/gtest.h>

#include <random>

#include "tests/fuel/link/link_fixture.h"

using namespace FuelSubsystem;

namespace {

// Drives eight simulated pumps through random liftings, fillings and stops over a faulty line,
// then compares what was poured with what was stored. The first loop runs 1200 steps of 50 ms,
// each moving the clock, acting on the pumps and running one round. The second removes the faults
// and brings the pumps to rest, because the totals can be compared only once no filling is open.
// Volumes are added up as slots are cleared, and STOP commands are checked afterwards against the
// frames the simulator received.
class LongRunTest : public LinkFixture {};

TEST_F(LongRunTest, EightPumpsAMinuteOfFaults) {
    constexpr int kPumps = 8;
    fiscal.Fuels[0] = {"95", Price("1.250"), 1, 3, "L.", "9501"};
    fiscal.Tanks[0] = {"T1", 0, 100, 900000, 500000, 0};
    fiscal.Pumps.resize(kPumps);
    fiscal.PumpFlags.assign(kPumps, 0);
    fiscal.NozzleInUse.assign(kPumps, -1);
    for (int i = 0; i < kPumps; ++i) {
        fiscal.Pumps[i].tankIndexes = {0, -1, -1, -1, -1, -1, -1, -1};
        fiscal.Pumps[i].channel = i + 1;
        fiscal.Pumps[i].selector = 0;
        fiscal.Pumps[i].maximumOrder = 20;
    }
    Regime(1u << RegimeAutomatic);
    Bind("[FuelController]\nCmdExecuteTimeout=1000\n");
    ASSERT_EQ(model->Pumps().Count(), kPumps);

    // A fixed seed makes the run repeatable. Faults and pump actions draw from the same generator,
    // so an extra draw anywhere changes everything after it.
    std::mt19937 rng(20241217);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 1000) < percent * 10; };
    simPort->NextFault = [&](const Bytes&) {
        // Of 100 values, 4 refuse the frame, 4 lose it, 3 shorten the answer and 89 deliver.
        const int r = static_cast<int>(rng() % 100);
        if (r < 4) return SimPort::Refuse;
        if (r < 8) return SimPort::Lose;
        if (r < 11) return SimPort::ShortAnswer;
        return SimPort::Deliver;
    };

    int64_t sold = 0;
    // Adds a stored filling to the total and clears its slot in one go, so none is counted twice.
    // Without all it takes only the first one found.
    auto sell = [&](TPump& pump, bool all) {
        for (int place = 0; place < TResumedFillings::kSlots; ++place) {
            const ResumedFillingRecord r = pump.Fillings().GetSlot(place)->Snapshot();
            if (r.IsEmpty()) continue;
            sold += r.DoneVolume();
            pump.Fillings().ClearSlot(place);
            if (!all) return;
        }
    };
    struct Stop {
        int channel;
        size_t from;
    };
    std::vector<Stop> stops;

    // One minute in 50 ms steps.
    for (int step = 0; step < 1200; ++step) {
        tick += 50;
        for (int ch = 0; ch < kPumps; ++ch) {
            const int state = sim.PumpAt(ch).state;
            if (state == 1 && chance(3)) Script("lift " + std::to_string(ch) + " 0");
            if (state == 2 && chance(2)) Script("hangup " + std::to_string(ch));
            if (state == 3 || state == 4) {
                Script("fill " + std::to_string(ch) + " 0.5");
                if (chance(1)) Script("finish " + std::to_string(ch));
                if (chance(1)) {
                    // Remembers how many frames had arrived when the STOP was queued, so an
                    // earlier STOP for the same channel can't pass for this one.
                    stops.push_back({ch, sim.Received().size()});
                    // Pumps are numbered from 1, simulator channels from 0.
                    ASSERT_TRUE(controller->QueuePumpCommand(PumpNo(ch + 1), TPumpCommandKind::StopPump, nullptr));
                }
            }
        }
        if (chance(5)) sell(PumpNo(1 + static_cast<int>(rng() % kPumps)), false);
        Round();
    }

    // Quiet line: everything finishes, is closed and sold.
    simPort->NextFault = nullptr;
    bool settled = false;
    for (int step = 0; step < 4000 && !settled; ++step) {
        tick += 50;
        settled = true;
        for (int ch = 0; ch < kPumps; ++ch) {
            const int state = sim.PumpAt(ch).state;
            if (state == 3 || state == 4) Script("finish " + std::to_string(ch));
            if (state == 2) Script("hangup " + std::to_string(ch));
            // The state was read before this step's commands, so a pump just hung up counts only
            // from the next step on.
            settled = settled && state == 1 && !Slot(ch + 1).StopPending() && Slot(ch + 1).Code() == 0;
        }
        for (int n = 1; n <= kPumps; ++n) sell(PumpNo(n), true);
        Round();
    }
    ASSERT_TRUE(settled);
    // The last round may have stored another filling after the sale before it.
    for (int n = 1; n <= kPumps; ++n) sell(PumpNo(n), true);

    int64_t poured = 0;
    for (int ch = 0; ch < kPumps; ++ch) poured += sim.PumpAt(ch).totalVolume[0];
    // Without this, equal totals of zero would pass the next check.
    EXPECT_GT(poured, 100000) << "the run filled next to nothing";
    EXPECT_EQ(sold, poured) << "every closed filling stored exactly once";

    EXPECT_FALSE(stops.empty());
    const std::vector<Bytes> received = sim.Received();
    for (const Stop& s : stops) {
        bool arrived = false;
        for (size_t i = s.from; i < received.size() && !arrived; ++i)
            arrived = received[i].size() >= 2 && received[i][0] == PumpCodeStop && received[i][1] == s.channel;
        EXPECT_TRUE(arrived) << "STOP for channel " << s.channel << " queued before frame " << s.from;
    }
}

}  // namespace
