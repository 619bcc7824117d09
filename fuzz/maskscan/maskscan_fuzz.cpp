// Masks come from the settings, texts from the scanner: the parser must stay
// inside the caller's buffers, and a number it reports must be one the scan
// spelled in digits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "libs/include/maskscan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string masks = input.ConsumeRandomLengthString(200);
    const std::string text = input.ConsumeRemainingBytesAsString();
    Initialize(masks.c_str());

    // Exactly the sizes the program allocates, so that a write past them shows.
    auto code = std::make_unique<char[]>(BARCODE_CODE_SIZE);
    auto barcode = std::make_unique<char[]>(BARCODE_BARCODE_SIZE);
    BarcodeParseResult result{0, code.get(), barcode.get(), 0, -1.0f};
    Parse(text.c_str(), &result);
    if (GetLastError() != 0 && result.flags != 0)
        std::abort();
    if ((result.flags & BARCODE_CODE_SET) && std::strlen(result.code) >= BARCODE_CODE_SIZE)
        std::abort();
    if ((result.flags & BARCODE_BARCODE_SET) && std::strlen(result.barcode) >= BARCODE_BARCODE_SIZE)
        std::abort();
    if ((result.flags & BARCODE_NUMBER_SET) && !(std::isfinite(result.number) && result.number >= 0))
        std::abort();   // a sign, "nan" or "inf" got through as a quantity
    return 0;
}
