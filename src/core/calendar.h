#pragma once
// Full dates for the two-digit years of the stamps. A stamp writes only the year's last
// two digits, so a series that crosses 2000 cannot be ordered on its stamps: each stamp is
// given the century that puts it nearest a date already known (the date the step expects,
// the series' first time), and the first record of a series the century the run was given.
#include <cstdint>
#include <optional>
#include <string>

#include "core/time_stamp.h"

namespace stationspec::core {

// An hour of the Gregorian calendar. Hours since 1970-01-01 00 order and compare times
// across centuries, where the two-digit stamps do not.
struct CalendarHour {
    std::int32_t year = 1970;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int32_t hour = 0;

    std::int64_t hours_since_1970() const;
    TimeStamp stamp() const;  // yymmddhh, the year's last two digits
    friend bool operator==(const CalendarHour&, const CalendarHour&) = default;
};

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

CalendarHour calendar_hour(std::int64_t hours_since_1970);

// The century a series' first two-digit year is taken in when the run names none: years
// 50 to 99 are 19xx, 00 to 49 are 20xx.
std::int32_t default_century(std::int32_t yy);

// The century given (the year's first two digits), else default_century.
std::int32_t century_of_first(TimeStamp stamp, std::optional<std::int32_t> century);

// The stamp's date with its two-digit year in the century (19: 1900 to 1999). A year
// the step carried past 99 lies in the next century.
CalendarHour stamp_in_century(TimeStamp stamp, std::int32_t century);

// The hour a stamp stands for near a date already known: of the years with the stamp's
// two last digits, the one nearest the reference's year (a year the step carried past 99
// is year 00 of the next century).
CalendarHour stamp_near(TimeStamp stamp, const CalendarHour& reference);

// "1999-12-31T21:00:00Z": the date in ISO 8601, for a run report.
std::string iso_date(const CalendarHour& hour);

}  // namespace stationspec::core
