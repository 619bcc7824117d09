#pragma once
// Writes frames to a slow device on a thread of its own, so the caller never
// waits for the device. At most one frame waits behind the one being
// written; a newer frame takes its place, since only the newest text matters
// on a display. Frames go out whole and one at a time, never interleaved.
//
// With `tryNow`, a frame that finds the writer idle is first written by the
// caller itself, as far as the device takes it without waiting (the whole
// frame, as a rule): the frame is out without the writer's thread having to
// be woken and scheduled first, which on a busy processor is most of the
// wait. What the device does not take at once goes on the thread, before
// any newer frame.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class TLatestFrameWriter {
public:
    // write sends one whole frame and returns when it is done or has given
    // up; it runs on the writer's thread only. tryNow writes what the device
    // takes at once and answers how many bytes that was.
    explicit TLatestFrameWriter(std::function<void(const std::string&)> write,
                                std::function<std::size_t(const std::string&)> tryNow = nullptr);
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
    std::function<std::size_t(const std::string&)> tryNow_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> rest_;      // the part of a frame begun by the caller
    std::optional<std::string> pending_;
    bool writing_ = false;                 // a frame is on its way to the device
    unsigned long replaced_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
