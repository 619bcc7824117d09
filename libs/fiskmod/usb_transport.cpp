/*
 * Drives a USB device through libusb's synchronous bulk transfers. Open matches devices against
 * two ids from the environment, and Claim picks the interface and the pair of bulk endpoints that
 * Read, Write and ResetPipes then use. A non-null handle_ marks the open state: it is set only
 * after Claim succeeds, and without it the transfer methods fail at once. The libusb context is
 * made on the first Open that needs it and outlives Close, so the device can be reopened without a
 * new libusb_init.
 */
#include "libs/fiskmod/usb_transport.h"

#include <libusb.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "libs/fiskmod/debug_log.h"

namespace fiskmod {
namespace {

// How long one read waits for a report before it returns empty-handed; the
// packet layer repeats reads until its own deadline.
constexpr unsigned kReadWaitMs = 20;
constexpr unsigned kWriteWaitMs = 1000;

// Parses the whole text as hexadecimal and leaves id untouched on failure. "1a2b" and "0x1A2B"
// both give 6699; "12G4" fails on the leftover "G4", and "12345" fails because 0x12345 exceeds 16
// bits.
bool IdFromEnvironment(const char* name, std::uint16_t& id)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 16);
    if (*end != '\0' || value > 0xFFFF)
        return false;
    id = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

UsbTransport::~UsbTransport()
{
    // The handle must be closed before its context is released.
    Close();
    if (context_ != nullptr)
        libusb_exit(context_);
}

// Stores the interface number and endpoints only once the claim has succeeded. On false the handle
// stays open and the caller has to close it.
bool UsbTransport::Claim(libusb_device_handle* handle, DebugLog& log)
{
    libusb_device* device = libusb_get_device(handle);
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0)
        return false;
    // The first interface with a bulk endpoint each way carries the packets.
    bool found = false;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface& alternatives = config->interface[i];
        if (alternatives.num_altsetting < 1)
            continue;
        const libusb_interface_descriptor& setting = alternatives.altsetting[0];
        // Zero means "none yet": address 0 belongs to the control endpoint, so no bulk endpoint
        // can have it. The first endpoint in each direction wins: bulk endpoints 0x81, 0x02, 0x83
        // give in 0x81 and out 0x02.
        std::uint8_t in = 0, out = 0;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            if ((endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN)
                in = in != 0 ? in : endpoint.bEndpointAddress;
            else
                out = out != 0 ? out : endpoint.bEndpointAddress;
        }
        if (in == 0 || out == 0)
            continue;
        // Lets libusb detach a kernel driver bound to the interface during the claim and reattach
        // it on release. The result is ignored because platforms without this support can still
        // try the claim.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        int error = libusb_claim_interface(handle, setting.bInterfaceNumber);
        if (error != 0) {
            log.Line(1, "Error open file, error %d\n", error);
            continue;
        }
        interface_ = setting.bInterfaceNumber;
        in_ = in;
        out_ = out;
        found = true;
    }
    libusb_free_config_descriptor(config);
    return found;
}

bool UsbTransport::Open(DebugLog& log)
{
    // Repeated calls keep the device already open.
    if (handle_ != nullptr)
        return true;
    std::uint16_t vendor = 0, product = 0;
    if (!IdFromEnvironment("TILLANT_FISKMOD_USB_VID", vendor) ||
        !IdFromEnvironment("TILLANT_FISKMOD_USB_PID", product)) {
        log.Line(1, "No interfaces found\n");
        return false;
    }
    if (context_ == nullptr) {
        int error = libusb_init(&context_);
        if (error != 0) {
            // Null keeps the destructor from releasing a context that was never made, and lets the
            // next Open try again.
            context_ = nullptr;
            log.Line(1, "No interface(s), error %d\n", error);
            return false;
        }
    }
    libusb_device** devices = nullptr;
    ssize_t count = libusb_get_device_list(context_, &devices);
    if (count < 0) {
        log.Line(1, "No interface(s), error %d\n", static_cast<int>(count));
        return false;
    }
    bool any = false;
    // The first module in enumeration order that opens is used.
    for (ssize_t i = 0; i < count && handle_ == nullptr; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) != 0 ||
            descriptor.idVendor != vendor || descriptor.idProduct != product)
            continue;
        // Set on an id match, before opening, so the final "No interfaces found" is logged only
        // when no device matched, not when a match failed to open.
        any = true;
        std::string path = "usb:" + std::to_string(libusb_get_bus_number(devices[i])) + ":" +
                           std::to_string(libusb_get_device_address(devices[i]));
        log.Line(1, "Try open file '%s'\n", path.c_str());
        libusb_device_handle* handle = nullptr;
        int error = libusb_open(devices[i], &handle);
        if (error != 0) {
            log.Line(1, "Error open file, error %d\n", error);
            continue;
        }
        if (!Claim(handle, log)) {
            libusb_close(handle);
            continue;
        }
        handle_ = handle;
        log.Line(1, "Fiscal handle %x\n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle)));
    }
    // Drops the list's device references; an open handle holds its own, so handle_ stays valid.
    libusb_free_device_list(devices, 1);
    if (!any)
        log.Line(1, "No interfaces found\n");
    return handle_ != nullptr;
}

void UsbTransport::Close()
{
    if (handle_ == nullptr)
        return;
    libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
    handle_ = nullptr;
    interface_ = -1;
}

int UsbTransport::Read(std::uint8_t* buffer, int size)
{
    if (handle_ == nullptr)
        return -1;
    int transferred = 0;
    int error = libusb_bulk_transfer(handle_, in_, buffer, size, &transferred, kReadWaitMs);
    // A timeout can still have delivered part of the data, and those bytes must not be lost.
    if (error == 0 || (error == LIBUSB_ERROR_TIMEOUT && transferred > 0))
        return transferred;
    if (error == LIBUSB_ERROR_TIMEOUT)
        return 0;
    // A device that went away fails at once; do not spin on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(kReadWaitMs));
    return -1;
}

int UsbTransport::Write(const std::uint8_t* data, int size)
{
    if (handle_ == nullptr)
        return -1;
    int transferred = 0;
    int error = libusb_bulk_transfer(handle_, out_, const_cast<std::uint8_t*>(data), size, &transferred,
                                     kWriteWaitMs);
    // A transfer that failed midway reports the bytes already sent, so a caller must compare the
    // count with size.
    if (error != 0 && transferred == 0)
        return -1;
    return transferred;
}

bool UsbTransport::ResetPipes()
{
    if (handle_ == nullptr)
        return false;
    // Both halts are cleared before the results are combined, so a failure on the in pipe doesn't
    // skip the out pipe.
    bool in = libusb_clear_halt(handle_, in_) == 0;
    bool out = libusb_clear_halt(handle_, out_) == 0;
    return in && out;
}

}  // namespace fiskmod
