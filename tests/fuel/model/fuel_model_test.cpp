/*
 * Runs a whole fuel model over the recording fuel view and link and checks what it loads, writes
 * and sends. A test shapes the fiscal's arrays, calls Load, acts on fuels, tanks or pumps, then
 * reads the recorded calls and commands. The device side counts from 0 and the model from 1, so
 * fiscal.Tanks[0] is tank 1. Naming a call in fiscal.Fail makes it throw, and ClearCalls sets the
 * point from which calls are counted. Changes meant for the lists must come before the first
 * successful Load, as a later one does not read them again.
 */
#include "tests/fuel/model/fuel_fixture.h"

using namespace FuelSubsystem;

namespace {

class FuelModel : public FuelFixture {};

// Collects the numbers in list order, so one comparison shows which items loaded, in what order,
// and that none is there twice.
std::vector<int> Numbers(const auto& list) {
    std::vector<int> n;
    for (auto* item : list) n.push_back(item->Number());
    return n;
}

TEST_F(FuelModel, ListsSkipEmptyPlacesAndKeepNumbersOneBased) {
    Station();
    fiscal.Tanks.resize(6);
    fiscal.TankFlags.resize(6);
    fiscal.Tanks[0].name = "T1";
    fiscal.Tanks[1].name = "";
    // 2.0625 has an exact binary form, so 2062.5 thousandths is a true tie and must go up to 2063.
    fiscal.Tanks[2] = {"T3", 0, 0, 100, 2.0625, 0.5};
    fiscal.Tanks[3].name = "T4";
    fiscal.Tanks[4].name = "";
    fiscal.Tanks[5].name = "T6";
    TFuelSubsystem& m = Load();

    EXPECT_EQ(Numbers(m.Tanks()), (std::vector<int>{1, 3, 4, 6}));
    EXPECT_EQ(FindTankByNumber(m.Tanks(), 2), nullptr);
    TTank* t3 = FindTankByNumber(m.Tanks(), 3);
    ASSERT_NE(t3, nullptr);
    EXPECT_EQ(t3->GetRest().value, 2063) << "litres rounded half away from zero to thousandths";
    EXPECT_EQ(t3->GetRefilled().value, 500);
    EXPECT_EQ(t3->GetFuel(), FindFuelByNumber(m.Fuels(), 1));
    EXPECT_EQ(Numbers(m.Fuels()), (std::vector<int>{1, 2}));
    EXPECT_EQ(Numbers(m.Pumps()), (std::vector<int>{1, 2}));
    EXPECT_EQ(m.Pumps().Get(0)->GetNozzleFuel(1)->Name(), "95");
    EXPECT_EQ(m.Pumps().Get(0)->GetNozzleFuel(2), nullptr) << "its tank is not defined";
}

TEST_F(FuelModel, LoadTwiceReadsSettingsTwiceButListsAndLinkOnce) {
    Station();
    Load("[FuelController]\nMaxResumed=2\n");
    fiscal.Tanks[2].name = "late";   // a second list load would pick it up
    // The fixture makes a model only when there is none, so this loads the same one again.
    TFuelSubsystem& m = Load("[FuelController]\nMaxResumed=3\n");
    EXPECT_EQ(m.Settings().MaxResumed, 3);
    EXPECT_EQ(m.Tanks().Count(), 2);
    EXPECT_EQ(link->Starts, 1);
    EXPECT_TRUE(m.Loaded());
}

TEST_F(FuelModel, FailingLoadLeavesNothingStartedAndCanBeRetried) {
    Station();
    fiscal.Fail = {"GetPumpCount"};
    EXPECT_THROW(Load(), platform::Exception);
    EXPECT_FALSE(model->Loaded());
    EXPECT_EQ(link->Starts, 0);
    fiscal.Fail.clear();
    Load();
    EXPECT_EQ(link->Starts, 1);
    EXPECT_EQ(Numbers(model->Fuels()), (std::vector<int>{1, 2})) << "a retry does not double the lists";
    EXPECT_EQ(Numbers(model->Pumps()), (std::vector<int>{1, 2}));
}

TEST_F(FuelModel, OneFailingItemIsLoggedAndTheRestLoad) {
    Station();
    // With the index in the entry only tank 1 fails; the log names it by its number, item 1.
    fiscal.Fail = {"GetTank 0"};
    TFuelSubsystem& m = Load();
    EXPECT_EQ(Numbers(m.Tanks()), (std::vector<int>{2}));
    EXPECT_NE(ErrorLog().find("TTanksList.Load"), std::string::npos);
    EXPECT_NE(ErrorLog().find("item 1"), std::string::npos);
}

TEST_F(FuelModel, NewNumbersRunFromOneToCapacity) {
    Station();
    TFuelSubsystem& m = Load();   // tanks 1 and 2 of 6 places
    struct {
        int asked;
        int got;   // 0: none
    } cases[] = {{-1, 3}, {0, 3}, {4, 4}, {6, 6}, {7, 0}};
    for (auto c : cases) {
        // New does not put the tank in the list: both -1 and 0 get 3, the first free number, and
        // the caller owns the result.
        std::unique_ptr<TTank> t(m.Tanks().New(c.asked));
        EXPECT_EQ(t ? t->Number() : 0, c.got) << "asked " << c.asked;
        if (t) {
            EXPECT_EQ(t->InterfaceIndex(), c.got - 1);
        }
    }
    // Capacity is taken from the device when New is called, not remembered from the load.
    fiscal.Tanks.resize(2);
    EXPECT_EQ(m.Tanks().New(-1), nullptr) << "a full list has no free number";
}

TEST_F(FuelModel, FlagsAreWrittenOnlyWhenTheyChange) {
    Station();
    TFuelSubsystem& m = Load();
    TTank* tank = m.Tanks().Find(2);
    fiscal.ClearCalls();
    tank->Block();
    EXPECT_EQ(fiscal.TankFlags[1], 1);
    tank->Block();
    EXPECT_EQ(fiscal.CountOf("SetTankFlags"), 1);
    EXPECT_TRUE(tank->IsBlocked());
    // Set behind the model's back: Unblock must start from the device's present flags and clear
    // bit 0 alone, or 0x8000 would be lost.
    fiscal.TankFlags[1] = 0x8001;
    tank->Unblock();
    EXPECT_EQ(fiscal.TankFlags[1], 0x8000) << "other bits stay";
    // Fuel 1 has no flags set, so clearing them needs no write.
    m.Fuels().Find(1)->ClearFlags();
    EXPECT_EQ(fiscal.CountOf("SetFuelFlags"), 0);
    fiscal.PumpFlags[0] = 0xFFFF;
    m.Pumps().Find(1)->ClearFlags();
    EXPECT_EQ(fiscal.PumpFlags[0], 0);
}

TEST_F(FuelModel, SettersWriteChangesOnlyAndStoreOnlyAfterTheWrite) {
    Station();
    TFuelSubsystem& m = Load();
    TFuel* fuel = m.Fuels().Find(1);
    TTank* tank = m.Tanks().Find(1);
    fiscal.ClearCalls();
    // These are the loaded values, with the fuel given to the tank by number, so nothing may reach
    // the device.
    fuel->Set("95", 1, 3, "L.", "9501");
    tank->Set("T1", 1, 100, 9000);
    EXPECT_TRUE(fiscal.Calls().empty());

    fiscal.Fail = {"SetFuel", "SetTank"};
    EXPECT_THROW(fuel->Set("98", 2, 3, "L.", "9801"), platform::Exception);
    EXPECT_THROW(tank->Set("T1", 2, 100, 9000), platform::Exception);
    // The model keeps the old values after a refused write and so still agrees with the device.
    EXPECT_EQ(fuel->Name(), "95");
    EXPECT_EQ(tank->FuelNumber(), 1);

    fiscal.Fail.clear();
    tank->Set("T1", 2, 50, 9000);
    // Fuel number 2 is written as index 1.
    EXPECT_EQ(fiscal.Tanks[0].fuelIndex, 1);
    EXPECT_EQ(tank->GetFuel(), m.Fuels().Find(2));
}

TEST_F(FuelModel, PriceChangeDownloadsPricesToPumpsOfThatFuelOnly) {
    Station();
    TFuelSubsystem& m = Load();
    TFuel* dd = m.Fuels().Find(2);
    // The price fuel 2 already has: neither a write nor a download follows.
    dd->SetPrice(Price("1.100"));
    EXPECT_EQ(fiscal.CountOf("SetFuelPrice"), 0);
    EXPECT_TRUE(link->Commands.empty());

    TFuel* p95 = m.Fuels().Find(1);
    p95->SetPrice(Price("1.299"));
    EXPECT_EQ(fiscal.CountOf("SetFuelPrice 0 1.299"), 1);
    ASSERT_EQ(link->Commands.size(), 1u) << "pump 2 has no nozzle of fuel 1";
    EXPECT_EQ(link->Commands[0].pump, 1);
    EXPECT_EQ(link->Commands[0].kind, TPumpCommandKind::SendPrices);

    fiscal.Fail = {"SetFuelPrice"};
    EXPECT_THROW(p95->SetPrice(Price("1.500")), platform::Exception);
    EXPECT_EQ(p95->Price().value, 1299);
}

TEST_F(FuelModel, InvalidatedTankReReadsOnceAndKeepsTryingAfterAFailure) {
    Station();
    TFuelSubsystem& m = Load();
    TTank* tank = m.Tanks().Find(1);
    EXPECT_FALSE(tank->TakeChanged());
    fiscal.Tanks[0].rest = 4000;
    // Invalidating only marks the tank. TakeChanged reports the mark once without reading, which
    // is why the old 5000 litres are still there when the device fails below.
    m.InvalidateLists();
    EXPECT_TRUE(tank->TakeChanged());
    EXPECT_FALSE(tank->TakeChanged());

    fiscal.Fail = {"GetTank"};
    EXPECT_EQ(tank->GetRest().value, 5000000) << "the old figure stays while the device fails";
    fiscal.Fail.clear();
    fiscal.ClearCalls();
    // The failed read left the mark in place, so this call reads 4000 litres and the next one uses
    // the stored figure: one GetTank for two calls.
    EXPECT_EQ(tank->GetRest().value, 4000000);
    EXPECT_EQ(tank->GetRest().value, 4000000);
    EXPECT_EQ(fiscal.CountOf("GetTank"), 1);
}

TEST_F(FuelModel, NozzleTotalsAndLinks) {
    Station();
    TFuelSubsystem& m = Load();
    TPump* pump = m.Pumps().Find(1);
    TNozzle* n2 = pump->GetNozzle(2);
    ASSERT_NE(n2, nullptr);
    EXPECT_EQ(n2->GetTank(), m.Tanks().Find(2));
    // Position 3 holds -1 on the device, so there is no nozzle, and asking for its fuel gives null
    // as well.
    EXPECT_EQ(pump->GetNozzle(3), nullptr);
    EXPECT_EQ(pump->GetNozzleFuel(3), nullptr);
    n2->SetTotals(Money("1234.56"), Litres("987.654"));
    EXPECT_EQ(n2->TotalsSum().value, 123456);
    EXPECT_EQ(n2->TotalsVolume().value, 987654);
}

TEST_F(FuelModel, WithoutFuelViewEveryCallRaises) {
    FuelSubsystem::SetFuelFiscal(nullptr);
    Make();
    platform::IniFile ini(dir + "/none.ini");
    EXPECT_THROW(model->Load(ini), platform::Exception);
    TFuelFiscal plain;
    EXPECT_THROW(plain.GetPumpCount(), platform::Exception);
}

}  // namespace
