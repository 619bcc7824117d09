/*
 * Builds each log entry whole in memory and appends it to a file. Line and Dump test the level
 * first, then hand their text to Append. Nothing is written until Set has stored both a level of
 * at least 1 and a non-empty name; a null name changes the level alone.
 */
#include "libs/fiskmod/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace fiskmod {

const char* DebugLog::Set(int level, const char* name)
{
    level_ = level;
    if (name != nullptr) {
        std::strncpy(name_, name, sizeof name_ - 1);
        name_[sizeof name_ - 1] = '\0';
    }
    return name_;
}

void DebugLog::Append(const char* text, int size)
{
    if (name_[0] == '\0' || size <= 0)
        return;
    std::FILE* file = std::fopen(name_, "a");
    if (file == nullptr)
        return;
    std::fwrite(text, 1, static_cast<std::size_t>(size), file);
    std::fclose(file);
}

void DebugLog::Line(int level, const char* format, ...)
{
    if (!On(level))
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return;
    // n counts the full formatted text, even what was cut off; strlen gives what the buffer holds,
    // at most 255.
    Append(line, static_cast<int>(std::strlen(line)));
}

void DebugLog::Dump(int level, const std::uint8_t* data, int size)
{
    if (!On(level) || size <= 0)
        return;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // For 20 bytes this gives 60 + 1 + 1 = 62, just what the loop and the closing line end
    // produce.
    text.reserve(static_cast<std::size_t>(size) * 3 + size / 16 + 1);
    for (int i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
        text += ' ';
        if (i % 16 == 15)
            text += '\n';
    }
    if (size % 16 != 0)
        text += '\n';
    Append(text.data(), static_cast<int>(text.size()));
}

}  // namespace fiskmod
