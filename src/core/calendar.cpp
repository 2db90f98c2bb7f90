/*
 * Turns dates into hours counted from 1970 and back, and gives two-digit stamp years a full year.
 * The day arithmetic runs in 400-year eras of 146097 days, with years that begin in March.
 * century_of_first and stamp_in_century date a stamp from a century alone, stamp_near from an hour
 * already known.
 */
#include "core/calendar.h"

#include <cstdio>

namespace stationspec::core {

namespace {

// Rounds down where / rounds towards zero: hour -1 falls on day -1, which leaves calendar_hour
// hour 23 rather than a negative one.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    // March counts as month 0 and February as 11, so a leap day ends the year; April has (153 + 2)
    // / 5 = 31 days before it.
    const std::int64_t day_of_year = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

std::int64_t CalendarHour::hours_since_1970() const { return days_from_civil(year, month, day) * 24 + hour; }

TimeStamp CalendarHour::stamp() const {
    const std::int32_t yy = ((year % 100) + 100) % 100;
    return yy * 1000000 + month * 10000 + day * 100 + hour;
}

CalendarHour calendar_hour(std::int64_t hours_since_1970) {
    const std::int64_t days = floor_div(hours_since_1970, 24);
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    // Leap days come out before the division: the era's last day gives 146096 - 100 + 4 - 1 =
    // 145999, year 399, where 146000 would give 400.
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const std::int64_t d = day_of_year - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = year_of_era + era * 400 + (m <= 2 ? 1 : 0);
    return {std::int32_t(y), std::int32_t(m), std::int32_t(d), std::int32_t(hours_since_1970 - days * 24)};
}

std::int32_t default_century(std::int32_t yy) { return ((yy % 100) + 100) % 100 >= 50 ? 19 : 20; }

std::int32_t century_of_first(TimeStamp stamp, std::optional<std::int32_t> century) {
    return century ? *century : default_century(split_stamp(stamp).yy);
}

CalendarHour stamp_in_century(TimeStamp stamp, std::int32_t century) {
    const StampFields fields = split_stamp(stamp);
    return {century * 100 + fields.yy, fields.mm, fields.dd, fields.hh};
}

CalendarHour stamp_near(TimeStamp stamp, const CalendarHour& reference) {
    const StampFields fields = split_stamp(stamp);
    // Starts in the reference's century: near 1999, year 00 is first 1900, 99 years off, and
    // becomes 2000. A gap of exactly 50 stays.
    std::int32_t year = reference.year - ((reference.year % 100) + 100) % 100 + fields.yy;
    if (year - reference.year > 50) year -= 100;
    if (reference.year - year > 50) year += 100;
    return {year, fields.mm, fields.dd, fields.hh};
}

std::string iso_date(const CalendarHour& hour) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:00:00Z", int(hour.year), int(hour.month), int(hour.day),
                  int(hour.hour));
    return text;
}

}  // namespace stationspec::core
