/*
 * Asks a scale on a COM port for its weight. The settings text picks the port and speed,
 * Initialize opens the line with 8 data bits, no parity and no flow control, and QueryWeight runs
 * the ENQ/ACK/DC1 exchange on it. Without an open port a query fails at once. The returned pointer
 * leads into the object's own buffer, which the next successful query overwrites.
 */
#include "libs/weighlink/scales.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace Weighlink {
namespace {

int32_t LeadingInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t value = 0;
    // Capped at INT32_MAX + 1, one more than a positive result may hold, so that a long negative
    // text can still reach INT32_MIN: "-9999999999" gives -2147483648, "9999999999" gives
    // 2147483647.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (s[i] - '0'), int64_t(INT32_MAX) + 1);
    value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
    return static_cast<int32_t>(value);
}

// Gaps longer than this between the bytes of an answer end the read.
constexpr int kReadIntervalMs = 300;
constexpr int kReadTotalBaseMs = 500;   // plus 1 ms a byte
constexpr int kWritePerByteMs = 10;     // plus the write time-out

}  // namespace

ScaleSettings ParseScaleSettings(std::string_view text) {
    ScaleSettings s;
    for (int piece = 1; piece <= 4; ++piece) {
        size_t comma = text.find(',');
        int32_t value = LeadingInteger(text.substr(0, comma));
        switch (piece) {
        case 1: s.first = value; break;
        case 2: s.port = value; break;
        case 3: if (value > 0) s.baud = value; break;
        case 4: if (value > 0) s.writeTimeoutMs = value; break;
        }
        // Must come before remove_prefix: npos + 1 wraps to 0, so the last piece would be read
        // again for the next setting. With "1,3" the 3 would also become the baud rate.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return s;
}

void TScales::Initialize(std::string_view settings) {
    port_.Close();
    settings_ = ParseScaleSettings(settings);
    if (settings_.port <= 0 || !port_.OpenCom(settings_.port)) return;
    platform::SerialSettings line;
    line.baudRate = settings_.baud;
    line.dataBits = 8;
    line.parity = platform::Parity::None;
    line.stopBits = 1;
    line.rtsCtsFlow = false;
    line.xonXoff = false;
    line.dtr = false;
    line.rts = false;
    port_.Configure(line);
}

bool TScales::WriteByte(uint8_t byte) {
    return port_.Write(&byte, 1, kWritePerByteMs + settings_.writeTimeoutMs).Complete();
}

// Reads n bytes within the time the scale is given for them. Zero bytes are
// line noise to this scale and are dropped as they arrive.
bool TScales::ReadReply(uint8_t* buf, size_t n) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(kReadTotalBaseMs + static_cast<int>(n));
    size_t got = 0;
    bool anyByte = false;
    while (got < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        platform::ReadTimeouts limits{anyByte ? kReadIntervalMs : -1, kReadIntervalMs, static_cast<int>(left)};
        platform::IoResult r = port_.Read(buf + got, n - got, limits);
        if (r.count > 0) anyByte = true;
        // Closes the gaps left by zeros, so got counts kept bytes only. Fifteen bytes with two
        // zeros leave 13, and the loop asks for two more under the same deadline.
        uint8_t* end = std::remove(buf + got, buf + got + r.count, uint8_t{0});
        got = static_cast<size_t>(end - buf);
        if (!r.Complete() && got < n) return false;
    }
    return true;
}

const char* TScales::QueryWeight(ScaleError& error) {
    error = DeviceError;
    if (!port_.IsOpen()) return nullptr;
    port_.Purge(platform::PurgeWhat::Both);
    bool ready = false;
    for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
        uint8_t answer = 0;
        // A failed write or a missing answer ends the query; only an answer other than ACK uses up
        // a try.
        if (!WriteByte(ENQ) || !ReadReply(&answer, 1)) return nullptr;
        ready = answer == ACK;
    }
    if (!ready) return nullptr;
    uint8_t frame[kReplySize];
    if (!WriteByte(DC1) || !ReadReply(frame, kReplySize)) return nullptr;
    std::copy(frame, frame + kReplySize, reply_);
    // The terminator replaces byte 10 of the frame, so the text is bytes 3 to 9.
    reply_[10] = '\0';
    error = ScaleOk;
    return reply_ + 3;
}

}  // namespace Weighlink
