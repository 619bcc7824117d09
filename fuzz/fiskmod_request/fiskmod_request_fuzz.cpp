// Request texts as callers of the library write them, run against the
// simulated module: parsing, field encoding, the reply text and its fit into
// the caller's buffer.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz/scratch.h"
#include "libs/fiskmod/engine.h"
#include "simulators/fiskmod/simulated_module.h"

namespace {

const fuzz::Scratch scratch;

}  // namespace

// The library writes its error file into the current folder.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (chdir(scratch.Path().c_str()) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int responseSize = input.ConsumeBool() ? input.ConsumeIntegralInRange(0, 80) : 9000;
    const int echo = input.ConsumeIntegralInRange(0, 1);
    const std::string request = input.ConsumeRemainingBytesAsString();

    fiskmod::sim::SimulatedModule module;
    module.jumper = (size & 1) != 0;
    fiskmod::sim::SimulatedTransport transport(module);
    fiskmod::Engine engine(transport, module.Clock());
    // Exactly as large as the caller says, so that a write past it shows.
    auto response = std::make_unique<char[]>(static_cast<std::size_t>(std::max(responseSize, 1)));
    engine.RunCmd(request.c_str(), responseSize > 0 ? response.get() : nullptr, responseSize, echo);
    std::remove("ferror.err");
    return 0;
}
