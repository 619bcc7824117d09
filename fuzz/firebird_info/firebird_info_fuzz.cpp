// The client's answer to a question for a statement's record counts, as the
// server sent it: any bytes give a count and never a read past the answer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/firebird/firebird.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int64_t rows =
        platform::fb::Query::ChangedRows(std::string_view(reinterpret_cast<const char*>(data), size));
    if (rows < 0) std::abort();
    return 0;
}
