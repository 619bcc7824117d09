/*
 * Keeps one program-wide set of sale settings, table pointers and peers, which the receipt code
 * reads through the accessors below. Each setter replaces its whole set, and the tables remain
 * owned by the data access object. The settings also answer when alcohol may be sold and which
 * department a goods type belongs to.
 */
#include "receipt/sale_links.h"

#include <cmath>

#include "data/access/data_access.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"

namespace {

TSaleSettings g_settings;
TSaleTables g_tables;

std::shared_ptr<TSalePeers>& BoundPeers() {
    static std::shared_ptr<TSalePeers> bound = std::make_shared<TSalePeers>();
    return bound;
}

// Rounded, not cut, so a fraction stored slightly low does not lose a millisecond. Noon, 0.5,
// gives 43,200,000.
int64_t MsOfDay(platform::TDateTime t) {
    return std::llround((t - std::floor(t)) * platform::kMSecsPerDay);
}

}  // namespace

bool TSaleSettings::IsWorkingTimeAt(platform::TDateTime now) const {
    const int64_t t = MsOfDay(now);
    const int64_t from = MsOfDay(alcoholFrom);
    const int64_t to = MsOfDay(alcoholTo);
    // Across midnight the last second of the day and the first stay open,
    // as the settings object's own test does.
    const int64_t endOfDay = (23 * 3600 + 59 * 60 + 59) * 1000LL;
    const int64_t startOfDay = 1000;
    // From 22:00 to 08:00, both 23:00 and 07:00 are refused and 12:00 is allowed.
    if (from > to) return !((from <= t && t <= endOfDay) || (startOfDay <= t && t <= to));
    return !(from <= t && t <= to);
}

int32_t TSaleSettings::CodeTypeValue(int32_t type) const {
    const std::string text = platform::IntToStr(type);
    for (const auto& [name, department] : codeTypes)
        if (platform::SameText(name, text)) return department;
    return 1;
}

std::string TSaleSettings::DepartKeyCode(int index) {
    static const char* const codes[] = {"I", "II", "III", "IV", "V", "VI"};
    if (index < 0 || index > 5) return {};
    return codes[index];
}

const TSaleSettings& SaleSettings() { return g_settings; }
void SetSaleSettings(const TSaleSettings& settings) { g_settings = settings; }

const TSaleTables& SaleTables() { return g_tables; }
void SetSaleTables(const TSaleTables& tables) { g_tables = tables; }

TSaleTables SaleTablesOf(TZirDataAccess& d) {
    return {d.Code.get(), d.CodeAction.get(), d.Tobacco.get(), d.AddCode.get(), d.SubCodes.get(), d.Rests.get(),
            d.Policy.get()};
}

TSalePeers& SalePeers() { return *BoundPeers(); }

// Null binds the neutral peers, so SalePeers() always has an object. The previous peers are
// returned so a caller can restore them.
std::shared_ptr<TSalePeers> SetSalePeers(std::shared_ptr<TSalePeers> peers) {
    if (!peers) peers = std::make_shared<TSalePeers>();
    return std::exchange(BoundPeers(), std::move(peers));
}
