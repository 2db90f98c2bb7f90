/*
 * Converts between calendar dates, hours counted from 1970 and the text and numbers that give
 * times in a file. A units text is read once, left to right, into a unit length and an origin in
 * seconds; each time value is then scaled, shifted and rounded to an hour, which is split back
 * into a date by the inverse of the day count. Text or values that do not fit are refused with
 * std::invalid_argument.
 */
#include "netcdf/cf_time.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace stationspec::netcdf {

namespace {

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at its very end.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first: y = -1 gives era -1,
    // not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    // March 1 gives 0, April 1 gives (153 + 2) / 5 = 31.
    const std::int64_t day_of_year = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + day_of_era - 719468;
}

// Rounds down where / rounds toward zero: hour -1 over 24 gives day -1, which leaves hour 23 of
// 1969-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m indexes the table, so it must already be known to lie in 1 to 12.
std::int64_t days_in_month(std::int64_t y, std::int64_t m) {
    constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : lengths[m - 1];
}

// The reason continues the sentence begun by the quoted units, so it starts with a verb.
[[noreturn]] void refuse(std::string_view units, const std::string& why) {
    throw std::invalid_argument("time units \"" + std::string(units) + "\" " + why);
}

// A cursor over the units text.
struct Cursor {
    std::string_view text;
    std::size_t at = 0;

    void skip_blanks() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    }
    bool done() const { return at >= text.size(); }
    // The null character stands for the end, so callers can test the next character without
    // checking the length.
    char peek() const { return done() ? '\0' : text[at]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++at;
        return true;
    }
    std::string_view word() {
        const std::size_t start = at;
        while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])) != 0) ++at;
        return text.substr(start, at - start);
    }
    // Takes a leading minus but neither a plus nor blanks; on failure the cursor stays where it
    // was.
    bool number(std::int64_t& value) {
        const char* first = text.data() + at;
        const char* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc() || end == first) return false;
        at += std::size_t(end - first);
        return true;
    }
};

// The case of the word is ignored; 0 marks a unit that is not known, which parse_time_units
// refuses.
double unit_seconds_of(std::string_view word) {
    std::string lower(word);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "seconds" || lower == "second" || lower == "secs" || lower == "sec" || lower == "s") return 1.0;
    if (lower == "minutes" || lower == "minute" || lower == "mins" || lower == "min") return 60.0;
    if (lower == "hours" || lower == "hour" || lower == "hrs" || lower == "hr" || lower == "h") return 3600.0;
    if (lower == "days" || lower == "day" || lower == "d") return 86400.0;
    return 0.0;
}

}  // namespace

std::int64_t CalendarHour::hours_since_1970() const { return days_from_civil(year, month, day) * 24 + hour; }

core::TimeStamp CalendarHour::stamp() const {
    // The second remainder brings a negative year into 0 to 99 as well: -1 gives 99.
    const std::int32_t yy = ((year % 100) + 100) % 100;
    return yy * 1000000 + month * 10000 + day * 100 + hour;
}

CalendarHour calendar_hour(std::int64_t hours_since_1970) {
    const std::int64_t days = floor_div(hours_since_1970, 24);
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    // Takes out the leap days before dividing, so the last day of an era, 146096, gives (146096 -
    // 100 + 4 - 1) / 365 = 399 and not 400.
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const std::int64_t d = day_of_year - (153 * mp + 2) / 5 + 1;
    // mp counts months from March; 10 and 11 are January and February, whose calendar year is one
    // later.
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = year_of_era + era * 400 + (m <= 2 ? 1 : 0);
    return {std::int32_t(y), std::int32_t(m), std::int32_t(d), std::int32_t(hours_since_1970 - days * 24)};
}

TimeUnits parse_time_units(std::string_view units) {
    Cursor cursor{units};
    cursor.skip_blanks();
    TimeUnits parsed;
    parsed.unit_seconds = unit_seconds_of(cursor.word());
    if (parsed.unit_seconds == 0.0) refuse(units, "name no unit of seconds, minutes, hours or days");
    cursor.skip_blanks();
    if (cursor.word() != "since") refuse(units, "are not \"<unit> since <date>\"");
    cursor.skip_blanks();

    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    // The month is tested before days_in_month uses it as an index. The day is checked against the
    // real month, so 1990-02-29 is refused.
    if (!cursor.number(year) || !cursor.take('-') || !cursor.number(month) || !cursor.take('-') ||
        !cursor.number(day) || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
        refuse(units, "give no date Y-M-D after \"since\"");
    }
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    double second = 0.0;
    if (cursor.take('T') || cursor.take(' ')) {
        cursor.skip_blanks();
        // A blank may also lead to the zone, as in "1990-01-01 UTC"; without a digit here the time
        // stays midnight.
        if (std::isdigit(static_cast<unsigned char>(cursor.peek())) != 0) {
            if (!cursor.number(hour) || hour < 0 || hour > 23) refuse(units, "give no hour 0 to 23");
            if (cursor.take(':')) {
                if (!cursor.number(minute) || minute < 0 || minute > 59) refuse(units, "give no minute 0 to 59");
                if (cursor.take(':')) {
                    const char* first = units.data() + cursor.at;
                    const auto [end, error] = std::from_chars(first, units.data() + units.size(), second);
                    // The bound of 61 lets a leap second through.
                    if (error != std::errc() || second < 0.0 || second >= 61.0) refuse(units, "give no second");
                    cursor.at += std::size_t(end - first);
                }
            }
        }
    }
    cursor.skip_blanks();
    double offset_seconds = 0.0;
    if (cursor.take('Z')) {
    } else if (cursor.peek() == '+' || cursor.peek() == '-') {
        const bool behind = cursor.peek() == '-';
        // The sign is taken apart from the number, because number() refuses a plus and "-00:30"
        // would lose its minus in an hour of 0.
        ++cursor.at;
        std::int64_t zone_hours = 0;
        std::int64_t zone_minutes = 0;
        if (!cursor.number(zone_hours)) refuse(units, "give no time zone offset");
        if (cursor.take(':') && !cursor.number(zone_minutes)) refuse(units, "give no time zone offset");
        // "+0530" as one number.
        if (zone_hours > 24) {
            zone_minutes = zone_hours % 100;
            zone_hours /= 100;
        }
        // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds.
        offset_seconds = double(zone_hours * 3600 + zone_minutes * 60) * (behind ? -1.0 : 1.0);
    } else {
        const std::string_view zone = cursor.word();
        if (!zone.empty() && zone != "UTC" && zone != "GMT") refuse(units, "name a time zone other than UTC");
    }
    cursor.skip_blanks();
    if (!cursor.done()) refuse(units, "go on after the date and time");
    // A clock ahead of UTC reaches its midnight earlier, hence the subtraction: 1970-01-01 00:00
    // +05:30 has its origin at -19800.
    parsed.origin_seconds = double(days_from_civil(year, month, day)) * 86400.0 + double(hour * 3600 + minute * 60) +
                            second - offset_seconds;
    return parsed;
}

CalendarHour hour_of(double value, const TimeUnits& units, double tolerance_seconds) {
    // A NaN would pass the comparisons below, as each of them is false for it.
    if (!std::isfinite(value)) throw std::invalid_argument("the time is not a number");
    // With "days since 1990-01-01", 0.25 gives 7305 * 86400 + 21600 seconds, which is hour 175326,
    // or 06:00 that day.
    const double seconds = units.origin_seconds + value * units.unit_seconds;
    const double hours = std::round(seconds / 3600.0);
    // The limit on the hours keeps both the integer conversion and the 32-bit year in range.
    if (std::fabs(seconds - hours * 3600.0) > tolerance_seconds || std::fabs(hours) > 1e12) {
        throw std::invalid_argument("the time " + std::to_string(value) + " is not a whole hour (a time with minutes)");
    }
    return calendar_hour(std::int64_t(hours));
}

CalendarHour stamp_near(core::TimeStamp stamp, const CalendarHour& reference) {
    const core::StampFields fields = core::split_stamp(stamp);
    // Starts in the reference's century and moves by 100 when more than 50 years away: reference
    // 1998 with yy 01 gives 1901, then 2001.
    std::int32_t year = reference.year - ((reference.year % 100) + 100) % 100 + fields.yy;
    if (year - reference.year > 50) year -= 100;
    if (reference.year - year > 50) year += 100;
    return {year, fields.mm, fields.dd, fields.hh};
}

std::string describe(const CalendarHour& hour) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:00", int(hour.year), int(hour.month), int(hour.day),
                  int(hour.hour));
    return text;
}

}  // namespace stationspec::netcdf
