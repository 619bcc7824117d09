/*
 * Converts text between code page 1257 and UTF-8, and folds, compares and trims 1257 text byte by
 * byte. Both conversions return pure ASCII text as it is and send other text through a Converter,
 * which is created per thread on first need and then reused. Case folding adds or subtracts fixed
 * distances between letter codes, so it depends on no locale; whole-text folding and SameText rest
 * on the single-byte functions.
 */
#include "platform/text/text.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace platform {
namespace {

// One converter per direction and thread: iconv descriptors keep shift state
// and must not be shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        // iconv_open reports failure as -1, not null. Because the constructor throws, the
        // destructor does not run and iconv_close never gets the bad descriptor.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts text; a sequence the target cannot hold becomes `replacement`
    // and the converter skips one input unit of `skip` bytes (or one UTF-8
    // character when skipUtf8 is set).
    std::string Run(std::string_view text, std::string_view replacement, bool skipUtf8) {
        std::string out;
        out.reserve(text.size() * 2 + 4);
        // The descriptor is reused from call to call; this returns it to its initial state, so
        // nothing left from an earlier text affects this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char buf[512];
        while (inLeft > 0) {
            char* o = buf;
            size_t oLeft = sizeof buf;
            size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
            out.append(buf, o - buf);
            if (r != static_cast<size_t>(-1)) continue;
            // The buffer is full: iconv has already moved in and inLeft past what it converted, so
            // the loop goes on with an empty buffer.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: an input unit that cannot be converted.
            out.append(replacement);
            size_t step = 1;
            if (skipUtf8) {
                auto lead = static_cast<unsigned char>(*in);
                // The lead byte gives the expected length, the loop below the bytes really there:
                // for C4 41 the step of 2 shrinks to 1, so the letter A is kept and converted
                // next.
                step = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                // A cut or malformed sequence: skip only its bytes.
                size_t k = 1;
                while (k < step && k < inLeft && (static_cast<unsigned char>(in[k]) & 0xC0) == 0x80) ++k;
                step = k;
            }
            if (step > inLeft) step = inLeft;
            in += step;
            inLeft -= step;
        }
        return out;
    }

private:
    iconv_t cd_;
};

bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string Cp1257ToUtf8(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    thread_local Converter conv("UTF-8", "CP1257");
    return conv.Run(text, "\xEF\xBF\xBD", false);
}

std::string Utf8ToCp1257(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    thread_local Converter conv("CP1257", "UTF-8");
    return conv.Run(text, "?", true);
}

char UpperCp1257(char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (c == 0xB8 || c == 0xBA || c == 0xBF) return static_cast<char>(c - 0x10);
    // 0xE2 becomes 0xC2. 0xF7 is the division sign, which the subtraction would turn into the
    // multiplication sign 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 0x20);
    return ch;
}

char LowerCp1257(char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    if (c == 0xA8 || c == 0xAA || c == 0xAF) return static_cast<char>(c + 0x10);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 0x20);
    return ch;
}

std::string UpperCase(std::string_view text) {
    std::string r(text);
    for (char& c : r) c = UpperCp1257(c);
    return r;
}

std::string LowerCase(std::string_view text) {
    std::string r(text);
    for (char& c : r) c = LowerCp1257(c);
    return r;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperCp1257(a[i]) != UpperCp1257(b[i])) return false;
    return true;
}

namespace {
// Without the cast, a signed char of 0x80 or more would be negative and Baltic letters would be
// trimmed as blanks.
bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string TrimLeft(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && IsSpace(t[i])) ++i;
    return std::string(t.substr(i));
}

std::string TrimRight(std::string_view t) {
    size_t n = t.size();
    while (n > 0 && IsSpace(t[n - 1])) --n;
    return std::string(t.substr(0, n));
}

std::string Trim(std::string_view t) { return TrimLeft(TrimRight(t)); }

}  // namespace platform
