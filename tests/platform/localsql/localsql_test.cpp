// Local SQL over dBase tables, with the queries written as the system
// writes them.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dbf/dbf.h"
#include "platform/localsql/localsql.h"
#include "platform/localsql/sqltext.h"
#include "../dbf/temp_dir.h"

using namespace platform;
using platform::dbf::FieldType;

namespace {

// Code page 1257: "Ābols", "ābols zaļš", "ĀBOLU sula", "Ēdiens".
const std::string kApple = "\xC2" "bols";
// The literals are split because a hex escape takes in as many hex digits as follow it. Written as
// one piece, "\xE2bols" would read the 'b' as part of the escape. "za\xEF\xF0" needs no split,
// since a backslash ends the escape before it.
const std::string kGreenApple = "\xE2" "bols za\xEF\xF0";
const std::string kJuice = "\xC2" "BOLU sula";
const std::string kFood = "\xC7" "diens";

// Values go in by position, so a row must follow the order of its field definitions. A null
// Variant is skipped rather than set, which leaves that field as Append made it; this is how the
// tests get NULL into a record.
void MakeTable(const std::string& folder, const std::string& name, std::vector<dbf::FieldDef> defs,
               const std::vector<std::vector<Variant>>& rows) {
    dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(name);
    t.FieldDefs() = std::move(defs);
    // The definitions have to be in place before the table is created, and the table is opened
    // only once its file exists.
    t.CreateTable();
    t.Open();
    for (const auto& row : rows) {
        t.Append();
        for (size_t i = 0; i < row.size(); ++i)
            if (!row[i].IsNull()) t.Set(static_cast<int>(i), row[i]);
        t.Post();
    }
}

// Gives each test its own folder with a small goods table and a table of rests. GoogleTest builds
// a new fixture object per test, so a test may edit, rename or overwrite the files without
// upsetting the next one.
class LocalSql : public ::testing::Test {
protected:
    void SetUp() override {
        MakeTable(dir.path(), "Code.dbf",
                  {{"id", FieldType::Integer}, {"code", FieldType::String, 20}, {"name", FieldType::String, 40},
                   {"price_sale", FieldType::Float}, {"type", FieldType::Integer}},
                  {{1, "100", kApple, 1.5, 0},
                   {2, "200", kGreenApple, 2.25, 0},
                   {3, "300", kJuice, 0.99, 7},
                   {4, "400", kFood, 10.0, 0},
                   {5, "500", "Bread", 1.0, 0}});
        // Only ids 1 and 3 have a rest, so a left join from Code.dbf has both matched and
        // unmatched goods. The second row leaves Exp_date null.
        MakeTable(dir.path(), "Rests.dbf",
                  {{"Id", FieldType::Integer}, {"Move", FieldType::Float}, {"Rest", FieldType::Float},
                   {"Doc_move", FieldType::Float}, {"Exp_date", FieldType::DateTime}},
                  {{1, -3.0, 10.0, 2.0, Variant::DateTime(45000)}, {3, 0.0, 4.5, 0.0, Variant()}});
    }

    // Runs the query from its first row to its last and returns the fields as text. A NULL comes
    // out as an empty string, so a test that must tell the two apart has to ask the field itself.
    // The query is closed at the end but keeps its SQL and parameters, so calling this again runs
    // the same query on the table as it then is.
    std::vector<std::vector<std::string>> All(SqlQuery& q) {
        std::vector<std::vector<std::string>> rows;
        for (q.Open(); !q.Eof(); q.Next()) {
            std::vector<std::string> row;
            for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Field(i).AsString());
            rows.push_back(row);
        }
        q.Close();
        return rows;
    }

    TempDir dir;
};

using Rows = std::vector<std::vector<std::string>>;

// No database name is set here, so the paths in the SQL alone must lead to the files. Goods 100
// gets 10 + (-3) = 7 and goods 300 gets 4.5 + 0 = 4.5. The others have no rest, their sum is NULL,
// and it reads as an empty string.
TEST_F(LocalSql, LeftJoinOfTablesNamedByFullPath) {
    SqlQuery q;
    // The folder joined with a backslash, as the system writes such paths.
    q.SetSql("SELECT code, name, price_sale, Upper(name) AS UpperName, ( rests.Rest + rests.Move ) as Atlikums FROM \"" +
             dir.path() + "\\Code.dbf\" codes Left Join \"" + dir.path() +
             "/Rests.dbf\" rests ON ( codes.id = rests.id ) ORDER BY code");
    EXPECT_EQ(All(q), (Rows{{"100", kApple, "1.5", "\xC2" "BOLS", "7"},
                             {"200", kGreenApple, "2.25", "\xC2" "BOLS ZA\xCF\xD0", ""},
                             {"300", kJuice, "0.99", "\xC2" "BOLU SULA", "4.5"},
                             {"400", kFood, "10", "\xC7" "DIENS", ""},
                             {"500", "Bread", "1", "BREAD", ""}}));
}

TEST_F(LocalSql, UpperLikeMatchesLatvianLettersInEitherCaseAndLikeItselfIsCaseSensitive) {
    SqlQuery q;
    q.SetDatabaseName(dir.path());
    q.SetSql("SELECT code FROM Code.dbf WHERE Upper(name) LIKE :name ORDER BY Upper(name), code");
    // The parameter is set as NAME while the query writes :name, so names must match without
    // regard to case.
    q.SetParam("NAME", Variant("%\xC2" "BOL%"));   // what the cashier typed, upper-cased
    EXPECT_EQ(All(q), (Rows{{"100"}, {"200"}, {"300"}}));

    q.SetSql("SELECT name FROM Code.dbf WHERE name LIKE :p");
    // A leading colon in the parameter name is accepted too. The capital letter that starts the
    // other two apple names must not match here, which leaves the one name written in lower case.
    q.SetParam(":p", Variant("\xE2" "%"));   // 'ā' alone
    EXPECT_EQ(All(q), (Rows{{kGreenApple}}));
    // The juice has "BOL" in capitals, so it stays out although its first letter would fit the
    // '_'.
    q.SetParam(":p", Variant("_bols%"));     // '_' takes one letter, not one byte
    EXPECT_EQ(All(q), (Rows{{kApple}, {kGreenApple}}));
}

TEST_F(LocalSql, AggregatesAndCasts) {
    SqlQuery q;
    q.SetDatabaseName(dir.path());
    // The condition drops id 3, the one row of type 7. Four rows are left, with 5 as the highest
    // id and 1.5 + 2.25 + 10 + 1 = 14.75 as the sum.
    q.SetSql("select max(id) as maxnumber, count(*) as n, sum(price_sale) as s from Code.dbf where type <> 7");
    EXPECT_EQ(All(q), (Rows{{"5", "4", "14.75"}}));
    q.SetSql("SELECT code, cast(code as int) as NNumber FROM Code ORDER BY NNumber DESC");   // no extension: .dbf
    EXPECT_EQ(All(q)[0], (std::vector<std::string>{"500", "500"}));
    // An aggregate over no rows still returns one row, holding NULL. The field is read directly
    // because All would show that NULL as an empty string.
    q.SetSql("select max(id) as maxnumber from Rests.dbf where Id > 100");
    q.Open();
    EXPECT_TRUE(q.FieldByName("maxnumber").IsNull());
    q.SetSql("SELECT Exp_date FROM Rests.dbf WHERE Id = 1");
    q.Open();
    EXPECT_EQ(q.Field(0).type(), Variant::Type::DateTime);
    EXPECT_EQ(q.Field(0).AsDateTime(), 45000);
}

// Text wider than a character field lives in the memo file; queries read
// and compare it like any text.
TEST_F(LocalSql, MemoTextReadsAndComparesAsText) {
    // The note is 10 + 300 = 310 bytes, longer even than the 256 the field is declared with, and
    // it must come back whole. The empty and the short value check that the same field also holds
    // ordinary text.
    const std::string note = kGreenApple + std::string(300, '.');
    MakeTable(dir.path(), "Card.dbf", {{"code", FieldType::String, 10}, {"user_data", FieldType::String, 256}},
              {{"1", note}, {"2", ""}, {"3", "short"}});
    SqlQuery q;
    q.SetDatabaseName(dir.path());
    q.SetSql("SELECT code, user_data FROM Card.dbf ORDER BY code");
    EXPECT_EQ(All(q), (Rows{{"1", note}, {"2", ""}, {"3", "short"}}));
    // The comparison must cover the full text, since a prefix cut to some field width could also
    // match a different note.
    q.SetSql("SELECT code FROM Card.dbf WHERE user_data = :d");
    q.SetParam("D", Variant(note));
    EXPECT_EQ(All(q), (Rows{{"1"}}));
}

TEST_F(LocalSql, EqualityOnAParameterUsesTheLookup) {
    SqlQuery q;
    q.SetDatabaseName(dir.path());
    q.SetSql("SELECT * FROM Code.dbf WHERE ID = :ID");
    std::string plan;
    // The plan is searched as text for the lookup step. Right answers alone would not show that
    // the lookup is used, as a scan of the table gives the same rows.
    for (const auto& line : q.Plan()) plan += line + "\n";
    EXPECT_NE(plan.find("lookup id"), std::string::npos) << plan;
    // A null code means that no row may be found. The number 3, the text "3" and the float 3.0 all
    // reach id 3, while text that is no number, NULL and an unknown id reach nothing.
    struct {
        Variant id;
        const char* code;
    } cases[] = {{Variant(3), "300"}, {Variant("3"), "300"}, {Variant(3.0), "300"}, {Variant("x"), nullptr},
                 {Variant(), nullptr}, {Variant(99), nullptr}};
    for (const auto& c : cases) {
        // The query is not closed between rounds, so a new value followed by Open has to start it
        // afresh.
        q.SetParam("ID", c.id);
        q.Open();
        if (c.code) {
            ASSERT_FALSE(q.Eof());
            EXPECT_EQ(q.FieldByName("code").AsString(), c.code);
            // Stepping past the match and then expecting the end proves that exactly one row was
            // found.
            q.Next();
        }
        EXPECT_TRUE(q.Eof());
    }
    // A number compared with a text column, and a text with a number.
    q.SetSql("SELECT id FROM Code.dbf WHERE code = :c");
    // Against a text column the integer is compared by its text, so 300 becomes "300" and finds id
    // 3.
    q.SetParam("c", Variant(300));
    EXPECT_EQ(All(q), (Rows{{"3"}}));
    q.SetParam("c", Variant(300.0));
    EXPECT_EQ(All(q), (Rows{}));   // SQLite's text of 300.0 is "300.0"
}

// An equality on an integer field is answered by the lookup alone, with no
// row checked again: it must give what SQLite's own comparison gives, for
// every kind of value, in a join as for a parameter.
TEST_F(LocalSql, IntegerLookupsAnswerAsSqlitesComparison) {
    // The value 3 stands in two records, and neither query has an ORDER BY, so the lookup must
    // return "three" before "again" just as a scan in record order does. The null record must not
    // be found by any value, not even by a NULL parameter.
    MakeTable(dir.path(), "Ids.dbf", {{"n", FieldType::Integer}, {"tag", FieldType::String, 10}},
              {{3, "three"}, {-7, "minus"}, {Variant(), "empty"}, {2147483647, "max"}, {3, "again"}, {0, "zero"}});
    SqlQuery keyed, plain;
    keyed.SetDatabaseName(dir.path());
    plain.SetDatabaseName(dir.path());
    keyed.SetSql("SELECT tag FROM Ids.dbf WHERE n = :V");
    // No lookup: SQLite compares every row, with the column's affinity.
    plain.SetSql("SELECT tag FROM Ids.dbf WHERE CAST(n AS INTEGER) = :V");
    std::string plan;
    for (const auto& line : keyed.Plan()) plan += line + "\n";
    EXPECT_NE(plan.find("lookup n"), std::string::npos) << plan;
    // The values probe the edges of the conversion. Text such as "3" turns into a number under
    // integer affinity, but "3x" stays text and equals no integer, and "" must not pass for 0. The
    // large numbers lie outside the 32-bit range: 1 << 40 cut to its low 32 bits would be 0 and
    // would wrongly find the "zero" record.
    const Variant values[] = {Variant(3),   Variant(3.0),         Variant(3.5),        Variant("3"),
                              Variant(" 3"), Variant("3.0"),      Variant("3x"),       Variant(""),
                              Variant(-7),  Variant(0),           Variant("0"),        Variant(),
                              Variant(2147483647), Variant(2147483648.0), Variant(-2147483648.0),
                              Variant(static_cast<long long>(1) << 40), Variant(1e300)};
    for (const Variant& v : values) {
        keyed.SetParam("V", v);
        plain.SetParam("V", v);
        EXPECT_EQ(All(keyed), All(plain)) << (v.IsNull() ? std::string("null") : v.AsString());
    }
    // A left join on the id: every goods once, with its rest or without.
    SqlQuery join, scan;
    join.SetDatabaseName(dir.path());
    scan.SetDatabaseName(dir.path());
    // The join can look up r.Id by key, while the CAST in the second query hides the column and
    // forces a comparison row by row.
    join.SetSql("SELECT c.code, r.Rest FROM Code.dbf c LEFT JOIN Rests.dbf r ON r.Id = c.id ORDER BY c.code");
    scan.SetSql("SELECT c.code, r.Rest FROM Code.dbf c LEFT JOIN Rests.dbf r ON CAST(r.Id AS INTEGER) = c.id "
                "ORDER BY c.code");
    EXPECT_EQ(All(join), All(scan));
    SqlQuery count;
    count.SetDatabaseName(dir.path());
    // Two goods have a rest and three have none. The left join keeps those three, so the count is
    // 2 + 3 = 5.
    count.SetSql("SELECT COUNT(*) FROM Code.dbf c LEFT JOIN Rests.dbf r ON r.Id = c.id");
    EXPECT_EQ(All(count), (Rows{{"5"}}));
}

TEST_F(LocalSql, UpdateByKeyWritesThroughTheEngine) {
    dbf::Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Code.dbf");
    t.Open();
    // The table stays open on record id 4 while the query changes that same record. The checks
    // below read it without moving first, so they show whether the open table picks up a change
    // made elsewhere.
    ASSERT_TRUE(t.Locate("id", Variant(4)));

    SqlQuery q;
    q.SetDatabaseName(dir.path());
    q.SetSql("UPDATE Code.dbf SET name = :name, price_sale = :price WHERE id = :id");
    q.SetParam("name", Variant(kJuice + " 2"));
    q.SetParam("price", Variant(3.5));
    q.SetParam("id", Variant(4));
    // The result is the number of rows changed, which is one because the key is unique in this
    // table.
    EXPECT_EQ(q.ExecSql(), 1);
    EXPECT_EQ(t.Get("name").AsString(), kJuice + " 2");   // the open table sees it at once
    EXPECT_EQ(t.Get("price_sale").AsFloat(), 3.5);
    EXPECT_EQ(t.Get("code").AsString(), "400");
    // The neighbouring record shows that the update kept to its WHERE.
    ASSERT_TRUE(t.Locate("id", Variant(5)));
    EXPECT_EQ(t.Get("name").AsString(), "Bread");

    // DELETE is refused with an exception when it is executed, not when the text is set, and the
    // table keeps its five records.
    q.SetSql("DELETE FROM Code.dbf WHERE id = 1");
    EXPECT_THROW(q.ExecSql(), ESqlError);
    EXPECT_EQ(t.RecordCount(), 5u);
}

TEST_F(LocalSql, ErrorsNameWhatIsWrongAndTypedTextStaysAValue) {
    SqlQuery q;
    q.SetDatabaseName(dir.path());
    struct {
        const char* sql;
        const char* says;
    } bad[] = {{"SELECT * FROM Missing.dbf", "Missing.dbf"},
               {"SELECT nosuch FROM Code.dbf", "nosuch"},
               {"SELECT * FROM Code.dbf; DELETE FROM Code.dbf", "one statement"},
               {"SELEC * FROM Code.dbf", "syntax"}};
    for (const auto& b : bad) {
        // Setting a bad text must not throw. The error is expected from Open, and an exception
        // from SetSql would escape the try block and fail the test.
        q.SetSql(b.sql);
        try {
            q.Open();
            // Reached only if Open accepted the bad statement.
            ADD_FAILURE() << b.sql;
        } catch (const ESqlError& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
    q.SetSql("SELECT code FROM Code.dbf WHERE name = :n");
    // A name the query does not contain is an error, so a misspelt parameter cannot pass
    // unnoticed.
    EXPECT_THROW(q.SetParam("other", Variant(1)), ESqlError);
    // The text is bound as a value. Were it pasted into the statement, its quotes would end the
    // literal and the OR would return all five codes; as a value it equals no name.
    q.SetParam("n", Variant("x' OR '1'='1"));
    EXPECT_EQ(All(q), (Rows{}));
}

TEST_F(LocalSql, PreparedQuerySeesPostsAndFollowsAReplacedFile) {
    SqlQuery q;
    q.SetDatabaseName(dir.path());
    q.SetSql("SELECT * FROM Rests.dbf WHERE (Id = :id)");
    q.Prepare();
    // The parameter is set once and must hold for each later run in this test, also after the file
    // has been replaced.
    q.SetParam("id", Variant(2));
    EXPECT_EQ(All(q).size(), 0u);
    {
        dbf::Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("Rests.dbf");
        t.Open();
        t.Append();
        t.Set("Id", Variant(2));
        t.Post();
    }
    EXPECT_EQ(All(q).size(), 1u);

    // An import copies a new file over the table (renamed in, or written
    // in place); the prepared query reads the new one.
    MakeTable(dir.path(), "Rests.new", {{"Id", FieldType::Integer}, {"Move", FieldType::Float},
                                        {"Rest", FieldType::Float}, {"Doc_move", FieldType::Float},
                                        {"Exp_date", FieldType::DateTime}},
              {{2, 1.0, 1.0, 0.0, Variant()}, {2, 5.0, 5.0, 0.0, Variant()}});
    // The rename puts a different file under the same name. A handle opened earlier would go on
    // reading the old file, so the query has to notice the change and open the new one, where two
    // records have id 2.
    std::filesystem::rename(dir / "Rests.new", dir / "Rests.dbf");
    EXPECT_EQ(All(q).size(), 2u);
    MakeTable(dir.path(), "Rests.new", {{"Id", FieldType::Integer}, {"Move", FieldType::Float},
                                        {"Rest", FieldType::Float}, {"Doc_move", FieldType::Float},
                                        {"Exp_date", FieldType::DateTime}},
              {{7, 1.0, 1.0, 0.0, Variant()}, {2, 9.0, 9.0, 0.0, Variant()}});
    // Here neither the length nor the file behind the name changes, so those two alone cannot
    // reveal the new content. Only one record has id 2 now, and a stale read would return the two
    // earlier rows.
    WriteBytes(dir / "Rests.dbf", ReadBytes(dir / "Rests.new"));   // same length, in place
    EXPECT_EQ(All(q), (Rows{{"2", "9", "9", "0", ""}}));
}

// The two lists run in parallel: aliased[i] tells whether the table in names[i] is followed by an
// alias.
struct RefCase {
    const char* sql;
    std::vector<std::string> names;
    std::vector<bool> aliased;
};

class TableNames : public ::testing::TestWithParam<RefCase> {};

// Both lists are compared whole, so a missed table, an extra one or a wrong order fails the case.
TEST_P(TableNames, AreFoundWhereverAQueryNamesThem) {
    auto refs = localsql::FindTableRefs(GetParam().sql);
    std::vector<std::string> names;
    std::vector<bool> aliased;
    for (const auto& r : refs) {
        names.push_back(r.name);
        aliased.push_back(r.hasAlias);
    }
    EXPECT_EQ(names, GetParam().names);
    EXPECT_EQ(aliased, GetParam().aliased);
}

// The cases cover what could mislead a plain search for FROM: the word inside a string, a quoted
// identifier and a comment, a subquery whose alias names no table, and the SET after an UPDATE,
// which is no alias. A quoted name comes back without its quotes, and a bare name may start with
// digits.
INSTANTIATE_TEST_SUITE_P(
    Queries, TableNames,
    ::testing::Values(
        RefCase{"SELECT * FROM AddCode.dbf WHERE (code_main = :code_main)", {"AddCode.dbf"}, {false}},
        RefCase{"select a.x from a.dbf a, \"/d/b c.ft\" AS b where a.id=b.id", {"a.dbf", "/d/b c.ft"}, {true, true}},
        RefCase{"SELECT * FROM (SELECT id FROM Code.dbf) s JOIN Rests.dbf ON s.id = Rests.id",
                {"Code.dbf", "Rests.dbf"}, {false, false}},
        RefCase{"SELECT 'FROM x.dbf' AS t, \"from\" FROM goodgroup.dbf -- FROM y.dbf", {"goodgroup.dbf"}, {false}},
        RefCase{"UPDATE Customer.dbf SET name = :n WHERE iid = :iid", {"Customer.dbf"}, {false}},
        RefCase{"SELECT max(Number) as maxnumber from 0012ABCD.ft", {"0012ABCD.ft"}, {false}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace

// A LIKE or an ORDER BY on one text field walks the field's key order. The
// answers must be those of a plain scan (the unary + hides the column from
// the table, so SQLite reads every row and sorts itself), also after the file
// changed under a query that stays prepared.
TEST_F(LocalSql, KeyOrderAnswersAsAPlainScan) {
    MakeTable(dir.path(), "Keys.dbf", {{"id", FieldType::Integer}, {"code", FieldType::String, 10}},
              {{1, "12"}, {2, "120"}, {3, "1234"}, {4, "212"}, {5, "13"}, {6, "012"}, {7, "1_3"}, {8, ""},
               {9, kApple}, {10, "12"}, {11, "12 "}});
    // A pattern with plain text in front can limit the walk to part of the keys: "12%" needs only
    // those starting with 12, and "1_3%" those starting with 1. "%3" has no such start and must
    // look at all of them. "9%" finds nothing until a record is changed to "999" below.
    const char* patterns[] = {"12%", "12", "1_3%", "%3", "", "%", "1\\_%", "\xC2%", "9%", "12 %"};
    SqlQuery keyed, plain;
    keyed.SetDatabaseName(dir.path());
    plain.SetDatabaseName(dir.path());
    keyed.SetSql("SELECT id, code FROM Keys.dbf WHERE code LIKE :P ORDER BY code");
    // The plain query breaks ties by id and the keyed one names no tie-break, so records with
    // equal codes, such as ids 1 and 10, must come from the key order in record order.
    plain.SetSql("SELECT id, code FROM Keys.dbf WHERE +code LIKE :P ORDER BY +code, id");
    auto compare = [&](const char* when) {
        for (const char* p : patterns) {
            keyed.SetParam("P", Variant(std::string(p)));
            plain.SetParam("P", Variant(std::string(p)));
            EXPECT_EQ(All(keyed), All(plain)) << when << " pattern " << p;
        }
    };
    compare("fresh");
    // SQLite reports a TEMP B-TREE step when it sorts rows itself. Its absence shows that the
    // table delivered them in order, which equal answers alone would not prove.
    auto sorts = [](SqlQuery& q) {
        bool sorter = false;
        for (const std::string& step : q.Plan()) sorter = sorter || step.find("TEMP B-TREE") != std::string::npos;
        return sorter;
    };
    EXPECT_FALSE(sorts(keyed)) << "the rows come in key order";
    EXPECT_TRUE(sorts(plain));

    dbf::Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Keys.dbf");
    t.Open();
    // The append adds a key, the edit moves one and the delete takes one away, so a key order
    // built before these changes would now be wrong in three ways.
    t.Append();
    t.Set("id", 12);
    t.Set("code", "1200");
    t.Post();
    ASSERT_TRUE(t.MoveTo(1));
    t.Edit();
    t.Set("code", "999");
    t.Post();
    ASSERT_TRUE(t.MoveTo(3));
    t.Delete();
    compare("after an append, an edit and a delete");

    SqlQuery ordered, sorted;
    ordered.SetDatabaseName(dir.path());
    sorted.SetDatabaseName(dir.path());
    // With no LIKE to narrow it, the walk has to cover the whole table, the empty code included.
    ordered.SetSql("SELECT id FROM Keys.dbf ORDER BY code");
    sorted.SetSql("SELECT id FROM Keys.dbf ORDER BY +code, id");
    EXPECT_EQ(All(ordered), All(sorted));

    // The order is kept for the queries of every screen after: new queries
    // see the table as it is after each change, and while the file is held
    // open and unchanged, a new query's walk answers as a scan does.
    auto fresh = [&](const char* when) {
        // The queries are created anew on each call, so a key order that survives from one call to
        // the next must be held outside them.
        SqlQuery k, p;
        k.SetDatabaseName(dir.path());
        p.SetDatabaseName(dir.path());
        k.SetSql("SELECT id, code FROM Keys.dbf WHERE code LIKE :P ORDER BY code");
        p.SetSql("SELECT id, code FROM Keys.dbf WHERE +code LIKE :P ORDER BY +code, id");
        for (const char* pattern : patterns) {
            k.SetParam("P", Variant(std::string(pattern)));
            p.SetParam("P", Variant(std::string(pattern)));
            EXPECT_EQ(All(k), All(p)) << when << " pattern " << pattern;
        }
    };
    fresh("a new query");
    // Nothing changed since the call before, so this run may use an order already built, and it
    // must give the same answers.
    fresh("a new query again");
    t.Append();
    t.Set("id", 13);
    t.Set("code", "0");
    t.Post();
    fresh("a new query after an append");
    ASSERT_TRUE(t.MoveTo(2));
    t.Delete();
    fresh("a new query after a delete");
    t.Close();
    fresh("a new query with the file closed by everybody else");
}

// Upper(field) LIKE a pattern is tested by the table on its records' own
// bytes before SQLite reads them. Its answers must be what SQLite gives when
// it tests every row itself (the unary + keeps the column from the table):
// Latvian letters in both cases, letters 1257 has no upper case of, blanks,
// '_' over a two-byte letter, wildcards GLOB would read, a pattern with a
// letter 1257 lacks, NULL, and rows deleted or changed under the query.
TEST_F(LocalSql, UpperLikeTestedByTheTableAnswersAsSqlite) {
    MakeTable(dir.path(), "Names.dbf", {{"id", FieldType::Integer}, {"name", FieldType::String, 12}},
              {{1, kApple}, {2, kGreenApple}, {3, kJuice}, {4, kFood}, {5, "a*b?c[d]"}, {6, "  lead"},
               {7, "\xDF" "\xB5" "x"}, {8, ""}, {9, "50% off"}, {10, "a_b"}, {11, "\x81" "odd"}, {12, "\xC2" "b"},
               {13, "abcdefghijkl"}});
    // Upper(name) holds no lower-case Latin letters, so "%bol%" and "ab%" must find nothing.
    // "%IJKL" must match the name that fills all 12 bytes of its field, and "%IJKLM%" must not
    // read on past that field's end.
    const std::vector<std::string> patterns = {
        "%\xC2" "BOL%", "%bol%", "\xC2%", "%ZA\xCF\xD0", "_BOLS", "%A*B?C[D]%", "%[D]", "A*%", "%?%",
        "  L%", "%LEAD", "%", "", "_", "%\xDF%", "%\xB5%", "%X", "50%% OFF", "50_%", "%\\_%", "A_B", "%ODD",
        "_B", "%\xC2_", "%IJKL", "%IJKLM%", "%%%", "__", "\xE2%", "ab%"};
    SqlQuery pushed, plain;
    pushed.SetDatabaseName(dir.path());
    plain.SetDatabaseName(dir.path());
    pushed.SetSql("SELECT id FROM Names.dbf n WHERE Upper(n.name) LIKE :P ORDER BY id");
    plain.SetSql("SELECT id FROM Names.dbf n WHERE Upper(+n.name) LIKE :P ORDER BY id");
    // Without this check the comparison would also pass if the table tested nothing and left the
    // work to SQLite.
    bool tested = false;
    for (const std::string& step : pushed.Plan()) tested = tested || step.find("upper like name") != std::string::npos;
    EXPECT_TRUE(tested) << "the table tests the records";
    auto compare = [&](const char* when) {
        for (const std::string& p : patterns) {
            pushed.SetParam("P", Variant(p));
            plain.SetParam("P", Variant(p));
            EXPECT_EQ(All(pushed), All(plain)) << when << " pattern " << p;
        }
        // A pattern read in UTF-8 with a letter 1257 lacks, and none at all.
        for (const Variant& p : {Variant(std::string("%\xD0\x96%")), Variant()}) {
            pushed.SetParam("P", p);
            plain.SetParam("P", p);
            EXPECT_EQ(All(pushed), All(plain)) << when;
        }
    };
    compare("fresh");
    // The comparisons show only that the two queries agree. This fixed answer catches the case
    // where both are wrong in the same way.
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), [&] {
        pushed.SetParam("P", Variant("%\xC2" "BOL%"));
        std::vector<std::string> ids;
        for (const auto& row : All(pushed)) ids.push_back(row[0]);
        return ids;
    }());

    dbf::Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Names.dbf");
    t.Open();
    ASSERT_TRUE(t.MoveTo(2));
    t.Delete();
    ASSERT_TRUE(t.MoveTo(4));
    t.Edit();
    t.Set("name", "\xE2" "bolu sula");
    t.Post();
    t.Append();
    t.Set("id", 14);
    t.Set("name", "\xC2" "BOLS");
    t.Post();
    // The table is closed before the comparison, and the two queries are still the ones used
    // before the changes, so they must pick the changes up from the file.
    t.Close();
    compare("after a delete, an edit and an append");
}

struct RewriteCase {
    const char* sql;
    const char* rewritten;   // nullptr: stays as written
};

class UpperLikeRewrite : public ::testing::TestWithParam<RewriteCase> {};

// The rewritten text is compared character by character, so a query that must stay as written may
// not lose even a blank.
TEST_P(UpperLikeRewrite, OnlyWhereTheMeaningStays) {
    const std::string sql = GetParam().sql;
    EXPECT_EQ(localsql::RewriteUpperLike(sql), GetParam().rewritten ? GetParam().rewritten : sql);
}

// Whether a rewrite is allowed depends on how tightly the neighbouring operators bind. || binds
// tighter than LIKE, so it would belong to the pattern or to the left side. IS NOT and = share
// LIKE's level and group from the left. The first AND after BETWEEN is part of the BETWEEN, while
// the second joins conditions. A leading NOT binds looser and may stay in front.
INSTANTIATE_TEST_SUITE_P(
    Queries, UpperLikeRewrite,
    ::testing::Values(
        RewriteCase{"SELECT c.Code FROM Code.dbf c WHERE Upper(c.Name) LIKE :NAME AND Coalesce(c.Type, 0) <> :T "
                    "ORDER BY UpperName",
                    "SELECT c.Code FROM Code.dbf c WHERE upper_like(c.Name, :NAME) AND Coalesce(c.Type, 0) <> :T "
                    "ORDER BY UpperName"},
        RewriteCase{"select * from a where x = 1 or upper ( \"na me\" ) like '%A%'",
                    "select * from a where x = 1 or upper_like(\"na me\", '%A%')"},
        RewriteCase{"SELECT * FROM a WHERE NOT Upper(n) LIKE ? ORDER BY n", "SELECT * FROM a WHERE NOT upper_like(n, ?) ORDER BY n"},
        RewriteCase{"SELECT * FROM a WHERE (Upper(n) LIKE :p)", "SELECT * FROM a WHERE (upper_like(n, :p))"},
        RewriteCase{"SELECT * FROM a WHERE Upper(n) LIKE :p ESCAPE '!'", nullptr},
        RewriteCase{"SELECT * FROM a WHERE Upper(n) NOT LIKE :p", nullptr},
        RewriteCase{"SELECT * FROM a WHERE Upper(n) LIKE :p || '%'", nullptr},
        RewriteCase{"SELECT * FROM a WHERE Upper(n) LIKE :p = 0", nullptr},
        RewriteCase{"SELECT * FROM a WHERE 'x' || Upper(n) LIKE :p", nullptr},
        RewriteCase{"SELECT * FROM a WHERE k BETWEEN 0 AND Upper(n) LIKE :p", nullptr},
        RewriteCase{"SELECT * FROM a WHERE k BETWEEN 0 AND 1 AND Upper(n) LIKE :p",
                    "SELECT * FROM a WHERE k BETWEEN 0 AND 1 AND upper_like(n, :p)"},
        RewriteCase{"SELECT * FROM a WHERE k IS NOT Upper(n) LIKE :p", nullptr},
        RewriteCase{"SELECT * FROM a WHERE Upper(Trim(n)) LIKE :p", nullptr},
        RewriteCase{"SELECT * FROM a WHERE Upper(n) LIKE Upper(:p)", nullptr},
        RewriteCase{"SELECT 'WHERE Upper(n) LIKE :p' FROM a", nullptr}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });
