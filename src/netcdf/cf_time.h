#pragma once
// Times of a NetCDF file as the series takes them: the CF units ("days since 1990-01-01
// 00:00:00") turned into whole hours of the Gregorian calendar, each kept as its full
// date and as the yymmddhh stamp the outputs write.
#include <cstdint>
#include <string>
#include <string_view>

#include "input/time_stamp.h"

namespace stationspec::netcdf {

// An hour of the calendar. Hours since 1970-01-01 00 order and compare times across
// centuries, where the two-digit stamps do not.
struct CalendarHour {
    std::int32_t year = 1970;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int32_t hour = 0;

    std::int64_t hours_since_1970() const;
    core::TimeStamp stamp() const;  // yymmddhh, the year's last two digits
    friend bool operator==(const CalendarHour&, const CalendarHour&) = default;
};

CalendarHour calendar_hour(std::int64_t hours_since_1970);

// What the units text says: seconds in one unit and the origin, in seconds since 1970.
struct TimeUnits {
    double unit_seconds = 0.0;
    double origin_seconds = 0.0;
};

// Parses "<unit> since <date>[ <time>][ <zone>]": unit seconds, minutes, hours or days
// (singular, plural or abbreviated), the date Y-M-D, the time H[:M[:S]], a "T" between
// them allowed, the zone Z, UTC or an offset. Throws std::invalid_argument saying why.
TimeUnits parse_time_units(std::string_view units);

// The hour a time value stands for; throws std::invalid_argument for a time that is not
// a whole hour (a time with minutes). tolerance_seconds allows for the rounding of the
// stored value.
CalendarHour hour_of(double value, const TimeUnits& units, double tolerance_seconds);

// The hour a yymmddhh stamp (a window's start or end) stands for in a series that starts
// at reference: of the years with those two last digits, the one nearest the reference's.
// Lets a window be compared on full dates, so that a series may cross 2000.
CalendarHour stamp_near(core::TimeStamp stamp, const CalendarHour& reference);

// "1998-01-01 06:00", for messages.
std::string describe(const CalendarHour& hour);

}  // namespace stationspec::netcdf
