// A receipt's outside-steps file as the next start finds it (cut short by a
// crash, damaged, or not ours): it reads without raising, every step it
// yields is whole, and no bill is taken twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "receipt/outside_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const outside_steps::TSteps steps = outside_steps::ParseSteps(text);
    for (const auto* charges : {&steps.charging, &steps.charged})
        for (const auto& [index, charge] : *charges)
            if (charge.index != index) std::abort();
    std::set<std::string> references;
    for (const outside_steps::TBill& bill : steps.bills)
        if (!references.insert(bill.reference).second) std::abort();
    return 0;
}
