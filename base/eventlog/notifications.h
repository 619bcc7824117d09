#pragma once
// A publish/subscribe server of typed notification queues with its own
// dispatch thread. Items are pointers owned by their type's release callback:
// every queued item is released exactly once, after its delivery or when its
// type is destroyed. Subscribers and release callbacks run on the dispatch
// thread with no lock held.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/threads/my_thread.h"

struct TNotificationSubscriberData {
    // Answers false to stop the delivery of this item to later subscribers.
    std::function<bool(void* item)> Callback;
    bool Enabled = true;
};

class TNotificationType {
public:
    explicit TNotificationType(std::function<void(void* item)> release);
    // Frees the subscribers, then releases every item still queued, oldest first.
    ~TNotificationType();
    TNotificationType(const TNotificationType&) = delete;
    TNotificationType& operator=(const TNotificationType&) = delete;

    void Subscribe(std::function<bool(void* item)> callback, bool enabled = true);
    // Appends an item to the queue; the dispatch thread delivers it once woken.
    void Queue(void* item);
    bool HasItems();

    // Takes the oldest item and delivers it to the enabled subscribers in order
    // until one answers false; then releases it, also when a subscriber raised
    // (the exception goes on to the caller). False when the queue was empty.
    bool DispatchOne();

private:
    std::mutex lock_;
    std::vector<TNotificationSubscriberData> subscribers_;
    std::function<void(void* item)> release_;
    std::deque<void*> queue_;
};

// The owning list of types, with one lock over the list.
class TNotifications {
public:
    TNotificationType* Add(std::unique_ptr<TNotificationType> type);
    // The first type in list order with a queued item, or null.
    TNotificationType* FirstWithItems();

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<TNotificationType>> types_;
};

class TNotificationThread : public TMyThread {
public:
    explicit TNotificationThread(TNotifications& list) : list_(list) {}
    ~TNotificationThread() override { StopAndWait(); }

    // One item of the first type that has one; false when nothing is queued.
    bool DispatchOne();

protected:
    // Dispatches while items are queued, then sleeps until woken.
    bool DoWork() override;
    // An item queued while the last one was dispatched is not left waiting.
    bool ClearsWakeOnWait() const override { return false; }

private:
    TNotifications& list_;
};

class TNotificationServer {
public:
    // Creates the type list and the dispatch thread, and starts the thread.
    TNotificationServer();
    // Stops and frees the thread first, then the type list.
    ~TNotificationServer();

    TNotificationType* AddType(std::unique_ptr<TNotificationType> type) { return Types->Add(std::move(type)); }
    bool DispatchOne() { return Thread->DispatchOne(); }
    // Lets the dispatch thread deliver what has been queued.
    void Wake() { Thread->Wake(); }

    std::unique_ptr<TNotifications> Types;
    std::unique_ptr<TNotificationThread> Thread;
};
