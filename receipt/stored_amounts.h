#pragma once
// Amounts of a stored receipt read back from the journal, whose number
// fields come as doubles: each is rounded once to its own decimals, never
// through single precision, so a receipt reloaded from the journal pays
// back to the cent what it took, at any size its amounts can have.
#include "base/amounts/amounts.h"

namespace stored {

inline TSumm Money(double value) {
    TSumm money;
    money.FromDouble(value);
    return money;
}

// A goods row's discount: its percent when it has one, else its money off
// each unit.
inline TDiscount LineDiscount(double percent, double money) {
    TDiscount discount;
    if (percent != 0) {
        discount.kind = 0;
        discount.percent.FromDouble(percent);
    } else {
        discount.kind = 1;
        discount.amount.FromDouble(money);
    }
    return discount;
}

// The head's receipt discount (always a percent).
inline TDiscount ReceiptDiscount(double percent) {
    TDiscount discount;
    discount.kind = 0;
    discount.percent.FromDouble(percent);
    return discount;
}

}  // namespace stored
