#pragma once
// A power cut, simulated under the table engine: every write, truncation and
// sync of the table files is recorded (and done), and the files of a folder
// can be rebuilt as a cut after any operation would leave them on disk:
// what each file had synced, plus the first of its unsynced writes in the
// order they were made (none, some or all of them, each file on its own).
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dbf/dbf.h"

class PowerCutRecorder : public platform::dbf::FileIo {
public:
    enum class Kind { Write, Truncate, Sync };
    struct Op {
        std::string file;   // name in the folder
        Kind kind;
        long long offset;   // or the length of a truncation
        std::string data;
    };
    // How many of a file's unsynced writes (from the first) reached the disk.
    using KeepTail = std::function<size_t(const std::string& file, size_t unsynced)>;

    // Takes the folder's files as they are now as the starting point.
    explicit PowerCutRecorder(std::string folder) : folder_(std::move(folder)) {
        for (const auto& e : std::filesystem::directory_iterator(folder_)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            start_[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }

    long Write(int fd, const std::string& path, const char* data, size_t size, long long offset) override {
        Record({Name(path), Kind::Write, offset, std::string(data, size)});
        return FileIo::Write(fd, path, data, size, offset);
    }
    int Truncate(int fd, const std::string& path, long long length) override {
        Record({Name(path), Kind::Truncate, length, {}});
        return FileIo::Truncate(fd, path, length);
    }
    int Sync(int fd, const std::string& path) override {
        Record({Name(path), Kind::Sync, 0, {}});
        return FileIo::Sync(fd, path);
    }

    size_t Operations() const {
        std::lock_guard<std::mutex> lock(mu_);
        return ops_.size();
    }
    size_t Syncs() const {
        std::lock_guard<std::mutex> lock(mu_);
        size_t n = 0;
        for (const Op& op : ops_) n += op.kind == Kind::Sync;
        return n;
    }

    // The files with writes not yet synced after the first `cut` operations,
    // and how many.
    std::map<std::string, size_t> Unsynced(size_t cut) const {
        std::map<std::string, size_t> out;
        std::lock_guard<std::mutex> lock(mu_);
        for (size_t i = 0; i < cut && i < ops_.size(); ++i) {
            if (ops_[i].kind == Kind::Sync)
                out.erase(ops_[i].file);
            else
                out[ops_[i].file]++;
        }
        return out;
    }

    // Writes the files as a cut after the first `cut` operations leaves them
    // into the folder `into`.
    void Rebuild(size_t cut, const KeepTail& keep, const std::string& into) const {
        std::lock_guard<std::mutex> lock(mu_);
        std::map<std::string, std::string> files = start_;
        std::map<std::string, std::vector<const Op*>> pending;   // by file, since its last sync
        for (size_t i = 0; i < cut && i < ops_.size(); ++i) {
            const Op& op = ops_[i];
            if (op.kind == Kind::Sync) {
                for (const Op* p : pending[op.file]) Apply(files[op.file], *p);
                pending[op.file].clear();
            } else {
                pending[op.file].push_back(&op);
            }
        }
        for (auto& [file, ops] : pending) {
            const size_t n = std::min(ops.size(), keep(file, ops.size()));
            for (size_t i = 0; i < n; ++i) Apply(files[file], *ops[i]);
        }
        std::filesystem::create_directories(into);
        for (const auto& [file, bytes] : files) {
            std::ofstream out(into + "/" + file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }

private:
    static std::string Name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

    void Record(Op op) {
        std::lock_guard<std::mutex> lock(mu_);
        ops_.push_back(std::move(op));
    }

    static void Apply(std::string& file, const Op& op) {
        if (op.kind == Kind::Truncate) {
            file.resize(static_cast<size_t>(op.offset));
            return;
        }
        const size_t end = static_cast<size_t>(op.offset) + op.data.size();
        if (file.size() < end) file.resize(end, '\0');
        file.replace(static_cast<size_t>(op.offset), op.data.size(), op.data);
    }

    std::string folder_;
    std::map<std::string, std::string> start_;
    mutable std::mutex mu_;
    std::vector<Op> ops_;
};
