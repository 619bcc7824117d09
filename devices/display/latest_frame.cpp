#include "devices/display/latest_frame.h"

TLatestFrameWriter::TLatestFrameWriter(std::function<void(const std::string&)> write)
    : write_(std::move(write)), thread_([this] { Run(); }) {}

TLatestFrameWriter::~TLatestFrameWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TLatestFrameWriter::Submit(std::string frame) {
    {
        std::lock_guard lock(mutex_);
        if (pending_) ++replaced_;
        pending_ = std::move(frame);
    }
    changed_.notify_all();
}

unsigned long TLatestFrameWriter::Replaced() const {
    std::lock_guard lock(mutex_);
    return replaced_;
}

void TLatestFrameWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || pending_; });
        if (!pending_) return;
        std::string frame = std::move(*pending_);
        pending_.reset();
        lock.unlock();
        write_(frame);
        lock.lock();
    }
}
