#pragma once
// Selling fuel at the desk: the pump strip and the side-panel frames of the
// selected pump, the fuel tick that carries the pump threads' changes to
// them, and the commands that put unpaid fillings and prepaid doses on the
// receipt, split a filling, and run the fuel operator regim.
#include <memory>
#include <string>

class TState;
class TCommandGroup;
class TFrameFuelPay;
class TFrameFuelPayOrder;
class TFrameFuelCurrent;
class TFrameSplit;
class TTankBars;

std::unique_ptr<TCommandGroup> MakeFuelSaleCommands(TState& state);

// The main window's strip, frames and tank bars (a fuel station only).
void StartFuelScreens(TState& state);
// One step of the main window's 50 ms fuel timer.
void FuelTick(TState& state);
// The side-panel frames for the controller's side-panel state.
void ShowFuelSidePanel(TState& state);
// Redraws every pump button and lifts every block (key 174).
void RefreshFuelScreens(TState& state);
// After a Z report: the fuel lists re-read at next use and shown again.
void RefreshFuelListsAfterZ(TState& state);

// The frames of the fuel side panel; null before StartFuelScreens.
struct TFuelScreens {
    TFrameFuelPay* pay = nullptr;
    TFrameFuelPayOrder* order = nullptr;
    TFrameFuelCurrent* current = nullptr;
    TFrameSplit* split = nullptr;
    TTankBars* bars = nullptr;
};
TFuelScreens FuelScreensOf(TState& state);

// Text with at most n digits after its first '.'; no rounding.
std::string CutDecimals(const std::string& text, int n);

// The fuel steps of a key script (controller/mainwin/key_script.h): what a
// cashier touches on the strip and the frames, and what the script waits for.
bool IsFuelScriptStep(const std::string& step);
bool RunFuelScriptStep(TState& state, const std::string& step, std::string& why);
bool IsFuelScriptCondition(const std::string& what);
bool FuelScriptConditionMet(TState& state, const std::string& what, int pumpNumber);
