#pragma once
// What adding goods and changing lines reach outside the receipt: the sale
// settings, the goods-side tables, and the peers that are told of a sale or
// asked for something (clock, cashier, prepaid-card module, gift-card form,
// shop video, scale, central stock rests, label printer, the controller's
// paid-service key). The controller binds the real ones; until then (and in
// tests that bind nothing) the defaults are neutral: default settings, no
// tables, and peers that answer "nothing there".
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/amounts/amounts.h"
#include "platform/datetime/datetime.h"
#include "receipt/check_item.h"

class TZirCode;
class TZirCodeAction;
class TZirTobacco;
class TZirAddCode;
class TZirSubCodes;
class TZirRests;
class TPolicy;
class TZirDataAccess;
class TCheck;

// Settings the sale rules read.
struct TSaleSettings {
    // [General] goods types; 0 switches a kind off.
    int32_t alcoholType = 0;
    int32_t fuelType = 0;
    int32_t paidPLU = 0;
    int32_t payCardType = 0;
    int32_t mTicketType = 0;
    int32_t giftCardType = 0;
    int32_t tobaccoType = 0;
    // [RestControl] service goods type: exempt from the stock check.
    int32_t serviceType = 0;
    std::string system;              // [General] System
    bool kalvenZirMode = false;      // the simplified selling mode
    platform::TDateTime alcoholFrom = 0;   // [AlcoholRestrict] From / To (time of day)
    platform::TDateTime alcoholTo = 0;
    // [CodeTypes]: goods type (as text) -> department, first match wins.
    std::vector<std::pair<std::string, int32_t>> codeTypes;
    int32_t maxPrice = 1000;         // [CheckItems]
    int32_t maxQuantity = 1000;
    // [RestControl] RestControl: 0 no stock check, 1 check and ask, 2 refuse.
    int32_t restControl = 0;
    bool tavrinProfile = false;
    bool fuelStationProfile = false;
    std::string scalesBarcodePrefix; // [Printer] ScalesBarcodePrefix
    int32_t ownDepartId = 1;

    static bool Is(int32_t setting, int32_t type) { return setting != 0 && type == setting; }
    bool IsAlcoholGoods(int32_t t) const { return Is(alcoholType, t); }
    bool IsFuelGoods(int32_t t) const { return Is(fuelType, t); }
    bool IsPaidPluGoods(int32_t t) const { return Is(paidPLU, t); }
    bool IsPayCardGoods(int32_t t) const { return Is(payCardType, t); }
    bool IsMTicketGoods(int32_t t) const { return Is(mTicketType, t); }
    bool IsGiftCardGoods(int32_t t) const { return Is(giftCardType, t); }
    bool IsTobaccoGoods(int32_t t) const { return Is(tobaccoType, t); }
    bool IsServiceGoods(int32_t t) const { return Is(serviceType, t) || IsPayCardGoods(t); }
    // Alcohol may be sold at this moment: outside the From .. To window of
    // the day; a window with From after To runs over midnight.
    bool IsWorkingTimeAt(platform::TDateTime now) const;
    // The department of a goods type; 1 when the type is not mapped.
    int32_t CodeTypeValue(int32_t type) const;
    // "I" .. "VI" for department indexes 0 .. 5, empty outside.
    static std::string DepartKeyCode(int index);
};

const TSaleSettings& SaleSettings();
void SetSaleSettings(const TSaleSettings& settings);

// The goods-side tables, owned by the data access object. A null table is a
// table the desk does not have.
struct TSaleTables {
    TZirCode* code = nullptr;
    TZirCodeAction* action = nullptr;
    TZirTobacco* tobacco = nullptr;
    TZirAddCode* addCode = nullptr;
    TZirSubCodes* subCodes = nullptr;
    TZirRests* rests = nullptr;
    TPolicy* policy = nullptr;
};
const TSaleTables& SaleTables();
void SetSaleTables(const TSaleTables& tables);
TSaleTables SaleTablesOf(TZirDataAccess& data);

// The ticket a ticket goods line sells; the ticket printer prints it at
// completion.
class TMTicket : public TItemSpecialData {
public:
    std::string name;
    std::string number;   // System-receipt number-lines before it
    std::string base;     // the number the numbered copies of a line are made from
    TPrice price;
    platform::TDateTime date = 0;
    TQuantity quantity;
};

// The gift card the gift-card form sold.
struct TGiftCardSale {
    std::string amountText;
    std::string cardIdText;
    std::string cardNumberText;
};

// One scale label.
struct TScaleLabel {
    std::string name;
    std::string barcode;
    std::string price;
    std::string weight;
    std::string sum;
    std::string weightType;
    std::string date;
    std::string expiryDate;
    std::string memo;
};

class TSalePeers {
public:
    virtual ~TSalePeers() = default;
    // Default kept: the wall clock is the program's clock; tests set their own.
    virtual platform::TDateTime Now() { return platform::Now(); }
    // The controller's paid-service key (it opens the bill payment screen).
    virtual void PaidServiceKey() {}
    // The logged-in cashier.
    virtual std::string CashierCode() { return {}; }
    virtual bool CashierMayChangePrice() { return false; }

    // Prepaid-card module: reserves the card of the barcode; the record
    // becomes the line's special data, the text its source price. Raises
    // the module's own refusal. Null when the module is not there.
    virtual std::unique_ptr<TItemSpecialData> ReservePayCard(const std::string& /*cashier*/,
                                                             const std::string& /*barcode*/,
                                                             std::string& /*requestText*/) {
        return nullptr;
    }
    // Drops a reservation whose line was refused afterwards. Left unbound on
    // purpose: the prepaid-card library offers no release, and a reservation
    // that is never committed is never sold; its record goes with the line.
    virtual void ReleasePayCard(TItemSpecialData& /*reservation*/) {}

    // Gift-card form in sale mode: true on OK with the sale filled in; on
    // cancel false with the form's error text.
    virtual bool SellGiftCard(TGiftCardSale& /*sale*/, std::string& error) {
        error = "Cancelled";
        return false;
    }

    // Shop-video link.
    virtual void ShowText(const std::string& /*text*/) {}
    // A line voided (the link puts the minus before the sum itself) ...
    virtual void ShowItem(const std::string& /*name*/, const std::string& /*sum*/) {}
    // ... and a line whose quantity was negated (its sum carries its sign).
    virtual void ShowLine(const std::string& /*name*/, const std::string& /*sum*/) {}
    virtual void QuantityText(const std::string& /*quantity*/, const std::string& /*sum*/) {}
    virtual void ShowPrice(const std::string& /*price*/, const std::string& /*sum*/) {}
    virtual void ShowDiscount(const std::string& /*discount*/, const std::string& /*sum*/) {}
    virtual void ShowCheckDiscount(const std::string& /*discount*/, const std::string& /*total*/) {}

    // The scale's weight as text (empty when there is no scale).
    virtual std::string ScaleWeight() { return {}; }
    // Central stock rests: refreshes the local rests of the goods ids from
    // the central database; one that cannot be reached leaves them as they are.
    virtual void RefreshCentralRests(const std::vector<int32_t>& /*goodsIds*/, const std::string& /*departId*/) {}
    // Label printer.
    virtual void PrintScaleLabel(const TScaleLabel& /*label*/) {}
    // The stock move of a goods line of a stored sale or return, as the shop
    // profile keeps its stock; false when no profile answers, and the receipt
    // moves it by its sale settings.
    virtual bool UpdateStockMove(TCheck& /*check*/, TCheckItem& /*line*/) { return false; }
};

TSalePeers& SalePeers();
std::shared_ptr<TSalePeers> SetSalePeers(std::shared_ptr<TSalePeers> peers);
