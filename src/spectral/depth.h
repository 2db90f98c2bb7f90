#pragma once
// Depth transform: the directional spread reshaped for the depth ratio between the
// hindcast station and the model's seaward boundary, column j multiplied by
// cos(angle of bin j) raised to ln(station depth / boundary depth).
#include "core/spectrum.h"
#include "spectral/bins.h"

namespace stationspec::spectral {

// The exponent, capped at 30 above and not below. A ratio without a logarithm (a station
// depth of zero or below against a real boundary depth) ends the run with a math error.
float set_up_depth_transform(float station_depth, float boundary_depth);

// The largest factor the transform multiplies a column by: that of the most oblique bins,
// whose cosine is the smallest. It is above 1 when the station is shallower than the
// boundary, and then grows without limit as the station's depth goes to zero.
double largest_depth_factor(float depth_exponent, const DirectionBins& bins);

// Multiplies the 35 bin columns of rows 1..nf; does nothing when the two depths are equal.
void apply_depth_transform(core::EnergyMatrix& matrix, int nf, float depth_exponent, float station_depth,
                           float boundary_depth, const DirectionBins& bins);

}  // namespace stationspec::spectral
