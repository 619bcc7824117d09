#pragma once
// Fakes of what the receipt reaches outside itself: the tables it looks up
// and the devices and links it tells about a start or a clear. Bound for the
// life of a ScopedReceiptLinks, with default settings.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "receipt/receipt_links.h"

class FakeReceiptTables : public TReceiptTables {
public:
    TCustomerRow currentCustomer;
    TCardRow currentCard;
    std::map<int32_t, std::string> memos;        // by customer Id
    std::map<int32_t, TCustomerRow> byIid;       // rows with ID;IID = (0, key)
    std::map<std::string, std::string> barcodes;  // first barcode by goods code

    TCustomerRow CurrentCustomer() override { return currentCustomer; }
    std::optional<std::string> CustomerMemo(int32_t id) override {
        auto it = memos.find(id);
        if (it == memos.end()) return std::nullopt;
        return it->second;
    }
    std::optional<TCustomerRow> FindCustomerByIid(int32_t number) override {
        auto it = byIid.find(number);
        if (it == byIid.end()) return std::nullopt;
        return it->second;
    }
    TCardRow CurrentCard() override { return currentCard; }
    std::string BarcodeOfCode(std::string_view code) override {
        auto it = barcodes.find(std::string(code));
        return it == barcodes.end() ? std::string() : it->second;
    }
};

class FakeReceiptPeers : public TReceiptPeers {
public:
    bool pinPad = false;
    std::vector<std::string> events;  // "EndPinEntry", "Started <number> <type>", "Credit", "Bank"

    bool PinPadAvailable() override { return pinPad; }
    void EndPinEntry() override { events.push_back("EndPinEntry"); }
    void ReceiptStarted(platform::TDateTime, const std::string& number, int headType) override {
        events.push_back("Started " + number + " " + std::to_string(headType));
    }
    void CreditReceiptCleared() override { events.push_back("Credit"); }
    void BankTerminalCleared() override { events.push_back("Bank"); }
};

class ScopedReceiptLinks {
public:
    ScopedReceiptLinks()
        : tables(std::make_shared<FakeReceiptTables>()),
          peers(std::make_shared<FakeReceiptPeers>()),
          previousTables_(SetReceiptTables(tables)),
          previousPeers_(SetReceiptPeers(peers)),
          previousSettings_(ReceiptSettings()) {
        SetReceiptSettings(TReceiptSettings());
    }
    ~ScopedReceiptLinks() {
        SetReceiptTables(previousTables_);
        SetReceiptPeers(previousPeers_);
        SetReceiptSettings(previousSettings_);
    }
    void Settings(const TReceiptSettings& settings) { SetReceiptSettings(settings); }

    std::shared_ptr<FakeReceiptTables> tables;
    std::shared_ptr<FakeReceiptPeers> peers;

private:
    std::shared_ptr<TReceiptTables> previousTables_;
    std::shared_ptr<TReceiptPeers> previousPeers_;
    TReceiptSettings previousSettings_;
};
