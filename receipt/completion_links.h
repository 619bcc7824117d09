#pragma once
// What paying, completing, storing and returning a receipt reach outside
// the receipt: the credit module and credit check (bonus balance, gift
// cards, offline state, local turnover), the bonus-client table, the
// prepaid-card module, the paid-services client, the bank terminal, the
// ticket printer, the pump strip, the upload thread, the journal and the
// folder where receipts that could not be stored wait for the next start.
//
// The controller binds the real ones when it starts (each call maps onto
// TCreditModule, TGlobalCredit, TPayCard, TBankTerminal, TMPrinter,
// TUploadThread and the data access object's journal); until then, and in
// tests that bind nothing, the defaults are neutral: features off, nothing
// offline, every outside call accepted.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/datetime/datetime.h"

class TItemSpecialData;
struct TGiftCardRef;
class TMTicket;
class TZirJournal;
class TCustomerData;

struct TCompletionSettings {
    // [Credit] bonus and gift-card features and their card pay modes.
    bool bonusFeature = false;
    int32_t bonusPayMode = 7;
    bool giftCardFeature = false;
    int32_t giftCardPayMode = 6;
    // [Tavrin] the two pay modes of the profile gift card; 0 switches it off.
    int32_t tavrinPayType = 0;
    int32_t tavrinPayTypeSecond = 0;
    // The fuel-station profile (pay mode 6 marks a receipt not stored).
    bool oilProfile = false;
    // [Printer] PrintQuantityOnTicket.
    bool printQuantityOnTicket = false;
    // The data folder: receipts that could not be stored wait here.
    std::string dataFolder = ".";

    bool IsTavrinPayType(int32_t mode) const { return tavrinPayType != 0 && (mode == tavrinPayType || mode == tavrinPayTypeSecond); }
};

const TCompletionSettings& CompletionSettings();
void SetCompletionSettings(const TCompletionSettings& settings);

// A profile gift card as its table holds it.
struct TProfileGiftCard {
    float nominal = 0;
    int32_t type = 0;                       // 1 sold, anything else given away
    platform::TDateTime validUntil = 0;
};

// A payment line as the credit check's local turnover reads it.
struct TTurnoverPayment {
    int32_t payMode = 0;
    double amount = 0;
};

class TCompletionPeers {
public:
    virtual ~TCompletionPeers() = default;

    // --- Credit link.
    virtual bool CreditOffline() { return false; }
    // The error text (empty on success) and the bonus balance of a card key.
    virtual std::string GetBonusInfo(const std::string& /*cardKey*/, double& balance) {
        balance = 0;
        return {};
    }
    // Registers a sold gift card; the error text, empty on success.
    virtual std::string GiftCardSale(const std::string& /*idText*/, const std::string& /*number*/, double /*amount*/) {
        return {};
    }
    // The gift-card form in pay mode for a payment of `amountText`; its
    // result text, empty when the form now holds the card named in `held`
    // for the payment.
    virtual std::string ExecuteGiftCardPay(const std::string& /*amountText*/, TGiftCardRef& /*held*/) { return {}; }
    // The pay line a held gift card stood for is gone: the hold goes too.
    virtual void ReleaseGiftCard(const TGiftCardRef& /*card*/) {}
    // Charges a gift card the amount (a negative amount gives it back); the
    // error text, empty on success.
    virtual std::string GiftCardPay(const TGiftCardRef& /*card*/, double /*amount*/) { return {}; }
    virtual void UpdateLocalTurnover(int32_t /*customerId*/, const std::vector<TTurnoverPayment>& /*payments*/,
                                     bool /*isReturn*/) {}
    // The two-button question while the credit link is offline: true to try
    // again (after the pause), false to cancel.
    virtual bool AskTryAgainOffline() { return false; }
    // The pause between two tests of the link.
    virtual void WaitBeforeRetry() {}

    // --- Customer lookups. The credit module's clients feature; the central
    // credit check of a card (fills the customer; the result text, empty
    // when found); the local cards and customer tables, positioned on the
    // row found so that the receipt reads it as the current row.
    virtual bool ClientsActive() { return false; }
    virtual std::string CheckClient(const std::string& /*cardKey*/, TCustomerData& /*customer*/) { return "KeyErrorTCP"; }
    virtual bool LocateCardKey(const std::string& /*key*/) { return false; }
    // The customer id of the card row found.
    virtual int32_t CardCustomerId() { return 0; }
    virtual bool LocateCustomerId(int32_t /*id*/) { return false; }
    // The controller authorises a customer by card (kind 1 a sub-client code).
    virtual void CustomerAuthByCard(const std::string& /*text*/, int /*kind*/) {}

    // --- Bonus-client table: the bonus rule of a customer; 0 when the
    // customer is not there or has none.
    virtual int32_t BonusRuleOf(int32_t /*customerId*/) { return 0; }

    // --- Profile gift card: finds the card and asks the cashier to settle
    // with it; none when it is not found or the cashier answers no.
    virtual std::optional<TProfileGiftCard> ProfileGiftCard(const std::string& /*number*/) { return std::nullopt; }

    // --- Prepaid-card module: commits the line's reservation; the receipt text.
    virtual std::string CommitPayCard(TItemSpecialData& /*reservation*/) { return {}; }

    // --- Paid-services client.
    virtual void SalePayment(const std::string& /*reference*/, const std::string& /*barcode*/, double /*amount*/) {}
    virtual void ConfirmSale(const std::string& /*reference*/, const std::string& /*barcode*/, double /*amount*/) {}

    // --- The logged-in cashier's card number (empty after a login without one).
    virtual std::string CashierCard() { return {}; }

    // --- Bank terminal.
    // The terminal holds an approval that was neither confirmed nor reversed.
    virtual bool BankHoldsApproval() { return false; }
    virtual void BankCommit() {}
    virtual void BankRollBack() {}
    virtual std::string BankReceiptText() { return {}; }

    // --- Pump strip: the pump's unpaid fillings are to be redrawn.
    virtual void MarkFillingsChanged(int32_t /*pump*/) {}
    // --- Ticket printer.
    virtual void PrintTicket(const TMTicket& /*ticket*/) {}
    // --- Upload thread.
    virtual void TriggerUpload() {}

    // --- The journal of the current shift; null when there is none.
    virtual TZirJournal* Journal() { return nullptr; }
};

TCompletionPeers& CompletionPeers();
std::shared_ptr<TCompletionPeers> SetCompletionPeers(std::shared_ptr<TCompletionPeers> peers);

// The controller's journal lock: one store at a time.
std::recursive_mutex& JournalLock();

// A test seam: called with "closed" once the fiscal device has closed a
// receipt, before anything after the close (the terminal's commit, the
// bill confirmations, the store) is done.
void SetCompletionStepSeam(std::function<void(const char* step)> seam);
void CompletionStep(const char* step);
