#pragma once
// Litres and money as a test writes them: "20.000", "33.18".
#include "base/amounts/amounts.h"

inline TQuantity Litres(const char* text) {
    TQuantity q;
    q.SetText(text);
    return q;
}
inline TSumm Money(const char* text) {
    TSumm s;
    s.SetText(text);
    return s;
}
