#pragma once
// Serial peripherals on the far end of a pseudo-terminal, each played by one
// row of a small table: the devices the cash desk only writes to (customer
// display, ticket and label printers, receipt printer) are byte sinks that
// record what they get; the barcode scanner is a source that sends chunks of
// bytes, each after its own pause.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tillant::sim {

enum class DeviceRole { Sink, Source };

struct DeviceKind {
    const char* name;      // as the command line names it
    DeviceRole role;
    const char* what;
};

// The devices the program can play.
const std::vector<DeviceKind>& DeviceKinds();
const DeviceKind* FindDeviceKind(std::string_view name);

// Records every byte that arrives on fd (not owned), in memory and, when a
// file is named, appended to that file as it arrives.
class ByteSink {
public:
    explicit ByteSink(int fd, std::string recordFile = {});
    ~ByteSink();
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    std::string Received() const;
    // Waits until at least n bytes in all have arrived; false when limit
    // passed first (a guard against a hung test, not a timing rule).
    bool WaitFor(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Waits until what arrived ends with tail; false when limit passed first.
    bool WaitForTail(std::string_view tail, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Forgets what arrived so far.
    void Clear();

private:
    void Run();

    int fd_;
    int stop_;
    int file_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::string received_;
    std::thread thread_;
};

// One piece of what a source sends: after pauseMs, the bytes at once.
struct Chunk {
    int pauseMs = 0;
    std::string bytes;
};

// Reads a scanner script: one chunk a line, "<pause ms> <bytes>", where the
// bytes may hold \r \n \t \0 \\ and \xHH; lines starting with '#' and empty
// lines are skipped. Throws std::runtime_error naming the line it cannot read.
std::vector<Chunk> ParseScript(std::string_view text);
// Turns the escapes of a script line into bytes.
std::string Unescape(std::string_view text);

// Sends chunks to fd (not owned) on a thread of its own.
class ChunkSource {
public:
    explicit ChunkSource(int fd);
    ~ChunkSource();
    ChunkSource(const ChunkSource&) = delete;
    ChunkSource& operator=(const ChunkSource&) = delete;

    // Queues chunks behind those not yet sent.
    void Send(std::vector<Chunk> chunks);
    // Waits until every queued chunk has been written.
    bool WaitSent(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void Run();

    int fd_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Chunk> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tillant::sim
