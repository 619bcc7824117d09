// The day record: its hex text, the table views, merge and the day reset,
// and the device tables that live in it.
#include "tests/devices/fiscal/device_fixture.h"

#include "base/catalogue/messages.h"
#include "devices/fiscal/fiscal_record.h"

namespace fiscaltest {
namespace {

// Each byte is written with its low nibble first, so 0x1F becomes F1 and 0xA5 becomes 5A. Decoding
// takes either letter case and also text shorter than the target.
TEST(FiscalHexCodec, LowNibbleFirst) {
    const uint8_t bytes[] = {0x00, 0x1F, 0xA5};
    EXPECT_EQ(FiscalHexCodec::Encode(bytes, 3), "00F15A");
    uint8_t out[3] = {};
    ASSERT_TRUE(FiscalHexCodec::Decode("F1", out, 3));
    EXPECT_EQ(out[0], 0x1F);
    ASSERT_TRUE(FiscalHexCodec::Decode("f1a", out, 3));
    EXPECT_EQ(out[1], 0x0A) << "a lone last digit is a low nibble";

    // The first text is one digit more than the record can hold; accepting it would mean writing
    // past the end of the target. A blank is refused like any other non-digit and is not skipped.
    struct Bad {
        const char* name;
        std::string text;
    } bad[] = {{"longer than the target", std::string(2 * FiscalRecord::Size + 1, '0')},
               {"not a digit", "0G"},
               {"a blank", "0 "}};
    for (const Bad& b : bad) {
        FiscalRecord r;
        EXPECT_FALSE(FiscalHexCodec::Decode(b.text, r.bytes.data(), FiscalRecord::Size)) << b.name;
    }
}

TEST(FiscalRecordViews, TaxCurrencyAndCashArithmetic) {
    FiscalRecord r;
    TaxView tax(r, 1);
    // Rates are kept in hundredths of a percent, so 1800 is 18%. The tax is inside the amount: 118
    // x 18 / 118 = 18.
    tax.SetRate(1800);
    tax.Add(TSumm::OfValue(118));
    EXPECT_EQ(tax.Turnover().value, 118);
    EXPECT_EQ(tax.Accumulated().value, 18);

    CurrencyView currency(r, 2);
    // Currency rates are kept in millionths: 0.7028 becomes 702800, and 1000 x 0.7028 = 702.8
    // rounds to 703. A rate of 5000 would need 5,000,000,000, above the 4,294,967,295 that 32 bits
    // can hold.
    currency.SetRawRate(CurrencyView::RateOf("0.7028"));
    EXPECT_EQ(currency.RawRate(), 702800u);
    EXPECT_EQ(currency.Convert(TSumm::OfValue(1000)).value, 703);
    EXPECT_THROW(CurrencyView::RateOf("5000"), platform::Exception) << "does not fit 32 bits";

    CashView cash(r);
    cash.MoneyIn(TSumm::OfValue(500));
    // Taking out exactly what is there is allowed and leaves zero. Each collection kind has a
    // total of its own, which is why kind 2 still reads zero below.
    cash.Collect(1, TSumm::OfValue(500));
    EXPECT_EQ(cash.Current().value, 0);
    cash.AddCash(TSumm::OfValue(100));
    // The exception is caught by hand because its text matters too: it must name the 1.00 that is
    // available, not the 1.01 asked for.
    try {
        cash.Collect(2, TSumm::OfValue(101));
        ADD_FAILURE() << "collected more than the cash";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), platform::FormatV(MessageText("LowCash"), "1.00"));
    }
    EXPECT_EQ(cash.Collected(2).value, 0);

    // 2147483600 + 100 is above 2147483647, the largest signed 32-bit value. The sum has to be
    // refused, since a wrapped grand total would turn negative.
    r.SetI32(FiscalRecord::GrandTotal, 2147483600);
    EXPECT_THROW(r.AddAmount(FiscalRecord::GrandTotal, 100), platform::Exception) << "no wrap";
}

// The reset divides the record in two. Counters, the grand total, names, codes and rates outlive
// the day, while turnovers, currency cash and the receipt count start again from zero.
TEST(FiscalRecordViews, DayResetKeepsIdentityAndMergeNeedsEqualTables) {
    FiscalRecord r;
    r.SetU16(FiscalRecord::ZCount, 3);
    r.SetI32(FiscalRecord::Counter, 77);
    r.SetI32(FiscalRecord::GrandTotal, 9000);
    TaxView(r, 1).SetRate(2100);
    TaxView(r, 1).Add(TSumm::OfValue(121));
    DepartView(r, 2).SetName("Maize");
    DepartView(r, 2).Add(TSumm::OfValue(121), TSumm::OfValue(5));
    CurrencyView(r, 1).SetCode("EUR");
    CurrencyView(r, 1).SetRawRate(702804);
    CurrencyView(r, 1).Add(TSumm::OfValue(100));
    r.SetU16(FiscalRecord::CheckCount, 4);
    // Copied before the reset, because the merge below needs a day that still has its amounts.
    FiscalRecord day = r;
    r.DayReset();
    EXPECT_EQ(r.ZReports(), 3);
    EXPECT_EQ(r.DocumentCounter(), 77);
    EXPECT_EQ(r.I32(FiscalRecord::GrandTotal), 9000);
    EXPECT_EQ(TaxView(r, 1).Rate(), 2100);
    EXPECT_EQ(DepartView(r, 2).Name(), "Maize");
    EXPECT_EQ(CurrencyView(r, 1).RawRate(), 702804u);
    EXPECT_FALSE(TaxView(r, 1).HasTurnover());
    EXPECT_TRUE(CurrencyView(r, 1).Cash().IsZero());
    EXPECT_EQ(r.U16(FiscalRecord::CheckCount), 0);

    FiscalRecord sum = day;
    // Merging adds amounts and counts field by field: 121 + 121 = 242 and 4 + 4 = 8. Names and
    // rates must be equal, or sums of different departments would end up under one name.
    sum.Merge(day);
    EXPECT_EQ(TaxView(sum, 1).Turnover().value, 242);
    EXPECT_EQ(sum.U16(FiscalRecord::CheckCount), 8);
    FiscalRecord other = day;
    DepartView(other, 2).SetName("Piens");
    EXPECT_THROW(sum.Merge(other), platform::Exception);
}

using DeviceTables = DeviceTest;

// A table entry with sales on it is locked until the day is closed, and the method says so by
// returning false. The sale used groups and departments 1 and 2, so department 3 is still free to
// change.
TEST_F(DeviceTables, ChangesWithTurnoverWaitForZ) {
    Start();
    Sale();
    EXPECT_FALSE(device->ConfigureTax(1, 18.0f, 1));
    // The rate is unchanged and only the code differs, so amounts already taxed stay right and the
    // change is allowed in spite of the turnover.
    EXPECT_TRUE(device->ConfigureTax(1, 21.0f, 3));
    EXPECT_EQ(device->GetTaxCode(1), 3);
    EXPECT_FALSE(device->ConfigureDepartment("1", "Gala"));
    EXPECT_TRUE(device->ConfigureDepartment("3", "Gala"));
    // A name longer than its field is compared as it is stored.
    const std::string longName = Cp("Saimniecības preces un citas");
    EXPECT_TRUE(device->ConfigureDepartment("4", longName));
    EXPECT_TRUE(device->ConfigureDepartment("4", longName));
    // The field holds 16 bytes and the text has one byte a letter, so cutting the string gives the
    // stored name. Comparing uncut names would make every repeated setting look like a change.
    EXPECT_EQ(device->GetDepartmentName(4, false), longName.substr(0, 16));
    EXPECT_TRUE(device->ConfigureCardPay("2", "MasterCard Gold"));
    EXPECT_TRUE(device->ConfigureCardPay("2", "MasterCard Gold"));
    // An index outside the table is an error and throws. False is kept for a valid change that has
    // to wait.
    EXPECT_THROW(device->ConfigureTax(6, 21.0f, 1), platform::Exception);
}

TEST_F(DeviceTables, CurrencyRateAndCodeChanges) {
    Start();
    EXPECT_TRUE(device->ConfigureCurrency("2", "USD,0.55", true));
    EXPECT_TRUE(device->IsCurrencyEnabled(2));
    EXPECT_TRUE(device->ConfigureCurrency("2", ",0.5600001", true)) << "rounds to the stored rate: no change";
    // The text is a code and a rate with a comma between them; an empty part before the comma
    // leaves the code as it is.
    EXPECT_TRUE(device->ConfigureCurrency("2", ",0.57", true));
    EXPECT_EQ(device->GetCurrencyName(2), "USD") << "a rate alone keeps the code";
    EXPECT_TRUE(device->IsCurrencyEnabled(2));
    EXPECT_NEAR(device->GetCurrencyRate(2), 0.57, 1e-9);
    EXPECT_THROW(device->ConfigureCurrency("2", ",99999", true), platform::Exception);
    EXPECT_NEAR(device->GetCurrencyRate(2), 0.57, 1e-9) << "a refused rate changes nothing";
    // In hundredths of a percent 700 becomes 70000, and a 16-bit field ends at 65535.
    EXPECT_THROW(device->ConfigureTax(1, 700.0f, 1), platform::Exception) << "does not fit 16 bits";

    NewReceipt();
    AddItem("Kafija", "2.00", "1", 1, 1);
    // Pay modes from 20 on are currencies, so 21 is currency 2. Its cash then blocks a change of
    // code or rate.
    Pay(21, 300);
    device->CloseCheck();
    EXPECT_FALSE(device->ConfigureCurrency("2", "GBP,0.9", true));
    EXPECT_EQ(device->GetCurrencyCash(2).value, 300);
    // Money taken out is passed as a negative amount. Taking 300 of 300 leaves zero and is
    // allowed; 301 would leave the cash below zero.
    EXPECT_TRUE(device->CanTakeCurrencyCash(2, TSumm::OfValue(-300)));
    EXPECT_FALSE(device->CanTakeCurrencyCash(2, TSumm::OfValue(-301)));
}

TEST_F(DeviceTables, RangeChecksAndDefaults) {
    Start({}, {}, false);
    // An index out of range reads as code 0 here, while asking for the rate throws, so callers
    // cannot treat the two getters alike.
    EXPECT_EQ(device->GetTaxCode(0), 0);
    EXPECT_EQ(device->GetTaxCode(6), 0);
    EXPECT_THROW(device->GetTaxRate(0), platform::Exception);
    EXPECT_THROW(device->ConfigureDepartment("9", "X"), platform::Exception);
    EXPECT_FALSE(device->IsDepartmentValid(9));
    EXPECT_FALSE(device->IsCurrencyEnabled(5));
    EXPECT_EQ(device->GetCardPayName(3), TFiscal::DefaultCardPayName(3));
    // The flag asks for the default name when none is stored; without it an unnamed department
    // gives an empty text.
    EXPECT_EQ(device->GetDepartmentName(3, true), TFiscal::DefaultDepartName(3));
    EXPECT_EQ(device->GetDepartmentName(3, false), "");
    EXPECT_EQ(device->GetLineWidth(), 39);
    std::vector<int> modes;
    // The callback returns false to stop the walk. It stores the mode first, so 20 is still in the
    // list, and the currencies after it are not visited.
    device->ForEachPayMode([&](int m) {
        modes.push_back(m);
        return m != 20;
    });
    EXPECT_EQ(modes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 20}));
}

}  // namespace
}  // namespace fiscaltest

namespace fiscaltest {
namespace {

// The two failures have different messages: no library in the folder, and a library that loads but
// lacks the expected export. Neither may leave a half-made binding behind.
TEST(FiscalModuleBinding, MissingLibraryOrExportIsReported) {
    fiskmod::test::TempFolder folder;
    try {
        FiscalModule::Bind(folder.Path());
        ADD_FAILURE() << "bound without a library";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), MessageText("NoFiskmod"));
    }
    // A library of another kind under the module library's name.
    std::filesystem::copy_file(std::string(TILLANT_BIN_DIR) + "/libmaskscan.so", folder.Path() + "/libFiskmod.so");
    try {
        FiscalModule::Bind(folder.Path());
        ADD_FAILURE() << "bound without the export";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), MessageText("IllegalFiskmod"));
    }
    EXPECT_FALSE(FiscalModule::IsBound());
    // After the failed attempts a command must end in an exception and not in a call through an
    // unset function.
    EXPECT_THROW(FiscalModule::RunCmd("read_x", false), platform::Exception);
}

TEST_F(DeviceTables, TaxTextGivesRateAndCode) {
    Start({}, {}, false);
    // The comma separates the rate from the code and is not a decimal sign: 12% with code 5, not
    // 12.5%.
    EXPECT_TRUE(device->ConfigureTaxText("2", "12,5"));
    EXPECT_TRUE(device->IsTaxRate(2, 12.0f));
    EXPECT_EQ(device->GetTaxCode(2), 5);
}

}  // namespace
}  // namespace fiscaltest
