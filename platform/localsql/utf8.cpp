#include "platform/localsql/utf8.h"

#include <array>
#include <cstdint>
#include <unordered_map>

#include "platform/text/text.h"

namespace platform::localsql {
namespace {

struct Tables {
    std::array<std::string, 256> toUtf8;
    std::unordered_map<uint32_t, unsigned char> fromCode;   // code point -> byte, for bytes >= 0x80

    Tables() {
        for (int b = 0; b < 256; ++b) {
            std::string one(1, static_cast<char>(b));
            toUtf8[b] = b < 0x80 ? one : Cp1257ToUtf8(one);
            if (b >= 0x80 && toUtf8[b] != "\xEF\xBF\xBD") {
                uint32_t cp = 0;
                size_t n = 0;
                Decode(toUtf8[b], n, cp);
                fromCode[cp] = static_cast<unsigned char>(b);
            }
        }
    }

    // One character from `s` at `i`; a malformed byte reads as U+FFFD.
    static void Decode(std::string_view s, size_t& i, uint32_t& cp) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            cp = 0xFFFD;
            ++i;
            return;
        }
        cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                cp = 0xFFFD;
                ++i;
                return;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        i += len;
    }
};

const Tables& T() {
    static const Tables tables;
    return tables;
}

bool Ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

void AppendUtf8(std::string& out, std::string_view s) {
    const Tables& t = T();
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) out += c;
        else out += t.toUtf8[b];
    }
}

std::string ToUtf8(std::string_view s) {
    if (Ascii(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() * 2);
    AppendUtf8(out, s);
    return out;
}

std::string FromUtf8(std::string_view s) {
    if (Ascii(s)) return std::string(s);
    const Tables& t = T();
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        Tables::Decode(s, i, cp);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        auto it = t.fromCode.find(cp);
        out += it == t.fromCode.end() ? '?' : static_cast<char>(it->second);
    }
    return out;
}

std::string UpperUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    if (Ascii(s)) {
        for (char c : s) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        return out;
    }
    const Tables& t = T();
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        uint32_t cp;
        Tables::Decode(s, i, cp);
        if (cp < 0x80) {
            out += (cp >= 'a' && cp <= 'z') ? static_cast<char>(cp - 32) : static_cast<char>(cp);
            continue;
        }
        auto it = t.fromCode.find(cp);
        if (it == t.fromCode.end()) {
            out.append(s.substr(start, i - start));   // not a letter of 1257: as it was
            continue;
        }
        out += t.toUtf8[static_cast<unsigned char>(UpperCp1257(static_cast<char>(it->second)))];
    }
    return out;
}

}  // namespace platform::localsql
