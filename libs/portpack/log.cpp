/*
 * Appends time-stamped text to a file named after the local date. Line and Transfer return at once
 * while the log is disabled; otherwise they open the file if needed, write under lock_ and swallow
 * exceptions. The descriptor fd_ is shared by all callers, and the methods ending in Locked expect
 * lock_ to be held.
 */
#include "libs/portpack/log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace portpack {

namespace {

struct Now {
    std::tm tm{};
    int ms = 0;
};

Now LocalNow()
{
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Seconds and milliseconds come from one clock reading, so they cannot disagree at a second's
    // turn.
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    Now n;
    localtime_r(&secs, &n.tm);
    n.ms = static_cast<int>(ms % 1000);
    return n;
}

std::string Stamp(const Now& n)
{
    char s[16];
    // The precision pads with zeros: 9, 5, 7 and 42 give 09:05:07.042.
    std::snprintf(s, sizeof s, "%2.2d:%2.2d:%2.2d.%3.3d", n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec, n.ms);
    return s;
}

std::string FileFor(const std::string& folder, const std::tm& tm)
{
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(name, sizeof name, "%4.4d%2.2d%2.2d_Portpack.log", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

Log::~Log()
{
    std::lock_guard l(lock_);
    CloseLocked();
}

std::string Log::TodayFile() const
{
    return FileFor(folder_, LocalNow().tm);
}

bool Log::OpenLocked()
{
    // An open file is kept without comparing dates, so the change to a new day relies on the close
    // in Transfer.
    if (fd_ >= 0)
        return true;
    fd_ = open(FileFor(folder_, LocalNow().tm).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void Log::CloseLocked()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

void Log::WriteLocked(const std::string& text)
{
    // write may take only part of the text, so the loop continues from done. An interrupted call
    // is repeated; another failure drops the rest.
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t r = write(fd_, text.data() + done, text.size() - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return;
        done += static_cast<std::size_t>(r);
    }
}

void Log::Line(const std::string& text)
{
    if (!enabled_)
        return;
    try {
        std::lock_guard l(lock_);
        if (!OpenLocked())
            return;
        WriteLocked(Stamp(LocalNow()) + " " + text + "\r\n");
    } catch (...) {
    }
}

void Log::Transfer(const char* direction, int index, int asked, int count, int ret, const std::uint8_t* data)
{
    if (!enabled_)
        return;
    try {
        // The text is built before the lock is taken, so a long dump does not hold up other
        // threads.
        std::string text = Stamp(LocalNow()) + " " + direction + ": portpack index " + std::to_string(index)
                           + " len " + std::to_string(asked) + " count " + std::to_string(count) + " ret "
                           + std::to_string(ret) + ". Dump:\r\n";
        static const char kHex[] = "0123456789ABCDEF";
        for (int i = 0; i < count; ++i) {
            text += kHex[data[i] >> 4];
            text += kHex[data[i] & 15];
            // Rows hold 32 bytes: with count 33 the last byte stands alone on a second row.
            text += (i % 32 == 31 || i == count - 1) ? "\r\n" : " ";
        }
        std::lock_guard l(lock_);
        if (!OpenLocked())
            return;
        WriteLocked(text);
        CloseLocked();
    } catch (...) {
    }
}

}  // namespace portpack
