/*
 * Reads a whole text file of point spectra into memory while the object is being constructed, and
 * recognises such a file by its quoted title. The header gives the counts, frequencies and
 * directions, and each time step is then read against those sizes. A step is built in local
 * variables and appended only once complete, so times_ and steps_ stay in pairs and a fault
 * part-way leaves the earlier steps intact. An empty times_ marks the first step, whose stations
 * the later steps are checked against.
 */
#include "formats/ww3_text.h"

#include <cmath>
#include <numbers>

#include "core/quoted.h"
#include "formats/point_file.h"
#include "formats/text_tokens.h"
#include "netcdf/half_plane.h"

namespace stationspec::formats {

namespace {

constexpr std::string_view ww3_title = "WAVEWATCH III SPECTRA";

// The hour of a date line "yyyymmdd hhmmss"; fails for a date that is none, or a time
// that is not a whole hour.
netcdf::CalendarHour date_line(TextTokens& tokens, std::int64_t at) {
    const long long date = tokens.whole("a date yyyymmdd");
    const long long time = tokens.whole("a time hhmmss after the date");
    netcdf::CalendarHour hour;
    // Digits are split off by division: 20240315 gives 2024, 3 and 15, and a time of 120000 gives
    // hour 12.
    hour.year = std::int32_t(date / 10000);
    hour.month = std::int32_t(date / 100 % 100);
    hour.day = std::int32_t(date % 100);
    hour.hour = std::int32_t(time / 10000);
    // The date itself is range-checked as well as its parts, so a number too long for the
    // narrowing casts above is refused too.
    if (date < 0 || date > 99991231 || hour.month < 1 || hour.month > 12 || hour.day < 1 || hour.day > 31) {
        tokens.fail_at(at, std::to_string(date) + " is not a date yyyymmdd");
    }
    // A time of 123000 leaves 3000 and is refused, while 240000 passes the remainder test but
    // fails on hour 24.
    if (time < 0 || time % 10000 != 0 || hour.hour > 23) {
        tokens.fail_at(at, "the time " + std::to_string(time) + " is not a whole hour hh0000");
    }
    return hour;
}

class Ww3Text final : public PointFile {
public:
    explicit Ww3Text(const std::string& path) : PointFile(path, "WAVEWATCH III text spectra") {
        TextTokens tokens(path);
        const std::optional<std::string_view> title = tokens.word();
        // word() has already taken the quotes off, so the title is compared bare; without quotes
        // in the file only its first word would come back and fail here.
        if (!title || *title != ww3_title) tokens.fail("expected the title 'WAVEWATCH III SPECTRA'");
        const long long nf = tokens.whole("the number of frequencies");
        const long long nd = tokens.whole("the number of directions");
        const long long np = tokens.whole("the number of points");
        if (nf < 1 || nf > 1000) tokens.fail(std::to_string(nf) + " frequencies: expected 1 to 1000");
        if (nd < 1 || nd > 3600) tokens.fail(std::to_string(nd) + " directions: expected 1 to 3600");
        if (np < 1 || np > 1000000) tokens.fail(std::to_string(np) + " points: expected 1 to 1000000");
        // The limits above keep this product within 3.6e12, so it cannot overflow, and it is
        // checked before any step's storage is sized from it.
        if (nf * nd * np > most_values_per_step) {
            tokens.fail(std::to_string(nf * nd * np) + " values a time (" + std::to_string(np) + " points of " +
                        std::to_string(nf) + " by " + std::to_string(nd) + "): expected at most " +
                        std::to_string(most_values_per_step));
        }
        // Passes over the comment after the counts, whose words would otherwise be read as the
        // first frequency.
        tokens.rest_of_line();
        for (long long i = 0; i < nf; ++i) {
            frequencies_.push_back(
                float(tokens.number("frequency " + std::to_string(i + 1) + " of " + std::to_string(nf))));
        }
        // Taken before the directions are read, since the axis can be checked only once they are
        // all in and the reader has moved past them.
        const std::int64_t directions_line = tokens.line();
        std::vector<double> shown;
        for (long long k = 0; k < nd; ++k) {
            const double going_to =
                tokens.number("direction " + std::to_string(k + 1) + " of " + std::to_string(nd) + " (radians)");
            shown.push_back(going_to);
            // Turns "going to" in radians into "coming from" in degrees: 0 becomes 180 and pi/2
            // becomes 270. The result is not wrapped, so 3*pi/2 becomes 450.
            directions_from_.push_back(going_to * 180.0 / std::numbers::pi + 180.0);
        }
        if (const std::optional<core::Failure> fault = netcdf::direction_axis_fault(directions_from_, shown)) {
            tokens.fail_at(directions_line, "the directions (radians) make no grid: " + fault->message);
        }
        // The steps, each whole or not at all: a fault ends the file after the last whole one.
        while (!tokens.at_end()) {
            try {
                read_step(tokens, std::size_t(np));
            } catch (const core::RunFailure& failure) {
                // Without a whole step there are not even points to choose from.
                if (times_.empty()) throw;
                // The failure is kept beside the steps already read instead of being thrown, so
                // the file still opens with those.
                fault_ = failure.failure();
                break;
            }
        }
    }

private:
    // Reads one date line and the blocks of all np points, throwing on the first fault; the
    // members change only in the last lines, after everything has been read.
    void read_step(TextTokens& tokens, std::size_t np) {
        const std::int64_t at = tokens.line();
        const netcdf::CalendarHour hour = date_line(tokens, at);
        // Times must strictly increase, so a repeated time is refused as well as an earlier one.
        if (!times_.empty() && hour.hours_since_1970() <= times_.back().hour.hours_since_1970()) {
            tokens.fail_at(
                at, "the time " + netcdf::describe(hour) + " does not follow " + netcdf::describe(times_.back().hour));
        }
        const std::size_t nf = frequencies_.size();
        const std::size_t nd = directions_from_.size();
        Step step;
        step.energy.resize(np * nf * nd);
        std::vector<netcdf::Station> first_stations;
        for (std::size_t p = 0; p < np; ++p) {
            const std::int64_t point_line = tokens.line();
            const std::string point = "point " + std::to_string(p + 1) + " of " + std::to_string(np);
            const std::optional<std::string_view> name = tokens.word();
            if (!name) tokens.fail_at(point_line, "the file ends where the name of " + point + " was expected");
            if (TextTokens::as_number(*name)) {
                tokens.fail_at(point_line, core::in_quotes(*name) + " where the quoted name of " + point +
                                               " was expected (a block with the wrong count of values?)");
            }
            // Names are stored and compared without their padding, so a different number of blanks
            // around a name does not make it another station.
            std::string trimmed(*name);
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(trimmed.begin());
            const double latitude = tokens.number("the latitude of " + point);
            const double longitude = tokens.number("the longitude of " + point);
            PointValues values;
            values.depth = tokens.number("the depth of " + point);
            values.wind_speed = tokens.number("the wind speed of " + point);
            values.wind_from = tokens.number("the wind direction of " + point);
            // The current's speed and direction are not kept, but must be read as numbers to bring
            // the reader to the energies.
            tokens.number("the current speed of " + point);
            tokens.number("the current direction of " + point);
            // Position and station depth come from the first time alone; later times must repeat
            // the same names in the same order, and their latitude and longitude are read but not
            // compared.
            if (times_.empty()) {
                netcdf::Station station;
                station.index = int(p + 1);
                station.name = trimmed;
                station.longitude = longitude;
                station.latitude = latitude;
                station.depth = float(values.depth);
                first_stations.push_back(station);
            } else if (stations_[p].name != trimmed) {
                tokens.fail_at(point_line, "point " + core::in_quotes(trimmed) + " where " +
                                               core::in_quotes(stations_[p].name) +
                                               " was expected, as at the first time");
            }
            // Each point owns nf * nd consecutive values, in the order of the points in the file.
            float* energy = step.energy.data() + p * nf * nd;
            for (std::size_t k = 0; k < nd; ++k) {
                for (std::size_t i = 0; i < nf; ++i) {
                    const std::int64_t value_line = tokens.line();
                    const std::optional<std::string_view> word = tokens.word();
                    const std::string what = "value " + std::to_string(k * nf + i + 1) + " of the " +
                                             std::to_string(nf * nd) + " of " + point;
                    if (!word) tokens.fail_at(value_line, "the file ends where " + what + " was expected");
                    const std::optional<double> value = TextTokens::as_number(*word);
                    // A block with too few values shows up here, when the next point's name turns
                    // up in place of a number.
                    if (!value) {
                        tokens.fail_at(value_line, core::in_quotes(*word) + " where " + what +
                                                       " was expected (a block with the wrong count of values?)");
                    }
                    // The file runs through the frequencies fastest, the memory through the
                    // directions. With nf = 3 and nd = 2, the file's fourth value (k = 1, i = 0)
                    // goes to index 1, and its second (k = 0, i = 1) to index 2.
                    energy[i * nd + k] = float(*value);
                }
            }
            step.points.push_back(values);
        }
        // Must come before the push to times_, which ends the "first step" state; the other way
        // round stations_ would stay empty and the next step's name check would index past its
        // end.
        if (times_.empty()) stations_ = std::move(first_stations);
        times_.push_back({hour.stamp(), hour});
        steps_.push_back(std::move(step));
    }
};

}  // namespace

// Works on raw text, so the quotes are put back around the title. Leading blanks and line ends are
// skipped; text that is blank or stops short of the closing quote gives false.
bool looks_like_ww3_text(std::string_view start) {
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    return start.substr(first).starts_with("'" + std::string(ww3_title) + "'");
}

// All reading happens in this call: a fault in the header or the first step is thrown from here,
// while a later one is left in the returned object.
std::unique_ptr<PointSpectra> open_ww3_text(const std::string& path) { return std::make_unique<Ww3Text>(path); }

}  // namespace stationspec::formats
