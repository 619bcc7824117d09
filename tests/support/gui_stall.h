#pragma once
// The GUI thread's longest stall, seen from the GUI thread itself. The action
// runs from the event loop, as a key press would; meanwhile a timer ticking
// every couple of milliseconds notes the longest gap between two of its ticks
// (the action's start and end count as ticks). A modal window the action
// opens runs a loop of its own, and the timer ticks there too: a wait inside
// such a window shows as the gap it really is.
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

inline std::chrono::milliseconds LongestGuiStall(const std::function<void()>& action) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    bool running = false;
    auto tick = [&] {
        const Clock::time_point now = Clock::now();
        if (running) longest = std::max(longest, now - last);
        last = now;
    };
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    QEventLoop loop;
    bool done = false;
    QTimer::singleShot(0, &loop, [&] {
        running = true;
        tick();
        ticker.start();
        action();
        tick();
        running = false;
        done = true;
        loop.quit();
    });
    if (!done) loop.exec();
    ticker.stop();
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}
