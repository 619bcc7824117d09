#pragma once
// The neighbours of payment and completion for tests: the credit link, the
// bonus table, the profile gift card, the prepaid-card module, the
// paid-services client, the bank terminal, the pump strip, the ticket
// printer and the upload thread, each call kept as one text in order, and
// any of them made to fail. The journal is a real one in a test folder.
// The controller binds the real peers through TCompletionPeers.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/journal/journal.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "receipt/check_pay.h"
#include "receipt/completion_links.h"
#include "receipt/customer.h"
#include "receipt/sale_links.h"

class RecordingCompletionPeers : public TCompletionPeers {
public:
    bool offline = false;
    int offlineTries = 0;          // answers "try again" this many times, then cancels
    double bonusBalance = 0;
    std::string bonusError;
    std::string giftCardSaleError;
    std::string giftCardPayError;
    std::string giftCardFormResult;
    TGiftCardRef giftCardFormCard = {17, "GC-1"};   // the card the form holds on success
    std::map<int32_t, int32_t> bonusRules;   // customer id -> rule
    std::optional<TProfileGiftCard> profileCard;
    std::string payCardText = "PAYCARD RECEIPT";
    std::string cashierCard;
    std::string bankText;
    TZirJournal* journal = nullptr;
    std::vector<std::string> calls;
    std::vector<TTurnoverPayment> turnover;

    // The next `times` calls of the peer (its name as recorded) raise.
    void FailOn(const std::string& name, int times = 1) { failures_[name] = times; }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    // Customer lookups: the credit check's answer, and the local cards
    // (key -> customer id) and customers.
    bool clientsActive = false;
    std::string checkClientResult = "KeyErrorTCP";
    std::map<std::string, int32_t> cards;
    std::vector<int32_t> customers;
    int32_t cardCustomer = 0;
    bool ClientsActive() override { return clientsActive; }
    std::string CheckClient(const std::string& key, TCustomerData& customer) override {
        Call("CheckClient " + key);
        if (checkClientResult.empty()) customer.name = "Client " + key;
        return checkClientResult;
    }
    bool LocateCardKey(const std::string& key) override {
        Call("LocateCardKey " + key);
        auto it = cards.find(key);
        if (it == cards.end()) return false;
        cardCustomer = it->second;
        return true;
    }
    int32_t CardCustomerId() override { return cardCustomer; }
    bool LocateCustomerId(int32_t id) override {
        for (int32_t c : customers)
            if (c == id) return true;
        return false;
    }
    void CustomerAuthByCard(const std::string& text, int kind) override {
        Call("CustomerAuthByCard " + text + " " + std::to_string(kind));
    }

    bool CreditOffline() override { return offline; }
    std::string GetBonusInfo(const std::string& key, double& balance) override {
        Call("GetBonusInfo " + key);
        balance = bonusBalance;
        return bonusError;
    }
    std::string GiftCardSale(const std::string& id, const std::string& number, double amount) override {
        Call("GiftCardSale " + id + " " + number + " " + std::to_string(amount));
        return giftCardSaleError;
    }
    std::string ExecuteGiftCardPay(const std::string& amount, TGiftCardRef& held) override {
        Call("ExecuteGiftCardPay " + amount);
        if (giftCardFormResult.empty()) held = giftCardFormCard;
        return giftCardFormResult;
    }
    void ReleaseGiftCard(const TGiftCardRef& card) override { Call("ReleaseGiftCard " + card.number); }
    std::string GiftCardPay(const TGiftCardRef& card, double amount) override {
        Call("GiftCardPay " + card.number + " " + platform::FormatV("%.2f", amount));
        return giftCardPayError;
    }
    void UpdateLocalTurnover(int32_t id, const std::vector<TTurnoverPayment>& payments, bool isReturn) override {
        Call("UpdateLocalTurnover " + std::to_string(id) + (isReturn ? " return" : " sale"));
        turnover = payments;
    }
    bool AskTryAgainOffline() override {
        calls.push_back("AskTryAgainOffline");
        if (offlineTries <= 0) return false;
        if (--offlineTries == 0) offline = false;
        return true;
    }
    void WaitBeforeRetry() override { calls.push_back("WaitBeforeRetry"); }
    int32_t BonusRuleOf(int32_t id) override {
        auto it = bonusRules.find(id);
        return it == bonusRules.end() ? 0 : it->second;
    }
    std::optional<TProfileGiftCard> ProfileGiftCard(const std::string& number) override {
        Call("ProfileGiftCard " + number);
        return profileCard;
    }
    std::string CommitPayCard(TItemSpecialData&) override {
        Call("CommitPayCard");
        return payCardText;
    }
    void SalePayment(const std::string& reference, const std::string& barcode, double amount) override {
        Call("SalePayment " + reference + " " + barcode + " " + std::to_string(amount));
    }
    void ConfirmSale(const std::string& reference, const std::string& barcode, double amount) override {
        Call("ConfirmSale " + reference + " " + barcode + " " + std::to_string(amount));
    }
    std::string CashierCard() override { return cashierCard; }
    // Whether the terminal holds an approval: a commit or a reversal ends it.
    bool bankApproval = true;
    bool BankHoldsApproval() override { return bankApproval; }
    void BankCommit() override {
        Call("BankCommit");
        bankApproval = false;
    }
    void BankRollBack() override {
        Call("BankRollBack");
        bankApproval = false;
    }
    std::string BankReceiptText() override { return bankText; }
    void MarkFillingsChanged(int32_t pump) override { Call("MarkFillingsChanged " + std::to_string(pump)); }
    void PrintTicket(const TMTicket& ticket) override {
        Call("PrintTicket " + ticket.number + " " + ticket.price.ToString());
    }
    void TriggerUpload() override { Call("TriggerUpload"); }
    TZirJournal* Journal() override {
        if (onJournal) onJournal();
        return journal;
    }
    std::function<void()> onJournal;  // runs as the store asks for the journal

private:
    // Records the call, then raises when it is to fail.
    void Call(const std::string& text) {
        calls.push_back(text);
        const std::string name = text.substr(0, text.find(' '));
        auto it = failures_.find(name);
        if (it != failures_.end() && it->second > 0) {
            --it->second;
            throw platform::Exception(name + " failed");
        }
    }
    std::map<std::string, int> failures_;
};

class ScopedCompletionPeers {
public:
    ScopedCompletionPeers()
        : peers(std::make_shared<RecordingCompletionPeers>()),
          previous_(SetCompletionPeers(peers)),
          previousSettings_(CompletionSettings()) {
        SetCompletionSettings(TCompletionSettings());
    }
    ~ScopedCompletionPeers() {
        SetCompletionPeers(previous_);
        SetCompletionSettings(previousSettings_);
    }
    RecordingCompletionPeers* operator->() { return peers.get(); }
    template <typename Change>
    void Settings(Change change) {
        TCompletionSettings s = CompletionSettings();
        change(s);
        SetCompletionSettings(s);
    }
    std::shared_ptr<RecordingCompletionPeers> peers;

private:
    std::shared_ptr<TCompletionPeers> previous_;
    TCompletionSettings previousSettings_;
};
