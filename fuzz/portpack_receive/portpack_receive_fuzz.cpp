// Bytes from a pump controller's serial line, fed to the receive side of a
// framed port read by read as the receive thread does: framing, length and
// checksum must hold against any stream, and a payload handed out is whole
// and fits the 256 bytes the caller has.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libs/portpack/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool noSequence = (data[0] & 1) != 0;
    portpack::RecBuffer buffer(noSequence);
    std::size_t at = 1;
    while (at < size) {
        portpack::RecBuffer::Read next = buffer.NextRead();
        if (next.count <= 0) {
            buffer.Reset();
            continue;
        }
        const std::size_t count = static_cast<std::size_t>(next.count);
        if (count > size - at)
            break;   // the line went quiet inside a packet
        std::memcpy(next.into, data + at, count);
        at += count;
        switch (buffer.Accept(next.count)) {
        case portpack::RecBuffer::Complete: {
            const int total = buffer.Count();
            std::uint8_t payload[256];
            const int length = buffer.TakePayload(payload);
            if (length < 0 || length > total || length > 256)
                std::abort();
            break;
        }
        default:
            break;
        }
        if (buffer.Count() > portpack::kPacketCapacity)
            std::abort();
    }
    return 0;
}
