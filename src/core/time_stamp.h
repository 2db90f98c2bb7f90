#pragma once
// The calendar of a run: splitting a yymmddhh stamp and stepping it by whole hours.
#include <array>
#include <cstdint>

namespace stationspec::core {

using TimeStamp = std::int32_t;  // yymmddhh: yy*1000000 + mm*10000 + dd*100 + hh

struct StampFields {
    std::int32_t yy = 0;
    std::int32_t mm = 0;
    std::int32_t dd = 0;
    std::int32_t hh = 0;
};

// Days in month mm (1 to 12) of two-digit year yy: February has 29 when yy mod 4 is 0.
std::int32_t month_length(std::int32_t mm, std::int32_t yy);

StampFields split_stamp(TimeStamp stamp);

// The stamp step_hours (at least 1) after the split one, carrying whole days, months and
// years as often as needed.
TimeStamp advance_stamp(StampFields fields, std::int32_t step_hours);

// The eight characters a stamp takes in a file name: its digits with leading zeros, or
// "********" for a stamp of nine or more digits (or a negative one).
std::array<char, 8> stamp_digits(TimeStamp stamp);

}  // namespace stationspec::core
