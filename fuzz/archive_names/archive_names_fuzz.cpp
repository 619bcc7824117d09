// A received exchange archive (a cabinet, or a ZIP archive): list it, then
// unpack it. Whatever the entry names and their UTF-8 flags hold, every file
// that appears is in the target folder under a plain name the listing gave,
// and nothing appears anywhere else; a refused archive writes nothing.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "base/logs/logs.h"
#include "exchange/archive/compress.h"
#include "exchange/transport/ftp.h"
#include "fuzz/scratch.h"

namespace {

const fuzz::Scratch scratch;

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A ZIP archive that cannot be opened is logged; the logs go to a folder
    // that is never made, so the lines are dropped, not written into the
    // current folder at every input.
    static const bool logsAside = (ProgramLogs().SetFolder(scratch.Path() + "/logs"), true);
    (void)logsAside;
    // The kind is the installation's; the bytes decide which reader is tried.
    const int32_t kind = size >= 4 && std::memcmp(data, "MSCF", 4) == 0 ? 0 : 1;
    const std::string archive = scratch.Write(kind == 0 ? "in.cab" : "in.zip", data, size);
    const std::string target = scratch.Path() + "/Temp";
    std::filesystem::remove_all(target);
    std::filesystem::create_directory(target);
    TCompress unpack(kind, target);
    unpack.SetArchiveName(archive);
    unpack.SetTargetFolder(target);
    bool unpacked = false;
    std::set<std::string> listed;
    try {
        unpack.Open();
        listed.insert(unpack.Contents().begin(), unpack.Contents().end());
        unpack.ExtractAll();
        unpacked = true;
    } catch (const platform::Exception&) {
    }
    const std::set<std::string> written = Names(target);
    if (!unpacked && !written.empty()) __builtin_trap();
    for (const std::string& name : written)
        if (!IsPlainFileName(name) || !listed.count(name)) __builtin_trap();
    // Only the archive and the target folder beside it (and the logs).
    std::set<std::string> beside = Names(scratch.Path());
    beside.erase("logs");
    if (beside != std::set<std::string>{archive.substr(archive.rfind('/') + 1), "Temp"}) __builtin_trap();
    std::filesystem::remove(archive);
    return 0;
}
