// The owner of the local tables: folders, the opening order, the import's
// close and reopen, and whether the goods base is usable.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "base/common/helpers.h"
#include "controller/config/configuration.h"
#include "data/access/data_access.h"
#include "data/tables/import_layouts.h"
#include "devices/fiscal/fiscal.h"
#include "platform/ini/ini.h"
#include "tests/data/tables/data_rig.h"
#include "tests/data/journal/journal_writer.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/recording_fiscal.h"

using platform::Variant;
using namespace fields;

namespace {

// A record in a delivered table, by field name.
void AddRecord(const std::string& folder, const std::string& name, const std::vector<std::pair<const char*, Variant>>& values) {
    // The table must already exist in the folder. The object is local, so each call opens the file
    // anew and lets go of it on return, before a test opens its own access. Fields that aren't
    // named in `values` are left unset.
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(name);
    t.Open();
    t.Append();
    for (const auto& [field, value] : values) t.Set(field, value);
    t.Post();
}

// Every table the back-office import delivers, in the layouts it writes them.
void DeliverImport(const std::string& folder, const std::set<std::string>& without = {}) {
    // All tables are created empty first, then a few get records. Names in `without` are compared
    // exactly, so a name must be spelled as the layout spells it, or the table is delivered after
    // all.
    for (const TTableLayout& layout : ImportLayouts()) {
        if (without.count(layout.fileName)) continue;
        platform::dbf::Table t;
        t.SetDatabaseName(folder);
        t.SetTableName(layout.fileName);
        DefineTableFields(t, layout.fields, layout.count);
        t.CreateTable();
    }
    // The same exclusion applies here, since a record for a skipped table would have no file to go
    // into.
    auto add = [&](const std::string& name, const std::vector<std::pair<const char*, Variant>>& values) {
        if (!without.count(name)) AddRecord(folder, name, values);
    };
    add("Code.dbf", {{"id", 1}, {"code", "100"}, {"name", "Maize"}, {"unit", 1}, {"price_sale", 0.99}});
    add("Barcode.dbf", {{"code", "100"}, {"barcode", "4750000000011"}});
    add("Unit.dbf", {{"id", 1}, {"name", "gab"}, {"dec", 0}});
    // The cashier's code and comma-separated data are both stored hex-encoded. The login with "1"
    // and "pw" in the opening test reads this record.
    add("Sman.dbf", {{"code", HexEncodeText("1")}, {"data", HexEncodeText("1,pw,Anna,Admin,1,1")}});
    add("Tax.dbf", {{"id", 1}, {"percent", 21.0}, {"order", 1}});
    // Only the second department has self set, so finding id 4 proves that the search looks at the
    // flag and doesn't just take the first record.
    add("Depart.dbf", {{"id", 3}, {"number", "1"}, {"name", "Shop"}, {"self", 0}});
    add("Depart.dbf", {{"id", 4}, {"number", "2"}, {"name", "Own"}, {"self", 1}});
    add("Supplier.dbf", {{"id", 1}, {"code", "S1"}, {"name", "One"}});
    add("AddCode.dbf", {{"code_main", "100"}, {"code_add", "200"}, {"quantity", 1.0}, {"price", 0.1}, {"use_price", 1}});
    add("Subcode.dbf", {{"id_parent", 1}, {"id_child", 2}, {"quantity", 0.5}, {"norma", 1.0}});
    add("Subclients.dbf", {{"Id", 1}, {"Code", "SC"}, {"intcard", "12345678"}});
    add("group.dbf", {{"id_parent", 1}, {"id_child", 2}});
    add("group.dbf", {{"id_parent", 2}, {"id_child", 3}});
}

// Gives each test a fresh start folder with an empty Data folder, a controller state, the settings
// file and a dialog answerer. `start` is declared before `rig` and `ini` because both are built
// from its path, and members are destroyed in reverse order, so the folder outlives them. Tests
// that need tables call DeliverImport before they open the access.
class DataAccess : public ::testing::Test {
protected:
    DataAccess() : rig(start.path()), ini(start / "Tapdesk.ini") {
        std::filesystem::create_directory(data());
    }
    std::string data() const { return start / "Data"; }
    std::set<std::string> DataFiles() const {
        std::set<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(data())) names.insert(e.path().filename().string());
        return names;
    }

    TempFolder start;
    StateRig rig;
    platform::IniFile ini;
    ScopedDialogAnswerer dialogs;
};

TEST_F(DataAccess, WithoutADataSectionEverythingLivesInData) {
    DeliverImport(data());
    const std::set<std::string> delivered = DataFiles();
    TZirDataAccess access(rig.state);
    // Before Open, the goods base must already answer that it is closed.
    EXPECT_FALSE(access.IsCodeBaseOpen());
    access.Open(ini);
    EXPECT_EQ(access.DataFolder, data());
    EXPECT_EQ(access.JournalFolder, data());
    EXPECT_EQ(access.DocumentFolder, data());
    EXPECT_TRUE(access.Opened);
    EXPECT_TRUE(access.IsCodeBaseOpen());
    EXPECT_TRUE(dialogs->shown.empty());

    // Only the cashier-login and tobacco tables are created by the opening.
    std::set<std::string> expected = delivered;
    // Comparing the whole set of names catches an extra file as well as a missing one.
    expected.insert({"SmanLogin.dbf", "Tobacco.dbf"});
    EXPECT_EQ(DataFiles(), expected);

    EXPECT_TRUE(access.Code->FindBarcode("4750000000011"));
    EXPECT_TRUE(access.Sman->CheckLogin("1", "pw"));
    EXPECT_TRUE(access.Depart->LocateSelf());
    EXPECT_EQ(access.Depart->GetId(), 4);
    // Two group records, 1 to 2 and 2 to 3, give the two entries of the tree.
    EXPECT_EQ(access.Policy->GroupTree().size(), 2u);
    EXPECT_EQ(access.Journal->Head->Table().DatabaseName(), data());
    EXPECT_EQ(access.Document->Head().Table().DatabaseName(), data());
}

TEST_F(DataAccess, TheImportLayoutsServeEveryTableClass) {
    DeliverImport(data());
    TZirDataAccess access(rig.state);
    access.Open(ini);
    ASSERT_TRUE(access.Code->FindCode("100"));
    TZirCode& code = *access.Code;
    // Each getter reads a column by its definition, so a column that the import layout lacks would
    // show up here as an exception.
    EXPECT_NO_THROW({
        code.GetId(); code.GetCode(); code.GetName(); code.GetCheckNameField(); code.GetCheckName();
        code.GetPriceSale(); code.GetPriceBuy(); code.GetAPriceSale(); code.GetAPriceBuy(); code.GetTax();
        code.GetTaxPcnt(); code.GetADateFrom(); code.GetADateTo(); code.GetSupplier(); code.GetSupplierId();
        code.GetType(); code.GetFlags(); code.GetSale();
    });
    EXPECT_EQ(code.GetUnit().name, "gab");
    EXPECT_TRUE(access.Tax->ForEachRecord([&] { return access.Tax->GetPercent() == 21.0 && access.Tax->GetOrder() == 1; }));
    ASSERT_TRUE(access.Depart->LocateNumber("1"));
    EXPECT_EQ(access.Depart->GetName(), "Shop");
    ASSERT_TRUE(access.AddCode->Load("100"));
    EXPECT_EQ(access.AddCode->Items().Get(0)->code_add, "200");
    ASSERT_TRUE(access.SubCodes->Load(1));
    EXPECT_TRUE(access.Subclients->FindByCardEnd("5678"));
    // No record was delivered for these four tables. A search in them must answer false quietly,
    // without an exception or a dialog.
    EXPECT_FALSE(access.Card->LocateKey("x"));
    EXPECT_FALSE(access.TavrinDkOffline->FindCard("1"));
    EXPECT_FALSE(access.CustomerBonus->LocateClient(1));
    EXPECT_FALSE(access.CodeAction->LocateId("1"));
    EXPECT_TRUE(dialogs->shown.empty());
    // The file name is matched without regard to case, and the layout and the goods class must
    // share one field list. An unknown name gives null.
    EXPECT_EQ(FindImportLayout("CODE.DBF")->fields, code.GetFieldDefs());
    EXPECT_EQ(FindImportLayout("nosuch.dbf"), nullptr);
}

TEST_F(DataAccess, FoldersFromTheSettings) {
    TempFolder elsewhere;
    std::filesystem::create_directory(start / "Jr");
    DeliverImport(elsewhere.path());
    // Three forms of path are covered: an absolute one is used as it stands, a relative one is
    // placed under the start folder, and a backslash becomes a separator. Data in the start folder
    // stays empty, so an open goods base proves that the tables came from `elsewhere`.
    ini.WriteString("Data", "DataBaseName", elsewhere.path());
    ini.WriteString("Data", "JournalName", "Jr");
    ini.WriteString("Data", "DocumentName", "Docs\\Stock");
    TZirDataAccess access(rig.state);
    access.Open(ini);
    EXPECT_EQ(access.DataFolder, elsewhere.path());
    EXPECT_EQ(access.JournalFolder, start / "Jr");
    EXPECT_EQ(access.DocumentFolder, start / "Docs/Stock");
    EXPECT_TRUE(access.IsCodeBaseOpen());
    EXPECT_EQ(access.Journal->Head->Table().DatabaseName(), start / "Jr");
    EXPECT_EQ(access.JournalExchange->Table().DatabaseName(), start / "Jr");
}

TEST_F(DataAccess, AMissingGoodsFileLeavesTheCashDeskInExchangeMode) {
    DeliverImport(data(), {"Code.dbf"});
    const std::set<std::string> delivered = DataFiles();
    TZirDataAccess access(rig.state);
    // Opening stops at the goods table and the exception reaches the caller. What was done before
    // that point stays done, which the checks below use to pin down the order.
    EXPECT_THROW(access.Open(ini), platform::dbf::EDbfError);
    EXPECT_FALSE(access.Opened);
    EXPECT_FALSE(access.IsCodeBaseOpen());
    EXPECT_FALSE(access.Sman->IsActive());   // the tables after it are never reached
    EXPECT_FALSE(access.Tax->IsActive());
    // An empty folder name means that the journal was never bound, so binding it comes after the
    // goods table.
    EXPECT_EQ(access.Journal->Head->Table().DatabaseName(), "");
    std::set<std::string> expected = delivered;
    // The cashier-login and tobacco tables exist despite the failure, so they are created before
    // the goods table is opened.
    expected.insert({"SmanLogin.dbf", "Tobacco.dbf"});
    EXPECT_EQ(DataFiles(), expected);
}

TEST_F(DataAccess, TheSimplifiedModeTouchesOnlyItsOwnTables) {
    // The mode must be set before Open, which chooses its tables by it. Nothing is delivered here,
    // so every file found afterwards was created by the opening.
    rig.config().KalvenZirMode = 1;
    TZirDataAccess access(rig.state);
    access.Open(ini);
    // The goods table keeps its wide memo text in Code.dbt beside it.
    EXPECT_EQ(DataFiles(), (std::set<std::string>{"Code.dbf", "Code.dbt", "Rests.dbf", "SmanLogin.dbf", "Tobacco.dbf"}));
    // The qualified name asks the base class whether the table is open, bypassing any version that
    // TZirCode has of its own.
    EXPECT_TRUE(access.Code->TZirBaseTable::IsActive());
    EXPECT_FALSE(access.Code->FindCode("100"));
    EXPECT_EQ(access.Customer->Table().DatabaseName(), data());            // bound only
    EXPECT_EQ(access.LitvaFakturaState->Table().DatabaseName(), data());
    EXPECT_FALSE(access.Customer->IsActive());
    EXPECT_EQ(access.Sman->Table().DatabaseName(), "");                    // never touched
    EXPECT_EQ(access.Journal->Head->Table().DatabaseName(), "");
    // An open goods table alone doesn't make the goods base usable: this one was just created and
    // holds no goods.
    EXPECT_FALSE(access.IsCodeBaseOpen());
}

TEST_F(DataAccess, TheImportClosesAndReopensItsTables) {
    DeliverImport(data());
    TZirDataAccess access(rig.state);
    access.Open(ini);
    ASSERT_TRUE(access.IsCodeBaseOpen());
    // Loading once before the import gives the query and its items old content, 200. The load
    // after the reopening must then show 900, or stale data was kept.
    access.AddCode->Load("100");

    access.CloseImportTables();
    for (TZirBaseTable* t : std::initializer_list<TZirBaseTable*>{
             access.Code.get(), &access.Code->Barcode(), &access.Code->Unit(), access.Sman.get(), access.Tax.get(),
             access.Card.get(), access.Customer.get(), access.CodeAction.get(), access.Policy->Group.get(),
             access.AddCode.get(), access.Subclients.get(), access.SubCodes.get(), access.CustomerBonus.get()})
        EXPECT_FALSE(t->IsActive()) << t->Table().TableName();
    EXPECT_TRUE(access.SmanLogin->IsActive());   // not an import table

    // The new delivery: other linked goods, no cashier file, no goods file.
    MakeTable(data(), "AddCode.dbf", {S("code_main", 20), S("code_add", 20), F("quantity"), F("price"), I("use_price")},
              {{"100", "900", 1.0, 0.5, 0}});
    // The files are replaced and removed between CloseImportTables and ReopenImportTables, while
    // the access holds none of them open.
    std::filesystem::remove(data() + "/Sman.dbf");
    std::filesystem::remove(data() + "/Code.dbf");
    access.ReopenImportTables();
    // A missing goods file is replaced by an empty table, so it is active yet finds nothing. A
    // missing cashier file isn't replaced, and the goods base therefore counts as closed even
    // though the goods table is open.
    EXPECT_TRUE(access.Code->IsActive());        // made anew from its definition list
    EXPECT_FALSE(access.Code->FindCode("100"));
    EXPECT_FALSE(access.Sman->IsActive());       // no list: stays closed
    EXPECT_FALSE(access.IsCodeBaseOpen());
    EXPECT_TRUE(access.Policy->Group->IsActive());
    EXPECT_TRUE(access.Customer->IsActive());
    ASSERT_TRUE(access.AddCode->Load("100"));    // the prepared query reads the new file
    EXPECT_EQ(access.AddCode->Items().Get(0)->code_add, "900");
}

// The goods lookups of a start are written beside the tables; the next
// start takes them at once, before its worker has read anything.
TEST_F(DataAccess, TheNextStartTakesTheGoodsLookupsFromTheirFiles) {
    DeliverImport(data());
    // The numbers run in step: i = 234 gives barcode 47500234 and code 5234, the pair looked up
    // below. Barcodes end at 47500499, so 47509999 must not be found.
    for (int i = 0; i < 500; ++i) {
        AddRecord(data(), "Code.dbf", {{"id", 10 + i}, {"code", std::to_string(5000 + i)}, {"name", "Goods"}, {"unit", 1}});
        AddRecord(data(), "Barcode.dbf", {{"code", std::to_string(5000 + i)}, {"barcode", std::to_string(47500000 + i)}});
    }
    {
        // The inner scope ends the first access before the second one opens the same folder. On
        // this first start no lookup files exist yet, so the lookup can't have come from one. The
        // wait must succeed before the files are checked.
        TZirDataAccess access(rig.state);
        access.Open(ini);
        access.BuildLookupsAhead();
        EXPECT_FALSE(access.Code->Table().LookupFromFile("Code"));
        ASSERT_TRUE(access.WaitForLookups());
    }
    EXPECT_TRUE(std::filesystem::exists(data() + "/Code.code.lkp"));
    EXPECT_TRUE(std::filesystem::exists(data() + "/Barcode.barcode.lkp"));

    TZirDataAccess access(rig.state);
    access.Open(ini);
    access.BuildLookupsAhead();
    // There is deliberately no wait before these checks: the lookups must be usable as soon as
    // BuildLookupsAhead returns.
    EXPECT_FALSE(access.GoodsLookupPending());
    EXPECT_TRUE(access.Code->Table().LookupFromFile("Code"));
    EXPECT_TRUE(access.Code->Barcode().Table().LookupFromFile("Barcode"));
    ASSERT_TRUE(access.Code->FindBarcode("47500234"));
    EXPECT_EQ(access.Code->GetCode(), "5234");
    EXPECT_TRUE(access.Code->FindBarcode("4750000000011"));
    EXPECT_FALSE(access.Code->FindBarcode("47509999"));
    ASSERT_TRUE(access.WaitForLookups());   // checked whole on the worker: still the files'
    EXPECT_TRUE(access.Code->Table().LookupFromFile("Code"));
}

TEST_F(DataAccess, TheJournalIsNamedByTheControllersFiscalDevice) {
    DeliverImport(data());
    TZirDataAccess access(rig.state);
    access.Open(ini);
    EXPECT_THROW(access.Journal->OpenShift(), platform::Exception);   // no device: no shift
    auto fiscal = std::make_unique<RecordingFiscal>();
    fiscal->shiftNumber = 12;
    // The reference is taken before the pointer is moved into the state. The move hands over
    // ownership but leaves the object where it is, so the test can still change the shift number
    // through it.
    RecordingFiscal& device = *fiscal;
    rig.state.Fiscal = std::move(fiscal);
    // The identifier is copied now, because the device answers with another one once its shift
    // number changes.
    const std::string shift = device.GetShiftId();
    StoreReceipt(*access.Journal, 1);
    EXPECT_TRUE(std::filesystem::exists(data() + "/" + shift + ".fh"));
    EXPECT_TRUE(std::filesystem::exists(data() + "/" + shift + ".ft"));
    // Going from shift 12 to 13 needs no new Open: storing the next receipt asks the device again
    // and starts a new pair of files.
    device.shiftNumber = 13;
    StoreReceipt(*access.Journal, 1);
    EXPECT_TRUE(std::filesystem::exists(data() + "/" + device.GetShiftId() + ".fh"));
    EXPECT_NE(device.GetShiftId(), shift);
}

TEST_F(DataAccess, TheConfigurationSequenceOpensTheTables) {
    DeliverImport(data());
    // The factory answers null, so the configuration loads without a fiscal device. Both it and
    // the data access must be in place before LoadConfiguration, which opens the tables through
    // them.
    rig.state.FiscalFactory = [](platform::IniFile&) -> TFiscal* { return nullptr; };
    rig.state.DataAccess = std::make_unique<TZirDataAccess>(rig.state);
    ini.WriteString("General", "IsUseCodeShortName", "1");
    rig.config().LoadConfiguration();
    EXPECT_TRUE(rig.state.DataAccess->IsCodeBaseOpen());
    // 4 is the id of the delivered department whose self flag is set.
    EXPECT_EQ(rig.config().OwnDepartId, 4);

    // A reload after an import that brought no tax table: shown, the rest unopened.
    std::filesystem::remove(data() + "/Tax.dbf");
    dialogs->shown.clear();
    // Here the failed opening doesn't throw to the caller, as it does when Open is called
    // directly. It becomes an info dialog, and the goods base reads as closed.
    rig.config().LoadConfiguration();
    EXPECT_FALSE(rig.state.DataAccess->IsCodeBaseOpen());
    bool shown = false;
    // Other dialogs may be shown too, so it is enough that one of them is an info message naming
    // the missing file.
    for (auto& s : dialogs->shown) shown |= s.kind == "info" && s.text.find("Tax.dbf") != std::string::npos;
    EXPECT_TRUE(shown);
}

}  // namespace
