#pragma once
// The module's command set: names, command bytes, the layouts of request
// arguments and reply payloads, the maps from device status to error code
// and the error texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fiskmod {

// Results of a request. 0 is success; the rest are the codes callers see.
enum Status : int {
    kOk = 0,
    kXNotFound = 1,
    kIllegalRequestFormat = 207,
    kErrorExecuteCommand = 299,
    kUnknownCommand = 201,
    kTransferError = 401,
    kErrorOpenFiscalUnit = 902,
    kRequestTooLong = 906,
    kReplyDoesNotFit = 907,
    kOnlineExportMissing = 914,
    kUnmappedDeviceStatus = 999,
};

enum class StatusMap { None, S, X, A, R, F, W, B, U };

struct Command {
    int number;
    const char* name;
    std::uint8_t code;         // command byte of the packet
    std::uint32_t request;     // request field types, 5 bits each, first lowest
    std::uint32_t reply;       // reply field types, packed the same way
    StatusMap map;
    int timeoutMs;             // -1 means the default of 2000 ms
};

constexpr std::uint32_t Fields(std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0)
{
    return a | (b << 5) | (c << 10);
}

// The number of "READ_X", whose reply must hold a record.
constexpr int kReadXNumber = 15;

// Payload bytes that fit a packet: 4096 less the 5-byte head and 2-byte tail.
constexpr int kPacketBufferSize = 4096;
constexpr int kMaxPayload = kPacketBufferSize - 7;

// The table, found by name without regard to letter case. Null when unknown.
const Command* FindCommand(std::string_view name);
int TimeoutMs(const Command& command);

// Device status byte to error code through the command's map.
int MapDeviceStatus(StatusMap map, int deviceStatus);

// The error text of a code; "Unknown Error" when it has none.
const char* ErrorText(int code);

// Appends the request payload of the command built from the argument text
// (the request after its first comma).
void EncodeRequest(const Command& command, std::string_view arguments, std::vector<std::uint8_t>& payload);

// Walks the reply payload by the command's reply fields and appends their
// texts to text. Returns 0, or the error code at the first failure (the
// caller then drops the text).
int ParseReply(const Command& command, const std::uint8_t* payload, int size, bool echo, std::string& text);

}  // namespace fiskmod
