#pragma once
// The automat turnover as the pump utilities screen sums and prints it:
// turnover lines merged by pay type, the pay type names and the lines of the
// 40-column automat report. Texts in the program's code page.
#include <cstdint>
#include <string>
#include <vector>

#include "fuel/model/pump.h"

namespace FuelSubsystem {

constexpr int kAutomatPayTypes = 7;   // 0 .. 6
constexpr int kReportWidth = 40;

// The name of an automat pay type; empty outside 0..6.
std::string AutomatPayTypeName(int32_t payType);
inline bool PayTypeShown(int32_t mask, int payType) { return payType >= 0 && payType < 32 && ((mask >> payType) & 1); }

using TTurnoverLines = std::vector<TFuelTurnoverItem>;

// Adds each line to the line of its pay type, or appends it as a new one.
void MergeTurnover(TTurnoverLines& into, const TTurnoverLines& lines);
const TFuelTurnoverItem* FindPayType(const TTurnoverLines& lines, int32_t payType);

// Name left in 20 columns, quantity right in 8, sum right in 10.
std::string AutomatReportRow(const std::string& name, const TQuantity& quantity, const TSumm& sum);
std::string AutomatReportTotal(const TQuantity& quantity, const TSumm& sum);

// The report, built fuel by fuel as the answers come.
class TAutomatReport {
public:
    TAutomatReport(const std::string& automatName, int32_t mask);
    // A fuel's block (nothing when none of its tanks answered); its lines go
    // into the grand totals.
    void AddFuel(const std::string& fuelName, const TTurnoverLines& lines);
    // The whole report with the grand part.
    std::vector<std::string> Finish() const;

private:
    int32_t mask_;
    std::vector<std::string> lines_;
    TTurnoverLines grand_;
};

}  // namespace FuelSubsystem
