/*
 * Holds the bound source of the fiscal device and the module-present flag, and converts
 * fixed-length text fields.
 */
#include "receipt/receipt_fiscal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/catalogue/messages.h"
#include "platform/base/exception.h"

namespace {

bool g_fiscalPresent = true;

TReceiptFiscalSource& Source() {
    // Created on first use, so binding works whatever the order of static initialisation.
    static TReceiptFiscalSource source;
    return source;
}

}  // namespace

TReceiptFiscalSource SetReceiptFiscalSource(TReceiptFiscalSource source) {
    return std::exchange(Source(), std::move(source));
}

// The source is asked on each call, so a changed device is seen at once.
TReceiptFiscal* CurrentReceiptFiscal() { return Source() ? Source()() : nullptr; }

TReceiptFiscal& ReceiptFiscal() {
    TReceiptFiscal* device = CurrentReceiptFiscal();
    if (device == nullptr) throw platform::Exception(MessageText("NoFiskmod"));
    return *device;
}

bool FiscalModulePresent() { return g_fiscalPresent; }
void SetFiscalModulePresent(bool present) { g_fiscalPresent = present; }

std::string FixedTextToString(const char* field, size_t n) {
    // With n 4, the bytes A, B, 0, C give "AB"; without a zero byte all four are taken.
    const char* end = static_cast<const char*>(std::memchr(field, 0, n));
    return std::string(field, end ? static_cast<size_t>(end - field) : n);
}

void StringToFixedText(std::string_view text, char* field, size_t n) {
    std::memset(field, 0, n);
    std::memcpy(field, text.data(), std::min(n, text.size()));
}
