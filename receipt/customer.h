#pragma once
// The customer of a receipt and the customer's card.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/amounts/amounts.h"

// A registration code. Every text is accepted.
class TRegCode : public TZirObject {
public:
    std::string ToString() const override { return text_; }
    void SetText(std::string_view text) { text_ = std::string(text); }

private:
    std::string text_;
};

// A customer card.
class TCardData : public TZirObject {
public:
    std::string key;
    std::string number;
    std::string userData;
    int32_t pays = 0;
    int32_t print = 0;    // 2: the user data is never printed
    TDiscount discount;   // a percent

    // Reads the current row of the cards table.
    void Load();
    // Empty key and number, zero percent discount.
    void Clear();
    // The card lines of the customer block.
    std::string ToString() const override;
    std::string GetText() const { return ToString(); }
};

// The receipt's customer.
class TCustomerData : public TZirObject {
public:
    int32_t id = 0;
    int32_t subclientId = 0;       // from the credit server (journal Subclient)
    std::string code;              // journal Customer
    std::string subclientCode;     // journal Subc_code
    std::string name;
    std::string address;
    std::string documentNumber;
    std::string note;              // the credit server's note, printed as its own line
    TRegCode regCode;
    int32_t policy = 0;            // price policy number; 0 = none (journal PricePolicy)
    TSumm creditRest;
    TSumm monthLimit;
    TSumm dayLimit;
    TSumm checkLimit;
    int32_t payMask = 0;           // the pay kinds the customer may use
    TSumm monthSales;
    TSumm daySales;
    uint8_t creditFlags = 0;       // from the credit server's customer reply
    std::string pinDigest;         // Base64 of the SHA-1 of the PIN; empty = no PIN
    std::string policyName;
    std::string allowedPaysText;
    std::string creditText;
    std::string memo;
    TSumm bonusStart;              // opening bonus balance
    TSumm bonusAdded;              // bonus the receipt adds
    TSumm bonusUsed;               // bonus the receipt uses
    TCardData card;
    std::string pin;               // the PIN typed on the PIN pad
    uint8_t loaded = 0;            // taken from the requisites register (journal Isrekcl)
    uint8_t bonusLoaded = 0;       // the opening bonus balance was fetched
    uint8_t bonusPaid = 0;

    // Empties every field and ends a PIN entry under way.
    void Clear();
    // Reads the current row of the customer table.
    void LoadFromDataset();
    // Sets the fields, then takes the memo of the customer table's row with
    // that Id (kept when there is none). The id text must be a number.
    void SetValues(std::string_view idText, std::string_view code, std::string_view name, std::string_view address,
                   std::string_view regCode, std::string_view documentNumber);
    // Takes the customer whose ID;IID is (0, number) and marks it loaded;
    // false when there is none.
    bool LocateByIdText(int32_t number);
    void SetLoaded(bool flag);
    void LoadCardData() { card.Load(); }
    TCardData& GetCardData() { return card; }

    // The typed PIN matches the stored digest, or no PIN is stored. A stored
    // PIN that cannot be typed (no PIN pad) does not match.
    bool IsPinValid() const;
    // False exactly when the PIN pad is available, a PIN is stored and none
    // has been typed yet: nothing ever waits for a PIN that cannot be typed.
    bool IsPinNotNeeded() const;
    // A PIN is stored but the desk has no PIN pad to type it on.
    bool IsPinUnenterable() const;
    // Raises "AskPin" (the PIN pad is not ready) for such a customer. Whoever attaches a
    // customer to the receipt calls it first, so the cashier hears at once
    // why the customer cannot be taken instead of meeting a PIN check that
    // nothing can pass.
    void CheckPinCanBeEntered() const;

    // The customer block of the printed receipt.
    std::string ToString() const override;
    std::string GetText() const { return ToString(); }
};

// Base64 of the SHA-1 digest of a PIN, the form the customer table stores.
std::string PinDigestText(std::string_view pin);
