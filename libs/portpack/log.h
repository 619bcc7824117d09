#pragma once
// The driver's daily log, "YYYYMMDD_Portpack.log" in its folder, CRLF lines:
//   hh:mm:ss.zzz text
//   hh:mm:ss.zzz Send: portpack index 0 len 6 count 6 ret 1. Dump:
//   AA 04 41 42 43 8B
// Off until enabled. A plain line leaves the file open; a transfer line
// closes it after its dump, so the next write opens the file of the date
// then current. Nothing the log does can fail the driver.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace portpack {

class Log {
public:
    explicit Log(std::string folder) : folder_(std::move(folder)) {}
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void Enable(bool on) { enabled_ = on; }
    bool Enabled() const { return enabled_; }

    void Line(const std::string& text);
    // direction: "Send", "Rec" or "Send Ack"; count bytes of data are dumped.
    void Transfer(const char* direction, int index, int asked, int count, int ret, const std::uint8_t* data);

    // The file of today's date.
    std::string TodayFile() const;

private:
    bool OpenLocked();
    void CloseLocked();
    void WriteLocked(const std::string& text);

    const std::string folder_;
    std::atomic<bool> enabled_{false};
    std::mutex lock_;
    int fd_ = -1;
};

}  // namespace portpack
