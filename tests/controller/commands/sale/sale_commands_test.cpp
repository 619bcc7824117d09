// Sale entry through the real controller: keys and scanner lines in, the
// receipt's lines, the grid, the regim and what the cashier was told out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "controller/state/sman.h"
#include "fuel/fuel_subsystem.h"
#include "platform/format/format.h"
#include "screens/documents/frame_barcode.h"
#include "screens/goods_lookup/form_select_code.h"
#include "tests/controller/commands/sale/sale_desk.h"
#include "tests/support/pty_harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <unistd.h>

namespace {

using Keys = std::function<void(SaleDesk&)>;

std::string Info(const char* key, const std::string& arg) { return platform::Format(MessageText(key), {arg}); }
std::string Error(const std::string& text) { return platform::Format(MessageText("SystemError"), {text}); }

struct EntryRow {
    const char* name;
    Keys keys;
    std::vector<std::string> lines;
    uint8_t regim;
    std::vector<std::string> infos;   // what was shown, in order
    int beeps = 0;
};

void Check(SaleDesk& d, const EntryRow& row) {
    EXPECT_EQ(d.Lines(), row.lines);
    EXPECT_EQ(int(d.S().Regim), int(row.regim));
    EXPECT_EQ(d.Shown("info"), row.infos);
    EXPECT_EQ(int(d.Shown("beep").size()), row.beeps);
}

TEST(SaleEntry, CodesAndBarcodes) {
    const std::string milkBarcodeRefused = Info("BarcodeNotFound", "4750000000099");
    const std::vector<EntryRow> rows = {
        {"a known code", [](SaleDesk& d) { d.Key(5, "1001"); }, {"1001 1.000 0.85 0.85"}, regStep, {}},
        {"an unknown code", [](SaleDesk& d) { d.Key(5, "9999"); }, {}, regStartCheck,
         {Info("CodeNotFound", "9999")}},
        {"a goods whose sale is denied", [](SaleDesk& d) { d.Key(5, "3003"); }, {}, regStartCheck,
         {Error(Info("SaleDeny", "Denied"))}},
        {"fuel is sold at the pumps", [](SaleDesk& d) { d.Key(5, "6006"); }, {}, regStartCheck,
         {Error(MessageText("FuelSalePump"))}},
        // The linked-goods frame calls the cashier with a beep.
        {"linked goods are offered", [](SaleDesk& d) { d.Key(5, "5005"); }, {"5005 1.000 5.00 5.00"}, regLinkedGoods,
         {}, 1},
        {"a second code adds a line", [](SaleDesk& d) { d.Key(5, "1001"), d.Key(5, "1001"); },
         {"1001 1.000 0.85 0.85", "1001 1.000 0.85 0.85"}, regStep, {}},
        {"a known barcode", [](SaleDesk& d) { d.Key(7, "4750000000021"); }, {"2002 1.000 3.00 3.00"}, regStep, {}},
        {"a scanner line is a barcode", [](SaleDesk& d) { d.S().OnScannerLine("4750000000014"); },
         {"1001 1.000 0.85 0.85"}, regStep, {}},
        {"an unknown barcode", [](SaleDesk& d) { d.Key(7, "4750000000099"); }, {}, regStartCheck,
         {milkBarcodeRefused}},
        {"a barcode outside sale entry beeps", [](SaleDesk& d) { d.Key(10), d.Key(7, "4750000000021"); }, {},
         regReports, {}, 1},
        {"a code outside sale entry is nobody's", [](SaleDesk& d) { d.Key(10), d.Key(5, "1001"); }, {}, regReports,
         {}},
        {"keys are dropped while the desk is busy",
         [](SaleDesk& d) {
             d.S().BeginBusy();
             d.Key(5, "1001");
             d.S().OnScannerLine("4750000000021");
             d.S().EndBusy();
         },
         {}, regStartCheck, {}},
    };
    for (const EntryRow& row : rows) {
        SCOPED_TRACE(row.name);
        SaleDesk d;
        row.keys(d);
        Check(d, row);
    }
}

TEST(SaleEntry, AScannerOnASerialPortSells) {
    tillant::testing::PtyHarness scanner;
    auto com = scanner.MapCom(4);
    SaleDesk d(0, "1", "[Scanner]\nPort=COM4\n");
    const std::string line = "4750000000021\r\n";
    ASSERT_EQ(::write(scanner.FarFd(), line.data(), line.size()), ssize_t(line.size()));
    // The line comes through the event queue (the limit only guards a hung test).
    QElapsedTimer t;
    t.start();
    while (d.Check().items->Count() == 0 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(d.Lines(), std::vector<std::string>{"2002 1.000 3.00 3.00"});
    EXPECT_EQ(d.S().Regim, regStep);
}

TEST(SaleEntry, TheSimplifiedModeWeighsAndLabelsWithoutAReceipt) {
    SaleDesk d(0, "1", "", "KalvenZirMode=1\n");
    ASSERT_EQ(d.S().Regim, regKalvenWeight);
    d.Key(5, "9999");
    EXPECT_EQ(d.Shown("info"), std::vector<std::string>{Info("CodeNotFound", "9999")});
    d.rig.answerer->shown.clear();
    // A known code goes to the scale label printer (the goods table is open
    // without the cashier and tax tables here); no receipt line, no regim change.
    d.Key(5, "2002");
    EXPECT_TRUE(d.Lines().empty());
    EXPECT_EQ(d.S().Regim, regKalvenWeight);
    // Without a scale the label has no weight: the cashier is told.
    EXPECT_EQ(d.Shown("info"), std::vector<std::string>{Error(platform::Format(MessageText("DllNotInited"), {""}))});
}

TEST(SaleEntry, ALineReachesTheGridTheTotalAndTheDisplay) {
    SaleDesk d;
    d.Key(5, "1001");
    d.Key(7, "4750000000021");
    EXPECT_EQ(d.Cell(0, 1).substr(0, 6), "Maize\n");
    EXPECT_EQ(d.Cell(0, 2), "0.85");
    EXPECT_EQ(d.Cell(1, 2), "3.00");
    EXPECT_EQ(d.Total(), "3.85");
    EXPECT_EQ(d.Check().items->Last()->code.barcode, "4750000000021");
    // The display shows the line with the receipt's total, 20 bytes each; the
    // long a is one byte, carried as the display's own code.
    const std::string milk = d.S().CustomerDisplay->Translate(platform::Utf8ToCp1257("Piens ā"));
    EXPECT_EQ(d.Display(), milk + "         3.85,1.000x3.00= 3.00    ");
}

TEST(SaleEntry, PrepaymentsStayWithTheReceiptTheyWereTakenFor) {
    // A cashier who sells only after prepayments.
    SaleDesk d(0, "3");
    d.Key(5, "1001");
    EXPECT_TRUE(d.Lines().empty());
    EXPECT_EQ(d.S().Regim, regStartCheck);
    EXPECT_TRUE(d.Shown("beep").empty());
    // A prepayment arrives (a point ticket): the goods now go on the same receipt.
    unsigned char ticket[TCheckPrePayItem::RecordSize] = {'T', '1'};
    const float amount = 5.0f;
    std::memcpy(ticket + 20, &amount, sizeof amount);
    ASSERT_TRUE(d.Check().AddPrePayItem(ticket));
    d.Key(5, "1001");
    EXPECT_EQ(d.Lines(), std::vector<std::string>{"1001 1.000 0.85 0.85"});
    EXPECT_EQ(d.Check().prePays->Count(), 1);
}

TEST(SaleEntry, TheParserDecidesWhatABarcodeIs) {
    // Scale labels carry a code and a weight; shop labels wrap a barcode;
    // a label with a number alone sells nothing.
    SaleDesk d(0, "1", "[Barcode]\ndll=Maskscan.dll\ninit=21CCCCKDDD,22BBBBBBBBBBBBB,23KKK\n");
    ASSERT_TRUE(d.S().BarcodeParser->IsLoaded());
    d.Key(7, "2120020500");
    ASSERT_EQ(d.Lines(), std::vector<std::string>{"2002 0.500 3.00 1.50"});
    EXPECT_EQ(d.Check().items->Last()->code.barcode, "2120020500");
    // The weight on the label is the quantity: the key may not change it.
    d.Key(21, "2");
    EXPECT_EQ(d.Lines().back(), "2002 0.500 3.00 1.50");
    d.Key(7, "224750000000014");
    EXPECT_EQ(d.Lines().back(), "1001 1.000 0.85 0.85");
    EXPECT_EQ(d.Check().items->Last()->code.barcode, "4750000000014");
    d.Key(7, "23123");
    EXPECT_EQ(d.Lines().size(), 2u);
    // A barcode no mask takes is looked up as it is.
    d.Key(7, "4750000000021");
    EXPECT_EQ(d.Lines().back(), "2002 1.000 3.00 3.00");
    EXPECT_EQ(d.Shown("info"), std::vector<std::string>{Error(MessageText("ItemQuantityDisabled"))});
}

TEST(SaleEntry, ANewBarcodeMayBeBoundOnTheSpot) {
    struct Row {
        const char* name;
        bool yes;
        std::string formAnswer;   // the goods code the form binds; "" cancels
        std::vector<std::string> lines;
        std::vector<std::string> infos;
    };
    const std::vector<Row> rows = {
        {"No shows that the barcode is unknown", false, "", {}, {Info("BarcodeNotFound", "4759999999999")}},
        {"Yes and a cancelled form shows nothing", true, "", {}, {}},
        {"Yes and a goods code sells it", true, "1001", {"1001 1.000 0.85 0.85"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SaleDesk d(0, "1", "[Barcode]\nAddNewBarcode=1\n");
        std::string seen;
        SetSaleFormRunners(nullptr, [&](TFrameBarcode&) {
            seen = "form";
            return row.formAnswer;
        });
        d.rig.answerer->answers.push_back(row.yes);
        d.Key(7, "4759999999999");
        EXPECT_EQ(d.Lines(), row.lines);
        EXPECT_EQ(d.Shown("info"), row.infos);
        EXPECT_EQ(d.Shown("yesno"), std::vector<std::string>{platform::Utf8ToCp1257("Svītrkods nav atrasts, pievienot?")});
        EXPECT_EQ(seen, row.yes ? "form" : "");
        if (!row.lines.empty()) {
            EXPECT_EQ(d.Check().items->Last()->code.barcode, "4759999999999");
        }
    }
    // Without the setting nothing is asked.
    SaleDesk d;
    d.Key(7, "4759999999999");
    EXPECT_TRUE(d.Shown("yesno").empty());
}

TEST(SaleEntry, AnEmptyCodeOpensTheGoodsLookup) {
    SaleDesk d;
    uint8_t regimWhileOpen = 0;
    std::string answer;
    SetSaleFormRunners(
        [&](TFormSelectCode&) {
            regimWhileOpen = d.S().Regim;
            return answer;
        },
        nullptr);
    d.Key(5, "");
    EXPECT_EQ(regimWhileOpen, regSelectCode);
    EXPECT_TRUE(d.Lines().empty());
    EXPECT_EQ(d.S().Regim, regStartCheck);
    answer = "2002";
    d.Key(5, "");
    EXPECT_EQ(d.Lines(), std::vector<std::string>{"2002 1.000 3.00 3.00"});
    EXPECT_EQ(d.S().Regim, regStep);
}

TEST(SaleEntry, QuantityPriceAndDepartment) {
    const std::vector<EntryRow> rows = {
        {"a quantity", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(21, "0.5"); }, {"2002 0.500 3.00 1.50"}, regStep, {}},
        {"no quantity beeps", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(21, ""); }, {"2002 1.000 3.00 3.00"}, regStep,
         {}, 1},
        {"decimals a piece goods cannot have", [](SaleDesk& d) { d.Key(5, "1001"), d.Key(21, "0.5"); },
         {"1001 1.000 0.85 0.85"}, regStep, {Error(MessageText("IllegalQuantityDecimalPosition"))}},
        {"a quantity without a line beeps", [](SaleDesk& d) { d.Key(21, "2"); }, {}, regStartCheck, {}, 1},
        {"the scale key without a scale", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(22); }, {"2002 1.000 3.00 3.00"},
         regStep, {Error(platform::Format(MessageText("DllNotInited"), {""}))}},
        {"a price", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(20, "2.50"), d.Key(21, "2"); },
         {"2002 2.000 2.50 5.00"}, regStep, {}},
        {"no price beeps", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(20, ""); }, {"2002 1.000 3.00 3.00"}, regStep, {},
         1},
        {"a price without a line beeps", [](SaleDesk& d) { d.Key(20, "1.00"); }, {}, regStartCheck, {}, 1},
        {"a department the device has", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(6, "2"); }, {"2002 1.000 3.00 3.00"},
         regStep, {}},
        {"a department the device lacks beeps", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(6, "5"); },
         {"2002 1.000 3.00 3.00"}, regStep, {}, 1},
    };
    for (const EntryRow& row : rows) {
        SCOPED_TRACE(row.name);
        SaleDesk d;
        row.keys(d);
        Check(d, row);
    }
    SaleDesk d;
    d.Key(5, "2002");
    d.Key(6, "2");
    EXPECT_EQ(d.Check().items->Last()->depart.number, 2);
    d.Key(6, "5");
    EXPECT_EQ(d.Check().items->Last()->depart.number, 2);
}

TEST(SaleEntry, DiscountLimits) {
    const std::string maxDisc10 = MessageText("MaxDisc") + "10%";
    const std::vector<EntryRow> rows = {
        {"a line discount at the maximum", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(19, "10"); },
         {"2002 1.000 3.00 2.70"}, regStep, {}},
        {"a cent above the maximum", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(19, "10.01"); },
         {"2002 1.000 3.00 3.00"}, regStep, {maxDisc10}},
        {"rounded to cents first", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(19, "10.004"); },
         {"2002 1.000 3.00 2.70"}, regStep, {}},
        {"a zero discount beeps", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(19, "0"); }, {"2002 1.000 3.00 3.00"},
         regStep, {}, 1},
        {"a negative discount beeps", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(19, "-5"); },
         {"2002 1.000 3.00 3.00"}, regStep, {}, 1},
        {"no text does nothing", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(19, ""); }, {"2002 1.000 3.00 3.00"},
         regStep, {}},
        {"a goods that takes no discount", [](SaleDesk& d) { d.Key(5, "4004"), d.Key(19, "5"); },
         {"4004 1.000 2.00 2.00"}, regStep, {Error(Info("DiscDeny", "Nodisc"))}},
        {"a receipt discount goes to payment", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(18, "10"); },
         {"2002 1.000 3.00 3.00"}, regPay, {}},
        {"a receipt discount above the maximum", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(18, "11"); },
         {"2002 1.000 3.00 3.00"}, regStep, {maxDisc10}},
        {"a receipt discount without a receipt beeps", [](SaleDesk& d) { d.Key(18, "5"); }, {}, regStartCheck, {}, 1},
        // Hundredths past 32 bits: refused by the maximum, never wrapped into a small one.
        {"a line discount of 214748.37", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(19, "214748.37"); },
         {"2002 1.000 3.00 3.00"}, regStep, {maxDisc10}},
        {"a receipt discount of 999999.99", [](SaleDesk& d) { d.Key(5, "2002"), d.Key(18, "999999.99"); },
         {"2002 1.000 3.00 3.00"}, regStep, {maxDisc10}},
    };
    for (const EntryRow& row : rows) {
        SCOPED_TRACE(row.name);
        SaleDesk d;
        row.keys(d);
        Check(d, row);
    }
    {
        // The receipt discount counts in the total.
        SaleDesk d;
        d.Key(5, "2002");
        d.Key(18, "10");
        EXPECT_EQ(d.Total(), "2.70");
        // The buyer sees the new total.
        TCustomerDisplay& display = *d.S().CustomerDisplay;
        TSumm total;
        total.SetText("2.70");
        EXPECT_EQ(d.Display(), display.FitLine(display.FormatLabelValue(MessageText("CheckTotalSumm"), total), 20, true) +
                                   "," + std::string(20, ' '));
    }
    // A cashier without a maximum may give 99 %, not more.
    SaleDesk boss(0, "2");
    boss.Key(5, "2002");
    boss.Key(19, "99.01");
    EXPECT_EQ(boss.Shown("info"), std::vector<std::string>{MessageText("MaxDisc") + "99%"});
    EXPECT_EQ(boss.S().Sman->MaxDiscount, "99");
    boss.Key(19, "99");
    EXPECT_EQ(boss.Lines(), std::vector<std::string>{"2002 1.000 3.00 0.03"});
}

TEST(SaleEntry, VoidsAndCancel) {
    const std::vector<EntryRow> rows = {
        {"the selected line is voided",
         [](SaleDesk& d) { d.Key(5, "1001"), d.Key(5, "2002"), d.Key(17); },
         {"1001 1.000 0.85 0.85", "*2002 1.000 3.00 3.00", "*2002 -1.000 3.00 -3.00"}, regStep, {}},
        {"the only line voided cancels the receipt without a question",
         [](SaleDesk& d) { d.Key(5, "1001"), d.Key(17); }, {}, regStartCheck, {}},
        {"a void outside the goods entry does nothing", [](SaleDesk& d) { d.Key(17); }, {}, regStartCheck, {}},
        {"cancel asks, and No keeps the receipt",
         [](SaleDesk& d) { d.Key(5, "1001"), d.Key(16); }, {"1001 1.000 0.85 0.85"}, regStep, {}},
        {"cancel with Yes",
         [](SaleDesk& d) {
             d.Key(5, "1001");
             d.rig.answerer->answers.push_back(true);
             d.Key(16);
         },
         {}, regStartCheck, {}},
        {"the linked goods regim may be cancelled",
         [](SaleDesk& d) {
             d.Key(5, "5005");
             d.rig.answerer->answers.push_back(true);
             d.Key(16);
         },
         {}, regStartCheck, {}, 1},
    };
    for (const EntryRow& row : rows) {
        SCOPED_TRACE(row.name);
        SaleDesk d;
        row.keys(d);
        Check(d, row);
    }
    // An emptied receipt is in CheckEmpty, the device cancelled it and the
    // buyer's display is blank again.
    SaleDesk d;
    d.Key(5, "1001");
    d.Key(5, "2002");
    d.Key(17);
    EXPECT_EQ(d.Total(), "0.85");
    d.rig.form->GridCheck()->SelectRow(1);
    d.Key(17);
    EXPECT_EQ(d.S().Regim, regStartCheck);
    EXPECT_EQ(d.Check().state, CheckEmpty);
    EXPECT_EQ(d.Check().items->Count(), 0);
    EXPECT_EQ(d.rig.fiscal->Count("CancelCheck"), 1);
    EXPECT_EQ(d.Display(), std::string(20, ' ') + "," + std::string(20, ' '));
    EXPECT_EQ(d.Shown("yesno"), std::vector<std::string>{});
    // The next code starts a new receipt.
    d.Key(5, "2002");
    EXPECT_EQ(d.Lines(), std::vector<std::string>{"2002 1.000 3.00 3.00"});
}

// A sound player that plays nothing.
class SilentPlayer : public FuelSubsystem::TSoundPlayer {
public:
    void PlayWave(const std::string&) override {}
};

TEST(SaleEntry, APumpOrderIsReleasedOnlyWithItsVoidedLine) {
    SaleDesk d;
    d.S().FuelSubsystem = std::make_unique<TFuelSubsystem>(std::make_unique<SilentPlayer>());
    auto* pump = new FuelSubsystem::TPump(3);
    // In the list as it is, without asking a fuel device about it.
    static_cast<TItems<FuelSubsystem::TPump>&>(d.S().FuelSubsystem->Pumps()).Add(pump);
    d.Key(5, "1001");
    d.Key(5, "2002");
    d.Key(5, "7007");
    d.Key(17);                                   // 7007 voided
    d.Check().items->Get(2)->pump = 3;           // the voided line names the pump
    d.Check().items->Get(0)->pump = 3;
    ASSERT_TRUE(pump->ReserveOrder(1));
    // A line that is voided already cannot be voided: the order stays.
    d.rig.form->GridCheck()->SelectRow(3);
    d.Key(17);
    EXPECT_TRUE(pump->IsOrderReserved());
    EXPECT_EQ(d.Lines().size(), 4u);
    // Voiding the pump's line releases its order; the receipt goes on.
    d.rig.form->GridCheck()->SelectRow(1);
    d.Key(17);
    EXPECT_FALSE(pump->IsOrderReserved());
    EXPECT_EQ(d.S().Regim, regStep);
    EXPECT_EQ(d.Lines().front(), "*1001 1.000 0.85 0.85");
    // Cancelling the receipt frees every pump held for it.
    ASSERT_TRUE(pump->ReserveOrder(1));
    d.rig.answerer->answers.push_back(true);
    d.Key(16);
    EXPECT_FALSE(pump->IsOrderReserved());
    d.S().FuelSubsystem.reset();
}

TEST(SaleEntry, ReturnsAndTheSmallKeys) {
    {
        // Without the return right.
        SaleDesk refused(0, "2");
        refused.Key(9);
        EXPECT_EQ(refused.Shown("info"), std::vector<std::string>{MessageText("ReturnNotAllowed")});
    }
    // The return mode for new lines, after the cashier confirms it.
    SaleDesk d;
    d.Key(9);
    EXPECT_EQ(d.S().Regim, regStartCheck);
    d.rig.answerer->answers.push_back(true);
    d.Key(9);
    EXPECT_EQ(d.Shown("yesno"),
              std::vector<std::string>({MessageText("AskReturnPermissions"), MessageText("AskReturnPermissions")}));
    EXPECT_EQ(d.S().Regim, regStep);
    EXPECT_TRUE(d.Check().IsReturn());
    EXPECT_EQ(d.Check().checkMode, 2);
    d.Key(5, "1001");
    EXPECT_EQ(d.Lines(), std::vector<std::string>{"1001 1.000 0.85 0.85"});
    d.rig.answerer->answers.push_back(true);
    d.Key(16);
    // A receipt number that is not stored.
    d.Key(9, "4711");
    EXPECT_EQ(d.Shown("info").back(), MessageText("ReturnCheckNotFound"));
    EXPECT_EQ(d.S().Regim, regStartCheck);
    EXPECT_TRUE(d.Check().IsIdle());
    // The copy key prints the last receipt again, only in StartCheck.
    d.Key(39);
    EXPECT_EQ(d.rig.fiscal->Count("PrintCheckCopy"), 1);
    d.Key(5, "1001");
    d.Key(39);
    EXPECT_EQ(d.rig.fiscal->Count("PrintCheckCopy"), 1);
}

}  // namespace
