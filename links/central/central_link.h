#pragma once
// The central database as a peer that may stop answering. Every request to it
// runs on the link's own thread, and its connection carries a deadline (a
// statement still running then is cancelled); the caller waits for it at most
// until that deadline. A server that accepts and never answers, or one that
// stalls in the middle of a statement, costs the caller the limit and no more.
//
// A request that ran into its deadline marks the database as not answering.
// While it is so marked, callers do not wait at all: a request that may end
// unseen (one that only fetches into the local tables) still runs, in the
// background; a request whose caller needs its outcome (a write, a number
// handed out) is not made, and a bare connect runs in its place. The first
// request that ends before its deadline, whatever it answered, makes the
// database count as answering again. So a database that has stopped
// answering costs the desk the limit once; its return is noticed through
// the requests the desk makes anyway, with no timer and no extra traffic of
// its own; and a late answer is no proof that the next one comes in time.
//
// One request at a time: while one is under way (perhaps one its caller gave
// up on), another is refused at once rather than queued behind it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/firebird/firebird.h"

// How long the desk waits for the central database: a request that has not
// ended by then is given up on.
constexpr int32_t kCentralLimitMs = 8000;

class TCentralLink {
public:
    explicit TCentralLink(int32_t limitMs = kCentralLimitMs);
    // Waits for the request under way: its deadline ends it.
    ~TCentralLink();
    TCentralLink(const TCentralLink&) = delete;
    TCentralLink& operator=(const TCentralLink&) = delete;

    enum class TOutcome {
        Done,           // the request ended in time
        Failed,         // it raised in time (the message is in `error`)
        NotAnswering,   // the database did not answer within the limit, this time or before
        Busy,           // another request is under way; nothing was started
    };
    struct TResult {
        TOutcome outcome = TOutcome::Done;
        std::string error;
        std::exception_ptr exception;   // what a Failed request raised
    };
    // A request: its connections take the deadline it is handed.
    using TWork = std::function<void(platform::fb::Deadline deadline)>;

    // Runs `work` on the link's thread and waits for it at most the limit.
    // While the database is not answering it does not wait: `probe` runs in
    // the background in place of `work` (no probe: `work` itself). What the
    // work captures must outlive the caller's wait: a request given up on
    // runs on to its deadline.
    TResult Run(TWork work, TWork probe = nullptr);
    bool Answering() const { return answering_.load(); }
    // Waits until no request is under way (its deadline ends it).
    void WaitUntilIdle();

    // How long a request may take, in milliseconds.
    void SetLimitMs(int32_t ms) { limitMs_ = ms; }
    int32_t LimitMs() const { return limitMs_.load(); }

private:
    struct Job;
    void Serve();

    std::atomic<int32_t> limitMs_;
    std::atomic<bool> answering_{true};
    std::mutex lock_;
    std::condition_variable changed_;
    std::shared_ptr<Job> job_;   // the request pending or under way
    bool stop_ = false;
    std::thread thread_;
};
