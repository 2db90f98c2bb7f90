#pragma once
// Depth transform: the directional spread reshaped for the depth ratio between the
// hindcast station and the model's seaward boundary, column j multiplied by
// cos(angle of bin j) raised to ln(station depth / boundary depth).
#include "input/spectrum_file.h"
#include "spectral/bins.h"

namespace stationspec::spectral {

// The exponent, capped at 30 above and not below. A ratio without a logarithm (a station
// depth of zero or below against a real boundary depth) ends the run with a math error.
float set_up_depth_transform(float station_depth, float boundary_depth);

// Multiplies the 35 bin columns of rows 1..nf; does nothing when the two depths are equal.
void apply_depth_transform(input::EnergyMatrix& matrix, int nf, float depth_exponent, float station_depth,
                           float boundary_depth, const DirectionBins& bins);

}  // namespace stationspec::spectral
