#pragma once
// A pseudo-terminal whose near end a program under test opens as its serial
// device and whose far end a test or a simulator drives as the device would.
//
//   tillant::testing::PtyHarness pty;
//   auto com = pty.MapCom(3);          // COM3 now opens pty.DevicePath()
//   ... program opens COM3 ...
//   pty.Write({0x5A});
//   auto bytes = pty.Read(6, 500ms);
//
// The harness keeps a descriptor of the near end open itself, so the far
// end stays usable while the program closes and reopens the port.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

struct termios;

namespace tillant::testing {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Sets an environment variable for its lifetime and restores the old value.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(ScopedEnv&& other) noexcept;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ScopedEnv& operator=(ScopedEnv&&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
    bool active_ = true;
};

class PtyHarness {
public:
    PtyHarness();   // throws std::runtime_error when no pseudo-terminal can be had
    ~PtyHarness();
    PtyHarness(const PtyHarness&) = delete;
    PtyHarness& operator=(const PtyHarness&) = delete;

    // The path the program opens (the near end).
    const std::string& DevicePath() const { return path_; }
    // The far end, non-blocking, for callers that poll it themselves.
    int FarFd() const { return master_; }
    // Points TILLANT_COMn at this terminal until the result is destroyed.
    ScopedEnv MapCom(int comNumber) const;

    // Far end: writes every byte (throws when it cannot).
    void Write(const Bytes& bytes);
    void Write(std::initializer_list<std::uint8_t> bytes) { Write(Bytes(bytes)); }
    // Far end: reads until n bytes came or timeout passed; returns what came.
    Bytes Read(std::size_t n, std::chrono::milliseconds timeout);
    // Far end: everything that arrives until no byte came for quiet, or
    // until limit passed.
    Bytes ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit = 5000ms);
    // Far end: waits up to timeout for one byte.
    std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds timeout);
    // Far end: drops whatever is waiting.
    void Drain();

    // The line settings of the near end as the program left them.
    void NearTermios(termios& t) const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// Hex text of bytes, "AA 04 41" - for readable test failure messages.
std::string Hex(const Bytes& bytes);

}  // namespace tillant::testing
