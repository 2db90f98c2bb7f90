#pragma once
// The rules a station's depths and a window's stamps keep, checked as they are given on
// the command line or in a stations table, before any file is opened: a value that
// breaks one is refused with the rule, instead of failing halfway or writing NaN.
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/time_stamp.h"

namespace stationspec::app {

// No sea is deeper (the deepest trench is a little under 11 km).
inline constexpr float deepest_sea_metres = 11000.0f;

// The largest factor the depth transform may multiply an energy by. Energies far above
// any sea's (up to a million) then stay finite through the transform and the sums of the
// wave parameters, which are carried in single precision.
inline constexpr double largest_allowed_depth_factor = 3.0e32;

// The refusal of a value that breaks its rule (kind refused_value), its message the
// value's name and the value as typed (named, such as "--depth \"20\"") followed by the
// rule; nothing when it keeps the rule.
std::optional<core::Failure> station_depth_fault(float depth, std::string_view named);
// 0 (anything below 0.01 is taken for it) skips the depth transform.
std::optional<core::Failure> boundary_depth_fault(float depth, std::string_view named);
// The transform between two depths that each keep their rule; the boundary depth as
// given, before a skip takes the station's depth for it. named names the two values.
std::optional<core::Failure> depth_transform_fault(float station_depth, float boundary_depth, std::string_view named);
// A window stamp as typed: eight digits yymmddhh of a real date and hour, or 0 or
// 99999999, the values of no limit. value is what the text reads as.
// A half-plane azimuth is from 0 (the hindcast's own half plane: no rotation) to 360 (a
// grid facing north). Point spectra (NetCDF and the like) cover the whole circle and have
// no half plane of their own: 0 is no azimuth for them.
std::optional<core::Failure> azimuth_fault(float azimuth, bool whole_circle, std::string_view named);

std::optional<core::Failure> stamp_fault(std::string_view typed, core::TimeStamp value, std::string_view named);

// The three depth rules in turn; throws RequestRefusal with the first broken. where
// starts the message (such as "stations.txt, line 4: "); the names are how it names each
// value, such as "--depth \"20\"" or "depth \"20\"".
void refuse_depths(float station_depth, float boundary_depth, const std::string& where,
                   const std::string& station_named, const std::string& boundary_named);

}  // namespace stationspec::app
