// Replies of a module: the fields of each command's reply read from any
// payload, and any byte stream on the way back through the packet link.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/scratch.h"
#include "libs/fiskmod/commands.h"
#include "libs/fiskmod/engine.h"
#include "simulators/fiskmod/simulated_module.h"

namespace {

const fuzz::Scratch scratch;

// One request of every command, with arguments that the module would take.
const char* const kRequests[] = {
    "READ_VERSION", "WRITE_INIT", "READ_BLOCK,5", "READ_FISCAL,1", "WRITE_BLOCK,1,BE0A",
    "READ_EEPROM_ADDRESS,16", "WRITE_EEPROM_ADDRESS,16,0A0B", "READ_Z_KOL", "READ_Z_STAY",
    "WRITE_Z,BE0A", "READ_Z", "READ_Z_ON_NUMBER,1", "READ_X_DATA,1", "READ_SERIAL_NUMBER",
    "READ_EEPROM,2", "READ_EEPROM_BLOCKS,2,3", "READ_X", "WRITE_EEPROM,2,0102", "WRITE_X,BE0A",
    "WRITE_SERIAL_NUMBER,LV1", "UTIL", "TEST",
};
constexpr std::size_t kRequestCount = sizeof kRequests / sizeof kRequests[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (chdir(scratch.Path().c_str()) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string request = kRequests[input.ConsumeIntegralInRange<std::size_t>(0, kRequestCount - 1)];
    const bool framed = input.ConsumeBool();
    const bool echo = input.ConsumeBool();
    const int reportSize = input.ConsumeIntegralInRange(3, 64);
    const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();

    // The reply fields straight from the payload.
    const std::string name = request.substr(0, request.find(','));
    const fiskmod::Command* command = fiskmod::FindCommand(name);
    if (command == nullptr)
        std::abort();
    std::string text;
    fiskmod::ParseReply(*command, bytes.data(), static_cast<int>(bytes.size()), echo, text);

    // The same bytes from the module: as the payload of a well-formed reply,
    // or as the raw stream after the acknowledgement.
    fiskmod::sim::SimulatedModule module;
    module.reportSize = reportSize;
    if (framed)
        module.scriptedReplies.push_back({fiskmod::sim::MakePacket(0x3C, 0x40, command->code, bytes)});
    else
        module.scriptedReplies.push_back({bytes});
    fiskmod::sim::SimulatedTransport transport(module);
    fiskmod::Engine engine(transport, module.Clock());
    std::vector<char> response(9000);
    engine.RunCmd(request.c_str(), response.data(), static_cast<int>(response.size()), echo ? 1 : 0);
    std::remove("ferror.err");
    return 0;
}
