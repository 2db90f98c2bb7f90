/*
 * Checks the depths, azimuths and time stamps given for a run. Each of the fault functions returns
 * nothing for a value it accepts, or a Failure whose message opens with the caller's name for the
 * value, so one check can serve an option and a table line alike. None of them throws a refusal
 * itself; refuse_depths runs the three depth checks in order and turns the first fault into a
 * RequestRefusal.
 */
#include "app/value_checks.h"

#include <algorithm>
#include <cmath>

#include "app/dialogue.h"
#include "app/station_table.h"
#include "core/number_text.h"
#include "core/quoted.h"
#include "spectral/bins.h"
#include "spectral/depth.h"

namespace stationspec::app {

namespace {

// The checks compare with deepest_sea_metres while the messages quote this text, so the two must
// change together.
const std::string deepest_sea_text = "11000 m, the depth of the deepest sea";

std::string two_digits(std::int32_t value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<core::Failure> refused(std::string_view named, std::string_view separator, std::string rule) {
    return core::Failure{core::FailureKind::refused_value, {}, 0, std::string(named) + std::string(separator) + rule};
}

std::optional<core::Failure> refused(std::string_view named, std::string rule) {
    return refused(named, " ", std::move(rule));
}

}  // namespace

std::optional<core::Failure> station_depth_fault(float depth, std::string_view named) {
    // A NaN fails both comparisons and is refused along with zero and negative depths.
    if (depth > 0.0f && depth <= deepest_sea_metres) return std::nullopt;
    return refused(named, "is not a station depth: it must be more than 0 m and at most " + deepest_sea_text);
}

std::optional<core::Failure> boundary_depth_fault(float depth, std::string_view named) {
    // Zero is a choice of its own, so there is a gap above it: 0 and 0.01 pass, 0.005 does not.
    if (depth == 0.0f || (depth >= 0.01f && depth <= deepest_sea_metres)) return std::nullopt;
    return refused(named, "is not a boundary depth: it must be 0 to skip the depth transform, or from 0.01 m to " +
                              deepest_sea_text);
}

std::optional<core::Failure> depth_transform_fault(float station_depth, float boundary_depth, std::string_view named) {
    const float boundary = engine::boundary_depth_or_station(boundary_depth, station_depth);
    // With equal depths no energy is rescaled, so there is nothing to check.
    if (boundary == station_depth) return std::nullopt;
    const float exponent = spectral::set_up_depth_transform(station_depth, boundary);
    spectral::DirectionBins bins;
    spectral::build_direction_bins(bins);
    const double factor = spectral::largest_depth_factor(exponent, bins);
    // An infinite or NaN exponent, or a NaN factor, fails this test and falls through to the
    // refusal.
    if (std::isfinite(exponent) && factor <= largest_allowed_depth_factor) return std::nullopt;
    return refused(named, ": ",
                   "the depth transform from the boundary depth " + core::number_text(boundary) +
                       " m to the station depth " + core::number_text(station_depth) +
                       " m would multiply the most oblique energies by " +
                       (factor < 1.0e38 ? core::number_text(float(factor)) : std::string("more than 1e+38")) +
                       ", too much for the wave parameters to stay finite; give a station depth nearer the boundary "
                       "depth");
}

std::optional<core::Failure> azimuth_fault(float azimuth, bool whole_circle, std::string_view named) {
    // Tested ahead of the range below, which would let 0 through. A grid facing north is written
    // 360 in this case.
    if (whole_circle && azimuth == 0.0f) {
        return refused(named,
                       "keeps a text hindcast's own half plane, and spectra over the whole circle have none: give the "
                       "model grid's azimuth (360 for a grid facing north)");
    }
    if (azimuth >= 0.0f && azimuth <= 360.0f) return std::nullopt;
    return refused(
        named, "is not an azimuth: it must be from 0 to 360 (0 keeps the hindcast's own half plane, 360 faces north)");
}

// Takes the text along with its number because the number alone loses leading zeros: "00010100" is
// a full stamp, but its value has only five digits.
std::optional<core::Failure> stamp_fault(std::string_view typed, core::TimeStamp value, std::string_view named) {
    // The two open limits are known by value, so "0" passes without having eight digits.
    if (value == 0 || value == 99999999) return std::nullopt;
    if (typed.starts_with('+')) typed.remove_prefix(1);
    if (typed.size() == 10 && all_digits(typed)) {
        // Suggests the same stamp without its century: for "1996010112" the message offers
        // "96010112".
        return refused(named, "has ten digits: a stamp is yymmddhh, without the century, as in " +
                                  core::in_quotes(typed.substr(2)));
    }
    if (typed.size() != 8 || !all_digits(typed)) {
        return refused(named,
                       "is not a stamp of eight digits yymmddhh (year, month, day and hour, two digits each), "
                       "nor 0 or 99999999 for no limit");
    }
    const core::StampFields fields = core::split_stamp(value);
    // The month is settled first because the length of the month is looked up with it; month 13 is
    // reported before its day is considered.
    if (fields.mm < 1 || fields.mm > 12) {
        return refused(named, "has month " + two_digits(fields.mm) + ": months go from 01 to 12");
    }
    const std::int32_t days = core::month_length(fields.mm, fields.yy);
    if (fields.dd < 1 || fields.dd > days) {
        return refused(named, "has day " + two_digits(fields.dd) + ": month " + two_digits(fields.mm) + " of year " +
                                  two_digits(fields.yy) + " has days 01 to " + two_digits(days));
    }
    // No lower bound is needed, as a text of eight digits cannot give a negative hour.
    if (fields.hh > 23) return refused(named, "has hour " + two_digits(fields.hh) + ": hours go from 00 to 23");
    return std::nullopt;
}

void refuse_depths(float station_depth, float boundary_depth, const std::string& where,
                   const std::string& station_named, const std::string& boundary_named) {
    // Each depth is checked alone before the pair, so the transform is worked out only from depths
    // within their ranges, and the message names the one value at fault where there is one.
    if (auto fault = station_depth_fault(station_depth, where + station_named)) throw RequestRefusal(fault->message);
    if (auto fault = boundary_depth_fault(boundary_depth, where + boundary_named)) throw RequestRefusal(fault->message);
    if (auto fault =
            depth_transform_fault(station_depth, boundary_depth, where + station_named + " with " + boundary_named)) {
        throw RequestRefusal(fault->message);
    }
}

}  // namespace stationspec::app
