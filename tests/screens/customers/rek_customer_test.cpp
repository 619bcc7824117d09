/*
 * Drives the register's customer screen through key codes and button clicks, and checks both its
 * grid and the rows left in the table. Filters and moves change the selected row, buttons pass
 * text between the display and the requisites, and the save key writes these to the selected row.
 * Queued dialog answers decide whether a save or delete goes ahead, so they must be set before the
 * key is processed.
 */
#include "screens/customers/select_rek_customer.h"

#include <algorithm>

#include <QLineEdit>
#include <QTableWidget>

#include "ui/keyboards/builtin_layouts.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/clbuttonex.h"
#include "tests/ui/keyboards/fake_key_state.h"
#include "tests/screens/customers/customer_fixture.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/power_cut.h"
#include "tests/support/recording_customer_hosts.h"

namespace {

std::vector<std::string> Names(const QTableWidget& grid) {
    std::vector<std::string> names;
    for (int r = 0; r < grid.rowCount(); ++r) names.push_back(GridCell(grid, r, 2));
    return names;
}

// Register rows (id "0") mixed with back-office customers that share their
// names, codes and requisites, so every filter has something to wrongly list.
const std::vector<CustomerRow> kRows = {
    {"0", "1", "Beta", "Riga", "LV1", "PVN1"},
    {"17", "1", "Beta Office", "Riga", "LV1", "PVN9"},
    {"0", "2", "Alfa", "Cesis", "LV2", "PVN2"},
    {"5", "20", "Alfa Office", "Cesis", "LV2", ""},
    {"0", "3", "Gamma", "Riga 2", "XX3", ""},
};

class RekCustomer : public ::testing::Test {
protected:
    TCustomerScreenSettings Settings() {
        TCustomerScreenSettings s;
        s.dataFolder = data.Path();
        return s;
    }
    CustomerFolder data{kRows};
    ScopedDialogAnswerer dialogs;
    RecordingRequisiteHost host;
};

}  // namespace

TEST_F(RekCustomer, OnlyRegisterRowsAreListedUnderEveryFilter) {
    TFrameSelectRekCustomer frame(nullptr, Settings(), host);
    EXPECT_EQ(Names(*frame.Grid), (std::vector<std::string>{"Beta", "Alfa", "Gamma"})) << "in table order";
    EXPECT_EQ(frame.GetName(), "Beta") << "the first row is shown at once";
    EXPECT_EQ(frame.SelectedIid(), 1);

    // The command picks the field to filter: 126 the code, 125 the name, 127 the address and 128
    // the registration number.
    struct Case {
        int command;
        std::string text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {126, "2", {"Alfa"}},                // codes beginning with "2": not the office's "20"
        {125, "office", {}},
        {125, "a", {"Alfa", "Beta", "Gamma"}},   // by upper name
        {127, "riga", {"Beta", "Gamma"}},
        {128, "lv", {"Alfa", "Beta"}},
        {126, "1", {"Beta"}},
        {127, "", {"Beta", "Alfa", "Gamma"}},    // a code filter, then an empty address filter
    };
    // All cases run on one frame, so a filter must replace the one before it: "lv" after "riga"
    // lists Alfa, whose address is Cesis. Code "1" gives Beta alone, because Beta Office has that
    // code too but id 17 instead of "0".
    for (const Case& c : cases) {
        frame.ProcessKey(c.command, c.text);
        EXPECT_EQ(Names(*frame.Grid), c.names) << c.command << " " << c.text;
    }
}

TEST_F(RekCustomer, SelectionFillsTheRequisitesAndTheIid) {
    TFrameSelectRekCustomer frame(nullptr, Settings(), host);
    // One step down from Beta lands on Alfa with iid 3, because iid 2 is a back-office row that
    // the grid leaves out.
    frame.ProcessKey(107, "");
    EXPECT_EQ(frame.GetCode(), "2");
    EXPECT_EQ(frame.GetName(), "Alfa");
    EXPECT_EQ(frame.GetAddress(), "Cesis");
    EXPECT_EQ(frame.GetRegNum(), "LV2");
    EXPECT_EQ(frame.GetPvn(), "PVN2");
    EXPECT_EQ(frame.GetId(), "0");
    EXPECT_EQ(frame.SelectedIid(), 3);
    frame.ProcessKey(107, "");
    frame.ProcessKey(107, "");   // past the last row: stays
    EXPECT_EQ(frame.SelectedIid(), 5);
    frame.ProcessKey(125, "nobody");
    EXPECT_EQ(frame.SelectedIid(), 0);
    EXPECT_EQ(frame.GetName(), "");
}

TEST_F(RekCustomer, EditedRequisitesAreSavedToTheSelectedRowOnly) {
    TFrameSelectRekCustomer frame(nullptr, Settings(), host);
    frame.ProcessKey(107, "");   // Alfa, iid 3

    // The VAT button loads the value for editing, then stores what was typed.
    frame.ClButtonEx1->OnClick();
    EXPECT_EQ(frame.Display->text().toStdString(), "PVN2");
    frame.Display->setText("LV40003");
    frame.ClButtonEx1->OnClick();
    EXPECT_EQ(frame.GetPvn(), "LV40003");
    EXPECT_TRUE(frame.Display->text().isEmpty());
    // The apostrophe has to come back unchanged from the table, though it would end a quoted SQL
    // literal.
    frame.Display->setText("Alfa 'SIA'");
    frame.ClButtonEx4->OnClick();

    // The save asks first. On No it beeps and the edits stay in the frame, since the next save,
    // answered Yes, writes them without further typing.
    dialogs->answers = {false};
    frame.ProcessKey(148, "");
    EXPECT_EQ(dialogs->shown.back().kind, "beep");
    EXPECT_EQ(data.Rows()[2], "3|0|2|Alfa|Cesis|LV2|PVN2");

    dialogs->answers = {true};
    frame.ProcessKey(148, "");
    EXPECT_EQ(data.Rows()[2], "3|0|2|Alfa 'SIA'|Cesis|LV2|LV40003");
    // Alfa Office has the same registration number, LV2, so a save matched on that instead of on
    // the iid would change this row too.
    EXPECT_EQ(data.Rows()[3], "4|5|20|Alfa Office|Cesis|LV2|") << "the back-office row is untouched";
    EXPECT_EQ(frame.SelectedIid(), 3) << "the saved row stays chosen";
    EXPECT_EQ(frame.GetName(), "Alfa 'SIA'");

    // With nothing selected a save writes nothing.
    const auto before = data.Rows();
    frame.ProcessKey(125, "nobody");
    frame.Display->setText("X");
    frame.ClButtonEx4->OnClick();
    // Yes is queued so that a refusal at the prompt cannot be what keeps the table unchanged.
    dialogs->answers = {true};
    frame.ProcessKey(148, "");
    EXPECT_EQ(data.Rows(), before);
}

TEST_F(RekCustomer, AddedRowIsWholeAtItsOnlyPostAndDeleteRemovesIt) {
    TFrameSelectRekCustomer frame(nullptr, Settings(), host);
    // The filter leaves one row, so the four rows listed after the add show that adding a customer
    // also drops the filter.
    frame.ProcessKey(125, "gamma");
    PowerCutRecorder recorder(data.Path());
    platform::dbf::SetFileIo(&recorder);
    dialogs->answers = {true};
    frame.ProcessKey(157, "");
    // The recorder is a local object and should see the add alone, so it is taken out before the
    // checks below open tables of their own.
    platform::dbf::SetFileIo(nullptr);
    // Killed after any of its writes, the add leaves no row without its id.
    TempFolder scratch;
    for (size_t cut = 1; cut <= recorder.Operations(); ++cut) {
        const std::string folder = scratch.Path() + "/" + std::to_string(cut);
        // Each cut gets a folder of its own, so no files are left over from an earlier pass.
        recorder.Rebuild(cut, [](const std::string&, size_t n) { return n; }, folder);
        platform::dbf::Table t;
        t.SetDatabaseName(folder);
        t.SetTableName("Customer.dbf");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            EXPECT_FALSE(platform::Trim(t.Get("id").AsString()).empty()) << "cut after write " << cut;
    }
    // The new row has iid 6, the register's id 0 and code 6, with the other fields empty.
    EXPECT_EQ(data.Rows().back(), "6|0|6||||");
    EXPECT_EQ(Names(*frame.Grid).size(), 4u) << "the new row is listed at once";
    EXPECT_EQ(frame.SelectedIid(), 6);
    EXPECT_EQ(frame.GetCode(), "6");

    dialogs->answers = {false};
    frame.ProcessKey(160, "");
    EXPECT_EQ(data.Rows().size(), 6u);
    dialogs->answers = {true};
    frame.ProcessKey(160, "");
    EXPECT_EQ(dialogs->shown.back().text, "Izdz\xE7st klienta N 6 ?");
    EXPECT_EQ(data.Rows().size(), 5u);
    EXPECT_EQ(Names(*frame.Grid), (std::vector<std::string>{"Beta", "Alfa", "Gamma"}));
}

TEST_F(RekCustomer, ShellsReportOkAndCancel) {
    FakeKeyState state;
    TRegimLayouts layouts(state);
    TCustomerScreenSettings s = Settings();
    s.layouts = &layouts;
    TFrameSelectRekCustomer frame(nullptr, s, host);
    frame.ProcessKey(62, "");
    frame.ProcessKey(16, "");
    // Key 62 applies and 16 cancels. The frame reports this to its host, while the form below
    // turns the same keys into its dialog result.
    EXPECT_EQ(host.applied, (std::vector<bool>{true, false}));
    std::vector<int> keys;
    auto& buttons = frame.FuncKeyboard().CurrentPanel()->buttons;
    for (int i = 0; i < buttons.Count(); ++i) keys.push_back(buttons[i]->Code);
    for (int k : {16, 62, 126, 125, 127, 128, 106, 107, 148, 157, 160})
        EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k;

    TFormSelectRekCustomer form(nullptr, Settings());
    form.View->ProcessKey(62, "");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    form.View->ProcessKey(16, "");
    EXPECT_EQ(form.result(), QDialog::Rejected);
}
