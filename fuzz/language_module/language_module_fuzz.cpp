// Language module files are plain id=text data that anybody can put beside
// the program: whatever they hold, loading gives texts of at most 255 bytes
// and never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/catalogue/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = "/tmp/language-module-fuzz-" + std::to_string(getpid()) + ".LAT";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto module = LanguageModule::Load(file);
    if (!module) std::abort();   // a readable file always loads
    for (int id : {0, 1, 154, 2121, -1, 999999})
        if (module->Text(id).size() > 255) std::abort();
    return 0;
}
