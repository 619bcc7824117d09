#pragma once
// Puts the process in a decimal-comma locale (Latvian) for the life of the
// object, so that tests can show that number text never follows the process
// locale. Active() is false where no such locale can be built; the test then
// skips.
//
// The locale is compiled with localedef once for the build folder (it takes
// a second or more) and then reused by every test and every test program.
// Test programs running at the same time may both compile it; each builds in
// a folder of its own and the first rename wins.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

class ScopedCommaLocale {
public:
    ScopedCommaLocale() {
        const std::filesystem::path dir = LocaleFolder();
        if (dir.empty()) return;
        setenv("LOCPATH", dir.c_str(), 1);
        active_ = std::setlocale(LC_ALL, "lv_LV.UTF-8") != nullptr &&
                  std::string(std::localeconv()->decimal_point) == ",";
    }
    ~ScopedCommaLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;
    bool Active() const { return active_; }

private:
    // The folder holding the compiled locale, built on first use; empty when
    // it cannot be built.
    static std::filesystem::path LocaleFolder() {
        static const std::filesystem::path folder = Build();
        return folder;
    }

    static std::filesystem::path Build() {
        namespace fs = std::filesystem;
#ifdef TILLANT_BIN_DIR
        const fs::path root = fs::path(TILLANT_BIN_DIR).parent_path() / "test-locales";
#else
        const fs::path root = fs::temp_directory_path() / ("tillant-test-locales-" + std::to_string(getuid()));
#endif
        const fs::path done = root / "comma";
        std::error_code ec;
        if (fs::exists(done / "lv_LV.UTF-8", ec)) return done;
        fs::create_directories(root, ec);
        std::string tmpl = (root / "building-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return {};
        const fs::path building = tmpl;
        const std::string cmd = "localedef -i lv_LV -f UTF-8 " + (building / "lv_LV.UTF-8").string() + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            fs::remove_all(building, ec);
            return {};
        }
        fs::rename(building, done, ec);
        if (ec) fs::remove_all(building, ec);   // another program was first: use its copy
        return fs::exists(done / "lv_LV.UTF-8", ec) ? done : fs::path();
    }

    bool active_ = false;
};
