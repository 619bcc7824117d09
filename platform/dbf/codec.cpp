/*
 * Translates between the bytes of dBase level 7 tables and typed values, working on the caller's
 * buffers without touching a file. ParseHeader turns a header into a Layout, and the field
 * functions rely on the widths, offsets and types it has checked. EncodeField and DecodeField
 * convert single fields, while MakeKey and ProbeKey turn stored and searched values into byte
 * strings that can be compared. Records carry no null flag: zero bytes mean null in binary fields
 * and blanks do in dates, logicals and numbers, so BlankRecord, IsNullField and the two converters
 * must agree on these patterns.
 */
#include "platform/dbf/codec.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/dbf/dates.h"
#include "platform/text/text.h"

namespace platform::dbf {
namespace {

// Milliseconds of a timestamp count 01.01.0001 as day 1; TDateTime 0 is
// 30.12.1899, which is day 693594 of that count.
constexpr int64_t kTimestampDayOffset = 693594;
constexpr int64_t kMsPerDay = 86400000;

// The most significant byte comes first, whatever the byte order of the machine.
uint64_t ReadBE64(const char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// The highest byte goes first, so comparing the stored bytes orders them like the unsigned
// numbers.
void WriteBE64(char* p, uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
}

bool AllZero(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Zero bytes count as blanks too, since some tools pad with them.
bool AllBlank(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != 0) return false;
    return true;
}

// The result is a view into the caller's bytes and lives no longer than they do. Leading blanks
// stay.
std::string_view TrimmedText(const char* p, int n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
    return {p, static_cast<size_t>(n)};
}

// A number as N and F fields hold it: blanks, an optional sign, digits
// with at most one '.', blanks. Nothing else reads as a number (no
// exponent, no "nan" or "inf", no decimal comma), whatever the locale.
bool ParseNumber(const char* p, int n, double& out) {
    std::string_view t(p, n);
    while (!t.empty() && (t.front() == ' ' || t.front() == 0)) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == 0)) t.remove_suffix(1);
    // from_chars accepts a minus but no plus, so the plus is removed and the minus stays in the
    // text.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    size_t i = !t.empty() && t.front() == '-' ? 1 : 0;
    int digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') {
            ++digits;
        } else if (t[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // Refuses an empty field as well as a lone "-" or ".".
    if (digits == 0) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

[[noreturn]] void Bad(const std::string& path, const std::string& what) {
    throw EDbfError(path + ": " + what);
}

FieldType LogicalType(char letter, int width, int decimals) {
    switch (letter) {
    case 'C':
    case 'M': return FieldType::String;
    case 'N':
    // Nine digits reach 999999999, which fits 32 bits; ten could hold 9999999999, so wider fields
    // become Float even without decimals.
    case 'F': return decimals == 0 && width <= 9 ? FieldType::Integer : FieldType::Float;
    case 'I': return FieldType::Integer;
    case '+': return FieldType::AutoInc;
    case 'O': return FieldType::Float;
    case 'D': return FieldType::Date;
    case '@': return FieldType::DateTime;
    case 'L': return FieldType::Boolean;
    default: return FieldType::Unknown;
    }
}

// The width a type must have on disk; 0 means that the descriptor decides.
int FixedWidth(char letter) {
    switch (letter) {
    case 'I':
    case '+': return 4;
    case 'O':
    case '@':
    case 'D': return 8;
    case 'L': return 1;
    case 'M': return 10;
    default: return 0;
    }
}

}  // namespace

// The casts to unsigned char matter: where char is signed, a byte such as 0x80 would otherwise
// spread its sign over the higher bytes.
uint32_t ReadLE32(const char* p) {
    return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

void WriteLE32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

static uint16_t ReadLE16(const char* p) {
    return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

// Lets a caller that has read just the fixed part learn how many bytes ParseHeader needs.
uint32_t HeaderLengthOf(const char* first68) { return ReadLE16(first68 + 8); }

// Checks the header in steps, each relying on the one before: the fixed part, the lengths, the
// descriptors up to their end mark, then the sum of the widths against the record length. `bytes`
// must hold the whole header, and `fileSize` is the size of the file, not of `bytes`. Any
// contradiction raises EDbfError, so a returned Layout has fields that exactly fill the record.
Layout ParseHeader(const std::string& path, const std::vector<char>& bytes, uint64_t fileSize) {
    if (fileSize < kHeaderSize || bytes.size() < kHeaderSize) Bad(path, "not a dBase table (the header is cut)");
    Layout l;
    l.version = static_cast<uint8_t>(bytes[0]);
    // The low three bits hold the level; the higher bits, such as a memo flag, do not matter here.
    if ((l.version & 0x07) != 4) {
        if ((l.version & 0x07) == 3)
            Bad(path, "not a dBase level 7 table (an older level)");
        Bad(path, "not a dBase table");
    }
    l.count = ReadLE32(bytes.data() + 4);
    l.headerLength = ReadLE16(bytes.data() + 8);
    l.recordLength = ReadLE16(bytes.data() + 10);
    // The least a header can be: the fixed part, one descriptor and the end mark byte.
    if (l.headerLength < kHeaderSize + kDescriptorSize + 1)
        Bad(path, "not a dBase table (header length " + std::to_string(l.headerLength) + ")");
    if (l.headerLength > fileSize || bytes.size() < l.headerLength) Bad(path, "the header is cut");
    // Not even room for the end mark: the length is not to be trusted, and
    // a repair would take the count from it.
    if (l.headerLength == fileSize)
        Bad(path, "the header length " + std::to_string(l.headerLength) + " reaches the end of the file");
    l.mdxFlag = static_cast<uint8_t>(bytes[kMdxFlagOffset]);
    if (l.recordLength < 2) Bad(path, "bad record length " + std::to_string(l.recordLength));

    // Descriptors run until 0x0D.
    struct Raw { std::string name; char type; int len; int dec; int at; };
    std::vector<Raw> raws;
    int at = kHeaderSize;
    for (;;) {
        // Both bounds are tested before the bytes are used: first for the mark, then for a whole
        // descriptor.
        if (at >= l.headerLength) Bad(path, "the field list has no end mark");
        if (bytes[at] == kEndOfHeader) break;
        if (at + kDescriptorSize > l.headerLength) Bad(path, "a field descriptor is cut");
        const char* d = bytes.data() + at;
        // The name area has 32 bytes including a closing zero, so a result of 32 means the name is
        // not terminated.
        size_t nameLen = strnlen(d, 32);
        if (nameLen == 0 || nameLen == 32) Bad(path, "a field descriptor has no name");
        raws.push_back({std::string(d, nameLen), d[32], static_cast<unsigned char>(d[33]),
                        static_cast<unsigned char>(d[34]), at});
        at += kDescriptorSize;
    }
    if (raws.empty()) Bad(path, "the table has no fields");
    // The records start right after the field list's end mark; a header
    // length that points elsewhere would read every record shifted.
    if (at + 1 != l.headerLength)
        Bad(path, "the header length " + std::to_string(l.headerLength) + " does not end at the field list (" +
                      std::to_string(at + 1) + ")");

    // Files of earlier versions of this program carry the high byte of a
    // character field's width in its decimal count (widths above 255); a
    // file that adds up only without that reading is taken as it is.
    auto total = [&](bool wide) {
        // Starts at 1 for the mark byte in front of the fields. In the wide reading a character
        // field with length byte 44 and decimal count 1 is 256 + 44 = 300 bytes wide.
        long sum = 1;
        for (const Raw& r : raws) sum += r.len + (wide && r.type == 'C' ? r.dec << 8 : 0);
        return sum;
    };
    bool wide = true;
    // The wide reading is tried first and wins if it fits; the plain one is used when it alone
    // gives the record length.
    if (total(true) != l.recordLength) {
        if (total(false) != l.recordLength)
            Bad(path, "the fields add up to " + std::to_string(total(true)) + " bytes, the records hold " +
                          std::to_string(l.recordLength));
        wide = false;
    }

    // Byte 0 of a record is its live or deleted mark, so the first field starts at 1.
    int offset = 1;
    for (const Raw& r : raws) {
        FieldInfo f;
        f.name = r.name;
        f.dbfType = r.type;
        f.width = r.len + (wide && r.type == 'C' ? r.dec << 8 : 0);
        // For a character field this byte is part of the width or has no meaning, so it is not
        // passed on as decimals.
        f.decimals = r.type == 'C' ? 0 : r.dec;
        f.type = LogicalType(r.type, f.width, f.decimals);
        f.offset = offset;
        f.descriptor = r.at;
        if (f.type == FieldType::Unknown)
            Bad(path, "field " + f.name + " has the type '" + std::string(1, r.type) + "', which is not supported");
        int fixed = FixedWidth(r.type);
        // The decoders read fixed-size types without looking at the width, so another width would
        // take them into the neighbouring field. For N and F the limit of 32 also bounds the text
        // that EncodeField has to build.
        if ((fixed && f.width != fixed) || f.width == 0 ||
            ((r.type == 'N' || r.type == 'F') && (f.width > 32 || f.decimals >= f.width)))
            Bad(path, "field " + f.name + " has the bad width " + std::to_string(f.width));
        offset += f.width;
        l.fields.push_back(std::move(f));
    }
    // A search by name stops at the first match, so a second field of the same name could not be
    // reached.
    for (size_t i = 0; i < l.fields.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (SameText(l.fields[i].name, l.fields[j].name)) Bad(path, "field " + l.fields[i].name + " appears twice");
    return l;
}

// The year is one byte counted from 1900, so 2024 is stored as 124; the byte can tell 1900 to 2155
// apart.
void PutDate(char* h, int year, int month, int day) {
    h[0] = static_cast<char>(year - 1900);
    h[1] = static_cast<char>(month);
    h[2] = static_cast<char>(day);
}

// Builds the whole image of a table without records: the fixed part, one descriptor per field, the
// header's end mark and the end-of-file mark. The file is therefore one byte longer than its
// header length, which ParseHeader insists on.
std::vector<char> BuildEmptyFile(const std::string& path, const std::vector<FieldDef>& defs) {
    if (defs.empty()) Bad(path, "a table needs at least one field");
    const size_t headerLength = kHeaderSize + kDescriptorSize * defs.size() + 1;
    if (headerLength > 0xFFFF) Bad(path, "too many fields");
    // The zero fill does real work: it terminates the names and leaves each decimal count 0, so
    // ParseHeader adds nothing to a character width.
    std::vector<char> out(headerLength + 1, 0);
    long recordLength = 1;
    bool memo = false;
    for (size_t i = 0; i < defs.size(); ++i) {
        const FieldDef& d = defs[i];
        if (d.name.empty() || d.name.size() > 31) Bad(path, "bad field name '" + d.name + "'");
        for (size_t j = 0; j < i; ++j)
            if (SameText(d.name, defs[j].name)) Bad(path, "field " + d.name + " appears twice");
        char letter;
        int width;
        switch (d.type) {
        case FieldType::String:
            // Level 7 readers take one length byte and at most 254 bytes of
            // text; wider text goes to the memo file, as dBase keeps it.
            if (d.size > kMaxCharWidth) {
                // The record holds just a block number of ten digits; the text itself lives in the
                // memo file.
                letter = 'M';
                width = 10;
                memo = true;
            } else {
                letter = 'C';
                width = d.size;
            }
            break;
        case FieldType::Smallint:
        case FieldType::Integer: letter = 'I'; width = 4; break;
        case FieldType::AutoInc: letter = '+'; width = 4; break;
        case FieldType::Float: letter = 'O'; width = 8; break;
        case FieldType::Date: letter = 'D'; width = 8; break;
        case FieldType::DateTime: letter = '@'; width = 8; break;
        case FieldType::Boolean: letter = 'L'; width = 1; break;
        // Bad does not return, so letter and width are set whenever the code below runs.
        default: Bad(path, "field " + d.name + " has a type the engine cannot create");
        }
        if (width < 1) Bad(path, "field " + d.name + " has the bad width " + std::to_string(width));
        char* desc = out.data() + kHeaderSize + kDescriptorSize * i;
        std::memcpy(desc, d.name.data(), d.name.size());
        desc[32] = letter;
        desc[33] = static_cast<char>(width);
        // The counter starts at 1 and is little-endian, unlike the field's values in the records,
        // which EncodeLong writes with the high byte first.
        if (letter == '+') WriteLE32(desc + kAutoIncOffset, 1);
        recordLength += width;
    }
    if (recordLength > 0xFFFF) Bad(path, "the record is longer than 65535 bytes");
    out[0] = static_cast<char>(memo ? kVersionWithMemo : kVersion);
    // The date of the last update is set by the caller.
    WriteLE32(out.data() + 4, 0);
    // Written byte by byte, so the file does not depend on the machine's byte order.
    out[8] = static_cast<char>(headerLength & 0xFF);
    out[9] = static_cast<char>(headerLength >> 8);
    out[10] = static_cast<char>(recordLength & 0xFF);
    out[11] = static_cast<char>(recordLength >> 8);
    // Code page 1257 (Baltic, Windows) by its language driver id; the
    // driver name stays zero-filled.
    out[29] = static_cast<char>(kLanguageDriverCp1257);
    out[headerLength - 1] = kEndOfHeader;
    out[headerLength] = kEndOfFile;
    return out;
}

// Must use the same condition as BuildEmptyFile, or a table would have memo fields without a memo
// file, or the reverse.
bool NeedsMemo(const std::vector<FieldDef>& defs) {
    for (const FieldDef& d : defs)
        if (d.type == FieldType::String && d.size > kMaxCharWidth) return true;
    return false;
}

// The header fills one whole block, number 0, so the first free block is 1. That leaves 0 to mean
// "no memo" in a record. A base name longer than 8 bytes is cut.
std::vector<char> BuildEmptyMemo(const std::string& baseName) {
    std::vector<char> out(kMemoBlock, 0);
    WriteLE32(out.data(), 1);   // the next free block
    std::memcpy(out.data() + 8, baseName.data(), std::min<size_t>(baseName.size(), 8));
    out[20] = static_cast<char>(kMemoBlock & 0xFF);
    out[21] = static_cast<char>(kMemoBlock >> 8);
    return out;
}

// Wraps the text in an 8-byte head and pads with zeros to whole blocks. With blocks of 512, a text
// of 505 bytes uses 513 and takes 1024. `blockLength` must not be 0.
std::vector<char> BuildMemoBlocks(const std::string& text, uint32_t blockLength) {
    const size_t used = 8 + text.size();
    std::vector<char> out((used + blockLength - 1) / blockLength * blockLength, 0);
    out[0] = out[1] = static_cast<char>(0xFF);
    out[2] = 0x08;
    // The stored length counts the 8-byte head as well, so a reader has to subtract it to get the
    // text's length.
    WriteLE32(out.data() + 4, static_cast<uint32_t>(used));
    std::memcpy(out.data() + 8, text.data(), text.size());
    return out;
}

// True for a usable block number, as "0000000012" gives 12. Blanks, zero and text with other
// characters give false, and then `block` has no meaning: "12x" leaves 12 in it.
bool ReadMemoNumber(const char* raw, uint32_t& block) {
    std::string_view t = TrimmedText(raw, 10);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    block = 0;
    if (t.empty()) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), block);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && block > 0;
}

void WriteMemoNumber(uint32_t block, char* raw) {
    char buf[16];
    // Ten digits hold the largest 32-bit number, 4294967295. The buffer has room for the closing
    // zero, which is not copied into the record.
    std::snprintf(buf, sizeof buf, "%010u", block);
    std::memcpy(raw, buf, 10);
}

// Fills a record with the null pattern of each type, the same patterns IsNullField looks for.
// `record` must have recordLength bytes.
void BlankRecord(const Layout& layout, char* record) {
    record[0] = kLive;
    for (const FieldInfo& f : layout.fields) {
        bool binary = f.dbfType == 'I' || f.dbfType == '+' || f.dbfType == 'O' || f.dbfType == '@';
        std::memset(record + f.offset, binary ? 0 : ' ', f.width);
    }
}

// The sign bit is stored flipped, with the high byte first: 1 is 80 00 00 01 and -1 is 7F FF FF
// FF. Compared as unsigned bytes, the values then sort like the numbers.
int32_t DecodeLong(const char* raw) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(raw[0])) << 24 |
                 static_cast<uint32_t>(static_cast<unsigned char>(raw[1])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(raw[2])) << 8 |
                 static_cast<uint32_t>(static_cast<unsigned char>(raw[3]));
    return static_cast<int32_t>(v ^ 0x80000000u);
}

void EncodeLong(int32_t value, char* raw) {
    uint32_t v = static_cast<uint32_t>(value) ^ 0x80000000u;
    raw[0] = static_cast<char>(v >> 24);
    raw[1] = static_cast<char>(v >> 16);
    raw[2] = static_cast<char>(v >> 8);
    raw[3] = static_cast<char>(v);
}

// Works on the raw bytes without building a Variant. Character and memo fields are not reported as
// null here; for a memo the block number decides.
bool IsNullField(const FieldInfo& f, const char* raw) {
    switch (f.dbfType) {
    case 'I':
    case '+': return AllZero(raw, 4);
    case 'O':
    case '@': return AllZero(raw, 8);
    case 'D': return AllBlank(raw, 8);
    // strchr also finds the closing zero of its list, so a zero byte would pass as a letter
    // without the second test.
    case 'L': return !std::strchr("TtYyFfNn", raw[0]) || raw[0] == 0;
    case 'N':
    case 'F': {
        double d;
        // A text that is not a number counts as null, just as DecodeField returns an empty value
        // for it.
        return !ParseNumber(raw, f.width, d);
    }
    default: return false;
    }
}

// `raw` points at the field itself, not at the record. Damaged dates, logicals and numbers come
// back as an empty value; the one case that raises is a memo, whose text is not in the record.
Variant DecodeField(const FieldInfo& f, const char* raw) {
    switch (f.dbfType) {
    case 'C': return Variant(std::string(TrimmedText(raw, f.width)));
    case 'M': throw EDbfError("field " + f.name + ": a memo is read through its table");
    case 'I':
    case '+':
        if (AllZero(raw, 4)) return {};
        return Variant(DecodeLong(raw));
    case 'O': {
        if (AllZero(raw, 8)) return {};
        uint64_t bits = ReadBE64(raw);
        // Undoes the sortable form: a set top bit marks a positive number and is cleared, while a
        // negative one was stored with its bits inverted. BF F0 followed by six zero bytes becomes
        // 3F F0 and so on, which is 1.0.
        bits = (bits & 0x8000000000000000ull) ? bits & 0x7FFFFFFFFFFFFFFFull : ~bits;
        double d;
        std::memcpy(&d, &bits, 8);
        return Variant(d);
    }
    case '@': {
        if (AllZero(raw, 8)) return {};
        uint64_t bits = ReadBE64(raw);
        double ms;
        // Unlike an 'O' field, a timestamp is a plain double with its bits unchanged. EncodeField
        // writes positive counts here, and those already sort by their bytes.
        std::memcpy(&ms, &bits, 8);
        if (!std::isfinite(ms)) return {};
        int64_t total = std::llround(ms);
        int64_t day = total / kMsPerDay;
        int64_t msOfDay = total % kMsPerDay;
        // Division rounds toward zero, so a negative count needs correcting: -1 ms gives day 0 and
        // rest -1, which becomes day -1 and 86399999 ms.
        if (msOfDay < 0) {
            msOfDay += kMsPerDay;
            --day;
        }
        // Day 719163 of the stamp less 693594 is 25569, which is 01.01.1970.
        return Variant::DateTime(JoinDateTime(day - kTimestampDayOffset, msOfDay));
    }
    case 'D': {
        if (AllBlank(raw, 8)) return {};
        int y = 0, m = 0, d = 0;
        // from_chars stops at the first character that does not fit and accepts a minus, so the
        // digits are checked beforehand.
        for (int i = 0; i < 8; ++i)
            if (raw[i] < '0' || raw[i] > '9') return {};
        std::from_chars(raw, raw + 4, y);
        std::from_chars(raw + 4, raw + 6, m);
        std::from_chars(raw + 6, raw + 8, d);
        if (!IsValidCivil(y, m, d)) return {};
        return Variant::DateTime(static_cast<double>(DaysFromCivil(y, m, d)));
    }
    case 'L':
        if (std::strchr("TtYy", raw[0]) && raw[0]) return Variant(true);
        if (std::strchr("FfNn", raw[0]) && raw[0]) return Variant(false);
        return {};
    case 'N':
    case 'F': {
        double d;
        if (!ParseNumber(raw, f.width, d)) return {};
        if (f.type == FieldType::Integer) {
            // At most nine digits by the field's width; the check keeps the
            // conversion defined whatever the descriptor says.
            if (!(d > -2147483648.0 && d < 2147483648.0)) return {};
            return Variant(static_cast<int64_t>(d));
        }
        return Variant(d);
    }
    }
    return {};
}

// Writes exactly the field's width at `raw`. Out-of-range values raise EDbfError instead of being
// bent to fit, which ProbeKey uses to learn that no stored value can match; character texts are
// cut.
void EncodeField(const FieldInfo& f, const Variant& v, char* raw, const std::string& table) {
    auto outOfRange = [&]() {
        throw EDbfError(table + ": the value " + v.AsString() + " does not fit the field " + f.name);
    };
    switch (f.dbfType) {
    case 'C': {
        std::string s = v.AsString();
        size_t n = std::min<size_t>(s.size(), f.width);   // longer texts are cut, as typed fields do
        std::memcpy(raw, s.data(), n);
        std::memset(raw + n, ' ', f.width - n);
        return;
    }
    case 'I':
    case '+': {
        if (v.IsNull()) {
            std::memset(raw, 0, 4);
            return;
        }
        int64_t i = v.AsInt64();
        // The smallest long encodes as four zero bytes, which read as null.
        if (i <= INT32_MIN || i > INT32_MAX) outOfRange();
        EncodeLong(static_cast<int32_t>(i), raw);
        return;
    }
    case 'O': {
        if (v.IsNull()) {
            std::memset(raw, 0, 8);
            return;
        }
        double d = v.AsFloat();
        // Negative zero compares equal to 0 and is replaced by the positive one. Otherwise two
        // equal values would have different bytes and so different keys.
        if (d == 0) d = 0;  // no negative zero on disk
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        // Makes the bytes sort like the numbers: positive values get the top bit, so they come
        // after the negative ones, whose inverted bits put the largest magnitude first. 1.0 goes
        // from 3F F0 to BF F0.
        bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
        WriteBE64(raw, bits);
        return;
    }
    case '@': {
        if (v.IsNull()) {
            std::memset(raw, 0, 8);
            return;
        }
        int64_t days, ms;
        SplitDateTime(v.AsDateTime(), days, ms);
        int64_t stampDay = days + kTimestampDayOffset;
        if (stampDay < 1 || stampDay > 3652059) outOfRange();   // 01.01.0001 .. 31.12.9999
        // The largest count is about 3.2e14 ms, far below 2^53, so the double holds each
        // millisecond exactly.
        double total = static_cast<double>(stampDay * kMsPerDay + ms);
        uint64_t bits;
        std::memcpy(&bits, &total, 8);
        WriteBE64(raw, bits);
        return;
    }
    case 'D': {
        if (v.IsNull()) {
            std::memset(raw, ' ', 8);
            return;
        }
        int64_t days, ms;
        // The time of day is split off and dropped; the field has room for the date alone.
        SplitDateTime(v.AsDateTime(), days, ms);
        CivilDate c = CivilFromDays(days);
        if (c.year < 1 || c.year > 9999) outOfRange();
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.year, c.month, c.day);
        std::memcpy(raw, buf, 8);
        return;
    }
    case 'L':
        raw[0] = v.IsNull() ? ' ' : (v.AsBool() ? 'T' : 'F');
        return;
    case 'N':
    case 'F': {
        if (v.IsNull()) {
            std::memset(raw, ' ', f.width);
            return;
        }
        double d = v.AsFloat();
        // Caps the whole part at 33 digits. With at most 31 decimals, a point and a sign, the text
        // stays within the 80 bytes of the buffer.
        if (!std::isfinite(d) || std::fabs(d) >= 1e33) outOfRange();
        if (d == 0) d = 0;
        char buf[80];
        // to_chars writes a point whatever the locale, which is what ParseNumber expects. The
        // value is rounded to the field's decimals.
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, f.decimals);
        if (r.ec != std::errc()) outOfRange();
        const int n = static_cast<int>(r.ptr - buf);
        if (n > f.width) outOfRange();
        // Numbers stand at the right: 3.5 in a field of width 8 with 2 decimals becomes four
        // blanks and "3.50".
        std::memset(raw, ' ', f.width - n);
        std::memcpy(raw + f.width - n, buf, n);
        return;
    }
    }
    if (f.dbfType == 'M') throw EDbfError(table + ": a memo is written through its table");
    throw EDbfError(table + ": field " + f.name + " cannot be written");
}

// N and F keys are one flag byte and the 8 bytes of a double, whatever the width of the text.
int KeyWidth(const FieldInfo& f) {
    switch (f.dbfType) {
    case 'N':
    case 'F': return 9;
    default: return f.width;
    }
}

// Brings different spellings of one value to the same bytes, so keys can be compared without
// decoding. `key` must have KeyWidth(f) bytes.
void MakeKey(const FieldInfo& f, const char* raw, char* key) {
    switch (f.dbfType) {
    case 'C':
        // Trailing blanks do not count; other tools pad with zero bytes.
        for (int i = 0; i < f.width; ++i) key[i] = raw[i] == 0 ? ' ' : raw[i];
        return;
    case 'L':
        key[0] = std::strchr("TtYy", raw[0]) && raw[0] ? 'T' : std::strchr("FfNn", raw[0]) && raw[0] ? 'F' : ' ';
        return;
    case 'D':
        if (AllBlank(raw, 8)) {
            std::memset(key, ' ', 8);
            return;
        }
        std::memcpy(key, raw, 8);
        return;
    case 'N':
    case 'F': {
        double d;
        // Null stays nine zero bytes, while the number 0 has 1 in front, so the two differ. The
        // double is copied in the machine's own byte order: such a key tells equal from unequal
        // but does not sort by value.
        std::memset(key, 0, 9);
        if (ParseNumber(raw, f.width, d)) {
            if (d == 0) d = 0;
            key[0] = 1;
            std::memcpy(key + 1, &d, 8);
        }
        return;
    }
    // The binary types are stored in sortable form already, so their bytes serve as the key.
    default: std::memcpy(key, raw, f.width); return;
    }
}

// Builds the key for a searched value so that it matches MakeKey byte for byte. False means that
// no record can hold the value, and `key` is then not to be used.
bool ProbeKey(const FieldInfo& f, const Variant& value, std::string& key, const std::string& table) {
    if (f.dbfType == 'M') throw EDbfError(table + ": the memo field " + f.name + " cannot be searched");
    std::vector<char> raw(f.width);
    if (f.dbfType == 'C' && !value.IsNull()) {
        std::string s = value.AsString();
        // EncodeField would cut a long text, and "abcdef" would then find "abcde" in a field of
        // width 5. Trailing blanks do not count, so they are left out of the length.
        size_t n = s.size();
        while (n > 0 && s[n - 1] == ' ') --n;
        if (n > static_cast<size_t>(f.width)) return false;
    }
    if ((f.dbfType == 'N' || f.dbfType == 'F') && !value.IsNull()) {
        // Compare by value, not by the text the field's width would give.
        double d = value.AsFloat();
        // Encoding would round: 1.5 in a field without decimals becomes "2" and would find records
        // holding 2. The key is therefore made from the value itself, in the layout MakeKey uses,
        // with the same change of negative zero.
        if (d == 0) d = 0;
        key.assign(9, 0);
        key[0] = 1;
        std::memcpy(key.data() + 1, &d, 8);
        return true;
    }
    try {
        EncodeField(f, value, raw.data(), table);
    } catch (const EDbfError&) {
        return false;   // out of the field's range: nothing stored can equal it
    }
    key.resize(KeyWidth(f));
    // Passing the encoded field through MakeKey keeps a single rule for how stored and searched
    // values are brought to one form.
    MakeKey(f, raw.data(), key.data());
    return true;
}

}  // namespace platform::dbf
