// The credit customer check: server answers through the stand-in library,
// the local tables when the server is silent or broken, and the validity rules.
#include "links/credit/global_credit.h"

#include <gtest/gtest.h>

#include "tests/support/credit_hold.h"
#include "tests/support/file_watch.h"
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "data/tables/import_layouts.h"
#include "platform/datetime/datetime.h"
#include "base/catalogue/messages.h"
#include "links/credit/credit_module.h"

namespace fs = std::filesystem;

namespace {

using tillant::testing::TempFolder;

using Row = std::vector<std::pair<const char*, platform::Variant>>;

void MakeTable(const std::string& folder, const char* name, const std::vector<Row>& rows) {
    const TTableLayout* layout = FindImportLayout(name);
    ASSERT_NE(layout, nullptr);
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(name);
    DefineTableFields(t, layout->fields, layout->count);
    t.CreateTable();
    t.Open();
    for (const Row& row : rows) {
        t.Append();
        for (const auto& [field, value] : row) t.Set(t.FieldIndex(field), value);
        t.Post();
    }
    t.Close();
}

double Field(const std::string& folder, const char* table, const std::string& id, const char* field) {
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(table);
    t.Open();
    double v = -1;
    if (t.Locate("id", platform::Variant(id))) v = t.Get(t.FieldIndex(field)).AsFloat();
    t.Close();
    return v;
}

std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Customer 11 with sub-clients: 21 (card 1001, the server's customer too),
// 22 (expired yesterday), 23 (not active), 24 and 25 (cards ending in 99),
// and customer 12 whose credit is off, with sub-client 26.
class CreditCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const double yesterday = platform::Date() - 1;
        auto sub = [](int id, int client, const char* code, const char* card, int active, double valid) {
            return Row{{"Id", platform::Variant(id)},          {"Idclient", platform::Variant(client)},
                       {"Code", platform::Variant(code)},      {"intcard", platform::Variant(card)},
                       {"Active", platform::Variant(active)},  {"Valid_date", platform::Variant::DateTime(valid)},
                       {"Payments", platform::Variant(16)},    {"Limit_check", platform::Variant(50.0)},
                       {"Price_policy", platform::Variant(2)}, {"Price_policy_c", platform::Variant(0)}};
        };
        MakeTable(data.path(), "Subclients.dbf",
                  {sub(21, 11, "S21", "1001", 1, 0), sub(22, 11, "S22", "2202", 1, yesterday),
                   sub(23, 11, "S23", "2303", 0, 0), sub(24, 11, "S24", "7799", 1, 0),
                   sub(25, 11, "S25", "8899", 1, 0), sub(26, 12, "S26", "2606", 1, 0),
                   sub(27, 11, "S27", "2002", 1, 0), sub(28, 11, "S28", "tcp", 1, 0)});
        auto client = [](const char* id, int active, double rest) {
            return Row{{"id", platform::Variant(id)},          {"code", platform::Variant(std::string("C") + id)},
                       {"name", platform::Variant("Local")},   {"cred_active", platform::Variant(active)},
                       {"credrest", platform::Variant(rest)},  {"dayturnover", platform::Variant(5.0)},
                       {"monthturnover", platform::Variant(9.0)}};
        };
        MakeTable(data.path(), "Customer.dbf", {client("11", 1, 30.0), client("12", 0, 0.0)});
        setenv("TILLANT_CREDIT_LOG", (program / "credit.log").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TILLANT_CREDIT_LOG");
        unsetenv("TILLANT_CREDIT_DELAY_MS");
    }
    // The module with the stand-in library and the given [Credit] lines.
    void Bind(const std::string& settings, bool library = true) {
        if (library) fs::copy_file(std::string(TILLANT_BIN_DIR) + "/libCreditClient.so", program / "libCreditClient.so");
        std::ofstream(program / "Tapdesk.ini") << "[Credit]\nClientsActive=1\n" << settings;
        module.LibraryFolder = program.path();
        module.LoadConfig(program / "Tapdesk.ini");
        check = std::make_unique<TGlobalCredit>(module);
        check->DataFolder = data.path();
    }
    // Waits until the stand-in has answered n lookups; the module is free
    // again (its call has come back) when this returns.
    void WaitForServerCalls(int n) {
        FileWatch changes({program.path()});
        ASSERT_TRUE(changes.Until([&] { return ServerCalls() >= n; }));
        module.Lock();
        module.Unlock();
    }
    int ServerCalls() {
        const std::string log = Read(program / "credit.log");
        int n = 0;
        for (size_t p = log.find("GetInfoClient length"); p != std::string::npos;
             p = log.find("GetInfoClient length", p + 1))
            ++n;
        return n;
    }
    TempFolder program, data;
    TCreditModule module;
    std::unique_ptr<TGlobalCredit> check;
};

}  // namespace

TEST_F(CreditCheck, AServerAnswerFillsTheCustomerAndTheLocalTurnovers) {
    Bind("");
    TCustomerData c;
    EXPECT_EQ(check->CheckClient(CreditKeyCard, "1001", c), "");
    EXPECT_EQ(c.name, "J\xE2nis Ozols");
    EXPECT_EQ(c.id, 11);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "credrest"), 100.51);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "dayturnover"), 2.0);
}

TEST_F(CreditCheck, AServerRefusalStandsWithoutALocalFallback) {
    Bind("");
    TCustomerData c;
    EXPECT_EQ(check->CheckClient(CreditKeyCard, "2002", c), TCreditModule::ResultText(2));
    TCreditClientFull full;
    EXPECT_FALSE(check->CheckClientFull(CreditKeyCard, "2002", full));   // known locally, refused by the server
    EXPECT_FALSE(check->IsOffline());
}

TEST_F(CreditCheck, WithoutTheClientsFeatureTheCheckAnswersZero) {
    Bind("", false);
    TCustomerData c;
    EXPECT_EQ(check->CheckClient(CreditKeyCard, "1001", c), "0");
}

TEST_F(CreditCheck, ATransportErrorFallsBackAndGoesOnlineAgainAfterThePeriod) {
    Bind("TestConnectionPeriod=3600000\n");
    TCustomerData c;
    EXPECT_EQ(check->CheckClient(CreditKeyCard, "tcp", c), "");   // the local sub-client 28
    EXPECT_EQ(c.subclientId, 28);
    EXPECT_EQ(c.name, "Local");
    EXPECT_TRUE(check->IsOffline());
    const int calls = ServerCalls();
    TCustomerData d;
    EXPECT_EQ(check->CheckClient(CreditKeyCard, "1001", d), "");
    EXPECT_EQ(ServerCalls(), calls);   // offline: the server is not asked
    EXPECT_EQ(d.name, "Local");

    module.TestConnectionPeriod = 0;   // the period has passed
    TCustomerData e;
    EXPECT_EQ(check->CheckClient(CreditKeyCard, "1001", e), "");
    EXPECT_EQ(ServerCalls(), calls + 1);
    EXPECT_EQ(e.name, "J\xE2nis Ozols");
}

// The server answers when the hold lets it. A caller gives up after the
// limit; from then on no check waits for the server (the limit is raised so
// far that a wait would outlast the test) until a lookup comes back in time.
TEST_F(CreditCheck, AServerPastTheLimitIsNotWaitedForUntilItAnswersInTime) {
    Bind("");
    TCustomerData c, d, e;
    {
        CreditServerHold hold;
        module.AnswerLimitMs = 200;
        EXPECT_EQ(check->CheckClient(CreditKeyCard, "1001", c), "");
        EXPECT_EQ(c.name, "Local");          // the local answer after the limit
        EXPECT_FALSE(check->IsOffline());    // silence is no transport error
        EXPECT_FALSE(module.Answering());
        module.AnswerLimitMs = 600000;
        EXPECT_EQ(check->CheckClient(CreditKeyCode, "S23", d), "Subclient not active");   // local, at once
        EXPECT_EQ(d.name, "Local");
        // One lookup is at the server: the first one, or (when its caller gave
        // up before it began) the second, sent in the background.
    }
    WaitForServerCalls(1);
    EXPECT_TRUE(module.Answering());   // it came back within the limit
    EXPECT_EQ(check->CheckClient(CreditKeyCode, "S23", e), TCreditModule::ResultText(1));   // the server again
    EXPECT_TRUE(e.name.empty());   // no earlier answer landed here
    EXPECT_EQ(ServerCalls(), 2);
}

// A lookup stalls on its own thread, holding the module. The desk's own calls
// do not wait behind it past the limit and send nothing: the reads answer
// "busy", and no gift card is sold or charged (the charge stays held for the
// retry). Once the server answers, they go through.
TEST_F(CreditCheck, TheDesksCallsNeitherWaitBehindAStalledLookupNorSendAnything) {
    Bind("GiftCardsActive=1\nBonusActive=1\n");
    module.AnswerLimitMs = 200;
    const std::string busy = TCreditModule::ResultText(108);
    std::thread lookup;
    {
        CreditServerHold hold;
        FileWatch calls({program.path()});
        lookup = std::thread([&] { module.LookupClient("", "1001", "", "", nullptr); });
        ASSERT_TRUE(calls.Until([&] { return Read(program / "credit.log").find("Hold lookup") != std::string::npos; }));
        tagGiftCardInfo info;
        info.number = "GC500";
        EXPECT_EQ(module.GiftCardInfo(info), busy);
        double balance = -1;
        EXPECT_EQ(module.GetBonusInfo("B77", balance), busy);
        EXPECT_EQ(balance, -1);
        EXPECT_EQ(module.GiftCardSale("501", "GC501", 5.0), busy);
        module.GiftCards.push_back({500, "GC500", 5.0});
        EXPECT_EQ(module.GiftCardPayAll(), busy);
        EXPECT_EQ(module.GiftCards.size(), 1u);
        EXPECT_EQ(Read(program / "credit.log").find("GiftCardCmd"), std::string::npos) << "nothing was sent";
    }
    lookup.join();
    EXPECT_EQ(module.GiftCardPayAll(), "");
    EXPECT_TRUE(module.GiftCards.empty());
    double balance = 0;
    EXPECT_EQ(module.GetBonusInfo("B77", balance), "");
    EXPECT_DOUBLE_EQ(balance, 12.5);
    EXPECT_TRUE(module.Answering());
}

TEST_F(CreditCheck, TheLocalTablesApplyTheValidityRules) {
    Bind("TestConnectionPeriod=3600000\n");
    check->SetOffline(true);
    const struct {
        int kind;
        const char* key;
        std::string answer;
    } rows[] = {
        {CreditKeyCode, "S21", ""},
        {CreditKeyCard, "2202", "Subclient is expired"},
        {CreditKeyCard, "2303", "Subclient not active"},
        {CreditKeyCard, "2606", "Client not active"},
        {CreditKeyCardPart, "99", MessageText("KeyClientNotFound")},   // two cards end in 99
        {CreditKeyCardPart, "799", ""},
        {CreditKeyCard, "0000", MessageText("KeyClientNotFound")},
    };
    for (const auto& r : rows) {
        TCustomerData c;
        EXPECT_EQ(check->CheckClient(r.kind, r.key, c), r.answer) << r.key;
    }
}

TEST_F(CreditCheck, CreditTurnoversMoveWithSalesAndReturns) {
    Bind("");
    check->UpdateLocalTurnover(11, {{0, 3.0}, {4, 10.0}}, false);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "credrest"), 20.0);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "dayturnover"), 15.0);
    check->UpdateLocalTurnover(11, {{4, 10.0}}, true);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "credrest"), 30.0);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "monthturnover"), 9.0);
    check->ResetDayTurnover();
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "dayturnover"), 0.0);
}
