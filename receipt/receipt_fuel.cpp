/*
 * Keeps the one shared fuel object; callers of ReceiptFuel get a plain pointer and must test it
 * for null.
 */
#include "receipt/receipt_fuel.h"

#include <utility>

namespace {

std::shared_ptr<TReceiptFuel>& Bound() {
    static std::shared_ptr<TReceiptFuel> fuel;
    return fuel;
}

}  // namespace

TReceiptFuel* ReceiptFuel() { return Bound().get(); }

std::shared_ptr<TReceiptFuel> SetReceiptFuel(std::shared_ptr<TReceiptFuel> fuel) {
    return std::exchange(Bound(), std::move(fuel));
}
