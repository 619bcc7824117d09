// A waiting-receipt file as the next start finds it (cut short, damaged or
// foreign): it either reads as a whole record or raises the program's
// exception, and a record that reads writes back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/exception.h"
#include "receipt/journal_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const TJournalRecord record = TJournalRecord::Parse(text);
        const std::string again = record.Serialize();
        if (TJournalRecord::Parse(again).Serialize() != again) std::abort();
    } catch (const platform::Exception&) {
    }
    return 0;
}
