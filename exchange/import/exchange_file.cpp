/*
 * Holds the text layer of the exchange: cutting a line into fields, turning fields into values,
 * and reading and writing whole lines. A reader hands out lines from a block buffer; the importer
 * then peels fields off a view of the line, so a field lives only as long as the line it points
 * into. Conversions come in a lenient kind, which stops at the first character that does not fit,
 * and a strict kind for fields that must be right as a whole. Values that cannot be represented
 * raise EConvertError with the field's text. A writer must be closed explicitly, as only Close
 * reports data that did not reach the disk.
 */
#include "exchange/import/exchange_file.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/base/exception.h"

namespace exchangefile {

namespace {

// Cuts one field off the front: "81\t5\tA" gives "81" and leaves "5\tA". At the end there is no
// separator to skip, so `rest` becomes empty and further calls return empty fields instead of
// failing.
std::string_view NextField(std::string_view& rest, char separator) {
    size_t i = 0;
    while (i < rest.size() && rest[i] != separator && rest[i] != '\n') ++i;
    std::string_view field = rest.substr(0, i);
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    return field;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipBlanks(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

// Never returns, so callers use it in a condition and need no return value after it.
[[noreturn]] void NotA(const char* what, std::string_view field) {
    throw platform::EConvertError("'" + std::string(field) + "' is not a valid " + what);
}

// A whole number of fixed places inside a date or time: digits only.
int Part(std::string_view text, size_t pos, size_t len, const char* what, std::string_view field) {
    // substr would throw its own out_of_range past the end. With this test "202401" raises a
    // convert error when the day at position 6 is read.
    if (pos >= text.size()) NotA(what, field);
    std::string_view p = text.substr(pos, len);
    int value = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    if (ec != std::errc() || end != p.data() + p.size()) NotA(what, field);
    return value;
}

}  // namespace

std::string_view NextTabField(std::string_view& rest) { return NextField(rest, '\t'); }
std::string_view NextSemicolonField(std::string_view& rest) { return NextField(rest, ';'); }

bool HasDigits(std::string_view field) {
    size_t i = SkipBlanks(field);
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    return i < field.size() && IsDigit(field[i]);
}

int32_t ToInteger(std::string_view field) {
    size_t i = SkipBlanks(field);
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < field.size() && IsDigit(field[i]); ++i) {
        value = value * 10 + (field[i] - '0');
        // Checked after every digit, so the 64-bit value cannot overflow on a long run of digits.
        // One above the 32-bit maximum still passes, as it is the magnitude of -2147483648; the
        // test after the sign refuses it when positive.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) NotA("whole number", field);
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) NotA("whole number", field);
    return static_cast<int32_t>(value);
}

// " 12 " gives 12 and a lone sign raises. "12a" raises too, where ToInteger would read it as 12.
int32_t ToStrictInteger(std::string_view field) {
    size_t b = SkipBlanks(field);
    size_t e = field.size();
    while (e > b && field[e - 1] == ' ') --e;
    std::string_view core = field.substr(b, e - b);
    if (core.empty()) return 0;
    size_t i = (core[0] == '+' || core[0] == '-') ? 1 : 0;
    if (i == core.size()) NotA("whole number", field);
    for (size_t k = i; k < core.size(); ++k)
        if (!IsDigit(core[k])) NotA("whole number", field);
    return ToInteger(core);
}

double ToNumber(std::string_view field) {
    size_t i = SkipBlanks(field);
    const size_t start = i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    const size_t mantissa = i;
    while (i < field.size() && IsDigit(field[i])) ++i;
    bool digits = i > mantissa;
    if (i < field.size() && field[i] == '.') {
        ++i;
        const size_t frac = i;
        while (i < field.size() && IsDigit(field[i])) ++i;
        digits = digits || i > frac;
    }
    if (!digits) return 0;
    // An exponent counts only when digits follow it.
    if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
        // The index moves past the 'e' only if a digit follows, so "5e" and "5e+" read as 5.
        size_t k = i + 1;
        if (k < field.size() && (field[k] == '+' || field[k] == '-')) ++k;
        if (k < field.size() && IsDigit(field[k])) {
            while (k < field.size() && IsDigit(field[k])) ++k;
            i = k;
        }
    }
    std::string_view text = field.substr(start, i - start);
    const bool plus = !text.empty() && text[0] == '+';
    // std::from_chars accepts a leading '-' but no '+'.
    if (plus) text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold (a negative exponent) is 0; too large is no amount at all.
        const size_t e = text.find_first_of("eE");
        // "1e-400" is too small for a double and becomes 0; "1e400" raises.
        if (e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-') return 0;
        NotA("number", field);
    }
    if (ec != std::errc() || !std::isfinite(value)) NotA("number", field);
    return value;
}

platform::TDateTime ToDate(std::string_view field) {
    if (field.empty()) return 0;
    const int year = Part(field, 0, 4, "date", field);
    const int month = Part(field, 4, 2, "date", field);
    const int day = Part(field, 6, 2, "date", field);
    // Anything after the eight digits raises, a time part included.
    if (field.size() > 8) NotA("date", field);
    platform::TDateTime result = 0;
    if (!platform::TryEncodeDate(year, month, day, result)) NotA("date", field);
    return result;
}

// Parts are taken from positions 0, 3 and 6; the characters between them are not looked at, so
// "12.30.45" reads like "12:30:45".
platform::TDateTime ToTime(std::string_view field) {
    if (field.empty()) return 0;
    const int hour = Part(field, 0, 2, "time", field);
    const int minute = Part(field, 3, 2, "time", field);
    const int second = Part(field, 6, 2, "time", field);
    platform::TDateTime result = 0;
    if (!platform::TryEncodeTime(hour, minute, second, 0, result)) NotA("time", field);
    return result;
}

// --- reading -----------------------------------------------------------------

TLineReader::~TLineReader() { Close(); }

// Can be called again on an open reader: the former file is closed first and Rewind resets the
// position, the line count and the end mark.
bool TLineReader::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return false;
    buffer_.resize(1 << 16);
    Rewind();
    return true;
}

void TLineReader::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void TLineReader::Rewind() {
    if (file_) std::rewind(file_);
    pos_ = end_ = 0;
    eof_ = false;
    lineNumber_ = 0;
    lastEnded_ = true;
}

bool TLineReader::Fill() {
    if (eof_ || !file_) return false;
    size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (n == 0) {
        // A read error is told apart from the end of the file: taking it for the end would pass a
        // half-read file off as a whole one.
        if (std::ferror(file_)) throw platform::Exception(std::string("cannot read the exchange file: ") + std::strerror(errno));
        eof_ = true;
        return false;
    }
    pos_ = 0;
    end_ = n;
    return true;
}

// An empty line is returned as Line with empty text; End comes only when no character is left. A
// line may span several buffer fills, so it is collected piece by piece.
TLineReader::Result TLineReader::Next(std::string& line) {
    line.clear();
    if (pos_ >= end_ && !Fill()) return End;
    // Up to two characters past the limit are kept: the CR of a CR LF and
    // one more to tell that the line is too long.
    constexpr size_t keep = kMaxLineLength + 2;
    // Counts the whole line, while `line` stops growing at `keep` characters.
    size_t length = 0;
    bool ended = false;
    for (;;) {
        const char* start = buffer_.data() + pos_;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
        const size_t n = nl ? static_cast<size_t>(nl - start) : end_ - pos_;
        if (length < keep) line.append(start, std::min(n, keep - length));
        length += n;
        if (nl) {
            pos_ += n + 1;
            ended = true;
            break;
        }
        pos_ = end_;
        if (!Fill()) break;
    }
    ++lineNumber_;
    lastEnded_ = ended;
    // The CR is dropped only if the kept text reaches the end of the line. With 510 characters and
    // CR LF, 511 are kept, the CR goes and 510 pass; a line of 600 keeps 512, whose last character
    // is not the line's last.
    if (!line.empty() && line.back() == '\r' && length == line.size()) {
        line.pop_back();
        --length;
    }
    if (length > kMaxLineLength) {
        line.resize(kMaxLineLength);
        return TooLong;
    }
    return Line;
}

std::vector<std::string> SplitLines(std::string_view text, std::vector<bool>* tooLong) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Measured before the text is cut, so the flags run parallel to the returned lines. A line
        // end at the very end of the text adds no empty last line.
        if (tooLong) tooLong->push_back(line.size() > kMaxLineLength);
        lines.emplace_back(line.substr(0, kMaxLineLength));
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return lines;
}

// --- writing -----------------------------------------------------------------

TLineWriter::~TLineWriter() {
    // Releases the handle without reporting errors, since a destructor must not throw; a caller
    // that needs the data stored calls Close first.
    if (file_) std::fclose(file_);
}

void TLineWriter::Create(const std::string& path) {
    if (file_) std::fclose(file_);
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw platform::Exception(path + ": cannot create the file: " + std::strerror(errno));
}

void TLineWriter::WriteLine(std::string_view line) {
    if (!file_) throw platform::Exception("no exchange file is open for writing");
    // The stream buffers, so a full disk may show up only in Close and not here.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fwrite("\r\n", 1, 2, file_) != 2)
        throw platform::Exception(path_ + ": cannot write the file: " + std::strerror(errno));
}

void TLineWriter::Close() {
    if (!file_) return;
    std::FILE* f = file_;
    // Cleared before anything can fail: after an exception the destructor will not close the same
    // stream twice.
    file_ = nullptr;
    // fflush hands the data to the system and fsync waits for the disk. errno is saved next,
    // because fclose may overwrite it.
    const bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) throw platform::Exception(path_ + ": cannot write the file: " + std::strerror(saved));
}

}  // namespace exchangefile
