/*
 * Turns calendar dates, clock times and Unix seconds into a day number held in a double and back,
 * and writes such a value out as text. The whole part counts days and the fraction is the time of
 * day. Dates are range-checked and then counted by DaysFromCivil; decoding goes through Split,
 * which rounds to the millisecond before day and time are separated, so a date and a time read
 * from one value agree. The Unix conversions and Now work in the local time zone.
 */
#include "platform/datetime/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/base/exception.h"

namespace platform {
namespace {

// Days from 01.01.1970 for a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so January and February belong to the year before and the leap
    // day comes last, where it shifts no later month. 01.01.1970 becomes year 1969: era 4, yoe
    // 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 and February 11; the -3 converts to unsigned and wraps, which still yields
    // m - 3.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

DateParts CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365. The last term holds the final
    // day of an era inside it: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would
    // give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return DateParts{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Milliseconds of the day, rounded, and the day number; a time that rounds
// up to 24:00 belongs to the next day.
void Split(TDateTime v, int64_t& day, int64_t& ms) {
    double whole = std::trunc(v);
    // The fraction is a magnitude even below zero: -1.25 is day -1 at 06:00.
    double frac = std::fabs(v - whole);
    day = static_cast<int64_t>(whole);
    ms = static_cast<int64_t>(std::llround(frac * kMSecsPerDay));
    if (ms >= static_cast<int64_t>(kMSecsPerDay)) {
        ms -= static_cast<int64_t>(kMSecsPerDay);
        day += v >= 0 ? 1 : -1;
    }
}

std::string Two(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Guards the table index; the 0 also leaves such a month without a valid day.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int y, int m, int d) {
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

// On false, result is left untouched.
bool TryEncodeDate(int y, int m, int d, TDateTime& result) {
    if (!IsValidDate(y, m, d)) return false;
    result = static_cast<double>(DaysFromCivil(y, m, d) + kUnixDateDelta);
    return true;
}

TDateTime EncodeDate(int y, int m, int d) {
    TDateTime r;
    if (!TryEncodeDate(y, m, d, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

// 24:00 and second 60 are refused, and result then stays as it was. 06:00 gives 21600000 ms, a
// quarter of a day.
bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& result) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
    result = ((h * 3600000.0) + n * 60000.0 + s * 1000.0 + ms) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
    TDateTime r;
    if (!TryEncodeTime(h, n, s, ms, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms) {
    TDateTime date = EncodeDate(y, m, d);
    TDateTime time = EncodeTime(h, n, s, ms);
    // Before day 0 the time is subtracted, because Split reads the fraction as a magnitude: day -1
    // at 06:00 must be stored as -1.25, not -0.75.
    return date >= 0 ? date + time : date - time;
}

DateParts DecodeDate(TDateTime v) {
    int64_t day, ms;
    Split(v, day, ms);
    return CivilFromDays(day - kUnixDateDelta);
}

TimeParts DecodeTime(TDateTime v) {
    int64_t day, ms;
    Split(v, day, ms);
    TimeParts t;
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.msec = static_cast<int>(ms % 1000);
    return t;
}

// The added 7 is needed because % keeps the sign of a negative day. Day 0 gives -1, then 6, then
// 7.
int DayOfWeek(TDateTime v) {
    int64_t day, ms;
    Split(v, day, ms);
    // 30.12.1899 was a Saturday (7).
    int64_t r = ((day - 1) % 7 + 7) % 7;  // 0 = Sunday
    return static_cast<int>(r) + 1;
}

// Not a plain truncation: a time within half a millisecond of midnight has already been carried
// over by Split.
TDateTime DateOf(TDateTime v) {
    int64_t day, ms;
    Split(v, day, ms);
    return static_cast<double>(day);
}

TDateTime TimeOf(TDateTime v) {
    int64_t day, ms;
    Split(v, day, ms);
    return ms / kMSecsPerDay;
}

TDateTime FromUnixLocal(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // A leap second can arrive as 60, which EncodeTime would reject with an exception.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec > 59 ? 59 : tm.tm_sec, 0);
}

int64_t ToUnixLocal(TDateTime v) {
    DateParts d = DecodeDate(v);
    TimeParts t = DecodeTime(v);
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Lets mktime work out whether summer time applies; milliseconds are dropped, as tm has no
    // place for them.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

TDateTime Now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto secs = time_point_cast<seconds>(now);
    int ms = static_cast<int>(duration_cast<milliseconds>(now - secs).count());
    std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec > 59 ? 59 : tm.tm_sec, ms);
}

TDateTime Date() { return DateOf(Now()); }

std::string FormatDateTime(std::string_view f, TDateTime v) {
    const DateParts d = DecodeDate(v);
    const TimeParts t = DecodeTime(v);
    std::string out;
    // Decides what an m run means: minutes after an hour, otherwise the month. Literals and quoted
    // text leave it set, so in "hh:mm dd.mm" the first mm is minutes and the second, after dd, the
    // month.
    bool lastWasHour = false;
    size_t i = 0;
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < f.size() && (f[i + n] | 0x20) == c) ++n;
        return n;
    };
    while (i < f.size()) {
        char c = f[i];
        char lc = static_cast<char>(c | 0x20);
        if (c == '\'' || c == '"') {
            size_t end = f.find(c, i + 1);
            // An unclosed quote takes the rest of the format as literal text.
            if (end == std::string_view::npos) end = f.size();
            out.append(f.substr(i + 1, end - i - 1));
            i = end == f.size() ? end : end + 1;
            continue;
        }
        // Only letters form runs, in either case; n is 0 for anything else, which is then copied
        // one character at a time.
        size_t n = (lc >= 'a' && lc <= 'z') ? run(lc) : 0;
        switch (n ? lc : '\0') {
        case 'y':
            out += n <= 2 ? Two(d.year % 100) : std::to_string(d.year);
            lastWasHour = false;
            break;
        case 'm':
            if (lastWasHour) out += n >= 2 ? Two(t.minute) : std::to_string(t.minute);
            else out += n >= 2 ? Two(d.month) : std::to_string(d.month);
            lastWasHour = false;
            break;
        case 'd':
            // Longer runs still give two digits, never a day name; months behave alike.
            out += n >= 2 ? Two(d.day) : std::to_string(d.day);
            lastWasHour = false;
            break;
        case 'h':
            out += n >= 2 ? Two(t.hour) : std::to_string(t.hour);
            lastWasHour = true;
            break;
        case 'n':
            out += n >= 2 ? Two(t.minute) : std::to_string(t.minute);
            lastWasHour = false;
            break;
        case 's':
            out += n >= 2 ? Two(t.second) : std::to_string(t.second);
            lastWasHour = false;
            break;
        case 'z': {
            char b[8];
            // 7 ms prints as 007 for zzz and as 7 for z or zz.
            std::snprintf(b, sizeof b, n >= 3 ? "%03d" : "%d", t.msec);
            out += b;
            lastWasHour = false;
            break;
        }
        default:
            if (n) out.append(f.substr(i, n));
            else out += c;
            i += n ? n : 1;
            continue;
        }
        i += n;
    }
    return out;
}

std::string DateToStr(TDateTime v) { return FormatDateTime("dd.mm.yyyy", v); }
// Uses nn, which means minutes wherever it stands.
std::string TimeToStr(TDateTime v) { return FormatDateTime("hh:nn:ss", v); }
std::string DateTimeToStr(TDateTime v) { return FormatDateTime("dd.mm.yyyy hh:nn:ss", v); }

}  // namespace platform
