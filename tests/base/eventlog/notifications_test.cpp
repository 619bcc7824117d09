#include "base/eventlog/notifications.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Items are ints made with new; the release records and frees them.
struct Journal {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    void Add(std::string e) {
        {
            std::lock_guard<std::mutex> l(m);
            events.push_back(std::move(e));
        }
        cv.notify_all();
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, 10s, [&] { return events.size() >= n; });
    }
};

std::unique_ptr<TNotificationType> MakeType(Journal& j, const std::string& name) {
    return std::make_unique<TNotificationType>([&j, name](void* item) {
        int* v = static_cast<int*>(item);
        j.Add(name + " release " + std::to_string(*v));
        delete v;
    });
}

void Subscriber(TNotificationType* t, Journal& j, const std::string& name, bool answer, bool enabled = true) {
    t->Subscribe(
        [&j, name, answer](void* item) {
            j.Add(name + " got " + std::to_string(*static_cast<int*>(item)));
            return answer;
        },
        enabled);
}

}  // namespace

TEST(NotificationsTest, DeliveryOrderStopAndRelease) {
    Journal j;
    TNotifications list;
    TNotificationThread thread(list);   // never resumed: the test dispatches by hand
    TNotificationType* a = list.Add(MakeType(j, "A"));
    TNotificationType* b = list.Add(MakeType(j, "B"));
    Subscriber(a, j, "a1", true);
    Subscriber(a, j, "off", true, false);
    Subscriber(a, j, "a2", false);   // stops the delivery of this item
    Subscriber(a, j, "a3", true);
    Subscriber(b, j, "b1", true);
    b->Queue(new int(10));
    a->Queue(new int(1));
    a->Queue(new int(2));
    while (thread.DispatchOne()) {
    }
    // The first type in list order with an item goes first, oldest item first.
    EXPECT_EQ(j.events, (std::vector<std::string>{"a1 got 1", "a2 got 1", "A release 1", "a1 got 2", "a2 got 2",
                                                  "A release 2", "b1 got 10", "B release 10"}));
    EXPECT_FALSE(thread.DispatchOne());
}

TEST(NotificationsTest, RaisingSubscriberStillReleasesTheItem) {
    Journal j;
    auto type = MakeType(j, "A");
    type->Subscribe([](void*) -> bool { throw std::runtime_error("subscriber failed"); });
    type->Queue(new int(7));
    EXPECT_THROW(type->DispatchOne(), std::runtime_error);
    EXPECT_EQ(j.events, std::vector<std::string>{"A release 7"});
    EXPECT_FALSE(type->DispatchOne());
}

TEST(NotificationsTest, ServerThreadDispatchesWhenWokenAndReleasesTheRestOnce) {
    Journal j;
    {
        TNotificationServer server;
        EXPECT_FALSE(server.Thread->Suspended());   // the server starts its thread at once
        TNotificationType* a = server.AddType(MakeType(j, "A"));
        Subscriber(a, j, "a1", true);
        a->Queue(new int(1));
        server.Wake();
        ASSERT_TRUE(j.WaitFor(2));
        // No subscriber on B, and the thread is not woken again: the items
        // stay queued until the server goes.
        TNotificationType* b = server.AddType(MakeType(j, "B"));
        b->Queue(new int(2));
        b->Queue(new int(3));
    }
    // Every item was released exactly once (LeakSanitizer sees the rest).
    EXPECT_EQ(j.events, (std::vector<std::string>{"a1 got 1", "A release 1", "B release 2", "B release 3"}));
}
