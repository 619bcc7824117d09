/*
 * Keeps small named texts in the model's keep folder so that a crash leaves either the old text or
 * the new one. WriteKept goes through a temporary file, and KeptNames, ReadKept and RemoveKept
 * find, load and drop the results. The folder is asked of the live model at each call. Shared
 * state is the test seam and a locked table of the last failure told for each name.
 */
#include "fuel/model/kept_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "base/common/durable_file.h"
#include "fuel/model/fuel_items.h"
#include "fuel/model/fuel_subsystem.h"

namespace FuelSubsystem {

namespace {

std::function<void(const std::string&)>& Seam() {
    static std::function<void(const std::string&)> seam;
    return seam;
}

void Step(const std::string& step) {
    if (Seam()) Seam()(step);
}

// The failure told last of each file: a write tried again at every report
// of a filling is told once, not at every try.
std::map<std::string, std::string>& Told() {
    static std::map<std::string, std::string> told;
    return told;
}
std::mutex& ToldLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string KeptFolder() {
    TFuelSubsystem* model = GetFuelSubsystem();
    return model && model->KeepFolder ? model->KeepFolder() : std::string();
}

bool WriteKept(const std::string& name, const std::string& text) {
    const std::string folder = KeptFolder();
    if (folder.empty()) return true;
    const std::string path = (std::filesystem::path(folder) / name).string();
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && WriteAll(fd, text) && ::fdatasync(fd) == 0;
    // errno is saved before close, which could overwrite it; the first failure is the one
    // reported.
    int error = ok ? 0 : errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    // Until the folder is synced the rename itself may be lost in a power cut. On failure here the
    // new text already stands under its final name, so false means "not known to be durable", not
    // "old text still there".
    if (ok && !SyncFolder(folder)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        const std::string why = std::strerror(error ? error : EIO);
        bool tell = false;
        {
            std::lock_guard<std::mutex> lock(ToldLock());
            std::string& told = Told()[name];
            tell = told != why;
            told = why;
        }
        if (tell) LogFuelError("KeepFuelStep", name + " cannot be written: " + why);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(ToldLock());
        // Success forgets the old failure, so the same reason is logged again if it comes back
        // later.
        Told().erase(name);
    }
    Step(name + " written");
    return true;
}

std::optional<std::string> ReadKept(const std::string& name) {
    const std::string folder = KeptFolder();
    if (folder.empty()) return std::nullopt;
    return ReadWholeFile((std::filesystem::path(folder) / name).string());
}

void RemoveKept(const std::string& name) {
    const std::string folder = KeptFolder();
    if (folder.empty()) return;
    std::error_code ec;
    if (std::filesystem::remove(std::filesystem::path(folder) / name, ec)) {
        SyncFolder(folder);
        Step(name + " removed");
    }
}

std::vector<std::string> KeptNames(const std::string& prefix) {
    std::vector<std::string> out;
    const std::string folder = KeptFolder();
    if (folder.empty()) return out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The prefix must stand at position 0 and the name must end in ".rec". A leftover
        // "a.rec.new" from an interrupted write is therefore skipped.
        if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".rec") == 0)
            out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void SetKeptSeam(std::function<void(const std::string& step)> seam) { Seam() = std::move(seam); }

std::string HexText(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    // The leading x keeps an empty text visible as the word "x"; the bytes "AB" become "x4142".
    std::string out = "x";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string FromHexText(const std::string& word) {
    // One x plus two digits a byte makes every valid length odd: "x4142" has 5 characters.
    // Lower-case digits are refused as well.
    if (word.empty() || word[0] != 'x' || word.size() % 2 != 1) throw std::invalid_argument("not a hex text");
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hex text");
    };
    std::string out;
    for (size_t i = 1; i + 1 < word.size(); i += 2)
        out += static_cast<char>(nibble(word[i]) * 16 + nibble(word[i + 1]));
    return out;
}

}  // namespace FuelSubsystem
