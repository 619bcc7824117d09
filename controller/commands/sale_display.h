#pragma once
// What the buyer sees of a receipt line on the customer display. Each shop
// profile shows a line its own way; the texts are code page 1257 and their
// widths are bytes, as the display counts them.
#include <string>

class TState;

// The goods name with the whole receipt's total / with the line's own sum,
// right-aligned on one display line.
std::string ItemNameWithTotal(TState& state, int index);
std::string ItemNameWithLineSum(TState& state, int index);

// The second line of a goods line: "2.000x1.25= 2.50"; with whole set the
// quantity is cut to an integer ("0x3.00= 1.50").
std::string QuantityPriceSumLine(TState& state, int index, bool whole);
// The fuel line's second line: "30.000 Lx0.50 Ls".
std::string FuelQuantityPriceLine(TState& state, int index);
// The discount line of a line: "Atlaide(10.00%" at the left, what the
// discount takes off at the right.
std::string LineDiscountLine(TState& state, int index);

// The line displays of the profiles.
void ShowReceiptLine(TState& state, int index);        // standard, QZN
void ShowReceiptLineWhole(TState& state, int index);   // Tavrin
void ShowReceiptLineNamed(TState& state, int index);   // Oskel
void ShowFuelReceiptLine(TState& state, int index);    // fuel station
// The last line with its discount (fuel station, Tavrin); nothing without lines.
void ShowLastLineDiscount(TState& state);

// The last receipt line as the profile shows it, then the receipt total;
// nothing while the receipt has no line.
void ShowLastLineOnDisplay(TState& state);
