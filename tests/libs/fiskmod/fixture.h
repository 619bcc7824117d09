#pragma once
// An engine over a simulated module, run in a temporary folder of its own
// (the library writes ferror.err and VornFis.log into the current folder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "libs/fiskmod/engine.h"
#include "simulators/fiskmod/simulated_module.h"

namespace fiskmod::test {

using sim::Bytes;

inline std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/fiskmod-test-XXXXXX";
        path_ = mkdtemp(pattern);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempFolder()
    {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::filesystem::path previous_;
};

struct Result {
    int status;
    std::string text;
};

class EngineTest : public ::testing::Test {
protected:
    static constexpr int kResponseSize = 9000;

    // Runs one request into a large buffer.
    Result Run(const std::string& request, bool echo = true)
    {
        std::string buffer(kResponseSize, '\x7F');
        int status = engine.RunCmd(request.c_str(), buffer.data(), kResponseSize, echo ? 1 : 0);
        return {status, std::string(buffer.c_str())};
    }

    // The payload of the last command packet the module received.
    Bytes LastPayload() const
    {
        auto commands = module.Commands();
        if (commands.empty())
            return {};
        const Bytes& p = commands.back();   // commands outlives p
        return Bytes(p.begin() + 5, p.end() - 2);
    }

    // The next command gets this payload as its answer.
    void Answer(std::uint8_t code, const Bytes& payload)
    {
        module.scriptedReplies.push_back({sim::MakePacket(0x3C, 0x40, code, payload)});
    }

    std::string ErrorFile() const { return ReadText(folder.Path() + "/ferror.err"); }

    TempFolder folder;
    sim::SimulatedModule module;
    sim::SimulatedTransport transport{module};
    Engine engine{transport, module.Clock()};
};

}  // namespace fiskmod::test
