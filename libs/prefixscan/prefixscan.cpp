// Prefix barcode parser: hands back the scanned text without the prefix that
// some scanners send before the barcode.
#include "prefixscan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Characters taken after a configured prefix.
constexpr size_t kAfterPrefix = 11;
constexpr size_t kBarcodeMax = BARCODE_BARCODE_SIZE - 1;

std::optional<std::string> prefix;

void SetBarcode(BarcodeParseResult* result, std::string_view text) {
    text = text.substr(0, kBarcodeMax);
    std::memcpy(result->barcode, text.data(), text.size());
    result->barcode[text.size()] = '\0';
    result->flags = BARCODE_BARCODE_SET;
}

}  // namespace

extern "C" {

void Initialize(const char* text) {
    if (text && *text) prefix = text;
}

void Parse(const char* text, BarcodeParseResult* result) {
    if (!result) return;
    result->flags = 0;
    if (!result->barcode) return;
    std::string_view scanned = text ? text : "";
    if (prefix && scanned.starts_with(*prefix)) {
        SetBarcode(result, scanned.substr(prefix->size(), kAfterPrefix));
        return;
    }
    size_t firstDigit = std::find_if(scanned.begin(), scanned.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }) - scanned.begin();
    if (firstDigit == 0) return;
    SetBarcode(result, scanned.substr(firstDigit));
}

int32_t GetLastError(void) { return 0; }

const char* GetErrorMessage(int32_t) { return nullptr; }

}  // extern "C"
