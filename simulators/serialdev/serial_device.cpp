/*
 * Plays the device side of serial lines on descriptors handed in by the caller, with one thread
 * for each sink or source. A sink's thread polls the line and copies what arrives to the record
 * file and to memory, where a condition variable wakes the waiting callers. For a source,
 * ParseScript turns script text into chunks, Send queues them, and the thread writes them out one
 * by one after their pauses. The destructors stop and join the thread, so the descriptor has to
 * stay open until the object is gone.
 */
#include "simulators/serialdev/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tillant::sim {

// Built on first use and kept until the program exits, so the row pointers that FindDeviceKind
// returns stay valid.
const std::vector<DeviceKind>& DeviceKinds() {
    static const std::vector<DeviceKind> kinds = {
        {"display", DeviceRole::Sink, "two-line pole display: records the frames it is sent"},
        {"ticket", DeviceRole::Sink, "ticket printer: records the filled templates"},
        {"label", DeviceRole::Sink, "goods or scale label printer: records the filled templates"},
        {"receipt", DeviceRole::Sink, "receipt printer: records the printed lines"},
        {"scanner", DeviceRole::Source, "barcode scanner: sends the chunks of its script"},
    };
    return kinds;
}

const DeviceKind* FindDeviceKind(std::string_view name) {
    for (const DeviceKind& k : DeviceKinds())
        if (name == k.name) return &k;
    return nullptr;
}

ByteSink::ByteSink(int fd, std::string recordFile) : fd_(fd), stop_(eventfd(0, EFD_CLOEXEC)) {
    if (!recordFile.empty()) {
        file_ = open(recordFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (file_ < 0) throw std::runtime_error("cannot open " + recordFile);
    }
    // Started last, once stop_ and file_ have their final values, because Run reads both without
    // the lock.
    thread_ = std::thread([this] { Run(); });
}

ByteSink::~ByteSink() {
    uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    // Run still uses stop_ and file_ until it returns, so both are closed only after the join.
    thread_.join();
    close(stop_);
    if (file_ >= 0) close(file_);
}

void ByteSink::Run() {
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
        int r = poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;
        if (p[1].revents & POLLIN) {
            // What has arrived by now is still recorded.
            ssize_t n;
            // Ends when read finds nothing more, which needs a non-blocking fd_; on a blocking one
            // the read would wait and hold up the join in the destructor.
            while ((n = read(fd_, buf, sizeof buf)) > 0) {
                if (file_ >= 0) (void)!write(file_, buf, static_cast<size_t>(n));
                std::lock_guard lock(mutex_);
                received_.append(buf, static_cast<size_t>(n));
            }
            return;
        }
        if (p[0].revents & POLLIN) {
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0) {
                // Written to the file before memory, so a caller woken by WaitFor comes after the
                // write to the record file.
                if (file_ >= 0) (void)!write(file_, buf, static_cast<size_t>(n));
                std::lock_guard lock(mutex_);
                received_.append(buf, static_cast<size_t>(n));
                arrived_.notify_all();
                continue;
            }
        }
        // No reader on the near end yet (a hung-up terminal): look again
        // shortly, or when told to stop.
        if (p[0].revents & (POLLHUP | POLLERR)) {
            pollfd s{stop_, POLLIN, 0};
            // A hung-up line makes poll return at once, so this waits up to 50 ms on stop_ alone
            // to keep the loop from spinning.
            if (poll(&s, 1, 50) > 0) return;
        }
    }
}

std::string ByteSink::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool ByteSink::WaitFor(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so bytes already here count at once. After Clear
    // the count starts again from zero.
    return arrived_.wait_for(lock, limit, [&] { return received_.size() >= n; });
}

bool ByteSink::WaitForTail(std::string_view tail, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] {
        // The size test comes first because the subtraction would wrap around for a tail longer
        // than what has arrived.
        return received_.size() >= tail.size() && std::string_view(received_).substr(received_.size() - tail.size()) == tail;
    });
}

void ByteSink::Clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

std::string Unescape(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char e = text[++i];
        switch (e) {
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case '\\': out += '\\'; break;
            case 'x':
                // Needs two hex digits: \x0D gives 0 * 16 + 13 = 13. Otherwise it falls through,
                // and the backslash and the x are kept as text.
                if (i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
                    out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
                    i += 2;
                    break;
                }
                [[fallthrough]];
            default:
                out += '\\';
                out += e;
        }
    }
    return out;
}

std::vector<Chunk> ParseScript(std::string_view text) {
    std::vector<Chunk> chunks;
    int lineNo = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNo;
        // Lets files with CRLF line ends through. An escaped \r is still two characters here, so
        // it is not lost.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        std::size_t digits = 0;
        int pause = 0;
        // Seven digits at most keep pause within 9999999, so the int cannot overflow; an eighth
        // digit fails the test for a space below.
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9' && digits < 7) {
            pause = pause * 10 + (line[digits] - '0');
            ++digits;
        }
        if (digits == 0 || (digits < line.size() && line[digits] != ' '))
            throw std::runtime_error("script line " + std::to_string(lineNo) + ": expected \"<pause ms> <bytes>\"");
        // Just one space separates; further ones belong to the bytes. A line of digits alone gives
        // a chunk with no bytes, a mere pause.
        std::string_view rest = digits < line.size() ? line.substr(digits + 1) : std::string_view{};
        chunks.push_back({pause, Unescape(rest)});
    }
    return chunks;
}

ChunkSource::ChunkSource(int fd) : fd_(fd) { thread_ = std::thread([this] { Run(); }); }

ChunkSource::~ChunkSource() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that Run cannot test it, miss the notification and then sleep on.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ChunkSource::Send(std::vector<Chunk> chunks) {
    {
        std::lock_guard lock(mutex_);
        for (Chunk& c : chunks) queue_.push_back(std::move(c));
    }
    changed_.notify_all();
}

bool ChunkSource::WaitSent(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Also true when the source is stopping, so callers do not wait out the limit.
    return changed_.wait_for(lock, limit, [&] { return stopping_ || (queue_.empty() && !busy_); });
}

void ChunkSource::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Chunk chunk = std::move(queue_.front());
        queue_.erase(queue_.begin());
        // Set under the same lock that emptied the queue, so WaitSent does not take a chunk in its
        // pause or being written for one already sent.
        busy_ = true;
        // The pause is the device's own timing; only stopping cuts it short.
        if (changed_.wait_for(lock, std::chrono::milliseconds(chunk.pauseMs), [&] { return stopping_; })) return;
        // Released while writing, so Send can queue more meanwhile.
        lock.unlock();
        std::size_t done = 0;
        while (done < chunk.bytes.size()) {
            ssize_t n = write(fd_, chunk.bytes.data() + done, chunk.bytes.size() - done);
            if (n > 0) {
                // A write may take only part of the chunk; the next one goes on from here.
                done += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 100);
            } else {
                // Any other failure drops the rest of this chunk, and the thread goes on to the
                // next.
                break;
            }
        }
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace tillant::sim
