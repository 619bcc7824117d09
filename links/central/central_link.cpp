#include "links/central/central_link.h"

#include <exception>

struct TCentralLink::Job {
    TWork work;
    platform::fb::Deadline deadline;
    bool started = false;
    bool finished = false;
    bool failed = false;
    bool late = false;   // it ended at or after its deadline
    std::string error;
    std::exception_ptr exception;
};

TCentralLink::TCentralLink(int32_t limitMs) : limitMs_(limitMs) {
    thread_ = std::thread([this] { Serve(); });
}

TCentralLink::~TCentralLink() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

TCentralLink::TResult TCentralLink::Run(TWork work, TWork probe) {
    std::unique_lock<std::mutex> g(lock_);
    if (job_) return {TOutcome::Busy, {}, {}};
    const bool answering = answering_;
    auto job = std::make_shared<Job>();
    job->work = answering || !probe ? std::move(work) : std::move(probe);
    job->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs_.load());
    job_ = job;
    changed_.notify_all();
    if (!answering) return {TOutcome::NotAnswering, {}, {}};
    if (!changed_.wait_until(g, job->deadline, [&] { return job->finished; })) {
        // Given up on: it runs on to its deadline, unseen.
        answering_ = false;
        return {TOutcome::NotAnswering, {}, {}};
    }
    if (job->late) return {TOutcome::NotAnswering, {}, {}};
    if (job->failed) return {TOutcome::Failed, job->error, job->exception};
    return {TOutcome::Done, {}, {}};
}

void TCentralLink::WaitUntilIdle() {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [&] { return !job_; });
}

void TCentralLink::Serve() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        changed_.wait(g, [&] { return stop_ || (job_ && !job_->started); });
        if (stop_) return;   // a request not begun is dropped
        std::shared_ptr<Job> job = job_;
        job->started = true;
        g.unlock();
        bool failed = false;
        std::string error;
        std::exception_ptr exception;
        try {
            job->work(job->deadline);
        } catch (const std::exception& e) {
            failed = true;
            error = e.what();
            exception = std::current_exception();
        } catch (...) {
            failed = true;
            error = "unknown failure";
            exception = std::current_exception();
        }
        // A request that ended before its deadline was answered, whatever the
        // answer was (a refused connection, an error of a statement); one
        // that did not, was not (its statements were cancelled, or its
        // connect gave up).
        const bool late = std::chrono::steady_clock::now() >= job->deadline;
        job->work = nullptr;   // what it captured goes here, on its own thread
        g.lock();
        job->finished = true;
        job->failed = failed;
        job->late = late;
        job->error = std::move(error);
        job->exception = std::move(exception);
        answering_ = !late;
        job_.reset();
        changed_.notify_all();
    }
}
