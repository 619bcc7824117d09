// Receipts and documents of the built-in fiscal device: what is printed,
// what reaches the module, and what a failure leaves behind.
#include "tests/devices/fiscal/device_fixture.h"

#include "base/catalogue/messages.h"
#include "devices/fiscal/fiscal_record.h"

namespace fiscaltest {
namespace {

using Receipts = DeviceTest;

// Both numbers are derived, not stored: the next receipt number is the stored counter plus one (41
// gives 42) and the open shift is the last Z plus one (6 gives 7). The module has to be filled
// before Start, because start-up is when the device reads it.
TEST_F(Receipts, StartUpReadsTheModuleRecordAndSerial) {
    FiscalRecord stored;
    stored.SetI32(FiscalRecord::Counter, 41);
    stored.SetU16(FiscalRecord::ZCount, 6);
    module.x = Stored(stored);
    module.z.push_back(Stored(stored));   // the last Z agrees with the record
    module.z.back()[3] = 0x60;            // Z 6 stored (nibbles exchanged)
    Start();
    EXPECT_EQ(device->GetNextCheckNumber(), 42);
    EXPECT_EQ(device->GetShiftNumber(), 7);
    EXPECT_EQ(device->GetSerialNumber(), "LV0100042");
    EXPECT_EQ(device->GetChassisNumber(), "CH00042");
}

TEST_F(Receipts, SaleIsPrintedLineByLineAndCommittedWhole) {
    Start();
    NewReceipt();
    AddItem("Maize rudzu", "1.25", "2", 1, 1);
    // Printing and committing are separate steps: this call puts the line on paper but leaves the
    // module's document counter at 0, and only CloseCheck writes the record.
    device->PrintCheckItems();
    // The first line brings the header; nothing is stored yet.
    EXPECT_NE(NewlyPrinted().find("Maize rudzu"), std::string::npos);
    EXPECT_EQ(ModuleRecord().DocumentCounter(), 0);
    AddItem("Ziepes ķiršu", "3.10", "1", 2, 2);
    device->PrintCheckItems();
    Pay(0, 1000);
    device->CloseCheck();
    ExpectGolden("sale", Printed());

    // The write_x payload as the module received it.
    const FiscalRecord r = ModuleRecord();
    EXPECT_EQ(r, device->Record());
    EXPECT_EQ(r.bytes[FiscalRecord::Kind], 17);
    EXPECT_EQ(r.DocumentCounter(), 1);
    // 2 x 1.25 + 3.10 = 5.60, so 560 cents. The 10.00 handed over plays no part, since only the
    // receipt's total counts as turnover.
    EXPECT_EQ(r.Amount(FiscalRecord::GrandTotal).value, 560);
    EXPECT_EQ(r.U16(FiscalRecord::CheckCount), 1);
    // The views write through to the record they are given, so the const record is copied before a
    // view is laid over it.
    FiscalRecord copy = r;
    EXPECT_EQ(TaxView(copy, 1).Turnover().value, 250);
    // The tax is contained in the price: at 21%, 250 x 21 / 121 = 43.4, which is kept as 43.
    EXPECT_EQ(TaxView(copy, 1).Accumulated().value, 43);
    EXPECT_EQ(TaxView(copy, 2).Turnover().value, 310);
    EXPECT_EQ(TaxView(copy, 2).Accumulated().value, 33);
    EXPECT_EQ(DepartView(copy, 1).Turnover().value, 250);
    EXPECT_EQ(CashView(copy).Current().value, 560);
    EXPECT_EQ(Check().head->number.value, 1);
    // The exact second is expected, so this test depends on the clock standing at that moment.
    EXPECT_EQ(r.DateTime(), platform::EncodeDateTime(2026, 12, 17, 10, 15, 30));
}

TEST_F(Receipts, ReturnCopyCancelNonFiscalAndCashierChangePrintouts) {
    Start();
    Sale();
    // The result is dropped on purpose: the call moves the mark past the sale, so the golden text
    // below holds the copy alone.
    NewlyPrinted();
    device->PrintCheckCopy();
    ExpectGolden("copy", NewlyPrinted());
    EXPECT_EQ(ModuleRecord().DocumentCounter(), 1);   // a copy commits nothing

    NewReceipt(HeadReturn);
    AddItem("Maize rudzu", "1.25", "1", 1, 1);
    Pay(0, 125);
    device->CloseCheck();
    ExpectGolden("return", NewlyPrinted());
    EXPECT_EQ(ModuleRecord().Amount(FiscalRecord::Returns).value, 125);
    // A return lowers the grand total and is also kept as a positive amount of its own: 560 - 125
    // = 435, with 125 under Returns.
    EXPECT_EQ(ModuleRecord().Amount(FiscalRecord::GrandTotal).value, 560 - 125);

    NewReceipt();
    AddItem("Piens 2%", "0.89", "3", 2, 1);
    device->PrintCheckItems();
    device->CancelCheck();
    ExpectGolden("cancel", NewlyPrinted());
    EXPECT_EQ(device->GetCancelCount(), 1);
    // 3 x 0.89 = 2.67. The cancelled total is known although nothing was paid, because it comes
    // from the receipt's lines.
    EXPECT_EQ(device->GetCancelSumm().value, 267);

    device->PrintNonFiscal({"Atlaides kartes", Cp("Nr. 0042 ā")});
    ExpectGolden("nonfiscal", NewlyPrinted());
    device->PrintCashierChange(Cp("Jānis Ozols"));
    ExpectGolden("cashier", NewlyPrinted());
    // Receipts, non-fiscal documents and cashier changes share one sequence;
    // the cancellation reaches the module with the next commit.
    const FiscalRecord r = ModuleRecord();
    // The four are the sale, the return, the non-fiscal document and the cashier change. The copy
    // and the cancelled receipt take no number.
    EXPECT_EQ(r.DocumentCounter(), 4);
    EXPECT_EQ(r.I32(FiscalRecord::CancelCount), 1);
}

// CloseCheck changes the day record before the module has accepted it, so a refused write must put
// the old record back. Otherwise the retry would add the same receipt a second time.
TEST_F(Receipts, FailedCommitRestoresTheRecordAndARetryCompletesOnce) {
    Start();
    NewReceipt();
    AddItem("Maize rudzu", "1.25", "2", 1, 1);
    Pay(0, 300);
    // Taken after Pay and just before CloseCheck, so the comparison below covers exactly what
    // CloseCheck changes and has to undo.
    const FiscalRecord before = device->Record();
    // The value is the number of coming calls of this command that fail: one here, so the second
    // CloseCheck gets through.
    module.failCommand[0x07] = 1;
    EXPECT_THROW(device->CloseCheck(), FiscalException);
    EXPECT_EQ(device->Record(), before);
    EXPECT_EQ(ModuleRecord().DocumentCounter(), 0);
    EXPECT_EQ(Check().head->number.value, 1);
    const std::string failed = NewlyPrinted();
    EXPECT_EQ(failed.find(std::string("\x1bp", 2)), std::string::npos) << "no drawer before the commit";
    EXPECT_EQ(failed.find("Paldies!"), std::string::npos) << "no trailer after a failed commit";

    device->CloseCheck();
    const std::string retry = NewlyPrinted();
    // The item line went to paper during the failed attempt and cannot be taken back, so the
    // device has to remember it as printed and go on from there.
    EXPECT_EQ(retry.find("Maize"), std::string::npos) << "lines are not printed twice";
    size_t drawers = 0;
    for (size_t at = retry.find(std::string("\x1bp", 2)); at != std::string::npos;
         at = retry.find(std::string("\x1bp", 2), at + 1))
        ++drawers;
    EXPECT_EQ(drawers, 1u);
    EXPECT_EQ(ModuleRecord().DocumentCounter(), 1);
    // 250 and not 500 shows that the amounts were added once. The 300 paid includes change, which
    // is not turnover.
    EXPECT_EQ(ModuleRecord().Amount(FiscalRecord::GrandTotal).value, 250);
    EXPECT_EQ(ModuleRecord().U16(FiscalRecord::CheckCount), 1);
}

TEST_F(Receipts, DrawerOpensOnlyForCashOrCurrency) {
    Start();
    struct Case {
        int mode;
        bool drawer;
    } cases[] = {{1, false}, {0, true}, {20, true}};
    for (const Case& c : cases) {
        NewReceipt();
        AddItem("Kafija", "2.00", "1", 1, 1);
        Pay(c.mode, 200);
        // Output up to the payment is discarded here, so the drawer command can only be found if
        // CloseCheck itself sent it.
        NewlyPrinted();
        device->CloseCheck();
        // The command contains a zero byte, so the length 5 is given. Without it the string would
        // end at that zero and the search would match a shorter command.
        EXPECT_EQ(NewlyPrinted().find(std::string("\x1bp\x00\x18\xfa", 5)) != std::string::npos, c.drawer)
            << "pay mode " << c.mode;
    }
    EXPECT_EQ(device->GetPayModeTurnover(1).value, 200);
    EXPECT_EQ(device->GetPayModeTurnover(20).value, 200);
    // The same 200 in base currency: a rate near 0.7028 gives 140.56, rounded to 141. The currency
    // amount and its base value are read separately.
    EXPECT_EQ(device->GetPayModeTurnoverInBase(20).value, 141);
}

// In this mode PrintCheckItems prints the header at once but keeps the item lines back, so a
// cancel can meet a receipt with a header and no lines.
TEST_F(Receipts, PrintModeOneHoldsLinesUntilPaymentAndACancelLeavesNoHeader) {
    Start({}, "FisPrintMode=1\n");
    NewReceipt();
    AddItem("Maize rudzu", "1.25", "2", 1, 1);
    device->PrintCheckItems();
    const std::string open = NewlyPrinted();
    EXPECT_NE(open.find("Kasieris"), std::string::npos);
    EXPECT_EQ(open.find("Maize"), std::string::npos);
    device->CancelCheck();
    // The flag is asked of the class and not of the device object. If it stayed set after the
    // cancel, the next receipt would go out without its header.
    EXPECT_FALSE(TFiscalImplemented::HeaderPrinted());
    NewlyPrinted();

    NewReceipt();
    AddItem("Kafija", "2.00", "1", 1, 1);
    device->PrintCheckItems();
    EXPECT_NE(NewlyPrinted().find("Kasieris"), std::string::npos) << "the next receipt has its own header";
    Pay(0, 200);
    device->CloseCheck();
    EXPECT_NE(NewlyPrinted().find("Kafija"), std::string::npos);
}

// Neither case may raise the count: the first receipt is a return and the second is a sale with no
// items, so its total is zero. The cancellation is still printed.
TEST_F(Receipts, CancelCountsOnlySalesWithATotal) {
    Start();
    NewReceipt(HeadReturn);
    AddItem("Maize", "1.00", "1", 1, 1);
    device->CancelCheck();
    NewReceipt();
    device->CancelCheck();
    EXPECT_EQ(device->GetCancelCount(), 0);
    EXPECT_NE(Printed().find(Cp("ANULĒTS")), std::string::npos);
}

// Group 7 lies outside the tax table, where 6 is already refused. The group must be checked before
// the line is printed, or the paper would show an item whose tax cannot be recorded.
TEST_F(Receipts, SaleLineWithABadTaxGroupPrintsNothingOfIt) {
    Start();
    NewReceipt();
    AddItem("Kafija", "2.00", "1", 7, 1);
    EXPECT_THROW(device->PrintCheckItems(), platform::Exception);
    EXPECT_EQ(Printed().find("Kafija"), std::string::npos);
}

TEST_F(Receipts, LinesWrapDiscountsAndQuantityLinesFollowTheProfile) {
    Start();
    NewReceipt();
    // AddItem returns the stored item, so the discount and the action price set through these
    // references take effect as long as they are set before PrintCheckItems.
    TCheckItem& a = AddItem("Šokolādes konfektes ar riekstiem un rozīnēm", "4.50", "1", 1, 1);
    a.discount.SetText("10", 0);
    TCheckItem& b = AddItem("Sula", "1.00", "1", 2, 2);
    b.code.actionPrice = 1;
    device->PrintCheckItems();
    ExpectGolden("lines", NewlyPrinted());
    // Switched after start-up and between two lines of one receipt, so the profile has to be
    // looked up at each printing.
    host->tavrin = true;
    AddItem("Ūdens", "0.50", "1", 2, 2);
    device->PrintCheckItems();
    EXPECT_EQ(NewlyPrinted().find("1.000 x"), std::string::npos) << "no quantity line for 1 in that profile";
}

}  // namespace
}  // namespace fiscaltest

namespace fiscaltest {
namespace {

TEST_F(Receipts, CustomerBlockStandsBeforeTheNumberLine) {
    Start();
    host->customer = {"SIA Klients", "LV40003000000"};
    Sale();
    const std::string text = Render(Printed());
    const size_t block = text.find("<01>SIA Klients\n<01>LV40003000000\n<01>-----");
    ASSERT_NE(block, std::string::npos) << text;
    EXPECT_LT(block, text.find(" Čeks Nr."));
}

// The customer text carries a backslash followed by the letter n, two characters and not a real
// line break. The host must split there and then wrap each part to the 39 columns asked for.
TEST(FiscalHost, CustomerLinesOfThePlainHostBreakAndWrap) {
    ScopedReceiptLinks links;
    // Passing null selects the plain host. The former one is kept and set again at the end,
    // because the host is shared by the tests that follow.
    auto previous = SetFiscalHost(nullptr);
    TCheck& check = FiscalHost().Check();
    check.head->SetCustomer("1", "K1", "SIA Klients\\nRīgas iela 1", "", "", "");
    const std::vector<std::string> lines = FiscalHost().CustomerPrintLines(39);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().find("\\n"), std::string::npos);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 39u);
    SetFiscalHost(previous);
}

}  // namespace
}  // namespace fiscaltest

namespace fiscaltest {
namespace {

// The cashier's name is written as two adjoining literals because the letter a is also a hex digit
// and would otherwise be read as part of the escape before it.
TEST_F(Receipts, LatvianLettersGoOutInThePrintersCodePage) {
    Start("[Printer]\nNoPrinter=1\nTranslateToDos=1\n");
    Sale();
    const std::string bytes = Printed();
    // "Anna Bērziņa", "Ziepes ķiršu" and "Kopā" as the printer's DOS code page has them.
    EXPECT_NE(bytes.find("Kasieris: Anna B\xF1rzi\xB7" "a"), std::string::npos);
    EXPECT_NE(bytes.find("Ziepes \xF3ir\xFDu"), std::string::npos);
    EXPECT_NE(bytes.find("Kop\xC6"), std::string::npos);
    // Checks the other side: no letter may slip through in the code page the program uses
    // internally.
    EXPECT_EQ(bytes.find(Cp("ā")), std::string::npos);
}

}  // namespace
}  // namespace fiscaltest

namespace fiscaltest {
namespace {

TEST_F(Receipts, ReceiptDiscountPrintsItsGroupsBeforeTheTotal) {
    Start();
    NewReceipt();
    Check().head->discount.SetText("10", 0);
    AddItem("Maize rudzu", "2.00", "1", 1, 1);
    AddItem("Ziepes", "3.00", "1", 2, 2);
    Pay(0, 500);
    device->CloseCheck();
    // Both getters together still give the item's full 2.00; the receipt discount is not taken off
    // this figure.
    ExpectGolden("receipt_discount", Printed());
    // The department's discount is kept beside its turnover.
    EXPECT_EQ(device->GetDepartTurnover(1).value + device->GetDepartTurnoverNoTax(1).value, 200);
}

}  // namespace
}  // namespace fiscaltest
