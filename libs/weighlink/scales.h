#pragma once
// A CAS scale on a serial port. The query is two steps: ENQ until the scale
// answers ACK (three tries), then DC1, to which the scale answers with a
// 15-byte frame whose bytes 3 to 9 are the weight text.
#include "platform/serial/serial.h"

#include <cstdint>
#include <string_view>

namespace Weighlink {

enum ScaleError : int32_t { ScaleOk = 0, NotInitialized = 1, DeviceError = 2 };

struct ScaleSettings {
    int32_t first = 0;             // read and kept, not used
    int32_t port = 0;              // COM number; 0 or less: no port
    int32_t baud = 9600;
    int32_t writeTimeoutMs = 1000;
};

// "first,port,baud,writeTimeout": each piece read as a decimal integer
// (leading blanks, a sign, the digits; none gives 0); baud and write time-out
// only when greater than 0; further pieces ignored.
ScaleSettings ParseScaleSettings(std::string_view text);

class TScales {
public:
    static constexpr uint8_t ENQ = 0x05, ACK = 0x06, DC1 = 0x11;
    static constexpr size_t kReplySize = 15;

    // Closes the port when open, takes the settings and opens the port. A
    // port that does not open leaves the scale closed; a port that opens but
    // refuses the line settings stays open as it is.
    void Initialize(std::string_view settings);
    // The weight text, or null with `error` set to DeviceError.
    const char* QueryWeight(ScaleError& error);

    const ScaleSettings& Settings() const { return settings_; }

private:
    bool ReadReply(uint8_t* buf, size_t n);
    bool WriteByte(uint8_t byte);

    platform::SerialPort port_;
    ScaleSettings settings_;
    char reply_[kReplySize + 1] = {};
};

}  // namespace Weighlink
