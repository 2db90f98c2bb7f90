#include "spectral/depth.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/failure.h"
#include "core/number_text.h"

namespace stationspec::spectral {

namespace {

// The largest depth exponent: however much deeper the station lies than the boundary,
// its spread is narrowed no further than by this power of the direction cosines.
constexpr float max_depth_exponent = 30.0f;

}  // namespace

float set_up_depth_transform(float station_depth, float boundary_depth) {
    // Equal depths ask for no transform, and no record is ever transformed; this also
    // covers both depths answered zero, whose 0/0 ratio would have no logarithm.
    if (station_depth == boundary_depth) return 0.0f;
    const double ratio = double(station_depth) / double(boundary_depth);
    if (!(ratio > 0.0)) {
        core::fail(core::FailureKind::math_error,
                   "math error in log: the depth ratio " + core::number_text(station_depth) + " / " +
                       core::number_text(boundary_depth) +
                       " (station depth / boundary depth) has no logarithm: the station depth must be more than 0 m "
                       "when a boundary depth is given");
    }
    const float exponent = float(std::log(ratio));
    // Only a station much deeper than the boundary is limited; a shallower one is not.
    return exponent > max_depth_exponent ? max_depth_exponent : exponent;
}

double largest_depth_factor(float depth_exponent, const DirectionBins& bins) {
    double largest = 0.0;
    for (int j = 1; j <= direction_bin_count; ++j) {
        largest = std::max(largest, std::pow(double(direction_cos_of(bins, j)), double(depth_exponent)));
    }
    return largest;
}

void apply_depth_transform(core::EnergyMatrix& matrix, int nf, float depth_exponent, float station_depth,
                           float boundary_depth, const DirectionBins& bins) {
    if (station_depth == boundary_depth) return;
    // Always the 35 bin columns, whatever the file's direction count: columns beyond the
    // 35th have no bin angle and keep their values.
    for (int j = 1; j <= direction_bin_count; ++j) {
        const double factor = std::pow(double(direction_cos_of(bins, j)), double(depth_exponent));
        for (int i = 1; i <= nf; ++i) {
            float& energy = matrix.at(i, j);
            energy = float(double(energy) * factor);
        }
    }
}

}  // namespace stationspec::spectral
