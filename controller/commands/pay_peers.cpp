/*
 * Connects the receipt's completion code and the external fiscal device to the links, tables and
 * devices that TState holds. Two adapter classes look up what they need in the state on each call,
 * so a module that is absent or set up later needs no new binding. TPayPeersBinding installs both
 * adapters for its lifetime and then puts the previous ones back. Settings take another path:
 * RefreshCompletionSettings copies them by value, so it has to run again before a changed
 * configuration has any effect.
 */
#include "controller/commands/pay_peers.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/catalogue/messages.h"
#include "controller/commands/service_commands.h"
#include "controller/config/configuration.h"
#include "controller/mainwin/form_main.h"
#include "base/dialogs/dialogs.h"
#include "controller/profile/profile.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "data/tables/customer.h"
#include "devices/bank/bank_terminal.h"
#include "devices/cashdrawer/cash_drawer.h"
#include "devices/fiscal/external/fiscal_external.h"
#include "devices/paycard/pay_card.h"
#include "devices/printers/m_printer.h"
#include "exchange/threads/exchange_threads.h"
#include "platform/base/exception.h"
#include "receipt/completion_links.h"
#include "receipt/customer.h"
#include "receipt/check.h"
#include "receipt/sale_links.h"
#include "links/credit/credit_module.h"
#include "links/credit/global_credit.h"
#include "screens/gift_cards/form_gift_cards.h"
#include "links/paid/paid_object.h"
#include "fuel/fuel_subsystem.h"
#include "screens/fuel/pump_strip.h"

namespace {

// The two 1024-byte text buffers of a paid-service call, zero-terminated.
struct TPaidTexts {
    char reference[1024] = {};
    char barcode[1024] = {};
    // At most 1023 bytes are copied, and longer text is cut: of 1030 bytes the last 7 are dropped.
    // std::string::copy writes no terminator, so the closing zero comes from the arrays'
    // initialisers.
    TPaidTexts(const std::string& r, const std::string& b) {
        r.copy(reference, sizeof reference - 1);
        b.copy(barcode, sizeof barcode - 1);
    }
};

// The answers fall into two kinds. Link calls return a text, which carries the error message when
// the credit module is absent, while lookups fall back to false, 0 or an empty value.
class TStateCompletionPeers : public TCompletionPeers {
public:
    explicit TStateCompletionPeers(TState& state) : s_(state) {}

    // The unpaid-fillings frame turns to the pump's last filled page.
    void MarkFillingsChanged(int32_t pump) override {
        if (!s_.PumpStrip || !s_.FuelSubsystem) return;
        // The receipt knows a pump by its number but the strip by its position in the list, so the
        // list is searched. With pumps numbered 3, 5 and 7, pump 5 is marked at index 1.
        FuelSubsystem::TPumpsList& pumps = s_.FuelSubsystem->Pumps();
        for (int i = 0; i < pumps.Count(); ++i)
            if (pumps.Get(i)->Number() == pump) s_.PumpStrip->MarkFillingsChanged(i);
    }

    // --- Credit link.
    bool CreditOffline() override { return s_.GlobalCredit && s_.GlobalCredit->IsOffline(); }
    std::string GetBonusInfo(const std::string& cardKey, double& balance) override {
        // Set before the first return, so the caller has a defined balance even when the link is
        // missing.
        balance = 0;
        if (!s_.CreditModule) return MessageText("KeyErrorTCP");
        return s_.CreditModule->GetBonusInfo(cardKey, balance);
    }
    std::string GiftCardSale(const std::string& idText, const std::string& number, double amount) override {
        if (!s_.CreditModule) return MessageText("KeyErrorTCP");
        return s_.CreditModule->GiftCardSale(idText, number, amount);
    }
    // The gift-card form in pay mode adds the card to the held payments.
    std::string ExecuteGiftCardPay(const std::string& amountText, TGiftCardRef& held) override {
        if (!s_.CreditModule) return MessageText("KeyErrorTCP");
        // The service gets callbacks instead of values, so the offline state and the sale or
        // return direction are read when it asks. Service and form last only for this call, which
        // is why capturing this is enough.
        TCreditGiftCardService service(
            *s_.CreditModule, [this] { return CreditOffline(); }, [this] { return s_.Check && s_.Check->IsReturn(); });
        TFormGiftCards form(service, &s_.Layouts, s_.MainForm);
        const std::string result = form.ExecutePay(amountText);
        // An empty text means success. On any other result the caller's reference keeps its old
        // contents, so the text must be checked before held is used.
        if (result.empty()) {
            held.id = form.HeldCard().id;
            held.number = form.HeldCard().number;
        }
        return result;
    }
    void ReleaseGiftCard(const TGiftCardRef& card) override {
        if (!s_.CreditModule) return;
        // This is a reference to the module's own list, so the erase below really releases the
        // card. Id and number must both match, only the first match goes, and a card that is not
        // held changes nothing.
        std::vector<tagGiftCard>& held = s_.CreditModule->GiftCards;
        auto it = std::find_if(held.begin(), held.end(),
                               [&](const tagGiftCard& c) { return c.id == card.id && c.number == card.number; });
        if (it != held.end()) held.erase(it);
    }
    std::string GiftCardPay(const TGiftCardRef& card, double amount) override {
        if (!s_.CreditModule) return MessageText("KeyErrorTCP");
        TCreditModule& module = *s_.CreditModule;
        // The module is locked by hand around the payment. The catch block unlocks and rethrows,
        // because a lock left behind by a failed payment would stay held after this call.
        module.Lock();
        std::string text;
        try {
            text = module.GiftCardPay(std::to_string(card.id), card.number, amount);
        } catch (...) {
            module.Unlock();
            throw;
        }
        module.Unlock();
        return text;
    }
    void UpdateLocalTurnover(int32_t customerId, const std::vector<TTurnoverPayment>& payments, bool isReturn) override {
        // Customer id 0 stands for no customer, the same value CardCustomerId gives without a card
        // table, and records no turnover.
        if (!s_.GlobalCredit || customerId == 0) return;
        // Each payment becomes a pair of pay mode and amount in the order given. Amounts keep
        // their sign here, and the direction travels separately in isReturn.
        std::vector<std::pair<int, double>> list;
        for (const TTurnoverPayment& p : payments) list.emplace_back(p.payMode, p.amount);
        s_.GlobalCredit->UpdateLocalTurnover(customerId, list, isReturn);
    }
    bool AskTryAgainOffline() override { return AskYesNo(MessageText("KeyErrorTCP_TESTCONNECTION")); }
    // The credit monitor's thread finds the link again meanwhile; the desk
    // waits for it before it asks the link once more.
    void WaitBeforeRetry() override { std::this_thread::sleep_for(std::chrono::milliseconds(10000)); }

    // --- Customer lookups.
    bool ClientsActive() override { return s_.CreditModule && s_.CreditModule->IsClientsActive(); }
    std::string CheckClient(const std::string& cardKey, TCustomerData& customer) override {
        if (!s_.GlobalCredit) return "KeyErrorTCP";
        return s_.GlobalCredit->CheckClient(0, cardKey, customer);
    }

    // The local cards and customer tables, left on the row found: the
    // receipt reads the card's discount and the customer from there.
    bool LocateCardKey(const std::string& key) override {
        return s_.DataAccess && s_.DataAccess->Card && s_.DataAccess->Card->LocateKey(key);
    }
    // Reads the row the card table stands on, so LocateCardKey must have returned true first and
    // nothing may move the table in between.
    int32_t CardCustomerId() override {
        if (!s_.DataAccess || !s_.DataAccess->Card) return 0;
        return s_.DataAccess->Card->GetFieldValue("customerid").AsInteger();
    }
    bool LocateCustomerId(int32_t id) override {
        return s_.DataAccess && s_.DataAccess->Customer && s_.DataAccess->Customer->LocateId(std::to_string(id));
    }

    // --- Bonus-client table.
    int32_t BonusRuleOf(int32_t customerId) override {
        if (!s_.DataAccess || !s_.DataAccess->CustomerBonus) return 0;
        TZirCustomerBonus& bonus = *s_.DataAccess->CustomerBonus;
        // The rule is read only after the client's row was found. An unknown client gives 0, just
        // as a missing table does.
        return bonus.LocateClient(customerId) ? bonus.GetRule() : 0;
    }

    // --- Profile gift card: the offline card table and the cashier's yes.
    std::optional<TProfileGiftCard> ProfileGiftCard(const std::string& number) override {
        // This call comes first: the card's fields below are read from the offline table only
        // after it has answered true. Otherwise the caller gets no card at all.
        if (!GiftCardInfoText(s_, number)) return std::nullopt;
        const TTavrinDkOffline& cards = *s_.DataAccess->TavrinDkOffline;
        TProfileGiftCard card;
        card.nominal = cards.sum;
        card.type = cards.type;
        card.validUntil = cards.date;
        return card;
    }

    // --- Prepaid-card module.
    std::string CommitPayCard(TItemSpecialData& reservation) override {
        // The receipt hands over its reservation as the base type. A pointer cast gives null for
        // any other kind of item data, so a wrong kind ends in the same exception as a missing
        // card module and nothing is committed.
        auto* request = dynamic_cast<TPayCardRequest*>(&reservation);
        if (!s_.PayCard || !request) throw platform::Exception(MessageText("PayCardServiceUnavailable"));
        return s_.PayCard->CommitReservation(*request);
    }

    // --- Paid-services client: the library takes its texts in buffers of
    // its own size.
    void SalePayment(const std::string& reference, const std::string& barcode, double amount) override {
        if (!s_.PaidObject) return;
        TPaidTexts texts(reference, barcode);
        s_.PaidObject->SalePayment(texts.reference, texts.barcode, amount);
    }
    void ConfirmSale(const std::string& reference, const std::string& barcode, double amount) override {
        if (!s_.PaidObject) return;
        TPaidTexts texts(reference, barcode);
        s_.PaidObject->ConfirmSale(texts.reference, texts.barcode, amount);
    }

    // A stored customer the receipt takes back (a return, a correction) is
    // authorised again without the cashier's question.
    void CustomerAuthByCard(const std::string& text, int) override { ::CustomerAuthByCard(s_, text, true); }
    std::string CashierCard() override { return s_.Sman ? s_.Sman->CardNumber : std::string(); }

    // --- Bank terminal.
    bool BankHoldsApproval() override { return s_.BankTerminal && s_.BankTerminal->HoldsApproval(); }
    void BankCommit() override {
        if (s_.BankTerminal) s_.BankTerminal->Commit();
    }
    // This is the receipt's own way to reverse a card payment. PayThroughTerminal in
    // pay_commands.cpp therefore asks for the transaction state before it rolls back, as the
    // receipt may have done so already.
    void BankRollBack() override {
        if (s_.BankTerminal) s_.BankTerminal->RollBack();
    }
    std::string BankReceiptText() override { return s_.BankTerminal ? s_.BankTerminal->GetReceiptText() : std::string(); }

    // --- Ticket printer.
    void PrintTicket(const TMTicket& ticket) override {
        if (!s_.LabelPrinter) return;
        // The receipt's ticket and the printer's ticket are separate types, so a field added to
        // one has to be copied here to reach the paper.
        TTicketPrint print;
        print.name = ticket.name;
        print.number = ticket.number;
        print.date = ticket.date;
        print.price.Assign(ticket.price);
        print.quantity = ticket.quantity;
        s_.LabelPrinter->PrintTicket(print);
    }
    // --- Upload thread.
    void TriggerUpload() override {
        if (s_.Upload) s_.Upload->TriggerUpload();
    }
    // --- The journal of the current shift.
    TZirJournal* Journal() override { return s_.DataAccess ? s_.DataAccess->Journal.get() : nullptr; }

private:
    // Not owned: the state must outlive every holder of this adapter, including the global binding
    // that shares it.
    TState& s_;
};

// The fiscal device's narrow view of the state. Without a drawer or a terminal it gets no action
// or an empty list, not an error.
class TStateExternalFiscalPeers : public TExternalFiscalPeers {
public:
    explicit TStateExternalFiscalPeers(TState& state) : s_(state) {}
    bool HasFuelSubsystem() override { return s_.HasFuelSubsystem(); }
    void OpenCashDrawer() override {
        if (s_.CashDrawer) s_.CashDrawer->Open();
    }
    std::vector<std::string> BankReceiptLines() override {
        return s_.BankTerminal ? s_.BankTerminal->ReceiptLines() : std::vector<std::string>();
    }

private:
    TState& s_;
};

}  // namespace

std::shared_ptr<TCompletionPeers> MakeStateCompletionPeers(TState& state) {
    return std::make_shared<TStateCompletionPeers>(state);
}

std::shared_ptr<TExternalFiscalPeers> MakeStateExternalFiscalPeers(TState& state) {
    return std::make_shared<TStateExternalFiscalPeers>(state);
}

// Each setter installs the new adapter and returns the one it replaces. Members are initialised in
// the order the class declares them, so each adapter must be declared ahead of its previous
// partner, or an unset pointer would be installed.
TPayPeersBinding::TPayPeersBinding(TState& state)
    : completion_(MakeStateCompletionPeers(state)),
      previousCompletion_(SetCompletionPeers(completion_)),
      fiscal_(MakeStateExternalFiscalPeers(state)),
      previousFiscal_(SetExternalFiscalPeers(fiscal_)) {}

// The two bindings are compared by address and restored independently: if only the fiscal one was
// replaced since, it stays, while the completion one still goes back.
TPayPeersBinding::~TPayPeersBinding() {
    // Only ours are taken back: a test may have bound its own since.
    if (&CompletionPeers() == completion_.get()) SetCompletionPeers(previousCompletion_);
    if (&ExternalFiscalPeers() == fiscal_.get()) SetExternalFiscalPeers(previousFiscal_);
}

// Starts from the current settings and overwrites only what an existing module supplies, so values
// of an absent module stay as they were. The pay commands call it before each command they examine
// and again before completing a receipt.
void RefreshCompletionSettings(TState& state) {
    TCompletionSettings s = CompletionSettings();
    if (state.CreditModule) {
        s.bonusFeature = state.CreditModule->IsBonusActive();
        s.bonusPayMode = state.CreditModule->BonusCardPayType;
        s.giftCardFeature = state.CreditModule->IsGiftCardsActive();
        s.giftCardPayMode = state.CreditModule->GiftCardPayType;
    }
    if (state.Configuration) {
        s.oilProfile = IsOilProfile(state.Configuration->Profile.get());
        const bool tavrin = IsTavrinProfile(state.Configuration->Profile.get());
        // Zero is written explicitly under any other profile. Since the old settings are the
        // starting point, skipping the assignment would keep the pay types of an earlier profile:
        // a type 5 loaded before would still be 5.
        s.tavrinPayType = tavrin ? state.Configuration->TavrinPayType : 0;
        s.tavrinPayTypeSecond = tavrin ? state.Configuration->TavrinPayTypeSecond : 0;
    }
    if (state.LabelPrinter) s.printQuantityOnTicket = state.LabelPrinter->PrintQuantityOnTicket;
    // Receipts that could not be stored wait where the start-up replays them.
    if (state.DataAccess && !state.DataAccess->DataFolder.empty()) s.dataFolder = state.DataAccess->DataFolder;
    // Stored once, after all fields are gathered. An empty data folder was skipped above, so it
    // does not replace a folder set earlier.
    SetCompletionSettings(s);
}
