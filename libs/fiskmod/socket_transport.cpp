/*
 * Stands in for the USB device by talking to a simulator program over a Unix socket. Read, Write
 * and ResetPipes each send one message, marked 'R', 'W' or 'P', and wait in Call for one answer.
 * They need a successful Open first; on a closed socket Call fails with -1.
 */
#include "libs/fiskmod/socket_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "libs/fiskmod/debug_log.h"

namespace fiskmod {
namespace {

constexpr int kAnswerWaitMs = 5000;
// A report with no packet bytes: wait as a device's poll interval would.
constexpr int kEmptyReportPauseMs = 2;

}  // namespace

bool SocketTransport::Open(DebugLog& log)
{
    if (fd_ >= 0)
        return true;
    log.Line(1, "Try open file '%s'\n", path_.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path exactly is refused too, as its closing zero would not fit.
    if (path_.size() >= sizeof address.sun_path) {
        log.Line(1, "Error open file, error %d\n", ENAMETOOLONG);
        return false;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    // SOCK_SEQPACKET keeps message borders, so one recv takes one whole answer and no length
    // prefix is needed.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        log.Line(1, "Error open file, error %d\n", errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    fd_ = fd;
    log.Line(1, "Fiscal handle %x\n", static_cast<unsigned>(fd_));
    return true;
}

void SocketTransport::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

int SocketTransport::Call(const std::uint8_t* request, int requestSize, std::uint8_t* answer, int answerSize)
{
    if (fd_ < 0)
        return -1;
    // With MSG_NOSIGNAL a simulator that has gone away gives an error here and not a SIGPIPE that
    // would end the process.
    if (send(fd_, request, static_cast<std::size_t>(requestSize), MSG_NOSIGNAL) != requestSize)
        return -1;
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, kAnswerWaitMs) != 1)
        return -1;
    ssize_t n = recv(fd_, answer, static_cast<std::size_t>(answerSize), 0);
    return n <= 0 ? -1 : static_cast<int>(n);
}

int SocketTransport::Read(std::uint8_t* buffer, int size)
{
    // The size goes low byte first: 4096 is sent as 0, 16.
    std::uint8_t request[3] = {'R', static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)};
    int n = Call(request, sizeof request, buffer, size);
    // The link reads again at once after such a report; the pause keeps that loop from spinning.
    if (n >= 0 && n <= 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(kEmptyReportPauseMs));
    return n;
}

int SocketTransport::Write(const std::uint8_t* data, int size)
{
    std::vector<std::uint8_t> request(static_cast<std::size_t>(size) + 1);
    request[0] = 'W';
    std::memcpy(request.data() + 1, data, static_cast<std::size_t>(size));
    std::uint8_t answer[4];
    if (Call(request.data(), static_cast<int>(request.size()), answer, sizeof answer) != 4)
        return -1;
    // Low byte first; four 0xFF bytes give -1, which SendPacket takes as a failed write.
    std::int32_t written = static_cast<std::int32_t>(answer[0] | answer[1] << 8 | answer[2] << 16 |
                                                     static_cast<std::uint32_t>(answer[3]) << 24);
    return written;
}

bool SocketTransport::ResetPipes()
{
    std::uint8_t request = 'P';
    std::uint8_t answer = 0;
    return Call(&request, 1, &answer, 1) == 1 && answer == 1;
}

}  // namespace fiskmod
