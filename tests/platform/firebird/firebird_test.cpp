// The client layer against the real Firebird test server.
#include "platform/firebird/firebird.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include "tests/support/central_db.h"
#include "tests/support/stall_proxy.h"

using platform::fb::Connection;
using platform::fb::Query;
using platform::fb::Transaction;

// Each name outside quotes becomes one question mark and one entry in names, in order of
// appearance. A repeated name is listed again: :reg used twice gives four marks and four entries
// for three different names.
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
    // Clears a row left by a run that stopped early, which would otherwise be in the way of the
    // insert.
    CentralDb::Exec("DELETE FROM clients WHERE id = 910001");
    Connection c;
    c.Open(CentralDb::Get().Params());
    {
        // The writing transaction has its own block and is committed before the reading one
        // starts, so the select sees the stored row.
        Transaction t(c, false);
        Query q(t, "INSERT INTO clients (id, name, reg_cod) VALUES (:id, :name, :reg)");
        q.Bind("id", 910001);
        // Bound as NAME although the statement says :name, so parameter names match in any letter
        // case.
        q.Bind("NAME", name);
        // A default-constructed Value stands for NULL, which the IsNull check below reads back.
        q.Bind("reg", platform::fb::Value());
        q.Execute();
        t.Commit();
    }
    Transaction t(c, true);
    Query q(t, "SELECT id, name, reg_cod FROM clients WHERE id = :id");
    // The id is bound as text here and as a number above; both have to reach the same integer
    // column.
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
        // The error text may end up in front of a user or in a log, so it must not repeat the
        // password.
        EXPECT_EQ(std::string(e.what()).find("wrongPw1"), std::string::npos);
    }
    EXPECT_FALSE(c.IsOpen());
    // Starts again from good parameters, so the address is the one thing wrong in the second
    // attempt. The same Connection is reused after its failed Open.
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
    // The name parameter is left unbound on purpose: Execute must throw and not quietly send NULL
    // for it. Binding a name the statement does not have throws at the Bind itself.
    q.Bind("id", 1);
    EXPECT_THROW(q.Execute(), platform::fb::Error);
    EXPECT_THROW(q.Bind("nosuch", 1), platform::fb::Error);
}

TEST(Firebird, RowsAffectedCountsWhatAStatementChanged) {
    REQUIRE_CENTRAL_DB();
    // The range takes in 910012, which is not inserted below; a leftover row with that id would
    // spoil the counts.
    CentralDb::Exec("DELETE FROM clients WHERE id BETWEEN 910010 AND 910012");
    Connection c;
    c.Open(CentralDb::Get().Params());
    Transaction t(c, false);
    for (int id : {910010, 910011}) {
        Query insert(t, "INSERT INTO clients (id, name) VALUES (:id, 'x')");
        insert.Bind("id", id);
        insert.Execute();
        EXPECT_EQ(insert.RowsAffected(), 1);
    }
    // The range spans three ids but just 910010 and 910011 exist, so two rows change.
    Query update(t, "UPDATE clients SET name = 'y' WHERE id BETWEEN :a AND :b");
    update.Bind("a", 910010);
    update.Bind("b", 910012);
    update.Execute();
    EXPECT_EQ(update.RowsAffected(), 2);
    // Only a is bound again; b keeps 910012 from the first run, so the range shrinks to that
    // single id and matches nothing.
    update.Bind("a", 910012);
    update.Execute();
    EXPECT_EQ(update.RowsAffected(), 0);   // nobody has that id
    // Neither the inserts nor the update are kept.
    t.Rollback();
}

// ---- deadlines ----------------------------------------------------------------
//
// Each case would hang without its deadline (the server never answers, or
// takes minutes): the call coming back at all, as a time-out, is the result.
// The deadlines are short; nothing depends on how fast the call comes back.

namespace {

// Builds parameters that reach the test database through the proxy's local port. The deadline is a
// point in time counted from this call, not from Open, so anything done in between uses it up.
platform::fb::ConnectParams Through(const StallProxy& proxy, std::chrono::milliseconds deadline) {
    platform::fb::ConnectParams p = CentralDb::Get().Params();
    p.database = "127.0.0.1/" + std::to_string(proxy.Port()) + ":" + CentralDb::Get().database;
    p.deadline = std::chrono::steady_clock::now() + deadline;
    return p;
}

// Logs in once through the proxy and returns how many rounds that took, which tells the caller
// where a login ends. The count is taken before c is destroyed, so closing the connection is not
// part of it.
int LoginRounds(StallProxy& proxy) {
    Connection c;
    auto p = Through(proxy, std::chrono::minutes(1));
    // Removes the minute that Through has just set, so the measured login runs with no deadline.
    p.deadline.reset();
    c.Open(p);
    return proxy.LastRounds();
}

}  // namespace

TEST(FirebirdDeadline, AStatementStillRunningIsCancelledByTheServer) {
    REQUIRE_CENTRAL_DB();
    auto p = CentralDb::Get().Params();
    p.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    Connection c;
    c.Open(p);
    Transaction t(c, true);
    // Billions of rows: minutes of work for the server.
    Query q(t, "SELECT COUNT(*) FROM RDB$TYPES a, RDB$TYPES b, RDB$TYPES c, RDB$TYPES d");
    // Both calls are inside the try because the time-out may surface while executing or while
    // fetching.
    try {
        q.Execute();
        q.Next();
        FAIL() << "the statement ran to its end";
    } catch (const platform::fb::Error& e) {
        EXPECT_TRUE(e.IsTimeout()) << e.what();
        // The code tells a cancel carried out by the server from a link that was merely cut, which
        // would also count as a time-out.
        EXPECT_EQ(e.GdsCode(), isc_cancelled) << "the server stopped it: " << e.what();
    }
    EXPECT_TRUE(c.TimedOut());
    // The Query constructor itself throws, even though the transaction object still exists.
    EXPECT_THROW(Query(t, "SELECT 1 FROM RDB$DATABASE"), platform::fb::Error);   // nothing begins after it
}

TEST(FirebirdDeadline, ALinkThatStallsAfterTheLoginIsCutAtTheDeadline) {
    REQUIRE_CENTRAL_DB();
    StallProxy proxy("127.0.0.1", 3050);
    const int rounds = LoginRounds(proxy);
    // With zero rounds the proxy would stall during the login, and the test would no longer reach
    // the case it is about.
    ASSERT_GT(rounds, 0);
    // Lets through as many rounds as the measured login used, so the next login succeeds and the
    // first exchange after it hangs.
    proxy.StallAfter(rounds);
    // Declared after the proxy, so it is destroyed first, while the proxy still exists.
    Connection c;
    c.Open(Through(proxy, std::chrono::seconds(3)));   // the login passes
    try {
        // The transaction and query live inside the try, so when the time-out is thrown their
        // destructors run over the stalled link before the catch block is entered. They must not
        // hang either.
        Transaction t(c, true);
        Query q(t, "SELECT 1 FROM RDB$DATABASE");
        q.Execute();
        q.Next();
        FAIL() << "the stalled link answered";
    } catch (const platform::fb::Error& e) {
        EXPECT_TRUE(e.IsTimeout()) << e.what();
    }
    c.Close();   // the link is cut: the detach does not wait for it either
}

TEST(FirebirdDeadline, AServerThatNeverAnswersTheLoginGivesUpByTheDeadline) {
    REQUIRE_CENTRAL_DB();
    StallProxy proxy("127.0.0.1", 3050);
    // From here the proxy gives no answer at all, so even the first step of the login has nothing
    // to wait for but the deadline.
    proxy.Silent();
    Connection c;
    try {
        c.Open(Through(proxy, std::chrono::milliseconds(300)));
        FAIL() << "a silent server let us in";
    } catch (const platform::fb::Error& e) {
        EXPECT_TRUE(e.IsTimeout()) << e.what();
    }
    // A login that timed out must not leave the connection marked as open.
    EXPECT_FALSE(c.IsOpen());
}
