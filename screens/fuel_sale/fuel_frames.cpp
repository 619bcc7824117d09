/*
 * Fills four panels from the selected pump's slots, nozzles and status, and turns key touches into
 * host commands or direct pump calls. PumpOf looks the pump up anew for each action, so a change
 * of selection takes effect at the next call, and ShowFrame then has to run to refill the fields.
 * The panels depend on each other: the split panel reads the page chosen in the unpaid panel, and
 * the nozzle keys of the current-filling panel run the order panel's OrderNozzle. Pages count from
 * 1 to 4 while slots count from 0, hence the repeated subtraction of 1. The host and the linked
 * panels are held by reference and must outlive their users.
 */
#include "screens/fuel_sale/fuel_frames.h"

#include <QGridLayout>
#include <QLabel>

#include "base/amounts/amounts.h"
#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "screens/fuel/pump_strip.h"
#include "platform/text/text.h"
#include "ui/widgets/clbuttonex.h"

using FuelSubsystem::TPump;
using FuelSubsystem::TResumedFillingItem;
using FuelSubsystem::TResumedFillings;

namespace {

// Program strings are in code page 1257 and Qt holds Unicode, so text passes through UTF-8 in both
// directions. Cp does the reverse for literals written here in UTF-8.
QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }
std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

QLabel* Field(QWidget* parent, const char* colour = "lime") {
    auto* l = new QLabel(parent);
    l->setStyleSheet(QString("background: black; color: %1; font: bold 18px;").arg(colour));
    l->setMinimumHeight(26);
    return l;
}

QLabel* Caption(QWidget* parent, const char* utf8) {
    auto* l = new QLabel(QString::fromUtf8(utf8), parent);
    l->setStyleSheet("color: black; font: bold 13px;");
    return l;
}

// The caption is expected in the program's code page, so a literal with Latvian letters goes
// through Cp first; plain ASCII is the same in both encodings.
TClButtonEx* Button(QWidget* parent, const std::string& caption, const char* name, int width = 90) {
    auto* b = new TClButtonEx(parent);
    b->setObjectName(name);
    b->SetCaption(caption);
    b->setMinimumSize(width, 40);
    return b;
}

// The side panel beside the PLU keys is short: the frames keep their
// margins and gaps small so that every key keeps its touchable size.
QGridLayout* Grid(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    return grid;
}

// A block of fields under their column captions: a row of captions, then
// rows of fields with the row's caption at the left.
struct TFieldTable {
    // Field columns start one to the right of this one: with column = 1, captions and fields land
    // in grid columns 2 and 3.
    QGridLayout* grid;
    int column;   // the column of the row captions
    void Captions(int row, std::initializer_list<const char*> captions) {
        int c = column + 1;
        for (const char* caption : captions) {
            // An empty caption adds no label, but the column still advances, so later captions
            // stay above their fields.
            if (*caption) grid->addWidget(Caption(grid->parentWidget(), caption), row, c);
            ++c;
        }
    }
    void Fields(int row, const char* caption, std::initializer_list<QLabel*> fields) {
        if (*caption) grid->addWidget(Caption(grid->parentWidget(), caption), row, column);
        int c = column + 1;
        for (QLabel* field : fields) grid->addWidget(field, row, c++);
    }
};

// Gives null when the model callback is unset, when there is no model yet, or when the selection
// is outside the pump list, so callers test the result before use. Once a model exists,
// currentPump must be set, as calling an empty std::function throws.
TPump* PumpOf(TFuelFramesHost& host) {
    TFuelSubsystem* model = host.model ? host.model() : nullptr;
    if (!model) return nullptr;
    const int index = host.currentPump();
    if (index < 0 || index >= model->Pumps().Count()) return nullptr;
    return model->Pumps().Get(index);
}

}  // namespace

// This pair is outside the unnamed namespace because the split fields are public labels, and code
// that handles them needs the same conversion.
std::string FuelFieldText(const QLabel* field) { return platform::Utf8ToCp1257(field->text().toStdString()); }
void SetFuelFieldText(QLabel* field, const std::string& text) { field->setText(Ui(text)); }

// ---- unpaid fillings -------------------------------------------------------

TFrameFuelPay::TFrameFuelPay(QWidget* parent, TFuelFramesHost& host) : QWidget(parent), host_(host) {
    setObjectName("FrameFuelPay");
    // Left: the pump's number and the keys; the split key and the
    // correction key share a place, as only one of them is ever shown.
    auto* grid = Grid(this);
    pumpNumber_ = new QLabel(this);
    pumpNumber_->setStyleSheet("font: bold 32px; color: black;");
    grid->addWidget(pumpNumber_, 0, 0, 2, 1);
    toCheck_ = Button(this, "ToCheck", "ToCheck");
    split_ = Button(this, Cp("Čeka sadalīšana"), "CheckSplit");
    korekcija_ = Button(this, "Korekcija", "KorekcijaRegim");
    grid->addWidget(toCheck_, 2, 0, 2, 1);
    grid->addWidget(split_, 4, 0, 2, 1);
    grid->addWidget(korekcija_, 4, 0, 2, 1);
    toCheck_->OnClick = [this] { ToCheckClick(); };
    split_->OnClick = [this] { CheckSplitClick(); };
    korekcija_->OnClick = [this] { KorekcijaRegimClick(); };
    // Right: the shown page, the fuel and its price, then what was ordered
    // and what was done. One set of fields per page; only the shown page's
    // set is visible.
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 6; ++c) {
            // Places 3 and 5 of a set are the ordered and the done sum, shown in yellow. Page 0
            // starts visible, matching the "1/4" label and the counters' starting value of 1.
            fields_[p][c] = Field(this, c == 3 || c == 5 ? "yellow" : "lime");
            fields_[p][c]->setVisible(p == 0);
        }
    TFieldTable table{grid, 1};
    table.Captions(0, {"DEGV.", "Cena"});
    table.Captions(2, {"Daudz.", "Sum."});
    for (int p = 0; p < 4; ++p) {
        // The four sets occupy the same grid cells, so exactly one set may be visible at a time;
        // otherwise labels would be drawn over one another.
        QLabel** f = fields_[p];
        table.Fields(1, "", {f[0], f[1]});
        table.Fields(3, p == 0 ? "PASŪT." : "", {f[2], f[3]});
        table.Fields(4, p == 0 ? "IZPĪLD" : "", {f[4], f[5]});
    }
    auto* previous = Button(this, "<", "ClButtonEx7", 50);
    auto* next = Button(this, ">", "ClButtonEx6", 50);
    previous->OnClick = [this] { PreviousClick(); };
    next->OnClick = [this] { NextClick(); };
    pageLabel_ = new QLabel("1/4", this);
    pageLabel_->setAlignment(Qt::AlignCenter);
    grid->addWidget(previous, 5, 1);
    grid->addWidget(pageLabel_, 5, 2);
    grid->addWidget(next, 5, 3);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    // Each pump remembers its own page, starting at 1. Without a model the vector stays empty and
    // Counter grows it later.
    if (TFuelSubsystem* model = host_.model ? host_.model() : nullptr) counters_.assign(model->Pumps().Count(), 1);
}

TPump* TFrameFuelPay::Pump() const { return PumpOf(const_cast<TFuelFramesHost&>(host_)); }

// The reference points into a vector that a later call may resize, so use it at once and do not
// keep it. A negative selection shares the first pump's entry.
int& TFrameFuelPay::Counter() {
    // A pump added after the frame was made gets its counter on demand.
    const int index = std::max(0, host_.currentPump());
    // For pump 5 with three counters the vector grows to six, and the new entries 3 to 5 start at
    // page 1. Existing pages are kept.
    if (index >= static_cast<int>(counters_.size())) counters_.resize(index + 1, 1);
    return counters_[index];
}

// Returns the page, 1 to 4, so a caller subtracts 1 before GetSlot. The cast is needed because
// Counter may grow the vector even on a read.
int TFrameFuelPay::GetCurrentSlot() const { return const_cast<TFrameFuelPay*>(this)->Counter(); }

void TFrameFuelPay::ShowFrame(bool visible) {
    if (visible) {
        if (TPump* pump = Pump()) {
            pumpNumber_->setText(QString::number(pump->Number()));
            // All pages are filled, hidden ones too, so turning a page only switches visibility.
            // fields_ has four rows, so kSlots must not exceed 4.
            for (int p = 0; p < TResumedFillings::kSlots; ++p) {
                QLabel** f = fields_[p];
                TResumedFillingItem* slot = pump->Fillings().GetSlot(p);
                // Clearing matters here: once a slot is emptied, its fields would otherwise go on
                // showing the old filling.
                if (!slot || slot->IsEmpty()) {
                    for (int c = 0; c < 6; ++c) f[c]->clear();
                } else {
                    FuelSubsystem::TFuel* fuel = slot->GetDoneFuel();
                    // An ordered value of zero means that no limit was set, so a word replaces the
                    // number. ShowButtons treats the same zero volume as a post-paid filling.
                    const std::string ordered = slot->GetOrderedVolume().value == 0 ? "Full." : slot->GetOrderedVolume().ToString();
                    const std::string orderedSum = slot->GetOrderedSum().value == 0 ? "Full." : slot->GetOrderedSum().ToString();
                    const std::string texts[6] = {fuel ? fuel->Name() : std::string(), slot->GetDonePrice().ToString(),
                                                  ordered, orderedSum, slot->GetDoneVolume().ToString(),
                                                  slot->GetDoneSum().ToString()};
                    // Only texts that differ are written. The comparison is made in the code page,
                    // the encoding of the model's strings.
                    for (int c = 0; c < 6; ++c)
                        if (FuelFieldText(f[c]) != texts[c]) SetFuelFieldText(f[c], texts[c]);
                }
            }
            TPumpStrip* strip = host_.strip ? host_.strip() : nullptr;
            // A new filling moves the operator to the last used page once. The flag is then
            // cleared, so later refreshes leave the page the operator has chosen since.
            if (strip && strip->FillingsChanged(host_.currentPump())) {
                ShowLastFilled();
                strip->ClearFillingsChanged(host_.currentPump());
            }
            // Runs even when the page stayed the same, because the slot behind it may have changed
            // from prepaid to post-paid or back.
            ShowButtons(Counter());
        }
    }
}

void TFrameFuelPay::ShowLastFilled() {
    TPump* pump = Pump();
    if (!pump) return;
    // Searches from the highest page down: with slots 0 and 2 used, it stops at p = 3 and shows
    // "3/4". If every slot is empty, the page, label and keys stay as they are.
    for (int p = TResumedFillings::kSlots; p >= 1; --p) {
        TResumedFillingItem* slot = pump->Fillings().GetSlot(p - 1);
        if (slot && !slot->IsEmpty()) {
            Counter() = p;
            for (int q = 0; q < 4; ++q)
                for (int c = 0; c < 6; ++c) fields_[q][c]->setVisible(q == p - 1);
            pageLabel_->setText(QString("%1/4").arg(p));
            ShowButtons(p);
            return;
        }
    }
}

void TFrameFuelPay::ShowPage(int page) {
    TPump* pump = Pump();
    const int current = Counter();
    // A request past either end, such as the left arrow on page 1, keeps the page and only
    // refreshes the keys.
    if (page < 1 || page > 4 || !pump) {
        ShowButtons(current);
        return;
    }
    // Takes a page number, not a slot index; a missing slot counts as empty.
    auto empty = [&](int p) {
        TResumedFillingItem* slot = pump->Fillings().GetSlot(p - 1);
        return !slot || slot->IsEmpty();
    };
    // Empty pages are skipped in the direction of travel: with pages 1 and 4 used, a step from 1
    // asks for 2, passes 2 and 3, and stops at 4. The range test comes before empty(), so GetSlot
    // is not asked for a place outside the four pages.
    if (page > current)
        while (page <= 4 && empty(page)) ++page;
    else if (page < current)
        while (page >= 1 && empty(page)) --page;
    // A search that finds nothing ends at 0 or 5 and fails this test, which leaves the current
    // page and its counter untouched.
    if (page >= 1 && page <= 4) {
        for (int q = 0; q < 4; ++q)
            for (int c = 0; c < 6; ++c) fields_[q][c]->setVisible(q == page - 1);
        pageLabel_->setText(QString("%1/4").arg(page));
        Counter() = page;
    }
    ShowButtons(Counter());
}

void TFrameFuelPay::ShowButtons(int page) {
    TPump* pump = Pump();
    // A page out of range or a missing pump gives a null slot, which the next line counts as
    // post-paid.
    TResumedFillingItem* slot = pump && page >= 1 && page <= 4 ? pump->Fillings().GetSlot(page - 1) : nullptr;
    // The ordered volume alone decides, not the ordered sum. Post-paid offers the split key and
    // the sale caption; an ordered dose offers correction and the return caption.
    const bool postPaid = !slot || slot->GetOrderedVolume().value == 0;
    korekcija_->setVisible(!postPaid);
    split_->setVisible(postPaid);
    toCheck_->SetCaption(MessageText(postPaid ? "FuelSale" : "FuelReturn"));
}

// An unset callback counts as a refusal. The beep is given here, so callers simply stop on false.
bool TFrameFuelPay::Allowed() {
    if (host_.saleEntry && host_.saleEntry()) return true;
    SignalBeep(BeepInfo);
    return false;
}

// Passes on the neighbouring page without checking it; ShowPage deals with empty pages and both
// ends.
void TFrameFuelPay::Arrow(int step) {
    if (Allowed()) ShowPage(Counter() + step);
}

void TFrameFuelPay::ToCheckClick() {
    if (!Allowed()) return;
    TPump* pump = Pump();
    const int page = Counter();
    TResumedFillingItem* slot = pump ? pump->Fillings().GetSlot(page - 1) : nullptr;
    // The command carries the page number from 1 to 4, not the slot index. A touch on an empty
    // page posts nothing.
    if (slot && !slot->IsEmpty()) host_.processKey(1005, std::to_string(page));
}

void TFrameFuelPay::KorekcijaRegimClick() {
    if (Allowed()) host_.processKey(1027, "");
}

void TFrameFuelPay::CheckSplitClick() {
    // Sends the page as ToCheckClick does, so both commands count fillings from 1.
    if (Allowed()) host_.processKey(163, std::to_string(Counter()));
}

std::string TFrameFuelPay::PumpNumberText() const { return FuelFieldText(pumpNumber_); }
std::string TFrameFuelPay::ToCheckCaption() const { return toCheck_->Caption(); }
// isHidden reads the key's own flag, so the answer is right even while the whole frame is off
// screen, when isVisible would be false for every key. CorrectionShown relies on the same.
bool TFrameFuelPay::SplitShown() const { return !split_->isHidden(); }
bool TFrameFuelPay::CorrectionShown() const { return !korekcija_->isHidden(); }

// Works for hidden pages too, since every set is filled on refresh. A page outside 1 to 4 gives an
// empty vector instead of six texts.
std::vector<std::string> TFrameFuelPay::PageTexts(int page) const {
    std::vector<std::string> out;
    if (page < 1 || page > 4) return out;
    for (int c = 0; c < 6; ++c) out.push_back(FuelFieldText(fields_[page - 1][c]));
    return out;
}

// ---- dose order --------------------------------------------------------------

TFrameFuelPayOrder::TFrameFuelPayOrder(QWidget* parent, TFuelFramesHost& host) : QWidget(parent), host_(host) {
    setObjectName("FrameFuelPayOrder");
    // Left: the nozzle keys; right: the chosen fuel and the dose.
    auto* grid = Grid(this);
    for (int i = 0; i < 4; ++i) {
        // The temporary name lives until the end of this statement, which is enough because
        // setObjectName turns it into a QString during the call.
        nozzles_[i] = Button(this, "", ("ButtonNum" + std::to_string(i + 1)).c_str());
        nozzles_[i]->hide();
        // The index is captured by value; a reference to the loop variable would dangle once the
        // loop ends.
        nozzles_[i]->OnClick = [this, i] { OrderNozzle(i); };
        grid->addWidget(nozzles_[i], i, 0);
    }
    name_ = Field(this);
    litri_ = Field(this);
    summa_ = Field(this, "yellow");
    cena_ = Field(this);
    pump_ = Field(this);
    TFieldTable table{grid, 1};
    table.Captions(0, {"Produkts.", "Pump:"});
    table.Fields(1, "", {name_, pump_});
    table.Captions(2, {"Litr.", "Sum."});
    table.Fields(3, "", {litri_, summa_});
    grid->addWidget(Caption(this, "Cena/Litr"), 4, 1);
    grid->addWidget(cena_, 4, 2);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
}

void TFrameFuelPayOrder::ShowFrame(bool visible) {
    if (visible)
        if (TPump* pump = PumpOf(host_)) {
            // There are four keys, so nozzles beyond the fourth get none. A nozzle without a fuel
            // still shows its key, with a blank caption, and OrderNozzle ignores the touch. The
            // chosen fuel and the dose are left alone, so a refresh does not wipe what was
            // entered.
            const int count = pump->Nozzles().Count();
            for (int i = 0; i < 4; ++i) {
                if (i < count) {
                    FuelSubsystem::TFuel* fuel = pump->Nozzles().Get(i)->GetFuel();
                    nozzles_[i]->SetCaption(fuel ? fuel->Name() : std::string());
                    nozzles_[i]->show();
                } else {
                    nozzles_[i]->hide();
                }
            }
            SetFuelFieldText(pump_, std::to_string(pump->Number()));
        }
}

void TFrameFuelPayOrder::OrderNozzle(int index) {
    // Regim 38 is the one this method sets on success. While it holds, the sale entry and
    // reservation tests are skipped, so the operator can switch to another nozzle after the first
    // touch has already reserved the pump.
    const bool orderRegim = host_.regim() == 38;
    // Both callbacks must be set here, unlike in TFrameFuelPay::Allowed, which tests saleEntry
    // first.
    if (!host_.saleEntry() && !orderRegim) {
        SignalBeep(BeepInfo);
        return;
    }
    TPump* pump = PumpOf(host_);
    if (!pump || index < 0 || index >= 4) return;
    if (!orderRegim && (pump->IsOrderReserved() || pump->Fillings().HasAutomatOrder())) {
        ShowInfo(Cp("Sūknis ir nobloķēt"), BeepDefault);
        return;
    }
    // The earlier test bounds the key, this one the pump's real nozzles: on a pump with two
    // nozzles, index 3 passes the first and stops here.
    if (index >= pump->Nozzles().Count()) return;
    FuelSubsystem::TFuel* fuel = pump->Nozzles().Get(index)->GetFuel();
    if (!fuel) return;
    // Read once, so that both comparisons below judge the same state even if the pump changes
    // meanwhile.
    const uint8_t state = pump->Status().State();
    if (state != FuelSubsystem::PumpIdle && state != FuelSubsystem::PumpNozzleUp) {
        ShowInfo(MessageText("WrongPumpStatus"), BeepDefault);
        return;
    }
    // Checked in regim 38 as well, so a new dose cannot be started over an order that is still
    // open.
    if (pump->Fillings().HasCurrentOrder()) {
        ShowInfo(MessageText("CompleteOrder"), BeepDefault);
        return;
    }
    // All refusals lie above this line, so a refused touch leaves the regim, the fields and the
    // reservation as they were. Put new checks before it.
    host_.setRegim(38);
    chosen_ = index;
    SetFuelFieldText(name_, fuel->Name());
    // Litres and sum start blank for each chosen nozzle, so a dose entered for one fuel is not
    // carried over to another.
    litri_->clear();
    summa_->clear();
    pump->ReserveOrder(1);
    SetFuelFieldText(cena_, fuel->Price().ToString());
}

std::string TFrameFuelPayOrder::LitriOrder() const { return FuelFieldText(litri_); }
std::string TFrameFuelPayOrder::SummaOrder() const { return FuelFieldText(summa_); }
void TFrameFuelPayOrder::SetLitriOrder(const std::string& text) { SetFuelFieldText(litri_, text); }
void TFrameFuelPayOrder::SetSummaOrder(const std::string& text) { SetFuelFieldText(summa_, text); }
std::string TFrameFuelPayOrder::NameOrder() const { return FuelFieldText(name_); }
std::string TFrameFuelPayOrder::Cena() const { return FuelFieldText(cena_); }
std::string TFrameFuelPayOrder::NozzleCaption(int index) const {
    // An index outside 0 to 3 gives an empty text just as a hidden key does, and the range test
    // must come first to protect the array.
    return index >= 0 && index < 4 && !nozzles_[index]->isHidden() ? nozzles_[index]->Caption() : std::string();
}

// ---- current filling ---------------------------------------------------------

TFrameFuelCurrent::TFrameFuelCurrent(QWidget* parent, TFuelFramesHost& host, TFrameFuelPayOrder& order)
    : QWidget(parent), host_(host), order_(order) {
    setObjectName("FrameFuelCurrent");
    // Left: the red key, then the nozzle keys two by two; right: the pump,
    // the fuel, what was ordered and what was done.
    auto* grid = Grid(this);
    cancel_ = Button(this, "STOP", "CancelOrder", 60);
    cancel_->SetColor(clRed);
    cancel_->OnClick = [this] { CancelOrderClick(); };
    grid->addWidget(cancel_, 0, 0, 2, 2);
    for (int i = 0; i < 4; ++i) {
        nozzles_[i] = Button(this, "", ("ButtonNum" + std::to_string(i + 1)).c_str(), 60);
        nozzles_[i]->hide();
        // Goes through the order frame, so a touch here meets the same checks and changes the same
        // chosen nozzle.
        nozzles_[i]->OnClick = [this, i] { order_.OrderNozzle(i); };
        // Two keys per line, each two grid rows high: i = 0 lands in row 2, column 0, and i = 3 in
        // row 4, column 1.
        grid->addWidget(nozzles_[i], 2 + (i / 2) * 2, i % 2, 2, 1);
    }
    name_ = Field(this);
    cena_ = Field(this);
    pump_ = Field(this);
    litriOrder_ = Field(this);
    summaOrder_ = Field(this, "yellow");
    litriCurrent_ = Field(this);
    summaCurrent_ = Field(this, "yellow");
    client_ = Field(this);
    TFieldTable table{grid, 2};
    table.Captions(0, {"DEGV.", "Cena"});
    grid->addWidget(Caption(this, "Pump:"), 0, 2);
    grid->addWidget(pump_, 1, 2);
    table.Fields(1, "", {name_, cena_});
    table.Captions(2, {"Daudz.", "Sum."});
    table.Fields(3, "PASŪT.", {litriOrder_, summaOrder_});
    table.Fields(4, "IZPĪLD", {litriCurrent_, summaCurrent_});
    // The client of an automat's order, shown only with one.
    clientCaption_ = Caption(this, "Klients.");
    grid->addWidget(clientCaption_, 5, 2);
    grid->addWidget(client_, 5, 3, 1, 2);
    clientCaption_->hide();
    client_->hide();
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(4, 1);
    // cancelMode_ starts at 0, a value SetCancelMode is not given here, so this first call gets
    // past its equality test.
    SetCancelMode(1);
}

void TFrameFuelCurrent::ShowFrame(bool visible) {
    if (visible && PumpOf(host_)) Refresh();
}

// Changes only the two done fields, so running figures can be shown without a full Refresh. The
// texts come already formatted.
void TFrameFuelCurrent::SetCurrent(const std::string& litres, const std::string& sum) {
    SetFuelFieldText(litriCurrent_, litres);
    SetFuelFieldText(summaCurrent_, sum);
}

void TFrameFuelCurrent::Refresh() {
    TPump* pump = PumpOf(host_);
    if (!pump) return;
    const FuelSubsystem::TPumpStatusSnapshot status = pump->Status().Snapshot();
    TResumedFillings& fillings = pump->Fillings();
    const bool automat = fillings.HasAutomatOrder();
    // AutomatOrder is used only when there is one; otherwise an empty record stands in, and the
    // code below tests automat before relying on it.
    const FuelSubsystem::tagAutomatOrderItemData automatOrder =
        automat ? fillings.AutomatOrder()->Data() : FuelSubsystem::tagAutomatOrderItemData{};
    for (int i = 0; i < 4; ++i) {
        // An automat's order hides all nozzle keys, so no other dose can be started from this
        // frame meanwhile.
        if (!automat && i < pump->Nozzles().Count()) {
            FuelSubsystem::TFuel* fuel = pump->Nozzles().Get(i)->GetFuel();
            nozzles_[i]->SetCaption(fuel ? fuel->Name() : std::string());
            nozzles_[i]->show();
        } else {
            nozzles_[i]->hide();
        }
    }
    FuelSubsystem::TFuel* fuel = nullptr;
    TResumedFillingItem* order = fillings.CurrentOrder();
    // The fuel comes from the first source that applies: the automat's order with a client code,
    // the current order's fuel, then the nozzle the pump reports. With none, name and price are
    // blank. Only the low four bits of the automat's nozzle value are used, so 0x12 selects nozzle
    // 2.
    if (automat && automatOrder.code != 0)
        fuel = pump->GetNozzleFuel(automatOrder.nozzle & 0x0F);
    else if (order && fillings.HasCurrentOrder() && order->GetOrderedFuel())
        fuel = order->GetOrderedFuel();
    else if (status.nozzle > 0)
        fuel = pump->GetNozzleFuel(status.nozzle);
    SetFuelFieldText(name_, fuel ? fuel->Name() : std::string());
    SetFuelFieldText(cena_, fuel ? fuel->Price().ToString() : std::string());
    // Field and caption appear together, and only for a nonzero code; an automat order with code 0
    // still hides the nozzle keys but shows no client.
    client_->setVisible(automat && automatOrder.code != 0);
    clientCaption_->setVisible(automat && automatOrder.code != 0);
    SetFuelFieldText(client_, automat && automatOrder.code != 0 ? std::to_string(automatOrder.code) : std::string());
    SetFuelFieldText(pump_, std::to_string(pump->Number()));
    SetCurrent(status.volume.ToString(), status.sum.ToString());
    TQuantity litres;
    TSumm sum;
    if (automat) {
        litres.value = automatOrder.litr;
        sum.value = automatOrder.summ;
    } else if (order && fillings.HasCurrentOrder()) {
        // Shows what is left of the order, not the whole dose: ordered 2000 with 500 done gives
        // 1500. The automat's figures above are shown as ordered, with nothing subtracted.
        litres.value = order->GetOrderedVolume().value - order->GetDoneVolume().value;
        sum.value = order->GetOrderedSum().value - order->GetDoneSum().value;
    }
    SetFuelFieldText(litriOrder_, litres.ToString());
    SetFuelFieldText(summaOrder_, sum.ToString());
    // Mode 2 needs a pump at rest or in error and an open order. Filling gives mode 3, and every
    // other case gives 1. Modes 1 and 3 look the same on the key and differ only in CancelMode().
    if (status.state == FuelSubsystem::PumpIdle || status.state == FuelSubsystem::PumpError)
        SetCancelMode(fillings.HasCurrentOrder() ? 2 : 1);
    else if (status.state == FuelSubsystem::PumpFilling)
        SetCancelMode(3);
    else
        SetCancelMode(1);
}

void TFrameFuelCurrent::SetCancelMode(int mode) {
    // Refresh calls this each time, so an unchanged mode returns early and the key is not touched.
    if (mode == cancelMode_) return;
    cancelMode_ = mode;
    cancel_->SetCaption(mode == 2 ? "Atcelt" : "STOP");
    cancel_->show();
}

void TFrameFuelCurrent::CancelOrderClick() {
    TPump* pump = PumpOf(host_);
    if (!pump) return;
    // The state is read again instead of trusting cancelMode_, since the pump may have started or
    // finished since the last Refresh.
    const uint8_t state = pump->Status().State();
    if ((state == FuelSubsystem::PumpIdle || state == FuelSubsystem::PumpError) && pump->Fillings().HasCurrentOrder()) {
        host_.processKey(1022, "");
        // Takes the key back to "STOP" at once, without waiting for the next Refresh.
        SetCancelMode(1);
    } else {
        // Every other case stops the pump directly, without a host command, including an idle pump
        // with no order.
        pump->Stop();
    }
}

std::string TFrameFuelCurrent::CancelCaption() const { return cancel_->Caption(); }
std::string TFrameFuelCurrent::LitriOrder() const { return FuelFieldText(litriOrder_); }
std::string TFrameFuelCurrent::SummaOrder() const { return FuelFieldText(summaOrder_); }
std::string TFrameFuelCurrent::LitriCurrent() const { return FuelFieldText(litriCurrent_); }
std::string TFrameFuelCurrent::NameOrder() const { return FuelFieldText(name_); }
// Tests the field's own hidden flag, so the code can be read even when the frame itself is not on
// screen.
std::string TFrameFuelCurrent::ClientCode() const { return client_->isHidden() ? std::string() : FuelFieldText(client_); }

// ---- split -------------------------------------------------------------------

TFrameSplit::TFrameSplit(QWidget* parent, TFuelFramesHost& host, TFrameFuelPay& pay)
    : QWidget(parent), host_(host), pay_(pay) {
    setObjectName("FrameSplit");
    // The pump and the fuel, then the whole filling and the part to pay.
    auto* grid = Grid(this);
    name_ = Field(this);
    cena_ = Field(this);
    pump_ = Field(this);
    LitrSplit = Field(this);
    SummaSplit = Field(this, "yellow");
    LitrSplitPay = Field(this);
    SummaSplitPay = Field(this, "yellow");
    TFieldTable table{grid, 0};
    grid->addWidget(Caption(this, "Pump:"), 0, 0);
    grid->addWidget(pump_, 1, 0);
    table.Captions(0, {"Produkts.", "Cena/Litr"});
    table.Fields(1, "", {name_, cena_});
    table.Captions(2, {"Lit.", "Summa."});
    table.Fields(3, "PILNA", {LitrSplit, SummaSplit});
    table.Fields(4, "SAMAKSAI", {LitrSplitPay, SummaSplitPay});
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // The empty row below takes the spare height, which keeps the fields together at the top.
    grid->setRowStretch(5, 1);
}

void TFrameSplit::ShowFrame(bool visible) {
    if (!visible) return;
    TPump* pump = PumpOf(host_);
    if (!pump) return;
    // An empty slot shows empty fields.
    TResumedFillingItem* slot = pump->Fillings().GetSlot(pay_.GetCurrentSlot() - 1);
    // Both the missing and the empty slot are caught here, so the slot is read below only when it
    // holds a filling.
    const bool used = slot && !slot->IsEmpty();
    FuelSubsystem::TFuel* fuel = used ? slot->GetDoneFuel() : nullptr;
    SetFuelFieldText(name_, fuel ? fuel->Name() : std::string());
    SetFuelFieldText(cena_, fuel ? fuel->Price().ToString() : std::string());
    SetFuelFieldText(LitrSplit, used ? slot->GetDoneVolume().ToString() : std::string());
    SetFuelFieldText(SummaSplit, used ? slot->GetDoneSum().ToString() : std::string());
    // The part to pay is wiped at each show, so anything written to these two fields must come
    // after ShowFrame.
    LitrSplitPay->clear();
    SummaSplitPay->clear();
    SetFuelFieldText(pump_, std::to_string(pump->Number()));
}

std::string TFrameSplit::NameOrder() const { return FuelFieldText(name_); }
std::string TFrameSplit::Cena() const { return FuelFieldText(cena_); }
