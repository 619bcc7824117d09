#pragma once
// Payment and prepayment lines of a receipt.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/amounts/amounts.h"
#include "receipt/check_item.h"

// A pay mode (0 cash, 1 and up card pay types, 20 and up currencies).
class TPayMode : public TZirObject {
public:
    int32_t mode = 0;

    TPayMode() = default;
    explicit TPayMode(int32_t m) : mode(m) {}
    // The pay mode's name for an amount, as the fiscal device gives it.
    std::string NameFor(const TSumm& amount) const;
    std::string ToString() const override { return NameFor(TSumm()); }
};

// The credit server's gift card a gift-card payment is held on.
struct TGiftCardRef {
    int32_t id = 0;
    std::string number;
    bool IsSet() const { return id != 0 || !number.empty(); }
};

// A payment line. The amount is in the currency of its pay mode and
// positive in sales and returns alike.
class TCheckPayItem : public TCheckCommonItem {
public:
    TSumm amount;
    TPayMode payMode;
    int32_t cardValue = 0;  // the gift card of a profile gift-card payment (journal TavrinDk)
    uint8_t sent = 0;       // journal Sended
    // The gift card the gift-card form held for this payment: the card is
    // held exactly as long as the line stands, and charged what it pays.
    TGiftCardRef giftCard;
    // The bank terminal approved this payment for this receipt.
    bool viaTerminal = false;

    TCheckPayItem() = default;
    TCheckPayItem(int32_t mode, std::string_view amountText);
    TCheckPayItem(int32_t mode, const TSumm& amount);

    // Copies the flags, the amount and the pay mode.
    void Assign(const TCheckPayItem& other);
    std::string ToString() const override { return payMode.NameFor(amount); }
    // The amount in the base currency.
    TSumm GetBaseAmount() const;
};

// A prepayment line, from the 24-byte record the point-ticket plug-in and
// the prepaid services deliver: bytes 0-15 the number (zero-filled, not
// necessarily terminated), 16-19 the pay mode (int32), 20-23 the amount
// (single-precision float).
class TCheckPrePayItem : public TCheckCommonItem {
public:
    static constexpr size_t RecordSize = 24;

    TSumm amount;
    TPayMode payMode;
    char cardNumber[16] = {};  // not necessarily terminated

    TCheckPrePayItem() = default;
    explicit TCheckPrePayItem(const void* record);

    std::string CardNumber() const;
    // The pay mode's name for the amount, " Nr. " and the card number.
    std::string ToString() const override;
};
