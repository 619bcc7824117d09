#pragma once
// The simulated module program reached over a local socket, for the demo and
// for tests of the whole library: when TILLANT_FISKMOD_SIM names a socket,
// the library talks to the simulator there in place of a USB module.
//
// Each call is one message and its answer on a SOCK_SEQPACKET socket:
//   'W' packet bytes   -> 4-byte count written (little-endian, -1 failed)
//   'R' 2-byte size    -> one report (the driver's two bytes first)
//   'P'                -> 1 byte, 1 when the pipes were reset
#include <string>

#include "libs/fiskmod/transport.h"

namespace fiskmod {

class SocketTransport final : public Transport {
public:
    explicit SocketTransport(std::string path) : path_(std::move(path)) {}
    ~SocketTransport() override { Close(); }

    bool Open(DebugLog& log) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    int Read(std::uint8_t* buffer, int size) override;
    int Write(const std::uint8_t* data, int size) override;
    bool ResetPipes() override;

private:
    // Sends a request and waits for its answer; -1 when the link failed.
    int Call(const std::uint8_t* request, int requestSize, std::uint8_t* answer, int answerSize);

    std::string path_;
    int fd_ = -1;
};

}  // namespace fiskmod
