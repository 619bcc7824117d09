#pragma once
// Date arithmetic of the table engine. A TDateTime is a double counting days
// since 30.12.1899; its fraction is the time of day (for negative values the
// fraction still counts forward from midnight of the whole day).
#include <cstdint>

namespace platform::dbf {

struct CivilDate {
    int year = 1899;
    int month = 12;
    int day = 30;
};

// Day number relative to 30.12.1899 and back (proleptic Gregorian).
int64_t DaysFromCivil(int year, int month, int day);
CivilDate CivilFromDays(int64_t days);
bool IsValidCivil(int year, int month, int day);

// A TDateTime split into whole days and milliseconds of the day, rounded to
// the millisecond as stored timestamps are.
void SplitDateTime(double value, int64_t& days, int64_t& msOfDay);
double JoinDateTime(int64_t days, int64_t msOfDay);

}  // namespace platform::dbf
