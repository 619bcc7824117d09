#pragma once
// Shared by the exchange tests: a temporary folder, file helpers and the FTP
// test server that scripts/test starts (its port, user, password and root
// come from the environment).
#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace exchangetest {

using tillant::testing::TempFolder;

inline void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Every file below the folder, as paths relative to it, sorted.
inline std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

struct FtpServer {
    std::string port, user, password, root;
    static const FtpServer& Get() {
        static FtpServer s = [] {
            FtpServer f;
            auto env = [](const char* n) {
                const char* v = std::getenv(n);
                return std::string(v ? v : "");
            };
            f.port = env("TILLANT_FTP_PORT");
            f.user = env("TILLANT_FTP_USER");
            f.password = env("TILLANT_FTP_PASSWORD");
            f.root = env("TILLANT_FTP_ROOT");
            return f;
        }();
        return s;
    }
    bool Running() const { return !port.empty() && !root.empty(); }
};

// A folder of its own on the FTP server for one test, removed afterwards.
class ServerFolder {
public:
    explicit ServerFolder(const std::string& name) : name_(name) {
        path_ = FtpServer::Get().root + "/" + name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ServerFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& name() const { return name_; }
    std::string operator/(const std::string& n) const { return path_ + "/" + n; }
    const std::string& path() const { return path_; }

private:
    std::string name_, path_;
};

#define REQUIRE_FTP_SERVER()                                                                             \
    ASSERT_TRUE(exchangetest::FtpServer::Get().Running())                                               \
        << "the FTP test server is not running: run the tests through scripts/test, which starts it"

}  // namespace exchangetest
