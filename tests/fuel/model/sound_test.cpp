/*
 * Checks the sound queue, the thread that plays from it, and the way calling pumps fill and empty
 * it. The queue tests pass the time in as plain numbers. The thread tests replace the player and
 * watch each wait the thread begins, so they move on by events and not by sleeping. The pump tests
 * run the loaded model and look only at which files are queued.
 */
#include <condition_variable>

#include "tests/fuel/model/fuel_fixture.h"

using namespace FuelSubsystem;

namespace {

TEST(SoundQueue, ItemsAreDueByTheInjectedClock) {
    TPlaySoundItems q;
    // With nothing queued there is no time to wait for, and -1 says so.
    EXPECT_EQ(q.NextWait(0), -1);
    EXPECT_TRUE(q.Add("a.wav", 5));
    // The refused second Add must not turn the repeating sound into a one-time one, so the period
    // stays 5.
    EXPECT_FALSE(q.Add("a.wav", 0)) << "a queued file keeps its first period";
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(q.Get(0)->Period(), 5);

    TPlaySoundItem* a = q.Get(0);
    EXPECT_TRUE(a->IsDue(0)) << "not played yet";
    EXPECT_EQ(q.NextWait(0), 0);
    a->MarkPlayed(1000);
    // Periods are in seconds and the clock in milliseconds: played at 1000 with period 5, the item
    // is due at 1000 + 5000 = 6000. Once overdue, the wait stays 0 and does not go negative.
    struct {
        uint64_t now;
        bool due;
        int32_t wait;
    } cases[] = {{1000, false, 5000}, {5999, false, 1}, {6000, true, 0}, {9000, true, 0}};
    for (auto c : cases) {
        EXPECT_EQ(a->IsDue(c.now), c.due) << c.now;
        EXPECT_EQ(q.NextWait(c.now), c.wait) << c.now;
    }
    EXPECT_EQ(q.FirstDue(5999), nullptr);
    EXPECT_EQ(q.FirstDue(6000), a);
}

TEST(SoundQueue, TimesBeyondThirtyTwoBitsStillRepeat) {
    TPlaySoundItems q;
    q.Add("a.wav", 5);
    // The start is 4096 below 2^32, so start + 5000 passes the 32-bit limit.
    const uint64_t start = 0xFFFFF000ull;   // a 32-bit tick would wrap during the period
    q.Get(0)->MarkPlayed(start);
    EXPECT_FALSE(q.Get(0)->IsDue(start + 4999));
    EXPECT_TRUE(q.Get(0)->IsDue(start + 5000));
    EXPECT_EQ(q.NextWait(start + 1), 4999);
}

TEST(SoundQueue, WaitIsTheNearestItem) {
    TPlaySoundItems q;
    q.Add("slow.wav", 10);
    q.Add("fast.wav", 2);
    q.Get(0)->MarkPlayed(0);
    q.Get(1)->MarkPlayed(0);
    // The items are due at 10000 and 2000; the nearer one leaves 2000 - 500 = 1500.
    EXPECT_EQ(q.NextWait(500), 1500);
    q.Add("once.wav", 0);
    EXPECT_EQ(q.NextWait(500), 0) << "a one-time sound is due at once";
    q.Remove("once.wav");
    // Removing a file that is not queued leaves the other items as they are.
    q.Remove("missing.wav");
    EXPECT_EQ(q.NextWait(2500), 0) << "overdue counts as due now";
    EXPECT_EQ(q.FirstDue(2500)->File(), "fast.wav");
    EXPECT_EQ(q.IndexOf("slow.wav"), 0);
    EXPECT_EQ(q.IndexOf("Slow.wav"), -1) << "file names compare exactly";
}

// A player that reports each play and can hold a play until released.
class GatedPlayer : public TSoundPlayer {
public:
    void PlayWave(const std::string& file) override {
        std::unique_lock<std::mutex> l(m);
        // The play is recorded before the hold, so WaitPlays can return while the sound is still
        // playing. Waiting on the condition frees the mutex, which lets Release get in.
        played.push_back(file);
        cv.notify_all();
        cv.wait(l, [&] { return !hold; });
    }
    void WaitPlays(size_t n) {
        // The count covers every play since the player was made, so a second sound is awaited with
        // 2.
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return played.size() >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> l(m);
        hold = false;
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> played;
    bool hold = false;
};

// The sound thread reports each wait it begins.
class ObservedPlaySound : public TPlaySound {
public:
    using TPlaySound::TPlaySound;
    // The thread calls OnWaitBegins, which uses this class's members, so it must have stopped
    // before they are destroyed; the base destructor runs too late for that.
    ~ObservedPlaySound() override { StopAndWait(); }
    // The number of waits begun so far.
    size_t Mark() {
        std::lock_guard<std::mutex> l(m_);
        return waits_.size();
    }
    // Until a wait of ms milliseconds begins after the mark.
    void WaitFor(int32_t ms, size_t from = 0) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] {
            // The whole history from the mark is searched, so a wait that began before this call
            // is not missed.
            for (size_t i = from; i < waits_.size(); ++i)
                if (waits_[i] == ms) return true;
            return false;
        });
    }

protected:
    void OnWaitBegins(int32_t ms) override {
        std::lock_guard<std::mutex> l(m_);
        waits_.push_back(ms);
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<int32_t> waits_;
};

TEST(SoundThread, OneTimeSoundPlaysOnceAndRepeatingOneWaitsItsPeriod) {
    auto p = std::make_unique<GatedPlayer>();
    // Ownership moves to the sound thread object below; this pointer is good only while that
    // object keeps the player.
    GatedPlayer* player = p.get();
    uint64_t now = 1000;
    std::mutex clockLock;
    ObservedPlaySound t(std::move(p), [&] {
        std::lock_guard<std::mutex> l(clockLock);
        return now;
    });
    t.Resume();
    t.WaitFor(-1);   // empty queue: sleeps until woken

    // The empty queue has already caused a wait of -1. The mark skips it, so the next -1 shows
    // that the queue emptied again after the play.
    size_t mark = t.Mark();
    t.Add("once.wav", 0);
    player->WaitPlays(1);
    t.WaitFor(-1, mark);
    EXPECT_EQ(t.QueueCount(), 0);

    t.Add("ask.wav", 5);
    player->WaitPlays(2);
    t.WaitFor(5000);   // played at 1000, due again at 6000
    // A repeating sound stays queued after it is played, unlike the one-time one.
    EXPECT_TRUE(t.IsQueued("ask.wav"));
    t.Remove("ask.wav");
    EXPECT_EQ(player->played, (std::vector<std::string>{"once.wav", "ask.wav"}));
}

TEST(SoundThread, SoundRemovedWhilePlayingIsNotPlayedAgain) {
    auto p = std::make_unique<GatedPlayer>();
    GatedPlayer* player = p.get();
    // Set before the thread starts, so that its first play is held.
    player->hold = true;
    ObservedPlaySound t(std::move(p), [] { return uint64_t(0); });
    t.Resume();
    t.Add("ask.wav", 5);
    player->WaitPlays(1);
    // The thread is inside PlayWave here and begins no wait, so any wait after the mark follows
    // the removal.
    size_t mark = t.Mark();
    // Remove has to return while the play is still held, since Release comes after it.
    t.Remove("ask.wav");
    player->Release();
    t.WaitFor(-1, mark);
    EXPECT_EQ(t.QueueCount(), 0);
    EXPECT_EQ(player->played.size(), 1u);
}

class CallSounds : public FuelFixture {};

TEST_F(CallSounds, CallingPumpsQueueTheirRepeatingSound) {
    // Day regime of type 0 allows every sound.
    fiscal.Block[5] = 0x1F;
    for (int i = 8; i < 28; ++i) fiscal.Block[i] = 0xFF;
    Station();
    // Selector 0 keeps both pumps in the day regime whatever the real time is.
    fiscal.Pumps[0].selector = 0;
    fiscal.Pumps[1].selector = 0;
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    TFuelSubsystem& m = Load("[FuelSounds]\nAskFull=full.wav\nAskOrder=order.wav\nRepeatPeriod=4\n");
    std::filesystem::current_path(before);
    const std::string full = m.Settings().Sounds.File(SoundAskFull);
    const std::string order = m.Settings().Sounds.File(SoundAskOrder);

    TPump& p1 = *m.Pumps().Find(1);
    TPump& p2 = *m.Pumps().Find(2);
    // A pump without an order asks for a full tank; the other one, given an order first, asks with
    // the order sound.
    p1.SetCalling();
    EXPECT_TRUE(m.Sounds().IsQueued(full));
    EXPECT_FALSE(m.Sounds().IsQueued(order));
    p2.PlaceOrder(1, Litres("5"), Money("5.50"), 3);
    p2.SetCalling();
    EXPECT_TRUE(m.Sounds().IsQueued(order));
    // Ending one pump's call takes out only its own sound.
    p1.DismissCall();
    EXPECT_FALSE(m.Sounds().IsQueued(full));
    EXPECT_TRUE(m.Sounds().IsQueued(order));
    // Starting the pump ends its call as well, with no DismissCall.
    p2.Go();
    EXPECT_FALSE(m.Sounds().IsQueued(order));

    // A sound without a file is neither queued nor removed.
    m.PlaySoundIndex(SoundNozzleOut, 0);
    m.StopSoundIndex(SoundNozzleOut);
    EXPECT_EQ(m.PumpSoundFile(p1, SoundNozzleOut), "");
    EXPECT_EQ(m.PumpSoundFile(p1, SoundAskFull), full);
}

TEST_F(CallSounds, RegimeWithoutTheSoundStaysSilent) {
    for (int i = 8; i < 28; ++i) fiscal.Block[i] = 0xFF;
    Station();
    // The sound has a file here, so an empty queue is due to the regime and not to a missing file
    // name.
    TFuelSubsystem& m = Load("[FuelSounds]\nAskFull=/x/full.wav\n");
    m.Pumps().Find(1)->SetCalling();
    EXPECT_EQ(m.Sounds().QueueCount(), 0);
}

}  // namespace
