/*
 * Lists the model's fuels in a read-only table, mirrors the selected one in large labels and
 * changes its price on the operator's command. A table row's index is the fuel's index in
 * model_.Fuels(), and the row after the last fuel stands for no fuel, so code that goes from a row
 * to a fuel checks it against Count() first. Keyboard commands arrive in OnKey, which runs the
 * action and turns its exceptions into a message. The model holds the prices; the table and the
 * labels are copies that FillGrid and ShowSelected renew.
 */
#include "screens/fuel/forms/form_fuel_price.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/screen_fit.h"

namespace {

constexpr int kRegimDigit = 18;
constexpr int kRegimFuelPrice = 53;

// The model's texts are code page 1257.
QString Text(const std::string& s) { return QString::fromStdString(platform::Cp1257ToUtf8(s)); }

}  // namespace

TFormFuel::TFormFuel(TFuelSubsystem& model, TRegimLayoutSource* layouts, QWidget* owner)
    : QDialog(owner), model_(model) {
    setWindowTitle("Degvielas cena");
    grid_ = new QTableWidget(this);
    grid_->setColumnCount(3);
    grid_->setHorizontalHeaderLabels({"Nr.", "Nosaukums", "Cena"});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setAlternatingRowColors(true);
    grid_->verticalHeader()->hide();
    // The name takes what the number and the price leave.
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // A selection made in the table itself reaches the labels through this signal. FillGrid
    // silences it and calls ShowSelected on its own.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this] { ShowSelected(); });

    auto big = [this] {
        auto* label = new QLabel(this);
        label->setStyleSheet("background: black; color: lime; font-size: 28pt;");
        return label;
    };
    fuelName_ = big();
    price_ = big();
    auto* details = new QHBoxLayout;
    details->addWidget(new QLabel("Degviela", this));
    details->addWidget(fuelName_, 2);
    details->addWidget(new QLabel("Cena", this));
    details->addWidget(price_, 1);

    display_ = new QLineEdit(this);
    display_->setStyleSheet("background: black; color: lime;");
    auto* digitPanel = new QWidget(this);
    auto* funcPanel = new QWidget(this);
    auto* keys = new QHBoxLayout;
    keys->addWidget(digitPanel, 1);
    keys->addWidget(funcPanel, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_, 2);
    layout->addLayout(details);
    layout->addWidget(display_);
    layout->addLayout(keys, 2);

    // Without a layout source no on-screen keys are built, and commands then come in by calling
    // OnKey directly.
    if (layouts) {
        auto callback = [this](int command, const std::string& text) { OnKey(command, text); };
        digitKeyboard_ = std::make_unique<TFuncKeyboard>(digitPanel, display_, callback, true, layouts);
        funcKeyboard_ = std::make_unique<TFuncKeyboard>(funcPanel, display_, callback, true, layouts);
        digitKeyboard_->SwitchLayout(kRegimDigit);
        funcKeyboard_->SwitchLayout(kRegimFuelPrice);
    }
    // The whole screen, whatever its size, placed by the program itself.
    KeepMaximised(*this);
}

// Defined here because the header merely forward-declares TFuncKeyboard, and destroying the
// unique_ptr members needs the complete type.
TFormFuel::~TFormFuel() = default;

void TFormFuel::showEvent(QShowEvent* event) {
    FillGrid();
    QDialog::showEvent(event);
}

void TFormFuel::FillGrid() {
    const int keep = grid_->currentRow();
    // Rebuilding the rows can move the current cell, which would run ShowSelected on a half-filled
    // table. With the signals blocked, the call at the end does it once.
    const QSignalBlocker quiet(grid_);
    const FuelSubsystem::TFuelsList& fuels = model_.Fuels();
    // One empty row always follows the last fuel.
    grid_->setRowCount(fuels.Count() + 1);
    for (int i = 0; i < fuels.Count(); ++i) {
        const FuelSubsystem::TFuel& fuel = *fuels.Get(i);
        grid_->setItem(i, 0, new QTableWidgetItem(QString::number(fuel.Number())));
        grid_->setItem(i, 1, new QTableWidgetItem(Text(fuel.Name())));
        grid_->setItem(i, 2, new QTableWidgetItem(Text(fuel.Price().ToString())));
    }
    for (int c = 0; c < 3; ++c) grid_->setItem(fuels.Count(), c, new QTableWidgetItem());
    // The operator's row survives the refill if it still holds a fuel. On the first filling keep
    // is -1, so row 0 is chosen; with no fuels, row 0 is the empty one and the labels are cleared.
    grid_->setCurrentCell(keep >= 0 && keep < fuels.Count() ? keep : 0, 0);
    ShowSelected();
}

int TFormFuel::CurrentRow() const { return grid_->currentRow(); }

void TFormFuel::ShowSelected() {
    const int index = grid_->currentRow();
    const FuelSubsystem::TFuelsList& fuels = model_.Fuels();
    if (index < 0 || index >= fuels.Count()) {
        fuelName_->clear();
        price_->clear();
        return;
    }
    fuelName_->setText(Text(fuels.Get(index)->Name()));
    price_->setText(Text(fuels.Get(index)->Price().ToString()));
}

std::string TFormFuel::SelectedName() const { return platform::Utf8ToCp1257(fuelName_->text().toStdString()); }
std::string TFormFuel::SelectedPrice() const { return price_->text().toStdString(); }

void TFormFuel::MoveRow(int step) {
    // With 3 fuels the table has 4 rows, so from row 2 a step of 1 gives target 3, which is not
    // below 4 - 1, and the selection stays.
    const int target = grid_->currentRow() + step;
    // Never onto the trailing empty row, no wrap-around.
    if (target < 0 || target >= grid_->rowCount() - 1) return;
    grid_->setCurrentCell(target, 0);
    ShowSelected();
}

// The question shows the parsed TFuelPrice rather than the typed characters, so what the operator
// confirms is the value that SetPrice gets.
void TFormFuel::NewPrice(const std::string& text) {
    const int index = grid_->currentRow();
    const FuelSubsystem::TFuelsList& fuels = model_.Fuels();
    if (index < 0 || index >= fuels.Count()) return;
    FuelSubsystem::TFuel& fuel = *fuels.Get(index);
    TFuelPrice price;
    price.FromFloat(static_cast<float>(platform::StrToFloat(text)));
    const std::string question =
        platform::FormatV(MessageText("NewFuelPrice"), fuel.Name()) + " " + price.ToString();
    if (!AskYesNo(question, BeepQuestion, "")) return;
    try {
        fuel.SetPrice(price);
    } catch (...) {
        // Whatever the device said, the operator hears why a price may not change now.
        ShowInfo(MessageText("FuelPriceAfterZReport"));
    }
    // Runs after a refused change too, so the table shows again what the model holds.
    FillGrid();
    grid_->setCurrentCell(index, 0);
    ShowSelected();
}

void TFormFuel::OnKey(int command, const std::string& text) {
    // Nothing may be thrown on into Qt's event loop, which does not support exceptions passing
    // through its handlers.
    try {
        switch (command) {
        case 42: reject(); break;
        case 173: accept(); break;
        case 1028: NewPrice(text); break;
        case 106: MoveRow(-1); break;
        case 107: MoveRow(1); break;
        default: break;
        }
    } catch (const std::exception& e) {
        ShowInfo(e.what());
    }
}
