#pragma once
// What the controller shows on the main window beside the receipt: the
// side-panel frames by side-panel state, the PIN prompt, the pending
// correction amount; and the controller's answers to the switches the lower
// folders ask (press service, prepaid client, a correction under way).
#include <string>

class TState;

// Switches the side-panel frames for the regim and side-panel state.
void ShowSidePanel(TState& state);
// The PIN line and prompt while the customer's PIN is not yet valid; the
// prompt of the regim otherwise.
std::string PinAwarePrompt(TState& state, const std::string& regimPrompt);
// The receipt's correction holds an amount to settle.
bool IsCorrectionAmountPending(TState& state);
// The total and change of a pending correction, when there is one.
void ShowCorrectionAmounts(TState& state);
// The press service's code as the goods' supplier id holds it; empty while the service is off.
std::string PressServiceCode(const TState& state);
// A bad date typed anywhere beeps and says "InvalidDate" on the status line.
void BindInvalidDateNotice(TState& state);
void UnbindInvalidDateNotice();
