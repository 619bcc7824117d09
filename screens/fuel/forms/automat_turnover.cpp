/*
 * Builds the automat report as lines of text, laid out in columns by padding with spaces. Turnover
 * lines are joined by pay type first, so that a fuel has one line per pay type. The report then
 * takes the fuels one at a time: AddFuel writes the fuel's block and adds its figures to running
 * grand totals. Finish closes the report with those totals as they stand, so it belongs after the
 * last fuel.
 */
#include "screens/fuel/forms/automat_turnover.h"

#include "platform/text/text.h"

namespace FuelSubsystem {

namespace {

// A width of zero or less gives no padding, so an overlong text pushes the rest of the line to the
// right and is not cut: a name of 22 characters makes a row 40 wide, not 38.
std::string Pad(int n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string(); }
// Counts bytes. That equals columns only in a single-byte code page, which is why names are
// converted from UTF-8 before they are padded.
int Length(const std::string& s) { return static_cast<int>(s.size()); }

std::string Heading(const std::string& name) {
    return Pad(5) + name + Pad(17 - Length(name)) + "Litri" + Pad(6) + "Ls";
}

}  // namespace

std::string AutomatPayTypeName(int32_t payType) {
    // Indexed by the pay type number. When kAutomatPayTypes grows, a name must be added here, or
    // the new place holds a null pointer.
    static const char* const kNames[kAutomatPayTypes] = {"Skaidra nauda", "Bezskaidra nauda", "Talons",
                                                         "Uzņēm. patērinš", "Kredits", "Talons 2", "Tehnologija"};
    if (payType < 0 || payType >= kAutomatPayTypes) return {};
    return platform::Utf8ToCp1257(kNames[payType]);
}

const TFuelTurnoverItem* FindPayType(const TTurnoverLines& lines, int32_t payType) {
    for (const TFuelTurnoverItem& line : lines)
        if (line.payType == payType) return &line;
    return nullptr;
}

void MergeTurnover(TTurnoverLines& into, const TTurnoverLines& lines) {
    for (const TFuelTurnoverItem& line : lines) {
        // The cast is allowed because into itself is not const. The pointer is used before the
        // next push_back, which may move the lines in memory.
        auto* found = const_cast<TFuelTurnoverItem*>(FindPayType(into, line.payType));
        if (!found) {
            into.push_back(line);
            continue;
        }
        found->quantity.Add(line.quantity);
        found->sum.Add(line.sum);
    }
}

std::string AutomatReportRow(const std::string& name, const TQuantity& quantity, const TSumm& sum) {
    const std::string q = quantity.ToString(), s = sum.ToString();
    return name + Pad(20 - Length(name)) + Pad(8 - Length(q)) + q + Pad(10 - Length(s)) + s;
}

std::string AutomatReportTotal(const TQuantity& quantity, const TSumm& sum) {
    const std::string q = quantity.ToString(), s = sum.ToString();
    return "Kopa" + Pad(16) + Pad(8 - Length(q)) + q + Pad(10 - Length(s)) + s;
}

TAutomatReport::TAutomatReport(const std::string& automatName, int32_t mask) : mask_(mask) {
    // Line p stands at index p; AddFuel and Finish index by pay type and rely on this.
    for (int p = 0; p < kAutomatPayTypes; ++p) grand_.push_back(TFuelTurnoverItem{p, TQuantity(), TSumm()});
    lines_.push_back(std::string(kReportWidth, '*'));
    lines_.push_back(Pad(10) + "Automat Report (" + automatName + ")");
    lines_.push_back(std::string(kReportWidth, '*'));
}

void TAutomatReport::AddFuel(const std::string& fuelName, const TTurnoverLines& lines) {
    // Pay types outside 0..6 have no grand line.
    for (const TFuelTurnoverItem& line : lines)
        if (line.payType >= 0 && line.payType < kAutomatPayTypes) {
            grand_[static_cast<size_t>(line.payType)].quantity.Add(line.quantity);
            grand_[static_cast<size_t>(line.payType)].sum.Add(line.sum);
        }
    if (lines.empty()) return;
    lines_.push_back(std::string(kReportWidth, '-'));
    lines_.push_back(Heading(fuelName));
    lines_.push_back(std::string(kReportWidth, '-'));
    TQuantity quantity;
    TSumm sum;
    int rows = 0;
    for (int p = 0; p < kAutomatPayTypes; ++p) {
        // Only the first line of a pay type is found here, while the grand totals above take them
        // all, so lines must come merged. A type with a line shows whatever the mask says; the
        // mask adds zero rows for the others. With mask 5 (types 0 and 2) and a single line of
        // type 1, the block has rows 0, 1 and 2.
        if (const TFuelTurnoverItem* line = FindPayType(lines, p)) {
            lines_.push_back(AutomatReportRow(AutomatPayTypeName(p), line->quantity, line->sum));
            quantity.Add(line->quantity);
            sum.Add(line->sum);
            ++rows;
        } else if (PayTypeShown(mask_, p)) {
            lines_.push_back(AutomatReportRow(AutomatPayTypeName(p), TQuantity(), TSumm()));
            ++rows;
        }
    }
    // A single row is its own total.
    if (rows > 1) lines_.push_back(AutomatReportTotal(quantity, sum));
}

std::vector<std::string> TAutomatReport::Finish() const {
    // Works on a copy, so the collected lines stay without the grand part.
    std::vector<std::string> out = lines_;
    out.push_back(std::string(kReportWidth, '-'));
    out.push_back(Heading("Kopa"));
    out.push_back(std::string(kReportWidth, '-'));
    TQuantity quantity;
    TSumm sum;
    for (int p = 0; p < kAutomatPayTypes; ++p) {
        // A type outside the mask is left out of the grand total as well as the rows.
        if (!PayTypeShown(mask_, p)) continue;
        const TFuelTurnoverItem& line = grand_[static_cast<size_t>(p)];
        out.push_back(AutomatReportRow(AutomatPayTypeName(p), line.quantity, line.sum));
        quantity.Add(line.quantity);
        sum.Add(line.sum);
    }
    out.push_back(AutomatReportTotal(quantity, sum));
    return out;
}

}  // namespace FuelSubsystem
