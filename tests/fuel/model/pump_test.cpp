/*
 * Exercises single pumps: loading and changing their configuration, status reports, reservations,
 * orders, commands that wait for an answer, and the automats kept in a table. Status().Update
 * takes what the controller reports, fills in a missing nozzle or sum, and raises events that the
 * Take methods hand out once. Orders and reservations hold a pump for one owner at a time, and a
 * nozzle event put off meanwhile comes back on release. Commands go to the recording link, whose
 * OnQueue hook answers them, fails them or leaves them open.
 */
#include "data/tables/automat.h"
#include "fuel/model/fuel_exception.h"
#include "tests/fuel/model/fuel_fixture.h"

using namespace FuelSubsystem;

namespace {

class Pumps : public FuelFixture {};

// Builds the device image of a free filling: ordered nozzle 0 means nobody ordered it. Amounts are
// scaled, so 15000 and 1875 are 15 litres for 18.75.
RecordingFuelFiscal::Record FilledRecord(int nozzle, int32_t litres, int32_t cents) {
    ResumedFillingRecord r;
    r.SetNozzles(0, nozzle);
    r.SetDoneVolume(litres);
    r.SetDoneSum(cents);
    RecordingFuelFiscal::Record out;
    std::memcpy(out.data(), r.bytes, sizeof r.bytes);
    return out;
}

TEST_F(Pumps, LoadClampsTypeAndSelectorAndLeavesEmptyPumpsOut) {
    Station();
    // Out-of-range settings don't stop the pump from loading: type 3 falls back to 0 and selector
    // 7 to 2, while pump 2 keeps its valid 1 and 1.
    fiscal.Pumps[0].type = 3;
    fiscal.Pumps[0].selector = 7;
    fiscal.Pumps[0].minimumOrder = 2.0005;
    fiscal.Pumps[0].maximumOrder = 60;
    fiscal.Pumps[1].type = 1;
    fiscal.Pumps[1].selector = 1;
    TFuelSubsystem& m = Load();
    TPump* p1 = m.Pumps().Find(1);
    EXPECT_EQ(p1->Type(), 0);
    EXPECT_EQ(p1->Selector(), 2);
    EXPECT_EQ(p1->MinimumOrder().value, 2001);
    EXPECT_EQ(p1->MaximumOrder().value, 60000);
    EXPECT_EQ(p1->Nozzles().Count(), 2);
    EXPECT_EQ(m.Pumps().Find(2)->Type(), 1);
    EXPECT_EQ(m.Pumps().Find(2)->Selector(), 1);
    EXPECT_EQ(m.Pumps().Find(3), nullptr) << "all eight positions empty";
    EXPECT_EQ(FindPumpByChannel(m.Pumps(), 2), m.Pumps().Find(2));
}

TEST_F(Pumps, PumpHoldingUnpaidFillingsNeverVanishes) {
    Station();
    // The first argument is the pump's index and the second the slot. Either pump would normally
    // be left out, but then its filling could no longer be sold, so both must load and leave a
    // line in the log.
    fiscal.PutRecord(2, 1, FilledRecord(1, 15000, 1875));   // pump 3 has no nozzles now
    fiscal.PutRecord(3, 0, FilledRecord(1, 5000, 625));     // pump 4's configuration cannot be read
    fiscal.Fail = {"GetPump 3"};
    TFuelSubsystem& m = Load();

    TPump* p3 = m.Pumps().Find(3);
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(p3->Fillings().GetSlot(1)->GetDoneVolume().value, 15000);
    TPump* p4 = m.Pumps().Find(4);
    ASSERT_NE(p4, nullptr);
    EXPECT_EQ(p4->Fillings().GetSlot(0)->GetDoneSum().value, 625);
    std::string log = ErrorLog();
    EXPECT_NE(log.find("pump 3"), std::string::npos);
    EXPECT_NE(log.find("pump 4"), std::string::npos);
}

TEST_F(Pumps, ConfigurationSettersWriteIndexesAndOnlyChanges) {
    Station();
    TFuelSubsystem& m = Load();
    TPump* p = m.Pumps().Find(2);
    fiscal.ClearCalls();
    // Tank numbers by nozzle position, 0 for none. They match the loaded set, so no call is made.
    p->SetNozzles(3, {2, 0, 0, 0, 0, 0, 0, 0});
    p->SetLimits(2, TQuantity(), p->MaximumOrder(), 0, 2);
    EXPECT_TRUE(fiscal.Calls().empty());
    p->SetNozzles(3, {2, 0, 1, 0, 0, 0, 0, 0});
    // Pump 2 goes out as index 1, and each tank number drops by one: 2 becomes 1, 1 becomes 0, and
    // the empty 0 becomes -1.
    EXPECT_EQ(fiscal.Calls().back(), "SetPumpNozzles 1 1 -1 0 -1 -1 -1 -1 -1");
    EXPECT_EQ(p->GetNozzle(3)->TankNumber(), 1);
    fiscal.Fail = {"SetPumpLimits"};
    EXPECT_THROW(p->SetLimits(5, TQuantity(), Litres("50"), 1, 0), platform::Exception);
    // Channel 5 was refused along with the other limits, so the pump stays on 2.
    EXPECT_EQ(p->Channel(), 2);
}

TEST_F(Pumps, NewPumpAddedFromConfigurationStartsClean) {
    Station();
    TFuelSubsystem& m = Load();
    fiscal.PutRecord(2, 0, FilledRecord(1, 1000, 125));   // leftovers of an old pump 3
    fiscal.PumpFlags[2] = 1;
    TPump* p = m.Pumps().New(-1);
    ASSERT_EQ(p->Number(), 3);
    // Unlike loading, which keeps a pump for the fillings on its place, adding a new one wipes the
    // place: flags, slots and any open filling.
    m.Pumps().Add(p);
    EXPECT_EQ(fiscal.PumpFlags[2], 0);
    EXPECT_TRUE(p->Fillings().GetSlot(0)->IsEmpty());
    EXPECT_TRUE(fiscal.RecordAt(2, 0) == RecordingFuelFiscal::Record{});
    EXPECT_EQ(fiscal.CountOf("CloseFilling 2"), 1);
}

// One controller report for pump 1 and the snapshot it must leave. Nozzles are numbered from 1,
// except in the device's own answer.
struct UpdateCase {
    const char* name;
    uint8_t state;
    int32_t nozzle;
    int32_t volume;   // thousandths
    int32_t sum;      // cents
    // -1 means that the device names no nozzle.
    int32_t nozzleInUse;   // the device's answer, 0-based
    // expected
    int32_t nozzleOut;
    uint8_t up;
    int32_t volumeOut;
    int32_t sumOut;
};

// A zero sum is worked out from the nozzle's fuel: 10 l at 1.250 is 12.50. A reported 11.11 is
// kept although the price says 11.00. Nozzle 0 makes the pump ask the device, whose index 1 is
// nozzle 2, so 2 l at 1.100 give 2.20. Nozzle 5 has no fuel and therefore no price, so its sum
// stays 0. Finished keeps the amounts, idle clears them and sets the nozzle to -1.
const UpdateCase kUpdates[] = {
    {"filling_sum_from_price", PumpFilling, 1, 10000, 0, -1, 1, 1, 10000, 1250},
    {"filling_sum_as_reported", PumpFilling, 2, 10000, 1111, -1, 2, 1, 10000, 1111},
    {"filling_nozzle_from_device", PumpFilling, 0, 2000, 0, 1, 2, 1, 2000, 220},
    {"finished_keeps_nozzle", PumpFinished, 1, 3000, 375, -1, 1, 0, 3000, 375},
    {"idle_drops_nozzle_and_amounts", PumpIdle, 1, 3000, 375, -1, -1, 0, 0, 0},
    {"nozzle_up", PumpNozzleUp, 2, 0, 0, -1, 2, 1, 0, 0},
    {"sum_rounded_half_away", PumpFilling, 1, 1, 0, -1, 1, 1, 1, 0},   // 0.001 l x 1.250 = 0.00125
    {"unknown_nozzle_keeps_zero_sum", PumpFilling, 5, 1000, 0, -1, 5, 1, 1000, 0},
};

class StatusUpdate : public FuelFixture, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(StatusUpdate, StoresWhatTheControllerReports) {
    const UpdateCase& c = GetParam();
    Station();
    TFuelSubsystem& m = Load();
    // Set before Update, which asks the device while it handles the report.
    fiscal.NozzleInUse[0] = c.nozzleInUse;
    TPump* p = m.Pumps().Find(1);
    TQuantity v;
    v.value = c.volume;
    p->Status().Update(c.state, c.nozzle, v, TSumm::OfValue(c.sum));
    TPumpStatusSnapshot s = p->Status().Snapshot();
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.nozzle, c.nozzleOut);
    EXPECT_EQ(s.nozzleUp, c.up);
    EXPECT_EQ(s.volume.value, c.volumeOut);
    EXPECT_EQ(s.sum.value, c.sumOut);
}

INSTANTIATE_TEST_SUITE_P(Pumps, StatusUpdate, ::testing::ValuesIn(kUpdates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pumps, RepeatedReportRaisesChangeOnceAndKeepsTheCall) {
    Station();
    TFuelSubsystem& m = Load();
    TPump* p = m.Pumps().Find(1);
    p->Status().Update(PumpNozzleUp, 1, TQuantity(), TSumm());
    EXPECT_TRUE(p->Status().TakeChanged());
    EXPECT_TRUE(p->Status().TakeNozzleEvent());
    p->SetCalling();
    // The same report again is no news: it raises neither event and must not end the call, or the
    // repeated reports of a waiting customer would silence it.
    p->Status().Update(PumpNozzleUp, 1, TQuantity(), TSumm());
    EXPECT_FALSE(p->Status().TakeChanged());
    EXPECT_FALSE(p->Status().TakeNozzleEvent());
    EXPECT_TRUE(p->IsCalling());
    p->Status().Update(PumpFilling, 1, Litres("1"), TSumm());
    EXPECT_TRUE(p->Status().TakeChanged());
    EXPECT_FALSE(p->IsCalling()) << "filling started: the call is answered";
}

TEST_F(Pumps, ReservationBelongsToOneSource) {
    Station();
    TFuelSubsystem& m = Load();
    TPump* p = m.Pumps().Find(1);
    // The argument is the source that holds the pump. While it is held, CallStatus gives 5.
    ASSERT_TRUE(p->ReserveOrder(1));
    EXPECT_EQ(p->Status().CallStatus(), 5);
    EXPECT_FALSE(p->ReserveOrder(2));
    // Source 2 does not hold the pump, so its release changes nothing.
    p->ReleaseOrder(2);
    EXPECT_TRUE(p->IsOrderReserved());
    EXPECT_EQ(p->Status().CallStatus(), 5);

    // The gate stays shut while the order is reserved. Release by the owner raises the nozzle
    // event again and opens the gate for a single take, so the put-off nozzle is served once.
    p->DeferNozzleEvent();
    EXPECT_FALSE(p->TakeNozzleEventGate());
    p->ReleaseOrder(1);
    EXPECT_FALSE(p->IsOrderReserved());
    EXPECT_EQ(p->Status().CallStatus(), 0);
    EXPECT_TRUE(p->Status().TakeNozzleEvent()) << "the put-off nozzle is served now";
    EXPECT_TRUE(p->TakeNozzleEventGate());
    EXPECT_FALSE(p->TakeNozzleEventGate());
    EXPECT_TRUE(p->ReserveOrder(2));
}

TEST_F(Pumps, OrdersNeedAPricedFuelAndTheMinimum) {
    Station();
    fiscal.Pumps[0].minimumOrder = 2;
    // An empty price stands for no price; orders on nozzle 2 must be turned down.
    fiscal.Fuels[1].price = TFuelPrice();
    TFuelSubsystem& m = Load();
    TPump* p = m.Pumps().Find(1);
    // The minimum itself is allowed: 1.999 l throws, 2 l passes.
    EXPECT_THROW(p->CheckOrderQuantity(Litres("1.999")), FuelException_OrderTooSmall);
    EXPECT_NO_THROW(p->CheckOrderQuantity(Litres("2")));
    EXPECT_FALSE(p->PlaceOrder(2, Litres("10"), Money("11.00"), 7)) << "fuel without price";
    EXPECT_FALSE(p->PlaceOrder(4, Litres("10"), Money("11.00"), 7)) << "no such nozzle";
    EXPECT_TRUE(p->PlaceOrder(1, Litres("10"), Money("12.50"), 7));
    EXPECT_FALSE(p->PlaceOrder(1, Litres("5"), Money("6.25"), 8)) << "one current order at a time";
    // The refused order 8 has not replaced the tag of the one in place.
    EXPECT_EQ(p->Fillings().GetOrderTag(), 7);
}

TEST_F(Pumps, GoAnswersTheCallEvenWhenTheCommandFails) {
    Station();
    TFuelSubsystem& m = Load();
    TPump* p = m.Pumps().Find(1);
    p->SetCalling();
    // The link throws while the command is being queued. The call has to be over even then, or the
    // pump would go on calling after the operator has responded.
    link->OnQueue = [] { throw platform::Exception("port gone"); };
    EXPECT_THROW(p->Go(), platform::Exception);
    EXPECT_FALSE(p->IsCalling());
    link->OnQueue = nullptr;
    p->SetCalling();
    p->Go();
    EXPECT_FALSE(p->IsCalling());
    // The failed command counts too: one from each Go.
    EXPECT_EQ(link->CountOf(TPumpCommandKind::AuthoriseOrder), 2);
}

TEST_F(Pumps, WaitedCommandsAnswerFromTheirOwnCompletion) {
    Station();
    TFuelSubsystem& m = Load();
    TPump* p = m.Pumps().Find(1);

    // Answered at once, ok and failing.
    link->OnQueue = [&] { link->Commands.back().done(0); };
    // The answer arrives inside the queueing call, before any waiting can begin, and must still be
    // noticed. Code 0 is success; the 6 below makes the wait return false and stays readable as
    // CompletionResult.
    EXPECT_TRUE(p->ReadTotalsAndWait());
    link->OnQueue = [&] { link->Commands.back().done(6); };
    EXPECT_FALSE(p->SendPricesAndWait());
    EXPECT_EQ(p->CompletionResult(), 6);

    // A command left unanswered times out...
    p->TotalsWaitMs = 0;
    link->OnQueue = nullptr;
    EXPECT_FALSE(p->ReadTotalsAndWait());
    // ...and its late answer, arriving while the next command waits, is not
    // taken for the next one's.
    size_t late = link->Commands.size() - 1;
    // Only the earlier command's callback runs here and the new one stays unanswered. If
    // completions were not told apart, this 0 would make the second read look successful.
    link->OnQueue = [&] { link->Commands[late].done(0); };
    EXPECT_FALSE(p->ReadTotalsAndWait());
    EXPECT_EQ(p->CompletionResult(), 0) << "the late answer still updates the stored result";

    link->Busy = true;
    // A long wait on purpose: a busy link has to refuse without using it.
    p->TotalsWaitMs = 10000;
    EXPECT_FALSE(p->ReadTotalsAndWait()) << "a busy slot refuses at once";
}

TEST_F(Pumps, AutomatsComeFromTheirTableAndCountZReports) {
    TZirAutomat table;
    table.Open(dir);
    table.OpenIfExists();
    auto row = [&](int number, int channel, const char* name) {
        table.Append();
        table.SetFieldValue("Number", platform::Variant(number));
        table.SetFieldValue("Channel", platform::Variant(channel));
        table.SetFieldValue("Spec", platform::Variant(3));
        table.SetFieldValue("Active", platform::Variant(1));
        table.SetFieldValue("Name", platform::Variant(std::string(name)));
        table.SetFieldValue("Check", platform::Variant(41));
        table.SetFieldValue("Znum", platform::Variant(6));
        table.Post();
    };
    row(1, 17, "East");
    row(2, 0, "Off");
    // Of the four rows only 1 and 3 become automats: channel 0 keeps number 2 out, and number 9 is
    // past the last place.
    row(3, 18, "West");
    row(9, 19, "Beyond");
    table.Close();
    TZirAutomatJournal journal;
    journal.Open(dir);

    Station();
    Make();
    // The tables must be in place before Load, which reads the automats from them; hence the
    // explicit Make.
    model->AutomatTable = &table;
    model->AutomatJournalTable = &journal;
    TFuelSubsystem& m = Load();
    ASSERT_EQ(m.Automats().Count(), 2);
    TPumpAutomat* a3 = FindAutomatByChannel(m.Automats(), 18);
    ASSERT_NE(a3, nullptr);
    EXPECT_EQ(a3->Number(), 3);
    EXPECT_EQ(a3->Name, "West");
    EXPECT_EQ(a3->Spec, 3);
    EXPECT_EQ(FindAutomatByNumber(m.Automats(), 2), nullptr);

    // Cleared first, so that a pending journal afterwards can only come from AdvanceCounters.
    a3->Status.ClearJournalPending();
    m.Automats().AdvanceCounters();
    EXPECT_TRUE(a3->Status.IsJournalPending());
    ASSERT_TRUE(table.LocateNumber(3));
    EXPECT_EQ(table.GetFieldValue("Check").AsInteger(), 42);
    EXPECT_EQ(table.GetFieldValue("Znum").AsInteger(), 7);
    table.Close();
    // The journal row is filed under check number 41, the one in the table before it moved on to
    // 42.
    ASSERT_TRUE(journal.LocateNumber(41));
    EXPECT_EQ(journal.GetFieldValue("Type").AsInteger(), 6);
    EXPECT_EQ(journal.GetFieldValue("ZNumber").AsInteger(), 1);
}

TEST_F(Pumps, AutomatStatusSixIsSticky) {
    TPumpAutomatStatus s;
    s.SetState(6, 1);
    EXPECT_TRUE(s.TakeChanged());
    // State 6 holds against a later state, but the value that came with it is stored and counts as
    // a change.
    s.SetState(4, 9);
    EXPECT_EQ(s.Snapshot().state, 6);
    EXPECT_EQ(s.Snapshot().stateValue, 9);
    EXPECT_TRUE(s.TakeChanged());
    s.SetError(3);
    // An error or a sent command does not end state 6 either.
    s.MarkCommandSent();
    EXPECT_EQ(s.Snapshot().state, 6);
    EXPECT_EQ(s.Snapshot().errorCode, 3);
    s.SetPumpAndValue(2, 5);
    s.SetPumpAndValue(2, 5);
    // One take clears the mark, however many updates came before it.
    EXPECT_TRUE(s.TakeChanged());
    EXPECT_FALSE(s.TakeChanged());
}

}  // namespace
