// Corrections of stored receipts at a fuel station: a prepaid fuel receipt
// returned and sold again with what the pump delivered, the fuel modes of
// the correction binding the pump's unpaid filling, a return prepared with
// the ordered volume and the stored customer, a failed step that stays
// pending without a second fiscal return, the reload as a return, and the
// receipt's questions about the pumps' unpaid fillings.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/receipt_pumps.h"
#include "platform/ini/ini.h"
#include "tests/fuel/model/fuel_fixture.h"
#include "tests/receipt/pay_rig.h"

namespace {

using FuelSubsystem::TPump;

// The fuel model of the desk: fuel 1 (goods 300 at 1.250) in tank 1, pump 1
// with nozzle 1 on it, over the recording fuel view.
class FuelStation {
public:
    explicit FuelStation(const std::string& folder) {
        FuelSubsystem::SetFuelFiscal(&fiscal);
        TFuelPrice price;
        price.SetText("1.250");
        fiscal.Fuels[0] = {"95", price, 1, 3, "L.", "300"};
        fiscal.Tanks[0] = {"T1", 0, 100, 9000, 5000, 0};
        fiscal.Pumps[0].tankIndexes = {0, -1, -1, -1, -1, -1, -1, -1};
        fiscal.Pumps[0].channel = 1;
        model = std::make_unique<TFuelSubsystem>(std::make_unique<RecordingSoundPlayer>());
        model->SetLink(std::make_unique<RecordingFuelLink>());
        const std::string ini = folder + "/Tapdesk.ini";
        std::ofstream(ini) << "";
        platform::IniFile file(ini);
        model->Load(file);
        // The receipt sees the model's pumps, as the controller binds them.
        previousPumps = SetReceiptFuel(std::make_shared<FuelSubsystem::TReceiptPumps>());
    }
    ~FuelStation() {
        SetReceiptFuel(previousPumps);
        model.reset();
        FuelSubsystem::SetFuelFiscal(nullptr);
    }
    TPump& Pump1() { return *model->Pumps().Find(1); }

    // An unpaid filling of the prepaid receipt `tag` in slot `place` of pump 1.
    void Unpaid(int place, const char* ordered, const char* done, const char* doneSum, int32_t tag) {
        TQuantity o, d;
        o.SetText(ordered);
        d.SetText(done);
        TSumm os, ds;
        os.SetText("25.00");
        ds.SetText(doneSum);
        Pump1().Fillings().GetSlot(place)->Set(1, 1, o, d, os, ds, tag);
    }

    RecordingFuelFiscal fiscal;
    std::unique_ptr<TFuelSubsystem> model;
    std::shared_ptr<TReceiptFuel> previousPumps;
};

class FuelCorrection : public ::testing::Test {
protected:
    FuelCorrection() : station(rig.dir.path()) {
        rig.Settings([](TSaleSettings& s) { s.fuelType = 9; });
        rig.Deliver("Code.dbf", {GoodsRow(1, "100", "Bread", 5.00), GoodsRow(3, "300", "Petrol 95", 1.25, {{"type", 9}})});
        rig.code.Close();
        rig.Open();
        rig.fiscal->cardPays[2] = "Card 2";
        rig.fiscal->amounts["GetCurrentCash"] = TSumm::OfValue(100000);
    }

    // Stored sale 1: 20 litres poured by pump 1 nozzle 1 at 1.25 (25.00)
    // and, when asked, a bread at 5.00; paid by the pay rows given.
    void StoreFuelSale(bool bread, const std::vector<std::pair<int, const char*>>& pays, bool breadFirst = false) {
        if (breadFirst) rig.Line("100", 5.00);
        TCheckItem& fuel = rig.Line("300", 1.25, 20, 9);
        fuel.pump = 1;
        fuel.nozzle = 1;
        if (bread && !breadFirst) rig.Line("100", 5.00);
        for (const auto& [mode, amount] : pays) rig.check.AddPayment(mode, amount);
        rig.check.CompleteReceipt();
        rig.check.Clear();
        rig.check.state = CheckCompleted;
        rig.fiscal->calls.clear();
        rig.completion->calls.clear();
    }

    // The live heads of the shift: operation/number and the correction mark.
    std::vector<std::string> Heads() {
        std::vector<std::string> out;
        rig.journal.OpenShift();
        platform::dbf::Table& h = rig.journal.Head->Table();
        for (h.First(); !h.Eof(); h.Next())
            out.push_back(std::to_string(h.Get("Operation").AsInteger()) + "/" +
                          std::to_string(h.Get("Check").AsInteger()) +
                          (h.Get("Korekcija").AsInteger() ? " corrected" : ""));
        rig.journal.CloseShift();
        return out;
    }

    // The stored rows of receipt `number`: goods as code x quantity @ price
    // with their pump and filling, payments as mode:amount.
    std::vector<std::string> RowsOf(int number) {
        std::vector<std::string> out;
        rig.journal.OpenShift();
        platform::dbf::Table& t = rig.journal.Items->Table();
        for (t.First(); !t.Eof(); t.Next()) {
            if (t.Get("Check").AsInteger() != number) continue;
            if (t.Get("Type").AsInteger() == 1)
                out.push_back(t.Get("Code").AsString() + "x" + platform::FormatV("%.3f", t.Get("Quantity").AsFloat()) +
                              "@" + platform::FormatV("%.3f", t.Get("Price").AsFloat()) +
                              " pump " + std::to_string(t.Get("Pump").AsInteger()) + " filling " +
                              std::to_string(t.Get("R_Filling").AsInteger()));
            else if (t.Get("Type").AsInteger() == 2)
                out.push_back(std::to_string(t.Get("TaxNumber").AsInteger()) + ":" +
                              platform::FormatV("%.2f", t.Get("Summ").AsFloat()));
        }
        rig.journal.CloseShift();
        return out;
    }

    const TCheckItem& Line(int i) { return *rig.check.items->Get(i); }

    PayRig rig;
    FuelStation station;
};

TEST_F(FuelCorrection, APrepaidReceiptIsReturnedOnceAndSoldAgainWithWhatThePumpDelivered) {
    // A bread and 20 litres prepaid, 30.00 by two cards; the pump delivered
    // 16 litres (20.00).
    StoreFuelSale(true, {{1, "20.00"}, {2, "10.00"}}, true);
    station.Unpaid(2, "20.000", "16.000", "20.00", 1);
    ASSERT_TRUE(station.Pump1().ReserveOrder(1));

    EXPECT_FALSE(rig.check.correction->OpenStoredCheck(1, 0));
    EXPECT_TRUE(rig.check.correction->IsActive());
    // The device is busy when the fuel line of the new sale goes to it: the
    // return stands, the sale stays pending and the pump is let go all the
    // same.
    rig.fiscal->FailOn("PrintCheckItems", "device busy");
    EXPECT_THROW(rig.check.correction->Finish(), platform::Exception);
    EXPECT_EQ(rig.check.correction->mode, 0);
    EXPECT_NE(rig.check.correction->pendingStep, 0);
    EXPECT_FALSE(station.Pump1().IsOrderReserved());
    EXPECT_EQ(Heads(), (std::vector<std::string>{"1/1 corrected", "2/2"}));
    const std::string started = rig.check.head->checkGuid;

    rig.fiscal->StopFailing("PrintCheckItems");
    ASSERT_TRUE(rig.check.correction->Finish());
    EXPECT_FALSE(rig.check.correction->IsActive());
    EXPECT_EQ(rig.HeadsWithGuid(started), 1) << "the retry went on with the receipt it had started";
    EXPECT_EQ(rig.fiscal->Count("CloseCheck"), 2) << "one return, one sale";
    EXPECT_EQ(Heads(), (std::vector<std::string>{"1/1 corrected", "2/2", "1/3"}));
    // The return takes back what was paid, row by row, and binds the filling
    // in the stored sale too.
    EXPECT_EQ(RowsOf(1), (std::vector<std::string>{"100x1.000@5.000 pump 0 filling 0", "300x20.000@1.250 pump 1 filling 2",
                                                   "1:20.00", "2:10.00"}));
    EXPECT_EQ(RowsOf(2), (std::vector<std::string>{"100x1.000@5.000 pump 0 filling 0", "300x20.000@1.250 pump 1 filling 2",
                                                   "1:20.00", "2:10.00"}));
    // The sale: the delivered volume, each card its own amount at most and
    // the last card the rest, never the whole receipt on each card.
    EXPECT_EQ(RowsOf(3), (std::vector<std::string>{"100x1.000@5.000 pump 0 filling 0", "300x16.000@1.250 pump 1 filling 2",
                                                   "1:20.00", "2:5.00"}));
    EXPECT_GE(rig.completion->Count("TriggerUpload"), 1);
}

TEST_F(FuelCorrection, AMissingReceiptInTheFuelPathEndsTheCorrection) {
    rig.check.correction->OpenStoredCheck(7, 0);
    EXPECT_FALSE(rig.check.correction->Finish());
    EXPECT_FALSE(rig.check.correction->IsActive());
    EXPECT_EQ(rig.fiscal->Count("CloseCheck"), 0);
}

TEST_F(FuelCorrection, TheFuelCorrectionOpensWithThePouredVolumeAndSellsItOnTheSameFilling) {
    StoreFuelSale(true, {{1, "10.00"}, {0, "20.00"}});
    station.Unpaid(2, "20.000", "16.000", "20.00", 1);

    ASSERT_TRUE(rig.check.CorrectFuelReceipt("1"));
    ASSERT_EQ(rig.check.items->Count(), 2);
    EXPECT_EQ(Line(0).quantity.ToString(), "16.000");
    EXPECT_EQ(Line(0).fillingId, 2u);
    EXPECT_EQ(Line(0).pump, 1);
    EXPECT_FALSE(Line(0).IsQuantityChangeAllowed()) << "a poured volume is not typed over";
    EXPECT_EQ(Line(1).pump, 0);
    rig.check.AddPayment(0, "");
    // The device refuses the return's close: nothing is marked, and the
    // next Finish completes that same return.
    rig.fiscal->FailOn("CloseCheck", "paper out");
    EXPECT_THROW(rig.check.correction->Finish(), platform::Exception);
    EXPECT_EQ(Heads(), (std::vector<std::string>{"1/1"}));
    const std::string returnGuid = rig.check.head->checkGuid;
    rig.fiscal->StopFailing("CloseCheck");
    ASSERT_TRUE(rig.check.correction->Finish());
    EXPECT_EQ(rig.HeadsWithGuid(returnGuid), 1);

    EXPECT_EQ(Heads(), (std::vector<std::string>{"1/1 corrected", "2/2", "1/3"}));
    EXPECT_EQ(RowsOf(2), (std::vector<std::string>{"300x20.000@1.250 pump 1 filling 2", "100x1.000@5.000 pump 0 filling 0",
                                                   "1:10.00", "0:20.00"}));
    EXPECT_EQ(RowsOf(3), (std::vector<std::string>{"300x16.000@1.250 pump 1 filling 2", "100x1.000@5.000 pump 0 filling 0",
                                                   "0:25.00"}));
    EXPECT_GE(rig.completion->Count("MarkFillingsChanged 1"), 1);
}

TEST_F(FuelCorrection, APlainCorrectionBindsNoFillingAndAFailedRebuildStaysPending) {
    StoreFuelSale(true, {{0, "30.00"}});
    station.Unpaid(2, "20.000", "16.000", "20.00", 1);

    ASSERT_TRUE(rig.check.CorrectByNumber("1"));
    rig.check.AddPayment(0, "");
    rig.fiscal->FailOn("PrintCheckItems", "device busy");
    EXPECT_THROW(rig.check.correction->Finish(), platform::Exception);
    EXPECT_TRUE(rig.check.correction->IsActive());
    EXPECT_EQ(Heads(), (std::vector<std::string>{"1/1 corrected", "2/2"}));
    // The receipt cannot be corrected a second time meanwhile.
    TCheck other;
    EXPECT_FALSE(other.correction->OpenStoredCheck(1, 2));
    const std::string started = rig.check.head->checkGuid;

    rig.fiscal->StopFailing("PrintCheckItems");
    ASSERT_TRUE(rig.check.correction->Finish());
    // The retry goes on with the receipt whose lines the device may have
    // printed already, instead of building and printing them again.
    EXPECT_EQ(rig.HeadsWithGuid(started), 1);
    EXPECT_EQ(rig.fiscal->Count("CloseCheck"), 2);
    EXPECT_EQ(Heads(), (std::vector<std::string>{"1/1 corrected", "2/2", "1/3"}));
    EXPECT_EQ(RowsOf(2), (std::vector<std::string>{"300x20.000@1.250 pump 1 filling -1", "100x1.000@5.000 pump 0 filling 0",
                                                   "0:30.00"}));
    EXPECT_EQ(RowsOf(1)[0], "300x20.000@1.250 pump 1 filling 0") << "the stored sale keeps its row";
}

TEST_F(FuelCorrection, AFuelReturnTakesTheOrderedVolumeAndTheStoredCustomer) {
    rig.links.tables->byIid[77] = {77, "C77", "Client 77", "Street 1", "LV123", 0, ""};
    TCustomerData& customer = rig.check.head->customer;
    customer.id = 77;
    customer.SetLoaded(true);
    customer.subclientCode = "5";
    customer.card.number = "4321";
    StoreFuelSale(false, {{0, "25.00"}});
    // The order on the pump is what the return takes back.
    station.Unpaid(1, "18.000", "12.000", "15.00", 1);

    ASSERT_TRUE(rig.check.ReturnFuelReceipt("1"));
    EXPECT_TRUE(rig.check.IsReturn());
    ASSERT_EQ(rig.check.items->Count(), 1);
    EXPECT_EQ(Line(0).quantity.ToString(), "18.000");
    EXPECT_EQ(Line(0).fillingId, 1u);
    const TCustomerData& found = rig.check.head->customer;
    EXPECT_EQ(found.name, "Client 77");
    EXPECT_EQ(found.loaded, 1);
    EXPECT_EQ(found.card.number, "4321");
    EXPECT_EQ(rig.completion->Count("CustomerAuthByCard 5 1"), 1);

    rig.check.AddPayment(0, "");
    ASSERT_TRUE(rig.check.correction->Finish());
    EXPECT_EQ(Heads(), (std::vector<std::string>{"1/1 corrected", "2/2"}));
    EXPECT_EQ(RowsOf(2), (std::vector<std::string>{"300x18.000@1.250 pump 1 filling 1", "0:22.50"}));
}

TEST_F(FuelCorrection, BothReceiptsOfACorrectionKeepTheStoredCustomer) {
    rig.links.tables->byIid[77] = {77, "C77", "Client 77", "Street 1", "LV123", 0, ""};
    TCustomerData& customer = rig.check.head->customer;
    customer.id = 77;
    customer.SetLoaded(true);
    StoreFuelSale(true, {{0, "30.00"}});

    ASSERT_TRUE(rig.check.CorrectByNumber("1"));
    rig.check.AddPayment(0, "");
    ASSERT_TRUE(rig.check.correction->Finish());
    std::vector<std::string> customers;
    rig.journal.OpenShift();
    platform::dbf::Table& h = rig.journal.Head->Table();
    for (h.First(); !h.Eof(); h.Next())
        customers.push_back(std::to_string(h.Get("Isrekcl").AsInteger()) + "/" +
                            std::to_string(h.Get("RekclCode").AsInteger()));
    rig.journal.CloseShift();
    EXPECT_EQ(customers, (std::vector<std::string>{"1/77", "1/77", "1/77"}));
}

TEST_F(FuelCorrection, AReloadedReturnTakesItsTotalsAndSkipsTheSaleRules) {
    rig.Line("100", 5.00, 3);
    rig.check.AddPayment(1, "10.00");
    rig.check.AddPayment(0, "5.00");
    rig.check.CompleteReceipt();
    rig.check.Clear();
    rig.check.state = CheckCompleted;
    // Since the sale the goods may no longer be sold; it can still come back.
    rig.Deliver("Code.dbf", {GoodsRow(1, "100", "Bread", 6.00, {{"flags", 1}})});
    rig.code.Close();
    rig.Open();

    ASSERT_TRUE(rig.check.LoadStoredAsReturn("1"));
    EXPECT_FALSE(rig.check.correction->IsActive());
    EXPECT_EQ(rig.check.state, CheckPayment);
    EXPECT_TRUE(rig.check.IsReturn());
    ASSERT_EQ(rig.check.items->Count(), 1);
    EXPECT_EQ(Line(0).price.ToString(), "5.00") << "the stored price, not today's";
    EXPECT_EQ(rig.check.correction->paidTotal.ToString(), "15.00");
    EXPECT_EQ(rig.check.correction->change.ToString(), "5.00");
}

TEST_F(FuelCorrection, TheUnpaidFillingQuestionsOfTheFuelScreens) {
    TPump& pump = station.Pump1();
    // Nothing unpaid: no tag is known, and a current order alone is no
    // unpaid filling.
    TQuantity litres;
    litres.SetText("10.000");
    ASSERT_TRUE(pump.Fillings().SetCurrentOrder(1, litres, TSumm::OfValue(1250), 9));
    EXPECT_FALSE(rig.check.IsResumedFillingKnown("9"));
    ASSERT_FALSE(rig.check.FindResumedFilling("9", pump.Number()));

    // Slot 0 of receipt 4 with nothing poured, slot 1 of receipt 5 poured,
    // slot 3 of receipt 4 again: the later slot wins the lookup.
    station.Unpaid(0, "20.000", "0.000", "0.00", 4);
    station.Unpaid(1, "20.000", "5.000", "6.25", 5);
    station.Unpaid(3, "20.000", "0.000", "0.00", 4);
    struct {
        const char* number;
        bool known, zero, found, current;
        int index;
    } const cases[] = {
        {"4", true, true, true, false, 3},
        {"5", true, false, true, false, 1},
        {"9", true, true, true, true, 0},   // the current order, now that fillings are unpaid
        {"6", false, true, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(rig.check.IsResumedFillingKnown(c.number), c.known);
        EXPECT_EQ(rig.check.IsResumedFillingZero(c.number), c.zero);
        EXPECT_EQ(rig.check.FindResumedFilling(c.number, pump.Number()), c.found);
        EXPECT_EQ(rig.check.resumedFillingIsCurrent != 0, c.current);
        EXPECT_EQ(rig.check.resumedFillingIndex, c.index);
    }

    TCheckItem& line = rig.Line("300", 1.25, 5, 9);
    line.pump = 1;
    EXPECT_TRUE(rig.check.HasCurrentPumpItem(1));
    EXPECT_FALSE(rig.check.HasCurrentPumpItem(2));
    line.deleted = 1;
    EXPECT_FALSE(rig.check.HasCurrentPumpItem(1));
}

}  // namespace
