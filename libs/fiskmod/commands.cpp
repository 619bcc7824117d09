/*
 * Turns a command's argument text into request bytes and its reply bytes back into comma-separated
 * text, driven by constant tables. A caller gets a row from FindCommand and hands it to
 * EncodeRequest, then to ParseReply. Both walk the row's packed field types five bits at a time
 * from the low end, until a zero type ends the list. When a reply reports a failure, ParseReply
 * turns the device status into an error code through MapDeviceStatus, and ErrorText gives the
 * wording for such a code. The functions share no state that changes, only the tables.
 */
#include "libs/fiskmod/commands.h"

#include <array>
#include <cstdio>
#include <utility>

namespace fiskmod {
namespace {

using M = StatusMap;

// Field types of requests (what the argument text becomes) ...
enum RequestField : std::uint32_t {
    // A type must lie between 1 and 31: Fields gives each one five bits, and 0 ends the list.
    kReqNumber16 = 1,      // decimal text, 2 bytes little-endian
    kReqText = 2,          // the characters, no terminator
    kReqHex = 3,           // hex text, two digits a byte, high nibble first
    kReqZero = 5,          // one byte 0, takes no argument
    kReqNumber8 = 8,       // decimal text, 1 byte
    kReqOne = 9,           // one byte 1, takes no argument
    kReqText32 = 11,       // characters zero-padded to 32 bytes
    kReqHexPad8 = 12,      // hex, zero-padded to a multiple of 8 bytes
    kReqNumber24 = 13,     // decimal text, 3 bytes little-endian
    kReqHexPad32 = 14,     // hex, zero-padded to a multiple of 32 bytes
};

// ... and of replies (what the payload bytes become).
enum ReplyField : std::uint32_t {
    // Numbered apart from the request types, so one value may mean different things in a command's
    // two lists. The number types are little-endian.
    kRepNumber16 = 1,
    kRepText = 2,          // characters up to a zero byte or the end
    kRepHex = 3,           // every remaining byte as hex
    kRepStatus = 6,        // 'Z', or a failure byte and the device status
    kRepSkip2 = 7,
    kRepNumber8 = 8,
    kRepSkip1 = 10,
    kRepNumber24 = 13,
    kRepTestResult = 15,   // 'Z', or a failure byte and 16-bit numbers
    kRepRecord = 16,       // the stored record as hex
    kRepFiscalStatus = 17, // like kRepStatus; device status 0 marks the end
};

// The rows stand in the module's order; several names share a command byte.
constexpr std::array<Command, 24> kCommands{{
    {0, "TEST", 0x10, 0, Fields(kRepTestResult), M::None, 20000},
    {1, "UTIL", 0x11, 0, Fields(kRepStatus, kRepNumber16), M::U, 20000},
    {2, "WRITE_SERIAL_NUMBER", 0x06, Fields(kReqText32), Fields(kRepStatus), M::S, 2000},
    {3, "READ_VERSION", 0x0A, 0, Fields(kRepText), M::None, 2000},
    {4, "WRITE_INIT", 0x0B, 0, Fields(kRepStatus), M::A, 2000},
    {5, "READ_BLOCK", 0x0D, Fields(kReqNumber24), Fields(kRepStatus, kRepHex), M::A, 2000},
    {12, "READ_FISCAL", 0x03, Fields(kReqNumber16), Fields(kRepFiscalStatus, kRepNumber16, kRepHex), M::F, 2000},
    {6, "WRITE_BLOCK", 0x0C, Fields(kReqNumber24, kReqHex), 0, M::B, 2000},
    {6, "WRITE_FISCAL", 0x0C, Fields(kReqNumber24, kReqHex), 0, M::B, 2000},
    {14, "READ_EEPROM_ADDRESS", 0x0F, Fields(kReqNumber16), Fields(kRepStatus, kRepHex), M::A, 2000},
    {17, "WRITE_EEPROM_ADDRESS", 0x0E, Fields(kReqNumber16, kReqHexPad32), Fields(kRepStatus), M::B, 2000},
    {19, "READ_Z_KOL", 0x01, 0, Fields(kRepNumber16), M::None, 2000},
    {19, "READ_BLOCKS", 0x01, 0, Fields(kRepNumber16), M::None, 2000},
    {20, "READ_Z_STAY", 0x02, 0, Fields(kRepNumber16), M::None, 2000},
    {10, "WRITE_Z", 0x09, Fields(kReqHex), Fields(kRepStatus), M::W, 2000},
    {11, "READ_Z", 0x03, Fields(kReqZero, kReqZero), Fields(kRepStatus, kRepSkip2, kRepHex), M::R, 2000},
    {12, "READ_Z_ON_NUMBER", 0x03, Fields(kReqNumber16), Fields(kRepStatus, kRepNumber16, kRepHex), M::R, 2000},
    {16, "READ_X_DATA", 0x04, Fields(kReqNumber8), Fields(kRepSkip1, kRepRecord), M::None, 2000},
    {13, "READ_SERIAL_NUMBER", 0x00, 0, Fields(kRepText), M::None, 2000},
    {7, "READ_EEPROM", 0x05, Fields(kReqNumber8, kReqOne), Fields(kRepNumber8, kRepSkip1, kRepHex), M::None, 2000},
    {8, "READ_EEPROM_BLOCKS", 0x05, Fields(kReqNumber8, kReqNumber8), Fields(kRepNumber8, kRepSkip1, kRepHex), M::None, 2000},
    {15, "READ_X", 0x04, Fields(kReqZero), Fields(kRepSkip1, kRepRecord), M::None, 2000},
    {9, "WRITE_EEPROM", 0x08, Fields(kReqNumber8, kReqHexPad8), 0, M::None, 2000},
    {18, "WRITE_X", 0x07, Fields(kReqZero, kReqHex), Fields(kRepStatus), M::X, 2000},
}};

// One row translates one status byte under one map. The same byte may mean different things under
// different maps: status 1 is 504 under S but 207 under A.
struct StatusPair {
    StatusMap map;
    int deviceStatus;
    int code;
};

// Map F has no row for status 0 because ParseReply treats that status as the end of the records
// before it consults this table.
constexpr StatusPair kStatusPairs[] = {
    {M::S, 0, 503}, {M::S, 1, 504}, {M::S, 2, 207}, {M::S, 3, 505},
    {M::X, 0, 2},   {M::X, 1, 208},
    {M::A, 0, 503}, {M::A, 1, 207},
    {M::R, 0, 11},  {M::R, 1, 207},
    {M::F, 1, 207},
    {M::W, 0, 207}, {M::W, 1, 511}, {M::W, 2, 205},
    {M::B, 0, 503}, {M::B, 1, 207}, {M::B, 2, 505},
    {M::U, 0, 503},
};

// Rows need not be sorted, since ErrorText searches them linearly. Codes without a row, such as
// 906, 907, 914 and 999, come out as "Unknown Error".
constexpr std::pair<int, const char*> kErrorTexts[] = {
    {0, "OK"},
    {1, "X NOT FOUND"},
    {2, "X TOO LONG"},
    {11, "Z NOT FOUND"},
    {12, "Z TOO LONG"},
    {208, "EEPROM ERROR"},
    {299, "ERROR EXECUTE COMMAND"},
    {201, "UNKNOWN COMMAND"},
    {202, "COMMAND MISSING"},
    {203, "BAD PARAMETER"},
    {204, "BLOCK OUT OF RANGE"},
    {205, "OUT OF FISCAL SPACE"},
    {206, "OUT OF EEPROM SPACE"},
    {207, "ILLEGAL REQUEST FORMAT"},
    {301, "VERSION CONFLICT"},
    {303, "BAD NUMBER"},
    {351, "EEPROM OUT OF RANGE"},
    {401, "TRANSFER ERROR"},
    {451, "ERROR TEST"},
    {901, "INSUFFICIENT RESOURCES"},
    {902, "ERROR OPEN FISCAL UNIT"},
    {903, "ERROR OPEN INPUT FILE"},
    {904, "ERROR OPEN OUTPUT FILE"},
    {905, "ERROR WRITE OUTPUT FILE"},
    {504, "FIELD NOT EMPTY"},
    {505, "WRITE ERROR"},
    {503, "NO JUMPER"},
    {511, "ERROR EEPROM WHILE WRITE Z"},
};

// Changes only a to z, whatever the locale; other bytes pass through unchanged.
char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Leading blanks, an optional sign and the leading digits, as a 32-bit
// number that wraps rather than overflows; anything else ends the number.
std::uint32_t DecimalValue(std::string_view text)
{
    // Never fails: empty text, or text without leading digits, gives 0, and "12a4" gives 12.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    // Unsigned subtraction gives the two's complement pattern, so "-1" becomes 0xFFFFFFFF and a
    // two-byte field then holds FF FF.
    return negative ? 0u - value : value;
}

// A character that is not a hex digit counts as 0.
std::uint8_t HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

// Writes the low width bytes, lowest first, and drops higher bits without a report: 300 (0x12C) is
// 2C 01 at width 2 but just 2C at width 1. The width must not exceed 4, or the shift would reach
// the size of the value.
void AppendNumber(std::vector<std::uint8_t>& out, std::string_view text, int width)
{
    std::uint32_t value = DecimalValue(text);
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Returns the number of bytes appended.
std::size_t AppendHex(std::vector<std::uint8_t>& out, std::string_view text)
{
    std::size_t start = out.size();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint8_t high = HexDigit(text[i]);
        // With an odd number of digits the last one becomes the high nibble: "ABC" gives AB C0.
        std::uint8_t low = i + 1 < text.size() ? HexDigit(text[i + 1]) : 0;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out.size() - start;
}

// The count covers the field alone, not the whole buffer, so bytes of earlier fields don't affect
// the padding. Five bytes with a multiple of 8 get three zeros; an empty field gets none.
void PadTo(std::vector<std::uint8_t>& out, std::size_t written, std::size_t multiple)
{
    while (written % multiple != 0) {
        out.push_back(0);
        ++written;
    }
}

// The inverse of AppendHex, with upper-case digits and the high nibble first: 0x3A becomes "3A". A
// size of 0 appends nothing.
void AppendHexText(std::string& text, const std::uint8_t* data, int size)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
}

}  // namespace

// The result points into the constant table, so it stays valid and must not be freed. Only the
// caller's letters are raised to upper case, which means names in the table must be written in
// upper case to be found.
const Command* FindCommand(std::string_view name)
{
    for (const Command& command : kCommands) {
        std::string_view candidate = command.name;
        // Equal lengths rule out prefix matches, such as READ_X against READ_X_DATA, and keep the
        // index below inside both names.
        if (candidate.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = AsciiUpper(name[i]) == candidate[i];
        if (same)
            return &command;
    }
    return nullptr;
}

// Only -1 selects the default; other values are returned as they stand.
int TimeoutMs(const Command& command)
{
    return command.timeoutMs == -1 ? 2000 : command.timeoutMs;
}

int MapDeviceStatus(StatusMap map, int deviceStatus)
{
    // A command without a map gets the general code 299 whatever the status; a map that lacks the
    // status gives 999 instead.
    if (map == StatusMap::None)
        return kErrorExecuteCommand;
    for (const StatusPair& pair : kStatusPairs)
        if (pair.map == map && pair.deviceStatus == deviceStatus)
            return pair.code;
    return kUnmappedDeviceStatus;
}

const char* ErrorText(int code)
{
    for (auto it = std::rbegin(kErrorTexts); it != std::rend(kErrorTexts); ++it)
        if (it->first == code)
            return it->second;
    return "Unknown Error";
}

// Reports no errors: a missing argument counts as empty text, hence 0 for a number and no bytes
// for hex, and surplus arguments are ignored. For WRITE_BLOCK, "256,0A1" becomes 00 01 00 for the
// 24-bit number and 0A 10 for the hex.
void EncodeRequest(const Command& command, std::string_view arguments, std::vector<std::uint8_t>& out)
{
    std::size_t next = 0;   // start of the next argument; npos when none is left
    auto take = [&]() -> std::string_view {
        if (next == std::string_view::npos || next > arguments.size())
            return {};
        std::size_t comma = arguments.find(',', next);
        // The last field runs to the end of the text. With "5,AB" the first call yields "5" and
        // moves next to 2; the second yields "AB" and sets npos, so later calls yield empty text.
        std::string_view field = arguments.substr(next, comma == std::string_view::npos ? comma : comma - next);
        next = comma == std::string_view::npos ? comma : comma + 1;
        return field;
    };

    // For WRITE_BLOCK the packed value is 13 + 3 * 32 = 109: the low five bits give 13, the shift
    // leaves 3, and the next shift leaves 0, which stops the loop.
    for (std::uint32_t fields = command.request; (fields & 31) != 0; fields >>= 5) {
        switch (fields & 31) {
        case kReqNumber16:
            AppendNumber(out, take(), 2);
            break;
        case kReqNumber8:
            AppendNumber(out, take(), 1);
            break;
        case kReqNumber24:
            AppendNumber(out, take(), 3);
            break;
        case kReqText: {
            std::string_view text = take();
            out.insert(out.end(), text.begin(), text.end());
            break;
        }
        case kReqHex:
            AppendHex(out, take());
            break;
        // The constant types don't call take, so the argument stays for the next field: in WRITE_X
        // the first argument goes to the hex field after this zero.
        case kReqZero:
            out.push_back(0);
            break;
        case kReqOne:
            out.push_back(1);
            break;
        case kReqText32: {
            std::string_view text = take();
            out.insert(out.end(), text.begin(), text.end());
            for (std::size_t n = text.size(); n < 32; ++n)
                out.push_back(0);
            break;
        }
        case kReqHexPad8:
            // AppendHex runs first and returns the length of this field, which PadTo then rounds
            // up: "010203" gives three bytes and five zeros.
            PadTo(out, AppendHex(out, take()), 8);
            break;
        case kReqHexPad32:
            PadTo(out, AppendHex(out, take()), 32);
            break;
        default:
            break;
        }
    }
}

// Fields are appended as they are read, so text may already hold some of them when an error code
// is returned. Bytes left over after the last field are ignored.
int ParseReply(const Command& command, const std::uint8_t* payload, int size, bool echo, std::string& text)
{
    bool first = !echo;   // without echo the first text has no comma before it
    auto add = [&](std::string_view field) {
        if (!first)
            text += ',';
        first = false;
        text += field;
    };
    auto addNumber = [&](std::uint32_t value) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%u", value);
        add(digits);
    };
    // A reply that ends inside a field of fixed width was damaged on the way.
    int pos = 0;
    // Must be asked before number, which reads the payload without checking bounds. Both lambdas
    // work on the same pos.
    auto have = [&](int n) { return size - pos >= n; };
    auto number = [&](int width) {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= static_cast<std::uint32_t>(payload[pos + i]) << (8 * i);
        pos += width;
        return value;
    };

    for (std::uint32_t fields = command.reply; (fields & 31) != 0; fields >>= 5) {
        switch (fields & 31) {
        case kRepNumber16:
        case kRepNumber8:
        case kRepNumber24: {
            int width = (fields & 31) == kRepNumber16 ? 2 : (fields & 31) == kRepNumber8 ? 1 : 3;
            if (!have(width))
                return kTransferError;
            addNumber(number(width));
            break;
        }
        case kRepText: {
            // A missing terminator is accepted, and an empty payload gives an empty field rather
            // than an error.
            int start = pos;
            while (pos < size && payload[pos] != 0)
                ++pos;
            add(std::string_view(reinterpret_cast<const char*>(payload + start), static_cast<std::size_t>(pos - start)));
            // Steps over the zero byte so that a following field starts behind it.
            if (pos < size)
                ++pos;
            break;
        }
        case kRepHex: {
            std::string hex;
            AppendHexText(hex, payload + pos, size - pos);
            add(hex);
            // Hex takes all that remains, so it has to be the last field of a layout that needs
            // further bytes.
            pos = size;
            break;
        }
        case kRepStatus:
        case kRepFiscalStatus: {
            if (!have(1))
                return kTransferError;
            // Success adds no text of its own; parsing goes on with the fields behind it.
            if (payload[pos] == 'Z') {
                ++pos;
                break;
            }
            if (!have(2))
                return kTransferError;
            int deviceStatus = payload[pos + 1];
            if ((fields & 31) == kRepFiscalStatus && deviceStatus == 0) {
                // No further record: an empty field and FF mark the end.
                add("");
                // Without echo the text becomes ",FF", because the empty field takes the first
                // place and the comma belongs to FF.
                add("FF");
                return kOk;
            }
            // A failure ends the walk whatever fields are left. For READ_Z, status 0 maps to 11,
            // "Z NOT FOUND".
            return MapDeviceStatus(command.map, deviceStatus);
        }
        case kRepSkip2:
            if (!have(2))
                return kTransferError;
            pos += 2;
            break;
        case kRepSkip1:
            if (!have(1))
                return kTransferError;
            pos += 1;
            break;
        case kRepTestResult:
            if (!have(1))
                return kTransferError;
            // The flag byte is consumed either way, so the numbers start right behind it.
            if (payload[pos++] == 'Z')
                break;
            // An even remainder guarantees that each two-byte read in the loop stays inside the
            // payload.
            if ((size - pos) % 2 != 0)
                return kTransferError;
            // A failed test still returns kOk, and the numbers in the text carry the outcome: 05
            // 00 01 01 reads as "5,257".
            while (pos < size)
                addNumber(number(2));
            break;
        case kRepRecord: {
            // Only READ_X demands the leading 0xBE; READ_X_DATA shares this type and accepts any
            // bytes, even none. The marker is checked but not consumed, so the hex text begins
            // with BE.
            if (command.number == kReadXNumber && (!have(1) || payload[pos] != 0xBE))
                return kXNotFound;
            std::string hex;
            AppendHexText(hex, payload + pos, size - pos);
            add(hex);
            pos = size;
            break;
        }
        default:
            break;
        }
    }
    return kOk;
}

}  // namespace fiskmod
