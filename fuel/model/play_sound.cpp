/*
 * Runs the sound queue: callers add and remove files under the thread's lock, while the worker
 * picks the first due item, plays it unlocked and then marks or deletes it. WaitTime tells how
 * long nothing will be due. Items are identified by file name throughout.
 */
#include "fuel/model/play_sound.h"

#include <chrono>

namespace FuelSubsystem {

uint64_t MonotonicMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool TPlaySoundItem::IsDue(uint64_t now) const {
    if (!Repeats() || !played_) return true;
    // With a period of 5, a sound finished at 10000 ms is due again from 15000 ms.
    return now >= lastPlay_ + 1000ull * static_cast<uint64_t>(period_);
}

int64_t TPlaySoundItem::TimeToNext(uint64_t now) const {
    if (!Repeats() || !played_) return 0;
    return static_cast<int64_t>(lastPlay_ + 1000ull * static_cast<uint64_t>(period_)) - static_cast<int64_t>(now);
}

int TPlaySoundItems::IndexOf(const std::string& file) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->File() == file) return i;
    return -1;
}

TPlaySoundItem* TPlaySoundItems::FirstDue(uint64_t now) const {
    for (TPlaySoundItem* item : *this)
        if (item->IsDue(now)) return item;
    return nullptr;
}

int32_t TPlaySoundItems::NextWait(uint64_t now) const {
    if (Count() == 0) return -1;
    int64_t least = INT64_MAX;
    for (TPlaySoundItem* item : *this) {
        int64_t t = item->TimeToNext(now);
        if (t < least) least = t;
        // An item due now already gives the shortest wait, so the rest need not be looked at.
        if (t <= 0) break;
    }
    if (least < 0) least = 0;
    return least > INT32_MAX ? INT32_MAX : static_cast<int32_t>(least);
}

bool TPlaySoundItems::Add(const std::string& file, int32_t period) {
    if (IndexOf(file) >= 0) return false;
    TItems<TPlaySoundItem>::Add(new TPlaySoundItem(file, period));
    return true;
}

void TPlaySoundItems::Remove(const std::string& file) {
    int i = IndexOf(file);
    if (i >= 0) Delete(i);
}

TPlaySound::TPlaySound(std::unique_ptr<TSoundPlayer> player, TTickClock clock)
    : player_(std::move(player)), clock_(std::move(clock)) {}

// The worker uses the player, clock and queue, so it must have ended before these members are
// destroyed.
TPlaySound::~TPlaySound() { StopAndWait(); }

void TPlaySound::Add(const std::string& file, int32_t period) {
    bool added;
    Lock();
    added = queue_.Add(file, period);
    Unlock();
    if (added) Wake();
}

void TPlaySound::Remove(const std::string& file) {
    Lock();
    queue_.Remove(file);
    Unlock();
}

bool TPlaySound::IsQueued(const std::string& file) {
    Lock();
    bool queued = queue_.IndexOf(file) >= 0;
    Unlock();
    return queued;
}

int TPlaySound::QueueCount() {
    Lock();
    int n = queue_.Count();
    Unlock();
    return n;
}

int32_t TPlaySound::WaitTime() {
    Lock();
    int32_t ms = queue_.NextWait(clock_());
    Unlock();
    return ms;
}

bool TPlaySound::DoWork() {
    std::string file;
    Lock();
    if (!Terminated())
        if (TPlaySoundItem* item = queue_.FirstDue(clock_())) file = item->File();
    Unlock();
    if (file.empty()) return true;

    // Played without the lock, so Add, Remove and IsQueued do not wait for the sound to end.
    if (player_) player_->PlayWave(file);

    Lock();
    if (!Terminated()) {
        // The item is looked up again by name, because Remove may have deleted it during playback
        // and the earlier pointer would dangle.
        int i = queue_.IndexOf(file);
        if (i >= 0) {
            TPlaySoundItem* item = queue_.Get(i);
            if (item->Repeats())
                item->MarkPlayed(clock_());
            else
                queue_.Delete(i);
        }
    }
    Unlock();
    return true;
}

}  // namespace FuelSubsystem
