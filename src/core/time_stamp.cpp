#include "core/time_stamp.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace stationspec::core {

namespace {

constexpr std::int32_t month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Any 48 consecutive months hold exactly one February of a year with yy mod 4 = 0.
constexpr std::int64_t days_in_four_years = 4 * 365 + 1;

bool is_month(std::int64_t mm) { return mm >= 1 && mm <= 12; }

std::int32_t month_length_of(std::int64_t mm, std::int64_t yy) {
    // A month outside 1 to 12 only comes from a stamp that is not a date; it is given the
    // longest length so that the carry still ends.
    if (!is_month(mm)) return 31;
    if (mm == 2 && yy % 4 == 0) return 29;
    return month_days[mm - 1];
}

}  // namespace

std::int32_t month_length(std::int32_t mm, std::int32_t yy) { return month_length_of(mm, yy); }

StampFields split_stamp(TimeStamp stamp) {
    // Truncating division and a remainder with the dividend's sign, as the stamp's digits
    // are read; the year keeps every digit above the month (99 + 1 is 100, not 0).
    StampFields fields;
    fields.yy = stamp / 1000000;
    fields.mm = (stamp / 10000) % 100;
    fields.dd = (stamp / 100) % 100;
    fields.hh = stamp % 100;
    return fields;
}

TimeStamp advance_stamp(StampFields fields, std::int32_t step_hours) {
    // 64 bits hold every carry of a 32-bit stamp and step.
    std::int64_t yy = fields.yy;
    std::int64_t mm = fields.mm;
    std::int64_t dd = fields.dd;
    std::int64_t hh = std::int64_t(fields.hh) + step_hours;

    if (hh >= 24) {
        dd += hh / 24;
        hh %= 24;
    }
    while (dd > month_length_of(mm, yy)) {
        if (is_month(mm) && dd > days_in_four_years) {
            // Whole four-year spans at once: a long step does not walk month by month.
            const std::int64_t spans = (dd - 1) / days_in_four_years;
            dd -= spans * days_in_four_years;
            yy += 4 * spans;
            continue;
        }
        dd -= month_length_of(mm, yy);
        ++mm;
        if (mm > 12) {
            ++yy;
            mm = 1;
        }
    }
    if (mm > 12) {
        ++yy;
        mm = 1;
    }

    // A stamp beyond the 32-bit range is held at its end, past any window.
    const std::int64_t stamp = yy * 1000000 + mm * 10000 + dd * 100 + hh;
    return TimeStamp(
        std::clamp<std::int64_t>(stamp, std::numeric_limits<TimeStamp>::min(), std::numeric_limits<TimeStamp>::max()));
}

std::array<char, 8> stamp_digits(TimeStamp stamp) {
    std::array<char, 8> text{};
    if (stamp < 0 || stamp > 99999999) {
        text.fill('*');
        return text;
    }
    char digits[8];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), stamp);
    const std::size_t count = std::size_t(written.ptr - digits);
    text.fill('0');
    std::copy(digits, digits + count, text.end() - std::ptrdiff_t(count));
    return text;
}

}  // namespace stationspec::core
