#pragma once
// The seam between the packet layer and the module's device. The library
// ships a libusb implementation; the tests put a simulated module behind the
// same interface.
#include <cstdint>

namespace fiskmod {

class DebugLog;

class Transport {
public:
    virtual ~Transport() = default;

    // Opens the first module that can be opened. Progress and failures go to
    // the debug log. False when no module opened.
    virtual bool Open(DebugLog& log) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // One read from the device: at most size bytes, normally one report whose
    // first two bytes are the driver's own. Returns the byte count, or -1
    // when the read failed. A read with nothing to deliver returns soon.
    virtual int Read(std::uint8_t* buffer, int size) = 0;

    // Writes one packet in one transfer. Returns the bytes written, or -1.
    virtual int Write(const std::uint8_t* data, int size) = 0;

    // Clears both pipes of the device after a drain that ended badly.
    virtual bool ResetPipes() = 0;
};

// Milliseconds from any fixed start; never wraps.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t NowMs() = 0;
};

class SteadyClock final : public Clock {
public:
    std::uint64_t NowMs() override;
};

}  // namespace fiskmod
