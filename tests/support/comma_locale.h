#pragma once
// Puts the process in a decimal-comma locale (Latvian) for the life of the
// object, built with localedef into a temporary folder, so that tests can show
// that number text never follows the process locale. Active() is false where
// no such locale can be built; the test then skips.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

class ScopedCommaLocale {
public:
    ScopedCommaLocale() {
        char dirTemplate[] = "/tmp/comma-locale-XXXXXX";
        if (!mkdtemp(dirTemplate)) return;
        dir_ = dirTemplate;
        std::string cmd = "localedef -i lv_LV -f UTF-8 " + (dir_ / "lv_LV.UTF-8").string() + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return;
        setenv("LOCPATH", dir_.c_str(), 1);
        active_ = std::setlocale(LC_ALL, "lv_LV.UTF-8") != nullptr &&
                  std::string(std::localeconv()->decimal_point) == ",";
    }
    ~ScopedCommaLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;
    bool Active() const { return active_; }

private:
    std::filesystem::path dir_;
    bool active_ = false;
};
