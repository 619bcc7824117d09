/*
 * Builds payment lines from a pay mode and an amount, and prepayment lines from a raw record.
 * Names and base-currency amounts are asked of the fiscal side on each call, not stored.
 */
#include "receipt/check_pay.h"

#include <cstring>

#include "receipt/receipt_fiscal.h"

std::string TPayMode::NameFor(const TSumm& amount) const { return ReceiptFiscal().GetPayModeName(mode, amount); }

TCheckPayItem::TCheckPayItem(int32_t mode, std::string_view amountText) : payMode(mode) { amount.SetText(amountText); }

TCheckPayItem::TCheckPayItem(int32_t mode, const TSumm& a) : amount(a), payMode(mode) {}

// The gift card, terminal approval, cardValue and sent mark stay behind, so a storno copy holds no
// card of its own.
void TCheckPayItem::Assign(const TCheckPayItem& other) {
    deleted = other.deleted;
    printed = other.printed;
    amount.CopyRaw(other.amount);
    payMode.mode = other.payMode.mode;
}

TSumm TCheckPayItem::GetBaseAmount() const { return ReceiptFiscal().ToBaseCurrency(payMode.mode, amount); }

TCheckPrePayItem::TCheckPrePayItem(const void* record) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    // The record must have RecordSize readable bytes; memcpy reads its numbers whatever its
    // alignment.
    std::memcpy(cardNumber, bytes, sizeof cardNumber);
    int32_t mode = 0;
    std::memcpy(&mode, bytes + 16, sizeof mode);
    float value = 0;
    std::memcpy(&value, bytes + 20, sizeof value);
    payMode.mode = mode;
    amount.SetFloat(value);
}

std::string TCheckPrePayItem::CardNumber() const { return FixedTextToString(cardNumber); }

std::string TCheckPrePayItem::ToString() const { return payMode.NameFor(amount) + " Nr. " + CardNumber(); }
