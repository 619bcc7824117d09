// Central stock rests and the central client writer against the real
// Firebird test database. Each test works on goods, shops and clients of its
// own, so the tests can run side by side.
#include "links/central/rests.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/logs/logs.h"
#include "data/tables/linked_goods.h"
#include "platform/datetime/datetime.h"
#include "tests/support/central_db.h"
#include "tests/support/stall_proxy.h"

namespace {

using tillant::testing::TempFolder;

TCentralDbSettings Settings() {
    const CentralDb& db = CentralDb::Get();
    TCentralDbSettings s;
    s.Address = db.address;
    s.DatabaseName = db.database;
    s.UserName = db.user;
    s.Password = db.password;
    return s;
}

// The test database behind a proxy that can stop answering.
TCentralDbSettings Through(const StallProxy& proxy) {
    TCentralDbSettings s = Settings();
    s.Address = "127.0.0.1/" + std::to_string(proxy.Port());
    return s;
}

// The rounds of a login through the proxy (a login made once, through it).
int LoginRounds(StallProxy& proxy) {
    platform::fb::Connection c;
    c.Open(Through(proxy).Params());
    return proxy.LastRounds();
}

struct RestRow {
    double rest, move, docMove, day;
};

RestRow ReadRest(const std::string& folder, int32_t id) {
    TZirRests t;
    t.Open(folder);
    t.OpenIfExists();
    RestRow r{-1, -1, -1, -1};
    if (t.Locate("Id", platform::Variant(id)))
        r = {t.GetFieldValue("Rest").AsFloat(), t.GetFieldValue("Move").AsFloat(),
             t.GetFieldValue("Doc_move").AsFloat(), t.GetFieldValue("Exp_date").AsFloat()};
    t.Close();
    return r;
}

void PutRest(const std::string& folder, int32_t id, double rest, double move, double docMove, double day) {
    TZirRests t;
    t.Open(folder);
    t.OpenIfExists();
    t.Append();
    t.SetFieldValue("Id", platform::Variant(id));
    t.SetFieldValue("Rest", platform::Variant(rest));
    t.SetFieldValue("Move", platform::Variant(move));
    t.SetFieldValue("Doc_move", platform::Variant(docMove));
    t.SetFieldValue("Exp_date", platform::Variant::DateTime(day));
    t.Post();
    t.Close();
}

// Stock of goods 9201 and 9202 in shops 71 and 72, and today's documents of shop 71.
class Rests : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_CENTRAL_DB();
        ProgramLogs().SetFolder(logs.path());
        Clean();
        for (const char* sql : {"INSERT INTO REST VALUES (9201, 71, 5.5)", "INSERT INTO REST VALUES (9201, 72, 2.25)",
                                "INSERT INTO REST VALUES (9202, 72, 1)",
                                "INSERT INTO documents VALUES (92001, 10, 71, 1, CURRENT_TIMESTAMP)",
                                "INSERT INTO documents VALUES (92002, 10, 71, 1, CURRENT_TIMESTAMP)",
                                "INSERT INTO documents VALUES (92003, 10, 71, 0, CURRENT_TIMESTAMP)",
                                "INSERT INTO goods VALUES (1, 92001, 9201, 0, 3)",
                                "INSERT INTO goods VALUES (2, 92002, 9201, 1, 1)",
                                "INSERT INTO goods VALUES (3, 92003, 9201, 0, 100)"})
            CentralDb::Exec(sql);
    }
    void TearDown() override {
        if (!CentralDb::Get().Running()) return;
        Clean();
        ProgramLogs().SetFolder(".");
    }
    static void Clean() {
        CentralDb::Exec("DELETE FROM REST WHERE ID_COD BETWEEN 9201 AND 9209");
        CentralDb::Exec("DELETE FROM goods WHERE id_doc BETWEEN 92001 AND 92009");
        CentralDb::Exec("DELETE FROM documents WHERE id BETWEEN 92001 AND 92009");
    }
    std::string ErrorLog() const {
        std::ifstream in(logs.path() + "/Error.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempFolder data, logs;
};

}  // namespace

TEST_F(Rests, ARestForOneShopAndForAllShopsWithTheDaysDocuments) {
    TRests rests;
    rests.Db = Settings();
    rests.DataFolder = data.path();
    rests.GetCodeRest({9201, 9203}, "71");
    RestRow r = ReadRest(data.path(), 9201);
    EXPECT_DOUBLE_EQ(r.rest, 5.5);
    EXPECT_DOUBLE_EQ(r.docMove, 2.0);   // 3 received minus 1 sent; the unpassed one does not count
    EXPECT_DOUBLE_EQ(r.day, platform::Date());
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9203).rest, 0.0);   // no stock rows: rest 0

    rests.GetCodeRest({9201}, "0");
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).rest, 7.75);
    rests.AllShops = true;   // the one-stock profile sums every shop whatever id it is given
    CentralDb::Exec("UPDATE REST SET QUANTITY = 6.5 WHERE ID_COD = 9201 AND ID_CLIENT = 71");
    rests.GetCodeRest({9201}, "71");
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).rest, 8.75);
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(Rests, TheFirstRestOfANewDayClearsTheLocalMovesOfTheOldDay) {
    const double yesterday = platform::Date() - 1;
    PutRest(data.path(), 9202, 10, 4, 1, yesterday);
    PutRest(data.path(), 9204, 10, 4, 1, platform::Date());
    TRests rests;
    rests.Db = Settings();
    rests.DataFolder = data.path();
    rests.GetCodeRest({9202, 9204}, "72");
    RestRow old = ReadRest(data.path(), 9202);
    EXPECT_DOUBLE_EQ(old.rest, 1.0);
    EXPECT_DOUBLE_EQ(old.move, 0.0);
    EXPECT_DOUBLE_EQ(old.day, platform::Date());
    RestRow same = ReadRest(data.path(), 9204);
    EXPECT_DOUBLE_EQ(same.move, 4.0);   // today's moves stay
    EXPECT_DOUBLE_EQ(same.rest, 0.0);
}

TEST_F(Rests, AWrongPasswordFetchesNothingAndIsNeverLogged) {
    PutRest(data.path(), 9201, 10, 0, 0, platform::Date());
    TRests rests;
    rests.Db = Settings();
    rests.Db.Password = "Xy7secrt";
    rests.DataFolder = data.path();
    rests.GetCodeRest({9201}, "71");
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).rest, 10.0);
    EXPECT_EQ(ErrorLog().find("Xy7secrt"), std::string::npos);
}

TEST_F(Rests, AnActiveReplicationRefusesRequestsUntilItIsClear) {
    TRests rests;
    rests.Db = Settings();
    rests.DataFolder = data.path();
    rests.Monitor().SetSettings(rests.Db);
    CentralDb::Exec("DELETE FROM repoptions");
    CentralDb::Exec("INSERT INTO repoptions VALUES (1, 1, 0)");
    rests.Monitor().Check();
    EXPECT_TRUE(rests.IsReplicatorActive());
    rests.GetCodeRest({9201}, "71");
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).rest, -1);   // nothing stored
    EXPECT_NE(ErrorLog().find("Connect timeout"), std::string::npos);
    CentralDb::Exec("DELETE FROM repoptions");
    rests.Monitor().Check();
    EXPECT_FALSE(rests.IsReplicatorActive());
    rests.GetCodeRest({9201}, "71");
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).rest, 5.5);
}

TEST_F(Rests, AllRestsOfAShopReplaceTheOldOnes) {
    PutRest(data.path(), 9209, 3, 0, 0, platform::Date());   // no longer in the central stock
    TRestsAll all(Settings(), data.path());
    all.GetAllRests("72");
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9209).rest, 0.0);
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).rest, 2.25);
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9202).rest, 1.0);
    all.GetAllRests("71");
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).docMove, 2.0);
}

// A server that stalls after the login: the request is given up at the link's
// limit, the local rest stays and nothing is logged. Then no request waits
// (the limit is raised so far that a wait would outlast the test): it runs
// in the background, and once the server answers again its rest arrives and
// the database counts as answering.
TEST_F(Rests, AServerThatStallsCostsTheLimitOnceAndItsRestsFollowInTheBackground) {
    StallProxy proxy("127.0.0.1", 3050);
    proxy.StallAfter(LoginRounds(proxy));
    PutRest(data.path(), 9201, 10, 0, 0, platform::Date());
    TRests rests;
    rests.Db = Through(proxy);
    rests.DataFolder = data.path();
    rests.SetLimitMs(500);
    rests.GetCodeRest({9201}, "71");
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).rest, 10.0);
    EXPECT_FALSE(rests.Link().Answering());
    rests.Link().WaitUntilIdle();   // the stalled statement is cut at its deadline
    rests.SetLimitMs(600000);
    rests.GetCodeRest({9201}, "71");
    ASSERT_TRUE(proxy.WaitForConnections(3));   // the login rounds, the stalled request, this one
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).rest, 10.0);
    proxy.Forward();
    rests.Link().WaitUntilIdle();
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).rest, 5.5);
    EXPECT_TRUE(rests.Link().Answering());
    EXPECT_EQ(ErrorLog(), "");
}

// A server that takes the connection and never answers it: the same, for the
// login; a request under way meanwhile refuses the next one ("Connect timeout").
TEST_F(Rests, ASilentServerCostsTheLimitOnceAndIsAskedAgainInTheBackground) {
    auto proxy = std::make_unique<StallProxy>("127.0.0.1", 3050);
    proxy->Silent();
    PutRest(data.path(), 9201, 10, 0, 0, platform::Date());
    TRests rests;
    rests.Db = Through(*proxy);
    rests.DataFolder = data.path();
    rests.SetLimitMs(500);
    rests.GetCodeRest({9201}, "71");
    EXPECT_FALSE(rests.Link().Answering());
    EXPECT_EQ(ErrorLog(), "");
    rests.Link().WaitUntilIdle();   // the login gives up (in whole seconds)
    rests.SetLimitMs(600000);
    rests.GetCodeRest({9201}, "71");   // not waited for
    ASSERT_TRUE(proxy->WaitForConnections(2));
    rests.GetCodeRest({9201}, "71");   // one at a time
    EXPECT_NE(ErrorLog().find("Connect timeout"), std::string::npos);
    EXPECT_DOUBLE_EQ(ReadRest(data.path(), 9201).rest, 10.0);
    proxy.reset();   // its connections close: the login under way fails at once
    rests.Link().WaitUntilIdle();
}

class CentralClients : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_CENTRAL_DB();
        Clean();
    }
    void TearDown() override {
        if (CentralDb::Get().Running()) Clean();
    }
    static void Clean() {
        CentralDb::Exec("DELETE FROM clients WHERE id BETWEEN 930000 AND 930009");
        CentralDb::Exec("DELETE FROM clientaddress WHERE id_client BETWEEN 930000 AND 930009");
        CentralDb::Exec("DELETE FROM clients_map WHERE id_client BETWEEN 930000 AND 930009");
    }
    static std::vector<std::string> Row(const std::string& sql) {
        platform::fb::Connection c;
        c.Open(CentralDb::Get().Params());
        platform::fb::Transaction t(c, true);
        platform::fb::Query q(t, sql);
        q.Execute();
        std::vector<std::string> row;
        if (q.Next())
            for (size_t i = 0; i < q.FieldCount(); ++i) row.push_back(q.Field(i).AsString());
        return row;
    }
    ShopClient client{Settings()};
};

TEST_F(CentralClients, NewIdsAreNeverTheSame) {
    const int32_t a = client.NewId();
    const int32_t b = client.NewId();
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    ShopClient none{TCentralDbSettings{"", "", "", ""}};
    EXPECT_EQ(none.NewId(), 0);
}

TEST_F(CentralClients, InsertAndUpdateStoreEveryValueAsTyped) {
    const std::string name = "SIA '\xC2" "bols'";   // quotes and a Latvian letter
    client.Insert("930001", name, "C1", "LV400", "R\xE2ga, \"Iela\" 1");
    EXPECT_EQ(Row("SELECT cod, name, reg_cod, lv_cod FROM clients WHERE id = 930001"),
              (std::vector<std::string>{"C1", name, "LV400", "LV400"}));
    EXPECT_EQ(Row("SELECT address, flag_default FROM clientaddress WHERE id_client = 930001"),
              (std::vector<std::string>{"R\xE2ga, \"Iela\" 1", "1"}));
    EXPECT_EQ(Row("SELECT id_group FROM clients_map WHERE id_client = 930001"), std::vector<std::string>{"5"});

    client.Update("930001", "New", "C2", "LV401", "Other 2");
    EXPECT_EQ(Row("SELECT cod, name, reg_cod, lv_cod FROM clients WHERE id = 930001"),
              (std::vector<std::string>{"C2", "New", "LV401", "LV401"}));
    EXPECT_EQ(Row("SELECT address FROM clientaddress WHERE id_client = 930001"), std::vector<std::string>{"Other 2"});
}

TEST_F(CentralClients, AFailedInsertLeavesNoClientBehind) {
    // The address is longer than its column: the second statement fails.
    EXPECT_THROW(client.Insert("930002", "Half", "C", "R", std::string(300, 'a')), platform::fb::Error);
    EXPECT_TRUE(Row("SELECT id FROM clients WHERE id = 930002").empty());
}

// A client this desk knows that the central database lacks: the update
// changes no row, so no address row is written for it, and the caller hears.
TEST_F(CentralClients, UpdatingAClientTheCentralDatabaseLacksWritesNothing) {
    EXPECT_THROW(client.Update("930004", "Nobody", "C4", "R4", "Address 4"), TCentralClientMissing);
    EXPECT_TRUE(Row("SELECT id_client FROM clientaddress WHERE id_client = 930004").empty());
    EXPECT_TRUE(Row("SELECT id FROM clients WHERE id = 930004").empty());
}

// Through a link to a server that never answers: the first operation costs
// the limit, the next is not made at all (nothing written), and a bare
// connect in its place finds out when the server answers again.
TEST_F(CentralClients, AServerThatNeverAnswersCostsTheLimitOnceAndGetsNoWrites) {
    auto proxy = std::make_unique<StallProxy>("127.0.0.1", 3050);
    proxy->Silent();
    TCentralLink link(500);
    ShopClient silent(Through(*proxy), &link);
    EXPECT_THROW(silent.NewId(), TCentralNotAnswering);
    link.WaitUntilIdle();
    link.SetLimitMs(600000);
    EXPECT_THROW(silent.Update("930005", "Never", "C5", "R5", "A5"), TCentralNotAnswering);   // at once
    ASSERT_TRUE(proxy->WaitForConnections(2));   // the bare connect
    proxy.reset();   // nobody listens there now: an answer, if a quick one
    link.WaitUntilIdle();
    EXPECT_TRUE(link.Answering());
    EXPECT_TRUE(Row("SELECT id FROM clients WHERE id = 930005").empty());
}

TEST_F(CentralClients, UpdatingAClientWithoutAnAddressGivesItOne) {
    CentralDb::Exec("INSERT INTO clients (id, name) VALUES (930003, 'Elsewhere')");
    client.Update("930003", "Here", "C3", "R3", "Address 3");
    EXPECT_EQ(Row("SELECT address, flag_default FROM clientaddress WHERE id_client = 930003"),
              (std::vector<std::string>{"Address 3", "1"}));
}
