// The credit customer check: server answers through the stand-in library,
// the local tables when the server is silent or broken, and the validity rules.
#include "screens/credit/global_credit.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/tables/import_layouts.h"
#include "platform/datetime/datetime.h"
#include "base/catalogue/messages.h"
#include "screens/credit/credit_module.h"

namespace fs = std::filesystem;

namespace {

using tillant::testing::TempFolder;

using Row = std::vector<std::pair<const char*, platform::Variant>>;

// ASSERT_NE needs a function returning void and leaves only this helper, not the test that called
// it.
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

// Opens the table anew on each call, so it reads what the check has stored on disk. A missing id
// gives -1, which matches none of the expected values.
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

// A file that can't be opened gives an empty text, so a log not yet written counts as no server
// calls.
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
        // One day back is enough to make a sub-client expired. A date of 0 means no end date, as
        // sub-client 21 passes with it.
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
        // The name Local differs from the server's name for customer 11, so the name in a result
        // tells where it came from.
        auto client = [](const char* id, int active, double rest) {
            return Row{{"id", platform::Variant(id)},          {"code", platform::Variant(std::string("C") + id)},
                       {"name", platform::Variant("Local")},   {"cred_active", platform::Variant(active)},
                       {"credrest", platform::Variant(rest)},  {"dayturnover", platform::Variant(5.0)},
                       {"monthturnover", platform::Variant(9.0)}};
        };
        MakeTable(data.path(), "Customer.dbf", {client("11", 1, 30.0), client("12", 0, 0.0)});
        setenv("TILLANT_CREDIT_LOG", (program / "credit.log").c_str(), 1);
    }
    // Environment variables belong to the whole process, so a log path or delay left behind would
    // reach the next test.
    void TearDown() override {
        unsetenv("TILLANT_CREDIT_LOG");
        unsetenv("TILLANT_CREDIT_DELAY_MS");
    }
    // The module with the stand-in library and the given [Credit] lines.
    void Bind(const std::string& settings, bool library = true) {
        // Without the library file the module has no server to ask. The copy must be in place
        // before LoadConfig.
        if (library) fs::copy_file(std::string(TILLANT_BIN_DIR) + "/libCreditClient.so", program / "libCreditClient.so");
        // The temporary stream is closed at the end of this statement, so the settings are on disk
        // before they are loaded.
        std::ofstream(program / "Tapdesk.ini") << "[Credit]\nClientsActive=1\n" << settings;
        module.LibraryFolder = program.path();
        module.LoadConfig(program / "Tapdesk.ini");
        // Built after the settings are loaded, and pointed at the local tables before any check.
        check = std::make_unique<TGlobalCredit>(module);
        check->DataFolder = data.path();
    }
    // Counts how often the call's name appears in the log. Tests compare two counts, so earlier
    // calls do no harm.
    int ServerCalls() {
        const std::string log = Read(program / "credit.log");
        int n = 0;
        for (size_t p = log.find("GetInfoClient"); p != std::string::npos; p = log.find("GetInfoClient", p + 1)) ++n;
        return n;
    }
    // Destruction runs backwards: first the check, then the module it was given, and last the
    // folders with the library and the tables.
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
    // The server's figures replace the local ones, which were 30.0 for the credit left and 5.0 for
    // the day. Later checks without the server work from these.
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "credrest"), 100.51);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "dayturnover"), 2.0);
}

// A refusal is a real answer, so it must not lead to the tables or to offline mode, although card
// 2002 would pass locally.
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
    // The answer 0 is not a pass: an accepted customer gives an empty text.
    EXPECT_EQ(check->CheckClient(CreditKeyCard, "1001", c), "0");
}

TEST_F(CreditCheck, ATransportErrorFallsBackAndGoesOnlineAgainAfterThePeriod) {
    // The period is far longer than the test, so the check stays offline until the test changes
    // it.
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

    // With a period of 0 the next check asks the server again, which the count of one more call
    // and the server's name both show.
    module.TestConnectionPeriod = 0;   // the period has passed
    TCustomerData e;
    EXPECT_EQ(check->CheckClient(CreditKeyCard, "1001", e), "");
    EXPECT_EQ(ServerCalls(), calls + 1);
    EXPECT_EQ(e.name, "J\xE2nis Ozols");
}

// The server needs 300 ms and the caller waits 0, so the local tables answer. Being slow does not
// count as a broken connection, so the check stays online.
TEST_F(CreditCheck, ALateServerAnswerNeverReachesTheCustomer) {
    Bind("");
    setenv("TILLANT_CREDIT_DELAY_MS", "300", 1);
    check->AnswerTimeoutMs = 0;   // the caller gives up at once
    TCustomerData c;
    EXPECT_EQ(check->CheckClient(CreditKeyCard, "1001", c), "");
    EXPECT_EQ(c.name, "Local");   // the local answer stands
    EXPECT_FALSE(check->IsOffline());
    unsetenv("TILLANT_CREDIT_DELAY_MS");
    // A long wait makes sure the second answer comes from the server: it is the module's text for
    // result 1, not the local wording for an inactive sub-client.
    check->AnswerTimeoutMs = 60000;
    TCustomerData d;
    EXPECT_EQ(check->CheckClient(CreditKeyCode, "S23", d), TCreditModule::ResultText(1));
    EXPECT_TRUE(d.name.empty());   // the earlier late answer did not land here
}

// Forced offline, so only the tables decide. Card 2606 is itself active but belongs to customer
// 12, whose credit is off. A part of a card number must fit exactly one card: 99 fits 7799 and
// 8899 and is refused, while 799 fits 7799 alone.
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

// Only the 10.00 given with 4 moves the figures, and the 3.00 given with 0 does not. The credit
// left falls from 30 to 20 and the day's turnover rises from 5 to 15.
TEST_F(CreditCheck, CreditTurnoversMoveWithSalesAndReturns) {
    Bind("");
    check->UpdateLocalTurnover(11, {{0, 3.0}, {4, 10.0}}, false);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "credrest"), 20.0);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "dayturnover"), 15.0);
    // The same amount as a return undoes the sale: the credit left is 30 again, and the month goes
    // 9 + 10 - 10 = 9.
    check->UpdateLocalTurnover(11, {{4, 10.0}}, true);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "credrest"), 30.0);
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "monthturnover"), 9.0);
    check->ResetDayTurnover();
    EXPECT_DOUBLE_EQ(Field(data.path(), "Customer.dbf", "11", "dayturnover"), 0.0);
}
