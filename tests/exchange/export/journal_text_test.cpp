/*
 * Checks how a shift journal is turned into a tab-separated text file, how that file travels
 * inside the export archive, and what happens when the report plug-in refuses it. SetUp fills the
 * settings and writes journal 0012A with four receipts; Head returns the handle that Item needs,
 * so a head comes before its lines. The tests then either go through the whole export with Run or
 * call ExportJournalText directly to look at the file on disk. The plug-in callback and the tests
 * share handed and pluginFails.
 */
#include <gtest/gtest.h>

#include "exchange/export/journal_text.h"
#include "tests/exchange/export/export_fixture.h"

using namespace exporttest;

namespace {

class JournalText : public ExportFixture {
public:
    void SetUp() override {
        ExportFixture::SetUp();
        text.enabled = true;
        text.system = "7";
        text.shopId = "S1";
        text.fiscalSerial = "FM42";
        text.isCurrencyPayMode = [](int mode) { return mode == 4; };
        text.goodsName = [](const std::string& code) { return code == "A1" ? std::string("Apples") : std::string(); };
        // The path is recorded before the throw, so a refused file is in handed too. The flag is
        // read through this at call time, so a test can switch it after SetUp.
        text.exportJournal = [this](const std::string& path) {
            handed.push_back(path);
            if (pluginFails) throw platform::Exception("report plug-in refused");
        };
        host.journalText = text;
        JournalFiles day(host.journalFolder, "0012A");
        day.Head({{"Time", At(2026, 3, 2, 0)}, {"Operation", 11}, {"Check", 9}, {"Sman", "Ann"}});
        int32_t h = day.Head({{"Time", At(2026, 3, 2, 1)}, {"Operation", 1}, {"Check", 1}, {"Sman", "Ann"},
                              {"Summ", 9.0}, {"DiscSumm", 1.0}, {"Discount", 10.0}});
        day.Item(h, {{"Type", 1}, {"Code", "A1"}, {"Quantity", 2.0}, {"Price", 5.0}, {"PriceSrc", 5.0},
                     {"Summ", 9.0}, {"TaxId", 1}, {"TaxPcnt", 21.0}, {"Flags", 1}});
        day.Item(h, {{"Type", 2}, {"TaxNumber", 4}, {"Summ", 9.0}, {"PriceSrc", 7.29}, {"Price", 1.23456},
                     {"Code", "EUR"}});
        day.Item(h, {{"Type", 3}, {"TaxId", 1}, {"TaxPcnt", 21.0}, {"Summ", 1.56}, {"Price", 7.44}});
        // The head sum of 9.0 is not expected in the 21 line, which shows four zero amounts for
        // operation 7; the 9.00 appears in the 24 line of the payment.
        h = day.Head({{"Time", At(2026, 3, 2, 2)}, {"Operation", 7}, {"Check", 2}, {"Sman", "Ann"}, {"Summ", 9.0}});
        day.Item(h, {{"Type", 2}, {"TaxNumber", 4}, {"Summ", 9.0}, {"PriceSrc", 7.29}, {"Price", 1.23456},
                     {"Code", "EUR"}});
        h = day.Head({{"Time", At(2026, 3, 2, 3)}, {"Operation", 3}, {"Check", 3}, {"Sman", "Ann"}});
        day.Item(h, {{"Type", 0}, {"Summ", 20.0}});
        host.openShift = "0099";
    }
    // The date is that of the run, not of the receipts: on 5 March 2026 the name is
    // 260305_0012A.txt.
    std::string FileName() const { return platform::FormatDateTime("yymmdd", platform::Now()) + "_0012A.txt"; }

    TJournalTextSettings text;
    std::vector<std::string> handed;
    bool pluginFails = false;
};

}  // namespace

TEST_F(JournalText, EveryReceiptGoesOutWithItsLinesAndIsPackedWithTheExport) {
    Run(1);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], exchange + "/" + FileName());
    // The sale traced: 2 x 5.00 = 10.00, less 1.00 discount = 9.00, which splits into 7.44 net and
    // 1.56 tax at 21 percent. The stored rate 1.23456 is expected as 1.2300 on the sale, but as
    // 1.2346 on operation 7.
    const std::string expected =
        "11\t7\t\t" + exportfile::DateText(platform::Now()) + "\t3\tFM42\tS1\r\n"
        "21\t20260302\t10:00:00\t0\t11\tAnn\t0.00\t0.00\t0.00\t0.00\t\t\t\r\n"
        "21\t20260302\t10:01:00\t1\t1\tAnn\t10.00\t10.00\t1.00\t9.00\t\t\t\r\n"
        "22\t1\tA1\t\tApples\t2.000\t\t1\t21.00\t5.00\t5.00\t0.00\t10.00\t0.00\t1\t9.00\t0\r\n"
        "24\t1\t4\t9.00\t1.2300\t7.29\tEUR\r\n"
        "23\t1\t1\t21.00\t1.56\t7.44\t0.00\r\n"
        "21\t20260302\t10:02:00\t2\t7\tAnn\t0.00\t0.00\t0.00\t0.00\t\t\t\r\n"
        "24\t2\t4\t9.00\t1.2346\t7.29\tEUR\r\n"
        "21\t20260302\t10:03:00\t3\t3\tAnn\t0.00\t0.00\t0.00\t0.00\t\t\t\r\n"
        "22\t\t0\t20.00\r\n";
    EXPECT_EQ(Unpacked(Archives().at(0), FileName()), expected);
    EXPECT_FALSE(exchangetest::Exists(handed[0]));   // packed, then deleted
    EXPECT_TRUE(exchangetest::Tree(root / "Send") == std::vector<std::string>{"00700001.zip"});
}

TEST_F(JournalText, ASameDayRerunRewritesTheFile) {
    std::vector<std::string> files;
    ExportJournalText(text, host.journalFolder, exchange, "0012A", files);
    const std::string first = exchangetest::ReadFile(files.at(0));
    ExportJournalText(text, host.journalFolder, exchange, "0012A", files);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(exchangetest::ReadFile(files[1]), first);

    // A disabled export neither adds a path nor calls the plug-in, so both counts stay at two.
    text.enabled = false;
    ExportJournalText(text, host.journalFolder, exchange, "0012A", files);
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(handed.size(), 2u);
}

TEST_F(JournalText, ARefusedFileIsDeletedAndTheJournalIsSentAgain) {
    pluginFails = true;
    EXPECT_THROW(Run(1), platform::Exception);
    EXPECT_FALSE(exchangetest::Exists(exchange + "/" + FileName()));
    EXPECT_TRUE(Delivered().empty());

    // The second run delivers the same journal, which shows that the failed run did not mark it as
    // sent.
    pluginFails = false;
    Run(1);
    EXPECT_EQ(Delivered(), std::vector<std::string>{"0012A.fh"});
}
