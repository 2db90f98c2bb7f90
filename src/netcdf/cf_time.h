#pragma once
// Times of a NetCDF file as the series takes them: the CF units ("days since 1990-01-01
// 00:00:00") turned into whole hours of the Gregorian calendar, each kept as its full
// date and as the yymmddhh stamp the outputs write.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/calendar.h"
#include "core/time_stamp.h"

namespace stationspec::netcdf {

// The calendar's hours and the century rule are the run's own, shared with the text series.
using core::calendar_hour;
using core::CalendarHour;
using core::stamp_near;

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

// "1998-01-01 06:00", for messages.
std::string describe(const CalendarHour& hour);

}  // namespace stationspec::netcdf
