// The prefix comes from the settings, the text from the scanner: the barcode
// handed back fits the caller's buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "libs/include/prefixscan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string prefix = input.ConsumeRandomLengthString(32);
    const std::string text = input.ConsumeRemainingBytesAsString();
    Initialize(prefix.c_str());

    auto code = std::make_unique<char[]>(BARCODE_CODE_SIZE);
    auto barcode = std::make_unique<char[]>(BARCODE_BARCODE_SIZE);
    BarcodeParseResult result{0, code.get(), barcode.get(), 0, -1.0f};
    Parse(text.c_str(), &result);
    if ((result.flags & BARCODE_BARCODE_SET) && std::strlen(result.barcode) >= BARCODE_BARCODE_SIZE)
        std::abort();
    Parse(nullptr, &result);
    return 0;
}
