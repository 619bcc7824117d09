#pragma once
// The day record of the built-in fiscal device: 479 bytes, little-endian,
// kept in the fiscal memory module as hex text. All amounts are signed 32-bit
// cents; text fields are fixed-length and zero-padded.
//
// The views below read and change one table of a record in memory. Nothing
// here talks to the module; FiscalModule does that.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/amounts/amounts.h"
#include "platform/datetime/datetime.h"

class FiscalRecord {
public:
    static constexpr size_t Size = 479;
    static constexpr size_t OldSize = 467;   // the record before the last fields were added

    // Offsets of the fields.
    static constexpr size_t Kind = 0, Flags = 1, ZCount = 2, Counter = 4, DateAt = 8, TimeAt = 12,
                            GrandTotal = 15, GrandTax = 19, Returns = 23, Taxes = 27, Departs = 77, Cash = 269,
                            CardPays = 289, Currencies = 373, CancelSumm = 465, CancelCount = 469, Reserved = 473,
                            CheckCount = 477;
    static constexpr int TaxCount = 5, DepartCount = 8, CardPayCount = 6, CurrencyCount = 4;
    static constexpr size_t TaxSize = 10, DepartSize = 24, CardPaySize = 14, CurrencySize = 23;
    static constexpr size_t DepartNameSize = 16, CardPayNameSize = 10, CurrencyCodeSize = 3;
    // The kind byte of every committed document.
    static constexpr uint8_t DocumentKind = 17;

    std::array<uint8_t, Size> bytes{};

    void Clear() { bytes.fill(0); }
    bool operator==(const FiscalRecord& other) const { return bytes == other.bytes; }

    uint16_t U16(size_t at) const;
    void SetU16(size_t at, uint16_t v);
    uint32_t U32(size_t at) const;
    void SetU32(size_t at, uint32_t v);
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    void SetI32(size_t at, int32_t v) { SetU32(at, static_cast<uint32_t>(v)); }
    TSumm Amount(size_t at) const { return TSumm::OfValue(I32(at)); }
    void SetAmount(size_t at, const TSumm& v) { SetI32(at, v.value); }
    // Adds to a 32-bit amount; "TooLargeSumm" when the sum leaves 32 bits
    // (a wrapped day total would go into the module as a plausible number).
    void AddAmount(size_t at, int64_t cents);
    std::string Text(size_t at, size_t n) const;
    void SetText(size_t at, size_t n, std::string_view text);

    bool TaxFlag() const { return (bytes[Flags] & 1) != 0; }
    void SetTaxFlag(bool on);
    uint16_t ZReports() const { return U16(ZCount); }
    int32_t DocumentCounter() const { return I32(Counter); }
    // Date and time of the last committed document; 0 when none is stored.
    platform::TDateTime DateTime() const;
    platform::TDateTime Day() const;
    void SetDateTime(platform::TDateTime date, platform::TDateTime time);

    // Sets every sum of the day to zero and keeps the identity, counters,
    // grand totals, rates, names and codes (after a Z report).
    void DayReset();
    // Adds another stored day into this sum record: grand totals are taken
    // over, day sums added. Rates, names and codes must agree, else
    // "FiscalAddItemDifferentItems" (tables merged before stay merged).
    void Merge(const FiscalRecord& other);
};

// The tax included in a gross amount at a rate (hundredths of a percent),
// in the module's single-precision arithmetic, rounded to cents.
TSumm TaxIncluded(const TSumm& gross, uint16_t rate);

class TaxView {
public:
    TaxView(FiscalRecord& r, int n) : r_(r), at_(FiscalRecord::Taxes + FiscalRecord::TaxSize * static_cast<size_t>(n - 1)) {}
    uint16_t Rate() const { return r_.U16(at_); }
    void SetRate(uint16_t rate) { r_.SetU16(at_, rate); }
    TSumm Turnover() const { return r_.Amount(at_ + 2); }
    TSumm Accumulated() const { return r_.Amount(at_ + 6); }
    // The accumulated tax with the tax flag set, else the tax of the turnover.
    TSumm Tax(bool taxFlag) const { return taxFlag ? Accumulated() : TaxIncluded(Turnover(), Rate()); }
    void Add(const TSumm& amount);
    bool HasTurnover() const { return !Turnover().IsZero() || !Accumulated().IsZero(); }

private:
    FiscalRecord& r_;
    size_t at_;
};

class DepartView {
public:
    DepartView(FiscalRecord& r, int n)
        : r_(r), at_(FiscalRecord::Departs + FiscalRecord::DepartSize * static_cast<size_t>(n - 1)) {}
    std::string Name() const { return r_.Text(at_, FiscalRecord::DepartNameSize); }
    void SetName(std::string_view name) { r_.SetText(at_, FiscalRecord::DepartNameSize, name); }
    TSumm Turnover() const { return r_.Amount(at_ + 16); }
    TSumm Discount() const { return r_.Amount(at_ + 20); }
    // What the reports show as the department's gross amount.
    TSumm Gross() const { return TSumm::OfValue(Turnover().value + Discount().value); }
    void Add(const TSumm& turnover, const TSumm& discount);
    bool HasTurnover() const { return !Turnover().IsZero() || !Discount().IsZero(); }

private:
    FiscalRecord& r_;
    size_t at_;
};

class CashView {
public:
    explicit CashView(FiscalRecord& r) : r_(r) {}
    TSumm Exchange() const { return r_.Amount(FiscalRecord::Cash); }
    TSumm Current() const { return r_.Amount(FiscalRecord::Cash + 4); }
    // k = 1, 2 collections, 3 payouts.
    TSumm Collected(int k) const { return r_.Amount(FiscalRecord::Cash + 4 + 4 * static_cast<size_t>(k)); }
    void AddCash(const TSumm& amount) { r_.AddAmount(FiscalRecord::Cash + 4, amount.value); }
    void MoneyIn(const TSumm& amount);
    // "LowCash" when the drawer holds less than the amount.
    void Collect(int k, const TSumm& amount);

private:
    FiscalRecord& r_;
};

class CardPayView {
public:
    CardPayView(FiscalRecord& r, int n)
        : r_(r), at_(FiscalRecord::CardPays + FiscalRecord::CardPaySize * static_cast<size_t>(n - 1)) {}
    std::string Name() const { return r_.Text(at_, FiscalRecord::CardPayNameSize); }
    void SetName(std::string_view name) { r_.SetText(at_, FiscalRecord::CardPayNameSize, name); }
    TSumm Turnover() const { return r_.Amount(at_ + 10); }
    void Add(const TSumm& amount) { r_.AddAmount(at_ + 10, amount.value); }

private:
    FiscalRecord& r_;
    size_t at_;
};

class CurrencyView {
public:
    CurrencyView(FiscalRecord& r, int n)
        : r_(r), at_(FiscalRecord::Currencies + FiscalRecord::CurrencySize * static_cast<size_t>(n - 1)) {}
    std::string Code() const { return r_.Text(at_, FiscalRecord::CurrencyCodeSize); }
    void SetCode(std::string_view code) { r_.SetText(at_, FiscalRecord::CurrencyCodeSize, code); }
    uint32_t RawRate() const { return r_.U32(at_ + 3); }
    void SetRawRate(uint32_t rate) { r_.SetU32(at_ + 3, rate); }
    double Rate() const { return RawRate() * 0.000001; }
    TSumm Turnover() const { return r_.Amount(at_ + 7); }
    TSumm TurnoverInBase() const { return r_.Amount(at_ + 11); }
    TSumm PaidIn() const { return r_.Amount(at_ + 15); }
    TSumm Collected() const { return r_.Amount(at_ + 19); }
    // Turnover plus paid in minus collected, in the currency.
    TSumm Cash() const;
    bool Enabled() const { return !Code().empty() && RawRate() != 0; }
    // The amount at the stored rate, in single precision, rounded to cents.
    TSumm Convert(const TSumm& amount) const;
    void Add(const TSumm& amount);
    void Collect(const TSumm& amount);
    // "PayModeCurPrint": code, amount and rate text.
    std::string Description(const TSumm& amount) const;
    // The 32-bit rate field the rate text stands for ("IllegalSummForOperation"
    // when it does not fit the field).
    static uint32_t RateOf(std::string_view text);

private:
    FiscalRecord& r_;
    size_t at_;
};

// "LowCash" with the available amount when it is less than the amount.
void CheckCash(const TSumm& available, const TSumm& amount);

// The hex text of the record as the module keeps it: two upper-case digits a
// byte, the low nibble first.
namespace FiscalHexCodec {
std::string Encode(const uint8_t* bytes, size_t n);
// Decodes into target (at most capacity bytes); false on a text longer than
// 2 x capacity or a character that is no hex digit. A lone last digit gives a
// byte holding only its low nibble. Bytes past the text stay as they were.
bool Decode(std::string_view text, uint8_t* target, size_t capacity);
}  // namespace FiscalHexCodec
