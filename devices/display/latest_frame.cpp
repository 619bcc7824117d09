/*
 * Shares one slow device between the submitting caller and a background thread, with writing_
 * marking who has it. The mutex guards that flag and both waiting slots but is released during the
 * writes, so a newer frame can be left while another goes out.
 */
#include "devices/display/latest_frame.h"

// thread_ is the last member, so Run starts with the mutex and flags already built.
TLatestFrameWriter::TLatestFrameWriter(std::function<void(const std::string&)> write,
                                       std::function<std::size_t(const std::string&)> tryNow)
    : write_(std::move(write)), tryNow_(std::move(tryNow)), thread_([this] { Run(); }) {}

TLatestFrameWriter::~TLatestFrameWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TLatestFrameWriter::Submit(std::string frame) {
    std::unique_lock lock(mutex_);
    if (tryNow_ && !writing_ && !rest_ && !pending_) {
        writing_ = true;
        lock.unlock();
        std::size_t done = 0;
        try {
            done = tryNow_(frame);
        } catch (...) {
            done = 0;
        }
        lock.lock();
        writing_ = false;
        if (done >= frame.size()) {
            lock.unlock();
            changed_.notify_all();   // a frame that came meanwhile may go now
            return;
        }
        rest_ = frame.substr(done);
    } else {
        if (pending_) ++replaced_;
        pending_ = std::move(frame);
    }
    lock.unlock();
    changed_.notify_all();
}

unsigned long TLatestFrameWriter::Replaced() const {
    std::lock_guard lock(mutex_);
    return replaced_;
}

void TLatestFrameWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return (stopping_ || rest_ || pending_) && !writing_; });
        // rest_ goes first, or a new frame would cut into one half sent. Both are empty only when
        // stopping, which ends the thread.
        std::optional<std::string>& next = rest_ ? rest_ : pending_;
        if (!next) return;
        std::string frame = std::move(*next);
        next.reset();
        writing_ = true;
        lock.unlock();
        write_(frame);
        lock.lock();
        writing_ = false;
    }
}
