#pragma once
// Writes frames to a slow device on a thread of its own, so the caller never
// waits for the device. At most one frame waits behind the one being
// written; a newer frame takes its place, since only the newest text matters
// on a display. Frames go out whole and one at a time, never interleaved.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class TLatestFrameWriter {
public:
    // write sends one whole frame and returns when it is done or has given
    // up; it runs on the writer's thread only.
    explicit TLatestFrameWriter(std::function<void(const std::string&)> write);
    // Writes the frame still waiting, then ends the thread.
    ~TLatestFrameWriter();
    TLatestFrameWriter(const TLatestFrameWriter&) = delete;
    TLatestFrameWriter& operator=(const TLatestFrameWriter&) = delete;

    void Submit(std::string frame);

    // Frames that were replaced before they went out (for tests and logs).
    unsigned long Replaced() const;

private:
    void Run();

    std::function<void(const std::string&)> write_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> pending_;
    unsigned long replaced_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
