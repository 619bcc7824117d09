/*
 * Converts between calendar dates, day numbers counted from 30.12.1899 and doubles whose fraction
 * is the time of day. The date functions count years from March within 400-year eras of 146097
 * days, so a leap day falls last in its year. DaysFromCivil does not check its input; IsValidCivil
 * does.
 */
#include "platform/dbf/dates.h"

#include <cmath>

namespace platform::dbf {
namespace {
// 30.12.1899 counted from 01.01.1970.
constexpr int64_t kUnixOffset = -25569;
constexpr int64_t kMsPerDay = 86400000;
}  // namespace

int64_t DaysFromCivil(int y, int m, int d) {
    // Howard Hinnant's days_from_civil, shifted to the 1899 epoch.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first: y = -1 gives era -1 and
    // yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 - kUnixOffset;
}

CivilDate CivilFromDays(int64_t days) {
    int64_t z = days + kUnixOffset + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    CivilDate c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March, so 10 and 11 are January and February, which belong to the next civil
    // year.
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    return c;
}

bool IsValidCivil(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int max = kDays[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
    return d <= max;
}

void SplitDateTime(double value, int64_t& days, int64_t& msOfDay) {
    // Truncation goes toward zero: -1.25 gives day -1 and fraction 0.25, which is 21600000 ms.
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    days = static_cast<int64_t>(whole);
    msOfDay = static_cast<int64_t>(std::llround(frac * kMsPerDay));
    if (msOfDay >= kMsPerDay) {  // rounding carried into the next day
        msOfDay -= kMsPerDay;
        days += value < 0 ? -1 : 1;
    }
}

double JoinDateTime(int64_t days, int64_t msOfDay) {
    double frac = static_cast<double>(msOfDay) / kMsPerDay;
    // For negative days the fraction is subtracted: day -1 with 21600000 ms gives -1.25.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

}  // namespace platform::dbf
