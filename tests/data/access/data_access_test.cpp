// The owner of the local tables: folders, the opening order, the import's
// close and reopen, and whether the goods base is usable.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/common/helpers.h"
#include "core/config/configuration.h"
#include "data/access/data_access.h"
#include "devices/fiscal/fiscal.h"
#include "platform/ini/ini.h"
#include "tests/data/tables/data_rig.h"
#include "tests/data/journal/journal_writer.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/recording_fiscal.h"

using platform::Variant;
using namespace fields;

namespace {

// The tables the back-office import delivers, in the layouts it writes.
void DeliverImport(const std::string& folder, const std::set<std::string>& without = {}) {
    auto make = [&](const std::string& name, const std::vector<platform::dbf::FieldDef>& defs,
                    const std::vector<Row>& rows = {}) {
        if (!without.count(name)) MakeTable(folder, name, defs, rows);
    };
    if (!without.count("Code.dbf")) {
        TZirCode code;
        code.TZirBaseTable::Open(folder);
        code.CreateTable();
        platform::dbf::Table t;
        t.SetDatabaseName(folder);
        t.SetTableName("Code.dbf");
        t.Open();
        t.Append();
        t.Set("id", Variant(1));
        t.Set("code", Variant("100"));
        t.Set("name", Variant("Maize"));
        t.Post();
    }
    make("Barcode.dbf", {S("code", 20), S("barcode", 64)}, {{"100", "4750000000011"}});
    make("Unit.dbf", {I("id"), S("name", 20), I("dec")}, {{1, "gab", 0}});
    make("Sman.dbf", {S("code", 20), S("data", 256)}, {{HexEncodeText("1"), HexEncodeText("1,pw,Anna,Admin,1,1")}});
    make("Tax.dbf", {I("id"), F("percent"), I("order")}, {{1, 21.0, 1}});
    make("AddCode.dbf", {S("code_main", 20), S("code_add", 20), F("quantity"), F("price"), I("use_price")});
    make("Subcode.dbf", {I("id_parent"), I("id_child"), F("quantity"), F("norma")});
    make("Subclients.dbf", {I("Id"), I("Idclient"), S("Code", 20), S("intcard", 41)});
    make("Card.dbf", {S("key", 41), S("number", 10), I("customerid")});
    make("Depart.dbf", {I("id"), S("number", 10), S("name", 40), I("self")}, {{3, "1", "Shop", 0}, {4, "2", "Own", 1}});
    make("Supplier.dbf", {I("id"), S("code", 20), S("name", 40), I("flags")});
    make("Action.dbf", {I("id"), I("system"), T("bdate_from"), T("bdate_to"), F("bpricesale")});
    make("group.dbf", {I("id_parent"), I("id_child")}, {{1, 2}, {2, 3}});
    make("goodgroup.dbf", {I("id_child"), I("id_unit")});
    make("bonusclients.dbf", {I("idrule"), I("idclient"), F("bonusrest")});
}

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
    expected.insert({"SmanLogin.dbf", "Tobacco.dbf"});
    EXPECT_EQ(DataFiles(), expected);

    EXPECT_TRUE(access.Code->FindBarcode("4750000000011"));
    EXPECT_TRUE(access.Sman->CheckLogin("1", "pw"));
    EXPECT_TRUE(access.Depart->LocateSelf());
    EXPECT_EQ(access.Depart->GetId(), 4);
    EXPECT_EQ(access.Policy->GroupTree().size(), 2u);
    EXPECT_EQ(access.Journal->Head->Table().DatabaseName(), data());
    EXPECT_EQ(access.Document->Head().Table().DatabaseName(), data());
}

TEST_F(DataAccess, FoldersFromTheSettings) {
    TempFolder elsewhere;
    std::filesystem::create_directory(start / "Jr");
    DeliverImport(elsewhere.path());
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
    EXPECT_THROW(access.Open(ini), platform::dbf::EDbfError);
    EXPECT_FALSE(access.Opened);
    EXPECT_FALSE(access.IsCodeBaseOpen());
    EXPECT_FALSE(access.Sman->IsActive());   // the tables after it are never reached
    EXPECT_FALSE(access.Tax->IsActive());
    EXPECT_EQ(access.Journal->Head->Table().DatabaseName(), "");
    std::set<std::string> expected = delivered;
    expected.insert({"SmanLogin.dbf", "Tobacco.dbf"});
    EXPECT_EQ(DataFiles(), expected);
}

TEST_F(DataAccess, TheSimplifiedModeTouchesOnlyItsOwnTables) {
    rig.config().KalvenZirMode = 1;
    TZirDataAccess access(rig.state);
    access.Open(ini);
    EXPECT_EQ(DataFiles(), (std::set<std::string>{"Code.dbf", "Rests.dbf", "SmanLogin.dbf", "Tobacco.dbf"}));
    EXPECT_TRUE(access.Code->TZirBaseTable::IsActive());
    EXPECT_FALSE(access.Code->FindCode("100"));
    EXPECT_EQ(access.Customer->Table().DatabaseName(), data());            // bound only
    EXPECT_EQ(access.LitvaFakturaState->Table().DatabaseName(), data());
    EXPECT_FALSE(access.Customer->IsActive());
    EXPECT_EQ(access.Sman->Table().DatabaseName(), "");                    // never touched
    EXPECT_EQ(access.Journal->Head->Table().DatabaseName(), "");
    EXPECT_FALSE(access.IsCodeBaseOpen());
}

TEST_F(DataAccess, TheImportClosesAndReopensItsTables) {
    DeliverImport(data());
    TZirDataAccess access(rig.state);
    access.Open(ini);
    ASSERT_TRUE(access.IsCodeBaseOpen());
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
    std::filesystem::remove(data() + "/Sman.dbf");
    std::filesystem::remove(data() + "/Code.dbf");
    access.ReopenImportTables();
    EXPECT_TRUE(access.Code->IsActive());        // made anew from its definition list
    EXPECT_FALSE(access.Code->FindCode("100"));
    EXPECT_FALSE(access.Sman->IsActive());       // no list: stays closed
    EXPECT_FALSE(access.IsCodeBaseOpen());
    EXPECT_TRUE(access.Policy->Group->IsActive());
    EXPECT_TRUE(access.Customer->IsActive());
    ASSERT_TRUE(access.AddCode->Load("100"));    // the prepared query reads the new file
    EXPECT_EQ(access.AddCode->Items().Get(0)->code_add, "900");
}

TEST_F(DataAccess, TheJournalIsNamedByTheControllersFiscalDevice) {
    DeliverImport(data());
    TZirDataAccess access(rig.state);
    access.Open(ini);
    EXPECT_THROW(access.Journal->OpenShift(), platform::Exception);   // no device: no shift
    auto fiscal = std::make_unique<RecordingFiscal>();
    fiscal->shiftNumber = 12;
    RecordingFiscal& device = *fiscal;
    rig.state.Fiscal = std::move(fiscal);
    const std::string shift = device.GetShiftId();
    StoreReceipt(*access.Journal, 1);
    EXPECT_TRUE(std::filesystem::exists(data() + "/" + shift + ".fh"));
    EXPECT_TRUE(std::filesystem::exists(data() + "/" + shift + ".ft"));
    device.shiftNumber = 13;
    StoreReceipt(*access.Journal, 1);
    EXPECT_TRUE(std::filesystem::exists(data() + "/" + device.GetShiftId() + ".fh"));
    EXPECT_NE(device.GetShiftId(), shift);
}

TEST_F(DataAccess, TheConfigurationSequenceOpensTheTables) {
    DeliverImport(data());
    rig.state.FiscalFactory = [](platform::IniFile&) -> TFiscal* { return nullptr; };
    rig.state.DataAccess = std::make_unique<TZirDataAccess>(rig.state);
    ini.WriteString("General", "IsUseCodeShortName", "1");
    rig.config().LoadConfiguration();
    EXPECT_TRUE(rig.state.DataAccess->IsCodeBaseOpen());
    EXPECT_EQ(rig.config().OwnDepartId, 4);

    // A reload after an import that brought no tax table: shown, the rest unopened.
    std::filesystem::remove(data() + "/Tax.dbf");
    dialogs->shown.clear();
    rig.config().LoadConfiguration();
    EXPECT_FALSE(rig.state.DataAccess->IsCodeBaseOpen());
    bool shown = false;
    for (auto& s : dialogs->shown) shown |= s.kind == "info" && s.text.find("Tax.dbf") != std::string::npos;
    EXPECT_TRUE(shown);
}

}  // namespace
