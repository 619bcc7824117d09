// The currency-rate form and the fiscal reports range frame, offscreen.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QLabel>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "devices/fiscal/external/fiscal_external.h"
#include "devices/fiscal/forms/curr_rate.h"
#include "devices/fiscal/forms/frame_fiscal_reports.h"
#include "platform/datetime/datetime.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "tests/ui/widgets/qt_test_app.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/recording_fiscal.h"
#include "tests/support/recording_fiscal_host.h"

namespace {

// A cell without an item reads as empty text, so a missing item and a blank one look the same to
// the tests.
std::string Cell(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

// A device whose second currency cannot be read.
class FlakyFiscal : public RecordingFiscal {
public:
    // Number 2 throws whatever the currencies map holds, so a form over this device lists numbers
    // 1 and 3, at rows 0 and 1.
    std::string GetCurrencyName(int number) override {
        if (number == 2) throw platform::Exception("no answer");
        return RecordingFiscal::GetCurrencyName(number);
    }
};

class RateForm : public ::testing::Test {
protected:
    void SetUp() override {
        fiscal.currencies[1] = {"EUR", 0.702804, {}};
        fiscal.currencies[2] = {"RUB", 0.02, {}};
        fiscal.currencies[3] = {"USD", 0.55, {}};
        fiscal.currencies[4] = {"GBP", 0.9, {}};  // the form shows three at most
    }
    FlakyFiscal fiscal;
    ScopedDialogAnswerer dialogs;
};

TEST_F(RateForm, ShowsTheEnabledCurrenciesAndOneEmptyRowAfterThem) {
    fiscal.currencies[2].code.clear();
    TCurrRate form(nullptr, &fiscal);
    form.LoadRates();
    QTableWidget* grid = form.Grid();
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(Cell(grid, 0, 0), "1");
    EXPECT_EQ(Cell(grid, 0, 1), "EUR");
    // Rates are shown with four decimals: 0.702804 becomes 0.7028 and 0.55 becomes 0.5500.
    EXPECT_EQ(Cell(grid, 0, 2), "0.7028");
    // Column 0 holds the device's currency number, not the row index, so row 1 carries 3.
    EXPECT_EQ(Cell(grid, 1, 0), "3");
    EXPECT_EQ(Cell(grid, 1, 2), "0.5500");
    EXPECT_EQ(Cell(grid, 2, 0), "");
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text().toStdString(), "Valūta");
    EXPECT_EQ(form.SelectedRow(), 0);
    EXPECT_EQ(form.CodeLabel()->text().toStdString(), "EUR");
    EXPECT_EQ(form.RateLabel()->text().toStdString(), "0.7028");
}

TEST_F(RateForm, ACurrencyThatCannotBeReadIsLeftOut) {
    TCurrRate form(nullptr, &fiscal);
    form.LoadRates();
    // Number 2 threw and was skipped, yet number 4 does not move up into its place: the limit of
    // three applies to currency numbers, not to rows filled.
    ASSERT_EQ(form.Items().size(), 2u);
    EXPECT_EQ(form.Items()[1].number, 3);
}

TEST_F(RateForm, RowKeysStayOnTheDataRows) {
    fiscal.currencies[2].code.clear();
    TCurrRate form(nullptr, &fiscal);
    form.LoadRates();
    // Command 106 moves up and 107 down, stopping at the ends. From row 0 the steps give 0, 1, 1,
    // 0, 0; the second 107 stays on 1 because row 2 is the empty row.
    const struct {
        int command;
        int selected;
        const char* code;
    } steps[] = {{106, 0, "EUR"}, {107, 1, "USD"}, {107, 1, "USD"}, {106, 0, "EUR"}, {106, 0, "EUR"}};
    for (const auto& s : steps) {
        form.Command(s.command, "");
        EXPECT_EQ(form.SelectedRow(), s.selected) << s.command;
        EXPECT_EQ(form.CodeLabel()->text().toStdString(), s.code);
    }
    // A click on the trailing empty row selects nothing new.
    form.Grid()->setCurrentCell(2, 0);
    EXPECT_EQ(form.SelectedRow(), 0);
}

TEST_F(RateForm, WithoutCurrenciesTheGridHasOnlyTheEmptyRow) {
    fiscal.currencies.clear();
    TCurrRate form(nullptr, &fiscal);
    form.LoadRates();
    EXPECT_EQ(form.Grid()->rowCount(), 1);
    EXPECT_EQ(form.SelectedRow(), -1);
    EXPECT_TRUE(form.CodeLabel()->text().isEmpty());
    EXPECT_TRUE(form.RateLabel()->text().isEmpty());
    // 0.7 would pass as a rate, so the beep comes from having no row selected, and the device is
    // not called.
    form.Command(1028, "0.7");
    EXPECT_EQ(dialogs->Count("beep"), 1);
    EXPECT_EQ(fiscal.Count("ConfigureCurrency"), 0);
}

TEST_F(RateForm, ARateIsChangedOnlyAfterYesAndOnlyWhenItIsARate) {
    // "abc" gets past the first check and is converted only after the yes, so it costs a question
    // and then an error, while "0" and "-0.5" beep without a question.
    const struct {
        const char* typed;
        std::vector<bool> answers;
        int questions, beeps, infos, changes;
    } rows[] = {
        {"", {}, 0, 1, 0, 0},          // nothing typed
        {"0", {}, 0, 1, 0, 0},         // no rate at all
        {"-0.5", {}, 0, 1, 0, 0},
        {"0.56", {false}, 1, 0, 0, 0}, // the cashier says no
        {"abc", {true}, 1, 0, 1, 0},   // the conversion error is shown
        {"0.56", {true}, 1, 0, 0, 1},
    };
    for (const auto& r : rows) {
        // The recorders belong to the fixture and would add up over the rows, so they are emptied
        // to get counts per row. The currencies are not restored, which works because the one row
        // that changes a rate is the last.
        fiscal.calls.clear();
        dialogs->shown.clear();
        dialogs->answers.assign(r.answers.begin(), r.answers.end());
        TCurrRate form(nullptr, &fiscal);
        form.LoadRates();
        // A new form starts on row 0, so one step down makes USD the target instead of EUR.
        form.Command(107, "");
        form.Command(1028, r.typed);
        EXPECT_EQ(dialogs->Count("yesno"), r.questions) << r.typed;
        EXPECT_EQ(dialogs->Count("beep"), r.beeps) << r.typed;
        EXPECT_EQ(dialogs->Count("info"), r.infos) << r.typed;
        EXPECT_EQ(fiscal.Count("ConfigureCurrency"), r.changes) << r.typed;
        if (r.changes) {
            // The dialog text is in code page 1257 and has to be converted before it can match the
            // UTF-8 literal. Entry 0 is the question, since this row gives neither beep nor info.
            EXPECT_EQ(platform::Cp1257ToUtf8(dialogs->shown[0].text), "Kursa maiņa 0.56 USD");
            // Row 1 goes out as currency 3: the form has to send the number of the selected item,
            // not the row index.
            EXPECT_EQ(fiscal.ArgsOf("ConfigureCurrency")[0], "3,USD,0.56,1");
            EXPECT_EQ(form.SelectedRow(), 1);
            EXPECT_EQ(form.RateLabel()->text().toStdString(), "0.5600");
        }
    }
}

TEST(RateFormOverTheDriver, ARateWithTurnoverChangesOnlyAfterAZReport) {
    const auto dir = std::filesystem::temp_directory_path() / ("rate_form_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("TILLANT_FISCALDRV_DIR", dir.c_str(), 1);
    std::ofstream(dir / "Tapdesk.ini") << "[Fiscal]\nDll=FiscalDrv.dll\n";
    platform::IniFile ini((dir / "Tapdesk.ini").string());
    auto host = std::make_shared<RecordingFiscalHost>();
    TFiscalExternal fiscal(host, host);
    fiscal.LoadConfig(ini, true);
    ASSERT_TRUE(fiscal.ConfigureCurrency("1", "EUR,0.7028", true));
    // This sale puts turnover on the currency: 2.00 at 0.7028 is 1.4056, which rounds to 1.41 and
    // covers the line.
    host->AddLine("Maize", "1.000", "1.41");
    host->AddPay(20, "2.00");  // 1.41 in the base currency
    fiscal.CloseCheck();

    ScopedDialogAnswerer dialogs;
    dialogs->answers = {true, true, true};
    TCurrRate form(nullptr, &fiscal);
    form.LoadRates();
    form.Command(1028, "0.71");
    ASSERT_EQ(dialogs->Count("info"), 1);
    EXPECT_EQ(dialogs->shown.back().text, MessageText("CurrRateAfterZReport"));
    EXPECT_EQ(form.RateLabel()->text().toStdString(), "0.7028");
    // The same rate again is no change at all.
    form.Command(1028, "0.7028");
    EXPECT_EQ(dialogs->Count("info"), 1);

    fiscal.ZReport();
    // The Z report ends the turnover that blocked the change, so the same 0.71 now passes. The
    // info count is a running one and stays at 1.
    form.Command(1028, "0.71");
    EXPECT_EQ(dialogs->Count("info"), 1);
    EXPECT_EQ(form.RateLabel()->text().toStdString(), "0.7100");
    EXPECT_DOUBLE_EQ(fiscal.GetCurrencyRate(1), 0.71);
    std::filesystem::remove_all(dir);
}

// --- The reports range frame ---

TEST(ReportsFrame, ValidityOfTheRange) {
    const double d1 = platform::EncodeDate(2026, 12, 1), d2 = platform::EncodeDate(2026, 12, 17);
    // Zero or less means not set, and a date needs a whole day, so 0.5 fails. A range needs both
    // ends, with the first not above the last; equal ends pass. Numbers 5..3 fail alone but are
    // accepted beside a valid date range.
    const struct {
        int numberFrom, numberTo;
        double dateFrom, dateTo;
        bool valid;
    } rows[] = {
        {5, 3, 0, 0, false},   {3, 5, 0, 0, true},   {4, 4, 0, 0, true},  {0, 4, 0, 0, false},
        {-1, 4, 0, 0, false},  {0, 0, d1, 0, false}, {0, 0, d1, d2, true}, {0, 0, d2, d1, false},
        {0, 0, d1, d1, true},  {0, 0, 0.5, d2, false}, {5, 3, d1, d2, true}, {0, 0, 0, 0, false},
    };
    TFrameFiscalReports frame;
    for (const auto& r : rows) {
        frame.Reset();
        frame.SetNumberFrom(r.numberFrom);
        frame.SetNumberTo(r.numberTo);
        frame.SetDateFrom(r.dateFrom);
        frame.SetDateTo(r.dateTo);
        EXPECT_EQ(frame.IsValid(), r.valid) << r.numberFrom << ".." << r.numberTo << " " << r.dateFrom << ".."
                                            << r.dateTo;
    }
}

TEST(ReportsFrame, TextsShowSetValuesOnlyAndShowingResets) {
    TFrameFiscalReports frame;
    frame.SetNumberFrom(12);
    frame.SetNumberTo(0);
    // The 0.75 is a time of day, 18:00, and the text drops it.
    frame.SetDateFrom(platform::EncodeDate(2026, 12, 17) + 0.75);
    frame.SetDateTo(0.4);  // a time without a day is no date
    EXPECT_EQ(frame.TextNumberFrom()->text().toStdString(), "12");
    EXPECT_TRUE(frame.TextNumberTo()->text().isEmpty());
    EXPECT_EQ(frame.TextDateFrom()->text().toStdString(), "17.12.2026");
    EXPECT_TRUE(frame.TextDateTo()->text().isEmpty());
    frame.SetNumberFrom(-3);
    EXPECT_TRUE(frame.TextNumberFrom()->text().isEmpty());

    // The start date still holds 17.12.2026 at this point, so reading zero afterwards proves the
    // reset.
    frame.ShowFrame();
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.NumberFrom(), 0);
    EXPECT_EQ(frame.DateFrom(), 0);
    EXPECT_TRUE(frame.TextDateFrom()->text().isEmpty());
    frame.HideFrame();
    EXPECT_FALSE(frame.isVisible());
}

}  // namespace
