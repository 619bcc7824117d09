// The pump controller link and the pump protocol, frame by frame against
// the pump controller simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/fuel/link/link_fixture.h"
#include "tests/support/framed_peer.h"
#include "tests/support/recording_automat_services.h"
#include "tests/support/pty_harness.h"

using namespace FuelSubsystem;

namespace {

// One expected mapping: station and port count from 1, while the local channel on a port counts
// from 0.
struct ChannelRow {
    int32_t station, port, local;
};

TEST(ControllerChannels, StationChannelsMapToPortAndLocalChannel) {
    // With 16 channels to a controller, the port is (station - 1) / 16 + 1 and the local channel
    // is (station - 1) % 16. Station 16 gives port 1, local 15, and station 17 gives port 2, local
    // 0, so the rows sit on both sides of each controller boundary.
    const ChannelRow rows[] = {{1, 1, 0}, {16, 1, 15}, {17, 2, 0}, {32, 2, 15}, {33, 3, 0}};
    for (const ChannelRow& r : rows) {
        EXPECT_EQ(ControllerOfChannel(r.station, 16), r.port) << r.station;
        EXPECT_EQ(LocalChannel(r.station, 16), r.local) << r.station;
        // The way back must be the exact inverse, because answers arrive as a port and a local
        // channel and have to find their pump again.
        EXPECT_EQ(StationChannel(r.port, r.local, 16), r.station) << r.station;
    }
    // Not connected: the local channel byte 0xFF.
    EXPECT_EQ(static_cast<uint8_t>(LocalChannel(0, 16)), 0xFF);
    // Channels pair up as an odd one and the even one after it, so the function applied twice
    // returns to where it began.
    EXPECT_EQ(PartnerChannel(3), 4);
    EXPECT_EQ(PartnerChannel(4), 3);
}

TEST(ControllerCredit, CreditBuysAtMostItsWorth) {
    struct Row {
        const char* credit;
        const char* price;
        int32_t litres;   // thousandths
    } rows[] = {{"10.00", "1.234", 8103}, {"10.00", "1.499", 6671}, {"0.01", "1.250", 8}, {"50.00", "1.000", 50000},
                {"7.77", "0.000", 0}};
    // The volume is cut down, not rounded to the nearest: 10.00 / 1.234 is 8.1037 l and gives
    // 8103, where the nearest would be 8104. A zero price gives a zero volume instead of a
    // division by zero.
    for (const Row& r : rows) {
        TSumm credit;
        credit.SetText(r.credit);
        TFuelPrice price;
        price.SetText(r.price);
        const TQuantity v = CreditVolume(credit, price);
        EXPECT_EQ(v.value, r.litres) << r.credit << " / " << r.price;
        // Pricing the volume again must not exceed the credit, even after the sum is rounded to
        // hundredths: 6.671 l at 1.499 is 9.9998, which is at most 10.00.
        EXPECT_LE(TBaseFinance::Multiply(price, v).value, credit.value) << r.credit << " / " << r.price;
    }
}

// Steps the link by hand against the simulator for most tests, with two pumps set up on the fiscal
// device. Tests that change the device's tables or the regime do so before Bind, so the model and
// link are built on the changed station.
class PumpLinkTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        Station();
        fiscal.Pumps[0].selector = 0;
        fiscal.Pumps[1].selector = 0;
        // In litres. When the automatic regime authorises a nozzle without an order, this becomes
        // the preset's limit, seen at the simulator as 20000 thousandths.
        fiscal.Pumps[0].maximumOrder = 20;
        fiscal.Pumps[1].maximumOrder = 20;
    }
    // The pump answers a poll with its state once, so the model knows it.
    void Poll() { Rounds(2); }
};

TEST_F(PumpLinkTest, PresetFrameAndItsAnswer) {
    Bind();
    std::vector<int32_t> results;
    {
        TFuelLockGuard guard;
        // Slot commands are queued under the fuel lock. The guard's scope ends before Round, so
        // the lock is not still held here while the link sends and handles the answer.
        ASSERT_TRUE(Slot(1).Authorise(2, Price("1.234"), Litres("10.000"), Money("12.34"),
                                      [&](int32_t r) { results.push_back(r); }));
    }
    Round();
    const Bytes expected{0x02, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x34, 0x12, 0x00, 0x00};
    ASSERT_FALSE(sim.Received().empty());
    EXPECT_EQ(sim.Received().back(), expected) << tillant::testing::Hex(sim.Received().back());
    EXPECT_EQ(results, std::vector<int32_t>{0});
    // The accepted preset records the nozzle in use (index 1) in the fuel view.
    EXPECT_EQ(fiscal.NozzleInUse[0], 1);
}

TEST_F(PumpLinkTest, Channel17IsTheSecondControllersChannel0) {
    // Station channel 17 is (17 - 1) / 16 + 1 = port 2, local channel (17 - 1) % 16 = 0. Pump 1
    // has the same local channel on port 1, so only the port tells the two pumps apart.
    fiscal.Pumps[1].channel = 17;
    Bind();
    std::vector<int32_t> results;
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(Slot(2).ReadTotals([&](int32_t r) { results.push_back(r); }));
    }
    controller->SendStep(1);
    EXPECT_NE(LastSent()[0], 0x09) << "not on the first controller";
    // Drops whatever the simulator answered to the first controller's frame, so that the totals
    // can only come from the answer built by hand below.
    simPort->Answers.clear();
    controller->SendStep(2);
    EXPECT_EQ(LastSent(), (Bytes{0x09, 0x00, 0x01}));
    // Its answer arrives on port 2, local channel 0.
    const Bytes answer{0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    // The volume bytes 00 00 01 00 00 are packed decimal digits with the lowest pair first: 10000
    // thousandths, or 10.000 l.
    controller->HandleFrame(2, answer.data(), static_cast<int>(answer.size()));
    EXPECT_EQ(results, std::vector<int32_t>{0});
    EXPECT_EQ(PumpNo(2).GetNozzle(1)->TotalsVolume().ToString(), "10.000");
}

TEST_F(PumpLinkTest, NothingToSendIs05FF) {
    Bind();
    // The link still sends a frame when it has no command for a port. Its channel byte is 0xFF,
    // the same value LocalChannel gives for a pump that is not connected.
    controller->SendStep(2);   // no device on the second controller
    EXPECT_EQ(LastSent(), (Bytes{0x05, 0xFF}));
    EXPECT_EQ(simPort->Framed, 1);
}

TEST_F(PumpLinkTest, ShortFillingStatusCompletesItsPollWithBadData) {
    Bind();
    Poll();
    // Taken after a good poll, so the comparison below is with a known state and not with the
    // model's starting values.
    const TPumpStatusSnapshot before = PumpNo(1).Status().Snapshot();
    std::vector<int32_t> results;
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(Slot(1).Queue(PumpCodePoll, [&](int32_t r) { results.push_back(r); }, nullptr, 0));
    }
    Script("lift 0 1");
    Script("short 0");
    Round();
    // The callback runs once with result 6. A status too short to read ends the wait at once and
    // does not leave the slot blocked until a time-out.
    EXPECT_EQ(results, std::vector<int32_t>{6});
    // The lifted nozzle is not seen (the state shows only the command sent).
    const TPumpStatusSnapshot after = PumpNo(1).Status().Snapshot();
    EXPECT_EQ(after.state, PumpCommandSent);
    EXPECT_EQ(after.nozzleUp, before.nozzleUp);
    EXPECT_EQ(after.nozzle, before.nozzle);
}

TEST_F(PumpLinkTest, TotalsWithAPartialRecordUpdateWholeRecordsAndFail) {
    Bind();
    std::vector<int32_t> results;
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(Slot(1).ReadTotals([&](int32_t r) { results.push_back(r); }));
    }
    // Losing the exchange leaves the slot waiting for its totals, so the answer made by hand below
    // is taken as the answer to this request.
    simPort->NextFault = [](const Bytes&) { return SimPort::Lose; };
    Round();
    EXPECT_EQ(LastSent(), (Bytes{0x09, 0x00, 0x03}));   // nozzles 1 and 2: bits 0 and 1
    // 23 bytes: two records and one byte over.
    const Bytes answer{0x09, 0x00,
                       0x00, 0x67, 0x45, 0x23, 0x01, 0x00, 0x45, 0x23, 0x15, 0x00, 0x00,
                       0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                       0x07};
    // After the two header bytes each record takes 11 bytes: the nozzle index, five bytes of
    // volume and five of sum, in packed decimal with the lowest pair first. Thus 67 45 23 01 00
    // reads as 1234567 thousandths, 1234.567 l, and 45 23 15 00 00 as 1523.45.
    controller->HandleFrame(1, answer.data(), static_cast<int>(answer.size()));
    // The command fails because of the odd byte, yet the two whole records before it are already
    // applied. A failed result therefore does not mean that the totals are unchanged.
    EXPECT_EQ(results, std::vector<int32_t>{6});
    EXPECT_EQ(PumpNo(1).GetNozzle(1)->TotalsVolume().ToString(), "1234.567");
    EXPECT_EQ(PumpNo(1).GetNozzle(1)->TotalsSum().ToString(), "1523.45");
    EXPECT_EQ(PumpNo(1).GetNozzle(2)->TotalsVolume().ToString(), "100.000");
    EXPECT_EQ(PumpNo(1).GetNozzle(2)->TotalsSum().ToString(), "200.00");
}

TEST_F(PumpLinkTest, PartnerPumpWaitsWhileItsPartnerAwaitsAnAnswer) {
    // Channels 3 and 4 are partners, local channels 2 and 3 on the first controller. The rule
    // works on channels, not on pump numbers.
    fiscal.Pumps[0].channel = 3;
    fiscal.Pumps[1].channel = 4;
    Bind();
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(Slot(1).ReadTotals(nullptr));
    }
    simPort->NextFault = [](const Bytes&) { return SimPort::Lose; };
    Round();   // pump 1 (channel 3) now waits
    ASSERT_EQ(Slot(1).WaitState(), 1);
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(Slot(2).ReadTotals(nullptr));
    }
    simPort->NextFault = nullptr;
    // Pump 2 has a command queued, but its partner is still waiting, so the port sends only the
    // empty frame. Three rounds show that the command is held back and not just late by one turn.
    for (int i = 0; i < 3; ++i) {
        Round();
        EXPECT_EQ(LastSent(), (Bytes{0x05, 0xFF}));
    }
    // A bare header without any record is enough to end pump 1's wait, and that alone releases the
    // partner's queued command.
    const Bytes answer{0x09, 0x02};
    controller->HandleFrame(1, answer.data(), 2);
    Round();
    EXPECT_EQ(LastSent(), (Bytes{0x09, 0x03, 0x01}));   // pump 2, channel 4: local 3, nozzle index 0
}

TEST_F(PumpLinkTest, StopSurvivesStrayAnswersAndARefusedSend) {
    Bind();
    std::vector<int32_t> totals, stops;
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(Slot(1).ReadTotals([&](int32_t r) { totals.push_back(r); }));
        // Queued but not sent: the stop takes the slot over at once.
        ASSERT_TRUE(Slot(1).StopPump([&](int32_t r) { stops.push_back(r); }));
    }
    EXPECT_TRUE(totals.empty());
    // The stop's own callback gets 5 at once, before any frame has gone out, while StopPending
    // stays true. That result therefore does not say that the pump has stopped; the pending flag
    // carries the stop until the controller accepts it.
    EXPECT_EQ(stops, std::vector<int32_t>{5});
    // Stray answers: a stop answer nobody asked for yet, a short status.
    const Bytes stray4{0x04, 0x00}, stray13{0x0D, 0x00, 0x01};
    controller->HandleFrame(1, stray4.data(), 2);
    controller->HandleFrame(1, stray13.data(), 3);
    // Only the command byte is passed this time, so the frame has no local channel to look up. It
    // must be dropped without touching the pending stop.
    controller->HandleFrame(1, stray13.data(), 1);
    EXPECT_TRUE(Slot(1).StopPending());
    // The driver refuses the frame: the stop goes out again next time.
    simPort->NextFault = [](const Bytes&) { return SimPort::Refuse; };
    Round();
    EXPECT_EQ(LastSent(), (Bytes{0x04, 0x00}));
    EXPECT_TRUE(Slot(1).StopPending());
    // The controller refuses it (status 3): still pending.
    simPort->NextFault = nullptr;
    Script("status 0 3");
    Round();
    EXPECT_TRUE(Slot(1).StopPending());
    // A time-out does not end it either.
    simPort->NextFault = [](const Bytes&) { return SimPort::Lose; };
    Round();
    // Moves the test clock on until the slot gives up waiting. The time-out clears the wait but
    // must leave the stop pending, otherwise a lost frame would lose the stop.
    while (Slot(1).WaitState() != 0) {
        tick += 5000;
        Round();
    }
    EXPECT_TRUE(Slot(1).StopPending());
    simPort->NextFault = nullptr;
    Rounds(3);
    EXPECT_FALSE(Slot(1).StopPending());
    int stopsSeen = 0;
    for (const Bytes& f : sim.Received())
        if (f.size() >= 2 && f[0] == 4 && f[1] == 0) ++stopsSeen;
    // At least two stops reach the simulator: the one it refused with status 3 and the one it
    // finally accepted.
    EXPECT_GE(stopsSeen, 2);
}

TEST_F(PumpLinkTest, FinishedFillingWithARefusedCloseIsStoredOnce) {
    Regime(1u << RegimeAutomatic);
    Bind();
    Poll();
    Script("lift 0 0");
    // Pump states of the simulator as these tests use them: 1 is closed and idle, 2 a lifted
    // nozzle not yet authorised, 3 authorised, and 5 a finished filling that still waits for its
    // close.
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 3; })) << "the lifted nozzle is authorised";
    EXPECT_EQ(sim.PumpAt(0).limitVolume, 20000);
    Script("fill 0 5");
    Script("finish 0");
    Round();   // finished: stored, close queued
    // The filling is already stored when the close is refused, so the pump goes on reporting it as
    // finished. Each such report must lead to another close and not to another record.
    Script("status 0 3");
    // The close is refused, the filling is reported finished again and again.
    EXPECT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 1; })) << "closed in the end";
    Rounds(4);
    int used = 0;
    // Counts the used slots among the pump's four. A second record of the same 5 litres would ask
    // the customer to pay twice.
    for (int place = 0; place < 4; ++place) {
        const ResumedFillingRecord r = PumpNo(1).Fillings().GetSlot(place)->Snapshot();
        if (r.IsEmpty()) continue;
        ++used;
        EXPECT_EQ(r.DoneVolume(), 5000);
        EXPECT_EQ(r.DoneNozzle(), 1);
    }
    EXPECT_EQ(used, 1);
    EXPECT_EQ(sim.PumpAt(0).totalVolume[0], 5000);
}

TEST_F(PumpLinkTest, AStopBeatsAPollWhicheverPumpComesFirst) {
    Bind();
    // Run for both pumps, so that the stop cannot win merely because its pump's turn happened to
    // come next. The very next frame after queueing must be the stop, on local channel pump - 1.
    for (int pump : {1, 2}) {
        Rounds(5);
        controller->QueuePumpCommand(PumpNo(pump), TPumpCommandKind::StopPump, nullptr);
        Round();
        EXPECT_EQ(LastSent(), (Bytes{0x04, static_cast<uint8_t>(pump - 1)})) << pump;
    }
}

TEST_F(PumpLinkTest, AnEmptyFillingIsClosedWithoutBeingStored) {
    Regime(1u << RegimeAutomatic);
    Bind();
    Poll();
    Script("lift 0 0");
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 3; }));
    // Finished with nothing poured: there is nothing to pay, so the filling takes no slot, but the
    // pump still needs its close to return to state 1.
    Script("finish 0");
    EXPECT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 1; }));
    EXPECT_EQ(PumpNo(1).Fillings().UsedCount(), 0);
}

TEST_F(PumpLinkTest, AnOrderFilledOnAnotherNozzleNeedsTwoFreeSlots) {
    Bind();
    Poll();
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(PumpNo(1).PlaceOrder(1, Litres("10.000"), Money("12.50"), 77));
        // Three of the four slots are taken. The order for nozzle 1 and the filling on nozzle 2
        // need a record each, so the one slot left is not enough.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(PumpNo(1).Fillings().AddFilling(0, 2, TQuantity(), Litres("1.000"), TSumm(), Money("1.10"), 0));
    }
    Script("lift 0 1");
    ASSERT_TRUE(RunUntil([&] { return PumpNo(1).Status().State() == PumpNozzleUp; }));
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(Slot(1).Authorise(2, Price("1.100"), Litres("5.000"), Money("5.50"), nullptr));
    }
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 3; }));
    Script("fill 0 2");
    Script("finish 0");
    // Both records are stored or neither. Storing only one would lose either the prepaid order or
    // the poured fuel, so the order stays current and the pump stays unclosed.
    Rounds(10);
    EXPECT_EQ(sim.PumpAt(0).state, 5) << "one free slot: the filling stays open";
    EXPECT_EQ(PumpNo(1).Fillings().UsedCount(), 3);
    EXPECT_TRUE(PumpNo(1).Fillings().HasCurrentOrder());

    // Nothing else is triggered by hand: the pump still reports the finished filling, and the next
    // try finds two free slots.
    PumpNo(1).Fillings().ClearSlot(0);
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 1; }));
    EXPECT_EQ(PumpNo(1).Fillings().UsedCount(), 4);
    EXPECT_FALSE(PumpNo(1).Fillings().HasCurrentOrder());
    bool order = false, filling = false;
    // The two records may land in any free place, so they are searched by content. The order comes
    // back whole on nozzle 1 with its tag 77, and the 2 litres from nozzle 2 stand as an unpaid
    // filling with tag 0.
    for (int place = 0; place < 4; ++place) {
        const ResumedFillingRecord r = PumpNo(1).Fillings().GetSlot(place)->Snapshot();
        order = order || (r.OrderedNozzle() == 1 && r.DoneNozzle() == 1 && r.Tag() == 77 && r.OrderedVolume() == 10000);
        filling = filling || (r.OrderedNozzle() == 0 && r.DoneNozzle() == 2 && r.DoneVolume() == 2000 && r.Tag() == 0);
    }
    EXPECT_TRUE(order);
    EXPECT_TRUE(filling);
}

TEST_F(PumpLinkTest, LiftedNozzleWithoutRegimeOnlySounds) {
    fiscal.Block[5] = 1u << SoundNozzleOut;
    fiscal.Block[7] = 1u << SoundNozzleOut;
    std::string ini = "[FuelSounds]\nNozzleOut=out.wav\n";
    Bind(ini);
    Poll();
    Script("lift 0 0");
    // No regime is switched on and there is no order, so the lift reaches the model as
    // PumpNozzleUp but no preset is sent.
    Rounds(6);
    EXPECT_EQ(sim.PumpAt(0).state, 2) << "not authorised";
    EXPECT_EQ(PumpNo(1).Status().State(), PumpNozzleUp);
}

TEST_F(PumpLinkTest, FullSlotsStartNothingUntilOneIsFreed) {
    Regime(1u << RegimeAutomatic);
    Bind();
    {
        TFuelLockGuard guard;
        // All four slots are taken before the nozzle is lifted. A filling started now would have
        // no place to be stored, so the link must not authorise it.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(PumpNo(1).Fillings().AddFilling(0, 1, TQuantity(), Litres("1.000"), TSumm(), Money("1.25"), 0));
    }
    Poll();
    Script("lift 0 0");
    Rounds(6);
    EXPECT_EQ(sim.PumpAt(0).state, 2);
    // The nozzle is not lifted again. The earlier lift must have been remembered, or the customer
    // would have to hang up and start over.
    PumpNo(1).Fillings().ClearSlot(0);
    EXPECT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 3; })) << "the deferred nozzle event authorises it now";
}

TEST_F(PumpLinkTest, AutomatOrderMovedToAnotherNozzleGetsCreditOverPriceRoundedDown) {
    // Both nozzles of pump 1 deliver fuel 1.
    fiscal.Pumps[0].tankIndexes = {0, 0, -1, -1, -1, -1, -1, -1};
    fiscal.Fuels[0].price = Price("1.499");
    Bind();
    Poll();
    {
        TFuelLockGuard guard;
        // The order asks for 5 litres on nozzle 1, with 10.00 of credit behind it. Lifting nozzle
        // 2 replaces the volume by what the credit buys: 10.00 / 1.499 = 6.6711, cut to 6671
        // thousandths.
        ASSERT_TRUE(PumpNo(1).Fillings().SetAutomatOrder(1, Litres("5.000"), Money("7.50"), 1, "7", "8", Money("10.00"),
                                                        static_cast<uint32_t>(tick), "CARD"));
    }
    Script("lift 0 1");   // nozzle 2
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 3; }));
    const tagAutomatOrderItemData d = PumpNo(1).Fillings().AutomatOrder()->Data();
    // The nozzle number is in the low four bits, so the upper bits are masked off before
    // comparing.
    EXPECT_EQ(d.nozzle & 0x0F, 2);
    EXPECT_EQ(d.litr, 6671);
    EXPECT_EQ(sim.PumpAt(0).limitVolume, 6671);
    // In hundredths: 6.671 l at 1.499 is 9.9998, so the sum limit stays within the credit of
    // 10.00.
    EXPECT_LE(sim.PumpAt(0).limitSum, 1000);
}

TEST_F(PumpLinkTest, AutomatFillingIsBookedOnceAndNeverStoredAsUnpaid) {
    RecordingAutomatServices services;
    Bind();
    controller->SetAutomatServices(&services);
    Poll();
    {
        TFuelLockGuard guard;
        ASSERT_TRUE(PumpNo(1).Fillings().SetAutomatOrder(1, Litres("4.000"), Money("5.00"), 1, "7", "8", Money("5.00"),
                                                        static_cast<uint32_t>(tick), "CARD"));
    }
    Script("lift 0 0");
    ASSERT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 3; }));
    Script("fill 0 4");   // the preset's limit: finished
    ASSERT_EQ(sim.PumpAt(0).state, 5);
    ASSERT_TRUE(RunUntil([&] { return !services.Bookings.empty(); }));
    // The booking is already made when the close fails, and the pump reports the filling as
    // finished once more. The repeated report must neither book again nor put the filling into an
    // unpaid slot.
    Script("status 0 2");   // the close is refused
    EXPECT_TRUE(RunUntil([&] { return sim.PumpAt(0).state == 1; }));
    ASSERT_EQ(services.Bookings.size(), 1u);
    EXPECT_EQ(services.Bookings[0].mode, -1);
    EXPECT_FALSE(PumpNo(1).Fillings().HasAutomatOrder());
    EXPECT_EQ(PumpNo(1).Fillings().UsedCount(), 0);
}

TEST_F(PumpLinkTest, AnExpiredAutomatOrderOnAnIdlePumpIsBookedOrDropped) {
    RecordingAutomatServices services;
    Bind("[FuelController]\nAutomatOrderTimeout=300000\n");
    controller->SetAutomatServices(&services);
    Poll();
    {
        TFuelLockGuard guard;
        // Ordered on nozzle 2, so that the booking's mode, which is the nozzle here, cannot be
        // mistaken for the pump number 1. Pump 2's order below has an empty card.
        ASSERT_TRUE(PumpNo(1).Fillings().SetAutomatOrder(2, Litres("4.000"), Money("5.00"), 1, "7", "8", Money("5.00"),
                                                        static_cast<uint32_t>(tick), "CARD"));
        ASSERT_TRUE(PumpNo(2).Fillings().SetAutomatOrder(1, Litres("4.000"), Money("5.00"), 1, "7", "8", Money("5.00"),
                                                        static_cast<uint32_t>(tick), ""));
    }
    // One tick short of the configured 300000. The next tick reaches the limit exactly, and
    // reaching it already counts as expired.
    tick += 299999;
    Rounds(4);
    EXPECT_TRUE(services.Bookings.empty());
    tick += 1;
    Rounds(4);
    ASSERT_EQ(services.Bookings.size(), 1u) << "the order without a card is dropped unbooked";
    EXPECT_EQ(services.Bookings[0].pump, 1);
    EXPECT_EQ(services.Bookings[0].mode, 2) << "booked with its nozzle";
    EXPECT_FALSE(PumpNo(1).Fillings().HasAutomatOrder());
    EXPECT_FALSE(PumpNo(2).Fillings().HasAutomatOrder());
}

TEST_F(PumpLinkTest, StartAddsTheConfiguredPortsInOrder) {
    // The empty entry between the commas is skipped and "x" is reported in the error log. Neither
    // stops port 3 from being added after port 1.
    Bind("[FuelController]\nControllerCom=1,,3,x\nLogEnabled=1\nSendControllerTimeout=100000\n");
    controller->Start();
    ASSERT_EQ(simPort->Added.size(), 2u);
    EXPECT_EQ(simPort->Added[0].com, 1);
    EXPECT_EQ(simPort->Added[1].com, 3);
    EXPECT_EQ(simPort->Added[0].divisor, 12);
    EXPECT_EQ(simPort->Added[0].flags, PORTPACK_NO_SEQUENCE);
    EXPECT_EQ(controller->SenderCount(), 2);
    EXPECT_EQ(simPort->LogEnabled, 1);
    EXPECT_NE(simPort->Filter, nullptr);
    EXPECT_NE(ErrorLog().find("\"x\""), std::string::npos);
}

TEST_F(PumpLinkTest, OverThePseudoTerminalALiftedNozzleIsAuthorisedAndItsFillingStored) {
    using tillant::testing::FramedPeer;
    tillant::testing::PtyHarness pty;
    auto com = pty.MapCom(7);
    FramedPeer peer(pty, false);
    // The simulator answers over a real terminal pair here. A damaged packet gets no answer, so
    // the link has to recover from it by itself.
    peer.SetAnswerer([&](const FramedPeer::Packet& p) -> std::optional<Bytes> {
        if (!p.good) return std::nullopt;
        return sim.OnFrame(peer.PayloadOf(p));
    });
    Regime(1u << RegimeAutomatic);
    BindAndStart("[FuelController]\nControllerCom=7\nSendControllerTimeout=20\n");
    // Every frame the controller gets is an event to look again at.
    auto waitFor = [&](const std::function<bool()>& done) {
        // Starts one past the packets already seen, so each pass waits for a new one before
        // looking again. If none comes in time, the condition is checked a last time, since it may
        // have come true meanwhile.
        for (size_t n = peer.Packets().size() + 1; !done(); ++n)
            if (!peer.WaitForPackets(n, std::chrono::seconds(20))) return done();
        return true;
    };
    // The link now runs by itself, so the test waits until the first poll is answered before it
    // lifts the nozzle.
    ASSERT_TRUE(waitFor([&] { return PumpNo(1).Status().State() == PumpIdle; }));
    Script("lift 0 0");
    ASSERT_TRUE(waitFor([&] { return sim.PumpAt(0).state == 3; }));
    Script("fill 0 2.5");
    Script("finish 0");
    ASSERT_TRUE(waitFor([&] { return sim.PumpAt(0).state == 1; }));
    const ResumedFillingRecord r = PumpNo(1).Fillings().GetSlot(0)->Snapshot();
    EXPECT_EQ(r.DoneVolume(), 2500);
    // 2.5 l at 1.25 is 3.125, rounded up to 3.13.
    EXPECT_EQ(r.DoneSum(), 313);
    model.reset();   // the link closes the port before the far end goes
}

TEST_F(PumpLinkTest, AnAnswerBeforeTheSendersWaitStillWakesIt) {
    // A period no test would wait for: only the answers drive the frames.
    Bind("[FuelController]\nControllerCom=1\nSendControllerTimeout=1000000\n");
    // The fastest controller: its answer is taken and handled before the
    // sender has even begun to wait, and the handling wakes the sender.
    simPort->AfterSend = [this](int port) { controller->ReceiveStep(port); };
    controller->Start();
    // With so long a period, a single lost wake-up would stall the sender, and the count would not
    // reach 30 in time.
    EXPECT_TRUE(simPort->WaitForSends(30, std::chrono::seconds(30)));
    model.reset();
}

TEST(ControllerLog, KeepsLogCountDaysWithoutListingTheFolderEachTime) {
    // The process number keeps test runs at the same time out of each other's folder.
    const std::string dir = std::filesystem::temp_directory_path() / ("tillant-ctllog-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (int d = 1; d <= 10; ++d) {
        char name[64];
        std::snprintf(name, sizeof name, "/202401%02d_controller.log", d);
        std::ofstream(dir + name) << "x";
    }
    auto count = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().string().ends_with("_controller.log");
        return n;
    };
    TLinkLog log(dir);
    log.LogCount = 10;
    // Ten day files exist and this entry makes the eleventh. The old ones are not cleared until a
    // later entry, so for the moment there is one more than LogCount.
    log.AddController("20240111", "first\r\n");
    log.Flush();
    EXPECT_EQ(count(), 11) << "the first entry of the new day deletes nothing";
    EXPECT_TRUE(std::filesystem::exists(dir + "/20240101_controller.log"));
    // The second entry of the day brings the files back to ten by removing the oldest, 20240101,
    // and is itself appended to the day's file.
    log.AddController("20240111", "second\r\n");
    log.Flush();
    EXPECT_EQ(count(), 10);
    EXPECT_FALSE(std::filesystem::exists(dir + "/20240101_controller.log"));
    std::ifstream in(dir + "/20240111_controller.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first\r\nsecond\r\n");
    std::filesystem::remove_all(dir);
}

TEST_F(PumpLinkTest, ControllerLogHoldsBothDirections) {
    // The key has a space before the equals sign and must still switch the log on.
    Bind("[FuelController]\nPumpLogEnabled =1\n");
    const auto old = std::filesystem::current_path();
    // The log is written to the current directory, so the test moves into its own folder for this
    // one round and back before reading.
    std::filesystem::current_path(dir);
    Round();
    std::filesystem::current_path(old);
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().string().find("_controller.log") != std::string::npos) {
            std::ifstream in(e.path());
            text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    // The heading counts pumps from 1 and gives the command in decimal, while the dump shows the
    // raw bytes: local channel 01 is printed as 02 and 0D as 13. The dump puts the channel before
    // the command, the other way round from the frames above.
    EXPECT_NE(text.find(" SEND :  Kolonka 02 komanda 13\r\n01 0D\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" REC  :  Kolonka 02 komanda 13\r\n01 0D 01 00 00 00 00 00 00 00 00 00\r\n"), std::string::npos)
        << text;
}

}  // namespace
