#pragma once
// Integral wave parameters of one processed spectrum, and the turn of its directions into
// the frame of the wave parameter series.
#include "core/spectrum.h"
#include "spectral/bins.h"
#include "spectral/rotation.h"

namespace stationspec::spectral {

struct WaveParameters {
    float hs = 0.0f;
    float tp = 0.0f;
    float tm = 0.0f;
    float mean_direction = 0.0f;  // in the local frame of the spectrum's direction bins
    float peak_frequency = 0.0f;
    int peak_index = 0;
    float gamma = 0.0f;
};

// Rows 1..nf and columns 1..nd of the matrix, with the current file's frequencies
// f[0..nf-1]. A negative m0 ends the run with a math error.
WaveParameters compute_wave_parameters(const core::EnergyMatrix& matrix, int nf, int nd, const float* frequencies,
                                       const FrequencyBins& frequency_bins, const DirectionBins& direction_bins);

// The two directions of a series line, in the series' frame.
struct SeriesDirections {
    float mean_direction = 0.0f;
    float wind_direction = 0.0f;
};

// The mean direction in the series frame and the wind direction, turned back by the
// rotation when the run rotates and the record has wind.
SeriesDirections convert_for_series(const WaveParameters& parameters, const core::RecordHeader& record,
                                    const RotationShift& shift, float reference_angle);

}  // namespace stationspec::spectral
