#pragma once
// The text files the cash desk and the back office exchange: one record per
// line, fields separated by TAB (or ';' in the update and press files), the
// record type first. No quoting: a field never holds a separator or a line
// end. Lines are written with CR LF; on reading CR LF and LF both end a line.
//
// Kept free of the table and settings code, so the fuzzer can drive it alone.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime/datetime.h"

namespace exchangefile {

// The longest line the format allows, without its line end.
constexpr size_t kMaxLineLength = 510;

// The field up to the next separator (or "\n", or the end); `rest` moves past
// the separator. At the end every further field is empty.
std::string_view NextTabField(std::string_view& rest);
std::string_view NextSemicolonField(std::string_view& rest);

// Conversions shared by every importer.
// Integer: blanks skipped, an optional sign, the digits up to the first other
// character; no digits is 0. A value beyond 32 bits raises (it would wrap).
int32_t ToInteger(std::string_view field);
// Whether the field starts (after blanks) with a number at all.
bool HasDigits(std::string_view field);
// Number: '.' as decimal point, optional exponent, read up to the first
// character that does not fit; no number is 0. An overflow raises.
double ToNumber(std::string_view field);
// "yyyymmdd"; empty is 0; an impossible date or a part that is no number raises.
platform::TDateTime ToDate(std::string_view field);
// "hh:mm:ss"; empty is 0; a part that is no number raises.
platform::TDateTime ToTime(std::string_view field);
// A field stored into an integer column: the whole field must be a whole
// number (blanks around allowed); empty is 0. Anything else raises.
int32_t ToStrictInteger(std::string_view field);

// Reads lines of an exchange file. A line longer than the format allows is
// reported as such (and skipped whole), never split into two records.
class TLineReader {
public:
    enum Result { Line, TooLong, End };

    TLineReader() = default;
    ~TLineReader();
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    // False when the file cannot be opened.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    // Back to the first line; the line numbers start again at 1.
    void Rewind();
    // The next line without its line end. For TooLong, `line` holds the
    // first kMaxLineLength characters.
    Result Next(std::string& line);
    // The number of the line Next returned last (from 1).
    int LineNumber() const { return lineNumber_; }
    // Whether the last line read ended with a line end (a file cut in the
    // middle of a line does not).
    bool LastLineEnded() const { return lastEnded_; }

private:
    bool Fill();
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    int lineNumber_ = 0;
    bool lastEnded_ = true;
};

// Splits a text held in memory the same way (for tests and the fuzzer).
std::vector<std::string> SplitLines(std::string_view text, std::vector<bool>* tooLong = nullptr);

// Writes lines ended by CR LF. Raises when the file cannot be written.
class TLineWriter {
public:
    TLineWriter() = default;
    ~TLineWriter();
    TLineWriter(const TLineWriter&) = delete;
    TLineWriter& operator=(const TLineWriter&) = delete;

    void Create(const std::string& path);
    void WriteLine(std::string_view line);
    // Flushes and closes; raises when the data did not reach the file.
    void Close();

private:
    std::FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace exchangefile
