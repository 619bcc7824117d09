// A settings file from outside: every read the program makes of it, then a
// write that must read back as written, with the rest of the file kept.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratch.h"
#include "platform/base/exception.h"
#include "platform/ini/ini.h"

namespace {

const fuzz::Scratch scratch;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratch.Write("Fuzz.ini", data, size);
    platform::IniFile ini(path);
    const auto sections = ini.ReadSections();
    for (const std::string& section : sections) {
        ini.SectionExists(section);
        for (const auto& [key, value] : ini.ReadSectionValues(section)) {
            ini.ReadString(section, key, "");
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
            ini.ReadFloat(section, key, 0.0);
            ini.ValueExists(section, key);
        }
        ini.ReadSection(section);
    }

    try {
        ini.WriteString("FuzzSection", "FuzzKey", "written value");
        ini.WriteInteger("FuzzSection", "FuzzNumber", -12345);
    } catch (const platform::Exception&) {
        return 0;
    }
    platform::IniFile again(path);
    if (again.ReadString("FuzzSection", "FuzzKey", "") != "written value" ||
        again.ReadInteger("FuzzSection", "FuzzNumber", 0) != -12345)
        std::abort();   // a write that does not read back
    if (again.ReadSections().size() < sections.size())
        std::abort();   // a write lost a section
    return 0;
}
