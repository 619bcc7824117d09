/*
 * Collects log entries in memory and writes them to day files later, apart from the code that
 * produced them. The Add methods append under pendingLock_; Flush swaps the list out under that
 * lock, then writes under writeLock_, joining neighbouring entries of the same file into one
 * append. Before a controller entry is taken up, Prune deletes the oldest controller files beyond
 * the limit.
 */
#include "fuel/link/link_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace FuelSubsystem {

namespace {
const char kControllerSuffix[] = "controller.log";

// The size is tested first because the subtraction would wrap around for a string shorter than the
// tail.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

// Time and day come from a single clock reading, so an entry made at midnight cannot get the time
// of one day and the date of the other.
TLogStamp LogStampNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char time[64], day[64];
    std::snprintf(time, sizeof time, "%2.2d:%2.2d:%2.2d.%3.3d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    std::snprintf(day, sizeof day, "%4.4d%2.2d%2.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return {time, day};
}

std::vector<std::string> HexLines(const uint8_t* bytes, int count) {
    static const char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> lines;
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (!line.empty()) line += ' ';
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 15];
        // A full line and the last byte share one test, so 32 bytes give one line and 40 bytes
        // give lines of 32 and 8; a count of 0 gives none.
        if (i % 32 == 31 || i == count - 1) {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

void TLinkLog::AddController(const std::string& day, std::string text) {
    std::lock_guard<std::mutex> l(pendingLock_);
    pending_.push_back({true, day, std::move(text)});
}

void TLinkLog::AddAutomat(const std::string& day, std::string text) {
    std::lock_guard<std::mutex> l(pendingLock_);
    pending_.push_back({false, day, std::move(text)});
}

bool TLinkLog::Empty() {
    std::lock_guard<std::mutex> l(pendingLock_);
    return pending_.empty();
}

std::string TLinkLog::PathOf(const std::string& name) const {
    if (folder_.empty()) return name;
    return folder_.back() == '/' ? folder_ + name : folder_ + "/" + name;
}

// Runs under writeLock_, which guards listed_ and controllerFiles_.
void TLinkLog::Prune() {
    if (!listed_) {
        listed_ = true;
        if (DIR* d = opendir(folder_.empty() ? "." : folder_.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (EndsWith(name, kControllerSuffix)) controllerFiles_.insert(name);
            }
            closedir(d);
        }
    }
    const int32_t keep = std::max<int32_t>(LogCount, 0);
    // With LogCount 10 and ten older files, a new day's first entry deletes nothing; its file then
    // makes eleven, and the next entry removes the oldest.
    while (static_cast<int32_t>(controllerFiles_.size()) > keep) {
        // The names begin with the date as YYYYMMDD, so the set's order is the order of the days.
        const std::string oldest = *controllerFiles_.begin();
        controllerFiles_.erase(controllerFiles_.begin());
        unlink(PathOf(oldest).c_str());
    }
}

void TLinkLog::Append(const std::string& file, const std::string& text) {
    const int fd = open(PathOf(file).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    // write may take part of the text or be interrupted by a signal; the loop goes on from where
    // it stopped and gives up on other errors.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void TLinkLog::Flush() {
    std::vector<Entry> entries;
    {
        // Held for the swap alone, so a thread adding entries does not wait for the disk.
        std::lock_guard<std::mutex> l(pendingLock_);
        entries.swap(pending_);
    }
    if (entries.empty()) return;
    std::lock_guard<std::mutex> w(writeLock_);
    // One open per file and flush; the entries keep their order.
    std::string file, text;
    // The first call finds no text and no file name yet, and so writes nothing.
    auto write = [&] {
        if (!text.empty()) Append(file, text);
        text.clear();
    };
    for (Entry& e : entries) {
        const std::string name = e.day + (e.controller ? "_controller.log" : "_automat.log");
        if (name != file) {
            write();
            file = name;
        }
        if (e.controller) {
            Prune();
            // From its first entry on the day's file counts, as a listing
            // would show it.
            controllerFiles_.insert(name);
        }
        text += e.text;
    }
    write();
}

}  // namespace FuelSubsystem
