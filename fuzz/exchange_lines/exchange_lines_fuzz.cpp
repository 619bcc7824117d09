// The exchange file reader and the field conversions on arbitrary bytes. The
// buffered reader must cut exactly the lines the plain in-memory splitter
// cuts, never hand out a line longer than the format allows, and the
// conversions may refuse a field only with a conversion error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/import/exchange_file.h"
#include "platform/base/exception.h"

using namespace exchangefile;

namespace {

// Compares the buffered file reader with the in-memory splitter on the same bytes. Each input
// overwrites one temporary file, kept for the whole process; its lines are then matched with
// SplitLines for text, too-long flag, number and count, and those of allowed length go on to
// Convert. A mismatch aborts.
const std::string& TempPath() {
    static const std::string path = [] {
        char name[] = "/tmp/exchange-lines-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

void Convert(std::string_view line) {
    std::string_view rest = line;
    for (int i = 0; i < 64 && !rest.empty(); ++i) {
        std::string_view field = NextTabField(rest);
        if (field.find('\t') != std::string_view::npos) std::abort();
        // Each conversion has its own try, so a refusal by one still lets the next run on the same
        // field; another exception type escapes and ends the run.
        try { ToInteger(field); } catch (const platform::EConvertError&) {}
        try { ToNumber(field); } catch (const platform::EConvertError&) {}
        try { ToDate(field); } catch (const platform::EConvertError&) {}
        try { ToTime(field); } catch (const platform::EConvertError&) {}
        try { ToStrictInteger(field); } catch (const platform::EConvertError&) {}
    }
    rest = line;
    for (int i = 0; i < 64 && !rest.empty(); ++i)
        if (NextSemicolonField(rest).find(';') != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::FILE* f = std::fopen(TempPath().c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    // Closing flushes the buffered bytes, so it must come before the reader opens the file.
    std::fclose(f);

    std::vector<bool> tooLong;
    const std::vector<std::string> expected = SplitLines(text, &tooLong);
    TLineReader reader;
    if (!reader.Open(TempPath())) std::abort();
    std::string line;
    size_t n = 0;
    for (;;) {
        const auto result = reader.Next(line);
        if (result == TLineReader::End) break;
        // Must precede the indexing below; it catches surplus lines, while the count check after
        // the loop catches missing ones.
        if (n >= expected.size()) std::abort();
        if (line.size() > kMaxLineLength || line.find('\n') != std::string::npos) std::abort();
        if ((result == TLineReader::TooLong) != tooLong[n] || line != expected[n]) std::abort();
        // Line numbers start at 1 and n at 0: the first line, n = 0, must report 1. Too-long lines
        // count too.
        if (reader.LineNumber() != static_cast<int>(n + 1)) std::abort();
        if (result == TLineReader::Line) Convert(line);
        ++n;
    }
    if (n != expected.size()) std::abort();
    return 0;
}
