/*
 * Lists the device's enabled currencies in a grid, repeats the selected one in two large labels
 * and writes a newly typed rate back to the device. Key commands and grid clicks share items_ and
 * selected_, an index into items_ or -1 for no selection, and both end in ShowSelected. The rates
 * are read when the form is shown, not while it is built, and again after a successful change. An
 * exception from a command becomes a message in Command, while one from reading a single currency
 * stays inside LoadRates.
 */
#include "devices/fiscal/forms/curr_rate.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

#include "base/catalogue/messages.h"
#include "base/common/text_height.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/screen_fit.h"
#include "devices/fiscal/fiscal.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"

namespace {

// Strings from the device and the number helpers are treated as code page 1257 and must be
// converted before Qt shows them, or the Baltic letters would come out wrong.
QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

constexpr int CommandCancel = 42;
constexpr int CommandOk = 173;
constexpr int CommandPrevious = 106;
constexpr int CommandNext = 107;
constexpr int CommandChangeRate = 1028;
constexpr int RegimCurrRate = 67;
constexpr int RegimDigit = 18;

QLabel* BigText(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setStyleSheet("QLabel { color: #00ff00; background: black; }");
    QFont font = label->font();
    font.setPointSize(36);
    font.setBold(true);
    label->setFont(font);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    return label;
}

}  // namespace

TCurrRate::TCurrRate(QWidget* parent, TFiscal* device, TRegimLayoutSource* layouts)
    : QDialog(parent, Qt::FramelessWindowHint), device_(device), layouts_(layouts) {
    setObjectName("CurrRate");
    KeepMaximised(*this);
    auto* top = new QVBoxLayout(this);
    auto* upper = new QHBoxLayout;
    top->addLayout(upper, 1);

    grid_ = new QTableWidget(1, 3, this);
    grid_->setObjectName("Grid");
    grid_->setHorizontalHeaderLabels({"Nr.", QString::fromUtf8("Valūta"), "Kurss"});
    grid_->verticalHeader()->hide();
    grid_->setAlternatingRowColors(true);
    // Three currencies and the empty row are the most the grid ever holds, so it does without
    // scroll bars.
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont gridFont = grid_->font();
    gridFont.setPointSize(20);
    grid_->setFont(gridFont);
    upper->addWidget(grid_, 2);
    // A click is a selection change like the keys: the trailing empty row
    // is not a row to select.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0 && row < static_cast<int>(items_.size())) {
            // Stores the row itself instead of calling Select, because Select moves the current
            // cell and so triggers this handler again.
            selected_ = row;
            ShowSelected();
        }
    });

    auto* box = new QGroupBox(this);
    box->setObjectName("GroupBox1");
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(new QLabel(QString::fromUtf8("Valūta"), box));
    textFuelName_ = BigText(box);
    textFuelName_->setObjectName("textFuelName");
    boxLayout->addWidget(textFuelName_);
    boxLayout->addWidget(new QLabel("Kurss", box));
    textPrice_ = BigText(box);
    textPrice_->setObjectName("textPrice");
    boxLayout->addWidget(textPrice_);
    upper->addWidget(box, 1);

    auto* bottom = new QHBoxLayout;
    top->addLayout(bottom);
    auto* digitPanel = new QWidget(this);
    digitPanel->setObjectName("PanelDigitKeyboard");
    auto* displayPanel = new QWidget(this);
    displayPanel->setObjectName("DisplayPanel");
    auto* displayLayout = new QVBoxLayout(displayPanel);
    display_ = new QLineEdit(displayPanel);
    display_->setObjectName("Display");
    display_->setStyleSheet("QLineEdit { color: #00ff00; background: black; font: bold 32px; }");
    displayLayout->addWidget(display_);
    auto* funcPanel = new QWidget(this);
    funcPanel->setObjectName("PanelFuncKeyboard");
    // The keyboards share the width; each is at least as wide as its keys need.
    bottom->addWidget(digitPanel, 2);
    bottom->addWidget(displayPanel, 2);
    bottom->addWidget(funcPanel, 3);

    auto callback = [this](int command, const std::string& text) { Command(command, text); };
    funcKeyboard_ = std::make_unique<TFuncKeyboard>(funcPanel, display_, callback, true, layouts_);
    digitKeyboard_ = std::make_unique<TFuncKeyboard>(digitPanel, display_, callback, true, layouts_);
    // The result is only remembered here, since a form still under construction cannot be closed;
    // showEvent acts on it. If the function layout fails, the digit layout is not tried.
    if (layouts_ != nullptr)
        keyboardsFailed_ = !funcKeyboard_->SwitchLayout(RegimCurrRate) || !digitKeyboard_->SwitchLayout(RegimDigit);
}

// Defined here, where TFuncKeyboard is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete the keyboards.
TCurrRate::~TCurrRate() = default;

TFiscal& TCurrRate::Device() { return device_ ? *device_ : FiscalDevice(); }

void TCurrRate::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Without its key layouts the form closes as soon as it is shown, before the device is asked
    // for anything.
    if (keyboardsFailed_) {
        reject();
        return;
    }
    LoadRates();
}

void TCurrRate::LoadRates() {
    items_.clear();
    TFiscal& device = Device();
    for (int number = 1; number <= 3; ++number) {
        try {
            // A skipped currency leaves no gap, so row and number can differ: with 1 and 3
            // enabled, row 1 holds number 3. Device calls therefore use item.number, never the
            // row.
            if (!device.IsCurrencyEnabled(number)) continue;
            CurrencyItem item;
            item.number = number;
            item.code = device.GetCurrencyName(number);
            // Currencies 1 to 3 are asked for as pay modes 20 to 22.
            item.rate.FromDouble(device.GetCurrencyRateByPayMode(19 + number));
            // Added last, so an exception from one of the calls above leaves no half-filled row.
            items_.push_back(std::move(item));
        } catch (const std::exception&) {
            // A currency the device cannot tell about is left out; the others show.
        }
    }
    // The data rows and one empty row after them.
    grid_->clearContents();
    grid_->setRowCount(static_cast<int>(items_.size()) + 1);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        const CurrencyItem& item = items_[static_cast<size_t>(i)];
        const std::string number = std::to_string(item.number);
        grid_->setItem(i, 0, new QTableWidgetItem(Ui(number)));
        grid_->setItem(i, 1, new QTableWidgetItem(Ui(item.code)));
        grid_->setItem(i, 2, new QTableWidgetItem(Ui(platform::FloatToFixed(item.rate.AsFloat(), 4))));
        grid_->setRowHeight(i, TextHeight(number, grid_->font(), grid_->columnWidth(0)) + 10);
    }
    // On the first load selected_ is -1 and clamps to 0, the first currency; a selection of 2 with
    // two rows left becomes 1. The empty case is handled apart because clamp must not get an upper
    // bound below the lower one.
    Select(items_.empty() ? -1 : std::clamp(selected_, 0, static_cast<int>(items_.size()) - 1));
}

void TCurrRate::Select(int row) {
    selected_ = row;
    if (row >= 0) grid_->setCurrentCell(row, 0);
    // Needed even though the grid's handler does the same: setCurrentCell signals nothing when the
    // cell is already current, and after a reload the labels would keep the old rate. With row -1
    // this call clears them.
    ShowSelected();
}

void TCurrRate::ShowSelected() {
    if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) {
        textPrice_->clear();
        textFuelName_->clear();
        return;
    }
    const CurrencyItem& item = items_[static_cast<size_t>(selected_)];
    textPrice_->setText(Ui(platform::FloatToFixed(item.rate.AsFloat(), 4)));
    textFuelName_->setText(Ui(item.code));
}

void TCurrRate::ChangeRate(const std::string& typed) {
    if (typed.empty() || selected_ < 0) {
        SignalBeep(BeepWarning);
        return;
    }
    // A rate of nothing or less would switch the currency off or be taken
    // as "no change": neither is what a cashier typing a rate means.
    double rate = 0;
    // Written as !(rate > 0) so that a NaN is refused too. Text that does not parse passes this
    // test and meets StrToFloat after the question, still before the device is changed.
    if (platform::TryStrToFloat(platform::Trim(typed), rate) && !(rate > 0)) {
        SignalBeep(BeepWarning);
        return;
    }
    // Kept in a local because LoadRates may move selected_.
    const int row = selected_;
    // This reference dies when LoadRates clears items_, so nothing may use item after that call.
    CurrencyItem& item = items_[static_cast<size_t>(row)];
    // The literal is converted to code page 1257 first because item.code is already in it, and one
    // string must not mix encodings.
    if (!AskYesNo(platform::Utf8ToCp1257("Kursa maiņa ") + typed + " " + item.code)) return;
    rate = platform::StrToFloat(platform::Trim(typed));
    TFiscal& device = Device();
    // Name and rate travel as one comma-separated value, for example "USD,1.25". The name is read
    // from the device and sent back so that only the rate changes.
    if (device.ConfigureCurrency(std::to_string(item.number), device.GetCurrencyName(item.number) + "," + typed,
                                 true)) {
        item.rate.FromDouble(rate);
        LoadRates();
        // The reloaded list can be shorter than before; if it is empty, the minimum is -1, which
        // means no selection.
        Select(std::min(row, static_cast<int>(items_.size()) - 1));
    } else {
        ShowInfo(MessageText("CurrRateAfterZReport"));
    }
}

void TCurrRate::Command(int command, const std::string& typed) {
    try {
        switch (command) {
            case CommandCancel: reject(); break;
            case CommandOk: accept(); break;
            case CommandPrevious:
                if (selected_ > 0) Select(selected_ - 1);
                break;
            case CommandNext:
                // Stops at the last currency, so the empty row is not reached; with an empty list
                // -1 + 1 < 0 is false and nothing moves.
                if (selected_ + 1 < static_cast<int>(items_.size())) Select(selected_ + 1);
                break;
            case CommandChangeRate: ChangeRate(typed); break;
            default: break;
        }
    } catch (const std::exception& e) {
        ShowInfo(e.what());
    }
}
