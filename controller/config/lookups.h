#pragma once
// The lookup lists behind the settings queries: the tax list of [TaxEnabled],
// the pay-mode map of [CardPayMap] and the code-type list of [CodeTypes].
// Each is rebuilt by the settings load and swapped in whole under its lock, so
// the exchange threads that query it meanwhile see either the old list or the
// new one.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/amounts/amounts.h"

namespace platform {
class IniFile;
}

struct TTaxConfigurationrecord {
    int32_t code = 0;   // tax group number (the tax table's Order, the device's tax number)
    TSumm percent;      // tax rate in percent
};

class TTaxConfiguration {
public:
    // The records of [TaxEnabled], lines group=percent; a line whose name is
    // not a number or whose value is not an amount is skipped.
    static std::vector<TTaxConfigurationrecord> Read(const platform::IniFile& ini);
    void Replace(std::vector<TTaxConfigurationrecord> records);
    void Clear() { Replace({}); }

    // True when the list is not empty and no entry has this percent.
    bool IsMissing(const TSumm& percent) const;
    // The code of the last entry with this percent; the default when none.
    int32_t Lookup(int32_t defaultCode, const TSumm& percent) const;
    std::vector<TTaxConfigurationrecord> Records() const;

private:
    mutable std::mutex lock_;
    std::vector<TTaxConfigurationrecord> items_;
};

struct PaysItem {
    int32_t key = 0;
    int32_t value = 0;
};

class PaysMaps {
public:
    // The pairs of [CardPayMap], lines key=value, both whole numbers; other lines are skipped.
    static std::vector<PaysItem> Read(const platform::IniFile& ini);
    void Replace(std::vector<PaysItem> items);
    void Clear() { Replace({}); }

    // The value of the last entry with this key; the pay mode itself when none.
    int32_t MapValue(int32_t payMode) const;
    std::vector<PaysItem> Items() const;

private:
    mutable std::mutex lock_;
    std::vector<PaysItem> items_;
};

// Goods code type name -> department number.
class TCodeTypes {
public:
    void Replace(std::vector<std::pair<std::string, int32_t>> entries);
    void Clear() { Replace({}); }
    // The department of the first entry whose name matches without regard to case; 1 when none.
    int32_t Value(std::string_view name) const;
    std::vector<std::pair<std::string, int32_t>> Entries() const;

private:
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, int32_t>> entries_;
};
