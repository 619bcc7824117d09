#include "base/eventlog/notifications.h"

TNotificationType::TNotificationType(std::function<void(void*)> release) : release_(std::move(release)) {}

TNotificationType::~TNotificationType() {
    subscribers_.clear();
    for (void* item : queue_) {
        try {
            if (release_) release_(item);
        } catch (...) {
            // One failing release must not keep the others from theirs.
        }
    }
    queue_.clear();
}

void TNotificationType::Subscribe(std::function<bool(void*)> callback, bool enabled) {
    std::lock_guard<std::mutex> g(lock_);
    subscribers_.push_back({std::move(callback), enabled});
}

void TNotificationType::Queue(void* item) {
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(item);
}

bool TNotificationType::HasItems() {
    std::lock_guard<std::mutex> g(lock_);
    return !queue_.empty();
}

bool TNotificationType::DispatchOne() {
    void* item;
    std::vector<TNotificationSubscriberData> subscribers;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (queue_.empty()) return false;
        item = queue_.front();
        queue_.pop_front();
        // The delivery runs without the lock: it works on the list as it was.
        subscribers = subscribers_;
    }
    try {
        for (auto& s : subscribers) {
            if (!s.Enabled || !s.Callback) continue;
            if (!s.Callback(item)) break;
        }
    } catch (...) {
        try {
            if (release_) release_(item);
        } catch (...) {
            // The subscriber's exception is the one to report.
        }
        throw;
    }
    if (release_) release_(item);
    return true;
}

TNotificationType* TNotifications::Add(std::unique_ptr<TNotificationType> type) {
    std::lock_guard<std::mutex> g(lock_);
    types_.push_back(std::move(type));
    return types_.back().get();
}

TNotificationType* TNotifications::FirstWithItems() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& t : types_)
        if (t->HasItems()) return t.get();
    return nullptr;
}

bool TNotificationThread::DispatchOne() {
    // Types are never removed while the server lives, so the pointer found
    // under the list lock stays valid outside it.
    TNotificationType* type = list_.FirstWithItems();
    if (!type) return false;
    type->DispatchOne();
    return true;
}

bool TNotificationThread::DoWork() {
    while (!Terminated() && DispatchOne()) {
    }
    return true;
}

TNotificationServer::TNotificationServer()
    : Types(std::make_unique<TNotifications>()), Thread(std::make_unique<TNotificationThread>(*Types)) {
    Thread->Resume();
}

TNotificationServer::~TNotificationServer() {
    Thread.reset();
    Types.reset();
}
