// The module's replies as the built-in fiscal device reads them: a record
// image (read_x, read_z_on_number after its comma), decoded only when whole,
// then merged as a periodic report merges stored days. Built with clang's
// libFuzzer; not part of the normal build.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/fiscal/fiscal.h"
#include "devices/fiscal/fiscal_implemented.h"
#include "devices/fiscal/fiscal_record.h"
#include "platform/base/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    FiscalRecord record;
    SetFiscalModulePresent(size % 2 == 0);
    try {
        TFiscalImplemented::ReadRecord(reply, record);
    } catch (const platform::Exception&) {
    }
    FiscalRecord raw;
    FiscalHexCodec::Decode(reply, raw.bytes.data(), raw.bytes.size());
    try {
        FiscalRecord sum = record;
        sum.Merge(raw);
        sum.DayReset();
        (void)sum.DateTime();
        for (int n = 1; n <= FiscalRecord::CurrencyCount; ++n) (void)CurrencyView(sum, n).Convert(CurrencyView(sum, n).Cash());
    } catch (const platform::Exception&) {
    }
    return 0;
}
