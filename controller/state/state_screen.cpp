/*
 * Turns the controller's current state into what stands beside the receipt and into yes-or-no
 * answers for the exchange and the keys. The window functions return early without a main window,
 * and the switches answer false while their member is missing, so both may be asked during the
 * start-up. The side panel is chosen from SubState, Regim and the presence of a pump strip
 * together. The notice for bad dates is a callback that holds the controller by reference, so it
 * has to be bound and unbound within the controller's life.
 */
#include "controller/state/state_screen.h"

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "base/dialogs/dialogs.h"
#include "controller/config/configuration.h"
#include "controller/mainwin/form_main.h"
#include "controller/state/state.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "screens/fuel/pump_strip.h"
#include "receipt/check.h"
#include "links/paid/gazeto_serv.h"
#include "links/paid/paid_object.h"

// ---- switches the exchange and the keys ask -----------------------------------

bool TState::IsPressActive() const { return GazetoServ && GazetoServ->IsActive(); }
bool TState::IsPaidClientActive() const { return PaidObject && PaidObject->IsActive(); }
bool TState::IsPaidClientExchange() const { return PaidObject && PaidObject->Exchange(); }

// IsPressActive has already proved that GazetoServ exists, so the code can be read without another
// null test.
std::string PressServiceCode(const TState& s) {
    return s.IsPressActive() ? std::to_string(s.GazetoServ->ServiceCode.load()) : std::string();
}

bool TState::IsCorrectionInProgress() {
    return Check && Check->correction && Check->correction->IsActive();
}

// ---- the side panel -------------------------------------------------------------

namespace {

// CurrentPump is a pump number, not a place in the list; when no pump carries it, the answer is
// false.
bool CurrentPumpHasUnpaidFilling(TState& s) {
    if (!s.FuelSubsystem) return false;
    const FuelSubsystem::TPump* pump = FuelSubsystem::FindPumpByNumber(s.FuelSubsystem->Pumps(), s.CurrentPump);
    return pump && pump->Fillings().UsedCount() > 0;
}

}  // namespace

void ShowSidePanel(TState& s) {
    TFormMain* form = s.MainForm;
    if (!form) return;
    // At a station with its pump strip the fuel sale's own panel shows the
    // fuel frames; these pages stay for the desk without one.
    const bool fuelPanel = s.PumpStrip != nullptr;
    // In the fuel order's correction the frames keep what they show.
    if (s.Regim != regKorekcija3) form->HideInfoFrames();
    switch (s.SubState) {
    case 2:
        if (s.Regim != regKorekcija2) form->ShowClientInfo(true);
        break;
    case 3:
        // In regKorekcija3 nothing was hidden above, so nothing is shown here either and the
        // frames stay as they were.
        if (!fuelPanel && s.Regim != regKorekcija3) {
            if (CurrentPumpHasUnpaidFilling(s)) form->ShowFuelPay(true);
            form->ShowFuelCurrent(true);
        }
        break;
    case 4:
        if (!fuelPanel) form->ShowFuelOrder(true);
        break;
    case 5:
        // Shows the same two frames as state 3 in the opposite order, and does so in regKorekcija3
        // too.
        if (fuelPanel) break;
        form->ShowFuelCurrent(true);
        if (CurrentPumpHasUnpaidFilling(s)) form->ShowFuelPay(true);
        break;
    case 7:
        if (!fuelPanel) form->ShowAutomatCurrent(true);
        break;
    default:
        break;
    }
    // Comes after the switch because the split frame is added to whatever the side-panel state has
    // shown, not put in its place.
    if (!fuelPanel && s.Regim == regRegimSplit) form->ShowSplit(true);
}

// Besides returning the prompt, this may write the PIN line. In regStep the request stands on the
// PIN line alone and the prompt goes empty, in the two payment regims it stands in both, and in
// regKorekcija the regim's prompt is kept. Nothing here clears the PIN line once the PIN is valid.
std::string PinAwarePrompt(TState& s, const std::string& regimPrompt) {
    if (!s.Check || !s.Check->head || !s.MainForm) return regimPrompt;
    if (s.Check->head->customer.IsPinValid()) return regimPrompt;
    const std::string enterPin = MessageText("EnterPincode");
    switch (s.Regim) {
    case regStep:
        s.MainForm->SetPinLine(enterPin);
        return "";
    case regPayInfo:
    case regPay:
        s.MainForm->SetPinLine(enterPin);
        return enterPin;
    case regKorekcija:
        s.MainForm->SetPinLine(enterPin);
        return regimPrompt;
    default:
        return regimPrompt;
    }
}

bool IsCorrectionAmountPending(TState& s) {
    return s.Check && s.Check->correction && !s.Check->correction->returnCash.IsZero();
}

// The pending test also guarantees that Check and its correction exist, which the lines after it
// rely on.
void ShowCorrectionAmounts(TState& s) {
    if (!s.MainForm || !IsCorrectionAmountPending(s)) return;
    const TCheckCorection& c = *s.Check->correction;
    s.MainForm->SetTotalText(c.returnCash);
    s.MainForm->SetChange(c.change, s.Check->prePays->Count() > 0, true);
}

// The callback keeps a reference to the controller, so UnbindInvalidDateNotice must run before the
// controller is destroyed.
void BindInvalidDateNotice(TState& s) {
    SetInvalidDateNotice([&s](const std::string& text) {
        SignalBeep(BeepInfo);
        s.SetPrompt(text);
    });
}

void UnbindInvalidDateNotice() { SetInvalidDateNotice(nullptr); }
