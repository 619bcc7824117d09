#pragma once
// TDateTime: a double counting days from 30.12.1899 (0.0). The whole part is
// the day, the fraction the time of day (for days before that date the time
// is still the absolute fraction).
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;
constexpr TDateTime kZeroDate = 0.0;          // 30.12.1899 00:00:00
constexpr int kUnixDateDelta = 25569;          // 01.01.1970

struct DateParts {
    int year = 1899, month = 12, day = 30;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsValidDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);   // raises EConvertError when impossible
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);

DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);
int DayOfWeek(TDateTime value);   // 1 = Sunday ... 7 = Saturday
int DaysInMonth(int year, int month);
bool IsLeapYear(int year);

TDateTime Now();     // local time
TDateTime Date();    // today at 00:00
TDateTime TimeOf(TDateTime value);
TDateTime DateOf(TDateTime value);

// Seconds since 1970 (UTC) and local TDateTime, both ways.
TDateTime FromUnixLocal(int64_t seconds);
int64_t ToUnixLocal(TDateTime value);

// Fixed-position text of a date-time. Tokens: yyyy yy mm m dd d hh h nn n
// ss s zzz; "mm"/"m" right after an hour token mean minutes; text in single
// or double quotes is copied as it is; any other character is copied.
std::string FormatDateTime(std::string_view format, TDateTime value);

// The program's standard forms: "dd.mm.yyyy", "hh:nn:ss" and both.
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);

}  // namespace platform
