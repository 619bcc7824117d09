/*
 * Drives the customer selection form over a local table and, in some tests, a live Firebird
 * database. Filters and row moves fill the requisites, buttons copy display text into them, and
 * keys 218 and 217 save or insert the result. The local table may change only if the central write
 * succeeds, so the tests compare both sides, reading the central one through CentralRow and the
 * local one through Rows. Dialog answers must be queued before the key that asks for them.
 */
#include "screens/customers/form_select_customer.h"

#include <QLineEdit>
#include <QTableWidget>

#include "ui/keyboards/builtin_layouts.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/clbuttonex.h"
#include <fstream>

#include "base/catalogue/messages.h"
#include "platform/firebird/firebird.h"
#include "platform/ini/ini.h"
#include "tests/ui/keyboards/fake_key_state.h"
#include "tests/screens/customers/customer_fixture.h"
#include "tests/support/central_db.h"
#include "tests/support/dialog_answerer.h"

namespace {

TCentralDbSettings RealCentral() {
    const CentralDb& db = CentralDb::Get();
    return TCentralDbSettings{db.address, db.database, db.user, db.password};
}

// Opens a connection of its own, so it sees only what the form has committed. Only the first row
// is read, and no match gives an empty vector, which the tests take as proof that a row is
// missing.
std::vector<std::string> CentralRow(const std::string& sql) {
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

std::vector<std::string> Codes(const QTableWidget& grid) {
    std::vector<std::string> codes;
    for (int r = 0; r < grid.rowCount(); ++r) codes.push_back(GridCell(grid, r, 1));
    return codes;
}

std::vector<int> KeyCodes(TFuncKeyboard& keyboard) {
    std::vector<int> codes;
    if (!keyboard.CurrentPanel()) return codes;
    auto& buttons = keyboard.CurrentPanel()->buttons;
    for (int i = 0; i < buttons.Count(); ++i) codes.push_back(buttons[i]->Code);
    return codes;
}

const std::vector<CustomerRow> kCustomers = {
    {"9011", "20", "Zeta", "Liepaja", "LV300", ""},
    {"9012", "100", "\xC2" "bols SIA", "R\xE2ga", "LV100", ""},   // "Ābols SIA", "Rīga"
    {"9013", "105", "Koks", "Cesis", "LV105", ""},
    {"0", "7", "Register only", "Valka", "LV7", "PVN7"},
};

class SelectCustomer : public ::testing::Test {
protected:
    // The default names an address but no database. IsSet() is false for that, as the ini test
    // below shows, so such a form has only the local table to work on.
    TCustomerScreenSettings Settings(TCentralDbSettings central = {"127.0.0.1", "", "", ""}) {
        TCustomerScreenSettings s;
        s.dataFolder = data.Path();
        s.central = std::move(central);
        return s;
    }
    CustomerFolder data{kCustomers};
    ScopedDialogAnswerer dialogs;
};

}  // namespace

TEST_F(SelectCustomer, FiltersReplaceEachOtherAndNeverTouchTheQueryText) {
    // Unlike the register's customer screen, this form also lists the row with id 0, here code 7.
    TFormSelectCustomer form(nullptr, TFormSelectCustomer::ModeSelect, Settings());
    // All customers by code (text order, as the table stores codes).
    EXPECT_EQ(Codes(*form.Grid), (std::vector<std::string>{"100", "105", "20", "7"}));

    struct Case {
        int command;
        std::string text;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {126, "10", {"100", "105"}},                 // codes beginning with the text
        {125, "\xE2" "bo", {"100"}},                  // name, without regard to case, Latvian letters too
        {127, "R\xC2", {"100"}},                     // address
        {128, "lv1", {"105", "100"}},                // registration number, by upper name ("K" < "\xC2")
        {125, "'; DROP TABLE x; --", {}},            // typed text is only ever a parameter
        {125, "", {"100", "105", "20", "7"}},        // the empty name filter also emptied the others
    };
    // The order matters, because each filter has to push out the one before: "lv1" after the
    // address filter finds Koks in Cesis again, and the last case restores the full list after one
    // that matched nothing.
    for (const Case& c : cases) {
        form.ProcessKey(c.command, c.text);
        EXPECT_EQ(Codes(*form.Grid), c.codes) << c.command << " " << c.text;
    }
    form.ProcessKey(126, "10");
    form.ProcessKey(127, "");
    EXPECT_EQ(Codes(*form.Grid).size(), 4u) << "a code filter followed by an empty address filter lists everything";
}

TEST_F(SelectCustomer, RowMovesFillTheRequisitesAndKeepTheDeliveryNote) {
    TFormSelectCustomer form(nullptr, TFormSelectCustomer::ModeSelect, Settings());
    // The preset stays in the requisites although the grid already stands on its first row, code
    // 100. The next move starts from that row, so one step down gives 105 and replaces the preset.
    form.SetCustomer("5", "X", "Preset", "A", "R", "PPR-1");
    EXPECT_EQ(form.GetName(), "Preset") << "opening keeps the preset customer";

    form.ProcessKey(107, "");
    EXPECT_EQ(form.GetId(), "9013");
    EXPECT_EQ(form.GetCode(), "105");
    EXPECT_EQ(form.GetName(), "Koks");
    EXPECT_EQ(form.GetAddress(), "Cesis");
    EXPECT_EQ(form.GetRegNum(), "LV105");
    EXPECT_EQ(form.GetPprNum(), "PPR-1");

    form.ProcessKey(106, "");
    form.ProcessKey(106, "");   // above the first row: stays
    EXPECT_EQ(form.GetCode(), "100");
    // Four rows are listed, so five steps down from the first must stop at the last one, code 7.
    for (int i = 0; i < 5; ++i) form.ProcessKey(107, "");
    EXPECT_EQ(form.GetCode(), "7");

    form.ProcessKey(126, "999");   // nothing matches: the requisites empty, the note stays
    EXPECT_EQ(form.GetCode(), "");
    EXPECT_EQ(form.GetId(), "");
    EXPECT_EQ(form.GetPprNum(), "PPR-1");

    // Typed requisites arrive through the display and the transfer buttons.
    form.Display->setText("LV999");
    form.ButtonReg->OnClick();
    EXPECT_EQ(form.GetRegNum(), "LV999");
    EXPECT_TRUE(form.Display->text().isEmpty());
}

TEST_F(SelectCustomer, CustomerInCardHidesTheListAndOffersOnlyCancelAndSelect) {
    FakeKeyState state;
    TRegimLayouts layouts(state);
    for (bool editAfterCard : {true, false}) {
        TCustomerScreenSettings s = Settings();
        s.customerEditAfterCard = editAfterCard;
        s.layouts = &layouts;
        TFormSelectCustomer form(nullptr, TFormSelectCustomer::ModeInCard, s);
        // isHidden() tells whether a widget itself was hidden; isVisible() would also be false for
        // a child whose form is not on screen.
        EXPECT_TRUE(form.Grid->isHidden());
        EXPECT_TRUE(form.ButtonNew->isHidden());
        // Code and registration number can be edited in this mode only when customerEditAfterCard
        // is on, while the delivery note button stays in either case.
        EXPECT_EQ(form.ButtonKods->isHidden(), !editAfterCard);
        EXPECT_EQ(form.ButtonReg->isHidden(), !editAfterCard);
        EXPECT_FALSE(form.ButtonPpr->isHidden());
        std::vector<int> keys = KeyCodes(form.FuncKeyboard());
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, (std::vector<int>{16, 62}));
    }
    TCustomerScreenSettings s = Settings();
    s.layouts = &layouts;
    TFormSelectCustomer select(nullptr, TFormSelectCustomer::ModeSelect, s);
    EXPECT_FALSE(select.Grid->isHidden());
    std::vector<int> keys = KeyCodes(select.FuncKeyboard());
    for (int k : {16, 62, 106, 107, 125, 126, 127, 128})
        EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k;

    // Shown, the keys take their places in their panel as it gets its size.
    select.resize(1024, 768);
    select.show();
    const QRect panel = select.PanelFuncKeyboard->rect();
    auto& buttons = select.FuncKeyboard().CurrentPanel()->buttons;
    for (int i = 0; i < buttons.Count(); ++i) {
        // rect() counts from the panel's own corner and geometry() from that of the button's
        // parent, so the two can be compared for buttons placed directly in the panel.
        EXPECT_TRUE(panel.contains(buttons[i]->geometry())) << buttons[i]->Code;
        EXPECT_GT(buttons[i]->width(), 20) << buttons[i]->Code;
    }
    select.hide();
}

TEST(CustomerScreenSettings, ComeFromTheIniWithoutACentralDatabaseByDefault) {
    TempFolder folder;
    {
        // The inner block closes the stream, so the text is written out before IniFile reads it.
        std::ofstream ini(folder.File("Tapdesk.ini"));
        ini << "[General]\nCustomerEditAfterCard=0\n";
    }
    platform::IniFile bare(folder.File("Tapdesk.ini"));
    TCustomerScreenSettings s = LoadCustomerScreenSettings(bare, "data", nullptr);
    EXPECT_EQ(s.central.Address, "127.0.0.1");
    EXPECT_FALSE(s.central.IsSet());
    EXPECT_FALSE(s.customerEditAfterCard);
    EXPECT_EQ(s.dataFolder, "data");
    {
        // Opening the stream again empties the file, so CustomerEditAfterCard is gone and the last
        // check sees its default, true.
        std::ofstream ini(folder.File("Tapdesk.ini"));
        ini << "[RestControl]\nAddress=10.0.0.5\nDatabaseName=/srv/shop.fdb\nPassword=pw\n";
    }
    platform::IniFile full(folder.File("Tapdesk.ini"));
    s = LoadCustomerScreenSettings(full, "data", nullptr);
    EXPECT_TRUE(s.central.IsSet());
    EXPECT_EQ(s.central.DatabaseName, "/srv/shop.fdb");
    EXPECT_EQ(s.central.Password, "pw");
    EXPECT_TRUE(s.customerEditAfterCard);
}

TEST_F(SelectCustomer, WithoutCentralDatabaseNoCustomerIsCreated) {
    TFormSelectCustomer form(nullptr, TFormSelectCustomer::ModeSelect, Settings());
    const auto before = data.Rows();
    form.ButtonNew->OnClick();
    EXPECT_EQ(dialogs->shown.back().text, "Database not available");
    EXPECT_FALSE(form.NewCustomerPending());

    // Typed requisites with the register's id 0 must not reach the table either.
    form.SetCustomer("0", "0", "Ghost", "", "", "");
    dialogs->answers = {true};
    form.ProcessKey(218, "");
    form.ProcessKey(217, "");
    // ButtonNew, the save and the insert give one message each, which makes three.
    EXPECT_EQ(dialogs->Count("info"), 3) << "the save and the insert report the missing database";
    EXPECT_EQ(data.Rows(), before);

    // A central database that cannot be reached refuses the same way, and a
    // failed central insert leaves no local row.
    TFormSelectCustomer unreachable(nullptr, TFormSelectCustomer::ModeSelect,
                                    Settings({"127.0.0.1", "/nonexistent/tillant-shop.fdb", "NOBODY", "x"}));
    unreachable.ButtonNew->OnClick();
    EXPECT_EQ(dialogs->shown.back().text, "Database not available");
    EXPECT_FALSE(unreachable.NewCustomerPending());
    // The numbers are valid, so this refusal comes from the connection and not from the number
    // check. The insert uses one message for both causes.
    unreachable.SetCustomer("4711", "4711", "Valid numbers", "", "", "");
    unreachable.ProcessKey(217, "");
    EXPECT_EQ(dialogs->shown.back().text, "Code already exist or database not available");
    EXPECT_EQ(data.Rows(), before);
}

TEST_F(SelectCustomer, SavingANewCustomerStoresItCentrallyAndSelectsIt) {
    REQUIRE_CENTRAL_DB();
    TFormSelectCustomer form(nullptr, TFormSelectCustomer::ModeSelect, Settings(RealCentral()));
    // The old values are there to be replaced: ButtonNew fetches a new id, uses it as the code and
    // empties the name and note.
    form.SetCustomer("9012", "100", "Old", "Old", "Old", "PPR");
    form.ButtonNew->OnClick();
    ASSERT_EQ(dialogs->Count("info"), 0);
    const std::string id = form.GetId();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(form.GetCode(), id);
    EXPECT_EQ(form.GetName(), "");
    EXPECT_EQ(form.GetPprNum(), "");
    // A plain char literal would be read by Qt as UTF-8, so the single-byte Latvian letter goes
    // through CustomerUi. It has to come back from both databases as the same byte.
    form.Display->setText(CustomerUi("Jauns \xE2" "rs"));
    form.ButtonName->OnClick();
    form.Display->setText("Adrese 1");
    form.ButtonAdres->OnClick();
    form.Display->setText("LV555");
    form.ButtonReg->OnClick();

    dialogs->answers = {true};
    form.ProcessKey(218, "");
    EXPECT_EQ(dialogs->Count("info"), 0);
    EXPECT_FALSE(form.NewCustomerPending());
    EXPECT_EQ(CentralRow("SELECT cod, name, reg_cod FROM clients WHERE id = " + id),
              (std::vector<std::string>{id, "Jauns \xE2" "rs", "LV555"}));
    EXPECT_EQ(CentralRow("SELECT address FROM clientaddress WHERE id_client = " + id),
              std::vector<std::string>{"Adrese 1"});
    EXPECT_EQ(form.GetCode(), id) << "the new row is the selected one";
    EXPECT_EQ(GridCell(*form.Grid, form.Grid->currentRow(), 2), "Jauns \xE2" "rs");
    // The iid is cut off at the first bar because the table assigns it; the empty pvn_num gives
    // the bar at the end.
    EXPECT_EQ(data.Rows().back().substr(data.Rows().back().find('|') + 1),
              id + "|" + id + "|Jauns \xE2" "rs|Adrese 1|LV555|");

    // A second save of the same customer updates it, centrally and locally.
    form.Display->setText("Renamed");
    form.ButtonName->OnClick();
    dialogs->answers = {true};
    // The first save cleared the pending mark, so this one has to update the customer; an insert
    // would meet its own id.
    form.ProcessKey(218, "");
    EXPECT_EQ(CentralRow("SELECT name FROM clients WHERE id = " + id), std::vector<std::string>{"Renamed"});
    EXPECT_EQ(form.GetName(), "Renamed");
}

TEST_F(SelectCustomer, InsertChecksTheNumbersBeforeWritingAnything) {
    REQUIRE_CENTRAL_DB();
    const int32_t fresh = ShopClient(RealCentral()).NewId();
    const std::string id = std::to_string(fresh);
    TFormSelectCustomer form(nullptr, TFormSelectCustomer::ModeSelect, Settings(RealCentral()));
    const auto before = data.Rows();
    struct Case {
        std::string id, code;
    };
    // Each pair breaks one rule: a letter in the code, a letter in the id, id 0 and an empty code.
    // The refusal must come before either database is written.
    for (const Case& c : {Case{id, "A12"}, Case{"x" + id, id}, Case{"0", id}, Case{id, ""}}) {
        form.SetCustomer(c.id, c.code, "Bad", "", "", "");
        form.ProcessKey(217, "");
        EXPECT_EQ(dialogs->shown.back().text, "Code already exist or database not available") << c.id << "/" << c.code;
    }
    EXPECT_TRUE(CentralRow("SELECT id FROM clients WHERE id = " + id).empty()) << "nothing was inserted centrally";
    EXPECT_EQ(data.Rows(), before);

    // A number the central database already holds is refused there, and the
    // local table stays as it was.
    form.SetCustomer(id, "0042", "First", "", "", "");
    form.ProcessKey(217, "");
    EXPECT_EQ(data.Rows().size(), before.size() + 1);
    EXPECT_NE(data.Rows().back().find("|" + id + "|42|First|"), std::string::npos) << "the code is stored as a number";
    // The code is new and the id is not, so it is the id that the central database refuses.
    form.SetCustomer(id, "43", "Second", "", "", "");
    form.ProcessKey(217, "");
    EXPECT_EQ(dialogs->shown.back().text, "Code already exist or database not available");
    EXPECT_EQ(data.Rows().size(), before.size() + 1);
}

TEST_F(SelectCustomer, SavingACustomerMissingLocallyUpdatesOnlyTheCentralDatabase) {
    REQUIRE_CENTRAL_DB();
    const std::string id = std::to_string(ShopClient(RealCentral()).NewId());
    // This goes straight to the central database, so the local table has no row with this id.
    ShopClient(RealCentral()).Insert(id, "Central", "C", "R", "A");
    TFormSelectCustomer form(nullptr, TFormSelectCustomer::ModeSelect, Settings(RealCentral()));
    const auto before = data.Rows();
    // The save accepts code C9 with its letter, whereas the insert refuses A12: the numeric check
    // belongs to the insert.
    form.SetCustomer(id, "C9", "Central 2", "A2", "R2", "");
    dialogs->answers = {true};
    form.ProcessKey(218, "");
    EXPECT_EQ(dialogs->Count("info"), 0);
    EXPECT_EQ(CentralRow("SELECT cod, name FROM clients WHERE id = " + id),
              (std::vector<std::string>{"C9", "Central 2"}));
    EXPECT_EQ(data.Rows(), before);

    // Answering No changes nothing.
    form.SetCustomer(id, "C10", "Never", "", "", "");
    dialogs->answers = {false};
    form.ProcessKey(218, "");
    EXPECT_EQ(CentralRow("SELECT name FROM clients WHERE id = " + id), std::vector<std::string>{"Central 2"});
}

// A customer of the local table that the central database lacks: saving it
// writes nothing anywhere (no address row without its client), and the
// cashier is told the client was not found.
TEST_F(SelectCustomer, SavingACustomerTheCentralDatabaseLacksWritesNothingAndSaysSo) {
    REQUIRE_CENTRAL_DB();
    const std::string id = std::to_string(ShopClient(RealCentral()).NewId());   // a number nobody has
    TFormSelectCustomer form(nullptr, TFormSelectCustomer::ModeSelect, Settings(RealCentral()));
    const auto before = data.Rows();
    form.SetCustomer(id, "C11", "Local only", "Riga", "LV11", "");
    dialogs->answers = {true};
    form.ProcessKey(218, "");
    // This check is fatal because the next one reads the last dialog shown and needs one to be
    // there.
    ASSERT_EQ(dialogs->Count("info"), 1);
    EXPECT_EQ(dialogs->shown.back().text, MessageText("KeyClientNotFound"));
    EXPECT_TRUE(CentralRow("SELECT id FROM clients WHERE id = " + id).empty());
    // Addresses have their own table and are queried apart: one written before the missing client
    // was noticed would be left here.
    EXPECT_TRUE(CentralRow("SELECT id_client FROM clientaddress WHERE id_client = " + id).empty());
    EXPECT_EQ(data.Rows(), before);
}
