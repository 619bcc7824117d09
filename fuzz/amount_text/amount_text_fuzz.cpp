// Amount text as cashiers type it and files and plug-ins deliver it: every
// input either reads as an amount or raises one of the program's exceptions,
// and nothing that reads ever wraps round or leaves the value half-written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/amounts/amounts.h"
#include "platform/base/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TSumm money;
    TQuantity quantity;
    TPercent percent;
    for (TBaseFinance* target : {static_cast<TBaseFinance*>(&money), static_cast<TBaseFinance*>(&quantity),
                                 static_cast<TBaseFinance*>(&percent)}) {
        const int32_t before = target->value;
        try {
            target->FromString(text);
            // The text form reads back as the same value.
            TBaseFinance again = TBaseFinance::CreateWithDecimals(target->decimals);
            again.FromString(target->ToString());
            if (again.value != target->value) std::abort();
        } catch (const platform::Exception&) {
            if (target->value != before) std::abort();
        }
    }
    try {
        TDiscount discount;
        discount.SetText(text, size % 2 == 0 ? 0 : 1);
        (void)discount.ApplyTo(money, quantity);
        (void)discount.DiscountOf(money, quantity);
        (void)TBaseFinance::Multiply(money, quantity);
        money.Add(TSumm::Negate(money));
        (void)TSumm::Sum(money, quantity);
    } catch (const platform::Exception&) {
    }
    return 0;
}
