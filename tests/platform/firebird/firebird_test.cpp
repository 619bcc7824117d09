// The client layer against the real Firebird test server.
#include "platform/firebird/firebird.h"

#include <gtest/gtest.h>

#include "tests/support/central_db.h"

using platform::fb::Connection;
using platform::fb::Query;
using platform::fb::Transaction;

TEST(FirebirdSql, NamesBecomePositionalParametersOutsideQuotes) {
    const struct {
        const char* sql;
        const char* positional;
        std::vector<std::string> names;
    } rows[] = {
        {"SELECT x FROM t WHERE a = :ID and b = :ID_CLIENT", "SELECT x FROM t WHERE a = ? and b = ?", {"ID", "ID_CLIENT"}},
        {"VALUES (:id, :cod, :reg, :reg)", "VALUES (?, ?, ?, ?)", {"id", "cod", "reg", "reg"}},
        {"SELECT ':notaparam' FROM t WHERE a = :p", "SELECT ':notaparam' FROM t WHERE a = ?", {"p"}},
        {"SELECT 1 FROM RDB$DATABASE", "SELECT 1 FROM RDB$DATABASE", {}},
    };
    for (const auto& r : rows) {
        std::vector<std::string> names;
        EXPECT_EQ(Query::PositionalSql(r.sql, names), r.positional);
        EXPECT_EQ(names, r.names);
    }
}

TEST(Firebird, TextRoundTripsInTheProgramsCodePageAndAsTyped) {
    REQUIRE_CENTRAL_DB();
    // "SIA 'Ābols' Ķekava" in code page 1257, quotes included.
    const std::string name = "SIA '\xC2" "bols' \xCD" "ekava";
    CentralDb::Exec("DELETE FROM clients WHERE id = 910001");
    Connection c;
    c.Open(CentralDb::Get().Params());
    {
        Transaction t(c, false);
        Query q(t, "INSERT INTO clients (id, name, reg_cod) VALUES (:id, :name, :reg)");
        q.Bind("id", 910001);
        q.Bind("NAME", name);
        q.Bind("reg", platform::fb::Value());
        q.Execute();
        t.Commit();
    }
    Transaction t(c, true);
    Query q(t, "SELECT id, name, reg_cod FROM clients WHERE id = :id");
    q.Bind("id", "910001");
    q.Execute();
    ASSERT_TRUE(q.Next());
    EXPECT_EQ(q.Field("NAME").AsString(), name);
    EXPECT_EQ(q.Field("id").AsInt(), 910001);
    EXPECT_TRUE(q.Field("reg_cod").IsNull());
    EXPECT_FALSE(q.Next());
    EXPECT_THROW(q.Field("missing"), platform::fb::Error);
    CentralDb::Exec("DELETE FROM clients WHERE id = 910001");
}

TEST(Firebird, FailuresTellARefusedLoginFromAnUnreachableServer) {
    REQUIRE_CENTRAL_DB();
    auto params = CentralDb::Get().Params();
    params.password = "wrongPw1";
    Connection c;
    try {
        c.Open(params);
        FAIL() << "a wrong password connected";
    } catch (const platform::fb::Error& e) {
        EXPECT_FALSE(e.IsNetworkError()) << e.what();
        EXPECT_EQ(std::string(e.what()).find("wrongPw1"), std::string::npos);
    }
    EXPECT_FALSE(c.IsOpen());
    params = CentralDb::Get().Params();
    params.database = "127.0.0.1/1:" + CentralDb::Get().database;   // nobody listens on port 1
    try {
        c.Open(params);
        FAIL();
    } catch (const platform::fb::Error& e) {
        EXPECT_TRUE(e.IsNetworkError()) << e.what() << " code " << e.GdsCode();
    }
}

TEST(Firebird, AParameterWithoutAValueIsRefused) {
    REQUIRE_CENTRAL_DB();
    Connection c;
    c.Open(CentralDb::Get().Params());
    Transaction t(c, true);
    Query q(t, "SELECT id FROM clients WHERE id = :id AND name = :name");
    q.Bind("id", 1);
    EXPECT_THROW(q.Execute(), platform::fb::Error);
    EXPECT_THROW(q.Bind("nosuch", 1), platform::fb::Error);
}
