// What the journal holds of a sale, a return, a money operation and a
// report, read back through the table engine, field by field.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/receipt/pay_rig.h"

namespace {

using Rows = std::vector<std::string>;

TEST(StoreReceipt, SaleWithChange) {
    PayRig rig;
    // A second rate, so that the tax rows must be split by tax number.
    rig.fiscal->taxes[2] = {12.0f, 2};
    rig.Line("100", 3.00, 2);
    // A voided line and its storno copy.
    rig.Line("200", 1.00).deleted = 1;
    // Neither line of the voided pair may reach the journal: no row with code 200 is expected.
    rig.Line("200", 1.00, -1).deleted = 1;
    // 10 % off 2.00 is 0.20, which leaves 1.80 and a receipt total of 6.00 + 1.80 = 7.80.
    rig.Line("300", 2.00, 1, 0, 2, 2).discount.SetText("10", 0);
    rig.check.head->customer.id = 42;
    rig.check.head->customer.card.number = "C9";
    // OfValue takes cents, so the device reports 100.00 in cash, more than the 2.20 of change.
    rig.fiscal->amounts["GetCurrentCash"] = TSumm::OfValue(10000);
    rig.check.AddPayment(0, "10.00");
    rig.check.StoreReceipt(true);
    EXPECT_EQ(rig.check.pays->Count(), 1) << "the change line never stays";
    // Change is a second Type=2 row with a negative sum: 7.80 - 10.00 = -2.20. Type=3 rows hold
    // the tax contained in the turnover: 6 * 21 / 121 = 1.04 and 1.8 * 12 / 112 = 0.19. Type=4
    // rows split the total by department.
    EXPECT_EQ(rig.Rows(), (Rows{
        "H Operation=1 Check=1 Sman=7 Customer=42 Card=C9 Summ=7.8 CheckMode=1 ZetNumber=1",
        "L Check=1 Type=1 Code=100 Price=3 PriceSrc=3 Quantity=2 PriceList=1 TaxNumber=1 TaxId=1 TaxPcnt=21 Depart=1 "
        "Summ=6 Flags=1 UnitName=gab UnitId=1 ItemGuid=ITEM100",
        "L Check=1 Type=1 Code=300 Price=2 PriceSrc=2 Quantity=1 PriceList=1 DiscPcnt=10 DiscSumm=0.2 TaxNumber=2 "
        "TaxId=2 TaxPcnt=12 Depart=2 Summ=1.8 UnitName=gab UnitId=1 ItemGuid=ITEM300",
        "L Check=1 Type=2 PriceSrc=10 Summ=10",
        "L Check=1 Type=2 PriceSrc=-2.2 Summ=-2.2",
        "L Check=1 Type=5 PriceSrc=10 Summ=10",
        "L Check=1 Type=3 Code=A Price=1.04 TaxNumber=1 TaxId=1 TaxPcnt=21 Summ=6",
        "L Check=1 Type=3 Code=B Price=0.19 TaxNumber=2 TaxId=2 TaxPcnt=12 Summ=1.8",
        "L Check=1 Type=4 Depart=1 Summ=6",
        "L Check=1 Type=4 Depart=2 Summ=1.8",
    }));
}

TEST(StoreReceipt, ReturnPaidOutInCash) {
    PayRig rig;
    rig.check.head->type = HeadReturn;
    rig.Line("100", 5.00);
    rig.fiscal->amounts["GetCurrentCash"] = TSumm::OfValue(10000);
    // An empty amount pays the whole sum due, here 5.00.
    rig.check.AddPayment(0, "");
    rig.check.StoreReceipt(true);
    // The sign differs by row: the goods and payment rows stay positive, while the head, cash, tax
    // and department rows turn negative. The tax is 5 * 21 / 121 = 0.87.
    EXPECT_EQ(rig.Rows(), (Rows{
        "H Operation=2 Check=1 Sman=7 Customer=0 Summ=-5 CheckMode=1 ZetNumber=1",
        "L Check=1 Type=1 Code=100 Price=5 PriceSrc=5 Quantity=1 PriceList=1 TaxNumber=1 TaxId=1 TaxPcnt=21 Depart=1 "
        "Summ=5 Flags=1 UnitName=gab UnitId=1 ItemGuid=ITEM100",
        "L Check=1 Type=2 PriceSrc=5 Summ=5",
        "L Check=1 Type=5 PriceSrc=-5 Summ=-5",
        "L Check=1 Type=3 Code=A Price=-0.87 TaxNumber=1 TaxId=1 TaxPcnt=21 Summ=-5",
        "L Check=1 Type=4 Depart=1 Summ=-5",
    }));
}

TEST(StoreReceipt, CurrencyPayment) {
    PayRig rig;
    rig.Line("100", 8.00);
    // Payment 20 is EUR at a rate of 2, so 4.00 covers the 8.00 due with no change.
    rig.check.AddPayment(20, "4.00");
    rig.check.StoreReceipt(true);
    // The payment row keeps the rate in Price, the base amount in PriceSrc and the currency amount
    // in Summ. No Type=5 row follows, unlike in the cash cases.
    EXPECT_EQ(rig.Rows(), (Rows{
        "H Operation=1 Check=1 Sman=7 Customer=0 Summ=8 CheckMode=1 ZetNumber=1",
        "L Check=1 Type=1 Code=100 Price=8 PriceSrc=8 Quantity=1 PriceList=1 TaxNumber=1 TaxId=1 TaxPcnt=21 Depart=1 "
        "Summ=8 Flags=1 UnitName=gab UnitId=1 ItemGuid=ITEM100",
        "L Check=1 Type=2 Code=EUR Price=2 PriceSrc=8 TaxNumber=20 Summ=4",
        "L Check=1 Type=3 Code=A Price=1.39 TaxNumber=1 TaxId=1 TaxPcnt=21 Summ=8",
        "L Check=1 Type=4 Depart=1 Summ=8",
    }));
}

TEST(StoreReceipt, MoneyOperationAndReport) {
    PayRig rig;
    rig.check.AddMoneyOperation(1, TSumm::OfValue(12345));
    rig.check.StoreReceipt(true);
    rig.check.NewReceipt(7);
    // The report's figures come from the device, not from receipt lines. Each amount below is in
    // cents.
    rig.fiscal->amounts["GetGrandTotal"] = TSumm::OfValue(100000);
    rig.fiscal->amounts["GetTurnover"] = TSumm::OfValue(5000);
    rig.fiscal->amounts["GetInkas1"] = TSumm::OfValue(700);
    rig.fiscal->counts["GetCheckCount"] = 3;
    rig.fiscal->amounts["GetPayModeTurnover(0)"] = TSumm::OfValue(4000);
    rig.fiscal->amounts["GetPayModeTurnoverInBase(0)"] = TSumm::OfValue(4000);
    rig.fiscal->amounts["GetTaxTurnover(1)"] = TSumm::OfValue(5000);
    rig.fiscal->amounts["GetTaxAmount(1)"] = TSumm::OfValue(868);
    rig.fiscal->amounts["GetDepartTurnover(2)"] = TSumm::OfValue(5000);
    rig.check.StoreReceipt(true);
    // Heads are listed before all lines, so the 123.45 line belongs to the first head. The report
    // reuses sale columns: the grand total goes into the head's Summ, and its Type=1 line holds
    // the turnover in Price, the receipt count in PriceList and the GetInkas1 amount in TaxPcnt.
    EXPECT_EQ(rig.Rows(), (Rows{
        "H Operation=4 Check=1 Sman=7 ZetNumber=1",
        "H Operation=7 Check=1 Sman=7 Discount=50 Summ=1000 ZetNumber=1",
        "L Check=1 Summ=123.45",
        "L Check=1 Type=1 Price=50 PriceList=3 TaxPcnt=7",
        "L Check=1 Type=2 PriceSrc=40 Summ=40",
        "L Check=1 Type=3 Code=A Price=8.68 TaxNumber=1 TaxId=1 TaxPcnt=21 Summ=50",
        "L Check=1 Type=4 Depart=2 Summ=50",
    }));
}

TEST(StoreReceipt, AFailingComputationWritesNothing) {
    PayRig rig;
    rig.Line("100", 3.00, 1, 0, 9);  // a tax number the device does not have
    rig.check.AddPayment(0, "");
    // The failure must come before the first write, or a head or some lines would remain in the
    // journal. The payment list also has to come out as it was.
    EXPECT_THROW(rig.check.StoreReceipt(true), platform::Exception);
    EXPECT_EQ(rig.Rows(), Rows{});
    EXPECT_EQ(rig.check.pays->Count(), 1);
}

// The journal's amounts as a dBase reader that is not ours reads them: the
// exact decimals, also far above what single precision holds to the cent.
TEST(StoreReceipt, AnotherReaderSeesTheExactAmounts) {
    PayRig rig;
    // ASSERT_TRUE returns only from this lambda, so after a failed payment the test still goes on
    // to the next receipt.
    const auto complete = [&rig](double price, double quantity, const char* paid) {
        rig.check.NewReceipt(HeadSale);
        rig.check.state = CheckGoodsEntry;
        rig.Line("100", price, quantity);
        ASSERT_TRUE(rig.check.AddPayment(0, paid));
        rig.check.CompleteReceipt();
    };
    // 20,000,000.00 in cash, enough for the largest change below.
    rig.fiscal->amounts["GetCurrentCash"] = TSumm::OfValue(2000000000);
    complete(1.29, 3, "5.00");         // 3.87, change 1.13
    complete(1.29, 1, "200000.00");    // change 199998.71
    // At this size single precision steps by whole units, so the .21 would be lost.
    complete(9876543.21, 1, "9876543.21");

    std::string command = "/usr/bin/python3 " TILLANT_SOURCE_DIR "/tests/receipt/journal_reader.py";
    // All head files go on the command line before the line files, hence two passes over the
    // folder.
    for (const auto& e : std::filesystem::directory_iterator(rig.dir.path() + "/journal"))
        if (e.path().extension() == ".fh") command += " " + e.path().string();
    for (const auto& e : std::filesystem::directory_iterator(rig.dir.path() + "/journal"))
        if (e.path().extension() == ".ft") command += " " + e.path().string();
    // Standard error is merged in so that the reader's own messages show up in the failure text.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    // Read to the end before pclose, which waits for the reader to exit and returns its status.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0) << out;

    // Looked up as fragments, so the order of records and the other fields do not matter.
    for (const char* seen : {
             "Summ=3.87 DiscSumm=0.0",                                          // head
             "Summ=9876543.21 DiscSumm=0.0",
             "Summ=3.87 DiscSumm=0.0 Price=1.29 PriceSrc=1.29 Quantity=3.0 Type=1",   // goods line
             "Summ=5.0 DiscSumm=0.0 Price=0.0 PriceSrc=5.0 Quantity=0.0 Type=2",      // paid
             "Summ=-1.13 DiscSumm=0.0 Price=0.0 PriceSrc=-1.13 Quantity=0.0 Type=2",  // change
             "Summ=-199998.71 DiscSumm=0.0 Price=0.0 PriceSrc=-199998.71 Quantity=0.0 Type=2",
             "Summ=9876543.21 DiscSumm=0.0 Price=9876543.21 PriceSrc=9876543.21 Quantity=1.0 Type=1",
         })
        EXPECT_NE(out.find(seen), std::string::npos) << seen << "\n" << out;
}

}  // namespace
