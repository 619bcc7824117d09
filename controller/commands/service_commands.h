#pragma once
// Service operations, customer, invoice, report, tobacco-price, gift-card and
// tax-group commands of the controller.
//
// The group takes the commands of the PIN pad, the fiscal clock, the bank and
// day reports, the return of a stored receipt by its number, the customers
// authorised by card or chosen from the requisites register, the invoice, the
// tobacco price switch and the tax-group keys. The operations that other
// parts of the program call stand here as functions over the controller.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controller/state/command_group.h"
#include "platform/datetime/datetime.h"

class QDialog;
class TState;

std::unique_ptr<TCommandGroup> MakeServiceCommands(TState& state);

// How the group's forms run modally: QDialog::exec unless a test answers in
// its place (it may fill the form before it answers). Returns the old runner.
using TModalRunner = std::function<int(QDialog& dialog)>;
TModalRunner SetServiceModalRunner(TModalRunner runner);

// --- The PIN pad ---
// The PIN typed on the pad (GUI thread): checked against the receipt
// customer's PIN; a valid one shows "PinOk" and the pay prompt.
void OnPinPadResult(TState& state, const std::string& pin);
void SetPromptText(TState& state, const std::string& text);
void SetPinText(TState& state, const std::string& text);
// True when the customer's PIN is valid; otherwise asks to retry the PIN
// entry or to cancel the receipt, and answers false either way.
bool AskPinRetry(TState& state);

// --- Receipt and device helpers ---
// Every line of the receipt is voided (also true for a receipt without lines).
bool AllLinesVoided(TState& state);
// "Currency in cash box" with the device's cash and name of currency n.
std::string CurrencyCashText(TState& state, int currency);
// The whole-day part of a minus that of b (each truncated toward zero).
int32_t CompareDays(platform::TDateTime a, platform::TDateTime b);

// --- Customers ---
// The requisites frame closed: the chosen customer goes to the receipt (a
// new sale when none is open) and the receipt panel comes back.
void ApplyRequisiteCustomer(TState& state, bool chosen);
// The requisites frame is over the main window. It belongs to the customer
// regim it was opened in: leaving that regim, whichever way, takes it away
// (and brings the receipt panel back).
bool IsRequisiteCustomerShown();
void HideRequisiteCustomer(TState& state);
// The customer of the key text (kind 1, a code) authorised through the
// credit link; forced: no questions, the receipt model reloading a stored
// receipt's customer.
void CustomerAuthByCard(TState& state, const std::string& key, bool forced);

// --- Documents ---
// The barcode form over one scanned barcode; the code chosen on it, or empty.
std::string ScanDocumentBarcode(TState& state, const std::string& barcode);

// --- Tax groups and gift cards ---
bool IsTaxPanelShown(TState& state);
// Asks whether the offline gift card of the number is to be used; false
// when the card table does not know it.
bool GiftCardInfoText(TState& state, const std::string& number);
