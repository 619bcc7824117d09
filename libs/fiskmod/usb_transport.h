#pragma once
// The module on a USB bus, through libusb. The module is found by its vendor
// and product ids, taken from TILLANT_FISKMOD_USB_VID and
// TILLANT_FISKMOD_USB_PID (hexadecimal); without them no module is looked for.
#include <cstdint>

#include "libs/fiskmod/transport.h"

struct libusb_context;
struct libusb_device_handle;

namespace fiskmod {

class UsbTransport final : public Transport {
public:
    UsbTransport() = default;
    ~UsbTransport() override;

    bool Open(DebugLog& log) override;
    void Close() override;
    bool IsOpen() const override { return handle_ != nullptr; }
    int Read(std::uint8_t* buffer, int size) override;
    int Write(const std::uint8_t* data, int size) override;
    bool ResetPipes() override;

private:
    bool Claim(libusb_device_handle* handle, DebugLog& log);

    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    int interface_ = -1;
    std::uint8_t in_ = 0;
    std::uint8_t out_ = 0;
};

}  // namespace fiskmod
