/*
 * Drives the goods lookup form without a user: tables are written into a temporary folder, the
 * form is built over them, and numbered commands go in through ProcessKey. Results are read back
 * from the selected code, the panel texts and the list model, while a recording host and a dialog
 * answerer collect what the form sends outwards. The rig owns the application, folder, goods table
 * and host that the forms point to, so it has to outlive them. Rests from a central source arrive
 * later, and those tests run an event loop until the form signals the refresh.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTableView>
#include <atomic>
#include <future>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/catalogue/messages.h"
#include "data/base_table.h"
#include "data/tables/code.h"
#include "data/tables/import_layouts.h"
#include "platform/dbf/dbf.h"
#include "platform/localsql/localsql.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "screens/goods_lookup/form_select_code.h"
#include "screens/goods_lookup/goods_model.h"
#include "screens/goods_lookup/goods_query.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/temp_folder.h"

namespace {

using Record = std::vector<std::pair<const char*, platform::Variant>>;

// Turns UTF-8 literals into code page 1257, so Latvian letters in the table rows, the typed
// filters and the expected panel texts all have the same bytes.
std::string L(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// Creates one table in the folder and fills it. The name has to be one FindImportLayout knows,
// because the layout supplies both the file name and the field definitions. An empty record list
// still leaves a table with no rows.
void Deliver(const std::string& folder, const char* name, const std::vector<Record>& records) {
    const TTableLayout* layout = FindImportLayout(name);
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(layout->fileName);
    DefineTableFields(t, layout->fields, layout->count);
    t.CreateTable();
    t.Open();
    for (const Record& record : records) {
        t.Append();
        // Only the fields named in the record are set; the others stay as Append left them.
        for (const auto& [field, value] : record) t.Set(field, value);
        t.Post();
    }
    t.Close();
}

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both are static
// here rather than locals of a test.
int argc = 1;
char name[] = "screens_test";
char* argv[] = {name, nullptr};

// Stands in for the screen's controller and keeps each request, so a test can check what was asked
// and how often.
class RecordingHost : public TSelectCodeHost {
public:
    void RequestAllRests() override { ++allRests; }
    void ProcessKey(int command, const std::string& text) override { keys.emplace_back(command, text); }
    // The rest request has to carry this id: SelectedRestDoesNotHoldTheWindow expects the pair of
    // goods id 1 and shop "7".
    std::string OwnDepartmentId() override { return "7"; }
    void PrintLabel(const std::string& name, const std::string& barcode, const std::string& price) override {
        // The parts are joined into one string so that a label compares in one step, for example
        // "Siers|4750000000012|3.00".
        labels.push_back(name + "|" + barcode + "|" + price);
    }
    std::vector<std::string> labels;
    int allRests = 0;
    std::vector<std::pair<int, std::string>> keys;
};

// Answers only when the test lets it, as a slow central database would; then
// writes the rest into the local table as the real rests layer does.
class HeldRestSource : public TSelectedRestSource {
public:
    // The folder must be the rig's own, since the answer is appended to the Rests.dbf that the rig
    // has already created there.
    explicit HeldRestSource(std::string folder) : folder_(std::move(folder)) {}
    void GetCodeRest(int32_t goodsId, const std::string& shopId) override {
        // Counted before the wait, so a request shows up in calls even while its answer is still
        // held back.
        ++calls;
        asked = {goodsId, shopId};
        // Blocks the calling thread until the test sets the promise. The test does that from the
        // window's thread, so the form has to call this from another one. A promise gives out its
        // future once, so one object can serve a single request.
        release.get_future().wait();
        platform::dbf::Table t;
        t.SetDatabaseName(folder_);
        t.SetTableName("Rests.dbf");
        t.Open();
        t.Append();
        t.Set("Id", goodsId);
        // Rest and Move are added up in the list: 42.5 and -0.5 are shown as "42.00".
        t.Set("Rest", 42.5);
        t.Set("Move", -0.5);
        t.Post();
    }
    std::promise<void> release;
    std::pair<int32_t, std::string> asked;
    // Atomic because it is raised on the thread that asks for the rest and read on the test's
    // thread.
    std::atomic<int> calls{0};

private:
    std::string folder_;
};

// Members are built from top to bottom and destroyed in reverse: the application exists before
// anything that needs it, and the goods table goes before the folder that holds its files.
struct LookupRig {
    QApplication app{argc, argv};
    tillant::testing::TempFolder dir;
    TZirCode goods;
    RecordingHost host;
    ScopedDialogAnswerer dialogs;

    // Each row is id, code, name and price; each barcode entry is the barcode and the code of its
    // goods.
    explicit LookupRig(std::vector<std::tuple<int, std::string, std::string, double>> rows,
                       std::vector<std::pair<std::string, std::string>> barcodes = {}) {
        std::vector<Record> code;
        // The id 99 is special: that goods gets type 5, the value the tests pass as FuelType, and
        // the others get type 0. Rows that must not be fuel have to avoid that id.
        for (auto& [id, c, name, price] : rows)
            code.push_back({{"id", id}, {"code", c}, {"name", name}, {"check_name", name}, {"price_sale", price},
                            {"unit", 1}, {"type", id == 99 ? 5 : 0}});
        Deliver(dir.path(), "Code.dbf", code);
        std::vector<Record> bc;
        for (auto& [b, c] : barcodes) bc.push_back({{"barcode", b}, {"code", c}});
        Deliver(dir.path(), "Barcode.dbf", bc);
        Deliver(dir.path(), "Unit.dbf", {{{"id", 1}, {"name", "gab"}, {"dec", 0}}});
        // Delivered empty because the table must exist: HeldRestSource opens it and appends
        // without creating it.
        Deliver(dir.path(), "Rests.dbf", {});
        // Opened last, when the delivered tables are complete on disk.
        goods.Open(dir.path());
    }

    // The peers are plain pointers into the rig, so a form must be destroyed before it. Without a
    // rests argument the form has no central source to ask.
    std::unique_ptr<TFormSelectCode> Form(TGoodsListSettings s = {}, TSelectedRestSource* rests = nullptr) {
        TFormSelectCode::Peers peers;
        peers.goods = &goods;
        peers.host = &host;
        peers.rests = rests;
        return std::make_unique<TFormSelectCode>(s, dir.path(), peers);
    }
};

// Lists the codes in display order. The model reads its rows in batches, so the rest is fetched
// first. This changes the model, and a test of partial reading has to look at rowCount before
// calling it.
std::vector<std::string> Codes(const TFormSelectCode& form) {
    std::vector<std::string> out;
    form.Model()->FetchAll();
    for (int i = 0; i < form.Model()->rowCount(); ++i) out.push_back(form.Model()->Code(i));
    return out;
}

// Six goods given out of order; by code they sort as 012, 12, 120, 1234, 13, 212, and the row
// numbers in the tests rely on that. The rig is returned as a temporary built directly in the
// caller's variable, which is needed because a QApplication can be neither copied nor moved.
LookupRig CodeRig() {
    return LookupRig({{1, "12", "Maize", 0.5},
                      {2, "120", "Piens", 0.8},
                      {3, "1234", "Sviests", 1.9},
                      {4, "212", "Siers", 3.0},
                      {5, "13", "Kefīrs", 0.7},
                      {6, "012", "Ūdens", 0.4}},
                     {{"4750000000012", "212"}, {"4750000000029", "12"}});
}

}  // namespace

// Builds the query for a code filter and for a name filter from the same text and looks for that
// text in the SQL.
TEST(GoodsQuery, TypedTextNeverEntersTheQueryText) {
    const std::string hostile = "%' OR 1=1 --";
    for (int profile : {0, 1, 4}) {
        TGoodsListSettings s;
        s.Profile = profile;
        s.FuelType = 5;
        TGoodsQuery byCode = BuildGoodsQuery(s, hostile, "");
        TGoodsQuery byName = BuildGoodsQuery(s, "", hostile);
        EXPECT_EQ(byCode.sql.find("OR 1=1"), std::string::npos);
        EXPECT_EQ(byName.sql.find("OR 1=1"), std::string::npos);
        // Two different code filters must give identical SQL, which could not hold if any part of
        // the typed text were written into it.
        EXPECT_EQ(byCode.sql, BuildGoodsQuery(s, "12", "").sql) << "the text depends on the filter kind only";
    }
}

TEST(GoodsLookup, CodeFilterListsPrefixInCodeOrderAndOskelTheCodeItself) {
    LookupRig rig = CodeRig();
    auto form = rig.Form();
    // Command 112 filters by code. 012 and 212 contain "12" too, but not at the start, so they
    // stay out.
    form->ProcessKey(112, "12");
    EXPECT_EQ(Codes(*form), (std::vector<std::string>{"12", "120", "1234"}));
    EXPECT_EQ(form->PanelText(1), platform::Format(MessageText("SelectCodeFilterOnCode"), {std::string("12")}));
    // The position counts from 1: the first of the three rows is selected after filtering.
    EXPECT_EQ(form->PanelText(0), platform::Format(MessageText("ShowTablePosition"), {1, 3}));

    TGoodsListSettings oskel;
    // With profile 4 the filter is an exact match, so "12" no longer brings 120 and 1234.
    oskel.Profile = 4;
    auto exact = rig.Form(oskel);
    EXPECT_TRUE(Codes(*exact).empty()) << "the Oskel list waits for a filter";
    exact->ProcessKey(112, "12");
    EXPECT_EQ(Codes(*exact), (std::vector<std::string>{"12"}));

    // Quotes and wildcards typed by the cashier are only ever a pattern.
    form->ProcessKey(112, "%'");
    EXPECT_TRUE(Codes(*form).empty());
    // An empty text removes the filter and brings all six goods back.
    form->ProcessKey(112, "");
    EXPECT_EQ(Codes(*form).size(), 6u);
}

TEST(GoodsLookup, NameFilterIgnoresLetterCaseOfLatvianLetters) {
    LookupRig rig({{1, "30", L("ŠOKOLĀDE tumšā"), 2.0},
                   {2, "10", L("šokolāde balta"), 2.1},
                   {3, "20", L("Šokolāde balta"), 2.1},
                   {4, "40", L("Piens"), 0.8},
                   {5, "50", L("sokolade bez garumzīmēm"), 1.0}});
    auto form = rig.Form();
    // Command 114 filters by a part of the name. Case is ignored but accents are not, so
    // "sokolade" does not match. Codes 10 and 20 have the same upper-cased name and are ordered by
    // code; "TUMŠĀ" sorts after "BALTA", which puts 30 last.
    form->ProcessKey(114, L("šokolā"));
    // Ordered by the upper-cased name, then by code.
    EXPECT_EQ(Codes(*form), (std::vector<std::string>{"10", "20", "30"}));
    // The panel repeats the filter as it was typed, not its upper-cased form.
    EXPECT_EQ(form->PanelText(1), platform::Format(MessageText("SelectCodeFilterOnName"), {L("šokolā")}));
    form->ProcessKey(114, L("ŪDENS' --"));
    EXPECT_TRUE(Codes(*form).empty());
}

// Over a large goods base the name search must not hand every goods to the
// SQL engine: the goods table tests the names itself, with or without the
// rests joined and the fuel left out.
TEST(GoodsLookup, NameSearchIsTestedByTheGoodsTable) {
    LookupRig rig = CodeRig();
    for (int profile : {0, 1, 2}) {
        TGoodsListSettings s;
        s.Profile = profile;
        s.FuelType = 5;
        const TGoodsQuery query = BuildGoodsQuery(s, "", "maiz");
        platform::SqlQuery q;
        q.SetDatabaseName(rig.dir.path());
        q.SetSql(query.sql);
        std::string plan;
        // The steps are joined into one text, so the phrase is found whichever step of the plan
        // holds it, and the whole plan is printed on a failure.
        for (const std::string& step : q.Plan()) plan += step + "; ";
        EXPECT_NE(plan.find("upper like name"), std::string::npos) << plan;
    }
}

TEST(GoodsLookup, BarcodeFindsGoodsOnlyInsideTheFilter) {
    LookupRig rig = CodeRig();
    auto form = rig.Form();
    form->ProcessKey(112, "12");
    // Moves from 12 to 120, so that a selection left alone can be told from one reset to the first
    // row.
    form->ProcessKey(107, "");
    form->ProcessKey(7, "4750000000012");   // goods 212: outside "12*"
    EXPECT_EQ(form->PanelText(1), platform::Format(MessageText("CodeNotInFilter"),
                                                   {std::string("4750000000012"), std::string("212")}));
    EXPECT_EQ(form->GetSelectedCode(), "120") << "the list and selection stay";
    EXPECT_EQ(Codes(*form).size(), 3u);

    // Command 113 also looks up a barcode; one that no goods has is reported in the same panel.
    form->ProcessKey(113, "999");
    EXPECT_EQ(form->PanelText(1), platform::Format(MessageText("BarcodeNotFound"), {std::string("999")}));

    // This barcode belongs to 12, which is inside the filter: the selection moves there and the
    // panel goes back from the error to the filter text.
    form->ProcessKey(7, "4750000000029");
    EXPECT_EQ(form->GetSelectedCode(), "12");
    EXPECT_EQ(form->PanelText(1), platform::Format(MessageText("SelectCodeFilterOnCode"), {std::string("12")}));

    TGoodsListSettings oskel;
    oskel.Profile = 4;
    auto exact = rig.Form(oskel);
    // The profile 4 list is empty until it is filtered, so a scan cannot be refused as outside the
    // filter and sets the filter itself.
    exact->ProcessKey(7, "4750000000012");
    EXPECT_EQ(exact->GetSelectedCode(), "212") << "the Oskel list is refiltered to the scanned goods";
}

TEST(GoodsLookup, MovesStopShortOfEitherEnd) {
    LookupRig rig = CodeRig();
    auto form = rig.Form();
    form->ProcessKey(107, "");
    form->ProcessKey(107, "");
    EXPECT_EQ(form->SelectedRow(), 2);
    // From row 2 this would reach row 12, while the last of the six is row 5. The move is refused
    // as a whole, not shortened to the end.
    form->MoveRow(10);
    EXPECT_EQ(form->SelectedRow(), 2) << "a page past the end leaves the selection";
    // 2 - 3 gives -1, before the first row, and is refused in the same way.
    form->MoveRow(-3);
    EXPECT_EQ(form->SelectedRow(), 2);
    // Command 111 jumps to the last row and 110 to the first, in code order 212 and 012.
    form->ProcessKey(111, "");
    EXPECT_EQ(form->GetSelectedCode(), "212");
    form->ProcessKey(110, "");
    EXPECT_EQ(form->GetSelectedCode(), "012");
}

TEST(GoodsLookup, RowsAreFetchedAsTheyAreNeeded) {
    std::vector<std::tuple<int, std::string, std::string, double>> rows;
    // Three full batches and a part of a fourth, so the last fetch is a short one.
    for (int i = 0; i < 3 * TGoodsLookupModel::kBatch + 7; ++i) {
        char code[16];
        // Padding to six digits makes text order equal number order, so code "000450" stands in
        // row 450.
        std::snprintf(code, sizeof code, "%06d", i);
        rows.emplace_back(i + 1, code, "Prece", 1.0);
    }
    LookupRig rig(rows);
    auto form = rig.Form();
    EXPECT_EQ(form->Model()->rowCount(), TGoodsLookupModel::kBatch);
    EXPECT_TRUE(form->Model()->canFetchMore({}));
    EXPECT_EQ(form->Model()->LocateCode("000450"), 450);
    // Locating a code reads on past the first batch but does not read the list to its end.
    EXPECT_LT(form->Model()->rowCount(), int(rows.size()));
    // The last row can only be selected once every row is read, so the model is complete
    // afterwards.
    form->ProcessKey(111, "");
    EXPECT_EQ(form->Model()->rowCount(), int(rows.size()));
    EXPECT_EQ(form->SelectedRow(), int(rows.size()) - 1);
    EXPECT_EQ(form->PanelText(0), platform::Format(MessageText("ShowTablePosition"), {int(rows.size()), int(rows.size())}));
}

// The position panel counts every data row of the list from the moment it
// shows, before the rows past the first screen are read.
TEST(GoodsLookup, ThePositionCountsEveryDataRowOfTheList) {
    std::vector<std::tuple<int, std::string, std::string, double>> rows;
    for (int i = 0; i < 3 * TGoodsLookupModel::kBatch + 7; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "%06d", i);
        // Ids start at 1000 so that no ordinary goods gets the id 99, which the rig turns into
        // fuel. Names alternate, and even numbers get the chocolate.
        rows.emplace_back(1000 + i, code, i % 2 ? L("Piens") : L("Šokolāde"), 1.0);
    }
    rows.emplace_back(99, "999999", "Degviela 95", 1.5);   // fuel (type 5)
    LookupRig rig(rows);
    // Two rest rows for one goods: the list holds that goods twice.
    Deliver(rig.dir.path(), "Rests.dbf",
            {{{"Id", 1005}, {"Rest", 1.0}, {"Move", 0.0}}, {{"Id", 1005}, {"Rest", 2.0}, {"Move", 0.0}}});
    // Counts the goods, the fuel included, but not the second rest row of goods 1005.
    const int all = int(rows.size());
    TGoodsListSettings plain, fuel, restControl;
    fuel.Profile = 1;
    fuel.FuelType = 5;
    restControl.RestControl = 1;
    struct Case {
        const char* what;
        TGoodsListSettings settings;
        int key;
        std::string text;
        int expected;
    };
    // The prefix "0001" covers 000100 to 000199, which is 100 codes. Profile 1 drops the fuel row
    // and gains the doubled goods, so the count is unchanged, while RestControl keeps the fuel and
    // gains one. Key 0 means that no filter is sent.
    const std::vector<Case> cases = {
        {"every goods", plain, 0, "", all},
        {"a code prefix", plain, 112, "0001", 100},
        {"a part of the name", plain, 114, L("šokolā"), all / 2},
        {"fuel left out, one goods twice", fuel, 0, "", all},
        {"with the rests joined", restControl, 0, "", all + 1},
        {"nothing found", plain, 112, "x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto form = rig.Form(c.settings);
        if (c.key) form->ProcessKey(c.key, c.text);
        // Checked before Codes reads the whole list, as the count has to be right from the start.
        // An empty list shows position 0 of 0.
        EXPECT_EQ(form->PanelText(0), platform::Format(MessageText("ShowTablePosition"), {c.expected ? 1 : 0, c.expected}));
        EXPECT_EQ(form->Model()->TotalRows(), c.expected);
        EXPECT_EQ(int(Codes(*form).size()), c.expected);
    }
}

// A list the query sorts whole is counted by reading it while it is short,
// and by the count query when it is long: it is never read whole for that.
TEST(GoodsLookup, ALongListInNameOrderIsCountedWithoutReadingItWhole) {
    std::vector<std::tuple<int, std::string, std::string, double>> rows;
    // Long enough that more than kCountByReading rows remain after the first batch, even without
    // the one row the filter drops.
    for (int i = 0; i < TGoodsLookupModel::kBatch + TGoodsLookupModel::kCountByReading + 50; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "%06d", i);
        // A single different name gives the same table a one-row list for the short case below.
        rows.emplace_back(1000 + i, code, i == 7 ? "Siers" : "Piens", 1.0);
    }
    LookupRig rig(rows);
    auto form = rig.Form();
    form->ProcessKey(114, "PIENS");
    const int all = int(rows.size()) - 1;
    EXPECT_EQ(form->Model()->TotalRows(), all);
    // The total is known although not every row has been read.
    EXPECT_LT(form->Model()->rowCount(), all);
    EXPECT_EQ(form->PanelText(0), platform::Format(MessageText("ShowTablePosition"), {1, all}));
    form->ProcessKey(114, "siers");
    EXPECT_EQ(form->Model()->TotalRows(), 1);
    EXPECT_TRUE(form->Model()->Complete());
}

TEST(GoodsLookup, WedgeLineGoesToTheControllerOnlyWhole) {
    LookupRig rig = CodeRig();
    auto form = rig.Form();
    for (char c : std::string("4750000000012")) form->WedgeKey(c);
    form->WedgeKey('\r');
    // The finished line goes to the host as command 7 without its Enter; the form does not look
    // the barcode up itself.
    ASSERT_EQ(rig.host.keys.size(), 1u);
    EXPECT_EQ(rig.host.keys[0], std::make_pair(7, std::string("4750000000012")));

    // 41 characters, then a 42nd: the line is dropped, and so is the Enter after it.
    for (int i = 0; i < 42; ++i) form->WedgeKey('1');
    form->WedgeKey('\r');
    EXPECT_EQ(rig.host.keys.size(), 1u);

    // A line not ended within two ticks is dropped.
    for (char c : std::string("123")) form->WedgeKey(c);
    EXPECT_TRUE(form->WedgeTimerActive());
    // The ticks are called directly, so the test does not depend on real time.
    form->WedgeTick();
    form->WedgeTick();
    EXPECT_FALSE(form->WedgeTimerActive());
    form->WedgeKey('\r');
    EXPECT_EQ(rig.host.keys.size(), 1u);
}

TEST(GoodsLookup, SelectedRestDoesNotHoldTheWindow) {
    LookupRig rig = CodeRig();
    // Declared before the form, so it is still alive when the form is destroyed.
    HeldRestSource central(rig.dir.path());
    TGoodsListSettings s;
    s.RestControl = 1;
    auto form = rig.Form(s, &central);
    // With RestControl set, building the form asks the host for all rests once.
    EXPECT_EQ(rig.host.allRests, 1);
    EXPECT_TRUE(form->RestColumnShown());
    form->ProcessKey(107, "");   // 12, goods id 1
    // Command 183 asks for the central rest of the selected goods; the answer is held until the
    // promise is set.
    form->ProcessKey(183, "");
    ASSERT_TRUE(form->RestPending());
    // The screen still answers while the central database has not.
    form->ProcessKey(107, "");
    EXPECT_EQ(form->GetSelectedCode(), "120");
    QEventLoop loop;
    bool refreshed = false;
    QObject::connect(form.get(), &TFormSelectCode::RestRefreshed, &loop, [&] {
        refreshed = true;
        loop.quit();
    });
    // Only a guard against a hang: the loop ends on the answer.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    // Released only after the signal is connected, so the refresh cannot pass unnoticed.
    central.release.set_value();
    loop.exec();
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(central.asked, std::make_pair(int32_t(1), std::string("7")));
    EXPECT_EQ(form->SelectedRow(), 1) << "the row asked for is selected again";
    EXPECT_EQ(RestText(form->Model()->Rest(1)), "42.00");
    // Goods 120 has no row in the rest table, and its rest shows as empty text, not as zero.
    EXPECT_EQ(RestText(form->Model()->Rest(2)), "");
}

TEST(GoodsLookup, FuelSelectWithTypedTextOnlyBeepsAndHidesFuel) {
    LookupRig rig({{1, "1", "Kafija", 1.0}, {99, "95", "Benzins 95", 1.5}});
    TGoodsListSettings fuel;
    fuel.Profile = 1;
    fuel.FuelType = 5;
    fuel.SimplifiedMode = true;
    auto form = rig.Form(fuel);
    EXPECT_EQ(rig.host.allRests, 0);
    EXPECT_EQ(Codes(*form), (std::vector<std::string>{"1"}));
    // Command 62 accepts the selection only without typed text; with "5" it beeps and the dialog
    // stays open with result 0.
    form->ProcessKey(62, "5");
    EXPECT_EQ(rig.dialogs->Count("beep"), 1);
    EXPECT_EQ(form->result(), 0);
    form->ProcessKey(62, "");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->GetSelectedCode(), "1");
}

TEST(GoodsLookup, LabelOfTheSelectedGoodsNeedsABarcode) {
    LookupRig rig = CodeRig();
    auto form = rig.Form();
    form->ProcessKey(112, "212");
    form->ProcessKey(187, "");
    EXPECT_EQ(rig.host.labels, std::vector<std::string>{"Siers|4750000000012|3.00"});
    // Goods 13 has no barcode, so a message is shown and the label count stays at one.
    form->ProcessKey(112, "13");
    form->ProcessKey(187, "");
    EXPECT_EQ(rig.host.labels.size(), 1u);
    EXPECT_EQ(rig.dialogs->shown.back().text, "Barcode is empty");
}

TEST(GoodsLookup, OskelListAsksTheFirstGoodsCentralRestOnce) {
    LookupRig rig = CodeRig();
    HeldRestSource central(rig.dir.path());
    TGoodsListSettings oskel;
    oskel.Profile = 4;
    auto form = rig.Form(oskel, &central);
    EXPECT_FALSE(form->RestPending()) << "an empty list asks nothing";
    // Filtering is enough here: the rest of the first row is requested without command 183.
    form->ProcessKey(112, "12");
    ASSERT_TRUE(form->RestPending());
    EXPECT_TRUE(form->RestColumnShown());
    QEventLoop loop;
    QObject::connect(form.get(), &TFormSelectCode::RestRefreshed, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);   // a guard against a hang only
    central.release.set_value();
    loop.exec();
    EXPECT_EQ(RestText(form->Model()->Rest(0)), "42.00");
    EXPECT_FALSE(form->RestPending());
    EXPECT_EQ(central.calls.load(), 1) << "the re-read list does not ask again";
}
