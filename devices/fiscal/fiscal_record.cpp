/*
 * Stores a trading day as a flat byte image and does the arithmetic on it. The little-endian
 * accessors sit at the bottom. The table views hold a reference to a record and turn a 1-based
 * entry number into an offset, so a view must not outlive its record. Bookings made by the views
 * go through AddAmount, which refuses overflow. Merge sums stored days and needs them in ascending
 * order, and the hex codec turns the image into text and back.
 */
#include "devices/fiscal/fiscal_record.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/catalogue/messages.h"
#include "devices/fiscal/fiscal.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"

uint16_t FiscalRecord::U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

void FiscalRecord::SetU16(size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint32_t FiscalRecord::U32(size_t at) const {
    // Each byte is widened before shifting, since a byte promoted to int and shifted by 24 could
    // reach the sign bit. Reading byte by byte also works at odd offsets, such as GrandTotal at
    // 15, and on a host of any byte order.
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void FiscalRecord::SetU32(size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Adds in 64 bits and throws before writing, so a refused booking leaves the field unchanged:
// 2147483600 plus 100 exceeds 2147483647 and is refused.
void FiscalRecord::AddAmount(size_t at, int64_t cents) {
    const int64_t sum = static_cast<int64_t>(I32(at)) + cents;
    if (sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min())
        throw platform::Exception(MessageText("TooLargeSumm"));
    SetI32(at, static_cast<int32_t>(sum));
}

std::string FiscalRecord::Text(size_t at, size_t n) const {
    return FixedTextToString(reinterpret_cast<const char*>(bytes.data() + at), n);
}

void FiscalRecord::SetText(size_t at, size_t n, std::string_view text) {
    StringToFixedText(text, reinterpret_cast<char*>(bytes.data() + at), n);
}

void FiscalRecord::SetTaxFlag(bool on) {
    bytes[Flags] = static_cast<uint8_t>(on ? (bytes[Flags] | 1) : (bytes[Flags] & ~1));
}

platform::TDateTime FiscalRecord::Day() const {
    platform::TDateTime day = 0;
    if (!platform::TryEncodeDate(U16(DateAt + 2), bytes[DateAt + 1], bytes[DateAt], day)) return 0;
    return day;
}

platform::TDateTime FiscalRecord::DateTime() const {
    platform::TDateTime time = 0;
    // An invalid time counts as midnight, so a valid date still comes back.
    if (!platform::TryEncodeTime(bytes[TimeAt], bytes[TimeAt + 1], bytes[TimeAt + 2], 0, time)) time = 0;
    return Day() + time;
}

void FiscalRecord::SetDateTime(platform::TDateTime date, platform::TDateTime time) {
    const auto d = platform::DecodeDate(date);
    const auto t = platform::DecodeTime(time);
    bytes[DateAt] = static_cast<uint8_t>(d.day);
    bytes[DateAt + 1] = static_cast<uint8_t>(d.month);
    SetU16(DateAt + 2, static_cast<uint16_t>(d.year));
    bytes[TimeAt] = static_cast<uint8_t>(t.hour);
    bytes[TimeAt + 1] = static_cast<uint8_t>(t.minute);
    bytes[TimeAt + 2] = static_cast<uint8_t>(t.second);
}

// The offsets step over the identity at the start of each entry: 2 bytes of tax rate, 16 of
// department name, 10 of card name, 7 of currency code and rate. Current cash is among the five
// cash sums, so the new day starts with an empty drawer.
void FiscalRecord::DayReset() {
    for (int n = 1; n <= TaxCount; ++n) {
        const size_t at = Taxes + TaxSize * static_cast<size_t>(n - 1);
        SetI32(at + 2, 0);
        SetI32(at + 6, 0);
    }
    for (int n = 1; n <= DepartCount; ++n) {
        const size_t at = Departs + DepartSize * static_cast<size_t>(n - 1);
        SetI32(at + 16, 0);
        SetI32(at + 20, 0);
    }
    for (size_t i = 0; i < 5; ++i) SetI32(Cash + 4 * i, 0);
    for (int n = 1; n <= CardPayCount; ++n) SetI32(CardPays + CardPaySize * static_cast<size_t>(n - 1) + 10, 0);
    for (int n = 1; n <= CurrencyCount; ++n) {
        const size_t at = Currencies + CurrencySize * static_cast<size_t>(n - 1);
        for (size_t k = 7; k <= 19; k += 4) SetI32(at + k, 0);
    }
    SetI32(Returns, 0);
    SetI32(CancelSumm, 0);
    SetI32(CancelCount, 0);
    SetI32(Reserved, 0);
    SetU16(CheckCount, 0);
}

namespace {

[[noreturn]] void DifferentItems() { throw platform::Exception(MessageText("FiscalAddItemDifferentItems")); }

}  // namespace

void FiscalRecord::Merge(const FiscalRecord& o) {
    // Grand totals already run over the earlier days, so the newer day's value replaces the older
    // one; adding would count those days again.
    SetI32(GrandTotal, o.I32(GrandTotal));
    SetI32(GrandTax, o.I32(GrandTax));
    AddAmount(Returns, o.I32(Returns));
    AddAmount(CancelCount, o.I32(CancelCount));
    AddAmount(CancelSumm, o.I32(CancelSumm));
    SetU16(CheckCount, static_cast<uint16_t>(U16(CheckCount) + o.U16(CheckCount)));
    FiscalRecord other = o;   // the views work on a record they may change
    for (int n = 1; n <= TaxCount; ++n) {
        TaxView mine(*this, n), theirs(other, n);
        if (mine.Rate() != theirs.Rate()) DifferentItems();
        const size_t at = Taxes + TaxSize * static_cast<size_t>(n - 1);
        // Accumulated must hold the tax in both records; PeriodicReport fills it first for days
        // without the tax flag.
        AddAmount(at + 2, theirs.Turnover().value);
        AddAmount(at + 6, theirs.Accumulated().value);
    }
    for (int n = 1; n <= DepartCount; ++n) {
        DepartView mine(*this, n), theirs(other, n);
        if (mine.Name() != theirs.Name()) DifferentItems();
        mine.Add(theirs.Turnover(), theirs.Discount());
    }
    for (size_t i = 0; i < 5; ++i) AddAmount(Cash + 4 * i, o.I32(Cash + 4 * i));
    for (int n = 1; n <= CardPayCount; ++n) {
        CardPayView mine(*this, n), theirs(other, n);
        if (mine.Name() != theirs.Name()) DifferentItems();
        mine.Add(theirs.Turnover());
    }
    for (int n = 1; n <= CurrencyCount; ++n) {
        CurrencyView mine(*this, n), theirs(other, n);
        if (mine.Code() != theirs.Code()) DifferentItems();
        // Only the codes are compared, as currency rates may differ from day to day: each day's
        // turnover is converted at its own rate before it joins the sum.
        const size_t at = Currencies + CurrencySize * static_cast<size_t>(n - 1);
        // The sum record carries base-currency cents in its rate field.
        SetU32(at + 3, static_cast<uint32_t>(static_cast<int64_t>(U32(at + 3)) + theirs.Convert(theirs.Turnover()).value));
        for (size_t k = 7; k <= 19; k += 4) AddAmount(at + k, o.I32(at + k));
    }
}

// Takes the tax out of a price that contains it: 12000 cents at rate 2000 is 120.00 * 20 / (20 +
// 100), which gives 20.00. The float steps affect the rounding, so regrouping them can shift a
// cent.
TSumm TaxIncluded(const TSumm& gross, uint16_t rate) {
    const float amount = static_cast<float>(gross.value) / 100.0f;
    const float percent = static_cast<float>(rate) / 100.0f;
    const float product = amount * percent;
    const float quotient = product / (percent + 100.0f);
    TSumm tax;
    tax.SetFloat(quotient);
    return tax;
}

void TaxView::Add(const TSumm& amount) {
    r_.AddAmount(at_ + 2, amount.value);
    r_.AddAmount(at_ + 6, TaxIncluded(amount, Rate()).value);
}

void DepartView::Add(const TSumm& turnover, const TSumm& discount) {
    r_.AddAmount(at_ + 16, turnover.value);
    r_.AddAmount(at_ + 20, discount.value);
}

void CheckCash(const TSumm& available, const TSumm& amount) {
    // An amount equal to the available cash passes.
    if (available.value < amount.value)
        throw platform::Exception(platform::FormatV(MessageText("LowCash"), available.ToString()));
}

void CashView::MoneyIn(const TSumm& amount) {
    r_.AddAmount(FiscalRecord::Cash, amount.value);
    AddCash(amount);
}

void CashView::Collect(int k, const TSumm& amount) {
    CheckCash(Current(), amount);
    // k = 1 lands 8 bytes into the cash table, past exchange and current. The collection is booked
    // before the drawer is reduced, so an overflow there leaves the drawer as it was.
    r_.AddAmount(FiscalRecord::Cash + 4 + 4 * static_cast<size_t>(k), amount.value);
    r_.AddAmount(FiscalRecord::Cash + 4, -static_cast<int64_t>(amount.value));
}

TSumm CurrencyView::Cash() const {
    return TSumm::OfValue(static_cast<int32_t>(static_cast<int64_t>(Turnover().value) + PaidIn().value - Collected().value));
}

TSumm CurrencyView::Convert(const TSumm& amount) const {
    const float value = static_cast<float>(amount.value) / 100.0f;
    const float product = static_cast<float>(static_cast<double>(value) * Rate());
    TSumm result;
    result.SetFloat(product);
    return result;
}

// The base amount is fixed at the rate in force now, so changing the rate later does not revalue
// earlier turnover.
void CurrencyView::Add(const TSumm& amount) {
    r_.AddAmount(at_ + 7, amount.value);
    r_.AddAmount(at_ + 11, Convert(amount).value);
}

void CurrencyView::Collect(const TSumm& amount) {
    CheckCash(Cash(), amount);
    r_.AddAmount(at_ + 19, amount.value);
}

std::string CurrencyView::Description(const TSumm& amount) const {
    return platform::FormatV(MessageText("PayModeCurPrint"), Code(), amount.ToString(), RateToString(Code(), Rate()));
}

// Scales the rate by a million and rounds to nearest: 1.5 becomes 1500000.5 and truncates to
// 1500000.
uint32_t CurrencyView::RateOf(std::string_view text) {
    const float x = static_cast<float>(platform::StrToFloat(text));
    const double field = static_cast<double>(x) * 1000000.0 + 0.5;
    // The negated comparison also refuses NaN, for which field >= 0 is false. The upper bound is 2
    // to the 32nd, the first value the field cannot hold.
    if (!(field >= 0) || field >= 4294967296.0)
        throw platform::Exception(platform::FormatV(MessageText("IllegalSummForOperation"), std::string(text)));
    return static_cast<uint32_t>(field);
}

namespace FiscalHexCodec {

std::string Encode(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(2 * n, '0');
    for (size_t i = 0; i < n; ++i) {
        text[2 * i] = digits[bytes[i] & 15];
        text[2 * i + 1] = digits[bytes[i] >> 4];
    }
    return text;
}

namespace {
int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Reverses Encode: F1A gives 0x1F and then 0x0A. Bytes are stored as they are read, so after a
// false result the target may hold part of the text and must not be used.
bool Decode(std::string_view text, uint8_t* target, size_t capacity) {
    if (text.size() > 2 * capacity) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int low = Digit(text[i]);
        if (low < 0) return false;
        int high = 0;
        if (i + 1 < text.size()) {
            high = Digit(text[i + 1]);
            if (high < 0) return false;
        }
        target[i / 2] = static_cast<uint8_t>(low | high << 4);
    }
    return true;
}

}  // namespace FiscalHexCodec
