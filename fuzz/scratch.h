#pragma once
// A private folder for the targets whose parser reads a file: each input is
// written there and read back by name. Removed when the process ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

class Scratch {
public:
    Scratch()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tillant-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

    // Writes the bytes as the file `name` in the folder; returns its path.
    std::string Write(const std::string& name, const std::uint8_t* data, std::size_t size) const
    {
        std::string file = path_ + "/" + name;
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size))
            std::abort();
        std::fclose(f);
        return file;
    }

private:
    std::string path_;
};

}  // namespace fuzz
