#pragma once
// The sound queue of the fuel station: one worker thread plays wave files
// so that neither the GUI nor the controller threads wait for a sound. A
// calling pump's sound repeats every period until it is removed; the
// others play once. A file is in the queue at most once.
//
// Time is a 64-bit monotonic millisecond clock (injectable), so a repeat
// never stalls when a 32-bit tick count wraps.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/threads/my_thread.h"
#include "receipt/items.h"

namespace FuelSubsystem {

using TTickClock = std::function<uint64_t()>;
// Milliseconds of the system's monotonic clock.
uint64_t MonotonicMs();

// Plays one wave file and returns when it has ended (or failed: a file that
// cannot be played counts as played).
class TSoundPlayer {
public:
    virtual ~TSoundPlayer() = default;
    virtual void PlayWave(const std::string& file) = 0;
};
// Playback over Qt Multimedia; without a Qt application or a sound device
// nothing is heard and the failure is logged once.
std::unique_ptr<TSoundPlayer> CreateWavePlayer();

class TPlaySoundItem {
public:
    TPlaySoundItem(std::string file, int32_t period) : file_(std::move(file)), period_(period) {}

    const std::string& File() const { return file_; }
    int32_t Period() const { return period_; }
    bool Repeats() const { return period_ > 0; }
    bool IsDue(uint64_t now) const;
    void MarkPlayed(uint64_t now) {
        lastPlay_ = now;
        played_ = true;
    }
    // 0 for an item that does not repeat or has not been played; else the
    // milliseconds to its next play (negative when overdue).
    int64_t TimeToNext(uint64_t now) const;

private:
    std::string file_;
    int32_t period_;
    uint64_t lastPlay_ = 0;
    bool played_ = false;
};

class TPlaySoundItems : public TItems<TPlaySoundItem> {
public:
    int IndexOf(const std::string& file) const;
    TPlaySoundItem* FirstDue(uint64_t now) const;
    // -1 for an empty queue, else the milliseconds until the next item is
    // due (0 when one is due now).
    int32_t NextWait(uint64_t now) const;
    bool Add(const std::string& file, int32_t period);
    void Remove(const std::string& file);
};

class TPlaySound : public TMyThread {
public:
    // Created suspended like every worker thread; its owner resumes it at
    // once (a thread started from here could run a step before a subclass
    // is complete).
    TPlaySound(std::unique_ptr<TSoundPlayer> player, TTickClock clock = MonotonicMs);
    ~TPlaySound() override;

    void Add(const std::string& file, int32_t period);
    void Remove(const std::string& file);
    bool IsQueued(const std::string& file);
    int QueueCount();
    std::string ClassName() const override { return "TPlaySound"; }

protected:
    bool DoWork() override;
    int32_t WaitTime() override;

private:
    std::unique_ptr<TSoundPlayer> player_;
    TTickClock clock_;
    TPlaySoundItems queue_;
};

}  // namespace FuelSubsystem
