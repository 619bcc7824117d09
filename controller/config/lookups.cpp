/*
 * Parses ini sections into plain lists and answers queries on them. The two Read functions touch
 * no shared state, so a load can build its list first and then hand it to Replace, which holds the
 * mutex only for the move. Queries scan the list under that same mutex, and the list getters
 * return copies that stay valid after a later Replace.
 */
#include "controller/config/lookups.h"
#include "platform/base/exception.h"

#include "platform/ini/ini.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"

std::vector<TTaxConfigurationrecord> TTaxConfiguration::Read(const platform::IniFile& ini) {
    std::vector<TTaxConfigurationrecord> records;
    for (const auto& [name, value] : ini.ReadSectionValues("TaxEnabled")) {
        TTaxConfigurationrecord r;
        if (!platform::TryStrToInt(name, r.code)) continue;
        try {
            // FromString reports a bad amount by throwing; catching it inside the loop drops this
            // line alone and keeps the rest of the section.
            r.percent.FromString(value);
        } catch (const platform::Exception&) {
            continue;
        }
        records.push_back(r);
    }
    return records;
}

void TTaxConfiguration::Replace(std::vector<TTaxConfigurationrecord> records) {
    std::lock_guard<std::mutex> g(lock_);
    items_ = std::move(records);
}

bool TTaxConfiguration::IsMissing(const TSumm& percent) const {
    std::lock_guard<std::mutex> g(lock_);
    // Without this test an empty list would make every percent count as missing.
    if (items_.empty()) return false;
    for (const auto& r : items_)
        if (r.percent.value == percent.value) return false;
    return true;
}

int32_t TTaxConfiguration::Lookup(int32_t defaultCode, const TSumm& percent) const {
    std::lock_guard<std::mutex> g(lock_);
    // Scanned from the back: with the records (1, 21%) and (4, 21%) in this order, 21% gives 4.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (it->percent.value == percent.value) return it->code;
    return defaultCode;
}

std::vector<TTaxConfigurationrecord> TTaxConfiguration::Records() const {
    std::lock_guard<std::mutex> g(lock_);
    return items_;
}

std::vector<PaysItem> PaysMaps::Read(const platform::IniFile& ini) {
    std::vector<PaysItem> items;
    for (const auto& [name, value] : ini.ReadSectionValues("CardPayMap")) {
        PaysItem p;
        if (platform::TryStrToInt(name, p.key) && platform::TryStrToInt(value, p.value)) items.push_back(p);
    }
    return items;
}

void PaysMaps::Replace(std::vector<PaysItem> items) {
    std::lock_guard<std::mutex> g(lock_);
    items_ = std::move(items);
}

int32_t PaysMaps::MapValue(int32_t payMode) const {
    std::lock_guard<std::mutex> g(lock_);
    // With the pairs 2=5 and 2=7 in this order, mode 2 gives 7, while mode 3 comes back as 3.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (it->key == payMode) return it->value;
    return payMode;
}

std::vector<PaysItem> PaysMaps::Items() const {
    std::lock_guard<std::mutex> g(lock_);
    return items_;
}

void TCodeTypes::Replace(std::vector<std::pair<std::string, int32_t>> entries) {
    std::lock_guard<std::mutex> g(lock_);
    entries_ = std::move(entries);
}

int32_t TCodeTypes::Value(std::string_view name) const {
    std::lock_guard<std::mutex> g(lock_);
    // Scanned from the front, unlike the two lists above, so the earlier of two equal names wins.
    for (const auto& [n, department] : entries_)
        if (platform::SameText(n, name)) return department;
    return 1;
}

std::vector<std::pair<std::string, int32_t>> TCodeTypes::Entries() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_;
}
