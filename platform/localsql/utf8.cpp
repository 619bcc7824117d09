#include "platform/localsql/utf8.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "platform/text/text.h"

namespace platform::localsql {
namespace {

struct Tables {
    std::array<std::string, 256> toUtf8;
    std::unordered_map<uint32_t, unsigned char> fromCode;   // code point -> byte, for bytes >= 0x80
    // The same as fixed arrays for the per-row paths: the UTF-8 of each byte
    // (length, then up to 3 bytes), and the upper case of each two-byte
    // character as two bytes (0 0 when it is no letter of 1257).
    std::array<std::array<char, 4>, 256> utf8Of{};
    std::array<std::array<char, 2>, 0x800> upper2{};
    std::array<char, 128> upperAscii{};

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
            utf8Of[b][0] = static_cast<char>(toUtf8[b].size());
            for (size_t k = 0; k < toUtf8[b].size() && k < 3; ++k) utf8Of[b][k + 1] = toUtf8[b][k];
        }
        for (int c = 0; c < 128; ++c) upperAscii[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        for (const auto& [cp, byte] : fromCode) {
            if (cp >= 0x800) continue;
            const std::string& up = toUtf8[static_cast<unsigned char>(UpperCp1257(static_cast<char>(byte)))];
            if (up.size() == 2) upper2[cp] = {up[0], up[1]};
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
    const size_t at = out.size();
    out.resize(at + 3 * s.size());
    out.resize(at + Utf8Into(out.data() + at, s));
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
    std::string out(s.size(), '\0');
    out.resize(UpperUtf8Into(out.data(), s));
    return out;
}

size_t Utf8Into(char* out, std::string_view s, bool* zero) {
    const Tables& t = T();
    char* at = out;
    const char* in = s.data();
    const char* end = in + s.size();
    bool sawZero = false;
    while (in < end) {
        // Eight bytes at a time while they are ASCII and none is zero.
        if (end - in >= 8) {
            uint64_t w;
            std::memcpy(&w, in, 8);
            constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
            if (((w & kHigh) | ((w - kLow) & ~w & kHigh)) == 0) {
                std::memcpy(at, in, 8);
                at += 8;
                in += 8;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(*in++);
        if (b < 0x80) {
            sawZero = sawZero || b == 0;
            *at++ = static_cast<char>(b);
            continue;
        }
        const std::array<char, 4>& u = t.utf8Of[b];
        for (int k = 0; k < u[0]; ++k) *at++ = u[k + 1];
    }
    if (zero) *zero = sawZero;
    return static_cast<size_t>(at - out);
}

// As UpperUtf8: ASCII and the two-byte letters of 1257 change, every other
// byte (longer characters, malformed ones) passes as it is.
size_t UpperUtf8Into(char* out, std::string_view s) {
    const Tables& t = T();
    char* at = out;
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            *at++ = t.upperAscii[b];
            ++i;
            continue;
        }
        if ((b >> 5) == 6 && i + 1 < n && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            const uint32_t cp = (b & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            if (cp < 0x80) {
                *at++ = t.upperAscii[cp];
            } else if (t.upper2[cp][0] != 0) {
                *at++ = t.upper2[cp][0];
                *at++ = t.upper2[cp][1];
            } else {
                *at++ = s[i];
                *at++ = s[i + 1];
            }
            i += 2;
            continue;
        }
        // A longer character, or a malformed byte: as it was, a byte at a time
        // (its other bytes are no lead bytes of a two-byte character).
        if ((b >> 4) == 14 || (b >> 3) == 30) {
            const size_t len = (b >> 4) == 14 ? 3 : 4;
            bool whole = i + len <= n;
            for (size_t k = 1; whole && k < len; ++k) whole = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
            if (whole) {
                for (size_t k = 0; k < len; ++k) *at++ = s[i + k];
                i += len;
                continue;
            }
        }
        *at++ = s[i++];
    }
    return static_cast<size_t>(at - out);
}

}  // namespace platform::localsql
