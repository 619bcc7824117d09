#pragma once
// Waits for what another process or thread writes, removes or renames in
// folders: each wait wakes on the changes the kernel reports under the
// watched folders (or on Stop) and checks its condition again. It never waits for time to pass; a
// wait that never ends is ended by the test's own time limit.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

class FileWatch {
public:
    // Every folder under each root (the roots must exist), and every folder
    // made under them later.
    explicit FileWatch(const std::vector<std::string>& roots)
        : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        for (const std::string& root : roots) AddTree(root);
    }
    ~FileWatch() {
        close(fd_);
        close(stop_);
    }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // True once done() holds; false when Stop() came first. Changes made
    // after the watch began are never missed: the kernel queues them.
    bool Until(const std::function<bool()>& done) {
        for (;;) {
            if (done()) return true;
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) return done();
            Drain();
        }
    }
    // Ends every wait, now and later (from any thread).
    void Stop() {
        const uint64_t one = 1;
        (void)!write(stop_, &one, sizeof one);
    }

private:
    void AddTree(const std::string& folder) {
        constexpr uint32_t kChanges =
            IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
        const int wd = inotify_add_watch(fd_, folder.c_str(), kChanges);
        if (wd >= 0) paths_[wd] = folder;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.is_directory(ec)) AddTree(entry.path().string());
    }
    // Reads the queued events; a folder made meanwhile is watched too.
    void Drain() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                const auto folder = paths_.find(e->wd);
                if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0 &&
                    folder != paths_.end())
                    AddTree(folder->second + "/" + e->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

    int fd_;
    int stop_;
    std::map<int, std::string> paths_;   // watch -> folder
};
