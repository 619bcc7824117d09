// Mask barcode parser. A mask is matched against the scanned text character
// by character; placeholders copy text characters into the code, barcode or
// number part of the result.
#include "maskscan.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kCodeMax = BARCODE_CODE_SIZE - 1;
constexpr size_t kBarcodeMax = BARCODE_BARCODE_SIZE - 1;
constexpr size_t kNumberMax = 19;

struct State {
    std::optional<std::vector<std::string>> masks;  // empty until Initialize
    int32_t lastError = 0;
};
State state;

bool MatchMask(std::string_view mask, std::string_view text) {
    size_t m = 0, t = 0;
    while (m < mask.size() && t < text.size()) {
        char c = mask[m];
        if (c == 'C' || c == 'B' || c == 'K' || c == 'D' || c == '-') {
            ++m;
        } else if (c == '\\') {
            // A backslash as the last mask character has nothing to escape.
            if (m + 1 >= mask.size() || mask[m + 1] != text[t]) return false;
            m += 2;
        } else {
            if (c != text[t]) return false;
            ++m;
        }
        ++t;
    }
    return true;
}

// The number text holds the scanned digits and the one point the mask
// inserted; anything else a label carries there (a sign, an exponent, "nan",
// "inf", a stray point or letter) is not a quantity the shop weighed.
std::optional<float> ReadNumber(std::string_view text, bool digitsOnly) {
    if (!digitsOnly) return std::nullopt;
    float value = 0;
    // from_chars always reads '.' as the point, whatever the locale.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Decoded {
    std::string code, barcode, number;
    bool numberDigitsOnly = true;   // no character but digits taken into the number
};

// False when a part is longer than its buffer in the result can hold.
bool DecodeByMask(std::string_view mask, std::string_view text, Decoded& out) {
    bool pointAdded = false;
    size_t m = 0, t = 0;
    while (m < mask.size() && t < text.size()) {
        char c = mask[m];
        char ch = text[t];
        switch (c) {
        case 'C': out.code += ch; break;
        case 'B': out.barcode += ch; break;
        case 'K':
            out.number += ch;
            out.numberDigitsOnly &= IsDigit(ch);
            break;
        case 'D':
            if (!pointAdded) {
                out.number += '.';
                pointAdded = true;
            }
            out.number += ch;
            out.numberDigitsOnly &= IsDigit(ch);
            break;
        case '\\': ++m; break;  // the escaped character was checked by MatchMask
        default: break;
        }
        ++m;
        ++t;
    }
    return out.code.size() <= kCodeMax && out.barcode.size() <= kBarcodeMax &&
           out.number.size() <= kNumberMax;
}

void CopyText(char* target, const std::string& text) {
    std::memcpy(target, text.data(), text.size());
    target[text.size()] = '\0';
}

}  // namespace

extern "C" {

void Initialize(const char* masks) {
    std::vector<std::string> list;
    std::string_view text = masks ? masks : "";
    while (true) {
        size_t comma = text.find(',');
        std::string_view piece = text.substr(0, comma);
        if (!piece.empty()) list.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    state.masks = std::move(list);
}

void Parse(const char* text, BarcodeParseResult* result) {
    state.lastError = 0;
    if (!result) {
        state.lastError = 1;
        return;
    }
    result->flags = 0;
    if (!text || !state.masks) {
        state.lastError = 1;
        return;
    }
    std::string_view scanned = text;
    for (const std::string& mask : *state.masks) {
        if (!MatchMask(mask, scanned)) continue;
        Decoded d;
        if (!DecodeByMask(mask, scanned, d)) {
            state.lastError = 1;
            return;
        }
        int32_t flags = 0;
        if (!d.code.empty()) {
            if (!result->code) { state.lastError = 1; return; }
            CopyText(result->code, d.code);
            flags |= BARCODE_CODE_SET;
        }
        if (!d.barcode.empty()) {
            if (!result->barcode) { state.lastError = 1; return; }
            CopyText(result->barcode, d.barcode);
            flags |= BARCODE_BARCODE_SET;
        }
        // A number part that does not read leaves the flag clear: the number
        // still holds the previous scan's value, which must not be sold again.
        if (!d.number.empty()) {
            if (auto value = ReadNumber(d.number, d.numberDigitsOnly)) {
                result->number = *value;
                flags |= BARCODE_NUMBER_SET;
            }
        }
        result->flags = flags;
        return;
    }
}

int32_t GetLastError(void) { return state.lastError; }

const char* GetErrorMessage(int32_t code) { return code == 0 ? nullptr : "Error parse barcode."; }

}  // extern "C"
