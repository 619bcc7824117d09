/*
 * Opens, configures and drives a serial line through a non-blocking descriptor. Read and Write try
 * the system call first and, when it would block, go to one shared poll wait that ends on
 * readiness, a deadline, an error or a raised StopSignal. A port has to be opened before it can be
 * configured or used, and opening it again closes the old descriptor first. Modem lines are
 * reached through a replaceable object, so the port itself makes no modem ioctl. Open and
 * Configure leave their error number in lastError_, while Read and Write return theirs with the
 * byte count.
 */
#include "platform/serial/serial.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace detail {
// Declared here by hand, so a changed parameter list in custom_speed.cpp shows up only when
// linking.
bool SetCustomSpeed(int fd, int baudRate);
int GetCustomSpeed(int fd);
}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

struct SpeedCode {
    int rate;
    speed_t code;
};

// Searched by rate when configuring and by code when reading the speed back. A rate not listed
// here takes the custom speed route.
constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

int ModemBit(ModemLine line)
{
    switch (line) {
    case ModemLine::Dtr: return TIOCM_DTR;
    case ModemLine::Rts: return TIOCM_RTS;
    case ModemLine::Cts: return TIOCM_CTS;
    case ModemLine::Dsr: return TIOCM_DSR;
    case ModemLine::Ri: return TIOCM_RI;
    case ModemLine::Dcd: return TIOCM_CD;
    }
    // Reached only for a value outside the enumerators; with no bit set, Set changes no line and
    // Get reports false.
    return 0;
}

class TiocmLines : public ModemLines {
public:
    bool Set(int fd, ModemLine line, bool on) override
    {
        int bit = ModemBit(line);
        // TIOCMBIS and TIOCMBIC touch only the bits passed in, so switching one line leaves the
        // others as they are, with no read beforehand.
        return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
    }
    std::optional<bool> Get(int fd, ModemLine line) override
    {
        int bits = 0;
        if (ioctl(fd, TIOCMGET, &bits) != 0)
            return std::nullopt;
        return (bits & ModemBit(line)) != 0;
    }
};

// Milliseconds left until deadline, clamped to what poll() takes; -1 for
// no deadline.
int MsLeft(std::optional<Clock::time_point> deadline)
{
    if (!deadline)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // A deadline already passed, or less than a millisecond away, gives 0, which makes poll return
    // at once instead of waiting forever on a negative number.
    if (left <= 0)
        return 0;
    return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

std::optional<Clock::time_point> After(Clock::time_point from, int ms)
{
    // A negative time means no limit; 0 is a real deadline that has passed by the first wait.
    if (ms < 0)
        return std::nullopt;
    return from + std::chrono::milliseconds(ms);
}

// A missing deadline counts as later than every real one, and the result is missing only when both
// are.
std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return *a < *b ? a : b;
}

enum class Wait { Ready, TimedOut, Stopped, Error };

// Waits until fd is ready for events, the deadline passes or stop is raised.
Wait WaitFor(int fd, short events, std::optional<Clock::time_point> deadline,
             const StopSignal* stop, int& error)
{
    for (;;) {
        // Without a stop signal the second entry is not passed to poll at all.
        pollfd fds[2] = {{fd, events, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
        int timeout = MsLeft(deadline);
        int r = poll(fds, stop ? 2 : 1, timeout);
        if (r < 0) {
            // A signal handler interrupted the wait. The deadline is a fixed point in time, so
            // going round again does not lengthen it.
            if (errno == EINTR)
                continue;
            error = errno;
            return Wait::Error;
        }
        // Checked before the port, so a stop wins when data is ready at the same moment.
        if (stop && (fds[1].revents & POLLIN))
            return Wait::Stopped;
        // Checked before the error bits: on a hang-up with bytes still queued, poll can report
        // both, and the bytes should be read first.
        if (fds[0].revents & events)
            return Wait::Ready;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            error = (fds[0].revents & POLLNVAL) ? EBADF : EIO;
            return Wait::Error;
        }
        // The clock is asked again because a very long wait is cut by the clamp in MsLeft; such a
        // slice running out is not yet a timeout.
        if (r == 0 && timeout >= 0 && MsLeft(deadline) == 0)
            return Wait::TimedOut;
    }
}

}  // namespace

std::string ComDevicePath(int comNumber)
{
    if (comNumber < 1)
        return {};
    std::string name = "TILLANT_COM" + std::to_string(comNumber);
    // An environment variable can redirect a port; one set to an empty text counts as not set.
    // Without it, number 3 gives "/dev/ttyS2", as the device names count from 0.
    if (const char* over = std::getenv(name.c_str()); over && *over)
        return over;
    return "/dev/ttyS" + std::to_string(comNumber - 1);
}

unsigned StandardSpeedCode(int baudRate)
{
    for (const auto& s : kSpeeds)
        if (s.rate == baudRate)
            return s.code;
    // 0 can stand for "not in the table" because B0, the hang-up code, is not listed.
    return 0;
}

// Changes the settings in t and keeps the bits it does not name, so t should come from tcgetattr.
// Unsupported data or stop bits give false before t is touched.
bool MakeTermios(const SerialSettings& s, termios& t)
{
    tcflag_t size;
    switch (s.dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
    }
    if (s.stopBits != 1 && s.stopBits != 2)
        return false;

    // Switches off input translation, so that bytes such as carriage return or XON reach the
    // reader unchanged.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY
                   | INPCK | IUCLC | IMAXBEL);
    t.c_iflag |= IGNPAR;   // a byte with a parity or framing error is passed as received
    if (s.xonXoff)
        t.c_iflag |= IXON | IXOFF;
    t.c_oflag &= ~OPOST;
    // Without ICANON, bytes are delivered as they come and not line by line; without ISIG, a
    // received control byte raises no signal.
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);

    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CREAD turns the receiver on, and CLOCAL ignores the carrier line, so a device that does not
    // drive it can still be used.
    t.c_cflag |= size | CREAD | CLOCAL;
    switch (s.parity) {
    case Parity::None: break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant: 1 together with PARODD (mark), 0 without it (space).
    case Parity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (s.rtsCtsFlow)
        t.c_cflag |= CRTSCTS;
    // With VMIN at 1, a non-blocking read of an empty queue fails with EAGAIN. With 0 it could
    // return 0, which Read takes for a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return true;
}

std::shared_ptr<ModemLines> SystemModemLines()
{
    static const auto lines = std::make_shared<TiocmLines>();
    return lines;
}

// ---- StopSignal

StopSignal::StopSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopSignal::~StopSignal()
{
    if (fd_ >= 0)
        close(fd_);
}

void StopSignal::Raise()
{
    // Each raise adds 1 to the event counter, so the signal stays up until Reset, however many
    // waits have seen it.
    std::uint64_t one = 1;
    [[maybe_unused]] auto r = write(fd_, &one, sizeof one);
}

void StopSignal::Reset()
{
    std::uint64_t value;
    // One read takes the whole counter back to 0, whatever the number of raises. The descriptor is
    // non-blocking, so a reset without a raise returns at once.
    [[maybe_unused]] auto r = read(fd_, &value, sizeof value);
}

bool StopSignal::Raised() const
{
    pollfd p{fd_, POLLIN, 0};
    // Polling with no wait only looks at the counter, so asking does not use the signal up.
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// ---- SerialPort

SerialPort::SerialPort() : lines_(SystemModemLines()) {}

// A null pointer falls back to the system lines, so the calls through lines_ need no null check.
SerialPort::SerialPort(std::shared_ptr<ModemLines> lines)
    : lines_(lines ? std::move(lines) : SystemModemLines())
{
}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string& path)
{
    Close();
    if (path.empty()) {
        lastError_ = ENOENT;
        return false;
    }
    // O_NONBLOCK keeps open from waiting for a carrier and is what lets Read and Write see EAGAIN.
    // O_NOCTTY keeps the port from becoming the controlling terminal of the process.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    if (!isatty(fd)) {
        lastError_ = ENOTTY;
        close(fd);
        return false;
    }
    // One user of a port at a time, as the devices expect.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is stored before close, which may overwrite it. The lock itself is released when
        // the descriptor is closed.
        lastError_ = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return false;
    }
    // Set only after every check has passed, so a failed Open leaves the port closed.
    fd_ = fd;
    path_ = path;
    lastError_ = 0;
    return true;
}

bool SerialPort::Configure(const SerialSettings& settings)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    if (settings.baudRate <= 0) {
        lastError_ = EINVAL;
        return false;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        lastError_ = errno;
        return false;
    }
    if (!MakeTermios(settings, t)) {
        lastError_ = EINVAL;
        return false;
    }
    // For a rate without a code, t keeps the speed it was read with, and the real one is set
    // further down.
    speed_t code = StandardSpeedCode(settings.baudRate);
    if (code != 0) {
        cfsetispeed(&t, code);
        cfsetospeed(&t, code);
    }
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        lastError_ = errno;
        return false;
    }
    // Has to follow tcsetattr: it reads the settings back from the kernel and replaces only the
    // speed, while a later tcsetattr would put the old speed back.
    if (code == 0 && !detail::SetCustomSpeed(fd_, settings.baudRate)) {
        lastError_ = errno;
        return false;
    }
    // A device without modem lines (a pseudo-terminal) refuses these; the
    // line set-up has succeeded all the same.
    if (settings.dtr)
        lines_->Set(fd_, ModemLine::Dtr, *settings.dtr);
    if (settings.rts)
        lines_->Set(fd_, ModemLine::Rts, *settings.rts);
    lastError_ = 0;
    return true;
}

// May be called repeatedly; on a closed port it does nothing but clear the path.
void SerialPort::Close()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    path_.clear();
}

IoResult SerialPort::Read(void* buf, std::size_t n, const ReadTimeouts& timeouts, const StopSignal* stop)
{
    IoResult result;
    if (fd_ < 0) {
        result.status = IoStatus::Error;
        result.error = EBADF;
        return result;
    }
    auto* out = static_cast<unsigned char*>(buf);
    auto start = Clock::now();
    auto total = After(start, timeouts.totalMs);
    // The wait limit starts as the one for the first byte and is replaced by the interval limit
    // after each successful read.
    auto next = After(start, timeouts.firstByteMs);
    while (result.count < n) {
        // Checked on every round, so a steady stream of bytes cannot hold off a stop.
        if (stop && stop->Raised()) {
            result.status = IoStatus::Stopped;
            return result;
        }
        // Reading comes before waiting, so even a timeout of 0 picks up what is already queued.
        ssize_t r = read(fd_, out + result.count, n - result.count);
        if (r > 0) {
            result.count += static_cast<std::size_t>(r);
            next = After(Clock::now(), timeouts.intervalMs);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN) {
            result.status = IoStatus::Error;
            result.error = errno;
            return result;
        }
        if (r == 0) {   // hang-up
            result.status = IoStatus::Error;
            result.error = EIO;
            return result;
        }
        int error = 0;
        // Whichever limit comes first ends the wait. With a total of 500 ms, an interval of 20 ms
        // and the last byte at 490 ms, it ends at 500, not 510.
        switch (WaitFor(fd_, POLLIN, Earliest(total, next), stop, error)) {
        case Wait::Ready: break;
        // The count keeps the bytes received so far, so a timeout can still carry part of the
        // data.
        case Wait::TimedOut: result.status = IoStatus::TimedOut; return result;
        case Wait::Stopped: result.status = IoStatus::Stopped; return result;
        case Wait::Error:
            // The last bytes before a hang-up are still worth taking.
            if (r = read(fd_, out + result.count, n - result.count); r > 0) {
                result.count += static_cast<std::size_t>(r);
                continue;
            }
            result.status = IoStatus::Error;
            result.error = error;
            return result;
        }
    }
    return result;
}

IoResult SerialPort::ReadAvailable(void* buf, std::size_t n, int timeoutMs, const StopSignal* stop)
{
    IoResult result;
    if (n == 0)
        return result;
    // Waits for a single byte only; whatever else has arrived by then is fetched below without
    // waiting.
    result = Read(buf, 1, ReadTimeouts{timeoutMs, -1, -1}, stop);
    if (!result.Complete())
        return result;
    // A failure or an empty queue is ignored here, because the first byte already makes the call a
    // success.
    ssize_t r = read(fd_, static_cast<unsigned char*>(buf) + 1, n - 1);
    if (r > 0)
        result.count += static_cast<std::size_t>(r);
    return result;
}

IoResult SerialPort::Write(const void* data, std::size_t n, int timeoutMs, const StopSignal* stop)
{
    IoResult result;
    if (fd_ < 0) {
        result.status = IoStatus::Error;
        result.error = EBADF;
        return result;
    }
    auto* in = static_cast<const unsigned char*>(data);
    // One deadline covers the whole block and is not renewed when part of it has been written.
    auto deadline = After(Clock::now(), timeoutMs);
    while (result.count < n) {
        if (stop && stop->Raised()) {
            result.status = IoStatus::Stopped;
            return result;
        }
        ssize_t r = write(fd_, in + result.count, n - result.count);
        if (r > 0) {
            // Counts bytes the driver has accepted; they may still be in its queue and not yet on
            // the line.
            result.count += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN) {
            result.status = IoStatus::Error;
            result.error = errno;
            return result;
        }
        int error = 0;
        switch (WaitFor(fd_, POLLOUT, deadline, stop, error)) {
        case Wait::Ready: break;
        case Wait::TimedOut: result.status = IoStatus::TimedOut; return result;
        case Wait::Stopped: result.status = IoStatus::Stopped; return result;
        case Wait::Error:
            result.status = IoStatus::Error;
            result.error = error;
            return result;
        }
    }
    return result;
}

bool SerialPort::Purge(PurgeWhat what)
{
    if (fd_ < 0)
        return false;
    int which = what == PurgeWhat::Input ? TCIFLUSH : what == PurgeWhat::Output ? TCOFLUSH : TCIOFLUSH;
    return tcflush(fd_, which) == 0;
}

bool SerialPort::SetLine(ModemLine line, bool on)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    return lines_->Set(fd_, line, on);
}

std::optional<bool> SerialPort::GetLine(ModemLine line)
{
    if (fd_ < 0)
        return std::nullopt;
    // An empty result means the state could not be read, which differs from false, a line that is
    // off.
    return lines_->Get(fd_, line);
}

int SerialPort::CurrentBaudRate() const
{
    if (fd_ < 0)
        return -1;
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return -1;
    speed_t code = cfgetospeed(&t);
    for (const auto& s : kSpeeds)
        if (s.code == code)
            return s.rate;
    // A custom speed has a code outside the table, so the number itself is asked from the kernel.
    return detail::GetCustomSpeed(fd_);
}

}  // namespace platform
