/*
 * Checks arithmetic on time stamps packed as decimal digits, with two digits each for month, day
 * and hour and the year in whatever stands above them. The stepping tests pass the fields of
 * split_stamp straight to advance_stamp, so an expected stamp depends on both. A year may outgrow
 * two digits on the way (99 steps to 100), and the last test places such a stamp and its two-digit
 * form on the same calendar hour. Negative stamps, impossible dates and the ends of the integer
 * type are included because they too must give a defined result.
 */
#include "core/time_stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/calendar.h"

namespace stationspec::input {
namespace {

TEST(SplitStamp, ReadsTheDigitsWithoutReducingTheYear) {
    struct Case {
        core::TimeStamp stamp;
        core::StampFields fields;
    };
    // 100010100 keeps year 100 instead of wrapping to 0. A negative stamp passes its sign to each
    // part, as C++ remainders do: -98010106 % 100 is -6.
    const Case cases[] = {
        {98010100, {98, 1, 1, 0}}, {98123118, {98, 12, 31, 18}}, {5010100, {5, 1, 1, 0}},
        {10100, {0, 1, 1, 0}},     {100010100, {100, 1, 1, 0}},  {-98010106, {-98, -1, -1, -6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        const core::StampFields fields = core::split_stamp(c.stamp);
        EXPECT_EQ(fields.yy, c.fields.yy);
        EXPECT_EQ(fields.mm, c.fields.mm);
        EXPECT_EQ(fields.dd, c.fields.dd);
        EXPECT_EQ(fields.hh, c.fields.hh);
    }
}

TEST(MonthLength, FebruaryFollowsTheYearBeingAdvanced) {
    EXPECT_EQ(core::month_length(2, 96), 29);
    EXPECT_EQ(core::month_length(2, 97), 28);
    EXPECT_EQ(core::month_length(2, 0), 29);  // 2000
    EXPECT_EQ(core::month_length(2, 95), 28);
    EXPECT_EQ(core::month_length(1, 97), 31);
    EXPECT_EQ(core::month_length(4, 96), 30);
    EXPECT_EQ(core::month_length(12, 96), 31);
    // Not a month at all: no table entry outside 1 to 12 is ever read.
    EXPECT_EQ(core::month_length(0, 98), 31);
    // The case 98003200 + 24 below fits this fallback: day 32 becomes 33, and taking off 31 days
    // for month 0 leaves day 2 of month 1.
    EXPECT_EQ(core::month_length(13, 98), 31);
    EXPECT_EQ(core::month_length(-5, 98), 31);
}

TEST(AdvanceStamp, CarriesHoursDaysMonthsAndYears) {
    struct Case {
        core::TimeStamp stamp;
        // In hours; the longer cases write it as 24 times a number of days.
        std::int32_t step;
        core::TimeStamp expected;
    };
    // One carry can set off the next: 98123118 + 6 makes hour 24, so day 32 at hour 0, past
    // December's 31, so month 13, which becomes January of year 99.
    const Case cases[] = {
        {98010100, 6, 98010106},
        {98010118, 6, 98010200},
        {98013118, 6, 98020100},
        {98123118, 6, 99010100},
        {5010100, 6, 5010106},
        {10100, 6, 10106},
        {98010100, 24, 98010200},
        {99123118, 6, 100010100},
        {98022818, 6, 98030100},
        // February's length is that of the year being advanced, whatever the run began with.
        {96022818, 6, 96022900},
        {96022918, 6, 96030100},
        {97022818, 6, 97030100},
        {22818, 6, 22900},  // year 00 is 2000, a leap year
        // Steps beyond a day carry every whole day.
        {98010100, 48, 98010300},
        {98013000, 72, 98020200},
        {98122500, 24 * 10, 99010400},
        {96020100, 24 * 29, 96030100},
        {95010100, 24 * (365 + 366), 97010100},
        // Stamps that are not dates still give a defined stamp.
        {98130100, 6, 99010106},
        {98003200, 24, 98010200},
        {-98010106, 6, -98010100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stamp) + " + " + std::to_string(c.step));
        EXPECT_EQ(core::advance_stamp(core::split_stamp(c.stamp), c.step), c.expected);
    }
}

// A long step lands where as many one-day steps do, however many Februaries it crosses.
TEST(AdvanceStamp, LongStepEqualsRepeatedDays) {
    for (core::TimeStamp start : {95022818, 96123123, 98013100, 99123118}) {
        // Four years with one leap day are 1461 days, so 1460, 1461 and 1462 fall on both sides of
        // a full cycle.
        for (int days : {1, 59, 1460, 1461, 1462, 3000}) {
            SCOPED_TRACE(std::to_string(start) + " + " + std::to_string(days) + " days");
            core::TimeStamp stepped = start;
            for (int d = 0; d < days; ++d) stepped = core::advance_stamp(core::split_stamp(stepped), 24);
            EXPECT_EQ(core::advance_stamp(core::split_stamp(start), 24 * days), stepped);
        }
    }
}

// In 32 bits the largest step is about 245,000 years of hours, and a year that size times
// 1,000,000 cannot fit the stamp, so the result stays at the limit.
TEST(AdvanceStamp, HoldsResultsBeyondThirtyTwoBitsAtTheEnds) {
    constexpr core::TimeStamp largest = std::numeric_limits<core::TimeStamp>::max();
    constexpr core::TimeStamp smallest = std::numeric_limits<core::TimeStamp>::min();
    EXPECT_EQ(core::advance_stamp(core::split_stamp(99123118), largest), largest);
    EXPECT_EQ(core::advance_stamp(core::split_stamp(largest), largest), largest);
    EXPECT_EQ(core::advance_stamp(core::split_stamp(smallest), smallest), smallest);
}

TEST(FullDates, TheFirstYearInItsCenturyAndEachLaterNearTheDateExpected) {
    EXPECT_EQ(core::default_century(99), 19);
    EXPECT_EQ(core::default_century(50), 19);
    // The default changes between 49 and 50: lower years belong to the 2000s.
    EXPECT_EQ(core::default_century(49), 20);
    EXPECT_EQ(core::default_century(0), 20);
    EXPECT_EQ(core::century_of_first(99123121, std::nullopt), 19);
    // A century that is given wins over the default of 19 for year 99.
    EXPECT_EQ(core::century_of_first(99123121, 20), 20);
    const core::CalendarHour last = core::stamp_in_century(99123121, 19);
    EXPECT_EQ(last, (core::CalendarHour{1999, 12, 31, 21}));
    // The step carries 99123121 + 3 h to the nine-digit 100010100; the record says 00010100.
    const core::TimeStamp carried = core::advance_stamp(core::split_stamp(99123121), 3);
    ASSERT_EQ(carried, 100010100);
    const core::CalendarHour expected = core::stamp_near(carried, last);
    EXPECT_EQ(expected, (core::CalendarHour{2000, 1, 1, 0}));
    EXPECT_EQ(core::stamp_near(10100, expected), expected);
    EXPECT_EQ(core::stamp_in_century(10100, 19).year, 1900);
    // The year is added to the century's start, so 100 in century 19 is 1900 + 100 = 2000, while
    // 00 just above stays 1900.
    EXPECT_EQ(core::stamp_in_century(carried, 19).year, 2000);
    EXPECT_EQ(expected.hours_since_1970() - last.hours_since_1970(), 3);
    EXPECT_EQ(core::iso_date(expected), "2000-01-01T00:00:00Z");
}

}  // namespace
}  // namespace stationspec::input
