// A name listing from the back-office server: every name that comes out must
// be a plain file name that may be joined to a local folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/transport/ftp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* mask : {"*", "001*.cab", "*.rtf"}) {
        for (const std::string& name : ParseNameListing(text, mask)) {
            if (!IsPlainFileName(name) || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
                name == "..")
                std::abort();
        }
    }
    return 0;
}
