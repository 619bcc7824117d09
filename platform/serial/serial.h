#pragma once
// Serial ports on Linux: termios on a non-blocking descriptor, every wait a
// poll() that a StopSignal (an eventfd) can end from another thread.
//
// A port is named either by a device path or by its COM number. COMn maps to
// /dev/ttyS(n-1); the environment variable TILLANT_COMn, when set and not
// empty, names any other device instead (a pseudo-terminal in tests and in
// the demo).
//
// Reads and writes of one port may run at the same time on two threads
// (one reader, one writer). Open, Configure and Close are not to be called
// while another thread uses the port.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct termios;

namespace platform {

// The device path of COMn: TILLANT_COMn when set, else /dev/ttyS(n-1).
// Empty for n < 1.
std::string ComDevicePath(int comNumber);

enum class Parity { None, Odd, Even, Mark, Space };

struct SerialSettings {
    int baudRate = 9600;          // any positive rate; non-standard rates use the kernel's free rate setting
    int dataBits = 8;             // 5..8
    Parity parity = Parity::None;
    int stopBits = 1;             // 1 or 2
    bool rtsCtsFlow = false;      // CTS output flow control, RTS driven by the driver (CRTSCTS)
    bool xonXoff = false;         // software flow control in both directions
    // Modem lines set once the port is configured; unset leaves the line as
    // the device has it. Lines the device does not have (a pseudo-terminal)
    // are skipped silently.
    std::optional<bool> dtr;
    std::optional<bool> rts;
};

// Fills t for the settings: raw 8-bit binary transfer (no echo, no line
// editing, no character translation, no break or parity marking, no
// end-of-file character), receiver on, modem status lines ignored for
// open/close. The speed is not touched (see SetSerialSpeed).
// False when a setting has no termios form (data bits outside 5..8,
// stop bits other than 1 or 2).
bool MakeTermios(const SerialSettings& settings, termios& t);

// The termios speed constant of a standard rate, 0 when the rate is not one.
unsigned StandardSpeedCode(int baudRate);

enum class ModemLine { Dtr, Rts, Cts, Dsr, Ri, Dcd };

// The seam through which a port reaches its modem lines. The system form
// uses the TIOCM ioctls; a pseudo-terminal has no modem lines, so tests put
// a recording fake here.
class ModemLines {
public:
    virtual ~ModemLines() = default;
    // False (errno set) when the line cannot be set.
    virtual bool Set(int fd, ModemLine line, bool on) = 0;
    // Empty (errno set) when the line cannot be read.
    virtual std::optional<bool> Get(int fd, ModemLine line) = 0;
};
std::shared_ptr<ModemLines> SystemModemLines();

// Ends the waits of the reads and writes it is passed to, now and later,
// until Reset. Raise may be called from any thread.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    void Raise();
    void Reset();
    bool Raised() const;
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

enum class IoStatus {
    Complete,   // every byte asked was transferred
    TimedOut,   // a time limit ran out first
    Stopped,    // the StopSignal was raised
    Error       // the device failed (error holds errno) or hung up
};

struct IoResult {
    std::size_t count = 0;    // bytes transferred, also when not complete
    IoStatus status = IoStatus::Complete;
    int error = 0;
    bool Complete() const { return status == IoStatus::Complete; }
};

// Time limits of a read in milliseconds; a negative value means no limit.
struct ReadTimeouts {
    int firstByteMs = -1;   // until the first byte arrives
    int intervalMs = -1;    // the longest gap after a byte before the next one
    int totalMs = -1;       // the whole read
};

enum class PurgeWhat { Input, Output, Both };

class SerialPort {
public:
    SerialPort();
    explicit SerialPort(std::shared_ptr<ModemLines> lines);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing terminal device for reading and writing, for this
    // process alone (an exclusive lock; a second open fails with EBUSY).
    // False with LastError() set when it cannot be opened.
    bool Open(const std::string& path);
    bool OpenCom(int comNumber) { return Open(ComDevicePath(comNumber)); }
    // Sets the line; false with LastError() set when the device refuses.
    // The port stays open either way.
    bool Configure(const SerialSettings& settings);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    int LastError() const { return lastError_; }

    // Reads exactly n bytes unless a limit runs out, stop is raised or the
    // device fails; what did arrive is in buf[0..count).
    IoResult Read(void* buf, std::size_t n, const ReadTimeouts& timeouts,
                  const StopSignal* stop = nullptr);
    // Waits up to timeoutMs (negative: without limit) for data, then
    // returns what is there, at most n bytes.
    IoResult ReadAvailable(void* buf, std::size_t n, int timeoutMs,
                           const StopSignal* stop = nullptr);
    // Writes all n bytes unless timeoutMs (negative: without limit) runs
    // out, stop is raised or the device fails.
    IoResult Write(const void* data, std::size_t n, int timeoutMs,
                   const StopSignal* stop = nullptr);
    // Discards what is waiting in the driver's input and/or output queue.
    bool Purge(PurgeWhat what);

    bool SetLine(ModemLine line, bool on);
    std::optional<bool> GetLine(ModemLine line);

    // The bit rate the device is set to now, -1 when it cannot be read.
    int CurrentBaudRate() const;

private:
    int fd_ = -1;
    std::string path_;
    int lastError_ = 0;
    std::shared_ptr<ModemLines> lines_;
};

}  // namespace platform
