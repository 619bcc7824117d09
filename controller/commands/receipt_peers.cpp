#include "controller/commands/receipt_peers.h"

#include "controller/state/state.h"
#include "devices/bank/bank_terminal.h"
#include "devices/checkshow/check_show.h"
#include "devices/display/customer_display.h"
#include "devices/pinpad/pin_pad.h"
#include "receipt/receipt_links.h"
#include "links/credit/credit_module.h"

namespace {

class TStateReceiptPeers : public TReceiptPeers {
public:
    explicit TStateReceiptPeers(TState& state) : s_(state) {}

    // --- PIN pad.
    bool PinPadAvailable() override { return s_.PinPad && s_.PinPad->IsAvailable(); }
    void EndPinEntry() override {
        if (s_.PinPad) s_.PinPad->SetState(TPinPad::EndedOutside);
    }

    // --- A new receipt head: the shop-video link hears of it, and the
    // customer display (and its second-monitor window) drops the lines of
    // the receipt before.
    void ReceiptStarted(platform::TDateTime when, const std::string& number, int headType) override {
        if (s_.CheckShow) s_.CheckShow->ShowHead(when, number, headType);
        if (s_.CustomerDisplay) s_.CustomerDisplay->ClearLists();
    }

    // --- Credit module: the gift-card payments held for the receipt and the
    // customer it read go with the receipt, so the next receipt never
    // settles them.
    void CreditReceiptCleared() override {
        if (!s_.CreditModule) return;
        TCreditModule& module = *s_.CreditModule;
        // The held payments belong to the GUI thread, like the form that adds
        // them. The customer record is the lookups' scratch copy: a lookup or
        // an upload running on a thread is not waited for (every idle key
        // clears the receipt), and a lookup under way fills it afresh anyway.
        module.GiftCards.clear();
        if (module.TryLock()) {
            module.Customer.Clear();
            module.Unlock();
        }
    }

    // --- Bank terminal: its slip lines go, and an approval the receipt never
    // committed is reversed.
    void BankTerminalCleared() override {
        if (s_.BankTerminal) s_.BankTerminal->ReceiptCleared();
    }

private:
    TState& s_;
};

}  // namespace

std::shared_ptr<TReceiptPeers> MakeStateReceiptPeers(TState& state) {
    return std::make_shared<TStateReceiptPeers>(state);
}
