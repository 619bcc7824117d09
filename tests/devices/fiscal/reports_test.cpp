// X and Z reports, periodic reports and money operations of the built-in
// fiscal device.
#include "tests/devices/fiscal/device_fixture.h"

#include "base/catalogue/messages.h"
#include "platform/text/text.h"
#include "devices/fiscal/fiscal_record.h"

namespace fiscaltest {
namespace {

using Reports = DeviceTest;

// An X report only shows the day, while a Z report stores it and starts a new one. Both are
// documents with a number: the sale is 1, the X is 2 and the Z is 3.
TEST_F(Reports, XThenZPrintTheDayAndZClosesIt) {
    Start();
    Sale();
    NewlyPrinted();
    device->XReport();
    const std::string x = NewlyPrinted();
    ExpectGolden("x", x);
    EXPECT_EQ(ModuleRecord().DocumentCounter(), 2);
    EXPECT_EQ(ModuleRecord().U16(FiscalRecord::CheckCount), 1) << "an X report keeps the day";

    // The receipt head is set to type 7 before ZReport; the X report above needs no such step.
    NewReceipt(7);
    device->ZReport();
    const std::string z = NewlyPrinted();
    ExpectGolden("z", z);
    // The same body but for the head and the number line.
    const auto body = [](const std::string& text) {
        const size_t from = text.find("Grand Total");
        return text.substr(from, text.find("Nr.", from) - from);
    };
    EXPECT_EQ(body(x), body(z));

    const FiscalRecord r = ModuleRecord();
    EXPECT_EQ(r, device->Record());
    EXPECT_EQ(r.ZReports(), 1);
    EXPECT_EQ(r.DocumentCounter(), 3);
    EXPECT_EQ(device->GetShiftNumber(), 2);
    EXPECT_EQ(r.Amount(FiscalRecord::GrandTotal).value, 560);
    // The day's tax of both groups, 43 + 33 = 76, is carried into the running total before the
    // reset clears it.
    EXPECT_EQ(r.Amount(FiscalRecord::GrandTax).value, 76);
    EXPECT_EQ(device->GetTurnover().value, 0);
    EXPECT_EQ(device->GetCurrentCash().value, 0);
    ASSERT_EQ(module.z.size(), 1u);
    // The stored day is the day before the reset, under its own Z number.
    const FiscalRecord stored = FromStored(module.z[0]);
    // The Z number is raised before the day is stored, so the first stored day already carries 1
    // and the open shift becomes 2.
    EXPECT_EQ(stored.ZReports(), 1);
    EXPECT_EQ(stored.U16(FiscalRecord::CheckCount), 1);
    FiscalRecord copy = stored;
    EXPECT_EQ(TaxView(copy, 1).Turnover().value, 250);
    // Names and rates survive the day.
    EXPECT_EQ(device->GetDepartmentName(1, false), Cp("Pārtika"));
    EXPECT_TRUE(device->IsTaxRate(1, 21.0f));
}

TEST_F(Reports, ZOfAnEmptyDayStillCountsAndPrintsTheCashLine) {
    Start();
    // The day has no receipts, yet the Z number and the document counter both go up, and cash is
    // printed with a zero amount.
    NewReceipt(7);
    device->ZReport();
    const std::string z = Render(NewlyPrinted());
    const std::string cash = MessageText("PayModeCash");   // code page text: one byte a letter
    // The amount is set to end at column 40. The padding is counted in the one-byte code page and
    // converted afterwards, because in UTF-8 an accented letter takes two bytes and would shift
    // the count.
    const std::string line = cash + std::string(36 - cash.size(), ' ') + "0.00";
    EXPECT_NE(z.find(platform::Cp1257ToUtf8(line)), std::string::npos) << z;
    EXPECT_EQ(ModuleRecord().ZReports(), 1);
    EXPECT_EQ(ModuleRecord().DocumentCounter(), 1);
}

// As long as the module has not stored the Z, the day can still be taken back whole, the Z number
// included. That is why the second attempt gets number 1 again and not 2.
TEST_F(Reports, WriteZFailureRestoresTheWholeDay) {
    Start();
    Sale();
    const FiscalRecord before = device->Record();
    module.failCommand[0x09] = 1;
    NewReceipt(7);
    EXPECT_THROW(device->ZReport(), FiscalException);
    EXPECT_EQ(device->Record(), before);
    EXPECT_TRUE(module.z.empty());
    // The head is set up anew for the second attempt; the failed report is not resumed.
    NewReceipt(7);
    device->ZReport();
    EXPECT_EQ(FromStored(module.z.at(0)).ZReports(), 1);
}

// The Z is stored first and the cleared record is written after it. Between these two steps the
// module holds a closed day next to a record that still shows it open. From then on the device may
// only go forward, since restoring the day would close it twice.
TEST_F(Reports, OnceZIsStoredNothingRollsBackPastIt) {
    Start();
    Sale();
    // The first write of the cleared record fails; the device tries once more.
    module.failWriteXAfterZ = true;
    NewReceipt(7);
    device->ZReport();
    EXPECT_EQ(ModuleRecord(), device->Record());
    EXPECT_EQ(ModuleRecord().ZReports(), 1);

    // Both writes fail, and the program ends before any other commit.
    Sale();
    // Set after the sale, because the sale's own commit uses this command and would take up one of
    // the two failures.
    module.failCommand[0x07] = 2;
    NewReceipt(7);
    // The caller learns of the failure, but the device keeps the cleared day with Z 2. The module
    // is left with two stored days and a record that still says 1.
    EXPECT_THROW(device->ZReport(), FiscalException);
    EXPECT_EQ(device->Record().ZReports(), 2) << "the closed day is not restored";
    EXPECT_EQ(device->GetTurnover().value, 0);
    EXPECT_EQ(ModuleRecord().ZReports(), 1);
    EXPECT_EQ(module.z.size(), 2u);

    // Start-up compares the last stored Z with the record, takes the later state and writes it
    // back, so both sides agree before the next document. The open shift is then 2 + 1 = 3.
    Restart();
    EXPECT_EQ(device->GetShiftNumber(), 3) << "start-up takes the stored Z over the stale record";
    EXPECT_EQ(ModuleRecord(), device->Record());
    EXPECT_EQ(device->GetTurnover().value, 0);
    NewReceipt(7);
    device->ZReport();
    EXPECT_EQ(FromStored(module.z.at(2)).ZReports(), 3) << "no Z number is used twice";
}

TEST_F(Reports, StartUpTakesOnlyAWholeRecord) {
    FiscalRecord stored;
    stored.SetI32(FiscalRecord::Counter, 12);
    module.x = Stored(stored);
    // The reply is cut short of a full record. Start-up must fail as a whole, because a partly
    // filled record would bring wrong counters into use.
    module.truncateXReply = 300;
    EXPECT_THROW(Start(), platform::Exception);
    EXPECT_EQ(device->Record(), FiscalRecord()) << "nothing of a cut reply is taken";

    // The older, shorter record is whole too; its last fields stay zero.
    module.truncateXReply = FiscalRecord::OldSize;
    // The receipt count lies beyond the end of the older layout, so this 5 is cut off and the
    // device reads 0. The counter lies within it and gives 12 + 1 = 13.
    stored.SetU16(FiscalRecord::CheckCount, 5);
    module.x = Stored(stored);
    Restart();
    EXPECT_EQ(device->GetNextCheckNumber(), 13);
    EXPECT_EQ(device->GetCheckCount(), 0);
}

// With no record to read, both counters begin at zero, so the first receipt and the first shift
// are number 1.
TEST_F(Reports, WithoutAModuleStartUpGoesOnWithAnEmptyRecord) {
    module.x.clear();   // the module answers "X not found"
    Start({}, "FiscalPresent=0\n");
    EXPECT_EQ(device->GetNextCheckNumber(), 1);
    EXPECT_EQ(device->GetShiftNumber(), 1);
}

// Day k has a turnover of k x 10.00 and a document counter of 10 x k, so a sum shows which days
// went into it. StoreDays must run before Start, which reads the module.
class Periodic : public DeviceTest {
protected:
    // Four closed days, Z 1..4, on 1st to 4th March 2026.
    void StoreDays() {
        for (unsigned k = 1; k <= 4; ++k) {
            FiscalRecord r = FromStored(fiskmod::sim::StoredDayRecord(k, static_cast<int32_t>(10 * k), static_cast<int>(k), 3, 2026));
            TaxView(r, 1).SetRate(2100);
            TaxView(r, 1).Add(TSumm::OfValue(static_cast<int32_t>(1000 * k)));
            DepartView(r, 1).Add(TSumm::OfValue(static_cast<int32_t>(1000 * k)), TSumm());
            CashView(r).AddCash(TSumm::OfValue(static_cast<int32_t>(1000 * k)));
            CurrencyView(r, 1).SetCode("EUR");
            CurrencyView(r, 1).SetRawRate(702804);
            module.z.push_back(Stored(r));
        }
        // The open record is the last stored day after its reset, with Z 4 and counter 40. It has
        // to agree with the last Z, or start-up would find the two at odds.
        FiscalRecord x = FromStored(module.z.back());
        x.DayReset();
        module.x = Stored(x);
    }
};

TEST_F(Periodic, ByNumbersPrintsTheStoredDaysInRange) {
    StoreDays();
    Start();
    NewlyPrinted();
    // The first argument asks for the full report, and dates of 0 leave the choice to the numbers.
    // Z 5 does not exist, so the range is narrowed to the days found, and the printed numbers and
    // dates tell of 3 to 4.
    device->PeriodicReport(true, 3, 5, 0, 0);
    const std::string text = Render(NewlyPrinted());
    EXPECT_NE(text.find("Z - atskaite Nr. 3"), std::string::npos);
    EXPECT_NE(text.find("Z - atskaite Nr. 4"), std::string::npos);
    EXPECT_EQ(text.find("Z - atskaite Nr. 2"), std::string::npos);
    EXPECT_NE(text.find("Ir atrastas Z  Nr. no 3 līdz 4"), std::string::npos) << text;
    EXPECT_NE(text.find("Periods no 03.03.2026 līdz 04.03.2026"), std::string::npos) << text;
    // The last stored counter was 40, so the report is document 41.
    EXPECT_EQ(ModuleRecord().DocumentCounter(), 41) << "the report is a document of its own";
}

TEST_F(Periodic, ShortReportSumsTheDays) {
    StoreDays();
    Start();
    NewlyPrinted();
    // With both numbers 0 the dates choose the days, and both end dates are included: Z 2 and Z 3
    // give 20.00 + 30.00 = 50.00.
    device->PeriodicReport(false, 0, 0, platform::EncodeDate(2026, 3, 2), platform::EncodeDate(2026, 3, 3));
    const std::string text = Render(NewlyPrinted());
    EXPECT_NE(text.find("Apgrozījums                        50.00"), std::string::npos) << text;
    EXPECT_NE(text.find("Ir atrastas Z  Nr. no 2 līdz 3"), std::string::npos) << text;
}

// The search for stored days comes before any output, so a range that finds none leaves no header
// on the paper and is told by its message alone.
TEST_F(Periodic, RangesWithoutAStoredZAreRefusedBeforePrinting) {
    StoreDays();
    Start();
    NewlyPrinted();
    struct Case {
        const char* name;
        int from, to;
        platform::TDateTime fromDate, toDate;
    } cases[] = {
        {"numbers above every Z", 7, 9, 0, 0},
        {"a range between stored days", 4, 3, 0, 0},
        {"a date after the last Z", 0, 0, platform::EncodeDate(2026, 3, 5), 0},
        {"dates before the first Z", 0, 0, platform::EncodeDate(2026, 2, 1), platform::EncodeDate(2026, 2, 20)},
    };
    for (const Case& c : cases) {
        try {
            device->PeriodicReport(true, c.from, c.to, c.fromDate, c.toDate);
            ADD_FAILURE() << c.name << ": no refusal";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.what(), MessageText("FiscalReportsAbsent")) << c.name;
        }
        EXPECT_EQ(NewlyPrinted(), "") << c.name;
    }
}

TEST_F(Periodic, ShortReportStopsAtAChangedCurrency) {
    StoreDays();
    // The vector counts from 0, so index 2 is Z 3, the number the refusal has to name. Days whose
    // currency slot stands for different currencies cannot be added up.
    FiscalRecord third = FromStored(module.z[2]);
    CurrencyView(third, 1).SetCode("USD");
    CurrencyView(third, 1).Add(TSumm::OfValue(100));
    module.z[2] = Stored(third);
    Start();
    try {
        device->PeriodicReport(false, 1, 4, 0, 0);
        ADD_FAILURE() << "no refusal";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), platform::FormatV(MessageText("FiscalReportChangedParameters"), 3));
    }
}

// The second argument picks the operation. The amount is checked first, so a refusal leaves the
// paper, the drawer and the document counter untouched.
TEST_F(Reports, MoneyOperationsCheckTheCashBeforePrinting) {
    Start();
    NewlyPrinted();
    device->ServiceMoney(TSumm::OfValue(5000), 0);
    ExpectGolden("money_in", NewlyPrinted());
    EXPECT_EQ(ModuleRecord().Amount(FiscalRecord::Cash).value, 5000);
    EXPECT_EQ(Check().head->type, 3);

    struct Case {
        const char* name;
        int32_t cents;
        uint8_t kind;
        const char* message;
    } refusals[] = {
        {"one cent more than the cash", 5001, 1, "LowCash"},
        {"zero", 0, 2, "IllegalSummForOperation"},
        {"a currency without cash", 100, 4, "LowCash"},
        {"currency in", 100, 8, "IllegalMoneyMode"},
    };
    for (const Case& c : refusals) {
        // Read again for each case, so a commit made in one refused operation cannot hide behind
        // the next.
        const int32_t counter = ModuleRecord().DocumentCounter();
        try {
            device->ServiceMoney(TSumm::OfValue(c.cents), c.kind);
            ADD_FAILURE() << c.name << ": no refusal";
        } catch (const platform::Exception& e) {
            // Only the first eight characters are compared, because a message such as LowCash has
            // an amount filled in that its template lacks.
            EXPECT_EQ(std::string(e.what()).substr(0, 8), MessageText(c.message).substr(0, 8)) << c.name;
        }
        EXPECT_EQ(NewlyPrinted(), "") << c.name << ": nothing printed, no drawer";
        EXPECT_EQ(ModuleRecord().DocumentCounter(), counter) << c.name;
    }

    // Exactly the whole cash is the limit case: 5000 of 5000 is accepted, where 5001 was refused
    // above.
    device->ServiceMoney(TSumm::OfValue(5000), 3);
    EXPECT_EQ(device->GetCurrentCash().value, 0);
    EXPECT_EQ(device->GetInkas3().value, 5000);
    EXPECT_EQ(device->GetPayModeTurnover(0).value, 0) << "no cash came from receipts";
}

}  // namespace
}  // namespace fiscaltest

namespace fiscaltest {
namespace {

// 123456.78 has nine characters and fills its column, the same width in which 0.00 is set to the
// right. Larger amounts may use up the blanks but must not lose digits.
TEST_F(Reports, DepartmentAmountsAreNeverCutToTheirColumn) {
    Start();
    NewReceipt();
    AddItem("Televizors", "123456.78", "1", 1, 1);
    Pay(1, 12345678);
    device->CloseCheck();
    NewlyPrinted();
    device->XReport();
    const std::string text = Render(NewlyPrinted());
    EXPECT_NE(text.find("1.Pārtika     123456.78     0.00 123456.78"), std::string::npos) << text;
    EXPECT_NE(text.find("         Kopā 123456.78     0.00 123456.78"), std::string::npos) << text;
}

// The module's refusal is shown to the cashier through the host as a message with its error
// number, and no exception reaches the caller.
TEST_F(Reports, PinPadTestShowsTheModulesAnswer) {
    Start();
    device->TestPinPad();
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_EQ(host->messages[0], platform::FormatV(MessageText("FiscalError"), 201)) << "the module knows no PIN pad";
}

}  // namespace
}  // namespace fiscaltest

namespace fiscaltest {
namespace {

// Tax can be rounded for each receipt or once for the day, and the results differ. One receipt
// gives 10 x 21 / 121 = 1.74, kept as 2, so two give 4; the day gives 20 x 21 / 121 = 3.47, kept
// as 3.
TEST_F(Reports, TaxFlagChoosesAccumulatedOrComputedTax) {
    Start();
    for (int i = 0; i < 2; ++i) {
        NewReceipt();
        AddItem("Sērkociņi", "0.10", "1", 1, 1);
        Pay(0, 10);
        device->CloseCheck();
    }
    // Each receipt's tax rounds up to 0.02; the day's turnover holds 0.03.
    EXPECT_EQ(device->GetTaxAmount(1).value, 3);
    // The flag only chooses which figure is read. Both are available at any time, so switching it
    // in the middle of a day also covers receipts already closed.
    device->SetTaxFlag(true);
    EXPECT_EQ(device->GetTaxAmount(1).value, 4);
    NewlyPrinted();
    NewReceipt(7);
    device->ZReport();
    EXPECT_NE(Render(NewlyPrinted()).find("PVN-A 21.00% (0.20)                 0.04"), std::string::npos);
    EXPECT_TRUE(ModuleRecord().TaxFlag()) << "the flag reaches the module with the commit";
    // The grand tax takes the same figure as the printed report, 0.04, so paper and record agree.
    // The flag itself outlives the day reset.
    EXPECT_EQ(ModuleRecord().Amount(FiscalRecord::GrandTax).value, 4);
}

}  // namespace
}  // namespace fiscaltest
