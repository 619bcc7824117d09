#pragma once
// The optional debug log of the library: progress lines and packet dumps,
// appended to a file named by the caller. Off (level 0) unless asked for.
#include <cstdint>

namespace fiskmod {

class DebugLog {
public:
    // Stores the level and, when name is not null, the file name (cut to 259
    // characters). Returns the stored name.
    const char* Set(int level, const char* name);

    int Level() const { return level_; }
    bool On(int level) const { return level_ >= level && level >= 1; }

    // One line at the given level, formatted into a 256-byte line (longer
    // lines are cut). The file is opened and closed for every entry.
    void Line(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Bytes as two lower-case hex digits and a blank each, 16 to a line.
    void Dump(int level, const std::uint8_t* data, int size);

private:
    void Append(const char* text, int size);

    int level_ = 0;
    char name_[260] = {};
};

}  // namespace fiskmod
