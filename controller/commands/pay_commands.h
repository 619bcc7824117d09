#pragma once
// The payment commands and the completion of a receipt: the pay key, the pay
// keys of every pay mode (cash, card pay types, currencies), the bill-payment
// screen, the point-ticket prepayments, and what other command groups call of
// them (the total on the customer display, the completion, the pay regim).
#include <functional>
#include <memory>
#include <string>

#include "controller/state/command_group.h"

class TFormPaid;
class TState;

std::unique_ptr<TCommandGroup> MakePayCommands(TState& state);

// The label "CheckTotalSumm" with the receipt total on the customer display.
void ShowTotalOnDisplay(TState& state);
// Completes the paid receipt: settlements, fiscal close, journal, copies.
// Regim StartCheck after it; a failure leaves regim regException with the
// receipt kept (never cleared by the next key) and goes on to the dispatcher.
void CompleteCheck(TState& state);
// Pays the receipt with its prepayment lines and completes it.
void PayByPrePays(TState& state);
// Regim Pay with the total on the main window and the customer display.
void EnterPayRegim(TState& state);
// One pay key: the amount typed (empty: the rest) in the pay mode.
void PayByMode(TState& state, int payMode, const std::string& amountText);
// The pay key.
void PayKey(TState& state);
// The profile's pay step of the current shop type; false stops the payment.
bool ProfilePayStep(TState& state, int payMode, const std::string& amountText);
// A scanned point ticket in regim PointTicket: a prepayment line, or a beep.
void PointTicketEntered(TState& state, const std::string& text);
// The bill-payment screen while it is open (regim 34), else null.
TFormPaid* CurrentPaidForm();
// How the bill-payment screen runs: true for OK. The program shows it;
// tests answer in its place (null: the screen itself).
using TPaidFormRunner = std::function<bool(TFormPaid& form)>;
void SetPaidFormRunner(TPaidFormRunner runner);
