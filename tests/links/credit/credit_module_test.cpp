// The credit module over our stand-in credit client library: binding,
// customer records, bonus and gift cards, and the upload of stored receipts
// from a real journal.
#include "links/credit/credit_module.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/logs/logs.h"
#include "data/journal/journal.h"

namespace fs = std::filesystem;

namespace {

using tillant::testing::TempFolder;

// A file that cannot be opened reads as empty text, so a log not yet written gives no lines rather
// than an error.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Answers the module's questions with fixed values that can be recognised in the results: the
// names carry the number asked for, mode 9 maps to 4, and only mode 20 has a currency rate.
class Host : public TCreditHost {
public:
    std::string journalFolder, shift = "00010001";
    bool dataOpened = true;
    platform::TDateTime ReceiptTime() override { return 46000.5; }
    int32_t SystemNumber() override { return 7; }
    int32_t OwnDepartmentId() override { return 3; }
    int32_t MapPayMode(int32_t value) override { return value == 9 ? 4 : 0; }
    double CurrencyRateByPayMode(int32_t mode) override { return mode == 20 ? 0.7028 : 0.0; }
    std::string PolicyName(int32_t policy) override { return "Policy " + std::to_string(policy); }
    std::string MainPayModeName(int32_t mask) override { return "Main " + std::to_string(mask); }
    std::string PayModeNames(int32_t mask) override { return "All " + std::to_string(mask); }
    bool IsDataOpened() override { return dataOpened; }
    std::string JournalFolder() override { return journalFolder; }
    std::string ShiftName() override { return shift; }
    // Runs the work at once and counts the call, so a test can tell that the module went through
    // the lock.
    void WithJournalLock(const std::function<void()>& fn) override {
        ++locks;
        fn();
    }
    int locks = 0;
};

class Credit : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramLogs().SetFolder(program.path());
        // Must be set before Load, because the library's Initialize call is already expected in
        // this log.
        setenv("TILLANT_CREDIT_LOG", (program / "credit.log").c_str(), 1);
        host.journalFolder = program / "Journal";
        fs::create_directories(host.journalFolder);
    }
    void TearDown() override {
        // Environment variables outlive the fixture; a forced failure left set would reach the
        // next test in the same process.
        for (const char* v : {"TILLANT_CREDIT_LOG", "TILLANT_CREDIT_FAIL_INIT", "TILLANT_CREDIT_SAVE_RESULT"})
            unsetenv(v);
        ProgramLogs().SetFolder(".");
    }
    // Copies the chosen build under the one name the module looks for. Call it before Load and
    // once per test, since copy_file fails when the target exists.
    void Install(const std::string& built = "libCreditClient.so") {
        fs::copy_file(std::string(TILLANT_BIN_DIR) + "/" + built, program / "libCreditClient.so");
    }
    void Load(const std::string& settings) {
        // The temporary stream closes at the end of this statement, so the settings are on disk
        // before LoadConfig reads them.
        std::ofstream(program / "Tapdesk.ini") << "[Credit]\n" << settings;
        // The folder and the host have to be in place first, because LoadConfig also loads and
        // initializes the library.
        module.LibraryFolder = program.path();
        module.SetHost(&host);
        module.LoadConfig(program / "Tapdesk.ini");
    }
    // Reads the whole log anew, so the lines of earlier steps in the same test are included.
    std::vector<std::string> Calls() { return Lines(Read(program / "credit.log")); }
    TempFolder program;
    // Declared before the module, which keeps a pointer to it, and so destroyed after it.
    Host host;
    TCreditModule module;
};

}  // namespace

TEST_F(Credit, WithoutALibraryEveryFeatureIsOff) {
    Load("ClientsActive=1\nGiftCardsActive=1\nBonusActive=1\n");
    EXPECT_FALSE(module.IsClientsActive());
    EXPECT_FALSE(module.IsGiftCardsActive());
    EXPECT_FALSE(module.IsBonusActive());
    // A successful lookup returns empty text, so a module that is off has to answer with something
    // else.
    EXPECT_EQ(module.GetInfoClient("", "1001", "", ""), "0");
    EXPECT_EQ(module.GiftCardSale("500", "GC500", 5), "0");   // no silent success
    EXPECT_FALSE(module.TestConnection());
}

TEST_F(Credit, ARefusedInitializeLeavesTheModuleOff) {
    Install();
    setenv("TILLANT_CREDIT_FAIL_INIT", "1", 1);
    Load("ClientsActive=1\nAddress=10.1.1.1\nPort=4321\n");
    EXPECT_FALSE(module.IsLoaded());
    // The settings name only the address and the port; the last two numbers come from the module.
    // Nothing else is called after the refusal.
    EXPECT_EQ(Calls(), std::vector<std::string>{"Initialize 10.1.1.1 4321 3000 10000"});
}

TEST_F(Credit, ACustomerLookupFillsTheRecordFromTheLongReply) {
    Install();
    Load("ClientsActive=1\n");
    ASSERT_TRUE(module.IsClientsActive());
    // The reply is 871 bytes in the buffer that carried the 117-byte request:
    // under the address sanitizer a short buffer would fail here.
    EXPECT_EQ(module.GetInfoClient("", "1001", "", ""), "");
    // A reference, so the checks after the later lookups see the module's current record.
    const TCustomerData& c = module.Customer;
    EXPECT_EQ(c.id, 11);
    EXPECT_EQ(c.name, "J\xE2nis Ozols");
    EXPECT_EQ(c.card.number, "1001");
    EXPECT_EQ(c.card.key, "K1001");
    EXPECT_EQ(c.subclientCode, "S21");
    EXPECT_EQ(c.code, "C11");
    EXPECT_EQ(c.creditRest.ToString(), "100.51");
    EXPECT_EQ(c.checkLimit.ToString(), "50.00");
    // The reply carries numbers only for these two; the texts come from the host, asked with 3 and
    // 16.
    EXPECT_EQ(c.policyName, "Policy 3");
    EXPECT_EQ(c.allowedPaysText, "All 16");
    EXPECT_EQ(Calls().back(), "GetInfoClient length=117 card=1001 code= part=");

    EXPECT_EQ(module.GetInfoClient("", "", "S21", ""), "");   // by customer code
    EXPECT_EQ(module.GetInfoClient("", "2002", "", ""), TCreditModule::ResultText(2));
    // Without this, an empty text for code 2 would let the check above pass on a successful
    // lookup.
    EXPECT_FALSE(TCreditModule::ResultText(2).empty());
    EXPECT_EQ(c.id, 11);   // a refusal leaves the last customer alone
}

TEST_F(Credit, TheBonusQueryIsOptional) {
    Install();
    Load("BonusActive=1\n");
    double balance = 0;
    EXPECT_EQ(module.GetBonusInfo("B77", balance), "");
    EXPECT_DOUBLE_EQ(balance, 12.5);

    TempFolder other;
    fs::copy_file(std::string(TILLANT_BIN_DIR) + "/libCreditClient-without-GetInfoBonusClient.so",
                  other / "libCreditClient.so");
    TCreditModule without;
    std::ofstream(other / "Tapdesk.ini") << "[Credit]\nBonusActive=1\nClientsActive=1\n";
    without.LibraryFolder = other.path();
    // This module is given no host, and the lookup below still has to succeed.
    without.LoadConfig(other / "Tapdesk.ini");
    ASSERT_TRUE(without.IsLoaded());
    // A value no reply gives, so an untouched balance can be told from one set to zero.
    balance = -1;
    EXPECT_EQ(without.GetBonusInfo("B77", balance), "");
    EXPECT_DOUBLE_EQ(balance, -1);   // no call, the value stays
    EXPECT_EQ(without.GetInfoClient("", "1001", "", ""), "");
}

TEST_F(Credit, GiftCardsPaidOnceEvenOverARetry) {
    Install();
    Load("GiftCardsActive=1\n");
    tagGiftCardInfo info;
    info.number = "GC500";
    EXPECT_EQ(module.GiftCardInfo(info), module.ResultText(52));   // a sold card: it may pay
    EXPECT_EQ(info.id, "500");
    EXPECT_DOUBLE_EQ(info.rest, 20.0);
    EXPECT_TRUE(info.sold);

    module.GiftCards = {{500, "GC500", 15.0}, {501, "GC501", 5.0}};   // the second has no money on it
    // No card in the list has id 0, so the match is made by number.
    EXPECT_EQ(module.IsGiftCardInCheck(0, "GC501"), true);
    // Card 500 is charged and leaves the list, then 501 fails and its text is returned. The second
    // call therefore finds only 501 to try; had 500 stayed, the count below would be 2.
    EXPECT_FALSE(module.GiftCardPayAll().empty());
    ASSERT_EQ(module.GiftCards.size(), 1u);   // the first was charged and dropped
    EXPECT_EQ(module.GiftCards[0].id, 501);
    EXPECT_FALSE(module.GiftCardPayAll().empty());
    int charges = 0;
    for (const std::string& l : Calls()) charges += l.rfind("GiftCardCmd 100 id=500", 0) == 0;
    EXPECT_EQ(charges, 1);
}

namespace {

struct Pay {
    int mode;
    double amount;
};

// Stores one receipt head with its goods and pay rows.
void Store(Host& host, int check, int operation, const std::string& customer, int subclient,
           const std::string& card, int goods, const std::vector<Pay>& pays) {
    // A journal of its own on the host's folder and shift, closed again at the end so that the
    // module can open the same files.
    TZirJournal journal;
    journal.SetShiftSource([&] { return host.shift; });
    journal.SetFolder(host.journalFolder);
    journal.OpenShift();
    TZirJournalHead& h = *journal.Head;
    h.Append();
    h.SetFieldValue("Operation", platform::Variant(operation));
    h.SetFieldValue("Check", platform::Variant(check));
    h.SetFieldValue("Customer", platform::Variant(customer));
    h.SetFieldValue("Subclient", platform::Variant(subclient));
    h.SetFieldValue("Card", platform::Variant(card));
    // The same sum whatever the pay rows add up to; the test of a return relies on it differing
    // from its payment of 5.
    h.SetFieldValue("Summ", platform::Variant(10.0));
    h.SetFieldValue("CheckGuid", platform::Variant("G" + std::to_string(check)));
    // Zero marks the receipt as still open for the upload.
    h.SetFieldValue("Credsended", platform::Variant(0));
    h.Post();
    // Read after Post, because the goods and pay rows below are tied to the head by this id.
    const int id = h.GetFieldValue("Id").AsInteger();
    TZirJournalItems& i = *journal.Items;
    for (int g = 0; g < goods; ++g) {
        i.Append();
        i.SetFieldValue("CheckId", platform::Variant(id));
        i.SetFieldValue("Type", platform::Variant(1));
        i.SetFieldValue("Code", platform::Variant("100" + std::to_string(g)));
        i.SetFieldValue("Quantity", platform::Variant(2.0));
        i.SetFieldValue("Price", platform::Variant(2.5));
        i.Post();
    }
    for (const Pay& p : pays) {
        i.Append();
        i.SetFieldValue("CheckId", platform::Variant(id));
        i.SetFieldValue("Type", platform::Variant(2));
        // In a row of type 2 the pay mode is kept in TaxNumber and the amount in PriceSrc.
        i.SetFieldValue("TaxNumber", platform::Variant(p.mode));
        i.SetFieldValue("PriceSrc", platform::Variant(p.amount));
        i.Post();
    }
    journal.CloseShift();
}

std::map<int, int> CredSended(Host& host) {
    TZirJournal journal;
    // No shift source is needed here, as the file is opened by the shift's name.
    journal.SetFolder(host.journalFolder);
    EXPECT_TRUE(journal.OpenFile(host.shift));
    std::map<int, int> marks;
    journal.Head->ForEachRecord(
        [&](void*, void*) {
            marks[journal.Head->GetFieldValue("Check").AsInteger()] =
                journal.Head->GetFieldValue("Credsended").AsInteger();
            // True carries on to the next record.
            return true;
        },
        nullptr, nullptr);
    journal.Close();
    return marks;
}

// Length of the SaveSale record of each call, in order.
std::vector<size_t> SentLengths(const std::vector<std::string>& calls) {
    // The length follows the nine characters of "SaveSale ", and stoi stops at the first character
    // after its digits.
    std::vector<size_t> lengths;
    for (const std::string& l : calls)
        if (l.rfind("SaveSale ", 0) == 0) lengths.push_back(static_cast<size_t>(std::stoi(l.substr(9))));
    return lengths;
}

}  // namespace

TEST_F(Credit, TheUploadSendsCreditAndBonusReceiptsAndMarksThem) {
    Install();
    Load("ClientsActive=1\nBonusActive=1\n");
    Store(host, 1, 1, "11", 21, "", 2, {{0, 4}, {0, 6}});     // sub-client: one block per row
    Store(host, 2, 1, "11", 0, "55", 1, {{9, 4}, {9, 6}});    // bonus card: summed per mode
    Store(host, 3, 1, "11", 21, "", 0, {{0, 10}});            // no goods lines: reported, passed over
    Store(host, 4, 2, "11", 21, "", 1, {});                   // no payments: 109
    Store(host, 5, 1, "", 21, "", 1, {{0, 10}});              // no customer: not for the server
    Store(host, 6, 1, "11", 21, "", 1, {{20, 10}});           // a currency: its rate goes along
    EXPECT_TRUE(module.ThreadSaveSale([] { return false; }));
    // Receipt 1 takes 133 + 320 + 8 + 24 = 485 bytes. Receipt 2 has its two payments merged into
    // one block, 313 bytes, and receipt 6 adds the rate to that, 321.
    const size_t head = 133, item = 160, sum = 8, pay = 12, rate = 8;
    EXPECT_EQ(SentLengths(Calls()), (std::vector<size_t>{head + 2 * item + sum + 2 * pay, head + item + sum + pay,
                                                         head + item + sum + pay + rate}));
    // A mark of 1 means sent. Receipt 4 keeps 109 and is not tried again, while 3 and 5 stay at 0
    // without having been sent.
    EXPECT_EQ(CredSended(host), (std::map<int, int>{{1, 1}, {2, 1}, {3, 0}, {4, 109}, {5, 0}, {6, 1}}));
    EXPECT_NE(Read(program / "Error.log").find("Credit check empty items"), std::string::npos);

    // The next pass sends only what is still open, and does not report the
    // empty receipt again.
    const std::string before = Read(program / "Error.log");
    // Makes the library answer the next SaveSale with 5, which has to end up as the receipt's
    // mark.
    setenv("TILLANT_CREDIT_SAVE_RESULT", "5", 1);
    Store(host, 7, 1, "11", 21, "", 1, {{0, 10}});
    EXPECT_TRUE(module.ThreadSaveSale([] { return false; }));
    // Three calls from the first pass and one for receipt 7, as the log covers both passes.
    EXPECT_EQ(SentLengths(Calls()).size(), 4u);
    EXPECT_EQ(CredSended(host)[7], 5);
    EXPECT_EQ(Read(program / "Error.log"), before);
    EXPECT_GE(host.locks, 2);
}

TEST_F(Credit, AReturnSendsNegativeQuantitiesAndAmounts) {
    Install();
    Load("ClientsActive=1\n");
    // Stored with a positive quantity of 2 and a payment of 5; operation 2 alone makes the module
    // turn the signs.
    Store(host, 1, 2, "11", 21, "", 1, {{1, 5}});
    module.ThreadSaveSale(nullptr);
    const std::vector<std::string> calls = Calls();
    // The last word of the logged call is the record itself in hex.
    const std::string hex = calls.back().substr(calls.back().rfind(' ') + 1);
    // Offsets count bytes, at two hex digits each: byte 133 starts at character 266. The eight
    // bytes are copied into a double as they stand, in the machine's own order.
    auto doubleAt = [&](size_t offset) {
        uint8_t b[8];
        for (int k = 0; k < 8; ++k) b[k] = static_cast<uint8_t>(std::stoi(hex.substr((offset + k) * 2, 2), nullptr, 16));
        double d;
        std::memcpy(&d, b, 8);
        return d;
    };
    EXPECT_DOUBLE_EQ(doubleAt(133 + 116), -2.0);        // the quantity
    // Past the head, one goods line and the 8-byte sum, the payment block starts at 301; its
    // amount follows four bytes in, at 305.
    EXPECT_DOUBLE_EQ(doubleAt(133 + 160 + 8 + 4), -5.0);  // the payment
    EXPECT_DOUBLE_EQ(doubleAt(133 + 160), 10.0);        // the head's sum as stored
}
