#pragma once
// Helpers of the driver tests: a temporary folder, waiting for a condition,
// recording callbacks.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace portpack_test {

using namespace std::chrono_literals;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "portpack_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

template <class Pred>
// Polls for a state the driver reaches; the limit only guards against a hung
// driver and is long enough for a loaded machine.
bool Eventually(Pred pred, std::chrono::milliseconds limit = 30000ms)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records the ports the callbacks were called with.
struct CallbackLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> sent;
    std::vector<int> received;

    static void OnSent(int port, void* user)
    {
        auto* self = static_cast<CallbackLog*>(user);
        std::lock_guard l(self->lock);
        self->sent.push_back(port);
    }
    static void OnReceived(int port, void* user)
    {
        auto* self = static_cast<CallbackLog*>(user);
        std::lock_guard l(self->lock);
        self->received.push_back(port);
        self->changed.notify_all();
    }
    // Waits until n packets were reported received; false when none came in
    // the generous limit (only a guard against a hung driver).
    bool WaitReceived(std::size_t n, std::chrono::milliseconds limit)
    {
        std::unique_lock l(lock);
        return changed.wait_for(l, limit, [&] { return received.size() >= n; });
    }
    std::vector<int> Sent()
    {
        std::lock_guard l(lock);
        return sent;
    }
    std::vector<int> Received()
    {
        std::lock_guard l(lock);
        return received;
    }
};

}  // namespace portpack_test
