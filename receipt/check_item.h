#pragma once
// The goods line of a receipt and the small types it is made of.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts/amounts.h"
#include "data/tables/unit.h"
#include "receipt/items.h"

// A department number; its text is "Depart " and the number.
class TItemDepart : public TZirObject {
public:
    int32_t number = 1;
    std::string ToString() const override;
    void SetText(std::string_view text);
};

// The goods a line was sold as.
class TCheckItemCode : public TZirObject {
public:
    int32_t id = 0;            // Id of the goods table
    std::string code;          // the code the line was sold under
    std::string name;          // the receipt name
    TUnit unit;
    std::string barcode;
    int32_t type = 0;          // goods type: selects the special kinds of goods
    TPrice sourcePrice;        // the price without an action (journal PriceSrc)
    int32_t taxNumber = 0;     // as the goods table gives it
    uint8_t actionPrice = 0;   // the sale price comes from a price action valid today

    std::string ToString() const override { return {}; }
    // Copies everything but the goods type and the tax number.
    void Assign(const TCheckItemCode& other);
};

// Base of goods and payment lines.
class TCheckCommonItem : public TZirObject {
public:
    // A voided line. It stays in its list (a void appends a storno copy, also
    // marked deleted); totals by tax and department count both and so net
    // them out, everything else skips them.
    uint8_t deleted = 0;
    // The fiscal device has registered the line: it is not sent again and no
    // longer changes.
    uint8_t printed = 0;

    virtual ~TCheckCommonItem() = default;
    std::string GetText() const { return ToString(); }

protected:
    TCheckCommonItem() = default;
};

// Special data of a line, by goods kind (prepaid-card reservation, ticket,
// gift card). The line owns it.
class TItemSpecialData {
public:
    virtual ~TItemSpecialData() = default;
};

// The gift card a gift-card line sells.
class TGiftCardData : public TItemSpecialData {
public:
    int32_t cardId = 0;
    char number[40] = {};  // zero-filled, not necessarily terminated
    float amount = 0;
};

// The bill a paid-service line pays.
struct TPaid {
    std::string barcode;           // the bill barcode (the request text)
    std::string paymentName;
    std::string commissionName;
    std::string paymentAmount;     // decimal text
    std::string commissionAmount;  // decimal text
    std::string extra1;
    std::string extra2;
    std::string reference;         // the payment reference written at completion
};

// One component of a goods made of components.
struct TCheckSubItem {
    int32_t goodsId = 0;
    TQuantity quantity;  // component quantity ...
    TQuantity norm;      // ... for this quantity of the made goods
};

class TCheckItem;

// The components of a line.
class TCheckSubItems : public TItems<TCheckSubItem> {
public:
    explicit TCheckSubItems(TCheckItem* owner) : owner_(owner) {}
    TCheckItem* Owner() const { return owner_; }
    // How much of one component the line uses: for each sub-line of that
    // component, quantity / norm x the line's quantity (or the one given).
    TQuantity GetComponentQuantity(int32_t goodsId, std::optional<TQuantity> quantity = std::nullopt) const;

private:
    TCheckItem* owner_;
};

// Deny bits of a line, from the goods table's Flags.
enum : uint32_t {
    DenySale = 1,
    DenyPriceChange = 2,
    DenyDiscount = 4,
    DenyQuantityChange = 16,
};

// A goods line.
class TCheckItem : public TCheckCommonItem {
public:
    TCheckItem();
    ~TCheckItem() override;
    TCheckItem(const TCheckItem&) = delete;
    TCheckItem& operator=(const TCheckItem&) = delete;

    TCheckItemCode code;
    TPrice price;              // sale price (journal Price)
    TPrice priceBeforePolicy;  // the sale price the price policy replaced
    int32_t priceList = 1;
    int32_t priceRule = 0;     // the customer's policy number, once the policy ran
    TDiscount discount;        // line discount
    int32_t parentIndex = -1;  // the line whose linked goods this is; -1 for none
    TQuantity quantity;
    int32_t taxNumber = 0;
    TPercent taxRate;
    TItemDepart depart;
    std::unique_ptr<TItemSpecialData> special;
    std::unique_ptr<TPaid> paid;  // none until the bill payment screen sets it
    uint8_t policyApplied = 0;
    uint8_t fuel = 0;
    uint8_t sent = 0;             // journal Sended
    std::unique_ptr<TCheckSubItems> subItems;
    TQuantity rest;               // stock rest found by the last stock check
    TSumm sum;                    // quantity x sale price, written by GetSum
    uint32_t denyFlags = 0;
    int32_t pump = 0;             // non-zero: bound to a pump filling
    int32_t nozzle = 0;
    std::string itemGuid;
    uint32_t fillingId = 0;

    bool TestDeny(uint32_t mask) const { return (denyFlags & mask) != 0; }
    void SetDeny(uint32_t mask, bool on);
    bool IsSaleAllowed() const { return !TestDeny(DenySale); }
    bool IsPriceChangeAllowed() const { return !TestDeny(DenyPriceChange); }
    bool IsDiscountAllowed() const { return !TestDeny(DenyDiscount); }
    bool IsQuantityChangeAllowed() const { return !TestDeny(DenyQuantityChange); }
    void SetSaleAllowed(bool allowed) { SetDeny(DenySale, !allowed); }
    void SetPriceChangeAllowed(bool allowed) { SetDeny(DenyPriceChange, !allowed); }
    void SetDiscountAllowed(bool allowed) { SetDeny(DenyDiscount, !allowed); }
    void SetQuantityChangeAllowed(bool allowed) { SetDeny(DenyQuantityChange, !allowed); }

    bool IsActionPrice() const { return code.actionPrice != 0; }
    bool IsLinked() const { return parentIndex >= 0; }
    bool HasFuelLink() const { return pump != 0; }
    bool IsEditable() const { return !deleted && !printed && !IsLinked(); }
    const std::string& GetName() const { return code.name; }
    // No action price, discounts allowed and no line discount of its own.
    bool IsReceiptDiscountAllowed() const;
    // Journal Flags: 1 receipt discount allowed, 2 action price, 4 linked.
    int32_t GetFlags() const;

    // Copies what makes the line (not its guid, special data, paid-service
    // record, sub-lines, stock rest, line sum or fuel bytes).
    void Assign(const TCheckItem& other);
    void CopyFlags(const TCheckItem& other) { deleted = other.deleted; }

    // quantity x sale price, also stored as the line sum; "TooLargeSumm"
    // when it leaves 32 bits.
    TSumm GetSum();
    TSumm GetDiscountedSum();
    TSumm GetDiscountAmount();

    // The line as the receipt view and the printed receipt show it.
    std::string ToString() const override;
    // The status column of the receipt grid.
    std::string GetDisplayText() const;
    std::string GetStatusText() const { return deleted ? "*" : ""; }
    // The name for printing, with the code and barcode lines the settings ask for.
    std::string GetPrintText() const;
};
