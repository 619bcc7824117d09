// The record importers: small import files and what they leave in the live
// tables, read back through the engine and through local SQL.
#include <gtest/gtest.h>

#include "base/common/helpers.h"
#include "exchange/import/import_data.h"
#include "platform/localsql/localsql.h"
#include "tests/exchange/import/import_fixture.h"

using importtest::Goods;
using importtest::ImportFixture;

namespace {

// One line of the table-driven test. The input goes behind kBase, and rows holds the expected
// records of one table, with the values of columns joined by '|' in record order. A case names a
// single file, so a record type that fills several tables needs a test of its own for the others.
struct RecordCase {
    const char* name;
    std::string input;
    const char* file;
    std::vector<std::string> columns;
    std::vector<std::string> rows;
    // The number of lines the import must refuse. It is checked against both the counter and the
    // reported errors, so a line that is dropped silently or reported twice fails the case.
    int badLines = 0;
};

// Lines every case gets in front: a tax, a supplier and a unit to look up.
const std::string kBase = "86\t1\tA\t21\n88\t3\tSUP3\tSupplier\n85\t1\tkg\t3\n";

// kBase already holds unit 1 as "kg", so the first case replaces an earlier record as well as
// adding a new one. The supplier case gives the fields 1, 0, 2, empty, -1 and 7: only fields 1, 3
// and 6 are above 0, which gives 1 + 4 + 32 = 37. Supplier 3 from kBase has no flag fields and
// gets 0.
std::vector<RecordCase> Cases() {
    // In the own department case the goods lines supply bits 1 and 8 and the 84 lines the rest:
    // A10 keeps 1 and gains 4, giving 5; B11 keeps 8 and gains 2 and 4, giving 14. The 84 lines
    // for department 12 and for goods 99 change nothing and are not counted as bad. In the add-on
    // case goods 99 and an empty quantity are refused, hence two bad lines.
    return {
        {"unit: a later record of the same id wins", "85\t1\tgab\t0\n85\t2\tl\t2\n", "unit.dbf", {"id", "name", "dec"},
         {"1|gab|0", "2|l|2"}},
        {"supplier flags: a bit for every field above 0", "88\t5\tS5\tFive\t1\t0\t2\t\t-1\t7\n", "supplier.dbf",
         {"id", "code", "flags"}, {"3|SUP3|0", "5|S5|37"}},
        {"departments: the same id twice gives two rows; 80 marks the own one",
         "87\t1\t7\tOwn\t11\n87\t1\t8\tOther\t12\n80\t7\t\t1\n80\t8\t\t1\n", "depart.dbf", {"id", "number", "self"},
         {"1|7|1", "1|8|0"}},
        {"goods: every column, tax and supplier looked up, flags 1 0 empty give 2",
         Goods(10, "A10", "2.50", "\t1\t0\t\t\tP\t") + "81\t11\tB11\tB\tB\t0\t0\t9\t99\t20240101\t20241231\t1\t2\t99\t4\n",
         "code.dbf",
         {"id", "code", "name", "check_name", "price_buy", "price_sale", "unit", "tax", "tax_pcnt", "supplier",
          "supplierID", "type", "flags", "@adate_from", "@adate_to"},
         {"10|A10|Name A10|NA10|1.1|2.5|1|1|21|SUP3|3|0|2|0|0",
          "11|B11|B|B|0|0|9||||99|4|0|20240101|20241231"}},
        {"goods: a bad date refuses the whole line", Goods(12, "C12", "9") + "81\t13\tD13\tD\tD\t1\t5\t1\t1\t2024\n",
         "code.dbf", {"code", "price_sale"}, {"C12|9"}, 1},
        {"barcodes: by code, by goods id, several per goods; none found is refused",
         Goods(10, "A10", "1") + "82\t0\t111\tABC\n82\t10\t222\t\n82\t10\t333\t\n82\t55\t444\t\n", "barcode.dbf",
         {"code", "barcode"}, {"ABC|111", "A10|222", "A10|333"}, 1},
        {"add-on codes: an empty price is none, a written 0 is a price",
         Goods(10, "A10", "1") + Goods(11, "B11", "1") + "83\t10\t11\t2\t\n83\t10\t11\t1\t0\n83\t10\t11\t\t1\n83\t10\t99\t1\t1\n",
         "addcode.dbf", {"code_main", "code_add", "quantity", "price", "use_price"}, {"A10|B11|2|0|0", "A10|B11|1|0|1"},
         2},
        {"own department prices: flags keep bits 1 and 8",
         "87\t1\t7\tOwn\t11\n" + Goods(10, "A10", "1", "\t0\t0\t0") + Goods(11, "B11", "1", "\t\t\t1") +
             "84\t10\t11\t3.5\t\t0\n84\t11\t11\t4\t0\t0\t0\n84\t10\t12\t9\n84\t99\t11\t9\n",
         "code.dbf", {"code", "price_sale", "flags"}, {"A10|3.5|5", "B11|4|14"}},
        {"cashiers: hex texts, the card of pass 2 found before its cashier line",
         "91\t12\tKEY\t555\n89\t12\t12\tpw\tAnna\tadmin\t1\t0\tx\t10\tBerzina\n89\t13\t13\n91\t99\tK\t1\n", "sman.dbf",
         {"code", "data"},
         {HexEncodeText("12") + "|" + HexEncodeText("12,pw,Anna,admin,1,0,10,Berzina,555,KEY"),
          HexEncodeText("13") + "|" + HexEncodeText("13,,,,,,,")},
         1},
        {"cashiers: a ',' in a value would shift role and rights, so the line is refused",
         "89\t14\t14\tpa,ss\tEve\tadmin\n89\t15\t15\tpw\tBob\tuser,admin\n", "sman.dbf", {"code"}, {}, 2},
        {"discount cards: empty pays is -1, a customer id that is no number is refused",
         "90\tK1\t001\t5\t\t0\t1\tu\t42\n90\tK2\t002\t0\t0\t1\t0\t\t\n90\tK3\t003\t0\t0\t0\t0\t\tx1\n", "card.dbf",
         {"key", "number", "discount", "pays", "closed", "print", "user_data", "customerid"},
         {"K1|001|5|-1|0|1|u|42", "K2|002|0|0|1|0||0"}, 1},
        {"subclients fill every column in order",
         "101\t1\t2\tC1\tPIN\t20250101\t1\t100\t10\t5\t3\t4\tnote\t1\t16\t77\t1234\tIC\n", "subclients.dbf",
         {"Id", "Idclient", "Code", "Pincode", "@Valid_date", "Active", "Limit_month", "Limit_day", "Limit_check",
          "Price_policy", "Price_policy_c", "Note", "Is_print_bal", "Payments", "idcard", "numbercard", "intcard"},
         {"1|2|C1|PIN|20250101|1|100|10|5|3|4|note|1|16|77|1234|IC"}},
        {"card transactions: one row per record, a card that is no number refused",
         "102\t1234\t12.5\t2\t20240105\n102\t12a\t1\t1\t\n", "tavrin.dbf", {"card", "summ", "type", "@date"},
         {"1234|12.5|2|20240105"}, 1},
        {"actions: for this desk, for every desk, not for another one",
         "93\t1\t7\t20240101\t20240131\t1.5\t1\t0\n93\t2\t0\t\t\t2\t0\t5\n93\t3\t8\t\t\t3\t0\t0\n93\t4\t007\t\t\t3\t0\t0\n",
         "action.dbf", {"id", "system", "@bdate_from", "bpricesale", "bdiscount"},
         {"1|7|20240101|1.5|0", "2|0|0|2|5", "4|7|0|3|0"}},
        {"rules: an ended rule is dropped with its policy items; an open end stays",
         "99\t1\t5\n96\t5\tOpen\t1\t0\t10\t0\t20200101\t\t08:00:00\t\t0\n96\t6\tEnded\t1\t0\t5\t0\t20200101\t20200102\t"
         "\t\t0\n99\t1\t6\n98\t1\tPolicy\t1\t20240101\t\t\t\n",
         "politems.dbf", {"id_policy", "id_rule"}, {"1|5"}},
        {"rules: the dates join their times", "96\t5\tR\t1\t2\t10\t20\t20200101\t20991231\t08:30:00\t23:59:59\t1.25\n",
         "rules.dbf", {"id_rule", "rulename", "r_activity", "rsale_flag", "discount_1", "discount_2", "rdate_from",
                       "rdate_to", "new_price"},
         {"5|R|1|2|10|20|" + platform::Variant::DateTime(platform::EncodeDateTime(2020, 1, 1, 8, 30, 0)).AsString() +
          "|" + platform::Variant::DateTime(platform::EncodeDateTime(2099, 12, 31, 23, 59, 59)).AsString() + "|1.25"}},
        {"rule items and link tables",
         "97\t5\t10\t0\t1\t5\t0\t0\n94\t1\t2\n95\t2\t10\n104\t1\t10\n105\t1\t2\n107\t1\t3\n", "rulesitems.dbf",
         {"id_rule", "id_code", "id_group", "use_rule_set", "discount_1"}, {"5|10|0|1|5"}},
        {"sub-codes: the fields come in another order than the columns", "103\t5\t0.5\t9\t2\n", "subcode.dbf",
         {"id_parent", "norma", "id_child", "quantity"}, {"5|0.5|9|2"}},
        {"bonus rules: the percent is cut toward zero",
         "106\t1\t1\t0\t12.9\t20240101\t\t\t\n106\t2\t0\t1\t-3.7\t\t\t\t20241231\n", "bonusrules.dbf",
         {"id", "active", "type", "pcnt", "@startdate", "@endusedate"}, {"1|1|0|12|20240101|0", "2|0|1|-3|0|20241231"}},
        {"record types: 081, a blank before 81 and 81a are goods; x81 is nothing",
         "081\t1\tA\n 81\t2\tB\n81a\t3\tC\nx81\t4\tD\n", "code.dbf", {"id", "code"}, {"1|A", "2|B", "3|C"}},
    };
}

}  // namespace

// All cases run in one fixture, each import over the tables of the case before. The expected rows
// therefore also show that a full import rebuilds a table. The second cashier case expects no rows
// at all, although the case before it left two cashiers.
TEST_F(ImportFixture, EachRecordTypeFillsItsTable) {
    for (const RecordCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The host outlives the single case. Without this the errors of earlier cases would be
        // added to the count compared below.
        host.errors.clear();
        // The lines of kBase must be part of every file: a full import replaces the tax, supplier
        // and unit tables, so the goods lines could not find their tax 1 and supplier 3 from an
        // earlier case.
        Import(kBase + c.input);
        EXPECT_EQ(Live(c.file, c.columns), c.rows);
        EXPECT_EQ(lastBadLines, c.badLines);
        // Each refused line gives exactly one report, even when the import reads the file in more
        // than one pass.
        EXPECT_EQ(host.errors.size(), static_cast<size_t>(c.badLines));
        EXPECT_FALSE(exchangetest::Exists(exchange + "/Rec")) << "the import file is deleted once read";
    }
}

// The same five link lines stand in the case "rule items and link tables", which looks only at
// rulesitems.dbf. Here each line is followed into its own table, where the two numbers must land
// in the right columns and not swapped.
TEST_F(ImportFixture, GroupAndBonusLinkTablesAreFilled) {
    Import("94\t1\t2\n95\t2\t10\n104\t1\t10\n105\t1\t2\n107\t1\t3\n");
    EXPECT_EQ(Live("group.dbf", {"id_parent", "id_child"}), std::vector<std::string>{"1|2"});
    EXPECT_EQ(Live("goodgroup.dbf", {"id_child", "id_unit"}), std::vector<std::string>{"2|10"});
    EXPECT_EQ(Live("bonusitems.dbf", {"id", "idcode"}), std::vector<std::string>{"1|10"});
    EXPECT_EQ(Live("bonusgroup.dbf", {"id", "idgroup"}), std::vector<std::string>{"1|2"});
    EXPECT_EQ(Live("bonususe.dbf", {"id", "idgroup"}), std::vector<std::string>{"1|3"});
}

// The order of a tax comes either from its place in the file or from the rates enabled at the
// host. The two imports show one way each.
TEST_F(ImportFixture, TaxOrderFollowsTheEnabledRates) {
    Import("86\t4\tx\t5\n86\t7\tx\t12\n");
    EXPECT_EQ(Live("tax.dbf", {"id", "percent", "order"}), (std::vector<std::string>{"4|5|1", "7|12|2"}))
        << "without enabled rates the order is the record number";

    // The rates are in hundredths of a percent and the key is the order: 21 percent matches 2100
    // and gets order 1, 12 percent matches 1200 and gets order 2.
    host.taxEnabled = {{1, 2100}, {2, 1200}};
    // The 5 percent tax matches no enabled rate and gets no row. Tax 7 comes twice and still gives
    // one row. The rows stay in the order of the file, so order 2 comes before order 1.
    Import("86\t4\tx\t5\n86\t7\tx\t12\n86\t8\tx\t21\n86\t7\tx\t12\n");
    EXPECT_EQ(Live("tax.dbf", {"id", "percent", "order"}), (std::vector<std::string>{"7|12|2", "8|21|1"}));
}

TEST_F(ImportFixture, BadLinesAreReportedWithTheirNumberAndLeaveNoHalfRow) {
    // Line 3 fails in pass 2 after its price was read: no goods at price 0.
    Import(Goods(1, "A", "5") + "85\t1\tkg\t3\n" + "81\t2\tB\tB\tB\t1\t7\t1\t1\t20241301\n" + Goods(3, "C", "6"));
    EXPECT_EQ(Live("code.dbf", {"code", "price_sale"}), (std::vector<std::string>{"A|5", "C|6"}));
    ASSERT_EQ(host.errors.size(), 1u);
    // Lines are counted from 1 over the whole file, whatever their record type: goods, unit, then
    // the bad goods line as number 3.
    EXPECT_EQ(host.errors[0].first, "TImportData::Import at line 3");
    // The text must name the refused value, here a date with month 13, so that the line can be
    // found in the source data.
    EXPECT_NE(host.errors[0].second.find("20241301"), std::string::npos);
}

TEST_F(ImportFixture, ALineWithoutARecordTypeIsReportedOnce) {
    Import(Goods(1, "A", "5") + "99999999999\t1\n");
    EXPECT_EQ(Live("code.dbf", {"code"}), std::vector<std::string>{"A"});
    EXPECT_EQ(ErrorSources(),
              std::vector<std::string>{"TImportData::Import search edit/append attribute at line 2"});
}

// The third line ends in text that would be a valid unit record by itself. A reader that cut the
// line at its buffer size and went on with the remainder could import unit 8 from it.
TEST_F(ImportFixture, AnOverlongLineIsOneBadLineNotTwoRecords) {
    const std::string name(600, 'n');
    Import(Goods(1, "A", "5") + "81\t2\tB\t" + name + "\t\t\t\n85\t9\t" + std::string(520, 'u') + "85\t8\tkg\t1\n");
    EXPECT_EQ(Live("code.dbf", {"code"}), std::vector<std::string>{"A"});
    // Neither unit 9, whose name is too long, nor unit 8 from the tail may appear.
    EXPECT_EQ(Live("unit.dbf", {"id"}), std::vector<std::string>{});
    EXPECT_EQ(ErrorSources(), (std::vector<std::string>{"TImportData::Import at line 2",
                                                        "TImportData::Import at line 3"}));
}

// A file without one usable record must not count as a full import, because that would replace the
// goods, barcodes and cashiers with empty tables. The first import puts one row in each so that a
// loss would show.
TEST_F(ImportFixture, AnEmptyOrRecordlessFileNeverEmptiesTheLiveTables) {
    Import(Goods(1, "A", "5") + "82\t1\t4750001\t\n89\t1\t1\tpw\n");
    // The rows before the bad files are the reference. Every text below must leave them as they
    // are.
    const auto goods = Live("code.dbf", {"code", "price_sale"});
    // The texts are an empty file, blank lines, a lone 100, which marks an incremental import but
    // brings no data, lines of unknown types, and one overlong line.
    for (const std::string& text : {std::string(), std::string("\n\n"), std::string("100\n"),
                                    std::string("11\tx\n71\ty\nnot a record\n"), std::string(700, 'x')}) {
        // Only the first 20 characters go into the trace, as the last text is 700 long.
        SCOPED_TRACE(text.substr(0, 20));
        host.errors.clear();
        Import(text);
        EXPECT_EQ(Live("code.dbf", {"code", "price_sale"}), goods);
        EXPECT_EQ(Live("barcode.dbf", {"barcode"}), std::vector<std::string>{"4750001"});
        EXPECT_EQ(Live("sman.dbf", {"code"}).size(), 1u);
        ASSERT_FALSE(host.errors.empty());
        // Bad lines may be reported first, so the last error is the one to look at. Its source has
        // no line number because it concerns the whole file.
        EXPECT_EQ(host.errors.back().first, "TImportData::Import");
    }
}

// The record 100 makes the import incremental. It stands at the end of the second file and still
// governs the lines before it: the unit and the cashier there are ignored.
TEST_F(ImportFixture, IncrementalImportChangesGoodsAndBarcodesOnly) {
    Import("86\t1\tA\t21\n85\t1\tkg\t3\n89\t1\t1\tpw\n" + Goods(1, "A", "5") + Goods(2, "B", "6") +
           "82\t1\t111\t\n82\t2\t222\t\n82\t2\t223\t\n");
    const auto units = Live("unit.dbf", {"id", "name"});
    const auto cashiers = Live("sman.dbf", {"code", "data"});
    // This file has no tax line. New goods C must get its 21 percent from the live tax table. The
    // barcode lines have goods id 0 and are matched by the code in their last field.
    Import("85\t2\tl\t0\n89\t2\t2\n" + Goods(2, "B", "7.5") + Goods(3, "C", "8") + "82\t0\t999\tB\n82\t0\t333\tC\n100\n");
    // Goods A is not in the second file and stays, B gets its new price, and C is added.
    EXPECT_EQ(Live("code.dbf", {"code", "price_sale", "tax_pcnt"}),
              (std::vector<std::string>{"A|5|21", "B|7.5|21", "C|8|21"}));
    // The first barcode row of a goods code is replaced, new codes get one.
    EXPECT_EQ(Live("barcode.dbf", {"code", "barcode"}),
              (std::vector<std::string>{"A|111", "B|999", "B|223", "C|333"}));
    EXPECT_EQ(Live("unit.dbf", {"id", "name"}), units);
    EXPECT_EQ(Live("sman.dbf", {"code", "data"}), cashiers);
}

// Customers are kept by id over all imports, unlike tables that each full import builds anew. The
// two lines for id 5 give one customer with the values of the later one, while ids 0 and -1 are
// refused.
TEST_F(ImportFixture, CustomersAreUpdatedInPlaceAndKeptByLaterImports) {
    Import("92\t5\tC5\tFirst\tLV1\tRiga\t2\t100.5\t1\t20251231\t1\tm\t3\t7.5\n"
           "92\t5\tC5\tSecond\tLV1\tRiga\t2\t50\t1\t\t0\tm\t\t\n"
           "92\t0\tC0\tNo id\n92\t-1\tCm\tNegative\n");
    EXPECT_EQ(Live("Customer.dbf", {"id", "code", "name", "credrest", "cred_active", "pol_active"}),
              std::vector<std::string>{"5|C5|Second|50|1|0"});
    // The bonus table takes one row per line, even for the same customer. Empty rule and rest
    // fields are stored as 0.
    EXPECT_EQ(Live("bonusclients.dbf", {"idclient", "idrule", "bonusrest"}),
              (std::vector<std::string>{"5|3|7.5", "5|0|0"}));
    EXPECT_EQ(ErrorSources(), (std::vector<std::string>{"TImportData::Import at line 3",
                                                        "TImportData::Import at line 4"}));

    // A full import without customer lines leaves Customer.dbf alone but leaves bonusclients.dbf
    // empty.
    Import(Goods(1, "A", "1"));
    EXPECT_EQ(Live("Customer.dbf", {"id", "name"}), std::vector<std::string>{"5|Second"});
    EXPECT_TRUE(Live("bonusclients.dbf", {"idclient"}).empty());
}

// The hook gets the rest of a goods line and hands it to ImportProfileRestField. Without the flag
// the rests come from the file; with it, only goods that have no rest yet take theirs.
TEST_F(ImportFixture, TheStockRestHookKeepsKnownRestsWhileTheFlagIsSet) {
    host.codeTail = [](TImportData& run, std::string_view rest, int32_t id) {
        return run.ImportProfileRestField(rest, id);
    };
    const std::string tail = "\t\t\t\t\t";   // flags, field 18, then the rest at 19
    Import(Goods(1, "A", "1", tail + "12.5\t") + Goods(2, "B", "1", tail + "3\t"));
    EXPECT_EQ(Live("Rests.dbf", {"Id", "Rest", "Move", "Doc_move"}), (std::vector<std::string>{"1|12.5|0|0", "2|3|0|0"}));

    host.restImportFlag = true;
    Import(Goods(1, "A", "1", tail + "99\t") + Goods(3, "C", "1", tail + "4\t"));
    // Goods 1 keeps 12.5 although the file says 99, goods 2 keeps its 3 though it is missing from
    // the file, and the new goods 3 gets 4.
    EXPECT_EQ(Live("Rests.dbf", {"Id", "Rest"}), (std::vector<std::string>{"1|12.5", "2|3", "3|4"}));
}

// The join goes over the goods code, though the barcode lines named only the goods id. It works
// because the import writes the code it looked up into each barcode row.
TEST_F(ImportFixture, ImportedTablesReadThroughLocalSql) {
    Import("86\t1\tA\t21\n" + Goods(1, "A1", "2.5") + Goods(2, "B2", "3") + "82\t1\t4750001\t\n82\t2\t4750002\t\n");
    platform::SqlQuery q;
    q.SetDatabaseName(data);
    q.SetSql("SELECT c.code, c.price_sale, b.barcode FROM Code.dbf c JOIN Barcode.dbf b ON b.code = c.code "
             "WHERE c.tax_pcnt = :RATE ORDER BY b.barcode");
    // The rate is bound as an integer and must compare equal to the stored percent.
    q.SetParam("RATE", 21);
    q.Open();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next())
        rows.push_back(q.Field(0).AsString() + "|" + q.Field(1).AsString() + "|" + q.Field(2).AsString());
    EXPECT_EQ(rows, (std::vector<std::string>{"A1|2.5|4750001", "B2|3|4750002"}));
}

TEST_F(ImportFixture, TablesOpenedByTheirLookUpsSeeTheNewFilesAfterAnImport) {
    Import("87\t1\t5\tFirst\t0\n102\t100\t1\t1\t\n");
    // These two lookups open their tables, so the next import replaces files that are in use.
    ASSERT_TRUE(da.Depart->LocateNumber("5"));
    ASSERT_TRUE(da.TavrinDkOffline->FindCard("100"));
    Import("87\t2\t6\tSecond\t0\n102\t200\t2\t1\t\n");
    // The old number must be gone as well: finding it would mean that the table still reads the
    // replaced file or an old lookup.
    EXPECT_FALSE(da.Depart->LocateNumber("5"));
    EXPECT_TRUE(da.Depart->LocateNumber("6"));
    EXPECT_FALSE(da.TavrinDkOffline->FindCard("100"));
    EXPECT_TRUE(da.TavrinDkOffline->FindCard("200"));
    // The goods base is open again on the new files.
    EXPECT_TRUE(da.IsCodeBaseOpen());
}
