// A message file from the back office: read it, and turn it into the text
// box's HTML. A file the reader refuses raises; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/exception.h"
#include "screens/messages/rtf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const TRtfDocument doc = ReadRtf(std::string_view(reinterpret_cast<const char*>(data), size));
        RtfToHtml(doc);
        doc.PlainText();
    } catch (const platform::Exception&) {
    }
    return 0;
}
