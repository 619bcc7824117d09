/*
 * Takes short text commands that free a pump's slot of resumed fillings or put a filling into one
 * by hand. The line typed into a console, hidden until a double click near the right edge, is
 * split at semicolons, and its first field picks the handler. Handlers look up pump, then nozzle,
 * and answer ordinary refusals as text for the output field; exceptions end in a dialog and an
 * empty answer. An order takes its slot first and then stores a paid receipt under the same
 * number.
 */
#include "screens/fuel/forms/frame_fuel_service.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "data/tables/code.h"
#include "devices/fiscal/fiscal.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "receipt/guid.h"
#include "receipt/sale_links.h"

namespace {

// The console sits on the frame's right edge, 60 px wide.
constexpr int kConsoleEdge = 60;

// A missing, blank or non-numeric field counts as 0, so the callers' own lookups and range checks
// have to reject it.
int IntDef(const std::vector<std::string>& f, size_t i) {
    if (i >= f.size()) return 0;
    int32_t v = 0;
    return platform::TryStrToInt(platform::Trim(f[i]), v) ? v : 0;
}

// The sale line of the fuel's goods, as a filling of the pump's nozzle; false
// when the goods are not in the table.
bool AddServiceFuelLine(TZirCode* goods, TCheck& check, const std::string& code, const TQuantity& volume,
                        const TFuelPrice& price, int32_t pump, int32_t nozzle) {
    // The getters below read the goods FindCode has just found, so this must come first.
    if (!goods || !goods->FindCode(code)) return false;
    // Checked before the line is built, so a refused tax rate leaves the receipt without a line.
    if (!FiscalDevice().IsTaxRate(goods->GetTax(), static_cast<float>(goods->GetTaxPcnt())))
        throw std::runtime_error(MessageText("InvalidTaxPercent"));
    auto line = std::make_unique<TCheckItem>();
    line->code.type = goods->GetType();
    line->code.id = goods->GetId();
    line->code.unit = goods->GetUnit();
    line->code.barcode = goods->BarcodeOfCode(code);
    line->code.code = code;
    line->code.name = goods->GetCheckName();
    line->quantity.Assign(volume);
    line->price = price;
    line->code.sourcePrice = price;
    line->code.taxNumber = goods->GetTax();
    line->taxNumber = goods->GetTax();
    line->depart.number = SaleSettings().CodeTypeValue(line->code.type);
    // Quantity and price are locked so that the line keeps the volume and price the slot was
    // filled with.
    line->SetQuantityChangeAllowed(false);
    line->SetPriceChangeAllowed(false);
    line->pump = pump;
    line->nozzle = nozzle;
    line->fillingId = 0;
    check.items->Add(std::move(line));
    return true;
}

}  // namespace

// "CLEAR;3;1;2" gives four fields, untrimmed. An empty line gives one empty field, and whatever
// follows the tenth field is dropped.
std::vector<std::string> SplitServiceFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 10) {
        const size_t end = line.find(';', at);
        fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return fields;
}

TFuelControlServiceFrame::TFuelControlServiceFrame(TFuelSubsystem& model, TZirCode* goods, QWidget* owner)
    : QWidget(owner), model_(model), goods_(goods) {
    input_ = new QLineEdit(this);
    output_ = new QLineEdit(this);
    output_->setReadOnly(true);
    // Hidden explicitly, so showing the frame does not bring the fields up with it.
    for (QLineEdit* e : {input_, output_}) {
        e->setStyleSheet("background: black; color: lime;");
        e->hide();
    }
    enter_ = new QPushButton("Enter", this);
    enter_->hide();
    connect(enter_, &QPushButton::clicked, this,
            [this] { output_->setText(QString::fromStdString(RunCommand(input_->text().toStdString()))); });
    auto* console = new QVBoxLayout;
    console->addStretch();
    console->addWidget(input_);
    console->addWidget(output_);
    console->addWidget(enter_);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(console, 1);
    layout->addSpacing(kConsoleEdge);
}

void TFuelControlServiceFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    // In a frame 400 wide, a double click counts from x = 340 on.
    if (event->position().x() >= width() - kConsoleEdge) ShowConsole();
    QWidget::mouseDoubleClickEvent(event);
}

void TFuelControlServiceFrame::ShowConsole() {
    input_->show();
    output_->show();
    enter_->show();
}

// Asks relative to the frame, so the answer holds even while the frame itself is not on screen.
bool TFuelControlServiceFrame::ConsoleShown() const { return input_->isVisibleTo(this); }

std::string TFuelControlServiceFrame::RunCommand(const std::string& line) {
    try {
        const std::vector<std::string> f = SplitServiceFields(line);
        if (f.empty() || f[0].empty()) return "Command is empty";
        // Case does not matter, but the command is not trimmed here as the number fields are.
        const std::string command = platform::UpperCase(f[0]);
        if (command == "CLEAR") return ClearSlot(f);
        if (command == "FULL") return AddFilling(f, false);
        if (command == "ORDER") return AddFilling(f, true);
        return "Unknown command";
    } catch (const std::exception& e) {
        ShowInfo(platform::FormatV(MessageText("SystemError"), e.what()));
        return {};
    }
}

// Expects "CLEAR;pump;nozzle;slot". The nozzle serves as a cross-check: the slot is emptied only
// if its filling belongs to that nozzle.
std::string TFuelControlServiceFrame::ClearSlot(const std::vector<std::string>& f) {
    FuelSubsystem::TPump* pump = FuelSubsystem::FindPumpByNumber(model_.Pumps(), IntDef(f, 1));
    if (!pump) return "pump not found";
    const int nozzle = IntDef(f, 2);
    if (!pump->GetNozzle(nozzle)) return "nozzle not found";
    // Slots are typed from 1 and indexed from 0: "2" becomes 1, and a missing field becomes -1,
    // which the range check refuses.
    const int place = IntDef(f, 3) - 1;
    if (place < 0 || place >= FuelSubsystem::TResumedFillings::kSlots)
        throw std::out_of_range(platform::FormatV("slot %d is not one of the four", place + 1));
    FuelSubsystem::TResumedFillingItem* slot = pump->Fillings().GetSlot(place);
    if (!slot) throw std::out_of_range("the pump's unpaid fillings are not loaded");
    const FuelSubsystem::ResumedFillingRecord r = slot->Snapshot();
    // One match is enough, because a filling added by FULL is given 0 as its first nozzle and the
    // real one only as its second.
    if (r.OrderedNozzle() != nozzle && r.DoneNozzle() != nozzle) return "wrong nozzle";
    pump->Fillings().ClearSlot(place);
    return "Ok";
}

// Expects "FULL;pump;nozzle;volume" or the same with ORDER. FULL only occupies a slot, while ORDER
// also needs the fuel's goods and a receipt.
std::string TFuelControlServiceFrame::AddFilling(const std::vector<std::string>& f, bool order) {
    FuelSubsystem::TPump* pump = FuelSubsystem::FindPumpByNumber(model_.Pumps(), IntDef(f, 1));
    if (!pump) return "pump not found";
    const int nozzleNumber = IntDef(f, 2);
    FuelSubsystem::TNozzle* nozzle = pump->GetNozzle(nozzleNumber);
    if (!nozzle) return "nozzle not found";
    FuelSubsystem::TFuel* fuel = nozzle->GetFuel();
    if (!fuel) throw std::runtime_error("the nozzle has no fuel");
    TQuantity volume;
    volume.FromDouble(platform::StrToFloat(f.size() > 3 ? platform::Trim(f[3]) : std::string()));
    // Read once, so the slot's sum and the receipt line rest on the same price.
    const TFuelPrice price = fuel->Price();
    const TSumm sum = TBaseFinance::Multiply(volume, price);
    FuelSubsystem::TResumedFillings& fillings = pump->Fillings();
    if (!order) {
        FuelSubsystem::TResumedFillingItem* slot =
            fillings.AddFilling(0, nozzleNumber, TQuantity(), volume, TSumm(), sum, 0);
        if (!slot) return "no free slot";
        // Counted from 1, so the number can be typed back as the slot of a CLEAR.
        return "Ok, resume number = " + std::to_string(slot->Place() + 1);
    }
    // Taken before the slot is filled, because the slot and the receipt head must carry the same
    // number.
    const int32_t tag = FiscalDevice().GetNextCheckNumber();
    FuelSubsystem::TResumedFillingItem* slot =
        fillings.AddFilling(nozzleNumber, nozzleNumber, volume, TQuantity(), sum, TSumm(), tag);
    if (!slot) return "no free slot";
    // The paid receipt of the order, written to the journal only: a receipt of
    // its own, so a receipt the cashier has open is never touched.
    TCheck receipt;
    TCheckHead& head = *receipt.head;
    head.type = HeadSale;
    head.dateTime = platform::Now();
    head.number.value = tag;
    head.checkGuid = NewGuidText();
    receipt.state = CheckGoodsEntry;
    // The slot is already taken at this point. Leaving here stores no receipt, so the operator has
    // to free the slot with CLEAR.
    if (!AddServiceFuelLine(goods_, receipt, fuel->Code(), volume, price, pump->Number(), nozzleNumber))
        return "Fuel code not found, clear resume manualy";
    // With the line added and no payment yet, the change is the amount owed with a minus sign: for
    // a line of 500.00 it is -500.00, and the payment becomes 500.00. It must therefore be
    // computed after the line and before the payment is added.
    auto pay = std::make_unique<TCheckPayItem>(0, TSumm::Negate(receipt.GetChange()));
    pay->sent = 1;
    receipt.pays->Add(std::move(pay));
    receipt.StoreReceipt(true);
    return "Ok, check number = " + std::to_string(FiscalDevice().GetNextCheckNumber()) + ", resume = " +
           std::to_string(slot->Place() + 1);
}
