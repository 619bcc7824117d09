// Message formats come from the language module, a file beside the program:
// any format text with any arguments either formats or raises EConvertError.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/format/format.h"

// Builds a format text of up to 256 characters and zero to four arguments of mixed kinds from the
// input, then passes them to platform::Format. The result is dropped, since only how the call ends
// matters. EConvertError is swallowed as a normal outcome, while another exception escapes and
// ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string format = input.ConsumeRandomLengthString(256);
    std::vector<platform::FormatArg> args;
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0: args.emplace_back(input.ConsumeIntegral<std::int64_t>()); break;
        case 1: args.emplace_back(input.ConsumeFloatingPoint<double>()); break;
        case 2: args.emplace_back(input.ConsumeRandomLengthString(64)); break;
        case 3: args.emplace_back(input.ConsumeIntegral<char>()); break;
        default: args.emplace_back(input.ConsumeIntegralInRange<int>(-1000, 1000)); break;
        }
    }
    try {
        // A braced list has its length fixed in the source, so each count needs its own call. The
        // default covers four, the upper limit of count above; raising that limit needs new cases
        // here.
        switch (args.size()) {
        case 0: platform::Format(format, {}); break;
        case 1: platform::Format(format, {args[0]}); break;
        case 2: platform::Format(format, {args[0], args[1]}); break;
        case 3: platform::Format(format, {args[0], args[1], args[2]}); break;
        default: platform::Format(format, {args[0], args[1], args[2], args[3]}); break;
        }
    } catch (const platform::EConvertError&) {
    }
    return 0;
}
