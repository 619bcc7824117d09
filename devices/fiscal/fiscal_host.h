#pragma once
// What the built-in fiscal device needs of the cash desk around it: the
// current receipt, the cashier, the identity texts it prints, a few settings
// and the printer-failure flag of the key handler. The controller binds its
// own host (TState::Check, TState::Sman, TConfiguration); until it does, and
// in tests that bind nothing, a plain host with a receipt of its own serves.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/amounts/amounts.h"
#include "devices/fiscal/fiscal_data.h"

class TCheck;

class TFiscalHost {
public:
    virtual ~TFiscalHost() = default;
    // The receipt the device prints (the controller's one receipt).
    virtual TCheck& Check() = 0;
    // Name, a blank and surname of the cashier on duty.
    virtual std::string CashierName() { return {}; }
    virtual const TFiscalData& FiscalData() = 0;
    // A printer error reached the key handler; the next document header
    // prints the cancellation first.
    virtual bool PrintFailed() { return printFailed_; }
    virtual void SetPrintFailed(bool failed) { printFailed_ = failed; }
    // The simplified selling mode: no fiscal module is used.
    virtual bool KalvenZirMode() { return false; }
    // The shop profile that prints no quantity line for quantity 1.
    virtual bool TavrinProfile() { return false; }
    // The settings' flag "a fiscal module is present" changed at start-up.
    virtual void FiscalPresentChanged(bool /*present*/) {}
    // Starts the service receipt of a money operation: an empty receipt with
    // the head type of the kind and one pay line of the amount whose pay
    // mode is the kind.
    virtual void AddMoneyOperation(const TSumm& amount, uint8_t kind);
    // The customer block of the receipt, wrapped to the line width; empty
    // when the receipt has no customer text.
    virtual std::vector<std::string> CustomerPrintLines(int width);
    // The ticket copies of the receipt (printed after a receipt copy).
    virtual void PrintTicketCopies() {}
    // A message box (the PIN-pad test shows its answer).
    virtual void ShowMessage(const std::string& text);

private:
    bool printFailed_ = false;
};

TFiscalHost& FiscalHost();
// Binds the controller's host or a test's; null restores the plain one.
// Answers the one bound before.
std::shared_ptr<TFiscalHost> SetFiscalHost(std::shared_ptr<TFiscalHost> host);

// The head type of a money operation of a kind (0 for kinds the devices
// cannot do).
uint8_t MoneyOperationHeadType(uint8_t kind);
