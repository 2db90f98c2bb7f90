/*
 * Checks the conversion from a number plus a units text to a calendar hour, and from there to
 * two-digit-year stamps and back. parse_time_units reads the unit and origin, hour_of applies a
 * value to them, and the result is compared field by field as year, month, day and hour. Bad units
 * text and values that miss a whole hour both have to end in std::invalid_argument.
 */
#include "netcdf/cf_time.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace stationspec::netcdf {
namespace {

struct TimeCase {
    const char* units;
    double value;
    CalendarHour hour;
};

TEST(CfTime, UnitsAndOriginsGiveTheHour) {
    // Worked example: 2922 days is 8 * 365 plus the leap days of 1992 and 1996, hence 1998-01-01.
    // An origin of 06:00 at +06:00 is 00:00 UTC, so the offset is subtracted.
    const TimeCase cases[] = {
        {"days since 1990-01-01 00:00:00", 2922.0, {1998, 1, 1, 0}},
        {"days since 1990-01-01 00:00:00", 2922.25, {1998, 1, 1, 6}},
        {"days since 1990-01-01", 3652.0 + 59.0, {2000, 2, 29, 0}},  // 2000 is a leap year
        {"hours since 1900-01-01 00:00:0.0", 876576.0, {2000, 1, 1, 0}},
        {"seconds since 1970-01-01T00:00:00Z", 3600.0 * 24 * 365 + 7200.0, {1971, 1, 1, 2}},
        {"minutes since 2010-12-31 23:00", 120.0, {2011, 1, 1, 1}},
        {"Days since 1990-1-1 0:0:0 UTC", -1.0, {1989, 12, 31, 0}},
        {"hours since 1990-01-01 06:00 +06:00", 0.0, {1990, 1, 1, 0}},
        {"days since 2100-02-28", 1.0, {2100, 3, 1, 0}},  // 2100 is not
        // A day that is not exactly one in binary: a twenty-fourth, rounded.
        {"days since 1990-01-01", 1.0 / 24.0, {1990, 1, 1, 1}},
    };
    for (const TimeCase& c : cases) {
        const CalendarHour hour = hour_of(c.value, parse_time_units(c.units), 0.5);
        EXPECT_EQ(hour, c.hour) << c.units << " " << c.value << " gave " << describe(hour);
    }
}

TEST(CfTime, StampsHoldTwoDigitYearsAndTheFullHourOrdersAcross2000) {
    const CalendarHour before{1999, 12, 31, 18};
    const CalendarHour after{2000, 1, 1, 0};
    // The stamp drops leading zeros, so 2000 gives 10100, below 99123118; order across the century
    // must come from hours_since_1970.
    EXPECT_EQ(before.stamp(), 99123118);
    EXPECT_EQ(after.stamp(), 10100);
    EXPECT_EQ(after.hours_since_1970() - before.hours_since_1970(), 6);
    // -1000000 is -41667 days plus 8 hours, so the day has to round down, not toward zero.
    for (std::int64_t hours : {std::int64_t(-1000000), std::int64_t(0), std::int64_t(263000), std::int64_t(1234567)}) {
        EXPECT_EQ(calendar_hour(hours).hours_since_1970(), hours);
    }
}

TEST(CfTime, AWindowsStampIsTheYearNearestTheSeries) {
    const CalendarHour late_nineties{1998, 12, 1, 0};
    EXPECT_EQ(stamp_near(1020300, late_nineties), (CalendarHour{2001, 2, 3, 0}));
    EXPECT_EQ(stamp_near(97010106, late_nineties), (CalendarHour{1997, 1, 1, 6}));
    // From December 1998, 2047 is about 48 years off and 1947 about 52; for 49 the nearer year
    // flips to 1949.
    EXPECT_EQ(stamp_near(47010100, late_nineties), (CalendarHour{2047, 1, 1, 0}));
    EXPECT_EQ(stamp_near(49010100, late_nineties), (CalendarHour{1949, 1, 1, 0}));
    EXPECT_EQ(stamp_near(99123118, CalendarHour{2003, 1, 1, 0}), (CalendarHour{1999, 12, 31, 18}));
}

TEST(CfTime, RefusesWhatIsNoWholeHourOfAKnownCalendar) {
    for (const char* units :
         {"months since 1990-01-01", "days after 1990-01-01", "days since 1990-13-01", "days since 1990-02-30",
          "days since", "days since 1990-01-01 00:00 EST", "days since 1990-01-01 00:00 and more"}) {
        EXPECT_THROW(parse_time_units(units), std::invalid_argument) << units;
    }
    // Parsed outside EXPECT_THROW, so only hour_of can satisfy the check.
    const TimeUnits days = parse_time_units("days since 1990-01-01");
    EXPECT_THROW(hour_of(0.5 / 24.0, days, 0.5), std::invalid_argument);  // 00:30
    const TimeUnits minutes = parse_time_units("minutes since 1990-01-01");
    EXPECT_THROW(hour_of(61.0, minutes, 0.5), std::invalid_argument);
}

}  // namespace
}  // namespace stationspec::netcdf
