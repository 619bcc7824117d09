// The bar system's reply: zero-terminated goods texts and quantities in
// turn, read only within the length the library reports.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/barman/barman_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that reading one byte past the length is caught.
    std::vector<char> reply(data, data + size);
    std::vector<tagBaramItem> items;
    const bool ok = ParseBarmanReply(reply.data(), static_cast<int32_t>(size), items);
    if (!ok && !items.empty()) __builtin_trap();
    if (items.size() > size) __builtin_trap();
    return 0;
}
