/*
 * Sells fuel at the till: turns poured fillings and prepaid doses into receipt lines, and shows
 * pumps, tanks and the fuel side panel. Key commands enter through Run, which checks the current
 * regim and passes the typed text to one handler. The handlers read the current pump and the open
 * page, and change the receipt, the regim and the sub-state. The sub-state decides which page
 * ShowSidePanel opens, while Tick carries pump and automat changes to the strip. StartFuelScreens
 * has to run before the pages exist; the free functions at the end find the command group in the
 * state and do nothing without it.
 */
#include "controller/commands/fuel_sale_commands.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

#include "base/amounts/amounts.h"
#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "controller/commands/report_commands.h"
#include "controller/commands/sale_commands.h"
#include "controller/commands/sale_display.h"
#include "controller/config/configuration.h"
#include "controller/mainwin/form_main.h"
#include "controller/profile/profile.h"
#include "controller/state/command_group.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "devices/display/customer_display.h"
#include "devices/fiscal/external/fuel_fiscal_external.h"
#include "devices/fiscal/fiscal.h"
#include "screens/fuel/forms/frame_automat.h"
#include "fuel/fuel_subsystem.h"
#include "fuel/model/fuel_fiscal.h"
#include "fuel/model/fuel_receipt.h"
#include "platform/numbers/numbers.h"
#include "fuel/model/pump.h"
#include "screens/fuel/pump_strip.h"
#include "screens/fuel/strip/tank_bars.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "screens/fuel_sale/fuel_frames.h"

using FuelSubsystem::TPump;
using FuelSubsystem::TResumedFillingItem;

namespace {

constexpr uint8_t regFuelRegim = 48;
constexpr uint8_t kRegCorrectionReturnApply = 69;

// A value through a 32-bit float, as the desk's amounts take single precision.
float Single(double x) { return static_cast<float>(x); }
// Prices are whole thousandths: 1459 is 1.459 per litre. Quantities are thousandths too, but sums
// are hundredths, so a raw value must not be moved from one type to another.
double PriceOf(const TFuelPrice& p) { return p.value / 1000.0; }
double LitresOf(const TQuantity& q) { return q.value / 1000.0; }
double MoneyOf(const TSumm& s) { return s.value / 100.0; }

// A fuel sold in hundredths: the value cut to two decimals with the
// single-precision rule, then back on the quantity's scale.
TQuantity Hundredths(float x) {
    // A value of 12.34 is 1234 here and 12340 once assigned to the quantity, so the third decimal
    // of the result is zero.
    TBaseFinance fq = TBaseFinance::CreateWithDecimals(2);
    fq.FromFloat(x);
    TQuantity q;
    q.Assign(fq);
    return q;
}

// One object per state, found again by FuelSaleOf through its dynamic type. It keeps no sale data
// of its own: the receipt, current pump, regim and sub-state live in the state, and a half-entered
// order or split lives in the text fields of the pages.
class TFuelSale : public TCommandGroup {
public:
    // The callbacks look the model, strip and regim up at each call, so the pages keep working
    // after StartStrip has replaced the strip.
    explicit TFuelSale(TState& state) : state_(state) {
        host_.model = [this] { return state_.FuelSubsystem.get(); };
        host_.strip = [this] { return state_.PumpStrip.get(); };
        host_.currentPump = [this] { return state_.CurrentPump; };
        host_.regim = [this] { return static_cast<int>(state_.Regim); };
        host_.saleEntry = [this] { return state_.IsSaleEntryRegim(); };
        host_.processKey = [this](int c, const std::string& t) { state_.ProcessKey(c, t); };
        host_.setRegim = [this](int r) { state_.SetRegim(static_cast<uint8_t>(r)); };
    }
    // The slot callback captures this object and must be withdrawn first. The panel may already
    // have gone with its parent widget; the QPointer is then null and the delete does nothing.
    ~TFuelSale() override {
        SetShownFuelSlot(nullptr);
        delete panel_.data();
    }

    // Returns true when the command is taken and false when it is not one of these, comes in the
    // wrong regim, or there is no fuel subsystem. A taken command may still have ended in a beep
    // or a message.
    bool Run(int command, const std::string& text) override {
        if (!state_.FuelSubsystem) return false;
        // The fuel lines are goods lines: the goods table must be bound.
        BindSaleTables(state_);
        const uint8_t regim = state_.Regim;
        switch (command) {
        case 1005: FuelToReceiptKey(text); return true;
        case 1007: if (regim != regFuelPayOrder) return false; OrderByVolumeKey(text); return true;
        case 1008: if (regim != regFuelPayOrder) return false; OrderBySumKey(text); return true;
        case 1009: if (regim != regFuelPayOrder) return false; OrderPassKey(); return true;
        case 214: case 215: case 216:
            if (regim != regFuelPayOrder) return false;
            // 214 to 216 become 0 to 2, which OrderByCurrencyKey adds to 20 to get the pay mode
            // whose rate applies.
            OrderByCurrencyKey(command - 214, text);
            return true;
        case 1014: state_.SetRegim(regStep); return true;
        case 1015: FuelDiscountKey(text); return true;
        case 1016: if (TPump* p = Current()) p->Go(); return true;
        case 1017: if (TPump* p = Current()) p->DismissCall(); return true;
        case 1018:
            if (regim != regFuelPayOrder) return false;
            // Leaving the order entry without an order frees the pumps that have no line on the
            // receipt; those with a line stay reserved.
            ReleasePumps(false);
            state_.SetSubState(5);
            state_.RestoreSavedRegim();
            return true;
        case 1022: OrderToResumedKey(); return true;
        case 163: SplitKey(); return true;
        case 164: if (regim != regRegimSplit) return false; SplitBackKey(); return true;
        case 165: if (regim != regRegimSplit) return false; SplitByVolumeKey(text); return true;
        case 166: if (regim != regRegimSplit) return false; SplitBySumKey(text); return true;
        case 167: if (regim != regRegimSplit) return false; SplitConfirmKey(); return true;
        case 144: state_.SetRegim(regFuelRegim); return true;
        case 1019: if (regim != regFuelRegim) return false; state_.SetRegim(regSpecReports); return true;
        default: return false;
        }
    }

    // ---- screens -----------------------------------------------------------

    void Start() {
        // May run more than once. The pages are built the first time only, while the strip is made
        // anew each time so that it matches the present list of pumps.
        TFormMain* form = state_.MainForm;
        if (!form || !state_.FuelSubsystem) return;
        // Made again (a pump added): the strip is new, the frames stay.
        if (!panel_) BuildFrames(*form);
        // Must follow BuildFrames, because the strip is given the tank bars made there.
        StartStrip(*form);
    }

    void BuildFrames(TFormMain& formRef) {
        TFormMain* form = &formRef;
        // The panel and the tank bars share the area of the PLU keys: the panel takes the free
        // width, the bars a fixed 220 pixels.
        QWidget* area = form->PanelKeyboardPlu();
        panel_ = new QWidget(area);
        panel_->setObjectName("FuelSidePanel");
        // The panel takes the PLU keys' room and no more: the keyboards
        // below keep theirs.
        panel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        auto* column = new QVBoxLayout(panel_);
        column->setContentsMargins(0, 0, 0, 0);
        // The frames are the pages of one side panel; the cashier may turn
        // to another one (to order a dose while fillings wait, say).
        tabs_ = new QTabWidget(panel_);
        // Every page's tab in view beside the tank bars, none behind scroll
        // arrows: the titles a size smaller than the window's text.
        tabs_->setStyleSheet("QTabBar { font: bold 13px; } QTabBar::tab { padding: 6px 5px; }");
        column->addWidget(tabs_);
        // The order of creation matters: the current-pump page takes a reference to the order page
        // and the split page one to the pay page, so both must exist by then.
        pay_ = new TFrameFuelPay(tabs_, host_);
        order_ = new TFrameFuelPayOrder(tabs_, host_);
        current_ = new TFrameFuelCurrent(tabs_, host_, *order_);
        split_ = new TFrameSplit(tabs_, host_, *pay_);
        // PageTouched turns a tab index into a sub-state by adding 3, so the first three tabs must
        // stay in this order: pay 3, order 4, current pump 5.
        tabs_->addTab(pay_, QString::fromUtf8("Atliktie"));
        tabs_->addTab(order_, QString::fromUtf8("Pasūt."));
        tabs_->addTab(current_, QString::fromUtf8("Sūknis"));
        tabs_->addTab(split_, "Split");
        // The selected automat's pump, fuel, price and errors: only a
        // station with automats has the page.
        if (state_.FuelSubsystem->Automats().Count() > 0) {
            // Without automats this pointer stays null, and ShowSidePanel then hides the panel for
            // sub-state 7.
            automat_ = new TAutomatFrameCurrent(tabs_, *state_.FuelSubsystem);
            tabs_->addTab(automat_, QString::fromUtf8("Automāts"));
        }
        // This signal comes from a click of the user and not from setCurrentWidget, so
        // ShowSidePanel can change pages without coming back here.
        QObject::connect(tabs_, &QTabWidget::tabBarClicked, tabs_, [this](int index) { PageTouched(index); });
        auto* row = qobject_cast<QBoxLayout*>(area->layout());
        // An area with no box layout gets a new horizontal one; an existing one is reused and the
        // panel and bars are appended to it.
        if (!row) row = new QHBoxLayout(area);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(panel_, 1);
        QWidget* barsHost = form->TankBarsPanel();
        barsHost->setFixedWidth(220);
        barsHost->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        row->addWidget(barsHost);
        // Gives the bars a usable size before the layout has run: an area 120 high still gives
        // them 200.
        barsHost->resize(220, std::max(area->height(), 200));
        bars_ = std::make_unique<TTankBars>(barsHost);
        // Stays hidden until ShowSidePanel finds a fuel sub-state.
        panel_->hide();
    }

    void StartStrip(TFormMain& form) {
        TPumpStripHost strip;
        // A pump can be picked only before a receipt is begun or between its lines; in the order
        // and split regims the current pump must not change under the entered figures.
        strip.selectionAllowed = [this] { return state_.Regim == regStartCheck || state_.Regim == regStep; };
        strip.pumpTouched = [this](int index) { PumpTouched(index); };
        strip.automatTouched = [this](int index) {
            // The index is set before the redraw, since ShowSidePanel reads it to choose the
            // automat to show.
            state_.CurrentAutomat = index;
            state_.SetSubState(7);
            state_.RefreshRegimDisplay();
        };
        strip.hasUnpaidFillings = [this](int index) { return PumpHasUnpaidFillings(index); };
        // The old strip is destroyed before the new one is made on the same form. Assignment alone
        // would have both alive for a moment.
        state_.PumpStrip.reset();
        state_.PumpStrip = TPumpStrip::Create(&form, *state_.FuelSubsystem, std::move(strip));
        // The new strip needs the bars again: they belong to this object and outlive each strip.
        state_.PumpStrip->SetTankBars(bars_.get());
        state_.PumpStrip->InitTankBars();
        state_.PumpStrip->RefreshTankBars();
        // Slots are counted from 1 on the pay page, so 0 says that no slot is shown.
        SetShownFuelSlot([this] { return pay_ ? pay_->GetCurrentSlot() : 0; });
        BindConfirm();
        // StartCheck was entered before the strip existed: the fuel panel
        // takes the PLU keys' place now.
        if (state_.Regim == regStartCheck && state_.Configuration && IsOilProfile(state_.Configuration->Profile.get())) {
            // Sub-state 3 opens the pay page, so an oil station starts with the waiting fillings
            // and not with the PLU keys.
            state_.SetSubState(3);
            state_.RefreshRegimDisplay();
        }
    }

    void BindConfirm() {
        // Does nothing for another kind of fiscal device or when the callback is already set, so
        // Tick can call it each time and a device that appears later still gets bound.
        auto* fiscal = dynamic_cast<TFuelFiscalExternal*>(state_.Fiscal.get());
        if (!fiscal || fiscal->ShowConfirm) return;
        // The device belongs to the controller, as the strip does.
        fiscal->ShowConfirm = [&state = state_](TPump&) {
            if (state.PumpStrip) state.PumpStrip->ShowConfirm();
        };
    }

    void ShowSidePanel() {
        // Opens the page that fits the sub-state: 3 pay, 4 order, 5 current pump, 6 split, 7
        // automat. Any other value, or a missing strip, hides the panel. Code that changes the
        // sub-state has to come back here, directly or through a redraw, for the page to follow.
        if (!panel_) return;
        const int sub = state_.SubState;
        const bool automat = sub == 7 && automat_;
        const bool fuel = ((sub >= 3 && sub <= 6) || automat) && state_.PumpStrip;
        if (!fuel) {
            panel_->hide();
            return;
        }
        // The split page is filled when it is entered, not at every redraw:
        // the split keys write into it.
        if (automat) {
            const int index = state_.CurrentAutomat;
            automat_->Show(true, index, state_.PumpStrip->AutomatPictureOf(index));
            tabs_->setCurrentWidget(automat_);
        } else if (sub == 3) {
            pay_->ShowFrame(true);
            tabs_->setCurrentWidget(pay_);
        } else if (sub == 4) {
            order_->ShowFrame(true);
            tabs_->setCurrentWidget(order_);
        } else if (sub == 5) {
            current_->ShowFrame(true);
            tabs_->setCurrentWidget(current_);
        } else if (tabs_->currentWidget() != split_) {
            split_->ShowFrame(true);
            tabs_->setCurrentWidget(split_);
        }
        panel_->show();
        panel_->raise();
    }

    // The cashier turned to a page: pay, order and current only while a sale
    // is being entered; the split page belongs to its regim.
    void PageTouched(int index) {
        // The index is -1 for a click beside the tabs. Split (3) and automat (4) are refused too,
        // as they are entered by a key or by touching the strip.
        if (!state_.IsSaleEntryRegim() || index < 0 || index > 2) {
            SignalBeep(BeepInfo);
            ShowSidePanel();
            return;
        }
        state_.SetSubState(3 + index);
        ShowSidePanel();
    }

    // Meant to be called again and again: it takes the change marks left on pumps and automats and
    // repaints only what changed. Without a strip it returns before taking a mark, so nothing is
    // lost.
    void Tick() {
        TPumpStrip* strip = state_.PumpStrip.get();
        if (!strip || !state_.FuelSubsystem) return;
        BindConfirm();
        strip->RefreshTankBars();
        FuelSubsystem::TPumpsList& pumps = state_.FuelSubsystem->Pumps();
        // While a dose is being entered the pump marks are not taken. They wait, and the strip
        // catches up on the first tick after the order regim is left. The tank bars go on
        // refreshing.
        const bool frozen = state_.Regim == regFuelPayOrder;
        if (!frozen)
            for (int i = 0; i < std::min(pumps.Count(), strip->PumpCount()); ++i) {
                TPump& pump = *pumps.Get(i);
                // The marks are joined with a short-circuiting or, so once one is found the later
                // ones stay set and cause another repaint on the next tick.
                const bool changed = pump.Status().TakeChanged() || pump.Fillings().TakeAutomatOrderChanged() ||
                                     pump.Fillings().TakeChangedSlot() != nullptr;
                if (!changed) continue;
                // State, nozzle and volume come from one copy, so the texts painted below belong
                // to the same moment.
                const FuelSubsystem::TPumpStatusSnapshot s = pump.Status().Snapshot();
                // Nozzles count from 1; 0 means that none is in use and gives no fuel.
                FuelSubsystem::TFuel* fuel = s.nozzle > 0 ? pump.GetNozzleFuel(s.nozzle) : nullptr;
                if (s.state == FuelSubsystem::PumpIdle) {
                    strip->SetFuelText(i, "");
                    strip->SetQuantityText(i, "");
                } else if (s.state == FuelSubsystem::PumpNozzleUp) {
                    // Before fuel flows the quantity place shows the price; once the pump is
                    // filling it shows the volume.
                    if (fuel) {
                        strip->SetFuelText(i, fuel->Name());
                        strip->SetQuantityText(i, fuel->Price().ToString());
                    }
                    if (pump.IsCalling()) strip->ShowConfirm();
                } else if (s.state == FuelSubsystem::PumpFilling && fuel) {
                    strip->SetFuelText(i, fuel->Name());
                    strip->SetQuantityText2(i, s.volume.ToString());
                }
                strip->SetPumpRegime(i, s.state, false);
                strip->RefreshPump(i, &pump);
                // The confirm picture is shared by all pumps, so it goes only when the last
                // calling pump has been answered.
                if (!strip->AnyPumpCalling()) strip->HideConfirm();
                // Only the current pump turning idle may change the page; a change on another pump
                // at most refreshes the page already open.
                if (s.state == FuelSubsystem::PumpIdle && i == state_.CurrentPump)
                    ShowIdlePumpPanels(i);
                else
                    RefreshFuelPanels(i);
            }
        FuelSubsystem::TPumpAutomatsList& automats = state_.FuelSubsystem->Automats();
        for (int j = 0; j < std::min(automats.Count(), strip->AutomatCount()); ++j) {
            FuelSubsystem::TPumpAutomat& automat = *automats.Get(j);
            // The frozen test stands first so that the mark is not taken while a dose is entered;
            // the other way round the change would be lost.
            if (frozen || !automat.Status.TakeChanged()) continue;
            const FuelSubsystem::TPumpAutomatStatusSnapshot s = automat.Status.Snapshot();
            strip->SetAutomatState(j, s.state, s.stateValue);
        }
    }

    void RefreshScreens() {
        if (!state_.FuelSubsystem) return;
        TFuelSubsystem& model = *state_.FuelSubsystem;
        // Repaints each pump and lifts the blocks on pumps, fuels and tanks. The model part is
        // done even when there is no strip.
        for (int i = 0; i < model.Pumps().Count(); ++i) {
            if (state_.PumpStrip) state_.PumpStrip->RefreshPump(i, model.Pumps().Get(i));
            model.Pumps().Get(i)->Unblock();
        }
        for (int i = 0; i < model.Fuels().Count(); ++i) model.Fuels().Get(i)->Unblock();
        for (int i = 0; i < model.Tanks().Count(); ++i) model.Tanks().Get(i)->Unblock();
    }

    void AfterZ() {
        if (!state_.FuelSubsystem) return;
        // The lists are invalidated before the bars and pumps are drawn again, so that the redraw
        // does not use the old ones.
        state_.FuelSubsystem->InvalidateLists();
        if (state_.PumpStrip) state_.PumpStrip->InitTankBars();
        for (int i = 0; i < state_.FuelSubsystem->Pumps().Count(); ++i)
            if (state_.PumpStrip) state_.PumpStrip->RefreshPump(i, state_.FuelSubsystem->Pumps().Get(i));
        state_.RunGroupCommand(175, "");
    }

    TFuelScreens Screens() const { return {pay_, order_, current_, split_, bars_.get()}; }

private:
    // Null when there is no fuel subsystem or the index is outside the list, as when no pump is
    // chosen. Callers must test it.
    TPump* Current() const {
        if (!state_.FuelSubsystem) return nullptr;
        FuelSubsystem::TPumpsList& pumps = state_.FuelSubsystem->Pumps();
        return state_.CurrentPump >= 0 && state_.CurrentPump < pumps.Count() ? pumps.Get(state_.CurrentPump) : nullptr;
    }

    bool PumpHasUnpaidFillings(int index) const { return state_.PumpHasUnpaidFillings(index); }

    void PumpTouched(int index) {
        // The pump is set before the redraw because the pages ask for it through the host
        // callback.
        state_.CurrentPump = index;
        if (state_.PluKeyboard) state_.MainForm->SetPluAreaVisible(false);
        state_.SetSubState(3);
        state_.RefreshRegimDisplay();
    }

    void ShowIdlePumpPanels(int i) {
        // Only the pay and current-pump pages follow a pump that became idle. A cashier on the
        // order, split or automat page is not taken away from it.
        if (state_.SubState != 3 && state_.SubState != 5) return;
        // When the pump stops with something to pay the pay page opens, otherwise the current-pump
        // page.
        state_.SetSubState(PumpHasUnpaidFillings(i) ? 3 : 5);
        ShowSidePanel();
    }

    void RefreshFuelPanels(int i) {
        // Redraws the open page without changing it. The pay page is redrawn only if the changed
        // pump has an unpaid filling.
        if (state_.SubState != 3 && state_.SubState != 5) return;
        if (current_ && state_.SubState == 5) current_->ShowFrame(true);
        if (pay_ && state_.SubState == 3 && PumpHasUnpaidFillings(i)) pay_->ShowFrame(true);
    }

    // A pump counts as held when a receipt line carries its number; force releases it regardless.
    void ReleasePumps(bool force) {
        FuelSubsystem::TPumpsList& pumps = state_.FuelSubsystem->Pumps();
        for (int i = pumps.Count() - 1; i >= 0; --i) {
            TPump& pump = *pumps.Get(i);
            bool held = false;
            for (TCheckItem* line : *state_.Check->items)
                if (line->pump == pump.Number()) held = true;
            if (!held || force) pump.ReleaseOrder(1);
        }
    }

    // ---- unpaid fillings to the receipt -------------------------------------

    TResumedFillingItem* SlotOf(const std::string& numberText) const {
        TPump* pump = Current();
        // The key gives a number from 1 while places count from 0, so "1" is place 0. Text that is
        // not a number becomes 0 and is refused by the range test.
        const int64_t n = platform::StrToIntDef(numberText, 0);
        if (!pump || n < 1 || n > FuelSubsystem::TResumedFillings::kSlots) return nullptr;
        return pump->Fillings().GetSlot(static_cast<int32_t>(n - 1));
    }

    // No pump is still filling a dose prepaid on the receipt of the tag.
    bool TaggedOrderDone(int32_t tag) const {
        // All pumps are searched, not just the current one, since the receipt with this tag may
        // have prepaid doses at several.
        FuelSubsystem::TPumpsList& pumps = state_.FuelSubsystem->Pumps();
        for (int i = 0; i < pumps.Count(); ++i) {
            const FuelSubsystem::TResumedFillings& f = pumps.Get(i)->Fillings();
            if (f.HasCurrentOrder() && f.GetOrderTag() == tag) return false;
        }
        return true;
    }

    // The checks run from the slot to the receipt: an empty or wrong slot only beeps, a return
    // receipt and an unfinished prepaid dose give a message, and a filling already on the receipt
    // is ignored silently.
    void FuelToReceiptKey(const std::string& text) {
        TCheck& check = *state_.Check;
        TPump* pump = Current();
        TResumedFillingItem* slot = SlotOf(text);
        if (!pump || !slot || slot->IsEmpty()) {
            SignalBeep(BeepInfo);
            return;
        }
        if (check.IsReturn()) {
            ShowInfo(MessageText("ErrorNotInReturn"), BeepDefault);
            return;
        }
        // A positive tag marks a prepaid dose and names its stored receipt. That receipt can be
        // settled only when none of its doses is still being filled.
        const int32_t tag = slot->GetTag();
        if (tag > 0 && !TaggedOrderDone(tag)) {
            ShowInfo(MessageText("FromFuelToCheck"), BeepDefault);
            return;
        }
        if (check.fuel->IsResumedFillingInReceipt(text, pump->Number())) return;
        AddFillingToReceipt(*pump, *slot);
        if (check.GetItemsTotal().value != 0) state_.RefreshTotals();
    }

    // Two ways out of one key: a filling without a tag becomes a line of the open receipt, a
    // prepaid one has its whole stored receipt corrected.
    void AddFillingToReceipt(TPump& pump, TResumedFillingItem& slot) {
        TCheck& check = *state_.Check;
        const int32_t tag = slot.GetTag();
        if (tag <= 0) {
            FuelSubsystem::TFuel* fuel = slot.GetDoneFuel();
            if (!fuel) {
                SignalBeep(BeepInfo);
                return;
            }
            // Sold at the price it was poured at, whatever the fuel costs now.
            if (!check.AddFuelItem(fuel->Code(), slot.GetDoneVolume(), slot.GetDonePrice(), pump.Number(),
                                   slot.GetDoneNozzle(), slot.Place(), 0))
                return;
            // Reached only if the line was accepted, so a refused filling leaves the regim as it
            // was.
            state_.SetRegim(regStep);
            if (check.policyMode == 2) check.ApplyPricePolicy();
            state_.RefreshRegimDisplay();
            ShowLastLineOnDisplay(state_);
            return;
        }
        // A prepaid dose: its receipt is returned and sold again with what
        // the pump delivered.
        TCheckCorection& correction = *check.correction;
        // The destructor clears the returned amount on every way out, early return and exception
        // included, so it cannot reach the next receipt. The display and the return look below
        // read the amount, which is why it is not cleared sooner.
        struct ReturnedTotalSpent {
            TCheckCorection& c;
            ~ReturnedTotalSpent() { c.returnCash = TSumm(); }
        } const spent{correction};
        // The correction works in the same receipt object, so an open sale has to be finished
        // first.
        if (!check.IsIdle()) {
            SignalBeep(BeepInfo);
            return;
        }
        try {
            check.ReleasePumps();
            // Mode 0 only names the stored receipt; Finish returns it and
            // sells it again.
            correction.OpenStoredCheck(tag, 0);
            // A failed finish is turned into an exception so that it ends in the handler below,
            // which sets the exception regim and passes the error on.
            if (!correction.Finish()) throw platform::Exception(MessageText("CorectionCompleteError"));
            state_.SetRegim(regStartCheck);
            state_.RefreshTotals();
            state_.ShowPaidState();
            ShowCorrectionBalance(check);
            // Step 2 leaves work to do on the return, so the regim moves on from the start of a
            // check and the receipt stays loaded.
            if (correction.pendingStep == 2) {
                state_.SetRegim(kRegCorrectionReturnApply);
                check.RefreshGrid();
            }
            if (state_.MainForm) state_.MainForm->SetReturnLook(!correction.returnCash.IsZero());
            state_.RefreshRegimDisplay();
            // Only with nothing pending may the receipt be emptied; any other step still needs its
            // lines.
            if (correction.pendingStep == 0) check.Clear();
        } catch (const std::exception&) {
            state_.SetRegim(regException);
            throw;
        }
    }

    // What the buyer sees after a prepaid receipt was settled with what was
    // poured: the money taken and the change, or what the return gave back
    // and what is still to be paid or given.
    void ShowCorrectionBalance(TCheck& check) {
        if (!state_.CustomerDisplay) return;
        TCustomerDisplay& d = *state_.CustomerDisplay;
        const TCheckCorection& c = *check.correction;
        auto line = [&d](const char* key, const TSumm& value) { return d.FormatLabelValue(MessageText(key), value); };
        // The sign of the change picks the texts. Zero shows the paid total and the receipt's
        // change; -250 shows the returned sum and 2.50 as change to give; 250 shows the returned
        // sum and 2.50 as money received.
        if (c.change.IsZero())
            d.ShowTotalLines(line("CheckGotMoney", check.GetPaidTotal()), line("CheckChange", check.GetChange()));
        else if (c.change.value < 0)
            d.ShowTotalLines(line("TotalSummToReturn", c.returnCash), line("CheckChange", TSumm::Negate(c.change)));
        else
            d.ShowTotalLines(line("TotalSummToReturn", c.returnCash), line("CheckGotMoney", c.change));
    }

    // ---- dose orders --------------------------------------------------------

    struct TOrderNozzle {
        // Filled in the order pump, nozzle, fuel, stopping at the first that is missing. A fuel
        // that is set therefore proves that the other two are set, and callers test only the fuel.
        TPump* pump = nullptr;
        FuelSubsystem::TNozzle* nozzle = nullptr;
        FuelSubsystem::TFuel* fuel = nullptr;
    };
    TOrderNozzle ChosenNozzle() const {
        TOrderNozzle o;
        o.pump = Current();
        if (!o.pump || !order_) return o;
        const int index = order_->ChosenNozzle();
        if (index < 0 || index >= o.pump->Nozzles().Count()) return o;
        o.nozzle = o.pump->Nozzles().Get(index);
        o.fuel = o.pump->GetNozzleFuel(o.nozzle->NozzleNumber());
        return o;
    }

    // Turns a sum of money into litres for the chosen nozzle and passes both to ShowOrder. Nothing
    // is put on the receipt until OrderPassKey.
    void OrderBySumKey(const std::string& text) {
        if (text.empty()) {
            SignalBeep(BeepInfo);
            return;
        }
        const TOrderNozzle o = ChosenNozzle();
        if (!o.fuel) return;
        TSumm sum;
        sum.FromString(text);
        const double price = PriceOf(o.fuel->Price());
        // Tested before the division below; a fuel without a price cannot be ordered by sum.
        if (price <= 0) throw platform::Exception(MessageText("FuelOrderEmpty"));
        TQuantity volume;
        TSumm shown = sum;
        if (o.fuel->Decimals() == 3) {
            // With three decimals the sum is narrowed to single precision before the division, and
            // the typed sum is shown unchanged.
            volume.FromDouble(Single(MoneyOf(sum)) / price);
        } else {
            // With two decimals the quotient itself is narrowed and brought to hundredths, and the
            // sum is worked out again from that volume. For 10.00 at a price of 3.000 the volume
            // is 3.33 litres, which cost 9.99, so the typed 10.00 is not shown.
            volume = Hundredths(Single(MoneyOf(sum) / price));
            shown.FromFloat(Single(price * LitresOf(volume)));
        }
        ShowOrder(o, volume, shown);
    }

    void OrderByVolumeKey(const std::string& text) {
        if (text.empty()) {
            SignalBeep(BeepInfo);
            return;
        }
        const TOrderNozzle o = ChosenNozzle();
        if (!o.fuel) return;
        TQuantity volume;
        if (o.fuel->Decimals() == 3) {
            volume.FromString(text);
        } else {
            // Parsed on a scale of two decimals, so the volume cannot carry thousandths that this
            // fuel is not sold in.
            TBaseFinance fq = TBaseFinance::CreateWithDecimals(2);
            fq.FromString(text);
            volume.Assign(fq);
        }
        TSumm sum;
        // 10500 thousandths of a litre at 1400 thousandths give 10.5 * 1.4 = 14.70.
        sum.FromFloat(Single(PriceOf(o.fuel->Price()) * LitresOf(volume)));
        ShowOrder(o, volume, sum);
    }

    void OrderByCurrencyKey(int n, const std::string& text) {
        if (text.empty()) return;
        TSumm sum;
        // The typed amount times the rate of pay mode 20, 21 or 22 gives a sum in the till's own
        // money, which then goes the same way as one typed directly.
        sum.FromFloat(Single(platform::StrToFloat(text) * state_.Fiscal->GetCurrencyRateByPayMode(20 + n)));
        OrderBySumKey(sum.ToString());
    }

    // Needs a pump and a nozzle that are not null. Both limits are themselves allowed. A refused
    // order gives a message and leaves the fields of the order page as they were.
    void ShowOrder(const TOrderNozzle& o, const TQuantity& volume, const TSumm& sum) {
        const TQuantity maximum = o.pump->MaximumOrder();
        const TQuantity minimum = o.pump->MinimumOrder();
        if (volume.value > maximum.value) {
            ShowInfo(platform::Format(MessageText("PumpMax"), {maximum.ToString()}), BeepDefault);
            return;
        }
        if (volume.value < minimum.value) {
            ShowInfo(platform::Format(MessageText("PumpMin"), {minimum.ToString()}), BeepDefault);
            return;
        }
        if (!CheckOrderTankStock(volume, o.nozzle->TankNumber())) {
            ShowInfo(MessageText("TankRest"), BeepDefault);
            return;
        }
        // These fields are the only store of the order: OrderPassKey reads the volume back from
        // here.
        order_->SetLitriOrder(volume.ToString());
        order_->SetSummaOrder(sum.ToString());
    }

    // The tank can give the new order with the receipt's other fuel lines,
    // keeping its minimum above what the pumps' unpaid fillings drew.
    bool CheckOrderTankStock(const TQuantity& volume, int32_t tankNumber) {
        TFuelSubsystem& model = *state_.FuelSubsystem;
        // One record for each tank involved, so that lines from different pumps fed by the same
        // tank are added together before they are compared with its stock.
        TItems<FuelSubsystem::tagCheckFuelItemItem> records;
        auto recordOf = [&](int32_t tank) -> FuelSubsystem::tagCheckFuelItemItem& {
            for (int i = records.Count() - 1; i >= 0; --i)
                if (records.Get(i)->tank == tank) return *records.Get(i);
            auto* r = new FuelSubsystem::tagCheckFuelItemItem;
            r->tank = tank;
            records.Add(r);
            return *r;
        };
        // The new order comes first, so its tank has a record and is checked even when the receipt
        // is empty.
        recordOf(tankNumber).ordered = volume;
        for (TCheckItem* line : *state_.Check->items) {
            // Deleted lines, returns and goods that are not fuel take nothing from a tank.
            if (!line->HasFuelLink() || line->deleted || line->quantity.value <= 0) continue;
            TPump* pump = FuelSubsystem::FindPumpByNumber(model.Pumps(), line->pump);
            if (!pump) throw FuelFiscalException_PumpNotFound();
            FuelSubsystem::TNozzle* nozzle = pump->GetNozzle(line->nozzle);
            if (!nozzle) throw FuelFiscalException_PumpNozzleNotFound();
            // A prepaid dose adds to the ordered volume, fuel already poured to the unpaid one;
            // the two are tested differently below.
            FuelSubsystem::tagCheckFuelItemItem& r = recordOf(nozzle->TankNumber());
            (line->fuel ? r.ordered : r.unpaid).value += line->quantity.value;
        }
        for (int i = records.Count() - 1; i >= 0; --i) {
            const FuelSubsystem::tagCheckFuelItemItem& r = *records.Get(i);
            FuelSubsystem::TTank* tank = FuelSubsystem::FindTankByNumber(model.Tanks(), r.tank);
            if (!tank) return false;
            const TQuantity rest = tank->GetRest();
            TQuantity minimum;
            minimum.FromDouble(tank->Minimum());
            if (r.unpaid.value > rest.value) return false;
            // With 1000 litres in the tank, 50 unpaid and a minimum of 100, an order of 850 leaves
            // exactly 100 and passes, while 860 leaves 90 and is refused. A tank with only poured
            // lines is not held to its minimum. The subtraction runs in 64 bits.
            if (r.ordered.value > 0 &&
                int64_t(rest.value) - model.GetTankUnpaidVolume(r.tank).value - r.ordered.value < minimum.value)
                return false;
        }
        return true;
    }

    void OrderPassKey() {
        if (!order_ || order_->LitriOrder().empty()) {
            SignalBeep(BeepInfo);
            return;
        }
        TQuantity volume;
        volume.FromString(order_->LitriOrder());
        // Emptied before the checks, so an order that fails below has to be entered again and
        // cannot be passed twice.
        order_->SetLitriOrder("");
        order_->SetSummaOrder("");
        const TOrderNozzle o = ChosenNozzle();
        if (!o.fuel || volume.value == 0 || o.fuel->Price().value == 0)
            throw platform::Exception(MessageText("FuelOrderEmpty"));
        TCheck& check = *state_.Check;
        // Stops a second order for a pump that already has a current line on this receipt.
        if (check.HasCurrentPumpItem(o.pump->Number())) throw platform::Exception(MessageText("FuelOrderExist"));
        // The dose is sold at today's price, with 0 for the slot place and 1 as the last argument;
        // a poured filling gives its own place, its own price and 0.
        check.AddFuelItem(o.fuel->Code(), volume, o.fuel->Price(), o.pump->Number(), o.nozzle->NozzleNumber(), 0, 1);
        if (check.policyMode == 2) check.ApplyPricePolicy();
        // Sub-state 5 opens the current-pump page, where the cashier can follow the dose.
        state_.SetSubState(5);
        state_.SetRegim(regStep);
        state_.RefreshTotals();
        ShowLastLineOnDisplay(state_);
    }

    void OrderToResumedKey() {
        TPump* pump = Current();
        if (!pump) return;
        if (!pump->Fillings().OrderToResumed()) ShowInfo(MessageText("OrderToResumed"), BeepDefault);
    }

    void FuelDiscountKey(const std::string& text) {
        const std::string maxText = state_.Sman ? state_.Sman->MaxDiscount : std::string();
        TFuelPrice limit;
        double maxValue = 0;
        platform::TryStrToFloat(maxText, maxValue);
        // The limit is kept in hundredths and the entry is a price: a maximum of "5" gives 0.050,
        // or 50 on the price scale.
        limit.FromFloat(Single(maxValue * 0.01));
        if (text.empty()) return;
        TFuelPrice entered;
        entered.FromString(text);
        // The limit itself is refused: with 0.050 an entry of 0.049 passes and 0.05 does not.
        // Without a value in Sman the limit is 0, so every entry from 0 up is refused.
        if (entered.value >= limit.value) {
            ShowInfo(MessageText("MaxDisc") + maxText + "s", BeepInfo);
            return;
        }
        TCheck& check = *state_.Check;
        if (check.items->Count() == 0) {
            SignalBeep(BeepInfo);
            return;
        }
        // The discount goes to the last line of the receipt.
        if (check.SetItemDiscount(Single(PriceOf(entered)), check.items->Count() - 1, true, false)) {
            state_.RefreshTotals();
            if (state_.Configuration && state_.Configuration->Profile)
                state_.Configuration->Profile->AfterSaleDisplay(state_);
        } else {
            SignalBeep(BeepInfo);
        }
    }

    // ---- split --------------------------------------------------------------

    TResumedFillingItem* ShownSlot() const {
        // The filling the pay page is showing. The page counts slots from 1 and the pump from 0,
        // and an empty slot is returned as null so that callers have one test to make.
        TPump* pump = Current();
        if (!pump || !pay_) return nullptr;
        TResumedFillingItem* slot = pump->Fillings().GetSlot(pay_->GetCurrentSlot() - 1);
        return slot && !slot->IsEmpty() ? slot : nullptr;
    }

    void SplitKey() {
        TPump* pump = Current();
        if (!pump) return;
        if (state_.Check->IsReturn()) {
            ShowInfo(MessageText("ErrorNotInReturn"), BeepDefault);
            return;
        }
        // One receipt takes one line per pump, so a pump that already has a line cannot be split.
        if (state_.Check->HasCurrentPumpItem(pump->Number())) {
            ShowInfo(MessageText("SplitActive"), BeepDefault);
            return;
        }
        state_.SetRegim(regRegimSplit);
        state_.RefreshRegimDisplay();
    }

    void SplitBackKey() {
        // The saved sub-state is put back before the regim, so that the page from before the split
        // is already chosen when the regim returns.
        state_.SetSubState(state_.SavedSubState);
        state_.RestoreSavedRegim();
    }

    // Works like OrderBySumKey, but at the price the filling was poured at. The result goes only
    // to the split page; SplitConfirmKey puts it on the receipt.
    void SplitBySumKey(const std::string& text) {
        TResumedFillingItem* slot = ShownSlot();
        if (text.empty() || !slot || !split_) {
            SignalBeep(BeepInfo);
            return;
        }
        FuelSubsystem::TFuel* fuel = slot->GetDoneFuel();
        const double price = PriceOf(slot->GetDonePrice());
        if (!fuel || price <= 0) return;
        TSumm sum;
        sum.FromString(text);
        TQuantity volume;
        TSumm toPay = sum;
        if (fuel->Decimals() == 3) {
            volume.FromDouble(Single(MoneyOf(sum)) / price);
        } else {
            volume = Hundredths(Single(MoneyOf(sum) / price));
            toPay.FromFloat(Single(price * LitresOf(volume)));
        }
        // The part to pay may equal the whole filling but not exceed it, which also keeps the rest
        // below from going negative.
        if (volume.value > slot->GetDoneVolume().value) {
            ShowInfo(MessageText("SplitError"), BeepDefault);
            return;
        }
        TQuantity rest;
        rest.value = slot->GetDoneVolume().value - volume.value;
        TSumm restSum;
        // The rest is what remains of the poured sum, so the two parts add up to it: 45.00 poured
        // and 15.00 to pay leave 30.00.
        restSum.value = slot->GetDoneSum().value - toPay.value;
        SetFuelFieldText(split_->LitrSplitPay, volume.ToString());
        SetFuelFieldText(split_->LitrSplit, rest.ToString());
        SetFuelFieldText(split_->SummaSplit, restSum.ToString());
        // With three decimals the typed text is shown as it was entered; with two, the sum worked
        // out from the shortened volume replaces it.
        SetFuelFieldText(split_->SummaSplitPay, fuel->Decimals() == 3 ? text : toPay.ToString());
    }

    void SplitByVolumeKey(const std::string& typed) {
        TResumedFillingItem* slot = ShownSlot();
        if (typed.empty() || !slot || !split_) {
            SignalBeep(BeepInfo);
            return;
        }
        FuelSubsystem::TFuel* fuel = slot->GetDoneFuel();
        if (!fuel) return;
        // Surplus digits are cut and not rounded: "12.349" for a fuel sold in hundredths becomes
        // "12.34".
        const std::string text = CutDecimals(typed, fuel->Decimals() == 3 ? 3 : 2);
        TQuantity volume;
        if (fuel->Decimals() == 3) {
            volume.FromString(text);
        } else {
            TBaseFinance fq = TBaseFinance::CreateWithDecimals(2);
            fq.FromString(text);
            volume.Assign(fq);
        }
        if (volume.value > slot->GetDoneVolume().value) {
            ShowInfo(MessageText("SplitError"), BeepDefault);
            return;
        }
        const double price = PriceOf(slot->GetDonePrice());
        TQuantity rest;
        rest.value = slot->GetDoneVolume().value - volume.value;
        TSumm toPay;
        toPay.FromFloat(Single(price * LitresOf(volume)));
        TSumm restSum;
        // Here the rest is priced from its own litres, unlike in SplitBySumKey, which subtracts
        // the paid part from the poured sum.
        restSum.FromFloat(Single(LitresOf(rest) * price));
        SetFuelFieldText(split_->LitrSplit, rest.ToString());
        SetFuelFieldText(split_->LitrSplitPay, volume.ToString());
        SetFuelFieldText(split_->SummaSplitPay, toPay.ToString());
        SetFuelFieldText(split_->SummaSplit, restSum.ToString());
    }

    void SplitConfirmKey() {
        // The volume to pay is read back from the split page, so an empty field means that neither
        // split key has given a result yet.
        const std::string paid = split_ ? FuelFieldText(split_->LitrSplitPay) : std::string();
        TPump* pump = Current();
        TResumedFillingItem* slot = ShownSlot();
        if (paid.empty() || !pump || !slot) {
            SignalBeep(BeepInfo);
            return;
        }
        TCheck& check = *state_.Check;
        if (check.HasCurrentPumpItem(pump->Number())) {
            ShowInfo(MessageText("SplitActive"), BeepDefault);
            return;
        }
        TQuantity volume;
        volume.FromString(paid);
        FuelSubsystem::TFuel* fuel = slot->GetDoneFuel();
        if (!fuel) return;
        // Only the paid part becomes a line. It carries the slot's place, which ties it to the
        // filling it was taken from.
        if (!check.AddFuelItem(fuel->Code(), volume, slot->GetDonePrice(), pump->Number(), slot->GetDoneNozzle(),
                               slot->Place(), 0))
            return;
        // The page from before the split returns, but the regim goes on to the next step of the
        // sale, where SplitBackKey would restore the saved one.
        state_.SetSubState(state_.SavedSubState);
        state_.SetRegim(regStep);
        state_.RefreshTotals();
    }

    TState& state_;
    TFuelFramesHost host_;
    // A QPointer, because the panel is a child of the form's keyboard area and may be deleted with
    // it.
    QPointer<QWidget> panel_;
    // The tabs and the pages below belong to their Qt parents and are not deleted here. They are
    // null until BuildFrames has run.
    QTabWidget* tabs_ = nullptr;
    TFrameFuelPay* pay_ = nullptr;
    TFrameFuelPayOrder* order_ = nullptr;
    TFrameFuelCurrent* current_ = nullptr;
    TFrameSplit* split_ = nullptr;
    TAutomatFrameCurrent* automat_ = nullptr;
    // Owned here and lent to each strip as a plain pointer.
    std::unique_ptr<TTankBars> bars_;
};

// Null when the state has no fuel group; each caller below treats that as nothing to do.
TFuelSale* FuelSaleOf(TState& state) {
    for (auto& group : state.CommandGroups)
        if (auto* f = dynamic_cast<TFuelSale*>(group.get())) return f;
    return nullptr;
}

}  // namespace

std::unique_ptr<TCommandGroup> MakeFuelSaleCommands(TState& state) { return std::make_unique<TFuelSale>(state); }

bool TState::HasPumps() const { return FuelSubsystem && FuelSubsystem->Pumps().Count() > 0; }

// An index outside the list, or a station without pumps, counts as having no unpaid filling, so
// callers need not check first.
bool TState::PumpHasUnpaidFillings(int32_t pumpIndex) const {
    if (!HasPumps() || pumpIndex < 0 || pumpIndex >= FuelSubsystem->Pumps().Count()) return false;
    const FuelSubsystem::TResumedFillings& f = FuelSubsystem->Pumps().Get(pumpIndex)->Fillings();
    for (int place = FuelSubsystem::TResumedFillings::kSlots - 1; place >= 0; --place) {
        TResumedFillingItem* slot = f.GetSlot(place);
        if (slot && !slot->IsEmpty()) return true;
    }
    return false;
}

void StartFuelScreens(TState& state) {
    if (TFuelSale* f = FuelSaleOf(state)) f->Start();
}

void FuelTick(TState& state) {
    if (TFuelSale* f = FuelSaleOf(state)) f->Tick();
}

void ShowFuelSidePanel(TState& state) {
    if (TFuelSale* f = FuelSaleOf(state)) f->ShowSidePanel();
}

void RefreshFuelScreens(TState& state) {
    if (TFuelSale* f = FuelSaleOf(state)) f->RefreshScreens();
}

void RefreshFuelListsAfterZ(TState& state) {
    if (TFuelSale* f = FuelSaleOf(state)) f->AfterZ();
}

TFuelScreens FuelScreensOf(TState& state) {
    // Before the pages are built the pointers in the result are null, so the caller has to test
    // them.
    TFuelSale* f = FuelSaleOf(state);
    return f ? f->Screens() : TFuelScreens{};
}

std::string CutDecimals(const std::string& text, int n) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return text;
    // The dot is kept: "12.349" cut to 2 is "12.34" and cut to 0 is "12.". A negative count acts
    // as 0, and text with fewer decimals comes back whole, without added zeros.
    return text.substr(0, std::min(text.size(), dot + 1 + static_cast<size_t>(std::max(n, 0))));
}

// ---- key script steps --------------------------------------------------------

namespace {

// Scripts name a pump by its own number, which need not match its place in the list. Returns -1
// when there is no such pump.
int PumpIndexOf(TState& state, int number) {
    if (!state.FuelSubsystem) return -1;
    FuelSubsystem::TPumpsList& pumps = state.FuelSubsystem->Pumps();
    for (int i = 0; i < pumps.Count(); ++i)
        if (pumps.Get(i)->Number() == number) return i;
    return -1;
}

}  // namespace

bool IsFuelScriptStep(const std::string& step) {
    // The verb ends at the first space and the rest is the argument, as in "touch 3", "touch go",
    // "nozzle 2" or "tocheck" alone. This checks only the form; whether the pump exists is found
    // out when the step runs.
    const std::string verb = step.substr(0, step.find(' '));
    const std::string arg = step.find(' ') == std::string::npos ? "" : step.substr(step.find(' ') + 1);
    if (verb == "tocheck") return arg.empty();
    if (verb == "touch") return arg == "go" || arg == "stop" || platform::StrToIntDef(arg, 0) > 0;
    if (verb == "nozzle") return platform::StrToIntDef(arg, 0) > 0;
    return false;
}

bool RunFuelScriptStep(TState& state, const std::string& step, std::string& why) {
    const std::string verb = step.substr(0, step.find(' '));
    const std::string arg = step.find(' ') == std::string::npos ? "" : step.substr(step.find(' ') + 1);
    // Scripts act on the same strip and pages as the cashier, so a step passes through the same
    // rules. When false is returned, the reason is in why.
    TPumpStrip* strip = state.PumpStrip.get();
    const TFuelScreens frames = FuelScreensOf(state);
    if (!strip || !frames.pay) {
        why = "no pump strip: the program is not at a fuel station";
        return false;
    }
    if (verb == "touch") {
        if (arg == "go" || arg == "stop") {
            strip->Touch(arg == "go" ? strip->GoPlace() : strip->StopPlace());
            return true;
        }
        // The place on the strip equals the index in the pump list, so the pump's number is
        // translated first.
        const int index = PumpIndexOf(state, platform::StrToIntDef(arg, 0));
        if (index < 0 || index >= strip->PumpCount()) {
            why = "no pump " + arg + " on the strip";
            return false;
        }
        strip->Touch(index);
        return true;
    }
    if (verb == "tocheck") {
        frames.pay->ToCheckClick();
        return true;
    }
    if (verb == "nozzle") {
        // The order page is filled before a nozzle is picked on it. Nozzles count from 1 in the
        // script and from 0 on the page.
        frames.order->ShowFrame(true);
        frames.order->OrderNozzle(platform::StrToIntDef(arg, 0) - 1);
        return true;
    }
    why = "unknown fuel step \"" + step + "\"";
    return false;
}

bool IsFuelScriptCondition(const std::string& what) { return what == "nozzle" || what == "unpaid" || what == "settled"; }

// Any word other than "nozzle" and "unpaid" is answered as "settled", so the word should first
// pass IsFuelScriptCondition.
bool FuelScriptConditionMet(TState& state, const std::string& what, int pumpNumber) {
    const int index = PumpIndexOf(state, pumpNumber);
    // An unknown pump meets no condition, so a script waiting on it sees false each time.
    if (index < 0) return false;
    TPump& pump = *state.FuelSubsystem->Pumps().Get(index);
    bool unpaid = false;
    for (int place = 0; place < FuelSubsystem::TResumedFillings::kSlots; ++place)
        if (TResumedFillingItem* slot = pump.Fillings().GetSlot(place); slot && !slot->IsEmpty()) unpaid = true;
    const uint8_t s = pump.Status().State();
    if (what == "nozzle") return s == FuelSubsystem::PumpNozzleUp;
    if (what == "unpaid") return unpaid;
    // Settled asks for three things at once: no filling left to pay, no dose still ordered and the
    // pump idle. An empty set of slots alone could also mean that fuel is still flowing.
    return !unpaid && !pump.Fillings().HasCurrentOrder() && s == FuelSubsystem::PumpIdle;
}
