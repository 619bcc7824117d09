/*
 * Opens a pseudo-terminal pair in raw mode and moves bytes through its non-blocking far end, with
 * poll and steady-clock deadlines doing the waiting. The near end's path reaches the program
 * through an environment variable that a scoped object sets and puts back. The other read calls,
 * apart from Drain, are built on Read, which returns what it has when time runs out, while Write
 * throws.
 */
#include "tests/support/pty_harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace tillant::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as waiting without end.
int MsUntil(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name))
{
    // An unset variable stays distinct from an empty one, so the destructor knows whether to
    // restore or remove it.
    if (const char* old = std::getenv(name_.c_str()))
        old_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::ScopedEnv(ScopedEnv&& other) noexcept
    : name_(std::move(other.name_)), old_(std::move(other.old_)), active_(other.active_)
{
    // Only the moved-to object may restore the variable; otherwise the mapping would end as soon
    // as the source died.
    other.active_ = false;
}

ScopedEnv::~ScopedEnv()
{
    if (!active_)
        return;
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

PtyHarness::PtyHarness()
{
    char name[256] = {};
    termios raw{};
    // Raw mode keeps the line from echoing or translating bytes, so binary data passes unchanged.
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    path_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyHarness::~PtyHarness()
{
    close(slave_);
    close(master_);
}

ScopedEnv PtyHarness::MapCom(int comNumber) const
{
    return ScopedEnv("TILLANT_COM" + std::to_string(comNumber), path_);
}

void PtyHarness::Write(const Bytes& bytes)
{
    std::size_t done = 0;
    // One deadline covers the whole write, however many partial writes it takes.
    auto deadline = Clock::now() + 5s;
    while (done < bytes.size()) {
        ssize_t r = write(master_, bytes.data() + done, bytes.size() - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("pty write failed");
        if (Clock::now() >= deadline)
            throw std::runtime_error("pty write timed out");
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, MsUntil(deadline));
    }
}

Bytes PtyHarness::Read(std::size_t n, std::chrono::milliseconds timeout)
{
    Bytes out;
    auto deadline = Clock::now() + timeout;
    std::uint8_t buf[512];
    while (out.size() < n) {
        // Never asks for more than is still wanted, so surplus bytes stay queued for the next
        // call.
        std::size_t want = std::min(n - out.size(), sizeof buf);
        ssize_t r = read(master_, buf, want);
        if (r > 0) {
            out.insert(out.end(), buf, buf + r);
            continue;
        }
        // EIO: the near end is closed by the program and only our own
        // descriptor holds it; wait as for silence.
        if (r < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
            break;
        // Checked only after a read found nothing, so even a zero timeout collects bytes already
        // waiting.
        int left = MsUntil(deadline);
        if (left == 0)
            break;
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, std::min(left, 20));
    }
    return out;
}

Bytes PtyHarness::ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    Bytes out;
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        auto wait = std::min<std::chrono::milliseconds>(
            quiet, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
        // Read returns early only at 4096 bytes, so quiet means one whole window without a byte,
        // not a gap timed from the last one. With quiet at 50 ms and a single byte at 10 ms, the
        // first window ends at 50 and the empty second at 100.
        Bytes got = Read(4096, wait);
        if (got.empty())
            break;
        out.insert(out.end(), got.begin(), got.end());
    }
    return out;
}

std::optional<std::uint8_t> PtyHarness::ReadByte(std::chrono::milliseconds timeout)
{
    Bytes b = Read(1, timeout);
    if (b.empty())
        return std::nullopt;
    return b[0];
}

void PtyHarness::Drain()
{
    std::uint8_t buf[512];
    // Ends without waiting, since a non-blocking read fails once the queue is empty.
    while (read(master_, buf, sizeof buf) > 0) {
    }
}

void PtyHarness::NearTermios(termios& t) const
{
    // Both ends of this descriptor's terminal share one set of line settings, so the harness's own
    // near descriptor shows what the program set.
    tcgetattr(slave_, &t);
}

std::string Hex(const Bytes& bytes)
{
    std::string s;
    // Room for a space, two digits and the terminating null.
    char part[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", bytes[i]);
        s += part;
    }
    return s;
}

}  // namespace tillant::testing
