#pragma once
// The daily logs of the controller link: "YYYYMMDD_controller.log" (every
// frame to and from the pump controllers) and "YYYYMMDD_automat.log" (the
// automat frames), in the current folder, CR LF lines.
//
// Entries are formatted where the frame is handled, under the fuel lock, but
// only kept in memory there; Flush writes them later without the lock, so
// the panel's refresh never waits on the disk. The controller logs keep the
// newest LogCount days: before each entry the oldest files beyond that are
// deleted. The listing of the folder is read once and then kept up to date
// by this writer, instead of being read again for every entry.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace FuelSubsystem {

class TLinkLog {
public:
    // folder: where the files go ("" the current folder).
    explicit TLinkLog(std::string folder = "") : folder_(std::move(folder)) {}

    // Kept for Flush. day: "YYYYMMDD" of the entry.
    void AddController(const std::string& day, std::string text);
    void AddAutomat(const std::string& day, std::string text);
    // Writes what was kept; entries of a file that cannot be opened are lost.
    void Flush();
    bool Empty();

    int32_t LogCount = 10;

private:
    struct Entry {
        bool controller;
        std::string day;
        std::string text;
    };
    void Prune();
    void Append(const std::string& file, const std::string& text);
    std::string PathOf(const std::string& name) const;

    const std::string folder_;
    std::mutex pendingLock_;
    std::vector<Entry> pending_;
    std::mutex writeLock_;
    bool listed_ = false;
    std::set<std::string> controllerFiles_;
};

// "HH:MM:SS.mmm " of the local time now and "YYYYMMDD" of today.
struct TLogStamp {
    std::string time;
    std::string day;
};
TLogStamp LogStampNow();

// Upper-case hexadecimal, blank-separated, a line break after every 32nd
// byte: the lines of one frame dump (each without its line break).
std::vector<std::string> HexLines(const uint8_t* bytes, int count);

}  // namespace FuelSubsystem
