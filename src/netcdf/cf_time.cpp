/*
 * Turns time units such as "hours since 2000-01-01 00:00" into a unit length and an origin, both
 * in seconds, and then turns single time values into whole calendar hours. parse_time_units walks
 * the text once from left to right with a Cursor, and hour_of applies its result to a value. Text
 * or times that do not fit are refused with std::invalid_argument, whose message quotes them.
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

bool leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t days_in_month(std::int64_t y, std::int64_t m) {
    constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must lie in 1 to 12, as it indexes the table; the caller tests the month before it asks
    // for the days.
    return m == 2 && leap_year(y) ? 29 : lengths[m - 1];
}

[[noreturn]] void refuse(std::string_view units, const std::string& why) {
    throw std::invalid_argument("time units \"" + std::string(units) + "\" " + why);
}

// A cursor over the units text.
struct Cursor {
    // The text is only viewed, so it must outlive the cursor. A read that fails leaves the
    // position where it was.
    std::string_view text;
    std::size_t at = 0;

    void skip_blanks() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    }
    bool done() const { return at >= text.size(); }
    // The null character stands for the end, so callers can test the next character without a
    // bounds check.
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
    bool number(std::int64_t& value) {
        const char* first = text.data() + at;
        const char* last = text.data() + text.size();
        // from_chars skips no blanks and takes a minus but no plus sign. In "2000-01-15" it stops
        // at the first dash, which take('-') then consumes before the month is read.
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc() || end == first) return false;
        at += std::size_t(end - first);
        return true;
    }
};

double unit_seconds_of(std::string_view word) {
    std::string lower(word);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "seconds" || lower == "second" || lower == "secs" || lower == "sec" || lower == "s") return 1.0;
    if (lower == "minutes" || lower == "minute" || lower == "mins" || lower == "min") return 60.0;
    if (lower == "hours" || lower == "hour" || lower == "hrs" || lower == "hr" || lower == "h") return 3600.0;
    if (lower == "days" || lower == "day" || lower == "d") return 86400.0;
    // Zero marks an unknown word, an empty one included; no real unit has that length.
    return 0.0;
}

}  // namespace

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
    // The order matters: the month is known to be 1 to 12 before days_in_month uses it. 1900-02-29
    // is refused, since 1900 is no leap year, while 2000-02-29 passes.
    if (!cursor.number(year) || !cursor.take('-') || !cursor.number(month) || !cursor.take('-') ||
        !cursor.number(day) || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
        refuse(units, "give no date Y-M-D after \"since\"");
    }
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    double second = 0.0;
    // The time is optional, and its parts may end early: a date alone means midnight, and "06"
    // means 06:00. After a blank there may also be only a zone, as in "2000-01-01 UTC", so a
    // character that is no digit is left for the zone below.
    if (cursor.take('T') || cursor.take(' ')) {
        cursor.skip_blanks();
        if (std::isdigit(static_cast<unsigned char>(cursor.peek())) != 0) {
            if (!cursor.number(hour) || hour < 0 || hour > 23) refuse(units, "give no hour 0 to 23");
            if (cursor.take(':')) {
                if (!cursor.number(minute) || minute < 0 || minute > 59) refuse(units, "give no minute 0 to 59");
                if (cursor.take(':')) {
                    const char* first = units.data() + cursor.at;
                    // Seconds may have a fraction, which Cursor::number cannot read, so the cursor
                    // is moved by hand. Values from 60 up to but not including 61 leave room for a
                    // leap second.
                    const auto [end, error] = std::from_chars(first, units.data() + units.size(), second);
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
        // The sign is taken apart from the number because it covers the minutes too: "-03:30" is
        // 12600 seconds behind, not three hours behind and thirty minutes ahead.
        const bool behind = cursor.peek() == '-';
        ++cursor.at;
        std::int64_t zone_hours = 0;
        std::int64_t zone_minutes = 0;
        if (!cursor.number(zone_hours)) refuse(units, "give no time zone offset");
        if (cursor.take(':') && !cursor.number(zone_minutes)) refuse(units, "give no time zone offset");
        // "+0530" as one number.
        if (zone_hours > 24) {
            // "0530" was read as 530: the remainder gives 30 minutes and must be taken before the
            // division leaves 5 hours.
            zone_minutes = zone_hours % 100;
            zone_hours /= 100;
        }
        offset_seconds = double(zone_hours * 3600 + zone_minutes * 60) * (behind ? -1.0 : 1.0);
    } else {
        const std::string_view zone = cursor.word();
        if (!zone.empty() && zone != "UTC" && zone != "GMT") refuse(units, "name a time zone other than UTC");
    }
    cursor.skip_blanks();
    if (!cursor.done()) refuse(units, "go on after the date and time");
    // The offset is subtracted to reach UTC: 12:00 at +05:30 is 43200 - 19800 = 23400 seconds into
    // the day, or 06:30.
    parsed.origin_seconds = double(core::days_from_civil(year, month, day)) * 86400.0 +
                            double(hour * 3600 + minute * 60) + second - offset_seconds;
    return parsed;
}

CalendarHour hour_of(double value, const TimeUnits& units, double tolerance_seconds) {
    if (!std::isfinite(value)) throw std::invalid_argument("the time is not a number");
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.10g", value);
    const double seconds = units.origin_seconds + value * units.unit_seconds;
    // The calendar's dates run from the year 1 to the year 9999.
    const double first = double(core::days_from_civil(1, 1, 1)) * 86400.0;
    // The last hour allowed is 9999-12-31 23:00, one hour before the year 10000 begins.
    const double last = double(core::days_from_civil(10000, 1, 1)) * 86400.0 - 3600.0;
    // Written as a negated range so that a sum that is not a number is refused too. It also bounds
    // the value before the conversion to an integer below, which would be undefined for a huge
    // one.
    if (!(seconds >= first && seconds <= last)) {
        throw std::invalid_argument(std::string("the time ") + shown + " lies beyond the calendar's years 1 to 9999");
    }
    const double hours = std::round(seconds / 3600.0);
    // A fraction of a day such as 1/24 has no exact double, so a small distance from the hour is
    // accepted. A time at half past is 1800 seconds from either hour and is refused under any
    // smaller tolerance.
    if (std::fabs(seconds - hours * 3600.0) > tolerance_seconds) {
        throw std::invalid_argument(std::string("the time ") + shown + " is not a whole hour (a time with minutes)");
    }
    return calendar_hour(std::int64_t(hours));
}

std::string describe(const CalendarHour& hour) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:00", int(hour.year), int(hour.month), int(hour.day),
                  int(hour.hour));
    return text;
}

}  // namespace stationspec::netcdf
